#include "elfw_file_queries.h"

#include <QMutexLocker>

#include <algorithm>

#include "elf_die.h"
#include "elfw_code_ranges.h"
#include "elfw_file_ids.h"
#include "elfw_func_lookup.h"
#include "elfw_source_files.h"
#include "elfw_state.h"
#include "elfw_sym_props.h"
#include "gui_util.h"
#include "text_util.h"

namespace {

// Caches and the derived range lists, each in a table of its own so that no
// derived entry can stand under another file's id.
QHash<uint32_t, uint8_t> g_Status;
QHash<uint32_t, uint64_t> g_CodeSize;
QHash<uint32_t, uint64_t> g_LineCount;
QHash<uint32_t, uint32_t> g_Aliases;
QHash<uint32_t, QList<AddrRange>> g_FuncRanges;
QHash<uint32_t, QList<AddrRange>> g_NonFuncRanges;

bool Known(uint32_t id) { return ELFW_FilePaths.contains(id); }

// The file range tables once more when a query finds them empty for a known file.
void EnsureFileRanges(uint32_t id) {
    if (Known(id) && !ELFW_FileAddrRange.contains(id)) ELFW_BuildFileAddrRanges();
}

}  // namespace

QString ELFW_GetFilePath(uint32_t id) {
    QMutexLocker lock(&ELFW_Mutex);
    return ELFW_FilePaths.value(id);
}

QStringList ELFW_GetFileList() { return ELFW_FilePathsInOrder(); }

QList<uint32_t> ELFW_GetFileIds() {
    QMutexLocker lock(&ELFW_Mutex);
    return ELFW_FilePaths.keys();
}

uint8_t ELFW_GetFileStatus(uint32_t id) {
    QMutexLocker lock(&ELFW_Mutex);
    if (!Known(id)) return 0;
    auto it = g_Status.find(id);
    if (it == g_Status.end()) it = g_Status.insert(id, GuiUtil::FileExists(ELFW_FilePaths.value(id)) ? 1 : 0);
    return *it;
}

AddrRange ELFW_GetFileAddrRange(uint32_t id) {
    QMutexLocker lock(&ELFW_Mutex);
    EnsureFileRanges(id);
    return Known(id) ? ELFW_FileAddrRange.value(id) : AddrRange{};
}

QList<AddrRange> ELFW_GetFileAddrRanges(uint32_t id) {
    QMutexLocker lock(&ELFW_Mutex);
    EnsureFileRanges(id);
    return Known(id) ? ELFW_FileAddrRanges.value(id) : QList<AddrRange>{};
}

uint64_t ELFW_GetFileCodeSize(uint32_t id) {
    QMutexLocker lock(&ELFW_Mutex);
    if (!Known(id)) return 0;
    if (auto it = g_CodeSize.constFind(id); it != g_CodeSize.constEnd()) return *it;
    EnsureFileRanges(id);
    const uint64_t size = ELFW_SumFileRangeSizes(id);
    g_CodeSize.insert(id, size);
    return size;
}

uint64_t ELFW_GetFileLineCount(uint32_t id) {
    QMutexLocker lock(&ELFW_Mutex);
    if (!Known(id)) return 0;
    if (auto it = g_LineCount.constFind(id); it != g_LineCount.constEnd()) return *it;
    const uint64_t count = ELFW_GetLineRangeCountOfRanges(ELFW_GetFileAddrRanges(id));
    g_LineCount.insert(id, count);
    return count;
}

QList<ELF_SYM_HANDLE> ELFW_GetFileFuncs(uint32_t id) {
    QMutexLocker lock(&ELFW_Mutex);
    return Known(id) ? ELFW_FileFuncs.values(id) : QList<ELF_SYM_HANDLE>{};
}

QList<AddrRange> ELFW_GetFileFuncRanges(uint32_t id) {
    QMutexLocker lock(&ELFW_Mutex);
    if (!Known(id)) return {};
    if (auto it = g_FuncRanges.constFind(id); it != g_FuncRanges.constEnd()) return *it;
    QList<AddrRange> ranges;
    for (ELF_SYM_HANDLE f : ELFW_FileFuncs.values(id)) {
        if (ELF_GetSymKind(f) == 29) continue;
        const AddrRange r = ELFW_GetSymAddrRange(f);
        if (r.start != 0 && r.size != 0) ranges.append(r);
    }
    std::sort(ranges.begin(), ranges.end(), [](const AddrRange& a, const AddrRange& b) { return a.start < b.start; });
    g_FuncRanges.insert(id, ranges);
    return ranges;
}

QList<AddrRange> ELFW_GetFileCodeOutsideFuncs(uint32_t id) {
    QMutexLocker lock(&ELFW_Mutex);
    if (!Known(id)) return {};
    if (auto it = g_NonFuncRanges.constFind(id); it != g_NonFuncRanges.constEnd()) return *it;
    const QList<AddrRange> ranges = SubtractAddrRanges(ELFW_GetFileAddrRanges(id), ELFW_GetFileFuncRanges(id));
    g_NonFuncRanges.insert(id, ranges);
    return ranges;
}

uint32_t ELFW_GetFileIdByPathEx(const QString& path) {
    QMutexLocker lock(&ELFW_Mutex);
    if (path.isEmpty()) return 0xFFFFFFFFu;
    const QString text = UtilIsQuoted(path) ? path.mid(1, path.size() - 2) : path;
    const uint32_t id = ELFW_GetFileIdByPath(text);
    if (Known(id)) return id;
    if (auto it = g_Aliases.constFind(id); it != g_Aliases.constEnd()) return *it;
    return ELFW_FindFileIdByName(ELFW_GetPathFileName(text));
}

uint32_t ELFW_CountFilesNamed(const QString& name) {
    QMutexLocker lock(&ELFW_Mutex);
    uint32_t n = 0;
    for (auto it = ELFW_FileNames.constBegin(); it != ELFW_FileNames.constEnd(); ++it)
        n += Known(it.key()) && it->compare(name, Qt::CaseInsensitive) == 0;
    return n;
}

void ELFW_SetFileAlias(const QString& path, const QString& replacement) {
    QMutexLocker lock(&ELFW_Mutex);
    if (path.isEmpty() || replacement.isEmpty()) return;
    const uint32_t a = ELFW_GetFileIdByPath(path), r = ELFW_GetFileIdByPath(replacement);
    if (!Known(a) || ELFW_GetFileStatus(a) != 0) return;
    g_Aliases.insert(r, a);
    g_Status.insert(a, 1);
}

void ELFW_ClearFileQueries() {
    g_Status.clear();
    g_CodeSize.clear();
    g_LineCount.clear();
    g_Aliases.clear();
    g_FuncRanges.clear();
    g_NonFuncRanges.clear();
}
