#include "gui_util.h"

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
