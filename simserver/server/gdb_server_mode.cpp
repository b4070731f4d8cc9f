// GDB server mode of the main program: the core gets its run thread, the GDB
// server serves clients, and the main thread only polls every 10 ms until the
// server has ended.
#include "console.h"
#include "gdb_server.h"
#include "sim_facade.h"
#include "sim_main.h"
#include "sys_thread.h"

int RunGdbServerMode(SimInstance* instance) {
    SIM_Reset(instance);
    SIM_StartRunThread(instance);
    GDBS_Start();
    while (!GDBS_IsServerEnded()) SYS_Sleep(10);
    GDBS_Stop();
    const int result = g_GdbServerStatus.resultCode.load();
    if (result != 0) {
        CONSOLE_Error("Failed with error code %d.\n", result);
        return result;
    }
    return 0;
}
