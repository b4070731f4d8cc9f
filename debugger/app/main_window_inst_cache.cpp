// The instruction cache's services from the application: the target's state, the
// block reads of code (their completions arrive at the main window as device
// events), the bytes kept as memory items, and the notice to every window.
#include <QTimer>

#include "core_layer.h"
#include "core_regs.h"
#include "deferred_calls.h"
#include "device.h"
#include "device_data_manager.h"
#include "device_types.h"
#include "instinfo.h"
#include "instinfo_pending.h"
#include "main_window.h"
#include "message_box.h"
#include "snap_memitems.h"
#include "sysvar.h"

namespace {

// The program image the cache was built for.
decltype(SNAP_MEM_ITEMS::startClock) g_storeClock = -1;

// The main window that installed the hooks receives the reads' completions.
int ReadCodeBlock(void* window, uint64_t addr, uint64_t length, uint32_t flags) {
    if (length == 0 || length > 0xFFFFFFFFu) return -1;
    const int state = CDeviceDataManager::GetInstance()->ReadMemBlock(static_cast<CMainWindow*>(window), addr,
                                                                       uint32_t(length), nullptr, flags);
    // Answered at once (the completion took the pending record) or under way.
    return state == CACHE_PENDING || INSTINFO_FindPendingRead(addr, length) < 0 ? 0 : -1;
}

}  // namespace

void CMainWindow::InstallInstCacheHooks() {
    INSTINFO_CACHE_HOOKS hooks;
    hooks.context = this;
    hooks.connected = [](void*) { return CDevice::GetInstance()->connected.load() != 0; };
    hooks.startupComplete = [](void*) { return SYSVAR_GetValueU64(VAR_STARTUP_COMPLETE) != 0; };
    hooks.readBlock = ReadCodeBlock;
    hooks.readIntoTraceCache = [](void*, uint64_t addr, uint64_t length) {
        CDevice::GetInstance()->ScheduleReadIntoTraceCache(addr, uint32_t(length));
    };
    hooks.storeBytes = [](void*, uint64_t addr, uint64_t length, const uint8_t* data) {
        SNAP_StoreMemData(addr, length, data);
        CORE_NoteCodeChanged();  // the program image the code analysis reads
    };
    hooks.deviceState = [](void*) { return CDevice::GetInstance()->IsBMASupported() ? 1 : 0; };
    hooks.updated = [](void* window) { static_cast<CMainWindow*>(window)->TellInstCacheUpdated(); };
    INSTINFO_SetCacheHooks(hooks);
}

void CMainWindow::TellInstCacheUpdated() {
    INSTINFO_NoteUpdate();
    if (announcingProgram_) cacheUpdatedWhileAnnouncing_ = true;  // told once the windows have the program
    else emit InstCacheUpdated();
}

void CMainWindow::RemoveInstCacheHooks() { INSTINFO_RemoveCacheHooks(this); }

namespace {

// A new program image: what was read and analysed belongs to the old one.
void ForgetOtherProgramImage() {
    if (SNAP_MemItems.startClock != g_storeClock) INSTINFO_FreeCache();
    g_storeClock = SNAP_MemItems.startClock;
}

}  // namespace

void CMainWindow::AnalyseCodeWhileOpening() {
    ForgetOtherProgramImage();
    INSTINFO_AnalyzeAhead();
}

void CMainWindow::ContinueCodeAnalysis() {
    // Fewer records than a 4 KiB piece holds: input and the port are served between slices.
    constexpr size_t kRecordsPerSlice = 1024;
    if (CORE_ContinueCodeAnalysis(kRecordsPerSlice)) QTimer::singleShot(0, this, &CMainWindow::ContinueCodeAnalysis);
}

void CMainWindow::RefreshInstructionCache() {
    ForgetOtherProgramImage();
    INSTINFO_RefreshCache(true);
}

void CMainWindow::OnDeviceReadMemDone(U64 addr, U32 n, const char*, U8* data, U8* status) {
    // Only the cache's own reads: other reads of the main window (after a
    // download) have no pending record.
    if (INSTINFO_FindPendingRead(addr, n) < 0) return;
    bool failed = !data;
    for (U32 i = 0; status && i < n && !failed; ++i) failed = status[i] == CACHE_FAILED;
    INSTINFO_OnCodeBlockRead(addr, n, failed ? nullptr : data);
}

void CMainWindow::OnDeviceReadMemFailed(U64 addr, U32 n, const char*) {
    if (INSTINFO_FindPendingRead(addr, n) >= 0) INSTINFO_OnCodeBlockRead(addr, n, nullptr);
}

void CMainWindow::OnDeviceStartInstTraceDone() {
    // Without a program image and without code read into the cache, the probe
    // records instructions it cannot decode. An open program file is such an
    // image: the connection starts the trace before the start-up reads its code
    // into the cache, and a box then would stop every session that traces.
    if (SNAP_MemItems.count != 0 || CDeviceEventWorker::IsProgramFileOpen() || INSTINFO_CacheExists() ||
        g_MessageBoxOpen)
        return;
    CMessageBox box(QStringLiteral("Instruction Cache not Initialized"),
                    QStringLiteral("The Holvex firmware reports that its instruction cache is not initialized.\n"
                                   "This is probably due to the fact that no program file was specified.\n\n"
                                   "An uninitialized cache will lead to inaccuarate instruction trace data.\n\n"
                                   "Please use command \"Debug.ReadIntoInstCache\" to initialize the cache manually."),
                    -2, QStringLiteral("warning-48.png"), QDialogButtonBox::Ok);
    ClearDeferredCalls();
    g_MessageBoxOpen = true;
    box.Exec();
    g_MessageBoxOpen = false;
    RunDeferredCalls();
}
