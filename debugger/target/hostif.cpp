#include "hostif.h"

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <type_traits>

namespace {

std::atomic<const HostInterfaceApi*> g_current{&HostInterfaceApiProbe};
std::atomic<bool> g_serverIsOwn{false};
std::atomic<int (*)(const char*)> g_gdbConnect{nullptr};

std::mutex g_probeLibMutex;
void* g_probeLib = nullptr;
std::string g_probeLibPath;

// What an entry answers when the library lacks its function: never a
// success (0 or a null error text), so nothing passes for done that was not.
template <typename R>
R Unbound() {
    if constexpr (std::is_void_v<R>) return;
    else if constexpr (std::is_same_v<R, int>) return -1;
    else if constexpr (std::is_same_v<R, const char*>) return "The probe host library is not loaded";
    else return R();
}

void* ProbeSym(const char* name) {
    std::lock_guard<std::mutex> guard(g_probeLibMutex);
    return g_probeLib ? dlsym(g_probeLib, name) : nullptr;
}

// Probe entries: forward to the library function of the same name, resolved
// on first use; an unbound function answers the result type's zero.
#define HOSTIF_OP(slot, ret, name, params, args)                  \
    ret Probe_##name params {                                     \
        using R = ret;                                            \
        using Fn = R(*) params;                                   \
        auto fn = reinterpret_cast<Fn>(ProbeSym(#name));          \
        if (!fn) return Unbound<R>();                             \
        return fn args;                                           \
    }
#define HOSTIF_OPL(slot, ret, name, params, args, locked) HOSTIF_OP(slot, ret, name, params, args)
#include "hostif_ops.def"
#undef HOSTIF_OP
#undef HOSTIF_OPL

// Entries the library offers only through its numbered function list.
template <typename Fn>
Fn Numbered(int number) {
    return reinterpret_cast<Fn>(ProbeLib_GetpFunc(number));
}

HostInterfaceApi MakeProbeTable() {
    HostInterfaceApi t{};
#define HOSTIF_OP(slot, ret, name, params, args) t.name = &Probe_##name;
#define HOSTIF_OPL(slot, ret, name, params, args, locked) t.name = &Probe_##name;
#include "hostif_ops.def"
#undef HOSTIF_OP
#undef HOSTIF_OPL
    t.HOLVEX_BMA_GetCapability = [] {
        auto fn = Numbered<int (*)()>(10);
        return fn ? fn() : -1;
    };
    t.HOLVEX_GetWebServerInfo = [](void* info) {
        auto fn = Numbered<int (*)(void*)>(33);
        return (fn && info) ? fn(info) : -1;
    };
    t.HOLVEX_GetCurrentEndian = [] {
        auto fn = Numbered<int (*)()>(12);
        return fn ? fn() : -1;
    };
    t.HOLVEX_ReadDebugReg = [](uint32_t index, void* value, uint32_t size) {
        auto fn = Numbered<int (*)(uint32_t, void*, uint32_t)>(37);
        return fn ? fn(index, value, size) : -1;
    };
    t.HOLVEX_ExecScriptFunc = [](const char* name, int64_t* value, uint32_t* params, uint32_t count) {
        auto fn = Numbered<int (*)(const char*, int64_t*, uint32_t*, uint32_t)>(35);
        return fn ? fn(name, value, params, count) : -1;
    };
    t.HOLVEX_WriteDebugReg = [](uint32_t index, void* value, uint32_t size) {
        auto fn = Numbered<int (*)(uint32_t, void*, uint32_t)>(38);
        return fn ? fn(index, value, size) : -1;
    };
    t.HOLVEX_GetTraceItemLimit = [] { return 200000; };
    // Breakpoint handles: 0 is "none".
    t.HOLVEX_SetBPEx_64 = [](uint64_t addr, uint32_t mask) {
        auto fn = reinterpret_cast<int (*)(uint64_t, uint32_t)>(ProbeSym("HOLVEX_SetBPEx_64"));
        return fn ? fn(addr, mask) : 0;
    };
    t.HOLVEX_FindBP = [](uint32_t addr) {
        auto fn = reinterpret_cast<int (*)(uint32_t)>(ProbeSym("HOLVEX_FindBP"));
        return fn ? fn(addr) : 0;
    };
    // Without a probe library no device is known: "not found", never index 0.
    t.HOLVEX_DEVICE_GetIndex = [](const char* name) {
        auto fn = reinterpret_cast<int (*)(const char*)>(ProbeSym("HOLVEX_DEVICE_GetIndex"));
        return fn ? fn(name) : -1;
    };
    return t;
}

}  // namespace

const HostInterfaceApi HostInterfaceApiProbe = MakeProbeTable();
const HostInterfaceApi* HostInterfaceApiGdbServer = nullptr;

const HostInterfaceApi* HOSTIF_GetCurrentApi() { return g_current.load(std::memory_order_acquire); }

void HOSTIF_SetCurrentApi(const HostInterfaceApi* api) {
    g_current.store(api ? api : &HostInterfaceApiProbe, std::memory_order_release);
}

std::mutex& HostInterfaceLock() {
    static std::mutex lock;
    return lock;
}

#define HOSTIF_OP(slot, ret, name, params, args)
#define HOSTIF_OPL(slot, ret, name, params, args, locked)      \
    ret locked params {                                         \
        std::lock_guard<std::mutex> guard(HostInterfaceLock()); \
        return HOSTIF_GetCurrentApi()->name args;               \
    }
#include "hostif_ops.def"
#undef HOSTIF_OP
#undef HOSTIF_OPL

bool IsHolvexGdbServer() {
    const HostInterfaceApi* gdb = HostInterfaceApiGdbServer;
    return gdb && HOSTIF_GetCurrentApi() == gdb && g_serverIsOwn.load();
}

void HOSTIF_SetServerIsOwn(bool own) { g_serverIsOwn.store(own); }

int HOSTIF_ConnectGdbServer(const char* address) {
    auto fn = g_gdbConnect.load();
    return fn ? fn(address) : -1;
}

void HOSTIF_SetGdbConnectFunc(int (*connect)(const char*)) { g_gdbConnect.store(connect); }

int ProbeLib_LoadDefault() {
    std::lock_guard<std::mutex> guard(g_probeLibMutex);
    if (g_probeLib) return 0;
    const char* env = std::getenv("KELVO_PROBE_LIB");
    g_probeLib = dlopen(env && *env ? env : "libholvex.so", RTLD_NOW | RTLD_LOCAL);
    if (!g_probeLib) return -1;
    link_map* map = nullptr;
    if (dlinfo(g_probeLib, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name)
        g_probeLibPath = map->l_name;
    return 0;
}

const char* ProbeLib_Path() {
    std::lock_guard<std::mutex> guard(g_probeLibMutex);
    return g_probeLibPath.c_str();
}

void* ProbeLib_Sym(const char* name) { return ProbeSym(name); }

void* ProbeLib_GetpFunc(int number) {
    auto getp = reinterpret_cast<void* (*)(int)>(ProbeSym("HOLVEX_GetpFunc"));
    return getp ? getp(number) : nullptr;
}
