#include "gui_util.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include "hfile.h"

namespace {

const QString kProgramPatterns = QStringLiteral("*.bin *.mot *.srec *.hex *.elf *.out *.axf *.abs");

// The first bytes of a file without extension decide its kind.
bool StartsWith(const QString& path, const char* prefix, int length) {
    if (path.isEmpty() || !GuiUtil::GetFileExtension(path).isEmpty()) return false;
    const QByteArray head = HFile::ReadAll(path, length);
    return head.size() >= length && head.left(length) == QByteArray(prefix, length);
}

QString Filter(const char* name, const QString& patterns) {
    return QLatin1String(name) + QStringLiteral(" (") + patterns + u')';
}

}  // namespace

namespace GuiUtil {

QString NormalizePath(const QString& path) {
    if (path.isEmpty()) return path;
    QString result = path;
    result.replace(u'\\', u'/');
    qsizetype pos = 0;
    while ((pos = result.indexOf(QLatin1String("//"), pos)) >= 0) {
        if (pos > 0 && result.at(pos - 1) != u':')
            result.remove(pos, 1);
        else
            ++pos;
    }
    return result;
}

QString CleanPath(const QString& path) { return QDir::cleanPath(NormalizePath(path)); }

bool IsRelativePath(const QString& path) {
    const qsizetype colon = path.indexOf(u':');
    if (colon >= 1 && path.at(colon - 1).isLetter()) return false;
    return QFileInfo(path).isRelative();
}

bool IsBareFileName(const QString& path) {
    return QFileInfo(path).fileName().compare(path, Qt::CaseInsensitive) == 0;
}

QString GetRelativePath(const QString& path, const QString& baseDir) {
    const QDir base(baseDir);
    qsizetype index = path.size() - 1;
    while (index >= 0) {
        if (QDir(path.left(index + 1)) == base) return path.mid(index + 1);
        qsizetype next = path.lastIndexOf(u'/', index - 1);
        if (next < 0) next = path.lastIndexOf(u'\\', index - 1);
        if (next < 0 || index == 0) break;
        index = next;
    }
    return path;
}

namespace {
// The answers of the thread's outermost FileExistenceMemo, null without one.
thread_local QHash<QString, bool>* t_existence = nullptr;

// One look on disk: a path that is no file, or is missing, is no regular file.
bool RegularFileOnDisk(const QString& path) { return QFileInfo(path).isFile(); }
}  // namespace

FileExistenceMemo::FileExistenceMemo() : outermost_(t_existence == nullptr) {
    if (outermost_) t_existence = new QHash<QString, bool>;
}

FileExistenceMemo::~FileExistenceMemo() {
    if (!outermost_) return;
    delete t_existence;
    t_existence = nullptr;
}

bool FileExists(const QString& path) {
    if (HFile::IsVirtualFile(path)) return true;
    if (!t_existence) return RegularFileOnDisk(path);
    auto it = t_existence->constFind(path);
    if (it == t_existence->constEnd()) it = t_existence->insert(path, RegularFileOnDisk(path));
    return *it;
}

bool PathExists(const QString& path) {
    if (HFile::IsVirtualFile(path)) return true;
    const QFileInfo info(path);
    return info.exists() && (info.isFile() || info.isDir());
}

qint64 GetFileSize(const QString& path) {
    if (HFile::IsVirtualFile(path)) return HFile::GetVirtualFileData(path).size();
    return QFileInfo(path).size();
}

QString GetFileName(const QString& path) {
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? path : path.mid(cut + 1);
}

QString GetFileExtension(const QString& path) {
    const QString name = GetFileName(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString GetBaseName(const QString& path) { return QFileInfo(path).baseName(); }

QString GetPathWithoutExtension(const QString& path) {
    const QString name = GetFileName(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? path : path.left(path.size() - name.size() + dot);
}

QString GetDirectoryPath(const QString& path) {
    return path.isEmpty() ? QString() : QFileInfo(path).dir().path();
}

QStringList ListDirFiles(const QString& dir, const QStringList& nameFilters, bool recursive) {
    const QDir folder(dir);
    if (!folder.exists()) return {};
    QStringList files;
    for (const QString& name : folder.entryList(nameFilters, QDir::Files, QDir::Unsorted))
        files << folder.absoluteFilePath(name);
    if (!recursive) return files;
    for (const QString& sub : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted))
        files << ListDirFiles(dir + u'/' + sub, nameFilters, true);
    return files;
}

bool MatchesFileFilter(const QString& path, const QString& patterns) {
    QStringList entries = patterns.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    for (QString& entry : entries) entry.remove(QStringLiteral("*."));
    return entries.contains(GetFileExtension(path).toLower());
}

bool IsBinFile(const QString& path) { return GetFileExtension(path).toLower() == QLatin1String("bin"); }

bool IsElfFile(const QString& path) {
    if (path.isEmpty()) return false;
    // An object file (.o) is an ELF file too: the ELF reader says that it is no
    // program, where opening it as anything else would load nothing and say nothing.
    if (MatchesFileFilter(path, QStringLiteral("*.elf *.out *.axf *.abs *.o"))) return true;
    return StartsWith(path, "\x7F" "ELF", 4);
}

bool IsSrecFile(const QString& path) {
    if (MatchesFileFilter(path, QStringLiteral("*.mot *.srec"))) return true;
    return StartsWith(path, "S", 1);
}

bool IsHexFile(const QString& path) {
    if (MatchesFileFilter(path, QStringLiteral("*.hex"))) return true;
    return StartsWith(path, ":", 1);
}

bool IsProgramFile(const QString& path) {
    return MatchesFileFilter(path, kProgramPatterns) || IsElfFile(path) || IsSrecFile(path) || IsHexFile(path);
}

bool IsSvdFile(const QString& path) { return MatchesFileFilter(path, QStringLiteral("*.svd *.xml")); }
bool IsHeaderFile(const QString& path) { return MatchesFileFilter(path, QStringLiteral("*.h *.hpp *.hh *.H *.hxx")); }
bool IsProjectFile(const QString& path) { return MatchesFileFilter(path, QStringLiteral("*.hdebug")); }
bool IsDocumentFile(const QString& path) { return MatchesFileFilter(path, QStringLiteral("*.txt *.pdf *.html")); }
bool IsPluginFile(const QString& path) { return MatchesFileFilter(path, QStringLiteral("*.dll *.so *.dylib")); }
bool IsJavaScriptFile(const QString& path) { return MatchesFileFilter(path, QStringLiteral("*.js")); }

QString GetFileTypeName(const QString& extension) {
    static const struct {
        const char* extensions;
        const char* name;
    } kTypes[] = {
        {"elf out axf", "Executable and Linkable Format File"},
        {"bin", "Binary Data File"},
        {"mot", "Motorola S-Record File"},
        {"hex", "Intel Hexadecimal File"},
        {"srec", "S-Record File"},
        {"h", "C Header File"},
        {"c", "C Source File"},
        {"s", "Assembly Script"},
        {"asm", "Assembly Code File"},
        {"hpp", "C++ Header File"},
        {"cpp", "C++ Source File"},
        {"svd", "System View Descr. File"},
        {"xml", "Xml File"},
        {"holvex", "Holvex Script File"},
        {"js", "Java Script File"},
        {"hdebug", "Kelvo - The Holvex Debugger project file"},
        {"rs", "Rust source file"},
    };
    const QString ext = extension.toLower();
    if (ext.isEmpty()) return QString();
    for (const auto& type : kTypes)
        if (QString::fromLatin1(type.extensions).split(u' ').contains(ext)) return QString::fromLatin1(type.name);
    return QString();
}

int GetSourceLanguage(const QString& extension) {
    const QString ext = extension.toLower();
    if (ext == QLatin1String("c") || ext == QLatin1String("h") || ext == QLatin1String("hdebug")) return 1;
    if (ext == QLatin1String("cpp") || ext == QLatin1String("hpp")) return 2;
    if (ext == QLatin1String("asm") || ext == QLatin1String("s") || ext == QLatin1String("js")) return 3;
    if (ext == QLatin1String("rs")) return 5;
    return 0;
}

QString GetProgramFileFilter(bool includeBin) {
    QString patterns = kProgramPatterns;
    if (!includeBin) patterns.remove(QStringLiteral("*.bin "));
    return Filter("Program Files", patterns);
}
QString GetAllFilesFilter() { return Filter("All Files", QStringLiteral("*")); }
QString GetSvdFileFilter() { return Filter("Svd Files", QStringLiteral("*.svd *.xml")); }
QString GetCsvFileFilter() { return Filter("CSV Files", QStringLiteral("*.csv")); }
QString GetProjectFileFilter() { return Filter("Project Files", QStringLiteral("*.hdebug")); }

}  // namespace GuiUtil
