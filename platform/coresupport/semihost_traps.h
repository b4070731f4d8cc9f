#pragma once
// Semihosting traps (plug-in operations 38 to 42) and what they need of the plug-in.

#include <cstdint>

int SemihostInit(const char* settings);
int SemihostDeinit();
int SemihostCheckHalt(uint64_t addr, uint64_t* operation, uint64_t* parameter);
int SemihostFinish(uint64_t result);
const char* SemihostTrapText();
/// Whether the breakpoint instruction `word` at addr is the semihosting trap's
/// form (Thumb BKPT with the semihosting number; RISC-V's EBREAK of the
/// semihosting sequence), whether or not semihosting is on.
bool SemihostIsTrapForm(uint64_t addr, uint32_t word);

/// The code bytes at an address as the plug-in sees them: the count read, -1.
int CoreReadCode(uint64_t addr, uint32_t count, uint8_t* buffer);
