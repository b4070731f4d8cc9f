#include "elfw_file_ids.h"

#include <QMutexLocker>

#include <algorithm>

#include <string>

#include "elf_dwarf.h"
#include "elfw_state.h"
#include "gui_util.h"
#include "string_hash.h"

QHash<uint32_t, QString> ELFW_FilePaths;
QHash<uint32_t, QString> ELFW_FileNames;
QHash<QByteArray, uint32_t> ELFW_PathIdCache;
QHash<QString, QString> ELFW_PathNameCache;

namespace {
// ELFW_FilePathsInOrder's answer. A path is only ever added to the table, never
// replaced or taken out until the table is emptied: a size of its own tells
// that the table changed.
QStringList g_PathsInOrder;
}  // namespace

bool ELFW_PathLess(const QString& a, const QString& b) {
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

QStringList ELFW_FilePathsInOrder() {
    QMutexLocker lock(&ELFW_Mutex);
    if (g_PathsInOrder.size() != ELFW_FilePaths.size()) {
        g_PathsInOrder = ELFW_FilePaths.values();
        std::sort(g_PathsInOrder.begin(), g_PathsInOrder.end(), ELFW_PathLess);
    }
    return g_PathsInOrder;
}

uint32_t ELFW_GetFileIdByPath(const char* path) {
    QMutexLocker lock(&ELFW_Mutex);
    const QByteArray raw(path ? path : "");
    if (auto it = ELFW_PathIdCache.constFind(raw); it != ELFW_PathIdCache.constEnd()) return *it;
    const uint32_t id = ELFW_FileIdOfPath(raw.constData());
    ELFW_PathIdCache.insert(raw, id);
    return id;
}

uint32_t ELFW_FileIdOfPath(const char* path) {
    return UtilHashString(GuiUtil::CleanPath(QString::fromUtf8(path ? path : "")).toLower());
}

uint32_t ELFW_GetFileIdByPath(const QString& path) { return ELFW_GetFileIdByPath(path.toUtf8().constData()); }

bool ELFW_IsFileIdKnown(uint32_t fileId) {
    QMutexLocker lock(&ELFW_Mutex);
    return ELFW_FilePaths.contains(fileId);
}

QString ELFW_GetPathFileName(const QString& path) {
    QMutexLocker lock(&ELFW_Mutex);
    const QString key = path.toLower();
    auto it = ELFW_PathNameCache.find(key);
    if (it == ELFW_PathNameCache.end()) it = ELFW_PathNameCache.insert(key, GuiUtil::GetFileName(path));
    return *it;
}

uint32_t ELFW_FindFileIdByName(const QString& name) {
    QMutexLocker lock(&ELFW_Mutex);
    for (auto it = ELFW_FileNames.constBegin(); it != ELFW_FileNames.constEnd(); ++it)
        if (it->compare(name, Qt::CaseInsensitive) == 0 && ELFW_FilePaths.contains(it.key())) return it.key();
    return 0xFFFFFFFFu;
}

QList<uint32_t> ELFW_FindFileIdsByName(const QString& name) {
    QMutexLocker lock(&ELFW_Mutex);
    QList<uint32_t> ids;
    for (auto it = ELFW_FileNames.constBegin(); it != ELFW_FileNames.constEnd(); ++it)
        if (it->compare(name, Qt::CaseInsensitive) == 0 && ELFW_FilePaths.contains(it.key())) ids << it.key();
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool ELFW_ResolveSrcPath(uint32_t unitIndex, QString& path) {
    QMutexLocker lock(&ELFW_Mutex);
    if (!GuiUtil::IsRelativePath(path)) return false;
    std::string line, comp;
    ELF_GetUnitDirs(ELFW_File, unitIndex, &line, &comp);
    const QString lineDir = QString::fromStdString(line), compDir = QString::fromStdString(comp);
    if (!lineDir.isEmpty() && !GuiUtil::IsRelativePath(lineDir))
        path = lineDir + QLatin1Char('/') + path;
    else if (!compDir.isEmpty())
        // Also a relative compilation folder (a build with its prefix mapped
        // away): the line table's names are completed with it as well, so the
        // unit's own name must be, or one file would go under two paths.
        path = compDir + QLatin1Char('/') + path;
    else
        return false;
    return true;
}

void ELFW_ClearFileIds() {
    ELFW_FilePaths.clear();
    g_PathsInOrder.clear();
    ELFW_FileNames.clear();
    ELFW_PathIdCache.clear();
    ELFW_PathNameCache.clear();
}
