/*
 * Turns a document's bytes into text with "\n" breaks and back. Loading records the encoding,
 * byte-order mark, line-ending kind and original bytes, and the writing side relies on these to
 * reproduce the file's form. WriteKind picks the line ending, BytesForWriting encodes with it, and
 * WriteFile puts the result on disk. The last two functions carry a document's path and saved line
 * through the project user file.
 */
#include "source_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStringConverter>

#include "text_util.h"
#include "user_file.h"

namespace {

// The byte-order marks the decoder recognises, by encoding.
bool StartsWithBom(const QByteArray& bytes, QStringConverter::Encoding encoding) {
    switch (encoding) {
    case QStringConverter::Utf8: return bytes.startsWith("\xEF\xBB\xBF");
    case QStringConverter::Utf16LE: return bytes.startsWith("\xFF\xFE");
    case QStringConverter::Utf16BE: return bytes.startsWith("\xFE\xFF");
    // The explicit length keeps the zero bytes, which would otherwise end the C string and leave
    // only the UTF-16LE mark to compare.
    case QStringConverter::Utf32LE: return bytes.startsWith(QByteArray("\xFF\xFE\0\0", 4));
    case QStringConverter::Utf32BE: return bytes.startsWith(QByteArray("\0\0\xFE\xFF", 4));
    default: return false;
    }
}

}  // namespace

CSourceFile::CSourceFile(const QString& path, uint32_t fileNo)
    : FileNo(fileNo),
      FileName(QFileInfo(path).fileName()),
      FilePath(path),
      CleanPath(QDir::cleanPath(path)),
      Found(QFileInfo(path).isFile() ? 1 : 0) {}

int32_t CSourceFile::DetectLineEnding(const QString& text, bool* allCrLf) {
    int32_t kind = -1;
    int seen = 0;
    bool crlfOnly = true;
    for (qsizetype at = text.indexOf(u'\n'); at >= 0; at = text.indexOf(u'\n', at + 1)) {
        const int32_t thisKind = at > 0 && text[at - 1] == u'\r' ? SRC_EOL_CRLF : SRC_EOL_LF;
        crlfOnly &= thisKind == SRC_EOL_CRLF;
        // `seen` counts the breaks before this one, so a mix is reported only within the first
        // ten. Ten LF breaks followed by a CR+LF give SRC_EOL_LF, with *allCrLf false.
        if (kind < 0) kind = thisKind;
        else if (kind != thisKind && seen < 10) {
            if (allCrLf) *allCrLf = false;
            return SRC_EOL_INCONSISTENT;
        }
        // Ten breaks settle the kind, but a caller asking for allCrLf needs the scan to run to the
        // end of the text.
        if (++seen >= 10 && !allCrLf) return kind;
    }
    if (allCrLf) *allCrLf = seen > 0 && crlfOnly;
    return seen >= 10 ? kind : SRC_EOL_FEW;
}

void CSourceFile::SetBytes(const QByteArray& bytes) {
    LoadedBytes = bytes;
    ContentHash = uint32_t(qHash(bytes));
    // Decoding comes first because it sets Encoding, which selects the mark to look for.
    QString text = UtilDecodeText(bytes, &Encoding);
    const auto encoding = QStringConverter::encodingForName(Encoding.toLatin1().constData());
    HasBom = encoding && StartsWithBom(bytes, *encoding);
    // The decoder drops a leading mark of its own encoding; any other stays text.
    if (HasBom && text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    // Must run before the conversion below, which replaces the breaks it inspects.
    LineEnding = DetectLineEnding(text, &AllBreaksCrLf);
    Text = UtilConvertLineEnds(text, 1);
    LineBreaks.clear();
    if (!Text.isEmpty()) LineBreaks = UtilLineEndOffsets(Text);
    Found = 1;
}

bool CSourceFile::Load() {
    QFile file(FilePath);
    if (!QFileInfo(FilePath).isFile() || !file.open(QIODevice::ReadOnly)) return false;
    SetBytes(file.readAll());
    return true;
}

int32_t CSourceFile::WriteKind() const {
    if (LineEnding == SRC_EOL_INCONSISTENT) return -1;
    // Nine breaks, all CR+LF, load as SRC_EOL_FEW yet are saved as CR+LF. Without this case kind 2
    // would write them as LF.
    if (LineEnding == SRC_EOL_FEW && AllBreaksCrLf) return SRC_EOL_CRLF;
    return LineEnding;
}

QByteArray CSourceFile::BytesForWriting(const QString& text, int32_t kind) const {
    // Unchanged text ignores `kind`. The comparison relies on Text still matching LoadedBytes, so
    // an edit must arrive through `text` and not be made in Text beforehand.
    if (!LoadedBytes.isEmpty() && text == Text) return LoadedBytes;
    const QString converted = kind == SRC_EOL_INCONSISTENT ? text : UtilConvertLineEnds(text, kind);
    const auto encoding = QStringConverter::encodingForName(Encoding.toLatin1().constData());
    // An encoding name Qt does not recognise falls back to UTF-8.
    QStringEncoder encoder(encoding ? *encoding : QStringConverter::Utf8,
                           HasBom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    return encoder.encode(converted);
}

int CSourceFile::WriteFile(const QString& path, const QByteArray& bytes, QString* error) {
    // Through a link the file it names is replaced, so the link stays a link.
    const QFileInfo info(path);
    const QString target = info.isSymLink() ? info.symLinkTarget() : path;
    QSaveFile file(target);
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // open or a short write leaves the old file in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error) *error = QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
        file.cancelWriting();
        return -1;
    }
    return 0;
}

// ---- the project user file's line ---------------------------------------------------------

QString CSourceFile::GetStateLine() const {
    return QStringLiteral("OpenDocument=%1, FilePath=%2, Line=%3")
        .arg(UtilQuote(FileName), UtilQuote(QDir::cleanPath(FilePath)), QString::number(SliderPos));
}

int CSourceFile::ParseStateLine(const QString& line) {
    if (!line.startsWith(QLatin1String("OpenDocument"))) return 0;
    // A quoted path keeps its "," and "=".
    int used = 0;
    for (const auto& [key, value] : CUserFile::SplitPairs(line)) {
        if (key == QLatin1String("FilePath")) {
            // The assignment below resets the whole record except FileNo, including any loaded
            // text. Keeping SliderPos across it makes the order of the pairs irrelevant: Line=12
            // ahead of FilePath still ends as 12.
            const int32_t saved = SliderPos;
            *this = CSourceFile(QDir::cleanPath(UtilUnquote(value)), FileNo);
            SliderPos = saved;
            ++used;
        } else if (key == QLatin1String("Line")) {
            bool ok = false;
            const int saved = value.toInt(&ok);
            SliderPos = ok ? saved : 0;
            ++used;
        }
    }
    return used;
}
