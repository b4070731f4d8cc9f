#pragma once
/// Core selection of kelvo-sim: the simulator type from the architecture
/// word, the endianness option, the ELF machine check, the application of the
/// feature lists and the property listing of --help-arm32 / --help-riscv.

#include <cstdint>
#include <string>

/// Simulator types as SIM_Create numbers them.
enum SimType : uint32_t {
    kSimTypeArm32 = 0,
    kSimTypeRv32 = 2,
    kSimTypeRv64 = 3,
};

/// Endianness values.
enum Endianness : int {
    kEndianLittle = 1,
    kEndianBig = 2,
};

/// The simulator type for an architecture word ("arm32", "arm...", "RV32",
/// "RV64"); `isProperty` tells whether the word is also applied as a
/// property. False for a word that names no architecture.
bool SelectArchitecture(const std::string& word, uint32_t& type, bool& isProperty);

/// Exactly "little" (1) or "big" (2).
bool ParseEndianness(const char* text, int& endian);

/// Whether an ELF machine number and class fit a simulator type: 40 (ARM)
/// only ARM32, 243 (RISC-V) RV64 for a 64-bit image and RV32 for a 32-bit one.
bool ElfMachineFits(uint16_t machine, bool is64, uint32_t type);
