#include "inst_reg_rules.h"

#include <cstring>
#include <map>
#include <new>

#include "exec_path_tree.h"

namespace {

constexpr uint32_t kUnknown = 0;
constexpr uint32_t kInReg = ELF_LOC_REGISTER;
constexpr uint32_t kRegPlus = ELF_LOC_REG_OFFSET;
constexpr uint32_t kAtSp = ELF_LOC_MEMORY_OTHER;  // memory at SP + offset

RegRuleCore g_core;
// The cache owns its rule sets; they go with it when the process ends.
struct RuleCache : std::map<uint64_t, RegRuleSet*> {
    ~RuleCache() {
        for (auto& entry : *this) delete entry.second;
    }
};
RuleCache g_cache;

ELF_LOC_PIECE& P(RegRuleSet* s, uint32_t r) { return s->entries[r].pieces[0]; }

void SetRule(RegRuleSet* s, uint32_t r, uint32_t kind, uint32_t reg, int64_t offset) {
    ELF_SYM_LOC& e = s->entries[r];
    e = ELF_SYM_LOC{};
    e.count = 1;
    e.pieces[0].kind = kind;
    e.pieces[0].reg = reg;
    e.pieces[0].offset = offset;
}
void SetUnknown(RegRuleSet* s, uint32_t r) { SetRule(s, r, kUnknown, 0, 0); }

bool HasReg(const uint8_t* set, uint32_t r) {
    return r / 8 < g_core.regSetBytes && r / 8 < kCoreRegSetBytes && (set[r / 8] >> (r % 8)) & 1;
}
bool IsOnly(const uint8_t* set, uint32_t r) {
    if (!HasReg(set, r)) return false;
    for (uint32_t i = 0; i < g_core.regSetBytes && i < kCoreRegSetBytes; ++i) {
        const uint8_t own = (r / 8 == i) ? uint8_t(1u << (r % 8)) : 0;
        if ((set[i] & ~own) != 0) return false;
    }
    return true;
}
bool IsEmpty(const uint8_t* set) {
    for (uint32_t i = 0; i < g_core.regSetBytes && i < kCoreRegSetBytes; ++i)
        if (set[i]) return false;
    return true;
}

CORE_INST_FLOW Flow(const CORE_INST_INFO& insn) {
    CORE_INST_FLOW f;
    std::memcpy(&f, insn.plugin, sizeof f);
    return f;
}

bool IsFloat(uint32_t r) { return r >= g_core.floatBit && r < g_core.floatBit + g_core.floatRegs; }
// Bytes of register r on the stack.
uint32_t SlotOf(uint32_t r) { return IsFloat(r) ? 8 : g_core.slotSize; }

// The stack pointer moved by `change` bytes (negative: down): the rules that
// lead through it are that much further from it.
void AdjustStack(RegRuleSet* s, int64_t change) {
    const uint32_t sp = g_core.sp;
    for (uint32_t i = 0; i < s->count; ++i) {
        ELF_LOC_PIECE& e = P(s, i);
        if (i == sp) {
            if ((e.kind == kInReg || e.kind == kRegPlus) && e.reg == sp) SetRule(s, i, kRegPlus, sp, e.offset - change);
            else SetUnknown(s, i);
        } else if (e.kind == kAtSp) {
            e.offset -= change;
        }
    }
}

// The highest register a set can name, bounded by the rule set's entries.
uint32_t SetLimit(const RegRuleSet* s) {
    const uint32_t bits = 8 * (g_core.regSetBytes < kCoreRegSetBytes ? g_core.regSetBytes : kCoreRegSetBytes);
    return s->count < bits ? s->count : bits;
}

}  // namespace

RegRuleCore REGRULES_CoreFromInfo(const CORE_STATIC_INFO& info) {
    RegRuleCore c;
    c.regCount = info.highestUnwindReg + 1;
    c.sp = info.spReg;
    c.lr = info.lrReg;
    c.pc = info.pcReg;
    c.slotSize = info.spRegSize ? info.spRegSize : info.regSize;
    c.regSetBytes = kCoreRegSetBytes;
    c.callerSaved = info.callerSavedRegs;
    // A core whose unwindable registers end below the double registers' bits has
    // them there (ARM). One whose registers reach them (RISC-V: x0-x31 and the
    // PC at 32) numbers its float registers by their DWARF numbers in the bits
    // above its own: f n is DWARF and bit 32 + n, and f0, in the PC's place, is
    // not followed (no callee saves the temporary ft0).
    if (c.regCount > kCoreDoubleRegBit) {
        const uint32_t bits = 8 * kCoreRegSetBytes;
        c.floatBit = c.floatDwarf = c.regCount;
        c.floatRegs = c.regCount < bits ? bits - c.regCount : 0;
        c.singleDwarf = 0;
    }
    return c;
}

uint32_t REGRULES_EntryCount(uint32_t unwindRegs) {
    const uint32_t withFloats = g_core.floatRegs ? g_core.floatBit + g_core.floatRegs : 0;
    return unwindRegs > withFloats ? unwindRegs : withFloats;
}

void REGRULES_SetCore(const RegRuleCore& core) { g_core = core; }
const RegRuleCore& REGRULES_Core() { return g_core; }

RegRuleSet* REGRULES_Create(uint32_t count) {
    RegRuleSet* s = new (std::nothrow) RegRuleSet;
    if (!s) return nullptr;
    try {
        s->entries.assign(count, ELF_SYM_LOC{});
    } catch (const std::bad_alloc&) {
        delete s;
        return nullptr;
    }
    s->count = count;
    return s;
}

void REGRULES_Free(RegRuleSet* rules) { delete rules; }

void REGRULES_Copy(RegRuleSet* dst, const RegRuleSet* src) {
    if (!dst || !src) return;
    dst->used = src->used;
    dst->flags[0] = src->flags[0];
    dst->flags[1] = src->flags[1];
    dst->callerSp = src->callerSp;
    dst->callerPc = src->callerPc;
    const uint32_t n = dst->count < src->count ? dst->count : src->count;
    for (uint32_t i = 0; i < n; ++i) dst->entries[i] = src->entries[i];
}

bool INSTINFO_HasSrcReg(const CORE_INST_INFO& insn, uint32_t r) { return HasReg(Flow(insn).srcRegs, r); }
bool INSTINFO_IsOnlySrcReg(const CORE_INST_INFO& insn, uint32_t r) { return IsOnly(Flow(insn).srcRegs, r); }
bool INSTINFO_IsOnlyDstReg(const CORE_INST_INFO& insn, uint32_t r) { return IsOnly(Flow(insn).dstRegs, r); }
bool INSTINFO_HasNoDstReg(const CORE_INST_INFO& insn) { return IsEmpty(Flow(insn).dstRegs); }

void REGRULES_Push(RegRuleSet* s, uint32_t r) {
    if (!s) return;
    const uint32_t sp = g_core.sp, pc = g_core.pc, w = SlotOf(r);
    bool spLost = false;
    for (uint32_t i = 0; i < s->count; ++i) {
        ELF_LOC_PIECE& e = P(s, i);
        if (i == r) {
            if (e.kind == kInReg && e.reg == sp) continue;
            if (e.kind == kInReg && e.reg == r) {
                SetRule(s, i, kAtSp, 0, 0);  // saved at the new stack top
            } else if (e.kind == kInReg) {
                spLost = true;  // the pushed value is not the caller's: the frame no longer adds up
            } else if (e.kind != kAtSp) {
                SetUnknown(s, i);
            }
        } else if (i != sp && i != pc && e.kind == kAtSp) {
            e.offset += w;
        }
    }
    if (sp >= s->count) return;
    ELF_LOC_PIECE& e = P(s, sp);
    if (spLost) SetUnknown(s, sp);
    else if (e.kind == kInReg && e.reg == sp) SetRule(s, sp, kRegPlus, sp, w);
    else if (e.kind == kRegPlus && e.reg == sp) e.offset += w;
    else if (e.kind != kUnknown) SetUnknown(s, sp);
}

void REGRULES_Pop(RegRuleSet* s, uint32_t r) {
    if (!s) return;
    const uint32_t sp = g_core.sp, pc = g_core.pc, w = SlotOf(r);
    if (r == sp) return;
    bool spLost = false;
    for (uint32_t i = 0; i < s->count; ++i) {
        ELF_LOC_PIECE& e = P(s, i);
        if (i == r) {
            if (e.kind == kAtSp) SetRule(s, i, kInReg, r, 0);  // restored into itself
            else if (e.kind == kInReg && e.reg == r) SetUnknown(s, i);  // overwritten by the pop
            else if (e.kind == kInReg) spLost = true;
            else SetUnknown(s, i);
        } else if (i != sp && i != pc && e.kind == kAtSp) {
            e.offset -= w;
        }
    }
    if (sp >= s->count) return;
    ELF_LOC_PIECE& e = P(s, sp);
    if (spLost) SetUnknown(s, sp);
    else if (e.kind == kInReg && e.reg == sp) SetRule(s, sp, kRegPlus, sp, -int64_t(w));
    else if (e.kind == kRegPlus && e.reg == sp) e.offset -= w;
    else SetUnknown(s, sp);
}

void REGRULES_ApplyInst(const CORE_INST_INFO& insn, const RegRuleSet* before, RegRuleSet* after) {
    if (!after) return;
    const CORE_INST_FLOW f = Flow(insn);
    if (!(f.regFlags & CORE_REGS_VALID)) {
        if (before) REGRULES_Copy(after, before);
        return;
    }
    const RegRuleCore& c = g_core;
    after->used = c.regCount;
    const uint32_t cls = insn.flags;
    const bool writes = f.regFlags & CORE_REGS_WRITES, understood = cls & CORE_CLASS_ANALYSED,
               spOp = f.regFlags & CORE_REGS_SP_OP, stores = f.regFlags & CORE_REGS_STORES;
    const bool call = (cls & (CORE_CLASS_ANALYSED | CORE_CLASS_FLOW | CORE_CLASS_CALL)) ==
                      (CORE_CLASS_ANALYSED | CORE_CLASS_FLOW | CORE_CLASS_CALL);
    const bool noDst = IsEmpty(f.dstRegs);
    auto copy = [&] {
        if (before) REGRULES_Copy(after, before);
    };
    const uint32_t limit = SetLimit(after);
    bool handled = true;
    if (writes && understood && spOp && IsOnly(f.srcRegs, c.sp) && IsOnly(f.dstRegs, c.sp)) {
        // A stack adjustment.
        copy();
        AdjustStack(after, f.offset);
    } else if (writes && understood && spOp && !IsEmpty(f.srcRegs) && IsOnly(f.dstRegs, c.sp)) {
        copy();  // a push: the highest register is stored first (furthest from the new top)
        // A pre-indexed store that moves the stack pointer further than its
        // registers take ("str r4, [sp, #-24]!"): the rest is an adjustment above them.
        uint32_t pushed = 0;
        for (uint32_t r = 0; r < limit; ++r) pushed += HasReg(f.srcRegs, r) ? SlotOf(r) : 0;
        if (f.offset < 0 && uint64_t(-int64_t(f.offset)) > pushed) AdjustStack(after, int64_t(f.offset) + pushed);
        for (uint32_t r = limit; r-- > 0;)
            if (HasReg(f.srcRegs, r)) REGRULES_Push(after, r);
    } else if (writes && understood && spOp && IsOnly(f.srcRegs, c.sp) && HasReg(f.dstRegs, c.sp)) {
        copy();  // a pop
        for (uint32_t r = limit; r-- > 0;)
            if (HasReg(f.dstRegs, r)) REGRULES_Pop(after, r);
    } else if (!writes && noDst && HasReg(f.srcRegs, c.sp) && stores) {
        copy();  // registers stored into the stack frame, the lowest at the offset and each next one above
        int64_t at = f.offset;
        for (uint32_t j = 0; j < limit; ++j) {
            if (j == c.sp || !HasReg(f.srcRegs, j)) continue;
            const int64_t slot = at;
            at += SlotOf(j);
            ELF_LOC_PIECE& e = P(after, j);
            if (e.kind == kInReg && e.reg == j) SetRule(after, j, kAtSp, 0, slot);
            else if ((e.kind == kInReg || e.kind == kRegPlus) && e.reg == c.sp) continue;
            else if (e.kind != kAtSp) SetUnknown(after, j);
        }
    } else if (call) {
        // The callee may change the caller-saved registers of the core.
        copy();
        for (uint32_t i = 0; i < after->count; ++i) {
            ELF_LOC_PIECE& e = P(after, i);
            const bool clobbered = i < 64 && ((c.callerSaved >> i) & 1);
            if (e.kind == kInReg) {
                if (clobbered && e.reg != c.sp) SetUnknown(after, i);
            } else if (e.kind == kRegPlus) {
                if (e.reg != c.sp) SetUnknown(after, i);
            } else if (e.kind != kAtSp) {
                SetUnknown(after, i);
            }
        }
    } else if (writes && !noDst) {
        copy();
        const bool loads = (f.regFlags & CORE_REGS_LOADS) && HasReg(f.srcRegs, c.sp);
        for (uint32_t r = 0; r < limit; ++r) {
            if (!HasReg(f.dstRegs, r)) continue;
            const ELF_LOC_PIECE& e = P(after, r);
            if ((e.kind == kInReg || e.kind == kRegPlus) && e.reg == c.sp) continue;
            // A load from the register's own save slot restores it into itself.
            if (e.kind == kAtSp && loads && e.offset == f.offset) {
                SetRule(after, r, kInReg, r, 0);
                continue;
            }
            if (e.kind == kAtSp) continue;
            SetUnknown(after, r);
        }
    } else if (understood && !writes && !spOp && !stores && noDst) {
        copy();
    } else {
        handled = false;  // after keeps what it held
    }
    (void)handled;
    // The return address always follows the link register.
    if (c.pc < after->count && c.lr < after->count) after->entries[c.pc] = after->entries[c.lr];
}

void REGRULES_FromPredecessor(const CExecutionPathNode* node, RegRuleSet* rules) {
    if (!node || !rules) return;
    for (uint32_t i = 0; i < rules->count; ++i) SetUnknown(rules, i);
    const RegRuleCore& c = g_core;
    if (node->parents.empty()) {
        // The function's entry: every register in itself, the caller's PC in the link register.
        rules->used = c.regCount;
        for (uint32_t i = 0; i < c.regCount && i < rules->count; ++i)
            SetRule(rules, i, kInReg, i == c.pc ? c.lr : i, 0);
        for (uint32_t i = c.floatBit; IsFloat(i) && i < rules->count; ++i) SetRule(rules, i, kInReg, i, 0);
        return;
    }
    const ExecPathNodeInfo& pred = node->parents.front()->info;
    if (pred.analysed != 1) return;
    REGRULES_ApplyInst(pred.inst, RULECACHE_Get(pred.address), rules);
}

void REGRULES_BuildTree(const CExecutionPathNode* root, uint32_t count) {
    if (!root) return;
    // Depth first, a node before its children, on an explicit stack.
    std::vector<const CExecutionPathNode*> stack{root};
    while (!stack.empty()) {
        const CExecutionPathNode* n = stack.back();
        stack.pop_back();
        if (n->info.analysed == 1 && !RULECACHE_Contains(n->info.address)) {
            if (RegRuleSet* s = REGRULES_Create(count)) {
                REGRULES_FromPredecessor(n, s);
                RULECACHE_Insert(n->info.address, s);
            }
        }
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(*it);
    }
}

void RULECACHE_Insert(uint64_t address, RegRuleSet* rules) {
    auto [it, added] = g_cache.try_emplace(address, rules);
    if (!added) {
        if (it->second != rules) REGRULES_Free(it->second);
        it->second = rules;
    }
}

bool RULECACHE_Contains(uint64_t address) { return g_cache.count(address) != 0; }

const RegRuleSet* RULECACHE_Get(uint64_t address) {
    auto it = g_cache.find(address);
    return it == g_cache.end() ? nullptr : it->second;
}

void RULECACHE_Clear() {
    while (!g_cache.empty()) {
        REGRULES_Free(g_cache.begin()->second);
        g_cache.erase(g_cache.begin());
    }
}
