#include "symbol_frame.h"

#include <QMutex>

#include <atomic>

#include "core_regs.h"
#include "elf_cfi.h"
#include "elf_sym_attrs.h"
#include "elfw_func_lookup.h"
#include "elfw_state.h"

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

}  // namespace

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
    for (uint32_t i = 0; i < loc.count && i < 2; ++i) {
        ELF_LOC_PIECE& p = out.pieces[i];
        uint64_t base = ~0ull;
        uint32_t kind = ELF_LOC_ADDRESS;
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
