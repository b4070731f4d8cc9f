// Debug snapshot save and load: section order, progress, description and errors.
#include "snapshot.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "sfile.h"
#include "snapshot_progress.h"

// Starts with null callbacks, and each is tested before it is called here, so an application may
// leave out those it does not support.
SnapshotAppApi g_SnapshotAppApi = {};
// Packed as major * 10000 + minor * 100 + letter number: 100 shows as V0.01 without a letter.
uint32_t g_SnapshotAppVersion = 100;
// True through both the reading and the applying phase of SNAP_Load, and cleared before EndLoad is
// called.
bool g_SnapshotLoadInProgress = false;

namespace {

// An empty string means that no step has recorded a message yet; save, load and info reading clear
// it at their start.
char g_errorText[512];

// Gives null for 0 and for codes without a text, so FinishError then adds no reason.
const char* SfileErrorText(int code) {
    switch (code) {
    case -101: return "compressor API usage violation";
    case -102: return "invalid bitstream";
    case -103: return "invalid compressor parameter(s)";
    case -104: return "could not open file";
    case -105: return "maximum amount of files already open";
    case -106: return "could not read from file";
    case -107: return "read past end of file";
    case -108: return "could not write to file";
    case -109: return "could not seek to file position";
    case -110: return "could not write file header";
    case -111: return "could not setup encoder";
    case -112: return "could not decode file data";
    case -113: return "could not encode input data";
    case -115: return "could not flush encoder state";
    case -116: return "could not flush to file system";
    default: return nullptr;
    }
}

// The first message wins: the step nearest the fault reports first, and the more general texts of
// its callers do not replace it.
void SnapshotSetError(const char* text) {
    if (!g_errorText[0]) std::snprintf(g_errorText, sizeof g_errorText, "%s", text);
}

// The general text when no step set one, then the session-file layer's reason.
void FinishError(const char* general) {
    SnapshotSetError(general);
    // The reason is appended to whichever message stands, for example "failed to open session
    // file: could not open file".
    if (const char* reason = SfileErrorText(SFILE_LastError)) {
        const size_t n = std::strlen(g_errorText);
        std::snprintf(g_errorText + n, sizeof g_errorText - n, ": %s", reason);
    }
}

// Writes the low byte first on any host. SFILE_ExpectTag assembles its 8 bytes the same way, which
// is why section tags can be written with this function.
int WriteU64(SFILE_HANDLE f, uint64_t v) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
    return SFILE_Write(f, b, 8);
}

int WriteU32(SFILE_HANDLE f, uint32_t v) {
    uint8_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
    return SFILE_Write(f, b, 4);
}

int ReadU64(SFILE_HANDLE f, uint64_t* v) {
    uint8_t b[8];
    if (SFILE_Read(f, b, 8) != 0) return -1;
    *v = 0;
    for (int i = 7; i >= 0; --i) *v = (*v << 8) | b[i];
    return 0;
}

int ReadU32(SFILE_HANDLE f, uint32_t* v) {
    uint8_t b[4];
    if (SFILE_Read(f, b, 4) != 0) return -1;
    *v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
    return 0;
}

// Reads and drops count body bytes.
int Skip(SFILE_HANDLE f, uint64_t count) {
    // The body is one compressed stream, so passing over bytes means decoding them. The fixed
    // buffer keeps memory use the same however large a count the file claims; a count beyond the
    // body ends in a failed read.
    std::vector<uint8_t> buffer(64 * 1024);
    while (count > 0) {
        const uint32_t n = static_cast<uint32_t>(count < buffer.size() ? count : buffer.size());
        if (SFILE_Read(f, buffer.data(), n) != 0) return -1;
        count -= n;
    }
    return 0;
}

// A section of a layer without a reader here: its tag, then a size that counts the
// bytes after it. -2 when absent.
int SkipSizedSection(SFILE_HANDLE f, uint64_t tag) {
    const int t = SFILE_ExpectTag(f, tag);
    // A different tag consumes nothing, so after -2 the next section can be tested at the same
    // place.
    if (t != 0) return t;
    uint64_t size = 0;
    if (ReadU64(f, &size) != 0 || Skip(f, size) != 0) return -1;
    SNAP_ReportProgress(size);
    return 0;
}

// A sample buffer (0 power, 1 data): read by the sampling windows when the
// application has them, else skipped. -2 when absent.
int LoadSampleSection(SFILE_HANDLE f, int which) {
    if (!g_SnapshotAppApi.LoadSamples) return SkipSizedSection(f, SNAP_TAG_SAMPLES);
    return g_SnapshotAppApi.LoadSamples(which, f);
}

// Asks for the length with a null buffer, then fetches the text with room for a terminator. Since
// the text may be shorter by the second call, the result ends at the first zero byte, or after n
// bytes if there is none.
std::string GetText(SnapTextFn fn) {
    if (!fn) return {};
    const int n = fn(0, nullptr);
    if (n <= 0) return {};
    std::vector<char> buffer(static_cast<size_t>(n) + 1);
    fn(n + 1, buffer.data());
    return std::string(buffer.data(), strnlen(buffer.data(), static_cast<size_t>(n)));
}

// For short values: whatever exceeds 127 characters is cut, and a missing callback gives an empty
// string.
std::string Field(SnapTextFn fn) {
    if (!fn) return {};
    char buffer[128] = {};
    fn(sizeof buffer, buffer);
    buffer[127] = 0;
    return buffer;
}

std::vector<SnapshotItem> Items() {
    const SnapshotAppApi& api = g_SnapshotAppApi;
    if (!api.GetItems) return {};
    const int count = api.GetItems(0, nullptr);
    if (count <= 0) return {};
    std::vector<SnapshotItem> items(static_cast<size_t>(count));
    // The count returned by the second call decides how many entries are kept, not the one
    // announced by the first.
    items.resize(static_cast<size_t>(api.GetItems(count, items.data())));
    return items;
}

// Resets the progress counters and adds up the expected bytes. With only the logs and target items
// included, a console log of 1000 bytes, a terminal log of 500 and one item of 4096 give 1004 +
// 504 + 4096 = 5604. Trace and sample records are not part of the sum.
uint64_t EstimateSize(uint32_t flags) {
    SNAP_Progress.expectedTotal = 0;
    SNAP_Progress.accumulated = 0;
    SNAP_Progress.lastReported = 0;
    uint64_t total = 0;
    if (!(flags & SNAP_SAVE_NO_DATA)) total += GetText(g_SnapshotAppApi.GetDataSamplingSetup).size() + 4 + 32;
    if (!(flags & SNAP_SAVE_NO_CONSOLE)) total += GetText(g_SnapshotAppApi.GetConsoleLog).size() + 4;
    if (!(flags & SNAP_SAVE_NO_TERMINAL)) total += GetText(g_SnapshotAppApi.GetTerminalLog).size() + 4;
    // Items are left out of the sum only when both flags are set; with just one of them, whatever
    // GetItems lists is counted.
    if ((flags & (SNAP_SAVE_NO_RAM | SNAP_SAVE_NO_REGS)) != (SNAP_SAVE_NO_RAM | SNAP_SAVE_NO_REGS)) {
        for (const SnapshotItem& item : Items()) total += item.size;
    }
    SNAP_Progress.expectedTotal = total;
    SNAP_Progress.show = g_SnapshotAppApi.ShowProgress;
    return total;
}

// Writes the tag, optionally a 64-bit length, the 32-bit length and the text. An empty text still
// gets its tag and zero length, so the load can tell an empty section from an absent one. LoadText
// must be called with the same doubleLength for the same section.
int SaveText(SFILE_HANDLE f, uint64_t tag, const std::string& text, bool doubleLength) {
    if (WriteU64(f, tag) != 0) return -1;
    if (doubleLength && WriteU64(f, text.size()) != 0) return -1;
    if (WriteU32(f, static_cast<uint32_t>(text.size())) != 0) return -1;
    return text.empty() ? 0 : SFILE_Write(f, text.data(), static_cast<uint32_t>(text.size()));
}

int SaveTargetData(SFILE_HANDLE f) {
    const std::vector<SnapshotItem> items = Items();
    // Counts the 4-byte item number plus, for each item, 24 bytes of flags, address and size
    // before its data. Items of 16 and 4096 bytes give 4 + 40 + 4120 = 4164.
    uint64_t size = 4;
    for (const SnapshotItem& item : items) size += item.size + 24;
    const char* failure = nullptr;
    if (WriteU64(f, SNAP_TAG_TARGET) != 0) failure = "failed to write magic byte";
    else if (WriteU64(f, size) != 0) failure = "failed to write total size";
    else if (WriteU32(f, static_cast<uint32_t>(items.size())) != 0) failure = "failed to write NumItems";
    for (size_t i = 0; !failure && i < items.size(); ++i) {
        const SnapshotItem& item = items[i];
        std::vector<uint8_t> data;
        std::vector<uint8_t> status;
        // An item too large for memory becomes an ordinary save failure with its own message, not
        // an exception that leaves SNAP_Save before EndSave is called.
        try {
            data.resize(item.size);
            status.resize(item.size);
        } catch (const std::bad_alloc&) {
            failure = "failed to allocate data buffer";
            break;
        }
        // The data is read from the target before the item's header is written. The status bytes
        // are needed for the call but are not stored in the file.
        if (!g_SnapshotAppApi.ReadItem ||
            g_SnapshotAppApi.ReadItem(&item, data.data(), status.data(), SNAP_ReportProgress) < 0) {
            failure = "failed to read target data item";
        } else if (WriteU64(f, item.flags) != 0) {
            failure = "failed to write target data item flags";
        } else if (WriteU64(f, item.address) != 0) {
            failure = "failed to write target data item address";
        } else if (WriteU64(f, item.size) != 0) {
            failure = "failed to write target data item size";
        } else {
            // Sizes above 4 GiB are written in passes the layer takes.
            for (uint64_t at = 0; at < item.size && !failure; at += 0x40000000) {
                // SFILE_Write takes a 32-bit count, so the data goes out in passes of at most 1
                // GiB: 2.5 GiB takes two full passes and one of half that size.
                const uint64_t n = item.size - at < 0x40000000 ? item.size - at : 0x40000000;
                if (SFILE_Write(f, data.data() + at, static_cast<uint32_t>(n)) != 0) failure = "failed to write target data";
            }
        }
    }
    if (!failure) return 0;
    std::snprintf(g_errorText, sizeof g_errorText, "failed to store target data to session file %s", failure);
    return -1;
}

// Closes the file on early returns. Code that closes the handle itself must set it to null
// afterwards, or it would be closed a second time here.
struct OpenFile {
    SFILE_HANDLE handle = nullptr;
    ~OpenFile() {
        if (handle) SFILE_Close(handle);
    }
};

constexpr uint64_t kMaxItems = 100000;
constexpr uint64_t kMaxItemSize = 1000000000;
// Memory items reach the target in parts of this size; a stored item, which the
// application keeps whole, is at most this long; a register's value is 8 bytes.
constexpr uint64_t kItemPart = 1 << 20;
constexpr uint64_t kRegisterItemSize = 8;

// What a load has read; applied only once the whole file has read without fault,
// so that a damaged file changes nothing. The target data is read again then, in
// parts: it may be far larger than what a load should hold.
struct LoadedSnapshot {
    // Presence is kept apart from the text, because a section that is present but empty must still
    // be handed on, replacing the current log or setup with an empty one.
    bool hasSetup = false, hasConsole = false, hasTerminal = false;
    std::string setup, console, terminal;
    bool hasTargetData = false;
    uint64_t targetDataAt = 0;  ///< the section's place in the body
};

// Separates the items delivered in parts from those delivered whole. ItemSizeLies, which limits
// the whole ones, and ApplyItem, which cuts the others, must agree on this test.
bool IsStreamed(const SnapshotItem& item) {
    return (item.flags & (SNAP_ITEM_MEMORY | SNAP_ITEM_MMREG)) && !(item.flags & SNAP_ITEM_STORED);
}

// The target's memory a load's items must fit: its areas, and the bytes left of their sum.
struct MemoryBudget {
    // Stays false when the application gives no memory map or only areas of size 0; FitsTarget
    // then accepts items without checking them against the target.
    bool known = false;
    uint64_t left = 0;
    std::vector<std::pair<uint64_t, uint64_t>> areas;
};

// The end stops at the highest 64-bit value instead of wrapping: start 0xFFFFFFFFFFFFF000 with
// size 0x2000 gives all ones. A wrapped end would be small and would seem to lie inside an area.
uint64_t EndOf(uint64_t start, uint64_t size) { return size > ~0ull - start ? ~0ull : start + size; }

MemoryBudget TargetMemory() {
    MemoryBudget budget;
    if (g_SnapshotAppApi.TargetMemoryMap) budget.areas = g_SnapshotAppApi.TargetMemoryMap();
    for (const auto& [start, size] : budget.areas) {
        // The sum of the areas also stops at the maximum, so that very large areas cannot wrap to
        // a small budget.
        budget.left = size > ~0ull - budget.left ? ~0ull : budget.left + size;
        budget.known = budget.known || size > 0;
    }
    return budget;
}

// Charges each accepted item to the shared budget, so items that fit singly cannot together exceed
// the target. With one area of 0x10000 bytes at 0, an item of 0x9000 leaves 0x7000, and a second
// of 0x9000 at the same address is refused.
bool FitsTarget(const SnapshotItem& item, MemoryBudget& budget) {
    if (!(item.flags & (SNAP_ITEM_MEMORY | SNAP_ITEM_MMREG)) || !budget.known) return true;
    if (item.flags & SNAP_ITEM_MEMORY) {
        const uint64_t end = EndOf(item.address, item.size);
        bool inside = false;
        // The item must lie within a single area; one that reaches across two adjoining areas is
        // refused. Only SNAP_ITEM_MEMORY items get this test, while SNAP_ITEM_MMREG items are
        // charged to the budget alone.
        for (const auto& [start, size] : budget.areas) inside = inside || (item.address >= start && end <= EndOf(start, size));
        if (!inside) return false;
    }
    if (item.size > budget.left) return false;
    budget.left -= item.size;
    return true;
}

// Whether an item's size is a lie: more than the body has left, more than its kind
// of item holds, or (budget given: the first read) more than the target holds.
bool ItemSizeLies(SFILE_HANDLE f, const SnapshotItem& item, MemoryBudget* budget) {
    if (item.size == 0 || item.size > kMaxItemSize) return true;
    const uint64_t length = SFILE_BodyLength(f), read = SFILE_BodyRead(f);
    // With a body of 100 bytes and 60 read, a size of 41 is refused. The comparison comes before
    // the subtraction because a wrong length in the header can be smaller than what was already
    // read, and the unsigned difference would wrap.
    if (item.size > (length > read ? length - read : 0)) return true;
    const bool memory = item.flags & (SNAP_ITEM_MEMORY | SNAP_ITEM_MMREG);
    if (!memory && (item.flags & SNAP_ITEM_CPUREG) && item.size > kRegisterItemSize) return true;
    // Items delivered whole must fit one part. LoadTargetData sizes its buffer to at most
    // kItemPart and relies on this limit.
    if (!IsStreamed(item) && item.size > kItemPart) return true;
    return budget && !FitsTarget(item, *budget);
}

// One item's data to the target: memory in parts, anything else whole (bounded
// above). A part the target skips (a running target) skips the item's rest.
const char* ApplyItem(SFILE_HANDLE f, const SnapshotItem& item, std::vector<uint8_t>& buffer) {
    // An item of 2.5 MiB that is streamed arrives as parts at offsets 0, 1 MiB and 2 MiB, the last
    // of them half a MiB long. An item that is not streamed has n equal to its full size, so the
    // loop runs once.
    const SnapshotAppApi& api = g_SnapshotAppApi;
    bool skipped = false;
    for (uint64_t at = 0; at < item.size; at += kItemPart) {
        const uint32_t n = static_cast<uint32_t>(std::min(item.size - at, IsStreamed(item) ? kItemPart : item.size));
        if (SFILE_Read(f, buffer.data(), n) != 0) return "failed to read data";
        // Reading goes on after a skip, because the next item's header follows this item's data in
        // the stream.
        if (skipped) continue;
        int result = 0;
        // WriteItemPart gets the whole item and an offset; the fallback WriteItem gets a smaller
        // item whose address is moved on by that offset. With neither callback the data is read
        // and dropped.
        if (api.WriteItemPart && IsStreamed(item)) {
            result = api.WriteItemPart(&item, at, buffer.data(), n, SNAP_ReportProgress);
        } else if (api.WriteItem) {
            const SnapshotItem part{item.flags, item.address + at, n};
            result = api.WriteItem(&part, buffer.data(), SNAP_ReportProgress);
        }
        // Only -1 ends the load. Other negative results mean that the target did not take the
        // part, and the rest of the item is passed over.
        if (result == -1) return "failed to write data to target";
        skipped = result < 0;
    }
    return nullptr;
}

// The first read checks the section and each item's size before its data is
// decoded (apply false: the data is read and dropped); the second (apply true)
// hands the data to the target.
int LoadTargetData(SFILE_HANDLE f, LoadedSnapshot* out, bool apply) {
    // Taken before the tag is consumed, so that the second read can skip to this place and find
    // the tag again.
    const uint64_t at = SFILE_BodyRead(f);
    const int t = SFILE_ExpectTag(f, SNAP_TAG_TARGET);
    if (t != 0) return t;
    out->hasTargetData = true;
    out->targetDataAt = at;
    const char* failure = nullptr;
    uint64_t size = 0;
    uint32_t count = 0;
    // The total size is read only to get past it; the item count and each item's own size steer
    // the loop.
    if (ReadU64(f, &size) != 0) failure = "failed to read total size";
    else if (ReadU32(f, &count) != 0) failure = "failed to read number of items";
    else if (count > kMaxItems) failure = "invalidate number of items";
    std::vector<uint8_t> buffer;
    // Only the first read weighs items against the target. The second passes no budget, but the
    // size and body-length checks run again because the file is read anew.
    MemoryBudget budget = apply ? MemoryBudget{} : TargetMemory();
    for (uint32_t i = 0; !failure && i < count; ++i) {
        SnapshotItem item{};
        if (ReadU64(f, &item.flags) != 0) { failure = "failed to read item flags"; break; }
        if (ReadU64(f, &item.address) != 0) { failure = "failed to read item address"; break; }
        if (ReadU64(f, &item.size) != 0) { failure = "failed to read item size"; break; }
        if (ItemSizeLies(f, item, apply ? nullptr : &budget)) { failure = "invalid item size"; break; }
        if (!apply) {
            if (Skip(f, item.size) != 0) failure = "failed to read data";
            continue;
        }
        // Grows to the largest part met so far and is reused between items, so memory stays at 1
        // MiB or less even for an item of many megabytes.
        buffer.resize(std::max<size_t>(buffer.size(), std::min(item.size, kItemPart)));
        failure = ApplyItem(f, item, buffer);
    }
    if (!failure) return 0;
    // Written straight into the buffer, over any earlier message, so that the failing item step is
    // what gets reported.
    std::snprintf(g_errorText, sizeof g_errorText, "failed to load target data from session file: %s", failure);
    return -1;
}

// The second read of the target data, from the section's place in the body.
int ApplyTargetData(const char* fileName, LoadedSnapshot* loaded) {
    // The stream decodes forward only, so returning to the section takes a fresh open. The first
    // handle must be closed by then: SFILE_Open gives back the existing handle for a name still
    // open, and that one already stands at the end of the body.
    OpenFile file;
    file.handle = SFILE_Open(fileName, SFILE_MODE_READ);
    if (!file.handle) {
        SnapshotSetError("failed to open session file");
        return -1;
    }
    if (Skip(file.handle, loaded->targetDataAt) != 0) {
        SnapshotSetError("failed to load target data from session file: failed to read data");
        return -1;
    }
    // An absent tag gives -2 here, which the caller also treats as a failure, since the first read
    // did find the section.
    return LoadTargetData(file.handle, loaded, true);
}

// A log or the data-sampling setup: -2 when absent.
int LoadText(SFILE_HANDLE f, uint64_t tag, bool doubleLength, uint32_t limit, bool* present, std::string* out,
             const char* tooLong, const char* readFailed) {
    const int t = SFILE_ExpectTag(f, tag);
    if (t != 0) return t;
    // The 64-bit length only has to be consumed; the 32-bit one that follows it is used.
    uint64_t ignored = 0;
    uint32_t n = 0;
    if ((doubleLength && ReadU64(f, &ignored) != 0) || ReadU32(f, &n) != 0) {
        SnapshotSetError(readFailed);
        return -1;
    }
    *present = true;
    if (n == 0) return 0;
    // Checked before the vector is created, so a damaged length cannot cause a huge allocation.
    if (n > limit) {
        SnapshotSetError(tooLong);
        return -1;
    }
    std::vector<char> text(n);
    if (SFILE_Read(f, text.data(), n) != 0) {
        SnapshotSetError(readFailed);
        return -1;
    }
    out->assign(text.data(), n);
    return 0;
}

// The end mark a save writes last, with nothing behind it.
bool AtEndMark(SFILE_HANDLE f) {
    if (SFILE_ExpectTag(f, 0) != 0) return false;
    const int32_t error = SFILE_LastError;
    uint8_t more = 0;
    // One more byte is requested and must not arrive. That expected failure sets the past-end
    // code, which would otherwise be added to the message of a later failure.
    const bool extra = SFILE_Read(f, &more, 1) == 0;
    SFILE_LastError = error;  // the body's end is what was asked for
    return !extra;
}

}  // namespace

// The buffer must hold 256 bytes; a longer message is cut to 255 characters and the terminator.
int SNAP_GetErrorText(char* buffer) {
    std::snprintf(buffer, 256, "%.255s", g_errorText);
    return 0;
}

// Replaces the current text without the first-wins rule, and null clears it. A callback can leave
// its own message this way, and the general texts set afterwards do not cover it.
void SNAP_SetErrorText(const char* text) { std::snprintf(g_errorText, sizeof g_errorText, "%s", text ? text : ""); }

int SNAP_FormatInfo(int limit, char* buffer, uint64_t expectedTotal) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const uint32_t v = g_SnapshotAppVersion;
    // For 70203 the parts are 7, 2 and 3, shown as "7.02c"; a remainder of 0 gives a space.
    const char letter = v % 100 ? static_cast<char>('a' - 1 + v % 100) : ' ';
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const SnapshotAppApi& api = g_SnapshotAppApi;
    // Units of 1000 bytes, rounded down but not below 1: 5604 shows as 5 and 300 as 1.
    const uint64_t kb = expectedTotal / 1000 ? expectedTotal / 1000 : 1;
    std::snprintf(buffer, static_cast<size_t>(limit),
                  "Producer:       \tKelvo V%u.%02u%c\nCreated:        \t%d. %s %d %.02d:%.02d\n"
                  "Target device:  \t%s\nCPU model:      \t%s\nEmulator model: \t%s\nProgram file:   \t%s\n"
                  "Project file:   \t%s\nByte order:     \t%s\nData size:      \t%llu KB",
                  v / 10000, v % 10000 / 100, letter, local.tm_mday, kMonths[local.tm_mon], local.tm_year + 1900,
                  local.tm_hour, local.tm_min, Field(api.GetTargetDevice).c_str(), Field(api.GetCpuModel).c_str(),
                  Field(api.GetEmulatorModel).c_str(), Field(api.GetProgramFile).c_str(),
                  Field(api.GetProjectFile).c_str(), Field(api.GetByteOrder).c_str(),
                  static_cast<unsigned long long>(kb));
    return 0;
}

// Writes the sections in the fixed order in which SNAP_Load looks for them. The single-pass loop
// lets any failing step break out to one shared ending, where the message is completed and the
// file closed.
int SNAP_Save(const char* fileName, uint32_t flags) {
    g_errorText[0] = 0;
    SFILE_LastError = 0;
    OpenFile file;
    file.handle = SFILE_Open(fileName, SFILE_MODE_WRITE);
    const SnapshotAppApi& api = g_SnapshotAppApi;
    // Called even when the open failed, so that each BeginSave is matched by one EndSave on both
    // ways out.
    if (api.BeginSave) api.BeginSave(flags);
    bool ok = false;
    do {
        if (!file.handle) {
            SnapshotSetError("could not open session file");
            break;
        }
        // The estimate has to come first, because the description at the start of the file
        // contains it.
        const uint64_t total = EstimateSize(flags);
        char info[1000];
        SNAP_FormatInfo(sizeof info, info, total);
        const uint32_t infoLength = static_cast<uint32_t>(std::strlen(info));
        if (WriteU64(file.handle, SNAP_TAG_FILE) != 0 || WriteU32(file.handle, infoLength) != 0 ||
            SFILE_Write(file.handle, info, infoLength) != 0) {
            break;
        }
        if (!(flags & SNAP_SAVE_NO_TRACE) && api.SaveTrace && api.SaveTrace(file.handle) != 0) {
            if (!g_errorText[0]) SnapshotSetError("failed to save trace data to session file");
            break;
        }
        // Sets no text of its own: unless the callback left one, the general message of
        // FinishError is used.
        if (!(flags & SNAP_SAVE_NO_POWER) && api.SaveSamples && api.SaveSamples(0, file.handle) != 0) break;
        if (!(flags & SNAP_SAVE_NO_DATA)) {
            // The setup, then the buffer, which keeps its own message when it fails.
            if (SaveText(file.handle, SNAP_TAG_DATA_SETUP, GetText(api.GetDataSamplingSetup), true) != 0) {
                SnapshotSetError("failed to save data sampling setup to session file");
                break;
            }
            if (api.SaveSamples && api.SaveSamples(1, file.handle) != 0) {
                SnapshotSetError("failed to save data sampling setup to session file");
                break;
            }
        }
        // Both logs carry the same tag, and the load takes the first as the console's and the
        // second as the terminal's, so their order matters.
        if (!(flags & SNAP_SAVE_NO_CONSOLE)) {
            const std::string log = GetText(api.GetConsoleLog);
            if (SaveText(file.handle, SNAP_TAG_LOG, log, false) != 0) {
                SnapshotSetError("failed to save log to session file");
                break;
            }
            // The extra 4 matches what EstimateSize adds for the log's length field, keeping
            // progress in step with the expected total.
            SNAP_ReportProgress(log.size() + 4);
        }
        if (!(flags & SNAP_SAVE_NO_TERMINAL)) {
            const std::string log = GetText(api.GetTerminalLog);
            if (SaveText(file.handle, SNAP_TAG_LOG, log, false) != 0) {
                SnapshotSetError("failed to save log to session file");
                break;
            }
            SNAP_ReportProgress(log.size() + 4);
        }
        // The zero tag is the end mark that AtEndMark demands. Nothing may be written after it, or
        // the load will reject the file.
        if (SaveTargetData(file.handle) != 0 || WriteU64(file.handle, 0) != 0) break;
        // Closing flushes the encoder and writes the header, so the save has succeeded only if
        // this does too. The handle is cleared either way, as the slot is already free.
        const int closed = SFILE_Close(file.handle);
        file.handle = nullptr;
        if (closed != 0) break;
        ok = true;
    } while (false);
    SNAP_Progress.expectedTotal = 0;
    if (!ok) {
        // Comes before the close, because finishing the stream can fail as well and would
        // overwrite the error code that explains the first fault.
        FinishError("failed to save debug snapshot");
        if (file.handle) SFILE_Close(file.handle);
        file.handle = nullptr;
        if (api.EndSave) api.EndSave(-1);
        return -1;
    }
    if (api.EndSave) api.EndSave(0);
    if (api.ShowProgress) api.ShowProgress(100);
    return 0;
}

// Works in two phases. The first reads and checks the whole file, holding only the texts and the
// place of the target data; the second hands these to the application and reads the target data
// again. Sample and trace callbacks do their reading in the first phase, and EndSampleLoad later
// tells them the outcome.
int SNAP_Load(const char* fileName) {
    g_SnapshotLoadInProgress = true;
    SNAP_Progress = {0, 0.0, 0, g_SnapshotAppApi.ShowProgress};
    g_errorText[0] = 0;
    SFILE_LastError = 0;
    const SnapshotAppApi& api = g_SnapshotAppApi;
    if (api.BeginLoad) api.BeginLoad(0);
    OpenFile file;
    file.handle = SFILE_Open(fileName, SFILE_MODE_READ);
    LoadedSnapshot loaded;
    bool ok = false;
    do {
        if (!file.handle) {
            SnapshotSetError("failed to open session file");
            break;
        }
        if (SFILE_ExpectTag(file.handle, SNAP_TAG_FILE) != 0) break;
        // The length is known only once the decoder has passed the file's header, which the tag
        // test just above brings about.
        const uint64_t bodyLength = SFILE_BodyLength(file.handle);
        if (bodyLength == 0) {
            SnapshotSetError("empty session file");
            break;
        }
        SNAP_Progress.expectedTotal = bodyLength;
        uint32_t infoLength = 0;
        if (ReadU32(file.handle, &infoLength) != 0 || infoLength > 100000 || Skip(file.handle, infoLength) != 0) break;
        // Trace store and the two counter sections: read by the trace layer when
        // the application has it, else skipped by their sizes; so is the power buffer.
        if (api.LoadTrace) {
            // Here any non-zero result ends the load, while the skipping branch tolerates -2, an
            // absent section. The profile tag is tried twice because there are two sections that
            // share it.
            if (api.LoadTrace(file.handle) != 0) break;
        } else if (SkipSizedSection(file.handle, SNAP_TAG_TRACE) == -1 ||
                   SkipSizedSection(file.handle, SNAP_TAG_PROFILE) == -1 ||
                   SkipSizedSection(file.handle, SNAP_TAG_PROFILE) == -1) {
            break;
        }
        // Compared with -1 and not with 0, since -2 only means that the file was saved without
        // this section.
        if (LoadSampleSection(file.handle, 0) == -1) break;
        if (LoadText(file.handle, SNAP_TAG_DATA_SETUP, true, 100000, &loaded.hasSetup, &loaded.setup,
                     "the data sampling setup stored within the session file exceeds the size limit",
                     "failed to read data sampling setup from session file") == -1) {
            break;
        }
        if (LoadSampleSection(file.handle, 1) == -1) break;
        if (LoadText(file.handle, SNAP_TAG_LOG, false, 10000000, &loaded.hasConsole, &loaded.console,
                     "the log data stored within the session file exceeds the size limit",
                     "failed to read log from session file") == -1) {
            break;
        }
        if (LoadText(file.handle, SNAP_TAG_LOG, false, 10000000, &loaded.hasTerminal, &loaded.terminal,
                     "the log data stored within the session file exceeds the size limit",
                     "failed to read log from session file") == -1) {
            break;
        }
        // A dry run: item headers are checked and the data decoded and dropped, so a fault
        // anywhere in the section shows before the target is touched.
        if (LoadTargetData(file.handle, &loaded, false) == -1) break;
        // Sections whose tag is not where it belongs are skipped as absent: a
        // damaged tag would drop that section and every one behind it unseen.
        // What follows must be the end mark and the end of the body.
        if (!AtEndMark(file.handle)) {
            SnapshotSetError("the session file holds data that no section of it reads: the file is damaged");
            break;
        }
        ok = true;
    } while (false);
    // Must happen before ApplyTargetData opens the same name, which would otherwise get this
    // used-up handle back.
    if (file.handle) SFILE_Close(file.handle);
    file.handle = nullptr;
    if (ok) {
        if (loaded.hasSetup && api.SetDataSamplingSetup) api.SetDataSamplingSetup(static_cast<int>(loaded.setup.size()), loaded.setup.data());
        // The data buffer's records follow the expressions just set up.
        if (api.EndSampleLoad) api.EndSampleLoad(true);
        if (loaded.hasConsole && api.SetConsoleLog) api.SetConsoleLog(static_cast<int>(loaded.console.size()), loaded.console.data());
        if (loaded.hasTerminal && api.SetTerminalLog) api.SetTerminalLog(static_cast<int>(loaded.terminal.size()), loaded.terminal.data());
        // The target comes last. A failure here, such as a refused write, turns the load into a
        // failed one although the setup and logs are already in place.
        if (loaded.hasTargetData && ApplyTargetData(fileName, &loaded) != 0) ok = false;
    }
    if (!ok && api.EndSampleLoad) api.EndSampleLoad(false);
    SNAP_Progress.expectedTotal = 0;
    // Cleared before the ending callbacks, so EndLoad already sees the load as over.
    g_SnapshotLoadInProgress = false;
    if (!ok) {
        FinishError("failed to load debug snapshot");
        if (api.EndLoad) api.EndLoad(-1);
        return -1;
    }
    if (api.EndLoad) api.EndLoad(0);
    if (api.ShowProgress) api.ShowProgress(100);
    return 0;
}

// Fetches the description alone, without touching the target or the logs. Only the start of the
// stream is decoded, so it is quick even for a large snapshot.
int SNAP_ReadInfo(const char* fileName, char* buffer, int size) {
    g_errorText[0] = 0;
    const QFileInfo info(QString::fromUtf8(fileName));
    // A file of zero bytes has no stream to decode, so it gets its own message before the open is
    // tried.
    if (info.exists() && info.size() == 0) {
        SnapshotSetError("empty session file");
        return -1;
    }
    OpenFile file;
    file.handle = SFILE_Open(fileName, SFILE_MODE_READ);
    if (!file.handle) {
        SnapshotSetError("failed to open session file");
        return -1;
    }
    uint32_t n = 0;
    // A length equal to size is refused as well, which leaves one byte for the terminator.
    if (SFILE_ExpectTag(file.handle, SNAP_TAG_FILE) != 0 || ReadU32(file.handle, &n) != 0 || n >= 10000 ||
        static_cast<int>(n) >= size) {
        return -1;
    }
    if (SFILE_Read(file.handle, buffer, n) != 0) return -1;
    buffer[n] = 0;
    // This is the compressed size on disk, unlike the data size in the description, which is the
    // estimate before compression.
    const long long kb = info.size() / 1000 ? info.size() / 1000 : 1;
    const size_t used = n;
    // Starts on the terminator at n, joining the two texts; if little room is left the line is cut
    // but still terminated.
    std::snprintf(buffer + used, static_cast<size_t>(size) - used, "\nFile size: \t%lld KB", kb);
    return 0;
}
