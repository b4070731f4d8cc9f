#pragma once
// The ARM side of the differential harness (tests/support/qemu_diff.h): a cross-built
// Cortex-M program on kelvo-sim's core against QEMU's mps2-an386 (a Cortex-M4).
//
// Both sides start from reset (the initial SP and PC from the vector table at 0). The
// kelvo-sim side maps the ELF's loadable segments, code memory 0x00000000-0x003FFFFF
// and SRAM 0x20000000-0x203FFFFF, as the board does. A state is R0-R12, SP, LR, PC and
// the flags N Z C V (bits 3..0).

#include <string>
#include <vector>

#include "qemu_diff.h"
#include "sim_types.h"

namespace kelvo::armdiff {

using diff::StepState;

/// The board (mps2-an386, or mps2-an500 for the Cortex-M7), the registers and what is
/// defined at reset (SP and PC only).
const diff::DiffTarget& ArmTarget(bool cortexM7 = false);

/// The states of kelvo-sim's core from reset: the first before the first instruction,
/// then one after each, until the PC reaches `stopAt` or `maxSteps` instructions ran.
/// False (reason in *error) when the program could not be loaded or a step halted.
/// `untilNotBuilt`: an instruction the core does not execute yet (the illegal-instruction
/// halt), or the program's closing BKPT, ends the trace before it instead, with success. `cortexM7`: the core is a
/// Cortex-M7 (the board of ArmTarget(true)) instead of a Cortex-M4.
bool TraceOnSimulator(const std::string& elf, u32 stopAt, u32 maxSteps, std::vector<StepState>* states,
                      std::string* error, bool untilNotBuilt = false, bool cortexM7 = false);

}  // namespace kelvo::armdiff
