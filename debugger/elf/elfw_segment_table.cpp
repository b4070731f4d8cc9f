/*
 * Fills a segment store that another layer registers as a set of function pointers, and reads it
 * back to find the lowest load address. Each function takes ELFW_Mutex, so registration, rebuild
 * and query do not overlap. A rebuild empties the store first, so a file that yields no segments
 * leaves an empty table, not the previous program's.
 */
#include "elfw_segment_table.h"

#include <QMutexLocker>

#include <vector>

#include "elf_file.h"
#include "elfw_state.h"
#include "file_worker.h"

namespace {

ELFW_SEGMENT_STORE g_Store;

}  // namespace

void ELFW_SetSegmentStore(const ELFW_SEGMENT_STORE& store) {
    QMutexLocker lock(&ELFW_Mutex);
    g_Store = store;
}

void ELFW_BuildSegmentTable(const QString& path) {
    QMutexLocker lock(&ELFW_Mutex);
    if (!g_Store.setItems) return;
    g_Store.setItems(0, nullptr);
    const DataSegmentList segments = HFile::CFileWorker::GetInstance()->LoadFile(path, HFile::CFileWorker::kNoBase);
    if (segments.isEmpty()) return;
    std::vector<SNAP_MEM_ITEM> records(size_t(segments.size()), SNAP_MEM_ITEM{});
    const int count = HFile::CFileWorker::GetInstance()->SegmentsToItems(segments, int(records.size()), records.data());
    if (count <= 0) return;
    const bool valid = ELFW_File && ELFW_File->header;
    const uint32_t machine = valid ? ELFW_File->header->e_machine : 0;
    const uint32_t fileClass = uint32_t(ELF_GetFileClass(ELFW_File));
    // Only the first `count` records are stamped and passed on, so a conversion that gives fewer
    // items than segments leaves no blank tail in the table.
    for (int i = 0; i < count; i++) {
        records[size_t(i)].machine = machine;
        records[size_t(i)].itemClass = fileClass;
    }
    g_Store.setItems(uint32_t(count), records.data());
    if (g_Store.setText) g_Store.setText(path.toUtf8().constData());
}

uint64_t ELFW_GetLowestSegmentAddr() {
    QMutexLocker lock(&ELFW_Mutex);
    if (!g_Store.items) return ~0ull;
    uint32_t count = 0;
    const SNAP_MEM_ITEM* items = g_Store.items(&count);
    uint64_t lowest = ~0ull;
    bool found = false;
    for (uint32_t i = 0; items && i < count; i++) {
        if (items[i].size == 0) continue;
        if (!found || items[i].address < lowest) lowest = items[i].address;
        found = true;
    }
    return found ? lowest : ~0ull;
}
