/*
 * Drives the process from command line to exit code. SimMain parses the settings, prints them, and
 * hands the simulator to either the standalone run or the GDB server; both paths, and a failed or
 * finished command line, end in the same shut-down. The server-ended flag lets another thread
 * signal the end without a lock.
 */
#include "sim_main.h"

#include <atomic>

#include "command_line.h"
#include "console.h"
#include "print_config.h"
#include "standalone_semihosting.h"
#include "server_log.h"
#include "server_settings.h"
#include "sim_facade.h"
#include "sim_setup.h"
#include "strace.h"
#include "sys_ip.h"

TraceBuffer* g_TraceBuffer = nullptr;

namespace {

// Set once by a server thread, polled by the main thread.
std::atomic<bool> GdbServerEnded{false};

// Hands the target's console output to the console, line by line.
void PrintTargetText(const char* text, void* /*context*/) { CONSOLE_PrintText(text); }

// Process shut-down, in its fixed order.
void ShutDown() {
    // The trace buffer goes before the simulator, and the log closes after both, so that messages
    // logged during their tear-down still reach the file.
    if (g_TraceBuffer) STRACE_Destroy(&g_TraceBuffer);
    if (g_SimInstance) {
        SIM_Destroy(g_SimInstance);
        g_SimInstance = nullptr;
    }
    SLOG_Close();
    SYS_IP_Exit();
}

}  // namespace

void GDBS_SetServerEnded() { GdbServerEnded.store(true); }

bool GDBS_IsServerEnded() { return GdbServerEnded.load(); }

// Turns the halt reason into a process exit code. Only the low 8 bits of the application's value
// are kept: 0x103 gives 3. A nonzero value whose low byte is 0, such as 256, becomes 1 so that it
// doesn't look like success.
int StandaloneExitCode(const HaltInfo& halt) {
    switch (halt.code) {
        case HALT_APPLICATION_EXIT: {
            if (halt.value == 0) return 0;
            const int low = static_cast<int>(halt.value & 0xFF);
            return low != 0 ? low : 1;
        }
        case HALT_LOOP: return 2;
        case HALT_HLT: return 3;
        default: return 1;
    }
}

int RunStandalone(SimInstance* instance) {
    const ServerSettings& settings = g_ServerSettings;
    int exitCode = 1;
    {
        // The inner scope destroys the service before this function returns, and so before
        // ShutDown destroys the simulator it was built on.
        SemihostService service(instance);
        if (settings.fileRoot) service.SetFileRoot(*settings.fileRoot);
        if (!settings.targetArguments.empty()) service.SetArguments(settings.targetArguments);
        service.SetOutput(&PrintTargetText, nullptr);
        // All settings are made before the reset and the run, since SIM_Run is followed directly
        // by reading the halt information.
        if (settings.debugHaltAddress) SIM_Configure(instance, RUNOPT_DEBUG_HALT_ADDRESS, *settings.debugHaltAddress);
        SIM_Reset(instance);
        SIM_Run(instance);

        // Copied, so the exit code and the message below use the same halt record.
        const HaltInfo halt = *SIM_GetHaltInfo(instance);
        exitCode = StandaloneExitCode(halt);
        if (halt.code == HALT_APPLICATION_EXIT) {
            CONSOLE_Info("Target application performed semihosting exit with return code %d (0x%.02x) (PC @ 0x%.08llx).\n",
                         static_cast<int>(halt.value), static_cast<unsigned>(halt.value),
                         static_cast<unsigned long long>(halt.pc));
        } else {
            CONSOLE_Error("Simulator ended, exiting with error code %d because:\n%s\n", exitCode,
                          SIM_GetHaltReasonText(instance));
        }
    }
    return exitCode;
}

int SimMain(int argc, char** argv) {
    CONSOLE_InitBanner();
    const int result = ProcessCommandLine(argc, argv);
    if (result != 0) {
        // The set-up may already have created the simulator; free it so that
        // nothing is left behind, then end with 0 (finished) or 1 (error).
        ShutDown();
        return result == 1 ? 0 : 1;
    }
    PrintConfiguration();
    const int exitCode = g_ServerSettings.standalone ? RunStandalone(g_SimInstance) : RunGdbServerMode(g_SimInstance);
    ShutDown();
    return exitCode;
}
