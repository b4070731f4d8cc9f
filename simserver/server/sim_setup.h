#pragma once
/// Chip selection and simulator set-up from kelvo-sim's command line: the
/// steps of ProcessCommandLine that pick the chip and architecture, create
/// the process-wide simulator, declare its memory, load the ELF image and set
/// entry point, stack pointer and vector table. Every step reports its own
/// errors through the console and returns 0 (go on) or 2 (error reported).

#include <cstdint>
#include <vector>

struct ChipEntry;
struct SimInstance;

/// The process-wide simulator instance; null until the set-up creates it.
extern SimInstance* g_SimInstance;

/// The option values the set-up reads (texts point into the argument vector).
struct SetupOptions {
    const char* chip = nullptr;                ///< --chip, null when not given
    std::vector<const char*> enable;           ///< "+" values, "!name" ones included
    std::vector<const char*> disable;          ///< "!" values
    const char* endian = nullptr;              ///< --endian
    std::vector<const char*> memory;           ///< --mem values
    const char* vector = nullptr;              ///< --vector
    bool haltOnLoop = false;                   ///< --halt-on-loop
    bool trapDivisionByZero = false;           ///< --trap-div0
    const char* stackPointerSymbol = nullptr;  ///< --stackpointer
    bool bss = false;                          ///< --bss
    const char* elfFile = nullptr;             ///< the positional argument
};

/// What the chip and architecture selection decided.
struct ChipSelection {
    const ChipEntry* chip = nullptr;  ///< null when the features name the architecture
    uint32_t simulatorType = 0;       ///< SIM_Create type
    bool wordIsProperty = false;      ///< the architecture word is also a property
};

/// Chip lookup, feature lists and architecture word (into g_ServerSettings).
int SelectChipAndArchitecture(const SetupOptions& options, ChipSelection& selection);

/// Creates and prepares g_SimInstance: endianness, ELF image, properties,
/// run switches, memory segments, image contents, entry, stack, vectors.
int SetUpSimulator(const SetupOptions& options, const ChipSelection& selection);

/// The property listing of --help-arm32 / --help-riscv, on stdout.
void ListArchProperties(SimInstance* instance);

/// The generic semihosting debug-halt symbol of target programs.
inline constexpr const char* kDebugHaltSymbol = "TOLVAN_SEMIHOST_DebugHalt";
