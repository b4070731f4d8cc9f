#include "call_frame.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "app_log.h"
#include "call_stack.h"
#include "core_layer.h"
#include "core_regs.h"
#include "device.h"
#include "device_data_manager.h"
#include "device_program.h"
#include "elf_cfi.h"
#include "elf_dwarf_expr.h"
#include "elf_file.h"
#include "elf_sym_attrs.h"
#include "elfw_addr_ranges.h"
#include "elfw_func_lookup.h"
#include "elfw_scope_names.h"
#include "elfw_sym_props.h"
#include "elfw_src_queries.h"
#include "elfw_state.h"
#include "elfw_sym_queries.h"
#include "exec_path_tree.h"
#include "inst_reg_rules.h"
#include "number_format.h"
#include "symbol_frame.h"

namespace {

constexpr uint64_t kNone = ~0ull;
constexpr uint32_t kInlinedKind = 29;
constexpr uint32_t kSubprogramKind = 46;

// A register rule is a location of one piece: the value cache grid keeps the
// count and the first two pieces of each rule in its fixed-size entry.
constexpr uint32_t kRulePieces = 2;
constexpr size_t kRuleBytes = offsetof(ELF_SYM_LOC, pieces) + kRulePieces * sizeof(ELF_LOC_PIECE);
static_assert(kRuleBytes <= kValcacheLocationSize, "a register rule must fit a value cache grid entry");

CallFrameData* g_data = nullptr;
int g_unwindSetting = UNWINDING_SRC_AUTO;

const CORE_STATIC_INFO& Info() { return CORE_LayerInfo(); }
// The unwinder keeps each frame's PC (its value and its return-address rule)
// in the static info's PC slot. On ARM that is r15, the PC's own DWARF number;
// RISC-V's PC has none, and its slot 32 is f0 in a location. Such a register
// has no rule of its own (no frame information saves the caller-saved ft0):
// it keeps its value through every frame and reads as the core's.
bool IsPcSlotOnly(uint32_t reg) {
    return reg == Info().pcReg && CORE_RegIndexOfDwarfReg(reg) != CORE_GetInfo().pcRegIndex;
}
uint32_t RuleCount() { return Info().highestUnwindReg + 1; }
// The bytes a register's value takes: a general register the core's width (8
// in a 64-bit program, whatever the core-support layer's four-byte figures
// say), a floating-point register 8 (a double in a 64-bit f or d register; a
// single's bits are its low half).
uint32_t RegisterWidth(uint32_t reg) {
    if (!SYM_IsGeneralDwarfRegister(reg)) return 8;
    {
        QMutexLocker lock(&ELFW_Mutex);
        if (ELFW_File && ELF_GetFileClass(ELFW_File) == ELFCLASS64) return 8;
    }
    const uint32_t width = std::max(Info().regSize, Info().addrSize);
    return width == 0 ? 4 : std::min<uint32_t>(width, 8);
}
// ARM's d31 (DWARF 287) is the highest register a location names.
constexpr uint32_t kHighestDwarfReg = 287;

// A floating-point register a call may change under the calling convention
// (ARM: s0-s15, that is d0-d7, and d16-d31; RISC-V, f n at DWARF 32 + n: every
// one but fs0-fs11): no frame rule restores it, so a caller's value there is
// lost unless the callee's rules say where it was saved.
bool FloatRegLostInCall(uint32_t reg) {
    const RegRuleCore& core = REGRULES_Core();
    if (core.singleDwarf) {
        if (reg >= core.singleDwarf && reg - core.singleDwarf < 16) return true;
        const uint32_t d = reg - core.floatDwarf;
        return reg >= core.floatDwarf && (d < 8 || (d >= 16 && d < 32));
    }
    if (reg < 32 || reg >= 64) return false;
    const uint32_t n = reg - 32;
    return !(n == 8 || n == 9 || (n >= 18 && n <= 27));
}

// A core register a call may change (the core's caller-saved set: ARM r0-r3
// and r12, RISC-V's a and t registers), other than the stack pointer, the PC
// and the return-address register, which the unwinder follows itself.
bool CoreRegLostInCall(uint32_t reg) {
    const uint32_t lr = Info().lrReg;
    const int32_t ra = ELF_GetCfiReturnReg();
    if (reg >= 64 || reg == Info().spReg || reg == Info().pcReg || reg == lr || int32_t(reg) == ra) return false;
    return (Info().callerSavedRegs >> reg) & 1;
}

ELF_LOC_PIECE RegPiece(uint32_t reg) {
    ELF_LOC_PIECE p{};
    p.kind = ELF_LOC_REGISTER;
    p.reg = reg;
    return p;
}

ELF_SYM_LOC OnePiece(const ELF_LOC_PIECE& p) {
    ELF_SYM_LOC l{};
    l.count = 1;
    l.pieces[0] = p;
    return l;
}

bool IsRegisterPiece(const ELF_LOC_PIECE& p) { return p.kind == ELF_LOC_REGISTER || p.kind == ELF_LOC_REG_OFFSET; }

// A register-plus-offset piece's offset applied to what its register resolved to.
void ApplyOffset(ELF_LOC_PIECE* r, int64_t offset) {
    switch (r->kind) {
    case ELF_LOC_VALUE: r->value += uint64_t(offset); break;
    case ELF_LOC_ADDRESS:
        r->kind = ELF_LOC_MEMORY;
        r->offset = offset;
        break;
    case ELF_LOC_MEMORY:
    case ELF_LOC_REG_OFFSET:
    case ELF_LOC_REG_INDIRECT: r->offset += offset; break;
    case ELF_LOC_REGISTER:
        r->kind = ELF_LOC_REG_OFFSET;
        r->offset = offset;
        break;
    default: break;
    }
}

uint64_t RoundDown(uint64_t v, uint32_t align) { return align > 1 ? v - v % align : v; }

VALCACHE_CELL* Cell(int32_t row, int32_t index) {
    if (row < 0 || index < 0) return nullptr;
    return VALCACHE_GetCell(uint32_t(row), uint32_t(index));
}

// The plug-in writes rules in its interface's location record, which is the
// grid's rule record: the count and the first pieces of the debugger's own
// location layout.
static_assert(sizeof(CORE_LOC) == kValcacheLocationSize && kRuleBytes <= sizeof(CORE_LOC) &&
                  offsetof(ELF_SYM_LOC, pieces) == offsetof(CORE_LOC, pieces) &&
                  sizeof(ELF_LOC_PIECE) == sizeof(CORE_LOC_PIECE) &&
                  offsetof(ELF_LOC_PIECE, reg) == offsetof(CORE_LOC_PIECE, reg) &&
                  offsetof(ELF_LOC_PIECE, offset) == offsetof(CORE_LOC_PIECE, offset) &&
                  offsetof(ELF_LOC_PIECE, value) == offsetof(CORE_LOC_PIECE, value) &&
                  offsetof(ELF_LOC_PIECE, nestedOffset) == offsetof(CORE_LOC_PIECE, nestedOffset),
              "location record layout");
static_assert(uint32_t(ELF_LOC_MEMORY_OTHER) == uint32_t(CORE_LOC_SP_MEMORY) && ELF_REG_SAME_VALUE == CORE_REG_SAME_VALUE &&
                  ELF_REG_UNDEFINED == CORE_REG_LOST,
              "location kinds");

// The device data manager's reading of a one-piece location, with the piece's
// own offset left to the caller (a register-plus-offset or memory-plus-offset
// piece reads the register or the memory, and the caller adds the offset).
class DataManagerSource final : public CallFrameData {
public:
    int ReadSymData(const ELF_SYM_LOC& loc, uint32_t n, uint8_t* data) override {
        return CDeviceDataManager::GetInstance()->ReadSymData(CALLFRAME_ReadLocation(loc), n, nullptr, data);
    }
    int ReadSymDataAsync(CDeviceEventListener* listener, const ELF_SYM_LOC& loc, uint32_t n) override {
        // Frame reads go in one piece; without background memory access a
        // running target is halted for them. They are of the halt the
        // unwinding began at: one still queued when the target has been
        // resumed fails instead of reading a stack that is changing (and a
        // server that stops the core for any packet would end the run).
        const CDevice* dev = CDevice::Instance();
        const uint32_t flags = 16 | kMemAccessHaltedOnly | (dev && dev->IsBMASupported() ? 0 : 8);
        return CDeviceDataManager::GetInstance()->ReadSymDataAsync(listener, CALLFRAME_ReadLocation(loc), n, flags,
                                                                   nullptr);
    }
};

// Entry values of entry values (a caller passing on its own parameter, as a
// recursion does) follow the stack up this far.
constexpr int kMaxEntryValueDepth = 64;

bool EntryValueOf(const CCallFrame& f, const ELF_CALL_ARG& arg, uint64_t* value, int depth);

// A frame as a DWARF expression sees it: the registers the unwinder recovered
// for it, the target's memory, its CFA and frame base, its entry values.
class FrameForExpression final : public ELF_ExprFrame {
public:
    FrameForExpression(const CCallFrame& frame, int depth) : f_(frame), depth_(depth) {}
    bool Register(uint32_t reg, uint64_t* value) override {
        uint8_t failed = 1;
        return f_.ReadValue(reg, 8, value, &failed) == 0 && failed == 0;
    }
    bool GeneralRegister(uint32_t reg) override { return SYM_IsGeneralDwarfRegister(reg); }
    bool Memory(uint64_t address, uint32_t size, uint64_t* value) override {
        ELF_LOC_PIECE p{};
        p.kind = ELF_LOC_ADDRESS;
        p.address = address;
        return CALLFRAME_ReadValue(OnePiece(p), size, value);
    }
    bool FrameBase(uint64_t* value) override {
        *value = f_.FrameBase;
        return f_.bpState == FRAME_VALID;
    }
    bool Cfa(uint64_t* value) override {
        *value = f_.CFA;
        return f_.cfaState == FRAME_VALID;
    }
    bool EntryValue(uint32_t reg, uint64_t* value) override {
        ELF_CALL_ARG arg;
        arg.reg = reg;
        return EntryValueOf(f_, arg, value, depth_ + 1);
    }

private:
    const CCallFrame& f_;
    int depth_;
};

// What a register held on entry to the frame's function: what the caller's
// call site says it passed, evaluated in the caller's frame (the next one up).
// An inline expansion was never entered by a call: its entry values are those
// of the function it was expanded in, the first real frame outward (the same
// registers), entered by the call its return address names; the expansion's
// own return address is only the end of its code.
bool EntryValueOf(const CCallFrame& f, const ELF_CALL_ARG& arg, uint64_t* value, int depth) {
    if (depth > kMaxEntryValueDepth || f.row < 0 || f.row > 1) return false;
    const CCallFrame* entered = &f;
    while (entered->isInline) {
        const CCallFrame& outer = CCallStack::GetFrame(nullptr, entered->index + 1, f.row);
        if (outer.index != entered->index + 1 || outer.pcState != FRAME_VALID || outer.PC != f.PC) return false;
        entered = &outer;
    }
    if (entered->raState != FRAME_VALID) return false;
    const CCallFrame& caller = CCallStack::GetFrame(nullptr, entered->index + 1, f.row);
    if (caller.pcState != FRAME_VALID || caller.spState != FRAME_VALID) return false;
    FrameForExpression callerFrame(caller, depth);
    return SYM_CallSiteEntryValue(entered->RA, entered->funcHandle, arg, callerFrame, value);
}

}  // namespace

ELF_SYM_LOC CALLFRAME_ReadLocation(const ELF_SYM_LOC& loc) {
    ELF_SYM_LOC raw = loc;
    if (raw.count == 1) {
        ELF_LOC_PIECE& p = raw.pieces[0];
        if (p.kind == ELF_LOC_REG_OFFSET) p.kind = ELF_LOC_REGISTER, p.offset = 0;
        if (p.kind == ELF_LOC_MEMORY) p.kind = ELF_LOC_ADDRESS, p.offset = 0;
    }
    return raw;
}

uint64_t CALLFRAME_ValueOffset(const ELF_SYM_LOC& loc) {
    if (loc.count != 1) return 0;
    const uint32_t k = loc.pieces[0].kind;
    return k == ELF_LOC_MEMORY || k == ELF_LOC_REG_OFFSET || k == ELF_LOC_REG_INDIRECT ? uint64_t(loc.pieces[0].offset)
                                                                                        : 0;
}

bool CALLFRAME_ReadValue(const ELF_SYM_LOC& loc, uint32_t n, uint64_t* value) {
    uint8_t bytes[8] = {};
    if (n > 8) n = 8;
    if (CALLFRAME_ReadSymData(loc, n, bytes) != 0) return false;
    uint64_t v = 0;
    std::memcpy(&v, bytes, n);
    *value = v + CALLFRAME_ValueOffset(loc);
    return true;
}

int CallFrameData::ReadSymDataAsync(CDeviceEventListener* listener, const ELF_SYM_LOC& loc, uint32_t n) {
    uint8_t bytes[8] = {};
    if (n > 8) n = 8;
    if (ReadSymData(loc, n, bytes) != 0) {
        listener->OnReadSymDataFailed(loc, n, nullptr);
        return 1;
    }
    listener->OnReadSymDataDone(loc, n, nullptr, bytes);
    return 0;
}

namespace {

QString Hex(uint64_t v, int digits) { return UtilFormatHex(v, digits, true, false, false); }

}  // namespace

void CALLFRAME_SetDataSource(CallFrameData* source) { g_data = source; }

namespace {
CallFrameData& DataSource() {
    static DataManagerSource manager;
    return g_data ? *g_data : manager;
}
}  // namespace

int CALLFRAME_ReadSymData(const ELF_SYM_LOC& loc, uint32_t n, uint8_t* data) {
    return DataSource().ReadSymData(loc, n, data);
}

int CALLFRAME_ReadSymDataAsync(CDeviceEventListener* listener, const ELF_SYM_LOC& loc, uint32_t n) {
    return DataSource().ReadSymDataAsync(listener, loc, n);
}

void CALLFRAME_SetUnwindInfoSetting(int value) { g_unwindSetting = value; }

bool CALLFRAME_FamilyHasInstAnalysis(uint32_t family) {
    switch (family) {
    case 3: case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 14: case 15: case 20: return true;
    default: return false;
    }
}

int GetUnwindInfoSource() {
    switch (g_unwindSetting) {
    case UNWINDING_SRC_AUTO: {
        for (const QString& producer : ELFW_Producers)
            if (producer.split(' ', Qt::SkipEmptyParts).contains("GHS")) return 1;
        return CALLFRAME_FamilyHasInstAnalysis(CORE_SavedInitRecord().coreId >> 24) ? 2 : 1;
    }
    case UNWINDING_SRC_DWARF: return 1;
    case UNWINDING_SRC_INST_ANALYSIS: return 2;
    default: return -1;
    }
}

CCallFrame CCallFrame::Default() {
    CCallFrame f;
    f.regRuleCount = RuleCount();
    return f;
}

const CCallFrame& CCallFrame::Empty() {
    static const CCallFrame empty;  // regRuleCount 0
    return empty;
}

ELF_SYM_HANDLE CCallFrame::FunctionAtLevel() const {
    ELF_SYM_HANDLE h = pcState == FRAME_VALID ? ELFW_GetFuncByAddr(PC, false) : 0;
    if (h && inlineLevels > 0) {
        // The functions and expansions at the PC, outer ones first: this
        // frame's is that many levels outside the innermost expansion.
        QList<ELF_SYM_HANDLE> chain;
        for (const ELF_SYM_HANDLE f : ELFW_GetFuncsAtAddr(PC))
            if (ELFW_GetSymKind(f) == kInlinedKind || chain.isEmpty()) chain.push_back(f);
        // Where the outermost is itself an expansion (its code lies outside
        // the ranges of the function it was expanded in), the function that
        // holds it comes outside it: a level past the chain is never the
        // outermost expansion again.
        if (!chain.isEmpty() && ELFW_GetSymKind(chain.front()) == kInlinedKind)
            for (const ELF_SYM_HANDLE a : ELFW_GetAncestors(chain.front()))
                if (ELFW_GetSymKind(a) == kSubprogramKind) {
                    chain.push_front(a);
                    break;
                }
        const qsizetype at = chain.size() - 1 - inlineLevels;
        h = at >= 0 ? chain[at] : 0;
    }
    return h;
}

void CCallFrame::UpdateFunction() {
    const ELF_SYM_HANDLE h = FunctionAtLevel();
    funcHandle = h;
    isInline = h && ELFW_GetSymKind(h) == kInlinedKind;
    unreadExpansion = h && inlineLevels == 0 && !pluginUnwound ? ELFW_GetUnreadExpansion(PC) : 0;
    const AddrRange range = ELFW_GetSymAddrRange(h);
    if (VALCACHE_CELL* c = Cell(row, index)) {
        c->field1 = range.start;
        c->field2 = range.start + range.size < range.start ? kNone : range.start + range.size;
    }
}

ELF_SYM_LOC CCallFrame::GetRegLocation(uint32_t reg) const {
    const VALCACHE_CELL* c = Cell(row, index);
    if (!c || reg >= c->count || reg >= regRuleCount || !c->locations) return ELF_SYM_LOC{};
    ELF_SYM_LOC l{};
    std::memcpy(&l, c->locations + size_t(reg) * kValcacheLocationSize, kRuleBytes);
    l.count = std::min<uint32_t>(l.count, kRulePieces);
    return l;
}

ELF_SYM_LOC CCallFrame::GetFloatRegLocation(uint32_t reg) const {
    if (isInline || pluginUnwound || pcState != FRAME_VALID) return ELF_SYM_LOC{};
    const int source = ruleSource;
    if (source == 1) {
        for (const auto& [column, rule] : floatRules)
            if (column == reg) return rule;
        return ELF_SYM_LOC{};
    }
    if (source != 2) return ELF_SYM_LOC{};
    // The analysis follows the saves of the float registers: ARM's d registers
    // (DWARF 256 + n), which a location may also name by their single halves
    // s 2n and s 2n+1 (DWARF 64 + 2n and 65 + 2n), and RISC-V's f registers
    // (DWARF 32 + n).
    const RegRuleCore& core = REGRULES_Core();
    uint32_t n = 0, half = 0;
    if (reg >= core.floatDwarf && reg - core.floatDwarf < core.floatRegs) n = reg - core.floatDwarf;
    else if (core.singleDwarf && reg >= core.singleDwarf && reg - core.singleDwarf < 32)  // s0-s31
        n = (reg - core.singleDwarf) / 2, half = (reg - core.singleDwarf) % 2;
    else return ELF_SYM_LOC{};
    const RegRuleSet* s = RULECACHE_Get(UnwindPc());
    if (!s || core.floatBit + n >= s->count) return ELF_SYM_LOC{};
    ELF_SYM_LOC r = s->entries[core.floatBit + n];
    if (r.count != 1 || r.pieces[0].kind != ELF_LOC_MEMORY_OTHER) return ELF_SYM_LOC{};
    r.pieces[0].offset += 4 * int64_t(half);  // little-endian: the odd half is the high word
    return r;
}

ELF_LOC_PIECE CCallFrame::EvalNonRegister(const ELF_LOC_PIECE& p) const {
    ELF_LOC_PIECE r = p;
    auto valueOf = [&](uint32_t kind, uint64_t* v) {
        const uint32_t which = (kind - 7) % 3;  // 7/10 SP, 8/11 BP, 9/12 CFA
        const uint8_t state = which == 0 ? spState : which == 1 ? bpState : cfaState;
        *v = which == 0 ? SP : which == 1 ? FrameBase : CFA;
        return state == FRAME_VALID;
    };
    switch (p.kind) {
    case ELF_LOC_REG_INDIRECT: {
        ELF_LOC_PIECE n{};
        n.kind = p.nestedKind;
        n.address = p.nestedAddress;
        n.reg = uint32_t(p.nestedReg);
        n.offset = p.nestedOffset;
        const ELF_LOC_PIECE e = EvalPiece(n);
        uint64_t v = 0;
        if (ELF_IsPieceComplete(e) && CALLFRAME_ReadValue(OnePiece(e), CORE_GetRegionAccessSize(n.address), &v)) {
            r = ELF_LOC_PIECE{};
            r.kind = ELF_LOC_MEMORY;
            r.address = v;
            r.offset = p.offset;
        }
        break;
    }
    case 7: case 8: case ELF_LOC_CFA_VALUE: {
        uint64_t v;
        if (valueOf(p.kind, &v)) {
            r = ELF_LOC_PIECE{};
            r.kind = ELF_LOC_VALUE;
            r.value = v + uint64_t(p.offset);
        }
        break;
    }
    case ELF_LOC_MEMORY_OTHER: case ELF_LOC_FRAME_BASE: case ELF_LOC_CFA: {
        uint64_t v;
        if (valueOf(p.kind, &v)) {
            r = ELF_LOC_PIECE{};
            r.kind = ELF_LOC_ADDRESS;
            r.address = v + uint64_t(p.offset);
        }
        break;
    }
    case ELF_LOC_ENTRY_VALUE: {
        // What the caller passed in the register (or for the parameter), plus the offset.
        uint64_t v = 0;
        ELF_CALL_ARG arg;
        if (ELF_EntryValueArg(p, &arg) && EntryValueOf(*this, arg, &v, 0)) {
            r = ELF_LOC_PIECE{};
            r.kind = ELF_LOC_VALUE;
            r.value = v + uint64_t(p.offset);
        }
        break;
    }
    case ELF_LOC_EXPRESSION: {
        FrameForExpression frame(*this, 0);
        const ELF_LOC_PIECE e = SYM_EvalExpressionPiece(p, frame);
        r = e.kind == ELF_LOC_REGISTER ? EvalPiece(RegPiece(e.reg)) : e;
        break;
    }
    case ELF_LOC_COMPUTED: {
        ELF_LOC_PIECE n{};
        n.kind = p.nestedKind, n.address = p.nestedAddress, n.reg = uint32_t(p.nestedReg), n.offset = p.nestedOffset;
        // Only an address the frame could resolve is the value: an inner
        // location left unresolved has no address, and 0 would be made up.
        const ELF_LOC_PIECE e = EvalPiece(n);
        const bool address = e.kind == ELF_LOC_ADDRESS || e.kind == ELF_LOC_MEMORY;
        if (address || (e.kind == ELF_LOC_VALUE && n.kind != 0)) {
            r = ELF_LOC_PIECE{};
            r.kind = ELF_LOC_VALUE;
            r.value = address ? e.address + (e.kind == ELF_LOC_MEMORY ? uint64_t(e.offset) : 0) : e.value;
        }
        break;
    }
    default: break;
    }
    return r;
}

// A register piece is found through the inner frames' rules: each inner frame
// says where this frame's value of the register is kept. The walk is a loop,
// not a recursion, and stops at a frame whose SP or PC is itself the register
// asked for (both are known values of every built frame), so a register of a
// deep frame costs no stack and, for SP and PC, no walk at all.
ELF_LOC_PIECE CCallFrame::EvalPiece(const ELF_LOC_PIECE& piece, bool keptThroughCall) const {
    const CCallFrame* cur = this;
    ELF_LOC_PIECE p = piece;
    std::vector<int64_t> offsets;  // register-plus-offset pieces passed, outermost first
    ELF_LOC_PIECE r{};
    const uint32_t spReg = Info().spReg, pcReg = Info().pcReg;
    for (;;) {
        if (!IsRegisterPiece(p)) {
            r = cur->EvalNonRegister(p);
            break;
        }
        if (cur->row >= 0 && cur->row <= 1 && cur->index > 0 &&
            ((p.reg == spReg && cur->spState == FRAME_VALID) ||
             (p.reg == pcReg && !IsPcSlotOnly(p.reg) && cur->pcState == FRAME_VALID))) {
            r = ELF_LOC_PIECE{};
            r.kind = ELF_LOC_VALUE;
            r.value = (p.reg == spReg ? cur->SP : cur->PC) + (p.kind == ELF_LOC_REG_OFFSET ? uint64_t(p.offset) : 0);
            break;
        }
        const CCallFrame& d = CCallStack::GetFrame(nullptr, cur->index - 1, cur->row);
        if (d.pcState != FRAME_VALID || d.spState != FRAME_VALID || cur->row > 1) {
            r = p;  // the innermost frame's register is the core's
            break;
        }
        ELF_LOC_PIECE s{};
        // Registers beyond the cell's rules (the floating-point ones, and RISC-V's
        // f0, whose DWARF number is the PC's slot) take a rule of their own.
        const bool noSlot = IsPcSlotOnly(p.reg) || p.reg >= d.regRuleCount;
        const ELF_SYM_LOC rule = noSlot ? d.GetFloatRegLocation(p.reg) : d.GetRegLocation(p.reg);
        const bool lost = !keptThroughCall && !d.isInline && !d.pluginUnwound &&
                          (noSlot ? FloatRegLostInCall(p.reg) : CoreRegLostInCall(p.reg));
        if ((rule.count == 0 || rule.pieces[0].kind == 0) && lost) s = RegPiece(ELF_REG_UNDEFINED);
        else if (rule.count == 0 || rule.pieces[0].kind == 0) s = RegPiece(ELF_REG_SAME_VALUE);
        else s = rule.pieces[0];
        if (IsRegisterPiece(s) && s.reg == ELF_REG_SAME_VALUE) {
            cur = &d;
            continue;
        }
        if (IsRegisterPiece(s) && s.reg == ELF_REG_UNDEFINED) {
            r = ELF_LOC_PIECE{};
            offsets.clear();
            break;
        }
        if (p.kind == ELF_LOC_REG_OFFSET) offsets.push_back(p.offset);
        cur = &d;
        p = s;
    }
    for (auto it = offsets.rbegin(); it != offsets.rend(); ++it) ApplyOffset(&r, *it);
    if (r.kind == 0 && piece.kind != 0)
        LogToFile("Failed to evaluate register data location: " +
                  ELFW_FormatCfaRule(OnePiece(piece), true, Info().addrSize ? Info().addrSize : 4));
    return r;
}

ELF_SYM_LOC CCallFrame::EvalLocation(const ELF_SYM_LOC& loc) const {
    ELF_SYM_LOC out = loc;
    for (uint32_t i = 0; i < loc.count && i < ELF_LOC_MAX_PIECES; ++i) out.pieces[i] = EvalPiece(loc.pieces[i]);
    return out;
}

bool CCallFrame::SharesInlineRegisters() const {
    if (isInline) return true;
    if (index <= 0) return false;
    const CCallFrame& callee = CCallStack::GetFrame(nullptr, index - 1, row);
    return callee.isInline && callee.pcState == FRAME_VALID;
}

int CCallFrame::ReadValue(uint32_t reg, uint32_t n, void* dst, uint8_t* failed) const {
    uint64_t value = 0;
    int result = -1;
    uint8_t fail = 1;
    const VALCACHE_CELL* frame0 = VALCACHE_GetCell(0, 0);
    if (index == 0 && frame0 && reg < frame0->count && frame0->flags[reg] == 1) {
        value = 0, fail = 1, result = -1;
    } else if (reg == Info().spReg) {
        value = SP, fail = spState, result = 0;
    } else if (reg == Info().pcReg && !IsPcSlotOnly(reg)) {
        value = PC, fail = pcState, result = 0;
    } else if (int32_t(reg) == ELF_GetCfiReturnReg() && raState == FRAME_VALID && !SharesInlineRegisters()) {
        value = RA, fail = 0, result = 0;
    } else {
        const ELF_SYM_LOC l = EvalLocation(OnePiece(RegPiece(reg)));
        const uint32_t size = RegisterWidth(reg);
        if (ELF_IsLocationComplete(l) && CALLFRAME_ReadValue(l, size, &value)) result = 0;
        else value = 0;
        fail = result != 0;
    }
    if (dst) std::memcpy(dst, &value, n < 8 ? n : 8);
    if (failed) *failed = fail;
    return result;
}

void CCallFrame::EvalFrameBaseLocation() {
    if (pcState != FRAME_VALID) return;
    const ELF_SYM_HANDLE f = ELFW_GetFuncByAddr(PC, true);
    if (!f) return;
    ELF_SYM_LOC l = ELFW_GetSymLocation(f, PC);
    l = EvalLocation(l);
    const uint32_t s = Info().spRegSize;
    if (ELF_IsSimpleLocation(l) && ELF_IsLocationComplete(l) && s != 0 && l.pieces[0].address % s != 0) {
        const uint64_t a = l.pieces[0].address;
        const int digits = int(2 * (Info().addrSize ? Info().addrSize : 4));
        LogToFile("function base pointer memory location not word-aligned. Function @ " +
                  Hex(ELFW_GetSymAddr(f, 0), digits) + " BP @ " + Hex(a, digits));
        l.pieces[0].address = a - a % s;
    }
    frameBaseLoc = l;
}

uint64_t CCallFrame::UnwindPc() const {
    uint64_t pc = PC;
    for (int j = index - 1; j >= 0; --j) {
        const CCallFrame& inner = CCallStack::GetFrame(nullptr, j, row);
        if (!inner.isInline || inner.pcState != FRAME_VALID) break;
        pc = inner.PC;
    }
    return pc;
}

bool CCallFrame::UnwindFromCfi(UNWIND_RECORD* record, ELF_SYM_LOC* rules) {
    QMutexLocker lock(&ELFW_Mutex);
    if (!ELFW_File) return false;
    // One read for every register a location can name: the cell's rules, and
    // the floating-point registers' beyond them (kept with the frame).
    static std::vector<ELF_SYM_LOC> all;
    all.assign(std::max(kHighestDwarfReg + 1, record->capacity), ELF_SYM_LOC{});
    bool outermost = false;
    const uint32_t read = ELF_GetRegisterRules(ELFW_File, UnwindPc(), uint32_t(all.size()), all.data(), &outermost);
    const uint32_t n = std::min(read, record->capacity);
    if (n == 0) return false;
    std::copy(all.begin(), all.begin() + n, rules);
    for (uint32_t column = 0; column < read; ++column) {
        const ELF_SYM_LOC& r = all[column];
        // A register the information does not mention keeps its value, as gdb reads it.
        if (r.count == 0 || (IsRegisterPiece(r.pieces[0]) && r.pieces[0].reg == ELF_REG_UNDEFINED)) continue;
        if (column >= record->capacity || IsPcSlotOnly(column)) floatRules.emplace_back(column, r);
    }
    // The caller's PC is the return address: the rule of the return-address column.
    // A return-address column without a rule (a function that keeps the
    // return address in the link register throughout) leaves it there; one the
    // program marks undefined has no caller (the outermost frame): the PC's rule is lost.
    const int32_t ra = ELF_GetCfiReturnReg();
    const uint32_t pc = Info().pcReg;
    if (ra >= 0 && uint32_t(ra) < n && pc < n && uint32_t(ra) != pc) {
        const ELF_SYM_LOC& r = rules[ra];
        const bool none = r.count == 0 || (IsRegisterPiece(r.pieces[0]) && r.pieces[0].reg == ELF_REG_UNDEFINED);
        rules[pc] = outermost ? OnePiece(RegPiece(ELF_REG_UNDEFINED)) : none ? OnePiece(RegPiece(uint32_t(ra))) : r;
    }
    // A register the frame information does not mention keeps its value when
    // the calling convention makes the callee preserve it (the compiler
    // describes only the registers a function saves); one a call may change
    // (the core's caller-saved set) is lost in the caller.
    const uint64_t callerSaved = Info().callerSavedRegs;
    for (uint32_t i = 0; i < n; ++i) {
        ELF_SYM_LOC& r = rules[i];
        const bool clobbered = i < 64 && ((callerSaved >> i) & 1);
        if (i != pc && i != Info().spReg && !clobbered && r.count == 1 && IsRegisterPiece(r.pieces[0]) &&
            r.pieces[0].reg == ELF_REG_UNDEFINED)
            r = OnePiece(RegPiece(ELF_REG_SAME_VALUE));
    }
    record->filled = n;
    return true;
}

// Whether the analysis's rules lead to the caller: a stack pointer rule that
// is the stack pointer itself, or it plus an offset, and a return-address rule.
static bool AnalysisFindsCaller(const std::vector<ELF_SYM_LOC>& rules) {
    const uint32_t sp = Info().spReg, pc = Info().pcReg;
    if (sp >= rules.size() || pc >= rules.size()) return false;
    const ELF_SYM_LOC& s = rules[sp];
    const ELF_SYM_LOC& p = rules[pc];
    return s.count == 1 && IsRegisterPiece(s.pieces[0]) && s.pieces[0].reg == sp && p.count == 1 &&
           p.pieces[0].kind != 0 && !(IsRegisterPiece(p.pieces[0]) && p.pieces[0].reg == ELF_REG_UNDEFINED);
}

bool CCallFrame::UnwindFromAnalysis(UNWIND_RECORD* record, ELF_SYM_LOC* rules) {
    const uint64_t pc = UnwindPc();
    if (!RULECACHE_Contains(pc)) {
        CExecutionPathTree tree(pc);
        tree.Build();
        const uint32_t entries = REGRULES_EntryCount(regRuleCount);
        REGRULES_BuildTree(tree.root, entries);
        if (!RULECACHE_Contains(pc)) {
            // Nothing known about this address: every register keeps its value.
            if (RegRuleSet* s = REGRULES_Create(entries)) {
                s->used = regRuleCount;
                for (ELF_SYM_LOC& e : s->entries) e.count = 1;
                RULECACHE_Insert(pc, s);
            }
        }
        tree.startAddress = kNone;
        tree.Free();
    }
    const RegRuleSet* s = RULECACHE_Get(pc);
    if (!s) return false;
    const uint32_t n = s->count < record->capacity ? s->count : record->capacity;
    for (uint32_t i = 0; i < n; ++i) rules[i] = s->entries[i];
    record->filled = n;
    return true;
}

// The plug-in's unwind operation, for frames only the core knows how to
// unwind (an exception entry, say). Its record may correct this frame's SP and
// PC, mark where the stack usage sum restarts and say that the return address
// it leads to is the next instruction to run rather than one after a call.
bool CCallFrame::UnwindFromPlugin(UNWIND_RECORD* record) {
    const auto unwind = CORE_PluginApi().UnwindFrame;
    VALCACHE_CELL* c = Cell(row, index);
    if (!unwind || !c || unwind(c, record, c, record) != 0) return false;
    pluginUnwound = 1;
    stackUsageBreak = record->stackUsageMark != 0;
    if (record->correctedSp != kNone) {
        SP = record->correctedSp;
        spState = FRAME_VALID;
        VALCACHE_SetValue(uint32_t(row), uint32_t(index), Info().spReg, SP, 0);
    }
    if (record->correctedPc != kNone) {
        PC = record->correctedPc;
        pcState = FRAME_VALID;
        VALCACHE_SetValue(uint32_t(row), uint32_t(index), Info().pcReg, PC, 0);
    }
    advanceReturnAddr = record->advanceMark != 0;
    return true;
}

void CCallFrame::UnwindRegisters() {
    VALCACHE_CELL* c = Cell(row, index);
    if (!c || pcState != FRAME_VALID) return;
    const uint32_t capacity = regRuleCount < c->count ? regRuleCount : c->count;
    std::memset(c->locations, 0, size_t(c->count) * kValcacheLocationSize);
    floatRules.clear();
    pluginUnwound = 0, stackUsageBreak = 0, advanceReturnAddr = 0, ruleSource = 0;
    // The plug-in writes its rules straight into the cell, in the grid's
    // fixed-size records.
    UNWIND_RECORD record{capacity, 0, 0, 0, {}, kNone, kNone, reinterpret_cast<CORE_LOC*>(c->locations)};
    if (UnwindFromPlugin(&record)) return;
    std::vector<ELF_SYM_LOC> rules(capacity, ELF_SYM_LOC{});
    record.rules = nullptr;
    bool delivered = false;
    if (isInline) {
        // An inlined expansion shares the registers of the frame it is expanded in.
        for (ELF_SYM_LOC& r : rules) r = OnePiece(RegPiece(ELF_REG_SAME_VALUE));
        delivered = true;
    } else {
        const int source = GetUnwindInfoSource();
        if (source == 1) delivered = UnwindFromCfi(&record, rules.data());
        else if (source == 2) delivered = UnwindFromAnalysis(&record, rules.data());
        ruleSource = delivered ? uint8_t(source) : 0;
        // The analysis follows the code from the function's entry: code it
        // cannot reach that way (the cases behind a jump table it cannot read,
        // a computed jump) or where it loses the stack pointer has no rules of
        // its own. Chosen automatically, it leaves such an address to the
        // program's call-frame information.
        if (source == 2 && g_unwindSetting == UNWINDING_SRC_AUTO && !AnalysisFindsCaller(rules)) {
            std::vector<ELF_SYM_LOC> cfi(capacity, ELF_SYM_LOC{});
            UNWIND_RECORD fromCfi = record;
            floatRules.clear();
            if (UnwindFromCfi(&fromCfi, cfi.data())) {
                rules.swap(cfi);
                record = fromCfi;
                delivered = true;
                ruleSource = 1;
            }
        }
    }
    if (delivered)
        for (uint32_t i = 0; i < capacity; ++i)
            std::memcpy(c->locations + size_t(i) * kValcacheLocationSize, &rules[i], kRuleBytes);
}

CCallFrame CCallFrame::MakeCallerFrame() {
    if (isInline) return MakeInlineCallerFrame();
    if (cfaState != FRAME_VALID || raState != FRAME_VALID) return Default();
    CCallFrame k = Default();
    k.row = 1;
    k.index = index + 1;
    k.SP = CFA;
    k.spState = FRAME_VALID;
    // The caller's PC is the call instruction that returns to RA.
    const uint32_t align = Info().instAlign ? Info().instAlign : 1, maxLen = Info().maxInstLen;
    uint64_t p = RA;
    // The sizes come from the instruction cache: analyse the window first.
    if (CORE_IsInitialised() && RA > maxLen) CORE_AnalyzeAdd(RoundDown(RA - maxLen, align), RA);
    for (uint64_t c = RoundDown(RA >= maxLen ? RA - maxLen : 0, align); c < RA; c += align) {
        if (c + CORE_GetInstSize(c) >= RA) {
            p = c;
            break;
        }
    }
    k.PC = p;
    k.pcState = FRAME_VALID;
    VALCACHE_SetValue(1, uint32_t(k.index), Info().spReg, k.SP, 0);
    VALCACHE_SetValue(1, uint32_t(k.index), Info().pcReg, k.PC, 0);
    k.UpdateFunction();
    return k;
}

CCallFrame CCallFrame::MakeInlineCallerFrame() {
    CCallFrame k = Default();
    UpdateFunction();
    const AddrRange range = ELFW_GetSymAddrRange(funcHandle);
    const uint64_t e = range.start;
    const uint64_t end = e + range.size < e ? kNone : e + range.size;
    // An expansion has no frame of its own: its CFA is that of the function
    // holding it (as gdb's frame ids), known once that frame's is read
    // (CCallStack::ShareCfaWithExpansions); until then, its stack pointer.
    CFA = SP;
    cfaState = FRAME_VALID;
    frameSize = 0;
    uint64_t h = end;
    for (int i = 0; i < 10; ++i) {
        const ELF_SYM_HANDLE f = ELFW_GetFuncByAddr(h, false);
        if (!f || ELFW_GetSymKind(f) != kInlinedKind) break;
        const AddrRange r = ELFW_GetSymAddrRange(f);
        h = r.start + r.size;
    }
    if (advanceReturnAddr) h += CORE_GetInstSize(h);
    // The expansion's return address is shown, not held in a register: the
    // return-address register keeps the value of the frame it is expanded in
    // (code may use it as a scratch register there).
    RA = h;
    raState = FRAME_VALID;
    k.row = 1;
    k.index = index + 1;
    k.FrameBase = FrameBase;
    k.bpState = bpState;
    // The frame the expansion was inlined into stands at the same code address,
    // one level further out in the chain of expansions there.
    k.PC = PC;
    k.pcState = pcState;
    k.inlineLevels = inlineLevels + 1;
    k.SP = SP;
    k.spState = spState;
    VALCACHE_SetValue(1, uint32_t(k.index), Info().pcReg, PC, 0);
    VALCACHE_SetValue(1, uint32_t(k.index), Info().spReg, k.SP, k.spState);
    return k;
}

CSrcLoc CCallFrame::GetSrcLoc() const {
    // A frame an expansion was inlined into stands at the expansion's call site,
    // also where that expansion is one the program reader left unread.
    const CCallFrame& d = CCallStack::GetFrame(nullptr, index - 1, row);
    const ELF_SYM_HANDLE inner = unreadExpansion ? unreadExpansion
                                 : d.isInline && d.pcState == FRAME_VALID ? d.funcHandle
                                                                           : 0;
    if (inner) {
        const CSrcLoc s = ELFW_GetSymSrcLoc(inner);
        if (s.line != 0 && s.file != 0 && s.file != 0xFFFFFFFFu) return s;
    }
    if (pcState != FRAME_VALID) return CSrcLoc{};
    // A caller waits in its call: its line is that of the call's last byte, the
    // return address less one (the next line may begin at the return address),
    // by every row of the line table (a call is seldom a statement's start).
    for (int j = index - 1; j >= 0; --j) {
        const CCallFrame& callee = CCallStack::GetFrame(nullptr, j, row);
        if (callee.isInline) continue;
        if (callee.raState == FRAME_VALID && callee.RA != 0 && callee.RA != kNone)
            return ELFW_GetSrcLocByAddrOfEveryRow(callee.RA - 1);
        break;
    }
    // A halted PC's line is the row that covers it, as for a caller: an address
    // breakpoint, a data breakpoint's halt or a fault may stop between statements.
    return ELFW_GetSrcLocByAddrOfEveryRow(PC);
}

QString CCallFrame::GetReturnAddressText(bool compact) const {
    const uint32_t addrSize = Info().addrSize ? Info().addrSize : 4;
    QString t;
    if (isInline) {
        t = "<inline>";
    } else {
        const ELF_SYM_LOC rule = GetRegLocation(Info().pcReg);
        t = ELFW_FormatCfaRule(EvalLocation(rule), compact, addrSize);
        if (t == "N/A") t = ELFW_FormatCfaRule(rule, compact, addrSize);
        if (t == "N/A") return "<no symbols>";
    }
    return t + ": " + UtilFormatHex(RA, int(2 * addrSize), !compact, compact, false);
}

uint64_t CCallFrame::GetFunctionAddr() const {
    if (pluginUnwound == 0) return funcHandle ? ELFW_GetSymAddr(funcHandle, 0) : PC;
    const VALCACHE_CELL* c = Cell(row, index);
    return c ? c->field1 : kNone;
}

QString CCallFrame::GetFunctionName() const {
    if (pluginUnwound) {
        // The plug-in names the frames it unwound itself.
        const VALCACHE_CELL* c = Cell(row, index);
        const auto name = CORE_PluginApi().GetFrameName;
        char buffer[64] = {};
        if (!c || !name || name(c, buffer, sizeof buffer) != 0) return QString();
        buffer[sizeof buffer - 1] = 0;
        return QString::fromUtf8(buffer);
    }
    if (funcHandle) {
        // With type signatures on the display name ends in the parameter types;
        // the call-stack window lists the parameters itself, so they go.
        QString name = ELFW_GetSymDisplayName(funcHandle);
        const int paren = ELFW_PrefShowFuncTypeSignatures ? int(name.indexOf('(')) : -1;
        return paren > 0 ? name.left(paren) : name;
    }
    // Grouped by the hexadecimal block separator (none when it is "None").
    const uint32_t addrSize = Info().addrSize ? Info().addrSize : 4;
    return "@ " + UtilFormatHex(PC, int(2 * addrSize), false, true, true);
}
