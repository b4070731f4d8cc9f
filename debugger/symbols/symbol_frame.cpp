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
std::atomic<SymbolStackPieceResolver> g_stackResolver{nullptr};

// A register by its DWARF number: a float's f or s register is no general
// register's index (without a register description the number is the index).
bool ReadDwarfRegister(uint32_t dwarfReg, uint64_t* value) {
    const int index = CORE_RegIndexOfDwarfReg(dwarfReg);
    return SYM_ReadRegister(index >= 0 ? uint32_t(index) : dwarfReg, value);
}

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
    if (reg >= rules.size() || rules[reg].count == 0) return !callerSaved && ReadDwarfRegister(reg, value);
    const ELF_LOC_PIECE& p = rules[reg].pieces[0];
    uint64_t v = 0;
    switch (p.kind) {
    case ELF_LOC_REGISTER:
        if (p.reg == ELF_REG_SAME_VALUE) return ReadDwarfRegister(reg, value);
        if (p.reg == ELF_REG_UNDEFINED) return !callerSaved && ReadDwarfRegister(reg, value);
        return ReadDwarfRegister(p.reg, value);
    case ELF_LOC_REG_OFFSET:
        if (!ReadDwarfRegister(p.reg, &v)) return false;
        *value = v + uint64_t(p.offset);
        return true;
    case ELF_LOC_CFA_VALUE:
        if (cfa == ~0ull) return false;
        *value = cfa + uint64_t(p.offset);
        return true;
    case ELF_LOC_CFA:
        return cfa != ~0ull && SYM_ReadMemoryValue(cfa + uint64_t(p.offset), addrSize, value);
    default: return false;
    }
}

// Frame 0's caller, as far as frame 0's rules recover its registers.
class Frame0Caller final : public ELF_ExprFrame {
public:
    Frame0Caller(const std::vector<ELF_SYM_LOC>& rules, uint64_t cfa, uint64_t ra)
        : rules_(rules), cfa_(cfa), callPc_((ra & ~1ull) - 1) {}
    bool Register(uint32_t reg, uint64_t* value) override {
        // The caller's SP is where frame 0's CFA says the call left it.
        if (CORE_RegIndexOfDwarfReg(reg) == CORE_GetInfo().spRegIndex && cfa_ != ~0ull) {
            *value = cfa_;
            return true;
        }
        return CallerRegister(rules_, cfa_, reg, value);
    }
    bool GeneralRegister(uint32_t reg) override { return SYM_IsGeneralDwarfRegister(reg); }
    bool Memory(uint64_t address, uint32_t size, uint64_t* value) override {
        return SYM_ReadMemoryValue(address, size, value);
    }
    // The caller's CFA and frame base are those its own rules and frame-base
    // location give at its call, with its registers.
    bool FrameBase(uint64_t* value) override {
        ELF_SYM_LOC base{};
        {
            QMutexLocker lock(&ELFW_Mutex);
            const ELF_SYM_HANDLE function = ELFW_File ? ELFW_GetFuncByAddr(callPc_, false) : 0;
            if (!function) return false;
            base = ELF_GetSymLocation(function, callPc_);
        }
        return base.count == 1 && Value(base.pieces[0], value);
    }
    bool Cfa(uint64_t* value) override {
        ELF_SYM_LOC rule{};
        {
            QMutexLocker lock(&ELFW_Mutex);
            if (!ELFW_File) return false;
            rule = ELF_GetCfaRule(ELFW_File, callPc_);
        }
        return rule.count == 1 && rule.pieces[0].kind != ELF_LOC_CFA_VALUE && Value(rule.pieces[0], value);
    }
    // What the caller's own caller passed it in a register (a parameter passed
    // on as it came, DW_OP_entry_value in the call's value): the call stack's
    // frame 1 resolves it, when that frame is this caller (its SP this CFA).
    bool EntryValue(uint32_t reg, uint64_t* value) override {
        const SymbolStackPieceResolver stack = g_stackResolver.load();
        if (!stack || cfa_ == ~0ull) return false;
        ELF_LOC_PIECE sp{}, entry{}, r{};
        sp.kind = ELF_LOC_REG_OFFSET;
        sp.reg = CORE_LayerInfo().spReg;
        if (!stack(1, sp, false, &r) || r.kind != ELF_LOC_VALUE || r.value != cfa_) return false;
        entry.kind = ELF_LOC_ENTRY_VALUE;
        entry.nestedKind = ELF_LOC_REGISTER;
        entry.nestedReg = reg;
        if (!stack(1, entry, false, &r) || r.kind != ELF_LOC_VALUE) return false;
        *value = r.value;
        return true;
    }

private:
    bool Value(const ELF_LOC_PIECE& p, uint64_t* value) {
        uint64_t v = 0;
        switch (p.kind) {
        case ELF_LOC_REGISTER: return Register(p.reg, value);
        case ELF_LOC_REG_OFFSET:
            if (!Register(p.reg, &v)) return false;
            *value = v + uint64_t(p.offset);
            return true;
        case ELF_LOC_CFA_VALUE:
            if (!Cfa(&v)) return false;
            *value = v + uint64_t(p.offset);
            return true;
        default: return false;
        }
    }
    const std::vector<ELF_SYM_LOC>& rules_;
    uint64_t cfa_;
    uint64_t callPc_;
};

// Frame 0 itself: the core's registers.
class Frame0 final : public ELF_ExprFrame {
public:
    explicit Frame0(const CSymbolFrame& frame) : frame_(frame) {}
    bool Register(uint32_t reg, uint64_t* value) override { return ReadDwarfRegister(reg, value); }
    bool GeneralRegister(uint32_t reg) override { return SYM_IsGeneralDwarfRegister(reg); }
    bool Memory(uint64_t address, uint32_t size, uint64_t* value) override {
        return SYM_ReadMemoryValue(address, size, value);
    }
    bool FrameBase(uint64_t* value) override { return Known(frame_.frameBase, value); }
    bool Cfa(uint64_t* value) override { return Known(frame_.cfa, value); }
    bool EntryValue(uint32_t reg, uint64_t* value) override { return frame_.EntryValue(reg, value); }

private:
    static bool Known(uint64_t v, uint64_t* value) {
        *value = v;
        return v != ~0ull;
    }
    const CSymbolFrame& frame_;
};

}  // namespace

bool SYM_IsGeneralDwarfRegister(uint32_t dwarfReg) {
    return dwarfReg < (CORE_GetInfo().arch == CORE_ARCH_RISCV ? 32u : 16u);
}

bool SYM_ReadMemoryValue(uint64_t address, uint32_t size, uint64_t* value) {
    if (size == 0 || size > 8) return false;
    const QByteArray b = SYM_ReadMemory(address, size);
    if (b.size() != int(size)) return false;
    // Memory bytes come in target order.
    uint64_t v = 0;
    for (uint32_t i = 0; i < size; ++i) {
        const uint32_t at = ELFW_GetByteOrder() == 1 ? size - 1 - i : i;
        v |= uint64_t(uint8_t(b[int(at)])) << (8 * i);
    }
    *value = v;
    return true;
}

ELF_LOC_PIECE SYM_EvalExpressionPiece(const ELF_LOC_PIECE& piece, ELF_ExprFrame& frame) {
    ELF_LOC_PIECE out{};
    out.kind = ELF_LOC_NONE;
    out.size = piece.size;
    ELF_EXPR expr;
    if (piece.kind != ELF_LOC_EXPRESSION || !ELF_GetExpression(uint32_t(piece.value), &expr)) return out;
    const ELF_EXPR_RESULT r = ELF_EvalExpression(expr, frame);
    switch (r.kind) {
    case ELF_EXPR_MEMORY: out.kind = ELF_LOC_ADDRESS, out.address = r.value; break;
    case ELF_EXPR_VALUE: out.kind = ELF_LOC_VALUE, out.value = r.value; break;
    case ELF_EXPR_REGISTER: out.kind = ELF_LOC_REGISTER, out.reg = r.reg; break;
    default: break;
    }
    return out;
}

namespace {

// A call site's value (of a parameter, or the address called) as the caller's frame gives it.
bool CallSiteValue(const ELF_LOC_PIECE& p, ELF_ExprFrame& caller, uint64_t* value) {
    uint64_t v = 0;
    switch (p.kind) {
    case ELF_LOC_VALUE: *value = p.value; return true;
    case ELF_LOC_REG_OFFSET:
        if (!caller.Register(p.reg, &v)) return false;
        *value = v + uint64_t(p.offset);
        return true;
    case ELF_LOC_CFA_VALUE:
        if (!caller.Cfa(&v)) return false;
        *value = v + uint64_t(p.offset);
        return true;
    case ELF_LOC_COMPUTED: {
        // An address in the caller's frame (DW_OP_fbreg N: a local the caller passed by address).
        const bool base = p.nestedKind == ELF_LOC_FRAME_BASE ? caller.FrameBase(&v)
                          : p.nestedKind == ELF_LOC_CFA_VALUE ? caller.Cfa(&v)
                                                               : false;
        if (!base) return false;
        *value = v + uint64_t(p.nestedOffset);
        return true;
    }
    case ELF_LOC_ENTRY_VALUE: {
        // What the caller itself was passed in a register, passed on.
        ELF_CALL_ARG passed;
        if (!ELF_EntryValueArg(p, &passed) || passed.parameter != 0 || !caller.EntryValue(passed.reg, &v)) return false;
        *value = v + uint64_t(p.offset);
        return true;
    }
    case ELF_LOC_EXPRESSION: {
        // A call-site value is a value even without DW_OP_stack_value.
        const ELF_LOC_PIECE e = SYM_EvalExpressionPiece(p, caller);
        if (e.kind != ELF_LOC_VALUE) return false;
        *value = e.value;
        return true;
    }
    default: return false;
    }
}

}  // namespace

bool SYM_CallSiteEntryValue(uint64_t returnAddress, ELF_SYM_HANDLE callee, const ELF_CALL_ARG& arg,
                            ELF_ExprFrame& caller, uint64_t* value) {
    const uint64_t ra = returnAddress & ~1ull;
    if (ra == 0 || !callee) return false;
    ELF_SYM_LOC site{};
    ELF_CALL_SITE_CALLEE called;
    uint64_t calleeEntry = 0;
    {
        QMutexLocker lock(&ELFW_Mutex);
        if (!ELFW_File) return false;
        // The call lies just before the return address.
        const ELF_SYM_HANDLE function = ELFW_GetFuncByAddr(ra - 1, false);
        ELF_FILE* file = nullptr;
        ELF_FILE* calleeFile = nullptr;
        DWA_DIE die = function ? ELF_GetDieByHandle(function, &file) : nullptr;
        DWA_DIE calleeDie = ELF_GetDieByHandle(callee, &calleeFile);
        if (!die || !calleeDie || calleeFile != file) return false;
        // The site's values are those of the function it calls: a function
        // entered by a tail call returns to a call of the function that
        // branched to it, whose values are not its own.
        if (!ELF_GetCallSiteCallee(file, die, returnAddress, &called)) return false;
        if (called.origin != 0 && !ELF_IsFunctionDie(file, called.origin, calleeDie)) return false;
        calleeEntry = ELFW_GetSymAddr(callee, 0);
        if (!ELF_GetCallSiteArgValue(file, die, returnAddress, arg, &site) || site.count != 1) return false;
    }
    if (called.origin == 0) {
        // Called through a register or memory: the address the caller's frame gives.
        uint64_t target = 0;
        if (called.target.count != 1 || !CallSiteValue(called.target.pieces[0], caller, &target) ||
            (target & ~1ull) != (calleeEntry & ~1ull))
            return false;
    }
    return CallSiteValue(site.pieces[0], caller, value);
}

// The value a register had on entry to this frame's function: what the caller
// passed in it, as its call site records (DW_AT_call_value), evaluated with the
// caller's registers. Only frame 0 has its caller's registers at hand here.
bool CSymbolFrame::EntryValue(uint32_t reg, uint64_t* value) const {
    ELF_CALL_ARG arg;
    arg.reg = reg;
    return EntryArgValue(arg, value);
}

bool CSymbolFrame::EntryArgValue(const ELF_CALL_ARG& arg, uint64_t* value) const {
    uint64_t corePc = 0;
    if (!IsValid() || !SYM_ReadRegister(uint32_t(CORE_GetInfo().pcRegIndex), &corePc) || corePc != pc) return false;
    // The same code address in a deeper frame (a recursion) is another frame;
    // the call stack's own frame 0 is frame 0 whatever CFA it was given. The
    // rules below are the call-frame information's at pc: they go with the
    // CFA that information gives.
    const uint64_t ruleCfa = SYM_GetFrame0().cfa;
    if (stackIndex != 0 && cfa != ~0ull && ruleCfa != cfa) return false;
    std::vector<ELF_SYM_LOC> rules(64, ELF_SYM_LOC{});
    {
        QMutexLocker lock(&ELFW_Mutex);
        if (!ELFW_File) return false;
        const uint32_t n = ELF_GetRegisterRules(ELFW_File, pc, uint32_t(rules.size()), rules.data());
        if (n == 0) return false;
        rules.resize(n);
    }
    // The return address: the return-address column's rule, or the link
    // register when the column has none.
    const int32_t raColumn = ELF_GetCfiReturnReg();
    if (raColumn < 0) return false;
    uint64_t ra = 0;
    const ELF_SYM_LOC& raRule = rules[size_t(raColumn) < rules.size() ? size_t(raColumn) : 0];
    const bool raInRegister = size_t(raColumn) >= rules.size() || raRule.count == 0 ||
                              (raRule.pieces[0].kind == ELF_LOC_REGISTER &&
                               (raRule.pieces[0].reg == ELF_REG_UNDEFINED || raRule.pieces[0].reg == ELF_REG_SAME_VALUE));
    if (raInRegister ? !SYM_ReadRegister(uint32_t(raColumn), &ra) : !CallerRegister(rules, ruleCfa, uint32_t(raColumn), &ra))
        return false;
    Frame0Caller callerFrame(rules, ruleCfa, ra);
    return SYM_CallSiteEntryValue(ra, ELFW_GetFuncByAddr(pc, true), arg, callerFrame, value);
}

void SYM_SetRegisterReader(SymbolRegisterReader reader) { g_registers = reader; }

bool SYM_ReadRegister(uint32_t index, uint64_t* value) {
    SymbolRegisterReader r = g_registers.load();
    return r && r(index, value);
}

void SYM_SetFrameSource(SymbolFrameSource source) { g_frameSource = source; }

void SYM_SetStackPieceResolver(SymbolStackPieceResolver resolver) { g_stackResolver = resolver; }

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
        // A function's location is its frame base; an inline expansion has
        // none of its own: it lives in the frame of the function holding it.
        const ELF_SYM_HANDLE framed = ELFW_GetFuncByAddr(pc, true);
        const ELF_SYM_LOC base = ELF_GetSymLocation(framed ? framed : f.function, pc);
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

ELF_SYM_LOC CSymbolFrame::Resolve(const ELF_SYM_LOC& loc, bool keptThroughCall) const {
    ELF_SYM_LOC out = loc;
    // Frame 0's registers are the core's; a frame further up has the ones the
    // unwinder recovered, which the call stack knows.
    const SymbolStackPieceResolver stack = stackIndex > 0 ? g_stackResolver.load() : nullptr;
    for (uint32_t i = 0; i < loc.count && i < ELF_LOC_MAX_PIECES; ++i) {
        ELF_LOC_PIECE& p = out.pieces[i];
        const uint64_t size = p.size;
        auto none = [&] {
            p = ELF_LOC_PIECE{};
            p.kind = ELF_LOC_NONE;
            p.size = size;
        };
        switch (p.kind) {
        case ELF_LOC_REGISTER: case ELF_LOC_REG_OFFSET: case ELF_LOC_REG_INDIRECT: case ELF_LOC_COMPUTED:
        case ELF_LOC_ENTRY_VALUE: case ELF_LOC_EXPRESSION:
            if (stackIndex > 0) {
                ELF_LOC_PIECE r{};
                if (stack && stack(stackIndex, p, keptThroughCall, &r)) p = r, p.size = size;
                else none();
                continue;
            }
            break;
        default: break;
        }
        if (p.kind == ELF_LOC_REG_INDIRECT) {
            // Memory at a register plus an offset (DW_OP_breg): frame 0's register
            // is the core's, read now, as a caller frame's is by its rules.
            uint64_t v = 0;
            const bool known = (p.nestedKind == ELF_LOC_REG_OFFSET || p.nestedKind == ELF_LOC_REGISTER) &&
                               SYM_ReadRegister(uint32_t(p.nestedReg), &v);
            if (!known) continue;
            const int64_t offset = p.offset;
            const uint64_t address = v + uint64_t(p.nestedKind == ELF_LOC_REG_OFFSET ? p.nestedOffset : 0);
            p = ELF_LOC_PIECE{};
            p.kind = ELF_LOC_MEMORY;
            p.address = address;
            p.offset = offset;
            p.size = size;
            continue;
        }
        if (p.kind == ELF_LOC_ENTRY_VALUE) {
            // A register's (or a parameter's) value on entry, plus an offset, is the value.
            uint64_t v = 0;
            ELF_CALL_ARG arg;
            const bool known = ELF_EntryValueArg(p, &arg) && EntryArgValue(arg, &v);
            const uint64_t offset = uint64_t(p.offset);
            none();
            if (known) p.kind = ELF_LOC_VALUE, p.value = v + offset;
            continue;
        }
        if (p.kind == ELF_LOC_EXPRESSION) {
            Frame0 frame(*this);
            p = SYM_EvalExpressionPiece(p, frame);
            continue;
        }
        uint64_t base = ~0ull;
        uint32_t kind = ELF_LOC_ADDRESS;
        int64_t offset = p.offset;
        switch (p.kind) {
        case ELF_LOC_FRAME_BASE: base = frameBase; break;
        case ELF_LOC_CFA: base = cfa; break;
        case ELF_LOC_CFA_VALUE: base = cfa, kind = ELF_LOC_VALUE; break;
        case ELF_LOC_COMPUTED:
            // An address in the frame is the value (DW_OP_fbreg; DW_OP_stack_value).
            if (p.nestedKind == ELF_LOC_FRAME_BASE) base = frameBase;
            else if (p.nestedKind == ELF_LOC_CFA) base = cfa;
            else continue;
            kind = ELF_LOC_VALUE;
            offset = p.nestedOffset;
            break;
        default: continue;
        }
        if (base == ~0ull) return ELF_SYM_LOC{};
        const uint64_t a = base + uint64_t(offset);
        p = ELF_LOC_PIECE{};
        p.kind = kind;
        p.size = size;
        if (kind == ELF_LOC_VALUE) p.value = a;
        else p.address = a;
    }
    return out;
}
