#include "hfile.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QSaveFile>
#include <QStringEncoder>

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "app_log.h"
#include "msg_catalogue.h"
#include "text_util.h"

QFile* HFile::OutputFiles[HFile::OUTPUT_KINDS] = {};

namespace {

// The preference's default answer until the project layer registers its reader.
bool AutoCreateByDefault() { return true; }
bool (*g_autoCreateFolders)() = AutoCreateByDefault;

/// Name to bytes of every virtual file; entries live until the program ends.
QMap<QString, QByteArray>& VirtualFiles() {
    static QMap<QString, QByteArray> table;
    return table;
}

/// Generated names handed out so far. Names are never reused, so two files named
/// before either is opened do not share (and overwrite) one entry.
int g_namesIssued = 0;

// The folder a file is written into: created when the preference allows, else
// catalogue message 93 is logged and the write fails.
bool EnsureFolderOf(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    if (QDir(folder).exists()) return true;
    if (!g_autoCreateFolders()) {
        char text[MSG_TEXT_SIZE];
        LogError(QString::fromUtf8(MSG_GetText(93, text, sizeof text, folder.toUtf8().constData())));
        return false;
    }
    QDir().mkpath(folder);
    return true;
}

bool IsVirtual(const QFile& file) { return file.objectName() == QLatin1String(HFile::kVirtualObjectName); }

/// The part of a path after its last '/' or '\'.
QString FileNameOf(const QString& path) {
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return cut < 0 ? path : path.mid(cut + 1);
}

/// A regular file on disk (virtual files are checked by the callers first).
bool DiskFileExists(const QString& name) {
    const QFileInfo info(name);
    return info.exists() && info.isFile();
}

/// Cuts an oversized output file to its first and its newest lines and leaves the
/// position at its end.
void CutOutputFile(QFile& f, qint64 size) {
    // Text mode would drop carriage returns from what is read back; move bytes as they are.
    const bool textMode = f.isTextModeEnabled();
    f.setTextModeEnabled(false);
    struct Restore {
        QFile& f;
        bool on;
        ~Restore() { f.setTextModeEnabled(on); }
    } restore{f, textMode};
    if (!f.seek(size - HFile::kOutputFileKeepTail)) return;
    QByteArray tail = f.read(HFile::kOutputFileKeepTail);
    const qsizetype lineStart = tail.indexOf('\n');
    tail.remove(0, lineStart < 0 ? 0 : lineStart + 1);  // the tail starts with a whole line
    if (!f.seek(0)) return;
    const QByteArray head = f.read(HFile::kOutputFileKeepHead);
    const qsizetype lastEnd = head.lastIndexOf('\n');
    const qint64 keep = lastEnd < 0 ? head.size() : lastEnd + 1;  // the head ends with a whole line
    if (!f.resize(keep) || !f.seek(keep)) return;
    f.write(tail);
}

}  // namespace

void HFile::SetFileName(const QString& name, QFile& file) {
    if (!name.isEmpty()) {
        file.setFileName(name);
        return;
    }
    const auto& table = VirtualFiles();
    int n = std::max<int>(static_cast<int>(table.size()), g_namesIssued);
    QString generated;
    do {
        generated = QStringLiteral("File%1.txt").arg(n++);
    } while (table.contains(generated));
    g_namesIssued = n;
    file.setFileName(generated);
    file.setObjectName(QLatin1String(kVirtualObjectName));
}

bool HFile::Open(QIODevice::OpenMode mode, QFile& file) {
    if (IsVirtual(file)) {
        auto& table = VirtualFiles();
        table.remove(file.fileName());
        table.insert(file.fileName(), QByteArray());
        return true;
    }
    if ((mode & QIODevice::WriteOnly) && !EnsureFolderOf(file.fileName())) return false;
    return file.open(mode);
}

void HFile::Close(QFile& file) {
    if (IsVirtual(file)) return;
    file.flush();
    file.close();
}

QByteArray HFile::ReadAll(const QString& name, qint64 maximum) {
    const auto& table = VirtualFiles();
    const auto it = table.constFind(name);
    if (it != table.cend()) return *it;
    if (name.isEmpty() || !DiskFileExists(name)) return {};
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) return {};
    qint64 n = file.size();
    if (maximum > 0 && maximum < n) n = maximum;
    QByteArray bytes = file.read(n);
    file.close();
    return bytes;
}

namespace {

// The text of a file: a virtual file's bytes up to the first zero as Latin-1, a disk
// file's bytes decoded by `decode` with LF line ends.
QString ReadTextWith(const QString& name, QString (*decode)(const QByteArray&)) {
    const auto& table = VirtualFiles();
    const auto it = table.constFind(name);
    if (it != table.cend()) {
        const qsizetype zero = it->indexOf('\0');
        return QString::fromLatin1(it->constData(), zero < 0 ? it->size() : zero);
    }
    if (name.isEmpty() || !DiskFileExists(name)) return {};
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    file.close();
    return UtilConvertLineEnds(decode(bytes), 1);
}

}  // namespace

QString HFile::ReadText(const QString& name) {
    return ReadTextWith(name, [](const QByteArray& bytes) { return UtilDecodeText(bytes); });
}

QString HFile::ReadUtf8Text(const QString& name) {
    return ReadTextWith(name, [](const QByteArray& bytes) {
        QStringDecoder utf8(QStringConverter::Utf8);
        const QString text = utf8.decode(bytes);
        return utf8.hasError() ? UtilDecodeText(bytes) : text;
    });
}

bool HFile::IsSaveFileTarget(const QString& path, QString* error) {
    const QFileInfo info(path);
    if (!info.exists() || info.isFile()) return true;
    if (error) *error = QStringLiteral("%1: not a regular file").arg(path);
    return false;
}

QString HFile::WriteFailureReason(const QString& path, int error) {
    if (error == 0) {
        const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
        const QByteArray file = QFile::encodeName(path);
        if (::access(folder.constData(), W_OK) != 0 ||
            (::access(file.constData(), F_OK) == 0 && ::access(file.constData(), W_OK) != 0))
            error = errno;
    }
    return error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : QStringLiteral("the file could not be written");
}

int HFile::SaveText(const QString& path, const QString& text, bool crlf) {
    if (IsVirtualFile(path)) return WriteText(path, text, "UTF-8", crlf);
    if (!IsSaveFileTarget(path, nullptr) || !EnsureFolderOf(path)) return -1;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return -1;
    const QByteArray bytes = (crlf ? UtilConvertLineEnds(text, 0) : text).toUtf8();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return -1;
    }
    return file.commit() ? 0 : -1;
}

int HFile::WriteText(const QString& path, const QString& text, const char* codecName, bool crlf) {
    QFile file;
    SetFileName(path, file);
    if (!Open(QIODevice::WriteOnly, file)) return -1;
    const QString out = crlf ? UtilConvertLineEnds(text, 0) : text;
    QStringEncoder encoder;
    if (codecName && *codecName) encoder = QStringEncoder(codecName);
    if (!encoder.isValid()) encoder = QStringEncoder(QStringConverter::System);
    int result = 0;
    if (encoder.isValid()) {
        const QByteArray bytes = encoder.encode(out);
        if (WriteData(bytes.constData(), bytes.size(), file) != bytes.size()) result = -1;
    }
    Close(file);
    if (!IsVirtual(file) && file.error() != QFileDevice::NoError) result = -1;
    return result;
}

qint64 HFile::WriteData(const char* data, qint64 length, QFile& file) {
    if (IsVirtual(file)) {
        auto& table = VirtualFiles();
        const auto it = table.find(file.fileName());
        if (it == table.end()) {
            LogToFile(QStringLiteral("HFile::WriteData: file not open"));
            return 0;
        }
        if (length > 0) it->append(data, static_cast<qsizetype>(length));
        return length;
    }
    return file.write(data, length);
}

bool HFile::IsVirtualFile(const QString& name) { return VirtualFiles().contains(name); }

QByteArray& HFile::GetVirtualFileData(const QString& name) {
    auto& table = VirtualFiles();  // non-const access detaches a shared table
    auto it = table.find(name);
    if (it == table.end()) it = table.insert(name, QByteArray());
    return *it;
}

bool HFile::OpenOutputFile(int kind, const QString& path) {
    if (path.isEmpty() || kind < 0 || kind >= OUTPUT_KINDS) return false;
    if (QFile* old = OutputFiles[kind]) {
        old->close();
        delete old;
        OutputFiles[kind] = nullptr;
    }
    auto* file = new QFile(path);
    OutputFiles[kind] = file;
    Open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Text, *file);
    return file->isOpen();
}

void HFile::CloseOutputFile(int kind) {
    if (kind < 0 || kind >= OUTPUT_KINDS || !OutputFiles[kind]) return;
    OutputFiles[kind]->close();
    delete OutputFiles[kind];
    OutputFiles[kind] = nullptr;
}

void HFile::WriteOutputFile(int kind, const char* text) {
    if (kind < 0 || kind >= OUTPUT_KINDS || !OutputFiles[kind]) return;
    QFile& f = *OutputFiles[kind];
    if (!f.isOpen()) return;
    const qint64 size = f.size();
    if (size > kOutputFileCap) CutOutputFile(f, size);
    if (!f.seek(f.size())) return;
    if (text) f.write(text);
    f.flush();
}

QString HFile::GetDisplayName(const QString& path, const QStringList& paths) {
    const QString name = FileNameOf(path);
    int same = 0;
    for (const QString& p : paths) {
        if (FileNameOf(p) == name && ++same == 2) break;
    }
    return same == 1 ? name : path;
}

void HFile::SetAutoCreateFoldersQuery(bool (*query)()) { g_autoCreateFolders = query ? query : AutoCreateByDefault; }
