#pragma once
/// The RISC-V build attributes of a program: the architecture string the
/// toolchain records in ".riscv.attributes" (Tag_RISCV_arch, for example
/// "rv32i2p1_m2p0_a2p1_c2p0_zicsr2p0"), and the extension names it holds.

#include <cstdint>
#include <string>
#include <vector>

#include "elf_file.h"

/// The architecture string of an attributes section's bytes (format version
/// 'A', vendor "riscv", file attributes); empty when the bytes hold none or do
/// not hold together. Lengths are read in the file's byte order (`bigEndian`).
std::string ELF_ParseRiscvArchAttribute(const uint8_t* data, uint64_t size, bool bigEndian);

/// The architecture string of the program file the program-file interface
/// holds open; empty without one, for a file that is no RISC-V program, and
/// for one without the attribute.
std::string ELF_GetProgramRiscvArch();

/// e_flags of the program file the program-file interface holds open; 0.
uint32_t ELF_GetProgramFlags();

/// The extensions an architecture string names, in its order, lower case and
/// without versions: single letters ("m", "a", "c"; "g" stands for "i", "m",
/// "a", "f", "d", "zicsr" and "zifencei") and the multi-letter ones ("zicsr",
/// "zba", "xtheadba"). The base ("i", "e") is left out. Empty for a text that
/// does not begin with "rv32" or "rv64".
std::vector<std::string> ELF_RiscvArchExtensions(const std::string& arch);
