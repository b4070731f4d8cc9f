#pragma once
// The simulated target of the kelvo-sim targets: demofirm.elf on a simulated
// STM32F407 (Cortex-M4) with the simulator's run thread running, as kelvo-sim
// sets them up, put back to its start after every input; and the monitor
// commands whose purpose is to wait.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gdb_server.h"
#include "server_settings.h"
#include "sim_facade.h"
#include "sim_setup.h"
#include "target_access.h"

namespace kelvo::fuzz {

struct SimSegment {
    uint64_t address;
    std::vector<uint8_t> bytes;
};

inline std::vector<SimSegment>& SimProgram() {
    static std::vector<SimSegment> program;
    return program;
}

/// Once per process: the simulator with demofirm loaded, its bytes kept.
inline void SetUpSimTarget(const char* elf) {
    SetupOptions options;
    options.chip = "STM32F407VE";
    options.elfFile = elf;
    ChipSelection selection;
    if (SelectChipAndArchitecture(options, selection) != 0 || SetUpSimulator(options, selection) != 0) std::abort();
    for (uint64_t address : {0x08000000ull}) {
        SimSegment s{address, std::vector<uint8_t>(0x20000)};
        SIM_ReadMemory(g_SimInstance, address, int(s.bytes.size()), s.bytes.data());
        SimProgram().push_back(std::move(s));
    }
    SIM_StartRunThread(g_SimInstance);
    GDBS_ResetStatus();
    TA_Attach();
}

/// Halted, without breakpoints, the program as loaded, reset.
inline void RestoreSimTarget() {
    if (!TA_IsHalted()) TA_Halt();
    TA_RemoveAllBreakpoints();
    for (const SimSegment& s : SimProgram())
        SIM_WriteMemory(g_SimInstance, s.address, int(s.bytes.size()), s.bytes.data());
    SIM_Reset(g_SimInstance);
    g_GdbServerStatus.shutdownRequested = 0;
    g_GdbServerStatus.fakeHalt = 0;
    GDBS_ResetStatus();
}

/// Whether the monitor command at `text` (lower case, blanks skipped) waits by
/// design: "sleep", "waithalt" and "step" with a count (which runs that many
/// instructions) would make an input time out without a fault.
inline bool IsWaitingMonitorCommand(const char* text) {
    for (const char* w : {"sleep", "waithalt", "wh", "step", "si"})
        if (std::strncmp(text, w, std::strlen(w)) == 0) return true;
    return false;
}

}  // namespace kelvo::fuzz
