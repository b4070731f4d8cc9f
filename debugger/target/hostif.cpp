#include "hostif.h"

#include <atomic>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <vector>

#include "probe_lib.h"

namespace {

std::atomic<const HostInterfaceApi*> g_current{&HostInterfaceApiProbe};
std::atomic<bool> g_serverIsOwn{false};
std::atomic<int (*)(const char*)> g_gdbConnect{nullptr};

// Converts one argument of a table operation to the library function's
// parameter type: integers by value, pointers to the library's record types,
// and the designator pointers that the library takes as 64-bit values.
template <typename To, typename From>
To Conv(From v) {
    if constexpr (std::is_pointer_v<To> && std::is_pointer_v<From>)
        return reinterpret_cast<To>(const_cast<void*>(reinterpret_cast<const void*>(v)));
    else if constexpr (std::is_integral_v<To> && std::is_pointer_v<From>)
        return static_cast<To>(reinterpret_cast<uintptr_t>(v));
    else
        return static_cast<To>(v);
}

template <typename R, typename... P, typename Tuple>
R Forward(R (*fn)(P...), Tuple args) {
    return std::apply([fn](auto... a) { return fn(Conv<P>(a)...); }, args);
}

// Table operations the library offers only by number, or not at all. They are
// replaced in MakeProbeTable; here they only give the generic entries a target.
namespace numbered {
int HOLVEX_BMA_GetCapability() { return -1; }
void HOLVEX_Reserved20() {}
int HOLVEX_GetWebServerInfo(void*) { return -1; }
int HOLVEX_GetCurrentEndian() { return -1; }
int HOLVEX_GetTraceItemLimit() { return 200000; }
int HOLVEX_ReadDebugReg(uint32_t, void*, uint32_t) { return -1; }
int HOLVEX_ExecScriptFunc(const char*, int64_t*, uint32_t*, uint32_t) { return -1; }
int HOLVEX_WriteDebugReg(uint32_t, void*, uint32_t) { return -1; }
}  // namespace numbered

// Probe entries: forward to the bound function of the same name (probe_lib.h),
// which binds the library's function on first use; arguments are converted to
// the library's parameter types.
#define HOSTIF_OP(slot, ret, name, params, args)                           \
    ret Probe_##name params {                                              \
        using namespace numbered;                                          \
        return static_cast<ret>(Forward(&name, std::make_tuple args));     \
    }
#define HOSTIF_OPL(slot, ret, name, params, args, locked) HOSTIF_OP(slot, ret, name, params, args)
#include "hostif_ops.def"
#undef HOSTIF_OP
#undef HOSTIF_OPL

// Entries the library offers only through its numbered function list: looked
// up on every use, -1 without calling anything when the number yields nothing.
template <typename Fn>
Fn Numbered(uint32_t number) {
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
        auto fn = Numbered<int32_t (*)()>(10);
        return fn ? fn() : -1;
    };
    t.HOLVEX_GetWebServerInfo = [](void* info) {
        if (!info) return -1;
        auto fn = Numbered<int32_t (*)(void*)>(33);
        return fn ? fn(info) : -1;
    };
    t.HOLVEX_GetCurrentEndian = [] {
        auto fn = Numbered<int32_t (*)()>(12);
        return fn ? fn() : -1;
    };
    t.HOLVEX_ReadDebugReg = [](uint32_t index, void* value, uint32_t size) {
        auto fn = Numbered<int32_t (*)(uint32_t, uint64_t, uint32_t)>(37);
        return fn ? fn(index, reinterpret_cast<uintptr_t>(value), size) : -1;
    };
    t.HOLVEX_ExecScriptFunc = [](const char* name, int64_t* value, uint32_t* params, uint32_t count) {
        auto fn = Numbered<int32_t (*)(const char*, int32_t*, uint32_t*, uint32_t)>(35);
        if (!fn) return -1;
        int32_t result = 0;
        const int r = fn(name, &result, params, count);
        if (value) *value = result;
        return r;
    };
    t.HOLVEX_WriteDebugReg = [](uint32_t index, void* value, uint32_t size) {
        auto fn = Numbered<int32_t (*)(uint32_t, uint64_t, uint32_t)>(38);
        return fn ? fn(index, reinterpret_cast<uintptr_t>(value), size) : -1;
    };
    // The library reads program counters as 32-bit values; the table's callers
    // take 64-bit ones.
    t.HOLVEX_STRACE_Read = [](uint64_t* pcs, uint32_t count) {
        std::vector<uint32_t> narrow(count);
        const int r = ::HOLVEX_STRACE_Read(narrow.data(), count);
        for (uint32_t i = 0; pcs && r > 0 && i < uint32_t(r) && i < count; ++i) pcs[i] = narrow[i];
        return r;
    };
    t.HOLVEX_STRACE_ReadEx = [](uint64_t* pcs, uint32_t count, void* ts, int* tsCount, uint32_t flags) {
        std::vector<uint32_t> narrow(count);
        const int r = ::HOLVEX_STRACE_ReadEx(narrow.data(), count, static_cast<HOLVEX_STRACE_TIMESTAMP_INFO*>(ts),
                                             tsCount, flags);
        for (uint32_t i = 0; pcs && r > 0 && i < uint32_t(r) && i < count; ++i) pcs[i] = narrow[i];
        return r;
    };
    // The range argument holds the start address of the range asked for.
    t.HOLVEX_STRACE_GetInstStats = [](void* stats, const void* range, uint32_t count, uint32_t size, uint32_t kind) {
        uint64_t start = 0;
        if (range) std::memcpy(&start, range, sizeof start);
        return ::HOLVEX_STRACE_GetInstStats(static_cast<uint64_t*>(stats), uint32_t(start), count, size, kind);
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

namespace {
constexpr int kDefaultDcxTerminalPort = 19021;
std::atomic<int> g_dcxTerminalPort{kDefaultDcxTerminalPort};
}  // namespace

void HOSTIF_SetDcxTerminalPort(int port) {
    g_dcxTerminalPort.store(port > 0 && port < 65536 ? port : kDefaultDcxTerminalPort);
}

int HOSTIF_GetDcxTerminalPort() { return g_dcxTerminalPort.load(); }
