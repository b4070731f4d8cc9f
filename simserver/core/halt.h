#pragma once
/// Halt reasons, the halt record and the halt signal with which a core leaves a run.
///
/// A core that must stop (breakpoint, fault, idle loop, semihosting exit, pause)
/// records the reason in its HaltInfo and throws HaltSignal carrying the value the
/// recording operation returned (always 1). A HaltSignal of 0 records nothing and
/// asks RunUntilHalt to pick a run loop again. Only the run entry points catch it.

#include <string>

#include "sim_types.h"

enum HaltReason : u32 {
    HALT_NONE = 0,
    HALT_HLT = 1,
    HALT_ILLEGAL_MEMORY = 2,
    HALT_UNALIGNED_MEMORY = 3,
    HALT_ILLEGAL_INSTRUCTION = 4,
    HALT_UNDEFINED_INSTRUCTION = 5,
    HALT_LOOP = 6,
    HALT_DIVISION_BY_ZERO = 8,
    HALT_BREAKPOINT = 9,
    HALT_APPLICATION_EXIT = 10,
    HALT_USAGE_FAULT = 11,
    HALT_SECURITY_FAULT = 12,
    HALT_SEMIHOSTING = 13,
    HALT_SUPERVISOR_CALL = 14,  ///< an M-profile SVC 0xAB with no semihosting served; value: its immediate
    HALT_LOCKUP = 15,           ///< an M-profile SVC where not even HardFault can be taken; value: its immediate
    HALT_NO_HANDLER = 16,       ///< an M-profile exception whose vector holds no Thumb code; value: vector << 32 | number
};

/// Access kinds recorded with memory halts.
enum MemoryAccessKind : u32 {
    ACCESS_NONE = 0,
    ACCESS_FETCH = 1,
    ACCESS_READ = 2,
    ACCESS_WRITE = 3,
};

/// The halt record: the reason, the access kind of a memory halt, the PC and the
/// address or value that goes with the reason.
struct HaltInfo {
    u32 code = 0;
    u32 accessKind = 0;
    u64 pc = 0;
    u64 value = 0;
    /// An illegal instruction that is a valid encoding of a form the simulator does not
    /// carry out: the form's name ("MVE VFMA.F32"), empty otherwise.
    char notSimulatedForm[32] = {};
    /// A usage fault the core names in its own architecture's words (a RISC-V
    /// instruction that is illegal where it runs: "access to CSR 301"); empty for the
    /// ARM usage faults.
    char illegalCause[32] = {};
};

/// The halt signal: thrown to leave a run. `code` is 1 after a recorded halt and 0
/// for a restart of the run loop.
struct HaltSignal {
    int code;
};

/// The text of a halt record: "Exception: " followed by the reason's own text.
std::string FormatHaltText(const HaltInfo& info);
