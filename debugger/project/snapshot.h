#pragma once
/// Debug snapshots (`.hsnap`): the state of a debug session saved to one session file
/// and loaded back. The core decides the order of the sections, keeps the progress,
/// builds the description and the error text; everything that belongs to windows or
/// the target is reached through the 21 operations of `SnapshotAppApi`. Sections of
/// layers that register no reader (trace store, code-profile counters, sample
/// buffers) are skipped by their size fields on load and left out on save.

#include <cstdint>
#include <utility>
#include <vector>

/// One unit of target data; also its layout in the file (24 bytes, then the data).
struct SnapshotItem {
    uint64_t flags;
    uint64_t address;  ///< for a CPU register: its index
    uint64_t size;
};

enum : uint64_t {
    SNAP_ITEM_MEMORY = 1,
    SNAP_ITEM_MMREG = 2,
    SNAP_ITEM_CPUREG = 4,
    SNAP_ITEM_STORED = 8,
};

enum : uint32_t {
    SNAP_SAVE_NO_RAM = 1,
    SNAP_SAVE_NO_REGS = 2,
    SNAP_SAVE_NO_TRACE = 4,
    SNAP_SAVE_NO_POWER = 8,
    SNAP_SAVE_NO_DATA = 16,
    SNAP_SAVE_NO_TERMINAL = 32,
    SNAP_SAVE_NO_CONSOLE = 64,
};

enum : uint64_t {
    SNAP_TAG_FILE = 0xC6F2A1254ABCDBCDull,
    SNAP_TAG_TRACE = 0xCB43CDDD93231053ull,
    SNAP_TAG_PROFILE = 0xCBC123CDA32102ABull,
    SNAP_TAG_SAMPLES = 0xC4745ABF29951334ull,
    SNAP_TAG_DATA_SETUP = 0xCFBD1334CABC62ADull,
    SNAP_TAG_LOG = 0xCFBD1254CABC62ADull,
    SNAP_TAG_TARGET = 0xCFABCD125462ABCDull,
};

using SnapProgressFn = int (*)(uint64_t count);
/// Text operation: (0, null) gives the length; (size, buffer) copies at most size-1 bytes and a zero.
using SnapTextFn = int (*)(int size, char* buffer);
using SnapSetTextFn = void (*)(int size, const char* text);

/// The application's side of a save or load; any entry may be null.
struct SnapshotAppApi {
    int (*ReadItem)(const SnapshotItem* item, uint8_t* data, uint8_t* status, SnapProgressFn progress);
    int (*WriteItem)(const SnapshotItem* item, const uint8_t* data, SnapProgressFn progress);
    int (*GetItems)(int count, SnapshotItem* items);
    void (*ShowProgress)(uint32_t percent);
    void (*LogError)(const char* text);
    void (*EndLoad)(int result);
    void (*BeginLoad)(int unused);
    void (*EndSave)(int result);
    void (*BeginSave)(uint32_t flags);
    SnapSetTextFn SetConsoleLog;
    SnapTextFn GetConsoleLog;
    SnapSetTextFn SetTerminalLog;
    SnapTextFn GetTerminalLog;
    SnapSetTextFn SetDataSamplingSetup;
    SnapTextFn GetDataSamplingSetup;
    SnapTextFn GetTargetDevice;
    SnapTextFn GetCpuModel;
    SnapTextFn GetEmulatorModel;
    SnapTextFn GetProgramFile;
    SnapTextFn GetProjectFile;
    SnapTextFn GetByteOrder;
    /// The trace store and the code profile's counters (the trace layer's
    /// sections): write them, and read what of them a file holds; 0 or -1.
    /// Without them the sections are left out and skipped.
    int (*SaveTrace)(void* file) = nullptr;
    int (*LoadTrace)(void* file) = nullptr;
    /// The sampling windows' sample buffers (`which`: 0 power, 1 data): write
    /// one; read one into a pending copy (-2 when the file has none there); and
    /// at the end of a load take the pending copies over (`apply`, after the
    /// data-sampling setup is in place) or drop them. Without them the
    /// sections are left out and skipped.
    int (*SaveSamples)(int which, void* file) = nullptr;
    int (*LoadSamples)(int which, void* file) = nullptr;
    void (*EndSampleLoad)(bool apply) = nullptr;
    /// The target's memory as far as the application knows it (areas of start and
    /// size): a load's memory items each lie in one of them (a memory-mapped
    /// register range: anywhere) and together are no larger than they are, or the
    /// file is refused before their data is read. None or empty: no such bound.
    std::vector<std::pair<uint64_t, uint64_t>> (*TargetMemoryMap)() = nullptr;
    /// A memory item's bytes [offset, offset + n) (in order, from offset 0), as
    /// `WriteItem` takes a whole one; without it the parts go to `WriteItem` as
    /// items of their own.
    int (*WriteItemPart)(const SnapshotItem* item, uint64_t offset, const uint8_t* data, uint32_t n,
                         SnapProgressFn progress) = nullptr;
};

extern SnapshotAppApi g_SnapshotAppApi;
/// Version number of the application (v / 10000 . v % 10000 / 100, letter v % 100).
extern uint32_t g_SnapshotAppVersion;
/// True while a load runs.
extern bool g_SnapshotLoadInProgress;

int SNAP_Save(const char* fileName, uint32_t flags);
int SNAP_Load(const char* fileName);
/// The file's description and a file-size line into buffer (10,000 bytes). 0 or -1.
int SNAP_ReadInfo(const char* fileName, char* buffer, int size);
/// Copies the error text (cut to 255 characters) into a 256-byte buffer. 0.
int SNAP_GetErrorText(char* buffer);
/// Replaces the error text (cut to 511 characters); sections of other layers set
/// theirs through the session stream.
void SNAP_SetErrorText(const char* text);
/// The description text of a save, cut to limit - 1 bytes.
int SNAP_FormatInfo(int limit, char* buffer, uint64_t expectedTotal);
