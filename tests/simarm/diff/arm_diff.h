#pragma once
// The ARM differential harness: a cross-built Cortex-M program runs instruction by
// instruction on kelvo-sim's core and on QEMU's mps2-an386 (a Cortex-M4), driven by
// gdb-multiarch with stepi, and the register states after every step are compared.
//
// Both sides start from reset (the initial SP and PC from the vector table at 0). The
// kelvo-sim side maps the ELF's loadable segments, code memory 0x00000000-0x003FFFFF
// and SRAM 0x20000000-0x203FFFFF, as the board does.

#include <string>
#include <vector>

#include "sim_types.h"

namespace kelvo::armdiff {

/// R0-R12, SP, LR, PC and the flags N Z C V (bits 3..0) before one instruction.
struct StepState {
    u32 r[16] = {};
    u32 nzcv = 0;
    bool operator==(const StepState&) const = default;
};

std::string Describe(const StepState& s);

/// The states of kelvo-sim's core from reset: the first before the first instruction,
/// then one after each, until the PC reaches `stopAt` or `maxSteps` instructions ran.
/// False (reason in *error) when the program could not be loaded or a step halted.
/// `untilNotBuilt`: an instruction the core does not execute yet (the illegal-instruction
/// halt) ends the trace before it instead, with success.
bool TraceOnSimulator(const std::string& elf, u32 stopAt, u32 maxSteps, std::vector<StepState>* states,
                      std::string* error, bool untilNotBuilt = false);

/// The states of QEMU from reset over `steps` stepi commands (steps + 1 states). False
/// (reason and the tools' output in *error) when QEMU or gdb did not give them all.
bool TraceOnQemu(const std::string& qemu, const std::string& gdb, const std::string& elf, u32 steps,
                 std::vector<StepState>* states, std::string* error);

/// Index of the first state that differs, or -1 when the traces agree; a shorter trace
/// differs where it ends. At reset only SP and PC are compared: the other registers and
/// the flags are not defined there, so programs set what they use.
int FirstDifference(const std::vector<StepState>& a, const std::vector<StepState>& b);

/// The value of a global symbol of the ELF (0 with *found false when it has none).
u32 SymbolAddress(const std::string& elf, const char* name, bool* found);

}  // namespace kelvo::armdiff
