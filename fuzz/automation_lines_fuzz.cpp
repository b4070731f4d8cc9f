// The automation port's line reader: the bytes a client sends, in pieces of any size.
// Besides the sanitizers, the lines must not depend on how the bytes were cut up
// (the port reads whatever each receive gives), and none holds a line end.
#include <QStringList>

#include <cstdint>
#include <cstdlib>

#include "automation_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte chooses the piece sizes; the rest is the stream.
    const unsigned cut = data[0];
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const qsizetype length = qsizetype(size - 1);

    CAutomationLineReader whole;
    QList<CAutomationLineReader::Line> wholeLines;
    const auto wholeVerdict = whole.Feed(bytes, length, wholeLines);

    CAutomationLineReader pieces;
    QList<CAutomationLineReader::Line> pieceLines;
    auto pieceVerdict = CAutomationLineReader::Verdict::Ok;
    for (qsizetype at = 0, n = 0; at < length && pieceVerdict == CAutomationLineReader::Verdict::Ok; at += n) {
        n = qMin<qsizetype>(length - at, 1 + qsizetype((cut * (at + 7)) % 61));
        pieceVerdict = pieces.Feed(bytes + at, n, pieceLines);
    }
    if (pieceVerdict != wholeVerdict || pieceLines.size() != wholeLines.size()) std::abort();
    for (qsizetype i = 0; i < wholeLines.size(); ++i) {
        const auto& line = wholeLines[i];
        if (line.text != pieceLines[i].text || line.refusal != pieceLines[i].refusal) std::abort();
        if (line.text.isEmpty() || line.text.contains(QLatin1Char('\n')) || line.text.contains(QLatin1Char('\r')))
            std::abort();
        // A command never holds a NUL: such a line is refused.
        if (line.refusal.isEmpty() && line.text.contains(QChar(0))) std::abort();
    }
    CAutomationLineReader::VerdictText(wholeVerdict);
    return 0;
}
