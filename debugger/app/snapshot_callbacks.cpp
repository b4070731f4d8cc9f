/*
 * Carries debug snapshots between the snapshot core, the target and the windows, through the
 * function table that SNAP_InstallAppApi fills. A save runs BeginSave, which lists the registers
 * and memory ranges wanted, then reads them with ReadItem and finishes with EndSave. A load runs
 * BeginLoad, which empties the caches and the list, then hands each item to WriteItem or
 * WriteItemPart and finishes with EndLoad. An item flagged as stored is kept in or served from the
 * pending list, while other items go to the device. Problems met on the way gather in one
 * diagnostics list, which each begin step clears and each end step shows.
 */
#include "snapshot_callbacks.h"

#include <QApplication>
#include <QCursor>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app_log.h"
#include "core_layer.h"
#include "data_sampling_models.h"
#include "data_sampling_window.h"
#include "elf_program_tables.h"
#include "device.h"
#include "device_data_manager.h"
#include "device_job.h"
#include "elfw_state.h"
#include "memory_map.h"
#include "gui_util.h"
#include "number_format.h"
#include "profile_counters_file.h"
#include "project.h"
#include "project_services.h"
#include "register_access.h"
#include "sample_snapshot.h"
#include "script_host.h"
#include "snap_memitems.h"
#include "snap_regcache.h"
#include "snapshot_dialog.h"
#include "status_bar.h"
#include "sysvar.h"
#include "warnings_dialog.h"

bool g_SnapshotLoadedNotify = false;
// Starts at -1, before any instruction cache has been built; SNAP_RebuildInstructionInfo compares
// it with the program image's startClock.
int64_t g_InstCacheStamp = -1;

namespace {

// Upper bound in bytes of one device read, so progress can move within a large item.
constexpr uint32_t kReadChunk = 32000;
constexpr int kEventSnapshotLoad = 16;
constexpr int kEventSnapshotSave = 17;

// Entry i of one vector belongs to entry i of the other, so both must grow and shrink together. An
// empty byte array marks an item that is listed without contents.
struct PendingItems {
    std::vector<SnapshotItem> items;
    std::vector<QByteArray> stored;  ///< index by index beside the items
} g_Pending;

// The window hooks are borrowed pointers, null until something registers them; every use checks
// for null.
const SnapshotTextWindow* g_Console = nullptr;
const SnapshotTextWindow* g_Terminal = nullptr;
const SnapshotSamplingWindow* g_Sampling = nullptr;
SnapshotSessionHooks g_Session{};
std::vector<std::pair<uint64_t, uint64_t>> g_PeripheralRanges;
void (*g_InstCacheListener)() = nullptr;
void (*g_DiagnosticsViewer)(const QStringList&) = nullptr;
QStringList g_Diagnostics;

bool IsMemoryItem(const SnapshotItem& item) { return item.flags & (SNAP_ITEM_MEMORY | SNAP_ITEM_MMREG); }
bool IsRegisterItem(const SnapshotItem& item) { return item.flags & SNAP_ITEM_CPUREG; }
// The contents of such an item live in the pending list instead of being written straight to the
// target.
bool IsStored(const SnapshotItem& item) { return item.flags & SNAP_ITEM_STORED; }

bool Connected() { return CDevice::GetInstance()->connected.load() != 0; }
bool Halted() { return CDevice::GetInstance()->halted.load() != 0; }

// Ends of ranges saturate at the top of the address space.
uint64_t EndOf(uint64_t start, uint64_t size) { return size > ~0ull - start ? ~0ull : start + size; }

// Text operation: (0, null) gives the UTF-8 length; a buffer of `size` gets the
// bytes and a zero only when the whole text fits.
int CopyWholeText(const QString& text, int size, char* buffer, bool emptyWhenTooLong) {
    const QByteArray utf8 = text.toUtf8();
    // A return value of `size` or more tells the caller that nothing was copied. A text of 5 bytes
    // needs a buffer of 6, because the closing zero must fit too.
    if (size <= 0 || !buffer) return int(utf8.size());
    if (utf8.size() < size) {
        std::memcpy(buffer, utf8.constData(), size_t(utf8.size()));
        buffer[utf8.size()] = 0;
    } else if (emptyWhenTooLong) {
        buffer[0] = 0;
    }
    return int(utf8.size());
}

// Fields: at most size - 1 bytes and a zero; no buffer, no effect.
int CopyField(const QString& text, int size, char* buffer) {
    if (size <= 0 || !buffer) return 0;
    const QByteArray utf8 = text.toUtf8();
    // With size 4, "hello" is cut to "hel" and the result is 3, the count without the zero.
    const int n = std::min<int>(int(utf8.size()), size - 1);
    std::memcpy(buffer, utf8.constData(), size_t(n));
    buffer[n] = 0;
    return n;
}

QStringList SplitText(int size, const char* text, QChar separator) {
    // The length comes from `size` alone, so the text needs no closing zero.
    if (size <= 0 || !text) return {};
    return QString::fromUtf8(text, size).split(separator);  // empty parts kept
}

void ShowDiagnostics() {
    // The list is kept after it is shown, so SNAP_GetDiagnostics still returns it until the next
    // save or load begins.
    if (g_Diagnostics.isEmpty()) return;
    if (g_DiagnosticsViewer) g_DiagnosticsViewer(g_Diagnostics);
    else
        for (const QString& w : g_Diagnostics) LogWarning(w);
}

// A failing event function is only logged; the save or load around it goes on.
void RunScriptEvent(int eventId) {
    if (!IsScriptEventDefined(eventId)) return;
    CallScriptEvent(eventId);
    if (g_ScriptHasError) LogError(FormatScriptError());
}

// ---- items -------------------------------------------------------------------

int ReadMemItem(const SnapshotItem& item, uint8_t* data, uint8_t* status, SnapProgressFn progress) {
    // The data manager registers itself as the cache listener when first used.
    CDeviceDataManager* manager = CDeviceDataManager::GetInstance();
    constexpr uint32_t flags = 24;  // the default access flags (the controller has no access-mode switch yet)
    for (uint64_t at = 0; at < item.size; at += kReadChunk) {
        // An item of 70000 bytes is read as 32000, 32000 and 6000.
        const uint32_t n = uint32_t(std::min<uint64_t>(kReadChunk, item.size - at));
        const int got = manager->ReadMem(item.address + at, n, flags, nullptr, data + at, status ? status + at : nullptr);
        // A short read fails the whole item, although earlier chunks are already in `data` and
        // counted in the progress.
        if (got != int(n)) return -1;
        if (progress) progress(n);
    }
    return 0;
}

// Looks in the pending list first for a stored item, then tries the target. A stored item without
// bytes in the list therefore falls through to an ordinary memory or register read.
int ReadItem(const SnapshotItem* item, uint8_t* data, uint8_t* status, SnapProgressFn progress) {
    if (!item || !data) return -1;
    if (IsStored(*item)) {
        QByteArray bytes;
        if (SNAP_FindStoredItem(*item, &bytes)) {
            std::memcpy(data, bytes.constData(), size_t(std::min<uint64_t>(uint64_t(bytes.size()), item->size)));
            return 0;
        }
    }
    if (IsMemoryItem(*item)) return ReadMemItem(*item, data, status, progress);
    if (!IsRegisterItem(*item)) return -1;
    // Registers can be read only from a connected, halted core. Memory items skip this test and
    // depend on whether the data manager delivers the full count.
    if (!Connected() || !Halted()) return -1;
    // For a register item the address field holds the register index, and all ones in its low 32
    // bits means no register.
    if (uint32_t(item->address) == 0xFFFFFFFFu) {
        LogWarning(QStringLiteral("Attempting to read from invalid Holvex register index"));
        return -1;
    }
    uint64_t value = 0;
    const bool ok = ReadRegisterByIndex(uint32_t(item->address), &value);
    // At most 8 bytes are copied, since the value is a single 64-bit word; a smaller item takes
    // only its first bytes.
    if (ok) std::memcpy(data, &value, size_t(std::min<uint64_t>(8, item->size)));
    // The item counts towards the progress even when the register could not be read.
    if (progress) progress(item->size);
    return ok ? 0 : -1;
}

// Flash contents that differ from the program image are reported, not refused: once
// for each image item whose overlap with the snapshot's item differs, which the
// parts [offset, offset + n) of the item come in order to find.
struct FlashCheck {
    SnapshotItem item{};
    std::vector<uint32_t> warned;  ///< image items already reported for this item
} g_FlashCheck;

// Gives 1 when the check does not apply, 0 when no difference was found in this part and -1 when
// one was. Nothing is written here; the only effects are the diagnostics and the record of what
// was reported.
int CheckFlashPart(const SnapshotItem& item, uint64_t offset, const uint8_t* data, uint64_t n) {
    if (!(item.flags & SNAP_ITEM_MEMORY)) return 1;
    bool inFlash = false;
    // The item's start address alone decides whether it counts as flash.
    for (const auto& [start, size] : CDevice::GetInstance()->FlashAreas())
        if (item.address >= start && item.address < EndOf(start, size)) inFlash = true;
    if (!inFlash) return 1;
    // The part at offset 0 opens a new item and forgets the earlier reports, so an item's parts
    // must begin with that one.
    if (offset == 0) g_FlashCheck = {item, {}};
    int result = 0;
    const uint64_t itemEnd = EndOf(item.address, item.size);
    const uint64_t partStart = item.address + offset, partEnd = EndOf(partStart, n);
    for (uint32_t i = 0; i < SNAP_MemItems.count; ++i) {
        const SNAP_MEM_ITEM& image = SNAP_MemItems.items[i];
        if (!image.data || image.size == 0) continue;
        // Two overlaps are taken: start to end is item with image, from to to is the share of it
        // in this part. For an item at 0x1000 of 0x300 bytes, an image item at 0x1100 of 0x100 and
        // a part at offset 0x100 of 0x80, they are 0x1100 to 0x1200 and 0x1100 to 0x1180.
        const uint64_t start = std::max(item.address, image.address);
        const uint64_t end = std::min(itemEnd, EndOf(image.address, image.size));
        const uint64_t from = std::max(start, partStart), to = std::min(end, partEnd);
        if (from >= to) continue;
        if (std::memcmp(data + (from - partStart), image.data + (from - image.address), size_t(to - from)) == 0) continue;
        result = -1;
        std::vector<uint32_t>& warned = g_FlashCheck.warned;
        // Tested after the comparison, so a repeated difference still gives -1 but adds no second
        // message.
        if (std::find(warned.begin(), warned.end(), i) != warned.end()) continue;
        warned.push_back(i);
        // The message names the whole overlap, not just the part that differed: in the example
        // above, 0x1100 and 0x100 bytes, even if later parts match.
        g_Diagnostics << QStringLiteral("FLASH memory data @ ") + UtilFormatHex(start, 0, true, false, false) +
                             QStringLiteral(", ") + UtilFormatHex(end - start, 0, true, false, false) +
                             QStringLiteral(" bytes,  does not match program file");
    }
    return result;
}

// Called by both write paths directly after they hand over their data, so progress is reported
// only after the wait.
void WaitForWriteJob(uint32_t type) { CDevice::GetInstance()->WaitForJobCompletionOrTO(type, true, -1); }

// A memory item's bytes [offset, offset + n): a stored item comes whole.
int WriteItemPart(const SnapshotItem* item, uint64_t offset, const uint8_t* data, uint32_t n, SnapProgressFn progress) {
    if (!item || !data || !IsMemoryItem(*item)) return -1;
    if (IsStored(*item)) {
        // The offset is not consulted: the bytes are filed as the item's contents from its first
        // byte. Delivering a stored item in two parts would add two entries, each taken to begin
        // at the item's address.
        SNAP_AddItem(*item, QByteArray(reinterpret_cast<const char*>(data), qsizetype(n)));
        return 0;
    }
    // With a target connected, memory is written only while it is halted and memory-mapped
    // registers are not written at all. The code -3 sets this refusal apart from -1 for unusable
    // arguments. Without a connection the write goes on to the data manager.
    if (Connected() && (!Halted() || (item->flags & SNAP_ITEM_MMREG))) return -3;
    // The result is dropped on purpose of the report-only rule: a mismatch leaves a diagnostic and
    // the write still takes place.
    CheckFlashPart(*item, offset, data, n);
    CDeviceDataManager::GetInstance()->WriteMem(item->address + offset, n, data,
                                                int(SYSVAR_GetValueU64(VAR_ACCESS_WIDTH)), 0, nullptr);
    WaitForWriteJob(HT_WRITE_MEM);
    if (progress) progress(n);
    return 0;
}

// Sends memory items through WriteItemPart as one part covering the whole item, and handles
// registers here.
int WriteItem(const SnapshotItem* item, const uint8_t* data, SnapProgressFn progress) {
    if (!item || !data) return -1;
    if (IsMemoryItem(*item)) {
        // The part length is a 32-bit number, so a size of 4 GiB or more would be cut by the cast
        // below.
        if (item->size > 0xFFFFFFFFull) return -1;
        return WriteItemPart(item, 0, data, uint32_t(item->size), progress);
    }
    if (!IsRegisterItem(*item)) return -1;
    if (IsStored(*item)) {
        SNAP_AddItem(*item, QByteArray(reinterpret_cast<const char*>(data), qsizetype(std::min<uint64_t>(item->size, 8))));
        return 0;
    }
    if (Connected() && !Halted()) return -3;
    // Zeroed first, so a 4-byte register does not carry stray bits in the upper half of the 64-bit
    // value.
    uint64_t value = 0;
    std::memcpy(&value, data, size_t(std::min<uint64_t>(8, item->size)));
    WriteRegisterByIndex(uint32_t(item->address), value);
    WaitForWriteJob(HT_WRITE_REGS);
    if (progress) progress(item->size);
    return 0;
}

// The target's memory as far as it is known: the device's RAM and flash areas, the
// user's memory segments and the program image's items.
std::vector<std::pair<uint64_t, uint64_t>> TargetMemoryMap() {
    CDevice* device = CDevice::GetInstance();
    std::vector<std::pair<uint64_t, uint64_t>> areas = device->RamAreas();
    for (const auto& area : device->FlashAreas()) areas.push_back(area);
    for (uint32_t i = 0, n = MemoryMap::GetRegionCount(REGION_SEGMENT); i < n; ++i) {
        MemMapRegion* region = nullptr;
        if (MemoryMap::GetRegion(REGION_SEGMENT, i, &region) == 0 && region) areas.emplace_back(region->Start, region->Size);
    }
    // Uses the virtual address and memory size, whereas the flash comparison uses the address and
    // size of the same items.
    for (uint32_t i = 0; i < SNAP_MemItems.count; ++i)
        areas.emplace_back(SNAP_MemItems.items[i].virtualAddress, SNAP_MemItems.items[i].memorySize);
    return areas;
}

int GetItems(int count, SnapshotItem* items) {
    const int pending = int(g_Pending.items.size());
    // A call without a buffer gives the number of pending items, so a caller can size its array
    // before fetching them. With a buffer the result is the number copied, which may be less than
    // the list holds.
    if (count <= 0 || !items) return pending;
    const int n = std::min(count, pending);
    std::copy_n(g_Pending.items.begin(), n, items);
    return n;
}

// ---- progress, begin and end -------------------------------------------------

void StartBusy(const QString& message) {
    // Qt stacks override cursors, so each StartBusy needs exactly one EndBusy or the wait cursor
    // stays.
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    CStatusBar* bar = CStatusBar::GetInstance();
    bar->SetProgressMessage(message);
    bar->StartProgress(0, 100);
    // Lets the status bar paint at once, while user input is held back as the operation starts.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1);
}

void EndBusy() {
    CStatusBar::GetInstance()->EndProgress();
    QApplication::restoreOverrideCursor();
}

void ShowProgress(uint32_t percent) {
    CStatusBar::GetInstance()->SetProgressValue(int(percent));
    QCoreApplication::processEvents();
}

void LogSnapshotError(const char* text) { LogError(QString::fromUtf8(text ? text : "")); }

void BeginSave(uint32_t flags) {
    StartBusy(QStringLiteral("Saving debug snapshot..."));
    // Diagnostics and items from an earlier save or load must go before anything new is collected.
    g_Diagnostics.clear();
    SNAP_ClearItems();
    CSnapshotDialog* dialog = CSnapshotDialog::GetInstance();
    if (!(flags & SNAP_SAVE_NO_REGS)) {
        for (const QString& name : dialog->registers) {
            // Registers are kept by name in the dialog and looked up again for each save; a name
            // the current device does not know is skipped.
            const int index = FindRegisterIndex(name);
            // The register index travels in the address field, and every CPU register is given 8
            // bytes.
            if (index >= 0) SNAP_AddItem({SNAP_ITEM_CPUREG, uint64_t(index), 8});
        }
        for (const auto& [address, size] : g_PeripheralRanges)
            if (size) SNAP_AddItem({SNAP_ITEM_MMREG, address, size});
    }
    if (!(flags & SNAP_SAVE_NO_RAM)) {
        std::vector<std::pair<uint64_t, uint64_t>> regions;
        for (const SnapshotRegion& r : dialog->regions) regions.emplace_back(r.start, r.size);
        // std::unique drops only equal neighbours, hence the sort. Regions (0x100, 0x10), (0x200,
        // 0x10), (0x100, 0x10) become two, but (0x100, 0x20) would stay beside (0x100, 0x10), as
        // only exact duplicates go.
        std::sort(regions.begin(), regions.end());
        regions.erase(std::unique(regions.begin(), regions.end()), regions.end());
        for (const auto& [start, size] : regions) SNAP_AddItem({SNAP_ITEM_MEMORY, start, size});
    }
    // Runs last so that items added by the script join the finished list; run before
    // SNAP_ClearItems, they would be lost.
    RunScriptEvent(kEventSnapshotSave);
}

void EndSave(int) {
    // The wait cursor and progress bar go first, because the installed viewer may open a dialog
    // that waits for the user.
    EndBusy();
    ShowDiagnostics();
}

// Both device flags change together; BeginLoad raises them and EndLoad must lower them on failure
// too.
void SetDeviceSnapshotLoad(bool on) {
    CDevice* device = CDevice::GetInstance();
    device->snapshotLoadInProgress.store(on ? 1 : 0);
    device->snapshotRestoreInProgress.store(on ? 1 : 0);
}

void BeginLoad(int) {
    StartBusy(QStringLiteral("Loading debug snapshot..."));
    g_Diagnostics.clear();
    if (g_Session.clearTimeline) g_Session.clearTimeline();
    // Memory and register values cached before the load would otherwise be shown in place of the
    // restored ones.
    CDeviceDataManager::GetInstance()->InvalidateAll();
    SNAP_InvalidateRegCache();
    // After this the list holds only what this load stores, which is what the script's queries
    // should find.
    SNAP_ClearItems();
    SetDeviceSnapshotLoad(true);
}

void EndLoad(int result) {
    // The event runs while the load flags are still set and the stored items are still listed, so
    // a script can fetch its data and write it to the target. Without a connection it does not
    // run.
    if (Connected()) RunScriptEvent(kEventSnapshotLoad);
    SetDeviceSnapshotLoad(false);
    // Instructions are analysed again here only when no target is connected, and the listener is
    // told only if at least one range gave a result.
    if (!Connected() && SNAP_RebuildInstructionInfo() > 0 && g_InstCacheListener) g_InstCacheListener();
    if (g_Session.selectNoTask) g_Session.selectNoTask();
    g_SnapshotLoadedNotify = true;
    EndBusy();
    // The error text joins the diagnostics after any flash mismatches, so the user sees everything
    // in one place.
    if (result < 0) {
        char text[256] = {};
        SNAP_GetErrorText(text);
        g_Diagnostics << QString::fromUtf8(text);
    }
    ShowDiagnostics();
}

// ---- texts and description ---------------------------------------------------

void SetWindowText(const SnapshotTextWindow* window, int size, const char* text, bool newline) {
    if (!window) return;
    // Clearing comes before the split, so a null or zero-length text leaves the window empty.
    window->clear();
    for (const QString& line : SplitText(size, text, QLatin1Char('\n')))
        window->addLine(newline ? line + QLatin1Char('\n') : line);
}

void SetConsoleLog(int size, const char* text) { SetWindowText(g_Console, size, text, false); }
// When the text does not fit, the buffer is left untouched and only the returned length shows it.
int GetConsoleLog(int size, char* buffer) { return CopyWholeText(g_Console ? g_Console->text() : QString(), size, buffer, false); }
void SetTerminalLog(int size, const char* text) { SetWindowText(g_Terminal, size, text, true); }
int GetTerminalLog(int size, char* buffer) { return CopyWholeText(g_Terminal ? g_Terminal->text() : QString(), size, buffer, false); }

void SetDataSamplingSetup(int size, const char* text) {
    if (!g_Sampling) return;
    g_Sampling->clear();
    // The separator must stay the one GetDataSamplingSetup joins with.
    for (const QString& e : SplitText(size, text, QLatin1Char(';'))) g_Sampling->addExpression(e);
}

// The data sampling window the main window made (none: no expressions).
const SnapshotSamplingWindow kDataSamplingWindow{
    [] {
        // The window is looked up on every call and never created here, so these hooks work
        // whether or not it exists at that moment.
        if (CDataSamplingWindow* w = CDataSamplingWindow::Existing()) w->Clear();
    },
    [](const QString& expression) {
        CDataSamplingWindow* w = CDataSamplingWindow::Existing();
        if (!w) return;
        w->AddExpressions({expression});
        // The snapshot's curves are what it recorded: shown, not waiting to be checked.
        if (CDataSamplingSetupModel* setup = w->SetupModel())
            while (setup->CurveShown.size() < setup->ExpressionCount()) setup->CurveShown << true;
    },
    [] { return CDataSamplingWindow::Existing() ? CDataSamplingWindow::Existing()->GetExpressionTexts() : QStringList(); }};

int GetDataSamplingSetup(int size, char* buffer) {
    const QString text = g_Sampling ? g_Sampling->expressions().join(QLatin1Char(';')) : QString();
    // Unlike the two logs, a list that does not fit leaves an empty string in the buffer, so no
    // part of it can be mistaken for the whole.
    return CopyWholeText(text, size, buffer, true);
}

int GetTargetDevice(int size, char* buffer) {
    return CopyField(QString::fromUtf8(CDevice::GetInstance()->Config().deviceName), size, buffer);
}
int GetCpuModel(int size, char* buffer) {
    return CopyField(QString::fromStdString(CDevice::GetInstance()->CoreName()), size, buffer);
}
int GetEmulatorModel(int size, char* buffer) {
    return CopyField(QString::fromStdString(CDevice::GetInstance()->FirmwareString()), size, buffer);
}
int GetProgramFile(int size, char* buffer) { return CopyField(GuiUtil::GetFileName(ELFW_ProgramPath), size, buffer); }
int GetProjectFile(int size, char* buffer) { return CopyField(GuiUtil::GetFileName(g_ProjectScriptPath), size, buffer); }
int GetByteOrder(int size, char* buffer) {
    CDevice* device = CDevice::GetInstance();
    // Only the value 1 counts as big endian. Data 0 and code 1 give "data: little endian, code:
    // big endian".
    auto order = [](int bigEndian) { return bigEndian == 1 ? QStringLiteral("big endian") : QStringLiteral("little endian"); };
    return CopyField(QStringLiteral("data: %1, code: %2").arg(order(device->DataEndian()), order(device->CodeEndian())),
                     size, buffer);
}

// The trace layer's sections, their counters over the program image's items.
std::vector<MEMBE_REGION> ProgramRegions() {
    // Saving and loading both build the regions this way, from the image open at that moment, so
    // the counters are laid out over the same kind of list.
    std::vector<MEMBE_REGION> regions;
    for (uint32_t i = 0; i < SNAP_MemItems.count; ++i)
        regions.push_back({SNAP_MemItems.items[i].virtualAddress, SNAP_MemItems.items[i].memorySize});
    return regions;
}
int SaveTraceSections(void* file) {
    // An address size of 0 from the core layer is replaced by 4 bytes.
    const uint32_t addrSize = CORE_LayerInfo().addrSize ? CORE_LayerInfo().addrSize : 4;
    return TRC_SaveSnapshotSections(file, ProgramRegions(), addrSize);
}
int LoadTraceSections(void* file) { return TRC_LoadSnapshotSections(file, ProgramRegions()); }

}  // namespace

void SNAP_InstallAppApi() {
    // The functions are matched to the members by position. Several share one signature, such as
    // GetTargetDevice and GetCpuModel, so swapping two of them would compile without complaint.
    g_SnapshotAppApi = SnapshotAppApi{ReadItem,       WriteItem,       GetItems,          ShowProgress,
                                      LogSnapshotError, EndLoad,       BeginLoad,         EndSave,
                                      BeginSave,      SetConsoleLog,   GetConsoleLog,     SetTerminalLog,
                                      GetTerminalLog, SetDataSamplingSetup, GetDataSamplingSetup, GetTargetDevice,
                                      GetCpuModel,    GetEmulatorModel, GetProgramFile,   GetProjectFile,
                                      GetByteOrder};
    // The trace layer writes and reads its sections through the session stream.
    PROJECT_RegisterSessionStream();
    // Set by name after the assignment above, which replaces the whole table and would wipe them
    // if it came later.
    g_SnapshotAppApi.SaveTrace = SaveTraceSections;
    g_SnapshotAppApi.LoadTrace = LoadTraceSections;
    g_SnapshotAppApi.TargetMemoryMap = TargetMemoryMap;
    g_SnapshotAppApi.WriteItemPart = WriteItemPart;
    // The sampling windows: the data window's expressions and both sample buffers.
    g_Sampling = &kDataSamplingWindow;
    RegisterSampleSnapshotSections();
}

// Only the pointer is kept, so the hooks must outlive their registration; null unregisters the
// window. The session hooks below are copied instead.
void SNAP_SetConsoleWindow(const SnapshotTextWindow* window) { g_Console = window; }
void SNAP_SetTerminalWindow(const SnapshotTextWindow* window) { g_Terminal = window; }
void SNAP_SetSamplingWindow(const SnapshotSamplingWindow* window) { g_Sampling = window; }
void SNAP_SetSessionHooks(const SnapshotSessionHooks& hooks) { g_Session = hooks; }

void SNAP_SetPeripheralSelection(const std::vector<std::pair<uint64_t, uint64_t>>& ranges) {
    g_PeripheralRanges = ranges;
}

void SNAP_SetInstCacheListener(void (*listener)()) { g_InstCacheListener = listener; }

int SNAP_RebuildInstructionInfo() {
    if (!CORE_IsInitialised()) return 0;
    // A changed image makes the cached instructions invalid. With the same stamp the cache is kept
    // and the ranges are analysed on top of it.
    if (SNAP_MemItems.startClock != g_InstCacheStamp) CORE_FreeInstCache();
    g_InstCacheStamp = SNAP_MemItems.startClock;
    // Code ranges: the ELF file's code sections, else every item of the program image.
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    // Code sections are preferred, since an image item may also contain data.
    if (ELF_TablesFile && ELF_CodeSectionCount > 0) {
        for (uint32_t i = 0; i < ELF_CodeSectionCount; ++i)
            ranges.emplace_back(ELF_CodeSections[i].address, EndOf(ELF_CodeSections[i].address, ELF_CodeSections[i].size));
    } else {
        for (uint32_t i = 0; i < SNAP_MemItems.count; ++i) {
            const SNAP_MEM_ITEM& item = SNAP_MemItems.items[i];
            // Uses the data length when it is set, else the size: an item at 0x8000 with size
            // 0x400 and data length 0x200 gives 0x8000 to 0x8200.
            const uint64_t length = item.dataLength ? item.dataLength : item.size;
            if (item.data && length) ranges.emplace_back(item.address, EndOf(item.address, length));
        }
    }
    int updated = 0;
    // Empty ranges are skipped, and the count is of ranges that gave something, not of
    // instructions.
    for (const auto& [start, end] : ranges)
        if (start < end && CORE_AnalyzeAdd(start, end) > 0) ++updated;
    return updated;
}
void SNAP_SetDiagnosticsViewer(void (*viewer)(const QStringList&)) { g_DiagnosticsViewer = viewer; }
void SNAP_ShowWarningsDialog(const QStringList& warnings) {
    // Created afresh for each showing, with the active window as its parent.
    CWarningsDialog dialog(QApplication::activeWindow());
    for (const QString& w : warnings) dialog.AddWarning(w);
    dialog.Exec(QStringLiteral("Snapshot Load Diagnostics"),
                QStringLiteral("Warnings occurred during loading of debug snapshot: \n") +
                    CSnapshotDialog::GetInstance()->FilePath());
}

QStringList SNAP_GetDiagnostics() { return g_Diagnostics; }

void SNAP_AddDiagnostic(const QString& text) { g_Diagnostics << text; }

void SNAP_AddItem(const SnapshotItem& item, const QByteArray& stored) {
    // Every item gets an entry in both vectors, even with no bytes, to keep their indexes aligned.
    g_Pending.items.push_back(item);
    g_Pending.stored.push_back(stored);
}

void SNAP_ClearItems() {
    g_Pending.items.clear();
    g_Pending.stored.clear();
}

void SNAP_ClearStoredData() { SNAP_ClearItems(); }

// Searches in the order of adding, and the first item holding enough bytes wins. Passing null for
// the bytes only asks whether they are there.
int SNAP_FindStoredItem(const SnapshotItem& query, QByteArray* bytes) {
    for (size_t i = 0; i < g_Pending.items.size(); ++i) {
        const SnapshotItem& item = g_Pending.items[i];
        uint64_t offset = 0;
        if (IsRegisterItem(query) && IsRegisterItem(item)) {
            // Registers match by index alone; their sizes are compared only through the stored
            // bytes below.
            if (item.address != query.address) continue;
        } else {
            // The query must lie wholly inside one item; a range spread over two neighbouring
            // items is not pieced together.
            if (query.address < item.address || EndOf(query.address, query.size) > EndOf(item.address, item.size))
                continue;
            // For an item at 0x2000 of 0x100 bytes, a query for 4 bytes at 0x2010 gives offset
            // 0x10 and returns stored bytes 16 to 19.
            offset = query.address - item.address;
        }
        const QByteArray& stored = g_Pending.stored[i];
        // Passes over items listed without contents, or with too few, and goes on looking for a
        // later one that has them.
        if (uint64_t(stored.size()) < offset + query.size) continue;
        if (bytes) *bytes = stored.mid(qsizetype(offset), qsizetype(query.size));
        return 1;
    }
    return 0;
}
