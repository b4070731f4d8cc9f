#pragma once
// The differential harness: a cross-built program runs instruction by instruction on
// one of kelvo-sim's cores and on a QEMU board driven by gdb-multiarch with stepi, and
// the register states after every step are compared. A DiffTarget says which board
// and which registers; each core's side (tests/simserver/arm/diff, tests/simserver/riscv) produces
// its states in the same register order. Whole programs that print through
// semihosting are compared by their output and exit code instead
// (ExpectSameStandaloneRun).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelvo::diff {

/// One register state: the target's registers in DiffTarget::registers order.
struct StepState {
    std::vector<uint64_t> values;
    bool operator==(const StepState&) const = default;
};

struct DiffTarget {
    std::vector<std::string> qemuArgs;   ///< machine options, e.g. {"-M", "virt", "-bios", "none"}
    std::vector<std::string> registers;  ///< gdb register names, in state order
    std::vector<std::string> labels;     ///< names for reports (defaults to registers)
    std::vector<bool> definedAtStart;    ///< registers compared in the first state
    uint64_t startAt = 0;                ///< nonzero: QEMU runs to this address before tracing
    std::string stepCommand = "stepi";   ///< gdb's step between states ("nexti" steps over calls)
    /// Turns gdb's values into the state's (for example the flags out of xPSR).
    std::function<void(StepState*)> fromGdb;
};

std::string Describe(const DiffTarget& target, const StepState& s);

/// QEMU's states over `steps` step commands (target.stepCommand) from the start (steps + 1 states). False
/// (reason and the tools' output in *error) when QEMU or gdb did not give them all.
bool TraceOnQemu(const DiffTarget& target, const std::string& qemu, const std::string& gdb, const std::string& elf,
                 uint32_t steps, std::vector<StepState>* states, std::string* error);

/// Index of the first state that differs, or -1 when the traces agree; a shorter trace
/// differs where it ends. The first state compares only the registers defined there.
int FirstDifference(const DiffTarget& target, const std::vector<StepState>& a, const std::vector<StepState>& b);

/// The value of a global symbol of the ELF (0 with *found false when it has none).
uint64_t SymbolAddress(const std::string& elf, const char* name, bool* found);

/// Runs both sides and reports the first difference as a test failure.
void CompareWithQemu(const DiffTarget& target, const std::string& qemu, const std::string& gdb, const std::string& elf,
                     const std::vector<StepState>& ours);

/// Runs a whole semihosting program to its end on QEMU (`qemuArgv`: the emulator, the
/// machine options, the semihosting options and `-kernel` with the ELF) and under
/// `kelvo-sim --standalone` (`simArgv`), and fails the test unless the exit codes agree
/// and kelvo-sim prints exactly the program's output on QEMU right before its semihosting
/// exit line. That output is QEMU's standard output, or the file `qemuOutputFile` when the
/// options send the semihosting console there.
void ExpectSameStandaloneRun(const std::vector<std::string>& qemuArgv, const std::vector<std::string>& simArgv,
                             const std::string& qemuOutputFile = {});

}  // namespace kelvo::diff
