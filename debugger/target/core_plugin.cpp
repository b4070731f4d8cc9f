/*
 * Finds, loads and runs the native plug-in that supplies everything specific to the processor
 * core, and hands it a table of debugger functions to call back. A path is chosen first (project
 * setting, default for the core family, or a question to the user) and put into an init record.
 * CORE_InitPlugin then loads that library, checks its static information, has the layer build
 * buffers, caches and register map, and publishes the result to the controller. One process-wide
 * state under a recursive lock holds the library handle, its function table and the saved record.
 * Initialising, reconfiguring and unloading also hold the device worker's lock, taken first, so
 * that no job runs through a plug-in that is changing.
 */
#include "core_plugin.h"

#include <dlfcn.h>
#include <strings.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core_debugger_ops.h"
#include "core_layer.h"
#include "core_regs.h"
#include "core_support.h"
#include "device.h"
#include "device_events.h"
#include "gui_util.h"
#include "hostif.h"
#include "native_plugin_gate.h"

namespace {

// Recursive because the entry points nest: CORE_InitPlugin holds the lock while LoadCorePlugin
// takes it again, and a plug-in called under it may call back into the debugger on the same
// thread.
struct PluginState {
    std::recursive_mutex lock;  // loading, initialising and unloading
    void* library = nullptr;
    int (*getApi)(CorePluginApi*, uint32_t, uint32_t) = nullptr;
    int (*setApi)(const CorePluginDebuggerOps*, uint32_t) = nullptr;
    int (*getVersion)(uint32_t*) = nullptr;
    int (*getName)(char*, uint32_t) = nullptr;
    // Zeroed whenever no plug-in is loaded, so a null entry means either "no plug-in" or "not
    // offered by this one"; callers test the entry before using it.
    CorePluginApi api{};
    CORE_INIT_RECORD saved{};
    std::string name, folder;
    bool initialised = false;
    CORE_PLUGIN_PATH_SOURCES sources;
    // Set once the user has picked a path by hand. CORE_GetProjectPluginPath then checks that path
    // against the core, since the core may have changed after the choice.
    bool userChosePath = false;
};

// A function-local static is built on first use, so the state is ready even for calls made while
// other static objects are still being constructed.
PluginState& P() {
    static PluginState s;
    return s;
}

void DefaultSink(const char* text, int type) {
    DeviceToGuiApi::NotifyLogMsg(text, type == 0 ? 0x2044 : type == 1 ? 0x2012 : 0x2041);
}
// Atomic, so the sink can be replaced while another thread writes output. A call that has already
// loaded the old pointer still finishes in the old sink.
std::atomic<void (*)(const char*, int)> g_sink{&DefaultSink};

// Positions 2 to 28 of the debugger interface: the program-file operations,
// the output operation and the locked host-interface entry points.
CorePluginDebuggerOps MakeDebuggerOps() {
    CorePluginDebuggerOps ops{};
    void* const program[] = {
        reinterpret_cast<void*>(&DEBUGGER_GetFuncRange),    reinterpret_cast<void*>(&DEBUGGER_GetSymbolAddr),
        reinterpret_cast<void*>(&DEBUGGER_GetSymbolInfo),   reinterpret_cast<void*>(&DEBUGGER_ReadProgramData),
        reinterpret_cast<void*>(&DEBUGGER_ReadProgramFile), reinterpret_cast<void*>(&DEBUGGER_GetVectorTableInfo),
        reinterpret_cast<void*>(&DEBUGGER_ReadFrameReg),    reinterpret_cast<void*>(&DEBUGGER_ReadCachedReg),
        reinterpret_cast<void*>(&DEBUGGER_Output),          reinterpret_cast<void*>(&DEBUGGER_GetNextCodeRange)};
    // fn[i] is position i + 2 of the interface: these ten entries fill fn[0] to fn[9], positions 2
    // to 11. The order is the contract with the plug-in, and as the pointers are cast to void* the
    // compiler cannot notice two swapped entries.
    for (size_t i = 0; i < std::size(program); ++i) ops.fn[i] = program[i];
    void* const locked[] = {
        reinterpret_cast<void*>(&HOSTIF_CP15_ReadEx),   reinterpret_cast<void*>(&HOSTIF_CP15_WriteEx),
        reinterpret_cast<void*>(&HOSTIF_GetDebugInfo),  reinterpret_cast<void*>(&HOSTIF_IsConnected),
        reinterpret_cast<void*>(&HOSTIF_IsHalted),      reinterpret_cast<void*>(&HOSTIF_ReadDebugReg),
        reinterpret_cast<void*>(&HOSTIF_ReadICEReg),    reinterpret_cast<void*>(&HOSTIF_ReadReg),
        reinterpret_cast<void*>(&HOSTIF_ReadRegs),      reinterpret_cast<void*>(&HOSTIF_ReadRegs_64),
        reinterpret_cast<void*>(&HOSTIF_ReadSystemReg), reinterpret_cast<void*>(&HOSTIF_WriteDebugReg),
        reinterpret_cast<void*>(&HOSTIF_WriteICEReg),   reinterpret_cast<void*>(&HOSTIF_WriteRegs),
        reinterpret_cast<void*>(&HOSTIF_WriteRegs_64),  reinterpret_cast<void*>(&HOSTIF_WriteSystemReg),
        reinterpret_cast<void*>(&HOSTIF_WriteVectorCatch)};
    // Continues right behind the ten program operations: seventeen entries in fn[10] to fn[26], so
    // the last one lands at position 28. Adding an entry to the first list means moving this
    // offset too.
    for (size_t i = 0; i < std::size(locked); ++i) ops.fn[10 + i] = locked[i];
    return ops;
}

const CorePluginDebuggerOps kDebuggerOps = MakeDebuggerOps();

// Called with the plug-in lock held. The register, system-register and vector-catch hooks point
// into the library's code, so they are taken back before dlclose; afterwards they would lead into
// unmapped memory. The plug-in's name is left as it was.
void Unload() {
    PluginState& p = P();
    CORE_SetRegisterOps(nullptr, nullptr);
    CORE_SetSysRegOps(false, nullptr, nullptr);
    CORE_SetVectorCatchOp(nullptr);
    if (p.library) dlclose(p.library);
    p.library = nullptr;
    p.getApi = nullptr;
    p.setApi = nullptr;
    p.getVersion = nullptr;
    p.getName = nullptr;
    std::memset(&p.api, 0, sizeof p.api);
}

}  // namespace

// Also handed to the plug-in as one of its callbacks. Types 0 to 2 are accepted and anything else
// gives -1 without output; null text is passed on as an empty string, so a sink need not check for
// it.
int DEBUGGER_Output(const char* text, int type) {
    if (type < 0 || type > 2) return -1;
    g_sink.load()(text ? text : "", type);
    return 0;
}

void CORE_SetOutputSink(void (*sink)(const char* text, int type)) { g_sink.store(sink ? sink : &DefaultSink); }

// The family is the top byte of the core id: 1 means Arm, 2 RISC-V, 0 unknown. For example
// 0x13000000 >> 24 is 19, which gives 2, while family 13 is not listed and gives 0.
int CORE_GetArchOfCoreId(uint32_t coreId) {
    switch (coreId >> 24) {
    case 3: case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 14: case 15: case 20: return 1;
    case 19: return 2;
    default: return 0;
    }
}

// Reports the first fault found and gives -1. Texts that begin with "Warning:" reject the plug-in
// just as the others do: a register size of 16 bytes fails, because the layer keeps register
// values in 64 bits. Register numbers must lie below regCount, so with 17 registers the highest
// one accepted is 16.
int CORE_CheckStaticInfo(const CORE_STATIC_INFO& i) {
    const char* fault = nullptr;
    if (i.minInstLen == 0 || i.minInstLen > i.maxInstLen) fault = "invalid minimum instruction length.";
    else if (i.maxInstLen == 0) fault = "invalid maximum instruction length";
    else if (i.maxMnemonicLen == 0) fault = "invalid maximum mnemonic length";
    else if (i.instAlign == 0) fault = "invalid instruction alignment";
    else if (i.regCount == 0) fault = "invalid register count";
    else if (i.regSize == 0) fault = "invalid register size";
    else if (i.regSize > 8) fault = "Warning: register sizes > 64 bit are not yet supported";
    else if (i.spRegSize > 8)
        fault = "Error: SP register is larger than 64 bit. This is not supported. Check core plugin compatibility.";
    else if (i.pcRegSize > 8) fault = "Warning: PC register is larger than 64 bit. This is not yet supported";
    else if (i.spReg >= i.regCount) fault = "invalid SP register index";
    else if (i.lrReg >= i.regCount) fault = "invalid LR register index";
    else if (i.pcReg >= i.regCount) fault = "invalid PC register index";
    else if (i.highestUnwindReg >= i.regCount) fault = "invalid maximum unwindable register index";
    if (!fault) return 0;
    DEBUGGER_Output(fault, 0);
    return -1;
}

void CORE_SetPluginFolder(const std::string& folder) {
    std::lock_guard<std::recursive_mutex> guard(P().lock);
    P().folder = folder;
}

// Builds the default path from the core family and the configured folder without looking whether
// the file exists. An unknown family gives -1 with the path emptied. The folder is copied under
// the lock, so the rest works on a private copy.
int SelectCorePlugin(uint32_t coreId, std::string* path) {
    const int arch = CORE_GetArchOfCoreId(coreId);
    std::string folder;
    {
        std::lock_guard<std::recursive_mutex> guard(P().lock);
        folder = P().folder;
    }
    if (path) path->clear();
    if (arch == 0) return -1;
    std::string p = folder + "/" + (arch == 1 ? "libcoresupport_arm.so" : "libcoresupport_riscv.so");
    // Normalised: no doubled separators.
    for (size_t at; (at = p.find("//")) != std::string::npos;) p.erase(at, 1);
    if (p.size() > 2047) p.resize(2047);
    if (path) *path = p;
    return 0;
}

// Compares only the part after the last slash or backslash, ignoring case, so the same plug-in in
// two folders counts as equal: "/opt/a/libX.so" and "libx.so" give 0. Null is treated as an empty
// name.
int CORE_ComparePluginFileNames(const char* a, const char* b) {
    auto base = [](const char* s) {
        const char* slash = std::strrchr(s, '/');
        const char* back = std::strrchr(s, '\\');
        const char* cut = slash > back ? slash : back;
        return cut ? cut + 1 : s;
    };
    const int c = strcasecmp(base(a ? a : ""), base(b ? b : ""));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void CORE_SetPluginPathSources(const CORE_PLUGIN_PATH_SOURCES& sources) {
    std::lock_guard<std::recursive_mutex> guard(P().lock);
    P().sources = sources;
}

void CORE_SetUserChosePluginPath(bool chosen) {
    std::lock_guard<std::recursive_mutex> guard(P().lock);
    P().userChosePath = chosen;
}

namespace {

// Returns a copy so that the callbacks in it run after this lock is released; one of them asks the
// user and may take long.
CORE_PLUGIN_PATH_SOURCES Sources() {
    std::lock_guard<std::recursive_mutex> guard(P().lock);
    return P().sources;
}

std::string Clipped(std::string path) {
    if (path.size() > 2047) path.resize(2047);
    return path;
}

}  // namespace

// Gives the path stored in the project, or -1 when there is none. A path the user picked by hand
// is kept only while its file name matches the default plug-in of this core. After a change from
// an Arm to a RISC-V core the names differ, so the stored path is emptied in the project as well
// and the caller falls back to the default.
int CORE_GetProjectPluginPath(uint32_t coreId, std::string* path) {
    if (path) path->clear();
    const CORE_PLUGIN_PATH_SOURCES s = Sources();
    std::string project = s.projectPath ? s.projectPath() : std::string();
    bool chosen = false;
    {
        std::lock_guard<std::recursive_mutex> guard(P().lock);
        chosen = P().userChosePath;
    }
    if (chosen && !project.empty()) {
        std::string own;
        SelectCorePlugin(coreId, &own);
        if (CORE_ComparePluginFileNames(project.c_str(), own.c_str()) != 0) {
            project.clear();
            if (s.setProjectPath) s.setProjectPath(project);
        }
    }
    if (project.empty()) return -1;
    if (path) *path = Clipped(project);
    return 0;
}

// On success the answer is stored in the project and marked as the user's own choice, which turns
// on the name check in CORE_GetProjectPluginPath. When the question is cancelled or cannot be
// asked, nothing changes and *path keeps its old content.
int CORE_AskPluginPath(std::string* path) {
    const CORE_PLUGIN_PATH_SOURCES s = Sources();
    std::string chosen;
    if (!s.askPath || s.askPath(&chosen) != 0) return -1;
    chosen = Clipped(chosen);
    if (s.setProjectPath) s.setProjectPath(chosen);
    CORE_SetUserChosePluginPath(true);
    if (path) *path = chosen;
    return 0;
}

void CORE_BuildInitRecord(uint32_t coreId, bool interactive, CORE_INIT_RECORD* record) {
    if (!record) return;
    *record = CORE_INIT_RECORD{};
    record->coreId = coreId;
    const int endian = CDevice::GetInstance()->Config().endian;
    record->bigEndian = endian == 1 ? 1 : 0;
    // The two flags are separate: endian 1 gives bigEndian 1 and endianFlag2 0, endian 2 gives 0
    // and 1, and endian 0 clears both.
    record->endianFlag2 = (uint32_t(endian) >> 1) & 1;
    const CORE_PLUGIN_PATH_SOURCES s = Sources();
    record->disasmFlags = s.disasmFlags ? s.disasmFlags() : 0;
    std::string path;
    // The project's path wins, then the default for the core. Only an interactive call checks that
    // the default exists and asks the user if it does not; otherwise the path goes in unchecked
    // and CORE_CheckInitRecord reports a missing file. A cancelled question leaves the path empty.
    if (CORE_GetProjectPluginPath(coreId, &path) != 0) {
        const bool own = SelectCorePlugin(coreId, &path) == 0;
        if (!own || (interactive && !GuiUtil::FileExists(QString::fromStdString(path)))) {
            path.clear();
            if (interactive) CORE_AskPluginPath(&path);
        }
    }
    std::snprintf(record->pluginPath, sizeof record->pluginPath, "%s", path.c_str());
}

int CORE_CheckInitRecord(const CORE_INIT_RECORD& record) {
    // The signed comparison refuses 0 as well as ids with the top bit set.
    if (int32_t(record.coreId) <= 0) {
        DeviceToGuiApi::NotifyLogMsg("Project Warning: unknown target device specified.", 0x2044);
        return -1;
    }
    if (!record.pluginPath[0]) {
        DeviceToGuiApi::NotifyLogMsg(
            "Project Warning: target core support plugin not specified and could not determine default.", 0x2044);
        return -1;
    }
    if (!GuiUtil::FileExists(QString::fromUtf8(record.pluginPath))) {
        char text[256];
        std::snprintf(text, sizeof text, "Project Warning: target core support plugin not found at %s", record.pluginPath);
        DeviceToGuiApi::NotifyLogMsg(text, 0x2044);
        return -1;
    }
    return 0;
}

// Looks a function up in the loaded library. A missing one is reported both to the log and through
// the output sink, and gives null.
void* CheckCorePluginFunctions(const char* name) {
    void* fn = P().library ? dlsym(P().library, name) : nullptr;
    if (fn) return fn;
    char text[128];
    std::snprintf(text, sizeof text, "DLL function %s(...) not found !", name);
    DeviceToGuiApi::NotifyLogMsg(text, 0x1A);
    std::snprintf(text, sizeof text, "invalid target core support plugin: required function '%s' not found.", name);
    DEBUGGER_Output(text, 0);
    return nullptr;
}

// Loads the library, exchanges the two function tables and runs the plug-in's Init. Any failure
// after dlopen unloads it again, so -1 leaves no library open and the function table zeroed.
// Expects that an earlier plug-in has been unloaded, because the handle is overwritten.
int LoadCorePlugin(const CORE_INIT_RECORD* record) {
    PluginState& p = P();
    std::lock_guard<std::recursive_mutex> guard(p.lock);
    if (!record) return -1;
    // Native code loads only from the application's folder, a folder the user
    // configured, or with the user's consent.
    if (!NativePlugin_MayLoad(record->pluginPath) ||
        !(p.library = dlopen(record->pluginPath, RTLD_NOW | RTLD_LOCAL))) {
        char text[2048];
        std::snprintf(text, sizeof text, "Failed to load library at %s", record->pluginPath);
        DeviceToGuiApi::NotifyLogMsg(text, 0x1A);
        return -1;
    }
    p.getApi = reinterpret_cast<decltype(p.getApi)>(CheckCorePluginFunctions("CORE_PLUGIN_GetAPI"));
    p.setApi = reinterpret_cast<decltype(p.setApi)>(CheckCorePluginFunctions("CORE_PLUGIN_SetAPI"));
    p.getVersion = reinterpret_cast<decltype(p.getVersion)>(CheckCorePluginFunctions("CORE_PLUGIN_GetVersion"));
    p.getName = reinterpret_cast<decltype(p.getName)>(CheckCorePluginFunctions("CORE_PLUGIN_GetName"));
    // Tested only after all four look-ups, so each missing function gets its own message.
    if (!p.getApi || !p.setApi || !p.getVersion || !p.getName) {
        Unload();
        return -1;
    }
    char name[128] = {};
    // The size passed is one less than the zeroed buffer, so the name stays terminated even when
    // the plug-in fills all 127 characters.
    p.getName(name, sizeof name - 1);
    p.name = name;
    std::memset(&p.api, 0, sizeof p.api);
    const char* fault = nullptr;
    int code = 0;
    // The order matters: the plug-in fills its table first, then receives the debugger's
    // functions, and only then runs Init, which may already need them. The table was zeroed
    // before, so entries the plug-in leaves out read as null.
    if (p.getApi(&p.api, sizeof p.api, record->coreId) != 0)
        fault = "Target core support plugin initialization failed: incompatible plugin API";
    else if (p.setApi(&kDebuggerOps, sizeof kDebuggerOps) != 0)
        fault = "Target core support plugin initialization failed: incompatible debugger API";
    else if (!p.api.Init)
        fault = "Target core support plugin initialization failed: plugin API is missing init function";
    else if ((code = p.api.Init(record)) != 0)
        fault = "Target core support plugin initialization failed: plugin API function 'Init' returned error code %d";
    if (!fault) return 0;
    char text[256];
    std::snprintf(text, sizeof text, fault, code);
    DEBUGGER_Output(text, 0);
    Unload();
    return -1;
}

// Unloads whatever Deinit answers and passes that answer on. The missing-function message appears
// only when a library is loaded; with none loaded the result is 0.
int DeinitCorePlugin() {
    PluginState& p = P();
    std::lock_guard<std::recursive_mutex> guard(p.lock);
    int result = 0;
    if (p.api.Deinit)
        result = p.api.Deinit();
    else if (p.library)
        DEBUGGER_Output("Target core support plugin deinitialization failed: plugin API is missing deinit function", 0);
    Unload();
    return result;
}

// The reference stays valid for the whole process, but its entries turn null on unloading, so test
// an entry at each use rather than keeping a copy of its pointer.
const CorePluginApi& CORE_PluginApi() { return P().api; }

void CORE_NotePluginMemoryWritten(uint64_t addr, uint64_t length) {
    const PluginState& p = P();
    if (p.initialised && p.api.TargetMemoryWritten && length) p.api.TargetMemoryWritten(addr, length);
}
std::string CORE_PluginName() {
    std::lock_guard<std::recursive_mutex> guard(P().lock);
    return P().name;
}
const CORE_STATIC_INFO& CORE_StaticInfo() { return CORE_LayerInfo(); }
const CORE_INIT_RECORD& CORE_SavedInitRecord() { return P().saved; }
bool CORE_PluginInitialised() { return P().initialised; }

// Holds the lock during the call so that the plug-in cannot be unloaded under it. Gives -1 without
// a usable buffer, before initialisation, or when the plug-in does not offer the entry.
int CORE_GetEventHandlerBody(int eventId, const char* coreParameters, char* body, int bodySize) {
    PluginState& p = P();
    std::lock_guard<std::recursive_mutex> guard(p.lock);
    if (!p.initialised || !p.api.GetEventHandlerBody || !body || bodySize <= 0) return -1;
    return p.api.GetEventHandlerBody(eventId, coreParameters, body, bodySize);
}

namespace {

// Reads and checks the static information into the layer: 0, -1 (reported).
int ReadStaticInfo() {
    const CorePluginApi& api = P().api;
    CORE_STATIC_INFO info{};
    if (!api.GetStaticInfo || api.GetStaticInfo(&info, sizeof info) != 0) {
        DEBUGGER_Output("Error reading static core information from plugin", 0);
        return -1;
    }
    if (CORE_CheckStaticInfo(info) != 0) return -1;
    // The layer receives the information only after it passed the check; a refused record leaves
    // the layer's previous values in place.
    CORE_SetLayerInfo(info);
    return 0;
}

// What the controller reads without the plug-in: register numbers in the host
// interface's numbering (through the plug-in's register map), alignment and
// address size.
void PublishCoreInfo(uint32_t coreId) {
    const CORE_STATIC_INFO& info = CORE_LayerInfo();
    const CorePluginApi& api = P().api;
    // Without a register map in the plug-in, the core register number itself serves as the
    // register index.
    auto index = [&](uint32_t coreReg) { return api.GetRegIndex ? api.GetRegIndex(coreReg) : int(coreReg); };
    // Starts from the current information, so fields not set here keep their values.
    CORE_INFO ci = CORE_GetInfo();
    ci.arch = CORE_GetArchOfCoreId(coreId) == 2 ? CORE_ARCH_RISCV : CORE_ARCH_ARM_M;
    ci.pcRegIndex = index(info.pcReg);
    ci.spRegIndex = index(info.spReg);
    ci.lrRegIndex = index(info.lrReg);
    ci.instAlign = info.instAlign;
    ci.minInstLen = info.minInstLen ? info.minInstLen : info.instAlign;
    // Registers go through the plug-in from now on.
    CORE_SetRegisterOps(api.ReadRegs, api.WriteRegs);
    CORE_SetSysRegOps(true, api.ReadSysReg, api.WriteSysReg);
    CORE_SetVectorCatchOp(api.GetVectorCatchInfo ? api.SetVectorCatch : nullptr);
    ci.addrSize = info.addrSize;
    CORE_SetInfo(ci);
    CORE_AddrSize = info.addrSize;
}

// The device's worker calls into the plug-in while it runs a job (a job's
// register reads go through the plug-in's register operations) and reads the
// layer's register buffers: the plug-in is loaded, reconfigured and unloaded
// between two jobs, never under one. Taken before the plug-in's own lock (the
// device's lock order).
std::unique_lock<std::recursive_mutex> BetweenDeviceJobs() {
    CDevice* device = CDevice::Instance();
    return device ? std::unique_lock<std::recursive_mutex>(device->DeviceWorkerLock())
                  : std::unique_lock<std::recursive_mutex>();
}

}  // namespace

// Replaces a running plug-in by the one in the record; a null record only removes the old one and
// gives -1. The initialised flag is set last, so CORE_PluginInitialised stays false until every
// step has succeeded.
int CORE_InitPlugin(const CORE_INIT_RECORD* record) {
    const auto betweenJobs = BetweenDeviceJobs();
    PluginState& p = P();
    std::lock_guard<std::recursive_mutex> guard(p.lock);
    if (CORE_IsInitialised()) CORE_Deinit();
    p.initialised = false;
    if (!record) return -1;
    p.saved = *record;
    if (LoadCorePlugin(record) != 0) {
        std::memset(&p.saved, 0, sizeof p.saved);
        return -1;
    }
    // The steps build on each other: the static information sizes the register buffers, and the
    // caches depend on its address size. The chain stops at the first failure, and CORE_Deinit
    // then undoes whatever was done.
    if (ReadStaticInfo() != 0 || CORE_AllocRegisterBuffers(CORE_LayerInfo()) != 0 || CORE_SetupCaches() != 0 ||
        CORE_BuildRegisterMap() != 0) {
        CORE_Deinit();
        std::memset(&p.saved, 0, sizeof p.saved);
        CORE_AddrSize = 0;
        return -1;
    }
    PublishCoreInfo(record->coreId);
    CORE_SetInitialised(true);
    p.initialised = true;
    return 0;
}

// Changes the settings of the loaded plug-in without reloading the library. A refusal by the
// plug-in is returned as it is, with the saved record and the caches untouched.
int CORE_ReconfigurePlugin(const CORE_INIT_RECORD* record) {
    const auto betweenJobs = BetweenDeviceJobs();
    PluginState& p = P();
    std::lock_guard<std::recursive_mutex> guard(p.lock);
    if (!p.initialised) {
        DeviceToGuiApi::NotifyLogMsg("Target core support plugin reconfiguration requested but plugin is not initialized",
                                     0x2012);
        return -1;
    }
    if (!record || !p.api.Reconfigure) return -1;
    const int r = p.api.Reconfigure(record);
    if (r != 0) return r;
    p.saved = *record;
    // The new settings may change the static information, so cached content is dropped, the
    // information is read again, and only then are the caches freed and rebuilt; built earlier,
    // they would follow the old address size.
    CORE_ResetCaches();
    if (ReadStaticInfo() != 0) return -1;
    CORE_FreeCaches();
    if (CORE_SetupCaches() != 0) return -1;
    PublishCoreInfo(record->coreId);
    return 0;
}

int CORE_MapRegisterIndices() {
    PluginState& p = P();
    std::lock_guard<std::recursive_mutex> guard(p.lock);
    if (!p.initialised) return -1;
    return CORE_BuildRegisterMap();
}

// With nothing initialised the layer is left alone and the answer is 0, though the saved record
// and the address size are still cleared.
int CORE_DeinitPlugin() {
    const auto betweenJobs = BetweenDeviceJobs();
    PluginState& p = P();
    std::lock_guard<std::recursive_mutex> guard(p.lock);
    const int r = CORE_IsInitialised() ? CORE_Deinit() : 0;
    if (r != 0) DeviceToGuiApi::NotifyLogMsg("Target core support plugin deinitialization failed", 0x2044);
    else std::memset(&p.saved, 0, sizeof p.saved);
    p.initialised = r < 0;
    CORE_AddrSize = 0;
    return r;
}
