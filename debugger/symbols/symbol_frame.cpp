#include "symbol_frame.h"

#include <QMutex>

#include <atomic>
#include <cstring>
#include <vector>

#include "core_layer.h"
#include "core_regs.h"
#include "elf_cfi.h"
#include "elf_sym_attrs.h"
#include "elfw_addr_ranges.h"
#include "elfw_func_lookup.h"
#include "elfw_state.h"
#include "symbol.h"

namespace {

std::atomic<SymbolRegisterReader> g_registers{nullptr};
std::atomic<SymbolFrameSource> g_frameSource{nullptr};

// The value of a register or register-plus-offset piece (a CFA or a frame base).
uint64_t PieceValue(const ELF_LOC_PIECE& p, uint64_t cfa) {
    uint64_t v = 0;
    switch (p.kind) {
    case ELF_LOC_REGISTER: return SYM_ReadRegister(p.reg, &v) ? v : ~0ull;
    case ELF_LOC_REG_OFFSET: return SYM_ReadRegister(p.reg, &v) ? v + uint64_t(p.offset) : ~0ull;
    case ELF_LOC_CFA_VALUE: return cfa == ~0ull ? ~0ull : cfa + uint64_t(p.offset);
    case ELF_LOC_VALUE: return p.value;
    case ELF_LOC_ADDRESS: return p.address;
    default: return ~0ull;
    }
}

// The value the caller had in a register, by this frame's rules (frame 0:
// the core's registers are this frame's). A register the rules do not
// mention keeps its value unless a call may change it.
bool CallerRegister(const std::vector<ELF_SYM_LOC>& rules, uint64_t cfa, uint32_t reg, uint64_t* value) {
    const CORE_STATIC_INFO& core = CORE_LayerInfo();
    const uint32_t addrSize = CORE_GetInfo().addrSize ? CORE_GetInfo().addrSize : 4;
    const bool callerSaved = reg < 64 && ((core.callerSavedRegs >> reg) & 1);
    if (reg >= rules.size() || rules[reg].count == 0) return !callerSaved && SYM_ReadRegister(reg, value);
    const ELF_LOC_PIECE& p = rules[reg].pieces[0];
    uint64_t v = 0;
    switch (p.kind) {
    case ELF_LOC_REGISTER:
        if (p.reg == ELF_REG_SAME_VALUE) return SYM_ReadRegister(reg, value);
        if (p.reg == ELF_REG_UNDEFINED) return !callerSaved && SYM_ReadRegister(reg, value);
        return SYM_ReadRegister(p.reg, value);
    case ELF_LOC_REG_OFFSET:
        if (!SYM_ReadRegister(p.reg, &v)) return false;
        *value = v + uint64_t(p.offset);
        return true;
    case ELF_LOC_CFA_VALUE:
        if (cfa == ~0ull) return false;
        *value = cfa + uint64_t(p.offset);
        return true;
    case ELF_LOC_CFA: {
        if (cfa == ~0ull) return false;
        const QByteArray b = SYM_ReadMemory(cfa + uint64_t(p.offset), addrSize);
        if (b.size() != int(addrSize) || addrSize > 8) return false;
        // Memory bytes come in target order.
        for (uint32_t i = 0; i < addrSize; ++i) {
            const uint32_t at = ELFW_GetByteOrder() == 1 ? addrSize - 1 - i : i;
            v |= uint64_t(uint8_t(b[int(at)])) << (8 * i);
        }
        *value = v;
        return true;
    }
    default: return false;
    }
}

}  // namespace

// The value a register had on entry to this frame's function: what the caller
// passed in it, as its call site records (DW_AT_call_value), evaluated with the
// caller's registers. Only frame 0 has its caller's registers at hand here.
bool CSymbolFrame::EntryValue(uint32_t reg, uint64_t* value) const {
    uint64_t corePc = 0;
    if (!IsValid() || !SYM_ReadRegister(uint32_t(CORE_GetInfo().pcRegIndex), &corePc) || corePc != pc) return false;
    // The same code address in a deeper frame (a recursion) is another frame.
    if (cfa != ~0ull && SYM_GetFrame0().cfa != cfa) return false;
    QMutexLocker lock(&ELFW_Mutex);
    if (!ELFW_File) return false;
    std::vector<ELF_SYM_LOC> rules(64, ELF_SYM_LOC{});
    const uint32_t n = ELF_GetRegisterRules(ELFW_File, pc, uint32_t(rules.size()), rules.data());
    if (n == 0) return false;
    rules.resize(n);
    // The return address: the return-address column's rule, or the link
    // register when the column has none.
    const int32_t raColumn = ELF_GetCfiReturnReg();
    if (raColumn < 0) return false;
    uint64_t ra = 0;
    const ELF_SYM_LOC& raRule = rules[size_t(raColumn) < rules.size() ? size_t(raColumn) : 0];
    const bool raInRegister = size_t(raColumn) >= rules.size() || raRule.count == 0 ||
                              (raRule.pieces[0].kind == ELF_LOC_REGISTER &&
                               (raRule.pieces[0].reg == ELF_REG_UNDEFINED || raRule.pieces[0].reg == ELF_REG_SAME_VALUE));
    if (raInRegister ? !SYM_ReadRegister(uint32_t(raColumn), &ra) : !CallerRegister(rules, cfa, uint32_t(raColumn), &ra))
        return false;
    if ((ra & ~1ull) == 0) return false;
    // The call lies just before the return address.
    const ELF_SYM_HANDLE caller = ELFW_GetFuncByAddr((ra & ~1ull) - 1, false);
    ELF_FILE* file = nullptr;
    DWA_DIE die = caller ? ELF_GetDieByHandle(caller, &file) : nullptr;
    ELF_SYM_LOC site{};
    if (!die || !ELF_GetCallSiteValue(file, die, ra, reg, &site) || site.count != 1) return false;
    const ELF_LOC_PIECE& p = site.pieces[0];
    if (p.kind == ELF_LOC_VALUE) {
        *value = p.value;
        return true;
    }
    if (p.kind == ELF_LOC_REG_OFFSET) {
        uint64_t v = 0;
        if (!CallerRegister(rules, cfa, p.reg, &v)) return false;
        *value = v + uint64_t(p.offset);
        return true;
    }
    return false;
}

void SYM_SetRegisterReader(SymbolRegisterReader reader) { g_registers = reader; }

bool SYM_ReadRegister(uint32_t index, uint64_t* value) {
    SymbolRegisterReader r = g_registers.load();
    return r && r(index, value);
}

void SYM_SetFrameSource(SymbolFrameSource source) { g_frameSource = source; }

CSymbolFrame SYM_MakeFrame(uint64_t pc, uint64_t cfa) {
    CSymbolFrame f;
    f.pc = pc;
    if (pc == ~0ull) return f;
    QMutexLocker lock(&ELFW_Mutex);
    if (!ELFW_File) return f;
    if (cfa == ~0ull) {
        const ELF_SYM_LOC rule = ELF_GetCfaRule(ELFW_File, pc);
        if (rule.count == 1) cfa = PieceValue(rule.pieces[0], ~0ull);
    }
    f.cfa = cfa;
    f.function = ELFW_GetFuncByAddr(pc, false);
    if (f.function) {
        // A function's location is its frame base.
        const ELF_SYM_LOC base = ELF_GetSymLocation(f.function, pc);
        if (base.count == 1) f.frameBase = PieceValue(base.pieces[0], cfa);
    }
    return f;
}

CSymbolFrame SYM_GetFrame0() {
    uint64_t pc = 0;
    if (!SYM_ReadRegister(uint32_t(CORE_GetInfo().pcRegIndex), &pc)) return CSymbolFrame{};
    return SYM_MakeFrame(pc, ~0ull);
}

CSymbolFrame SYM_GetSelectedFrame() {
    CSymbolFrame f;
    if (SymbolFrameSource source = g_frameSource.load(); source && source(&f) && f.IsValid()) return f;
    return SYM_GetFrame0();
}

ELF_SYM_LOC CSymbolFrame::Resolve(const ELF_SYM_LOC& loc) const {
    ELF_SYM_LOC out = loc;
    for (uint32_t i = 0; i < loc.count && i < ELF_LOC_MAX_PIECES; ++i) {
        ELF_LOC_PIECE& p = out.pieces[i];
        uint64_t base = ~0ull;
        uint32_t kind = ELF_LOC_ADDRESS;
        if (p.kind == ELF_LOC_ENTRY_VALUE) {
            // A register's value on entry, plus an offset, is the value.
            uint64_t v = 0;
            const bool known = p.nestedKind == ELF_LOC_REGISTER && EntryValue(uint32_t(p.nestedReg), &v);
            const uint64_t size = p.size, offset = uint64_t(p.offset);
            p = ELF_LOC_PIECE{};
            p.kind = known ? ELF_LOC_VALUE : ELF_LOC_NONE;
            p.size = size;
            if (known) p.value = v + offset;
            continue;
        }
        switch (p.kind) {
        case ELF_LOC_FRAME_BASE: base = frameBase; break;
        case ELF_LOC_CFA: base = cfa; break;
        case ELF_LOC_CFA_VALUE: base = cfa, kind = ELF_LOC_VALUE; break;
        default: continue;
        }
        if (base == ~0ull) return ELF_SYM_LOC{};
        const uint64_t a = base + uint64_t(p.offset);
        const uint64_t size = p.size;
        p = ELF_LOC_PIECE{};
        p.kind = kind;
        p.size = size;
        if (kind == ELF_LOC_VALUE) p.value = a;
        else p.address = a;
    }
    return out;
}
