#pragma once
/// The host-interface table: the 117 operations through which the debugger
/// reaches a target. Two constant instances exist: the probe instance (the
/// probe host library) and the GDB-server instance (the GDB client, for any
/// GDB server and the simulator). One process-wide pointer names the current
/// instance; every call through it is made holding `HostInterfaceLock`.

#include <cstdint>
#include <mutex>

#include "probe_types.h"

struct HostInterfaceApi {
#define HOSTIF_OP(slot, ret, name, params, args) ret(*name) params;
#define HOSTIF_OPL(slot, ret, name, params, args, locked) ret(*name) params;
#include "hostif_ops.def"
#undef HOSTIF_OP
#undef HOSTIF_OPL
};

/// Number of operations in the table.
inline constexpr int kHostInterfaceOps = 117;

/// Where the data-event record of HOLVEX_SetDataEvent (36 bytes) and the information
/// record of HOLVEX_GetWPInfoEx (48 bytes) keep the high half of a 64-bit address, in
/// bytes that are zero for a 32-bit one: a 32-bit core's records stay as probes know them.
inline constexpr int kDataEventAddrHigh = 28;
inline constexpr int kDataEventInfoAddrHigh = 36;

/// The probe instance: entries forward to the probe host library's functions
/// of the same name. An entry whose function cannot be bound answers a
/// failure: -1 (0 for breakpoint handles and numbers), or an error text from
/// the open operation.
extern const HostInterfaceApi HostInterfaceApiProbe;

/// The GDB-server instance, filled by the GDB client when it is linked in
/// (null until then).
extern const HostInterfaceApi* HostInterfaceApiGdbServer;

/// The current table; starts as the probe table. Changed only while no job runs.
const HostInterfaceApi* HOSTIF_GetCurrentApi();
void HOSTIF_SetCurrentApi(const HostInterfaceApi* api);

/// The process-wide lock held for every call through the current table.
/// Not recursive: no host-interface operation calls back into it.
std::mutex& HostInterfaceLock();

/// Calls one operation of the current table under `HostInterfaceLock`:
/// HOSTIF_CALL(HOLVEX_Halt) or HOSTIF_CALL(HOLVEX_ReadMemEx, addr, n, buf, 0).
#define HOSTIF_CALL(op, ...)                                              \
    ([&]() {                                                              \
        std::lock_guard<std::mutex> hostIfGuard_(HostInterfaceLock());    \
        return HOSTIF_GetCurrentApi()->op(__VA_ARGS__);                   \
    }())

/// Locked entry points for the core-support and OS plug-ins.
#define HOSTIF_OP(slot, ret, name, params, args)
#define HOSTIF_OPL(slot, ret, name, params, args, locked) ret locked params;
#include "hostif_ops.def"
#undef HOSTIF_OP
#undef HOSTIF_OPL

/// True only when the GDB-server table is current and the server reported
/// itself as this system's own GDB server ("HolvexGdbServer" = 1).
bool IsHolvexGdbServer();
/// Set by the GDB client from the values its server reported.
void HOSTIF_SetServerIsOwn(bool own);

/// Hands the server address ("host:port") to the GDB client's connect
/// operation, installed by the GDB client; -1 when none is installed.
int HOSTIF_ConnectGdbServer(const char* address);
void HOSTIF_SetGdbConnectFunc(int (*connect)(const char* address));

/// The local port of the simulator's terminal channel that the GDB client's
/// DCX terminal reads; set when the simulator is started (19021 until then,
/// and again after 0 or a number that is no port).
void HOSTIF_SetDcxTerminalPort(int port);
int HOSTIF_GetDcxTerminalPort();

/// The probe library binding (probe_lib.h) serves the probe instance.
#include "probe_lib.h"
