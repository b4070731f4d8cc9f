#include "gui_util.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "hfile.h"

namespace {

// The first bytes of a file without extension decide its kind.
bool StartsWith(const QString& name, const char* prefix, int length) {
    if (!GuiUtil::GetFileExtension(name).isEmpty()) return false;
    const QByteArray head = HFile::ReadAll(name, length);
    return head.size() >= length && head.left(length) == QByteArray(prefix, length);
}

}  // namespace

bool GuiUtil::FileExists(const QString& path) {
    if (HFile::IsVirtualFile(path)) return true;
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

QString GuiUtil::NormalizePath(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    for (qsizetype i = p.indexOf(QLatin1String("//"), 1); i > 0; i = p.indexOf(QLatin1String("//"), i)) {
        if (p.at(i - 1) == QLatin1Char(':')) {
            i += 2;
            continue;
        }
        p.remove(i, 1);
    }
    return p;
}

QString GuiUtil::CleanPath(const QString& path) {
    if (path.isEmpty()) return {};
    return QDir::cleanPath(NormalizePath(path));
}

bool GuiUtil::IsRelativePath(const QString& path) {
    if (path.size() >= 2 && path.at(0).isLetter() && path.at(1) == QLatin1Char(':')) return false;
    return QFileInfo(path).isRelative();
}

QString GuiUtil::GetFileName(const QString& path) {
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? path : path.mid(cut + 1);
}

QString GuiUtil::GetFileExtension(const QString& path) {
    const QString name = GetFileName(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

bool GuiUtil::MatchesFileFilter(const QString& fileName, const QString& filter) {
    const QString ext = GetFileExtension(fileName).toLower();
    const QStringList entries = filter.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString entry : entries) {
        entry.remove(QStringLiteral("*."));
        if (entry == ext) return true;
    }
    return false;
}

bool GuiUtil::IsElfFile(const QString& name) {
    if (name.isEmpty()) return false;
    if (MatchesFileFilter(name, QStringLiteral("*.elf *.out *.axf *.abs"))) return true;
    return StartsWith(name, "\x7F" "ELF", 4);
}

bool GuiUtil::IsMotFile(const QString& name) {
    if (MatchesFileFilter(name, QStringLiteral("*.mot *.srec"))) return true;
    return StartsWith(name, "S", 1);
}

bool GuiUtil::IsHexFile(const QString& name) {
    if (MatchesFileFilter(name, QStringLiteral("*.hex"))) return true;
    return StartsWith(name, ":", 1);
}
