#pragma once
/// Caller-register rules from instruction analysis: for every instruction of a
/// function, where each register's value at the function's entry (the
/// caller's value) is at that instruction: still in a register, the stack
/// pointer plus an offset, or saved on the stack. The rules are derived along
/// the function's execution path tree from its entry, one instruction's effect
/// at a time, and kept in a process-wide cache by code address, so each
/// address of a program is analysed once. The unwinder uses them when the
/// program file has no call-frame information for a function.
///
/// Rule entries are locations of one piece: kind 0 unknown; kind 4 in the
/// register named by the piece; kind 5 that register's current value plus the
/// offset (the stack pointer's rule: caller SP = SP + offset); kind 10 saved in
/// memory at the current SP plus the offset. GUI thread only.

#include <cstdint>
#include <vector>

#include "core_plugin.h"
#include "elf_location.h"

class CExecutionPathNode;

/// The register roles of the core: count, stack pointer, link register, PC,
/// stack slot size (bytes of one pushed register), bytes of an analysis
/// record's register sets, the registers a call may change, and the
/// floating-point registers the analysis follows: floatRegs of them from entry
/// (and register-set bit) floatBit on, the first of DWARF number floatDwarf,
/// each 8 bytes on the stack. On ARM they are the d registers (d n at bit
/// kCoreDoubleRegBit + n, DWARF 256 + n), whose single halves s k are DWARF
/// singleDwarf + k; on RISC-V the f registers, numbered as in DWARF.
struct RegRuleCore {
    uint32_t regCount = 16;
    uint32_t sp = 13;
    uint32_t lr = 14;
    uint32_t pc = 15;
    uint32_t slotSize = 4;
    uint32_t regSetBytes = kCoreRegSetBytes;
    uint64_t callerSaved = 0x500F;
    uint32_t floatBit = kCoreDoubleRegBit;
    uint32_t floatRegs = 32;
    uint32_t floatDwarf = 256;
    uint32_t singleDwarf = 64;  ///< 0: the float registers have no single halves of their own number
};
/// Entries of a rule set: the unwindable registers, and the float registers after them.
uint32_t REGRULES_EntryCount(uint32_t unwindRegs);
/// The roles from a core-support plug-in's static information.
RegRuleCore REGRULES_CoreFromInfo(const CORE_STATIC_INFO& info);
/// The roles the rules are derived with (the core layer's once a plug-in is
/// loaded, until then the ones last set).
void REGRULES_SetCore(const RegRuleCore& core);
const RegRuleCore& REGRULES_Core();

/// The rules at one code address.
struct RegRuleSet {
    uint32_t count = 0;  ///< entries
    uint32_t used = 0;   ///< entries that carry rules
    uint8_t flags[2] = {};
    uint64_t callerSp = ~0ull;
    uint64_t callerPc = ~0ull;
    std::vector<ELF_SYM_LOC> entries;  ///< by register number
};

/// A set of count zeroed entries; null when memory runs out.
RegRuleSet* REGRULES_Create(uint32_t count);
void REGRULES_Free(RegRuleSet* rules);
/// Copies used count, flags, caller SP and PC and the first min(count) entries.
void REGRULES_Copy(RegRuleSet* dst, const RegRuleSet* src);

bool INSTINFO_HasSrcReg(const CORE_INST_INFO& insn, uint32_t r);
bool INSTINFO_IsOnlySrcReg(const CORE_INST_INFO& insn, uint32_t r);
bool INSTINFO_IsOnlyDstReg(const CORE_INST_INFO& insn, uint32_t r);
bool INSTINFO_HasNoDstReg(const CORE_INST_INFO& insn);

/// The effect of pushing or popping register r.
void REGRULES_Push(RegRuleSet* rules, uint32_t r);
void REGRULES_Pop(RegRuleSet* rules, uint32_t r);
/// after := before with one instruction applied.
void REGRULES_ApplyInst(const CORE_INST_INFO& insn, const RegRuleSet* before, RegRuleSet* after);
/// The rules at a tree node: from its first parent's cached rules and the
/// parent's instruction, or the entry rules at the root.
void REGRULES_FromPredecessor(const CExecutionPathNode* node, RegRuleSet* rules);
/// Caches rules (count entries each) for every analysed node of the tree that
/// has none yet. Walks without recursion, whatever the tree's depth.
void REGRULES_BuildTree(const CExecutionPathNode* root, uint32_t count);

/// The process-wide cache. Insert takes ownership (and replaces).
void RULECACHE_Insert(uint64_t address, RegRuleSet* rules);
bool RULECACHE_Contains(uint64_t address);
const RegRuleSet* RULECACHE_Get(uint64_t address);
void RULECACHE_Clear();
