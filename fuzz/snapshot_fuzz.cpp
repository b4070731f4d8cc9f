// Debug snapshots (.hsnap): the file loaded as File.Open loads a snapshot, with the
// trace layer reading its sections (the trace store and the code profile's counters),
// then its description read as the snapshot dialog reads it. The application's side
// takes whatever target data the file holds that fits the device's memory
// (kSnapshotMemoryMap): applying it to a target is not the reader's work. The input's
// first byte gives its form (snapshot_input.h).
#include <QString>

#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "profile_counters_file.h"
#include "project_services.h"
#include "sfile.h"
#include "snapshot.h"
#include "snapshot_input.h"
#include "trace_store.h"

namespace {

std::vector<MEMBE_REGION> Regions() {
    std::vector<MEMBE_REGION> regions;
    for (const auto& r : kelvo::fuzz::kSnapshotRegions) regions.push_back({r[0], r[1]});
    return regions;
}

int LoadTrace(void* file) { return TRC_LoadSnapshotSections(file, Regions()); }
std::vector<std::pair<uint64_t, uint64_t>> MemoryMap() {
    std::vector<std::pair<uint64_t, uint64_t>> areas;
    for (const auto& r : kelvo::fuzz::kSnapshotMemoryMap) areas.emplace_back(r[0], r[1]);
    return areas;
}
int TakeItem(const SnapshotItem*, const uint8_t*, SnapProgressFn) { return 0; }
void TakeText(int, const char*) {}

// Writes a body through the session-file writer, as a save writes one.
bool WriteBody(const QString& path, const uint8_t* data, size_t size) {
    const QByteArray name = path.toUtf8();
    SFILE_HANDLE file = SFILE_Open(name.constData(), SFILE_MODE_WRITE);
    if (!file) return false;
    const bool written = size == 0 || SFILE_Write(file, data, uint32_t(size)) == 0;
    return SFILE_Close(file) == 0 && written;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvo::fuzz::Init();
    PROJECT_RegisterSessionStream();
    TRC_InitStore();
    SnapshotAppApi api{};
    api.WriteItem = TakeItem;
    api.SetConsoleLog = TakeText;
    api.SetTerminalLog = TakeText;
    api.SetDataSamplingSetup = TakeText;
    api.LoadTrace = LoadTrace;
    api.TargetMemoryMap = MemoryMap;
    g_SnapshotAppApi = api;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    QString path;
    if (data[0] == kelvo::fuzz::kSnapshotBody) {
        path = QString::fromStdString(kelvo::fuzz::ScratchFolder() + "/body.hsnap");
        if (!WriteBody(path, data + 1, size - 1)) return 0;
    } else {
        path = kelvo::fuzz::WriteScratchQFile("file.hsnap", data + 1, size - 1);
    }
    const QByteArray name = path.toUtf8();
    SNAP_Load(name.constData());
    static char info[10000];
    SNAP_ReadInfo(name.constData(), info, sizeof info);
    TRC_FreeStore();
    return 0;
}
