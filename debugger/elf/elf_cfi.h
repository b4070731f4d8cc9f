#pragma once
/// Call-frame information: for a code address, the rule that gives the canonical
/// frame address (CFA) and the rules that recover each register of the calling
/// frame, as locations; and the stack size of a function from its FDE.

#include <cstdint>

#include "elf_file.h"
#include "elf_loc_types.h"

/// DWARF numbers of the stack pointer and the link register; the core-support
/// layer sets them (ARM 13 / 14, RISC-V 2 / 1). 0 until then.
extern uint32_t ELF_DwarfSpRegister;
extern uint32_t ELF_DwarfLinkRegister;

/// Deepest nesting of remembered states (DW_CFA_remember_state) a CIE's and FDE's
/// instructions may reach: the rules of an FDE whose program goes deeper are not read.
constexpr uint64_t ELF_MAX_CFA_REMEMBER_DEPTH = 64;

/// Largest register count ELF_GetRegisterRules fills.
constexpr uint32_t ELF_MAX_REGISTER_RULES = 16400;

/// One register rule (libdwarf's value type, offset flag, rule register, offset)
/// as a location of one piece; the CFA rule is asked with column = the stack pointer.
ELF_SYM_LOC ELF_CfiRuleToLoc(uint32_t valueType, bool offsetRelevant, uint32_t column, uint32_t ruleRegister,
                             int64_t offset);
/// The CFA rule at pc (kind 5: register + offset); empty when no FDE covers pc or its
/// program nests remembered states deeper than the bound (parser message 78, once a file).
/// The last answer of each file is kept.
ELF_SYM_LOC ELF_GetCfaRule(ELF_FILE* file, uint64_t pc);
/// One rule per DWARF register number 0 .. n-1 for pc, n = min(count, 16,400);
/// the stack pointer's rule is the CFA (times the file's CFA offset factor), the
/// link register's is the return-address column's. Returns n, or 0. With
/// returnAddressUndefined, also whether the program marks the return-address
/// column undefined there (DW_CFA_undefined: the outermost frame), as opposed
/// to never giving it a rule (both read as undefined in the rules).
uint32_t ELF_GetRegisterRules(ELF_FILE* file, uint64_t pc, uint32_t count, ELF_SYM_LOC* rules,
                              bool* returnAddressUndefined = nullptr);
/// Stack size of the function at the address: the largest absolute CFA offset
/// its FDE's own instructions define; -1 when no FDE covers it.
int64_t ELF_GetFrameSize(ELF_FILE* file, uint64_t address);
