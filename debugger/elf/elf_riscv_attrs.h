#pragma once
/// The RISC-V build attributes of a program: the architecture string the
/// toolchain records in ".riscv.attributes" (Tag_RISCV_arch, for example
/// "rv32i2p1_m2p0_a2p1_c2p0_zicsr2p0"), and the extension names it holds.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "elf_file.h"

/// How an attribute's value is written: a ULEB128 number, a NUL-terminated text, or both.
enum : int { kAttrNumber = 0, kAttrText = 1, kAttrNumberAndText = 2 };

/// Walks the file attributes of a build-attributes section's bytes (format version
/// 'A') of one vendor ("riscv", "aeabi"): `visit` gets each tag with its number or
/// text (`form` says which the tag has) and returns false to stop. False when the
/// bytes do not hold together. Lengths are read in the file's byte order.
bool ELF_ForEachFileAttribute(const uint8_t* data, uint64_t size, bool bigEndian, const char* vendor,
                              int (*form)(uint64_t tag),
                              const std::function<bool(uint64_t tag, uint64_t number, const std::string& text)>& visit);

/// The ARM build attributes a run depends on, from ".ARM.attributes" ("aeabi").
struct ArmBuildAttributes {
    bool present = false;  ///< the program has the section
    int cpuArch = -1;      ///< Tag_CPU_arch (10 ARMv7, 11 ARMv6-M, 13 ARMv7E-M, 17 ARMv8-M.main, ...); -1 none
    char profile = 0;      ///< Tag_CPU_arch_profile: 'A', 'R', 'M', 'S' (classic); 0 none
    int fpArch = 0;        ///< Tag_FP_arch: 0 no floating-point instructions
};
/// The build attributes of the ARM program file the program-file interface holds
/// open; `present` false without one, for a file that is no ARM program, and for
/// one without the section.
ArmBuildAttributes ELF_GetProgramArmAttributes();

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
