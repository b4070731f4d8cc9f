// Writes the snapshot target's seeds: debug snapshots saved by the product (target
// memory and registers, console and terminal logs, the data-sampling setup, the
// trace store with a few instructions and the code profile's counters), each in both
// input forms (snapshot_input.h).
//   fuzz_snapshot_seeds <folder>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "profile_counters_file.h"
#include "project_services.h"
#include "sfile.h"
#include "snapshot.h"
#include "snapshot_input.h"
#include "trace_store.h"

namespace {

// GetItems and ReadItem below serve these entries to the saver. The memory items lie inside
// kSnapshotMemoryMap, which the fuzz target gives as the device's memory: 600 bytes from
// 0x20000000 end at 0x20000258, well within that area's 0x10000 bytes.
std::vector<SnapshotItem> g_Items = {
    {SNAP_ITEM_MEMORY, 0x20000000, 600}, {SNAP_ITEM_MEMORY, 0x08000000, 64}, {SNAP_ITEM_CPUREG, 0, 4},
    {SNAP_ITEM_CPUREG, 15, 4},           {SNAP_ITEM_MMREG, 0xE000ED00, 4},
};

// Returns the full length without the terminator, even when the buffer is null or snprintf had to
// cut the text to size - 1 characters.
int Text(const char* text, int size, char* buffer) {
    if (buffer) std::snprintf(buffer, size_t(size), "%s", text);
    return int(std::strlen(text));
}

// The same regions the fuzz target loads with, so the counter sections are saved over the ranges
// they are later read over.
std::vector<MEMBE_REGION> Regions() {
    std::vector<MEMBE_REGION> regions;
    for (const auto& r : kelvo::fuzz::kSnapshotRegions) regions.push_back({r[0], r[1]});
    return regions;
}

void Install() {
    SnapshotAppApi api{};
    // A null out only asks for the count. Otherwise at most n entries are filled, and the result
    // is still the full count.
    api.GetItems = [](int n, SnapshotItem* out) {
        if (!out) return int(g_Items.size());
        for (int i = 0; i < n && i < int(g_Items.size()); i++) out[i] = g_Items[size_t(i)];
        return int(g_Items.size());
    };
    // The bytes depend only on address and index, so each run gives the same data: register 15
    // reads as 15, 22, 29, 36, and sums past 255 wrap.
    api.ReadItem = [](const SnapshotItem* item, uint8_t* data, uint8_t*, SnapProgressFn progress) {
        for (uint64_t i = 0; i < item->size; i++) data[i] = uint8_t(item->address + i * 7);
        progress(item->size);
        return 0;
    };
    api.GetConsoleLog = [](int size, char* b) { return Text("Connected to kelvo-sim.\nHalted at main.", size, b); };
    api.GetTerminalLog = [](int size, char* b) { return Text("prime 2\nprime 3\nprime 5\n", size, b); };
    api.GetDataSamplingSetup = [](int size, char* b) { return Text("g_primes[2];counter", size, b); };
    api.GetTargetDevice = [](int size, char* b) { return Text("STM32F401CB", size, b); };
    api.GetCpuModel = [](int size, char* b) { return Text("Cortex-M4", size, b); };
    api.GetProgramFile = [](int size, char* b) { return Text("demofirm.elf", size, b); };
    api.GetByteOrder = [](int size, char* b) { return Text("data: little endian, code: little endian", size, b); };
    api.SaveTrace = [](void* file) { return TRC_SaveSnapshotSections(file, Regions(), 4); };
    g_SnapshotAppApi = api;
}

// A file that can't be opened gives an empty vector.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

// The decompressed body, read back through the session-file reader.
std::vector<uint8_t> ReadBody(const std::string& path) {
    // The body's length isn't known beforehand, so it is read a byte at a time until a read fails.
    SFILE_HANDLE file = SFILE_Open(path.c_str(), SFILE_MODE_READ);
    std::vector<uint8_t> body;
    uint8_t byte;
    while (file && SFILE_Read(file, &byte, 1) == 0) body.push_back(byte);
    if (file) SFILE_Close(file);
    return body;
}

// The form byte goes first because the fuzz target takes data[0] as the form and the rest as the
// payload.
bool WriteSeed(const std::string& path, uint8_t form, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(&form, 1, 1, f) == 1 && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing comes first in the test, so the file is closed even after a failed write, and an
    // error in flushing buffered bytes counts too.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_snapshot_seeds <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    PROJECT_RegisterSessionStream();
    TRC_InitStore();
    // Five halfword steps down from 0x08000130, matching the count passed below and lying inside
    // the first profile region, which ends at 0x08000200.
    const uint64_t addresses[] = {0x08000130, 0x0800012E, 0x0800012C, 0x0800012A, 0x08000128};
    TRC_TIMESTAMP stamps[1] = {{1000, 2, 0}};
    TRC_AppendTrace(5, addresses, 1, stamps, true, false, 1, nullptr);
    Install();
    struct Save {
        const char* name;
        uint32_t flags;
    } saves[] = {{"full", 0}, {"no_trace", SNAP_SAVE_NO_TRACE | SNAP_SAVE_NO_POWER}, {"logs_only", SNAP_SAVE_NO_RAM | SNAP_SAVE_NO_REGS}};
    // Each save yields two seeds, such as file_full and body_full, made from one temporary
    // full.hsnap.
    for (const Save& s : saves) {
        const std::string file = folder + "/" + s.name + ".hsnap";
        if (SNAP_Save(file.c_str(), s.flags) != 0) {
            char error[256];
            SNAP_GetErrorText(error);
            std::fprintf(stderr, "fuzz_snapshot_seeds: %s: %s\n", file.c_str(), error);
            return 1;
        }
        if (!WriteSeed(folder + "/file_" + s.name, kelvo::fuzz::kSnapshotFile, ReadAll(file)) ||
            !WriteSeed(folder + "/body_" + s.name, kelvo::fuzz::kSnapshotBody, ReadBody(file)))
            return 1;
        // The fuzzer takes the files of a corpus folder as inputs, so a snapshot left here would
        // have its own first byte read as the form.
        std::remove(file.c_str());
    }
    return 0;
}
