// The automation port's line reader: the bytes a client sends, in pieces of any size.
// Besides the sanitizers, the lines must not depend on how the bytes were cut up
// (the port reads whatever each receive gives), and none holds a line end.
#include <QStringList>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "automation_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte chooses the piece sizes; the rest is the stream.
    const unsigned cut = data[0];
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const qsizetype length = qsizetype(size - 1);

    CAutomationLineReader whole;
    QStringList wholeLines;
    const auto wholeVerdict = whole.Feed(bytes, length, wholeLines);

    CAutomationLineReader pieces;
    QStringList pieceLines;
    auto pieceVerdict = CAutomationLineReader::Verdict::Ok;
    for (qsizetype at = 0, n = 0; at < length && pieceVerdict == CAutomationLineReader::Verdict::Ok; at += n) {
        n = qMin<qsizetype>(length - at, 1 + qsizetype((cut * (at + 7)) % 61));
        pieceVerdict = pieces.Feed(bytes + at, n, pieceLines);
    }
    if (pieceLines != wholeLines) std::abort();
    // With a NUL byte the whole stream's verdict names the NUL even when a fault came
    // before it (an HTTP request line): only the lines are compared then.
    if (!memchr(bytes, 0, size_t(length)) && pieceVerdict != wholeVerdict) std::abort();
    for (const QString& line : wholeLines)
        if (line.isEmpty() || line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r'))) std::abort();
    CAutomationLineReader::VerdictText(wholeVerdict);
    return 0;
}
