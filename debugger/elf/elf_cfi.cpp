#include "elf_cfi.h"

#include <dwarf.h>

#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "dwarf_access.h"
#include "elf_message.h"

uint32_t ELF_DwarfSpRegister = 0;
uint32_t ELF_DwarfLinkRegister = 0;

namespace {

enum {
    kWarnExpression = 59,
    kWarnValExpression = 60,
    kWarnUnknownRule = 61,
    kWarnCfiUnparsable = 57,
    kCfiErrMemory = 74,
    kWarnCfaTooDeep = 78,
};

// The register table of the all-register query; it only grows.
std::vector<DWA_RULE> g_Rules;
// The CFA rule of each slot's last query (its PC is the file's cfaCacheAddr).
ELF_SYM_LOC g_CfaCache[2];

bool InSlot(const ELF_FILE* f) { return ELF_GetFileSlot(f) >= 0; }

ELF_SYM_LOC One(uint32_t kind, uint32_t reg, int64_t offset) {
    ELF_SYM_LOC loc{};
    loc.count = 1;
    loc.pieces[0].kind = kind;
    loc.pieces[0].reg = reg;
    loc.pieces[0].offset = offset;
    return loc;
}

ELF_SYM_LOC RuleToLoc(const DWA_RULE& r, uint32_t column) {
    return ELF_CfiRuleToLoc(r.valueType, r.offsetRelevant != 0, column, r.reg, r.offset);
}

struct CfaLayout {
    bool bigEndian;
    int addressSize;
};
// cieAddressSize: DW_CFA_set_loc's operand size as libdwarf takes it from the CIE (0:
// the file's pointer size), so that both readers step over the same bytes.
CfaLayout ProgramLayout(const ELF_FILE* f, int cieAddressSize) {
    return {ELF_GetByteOrder(f) == 1, cieAddressSize ? cieAddressSize : ELF_GetFileClass(f) == ELFCLASS64 ? 8 : 4};
}

// One instruction of a CFA program: its opcode (DW_CFA_advance_loc, DW_CFA_offset and
// DW_CFA_restore by their top two bits) and the CFA offset it defines, if it defines one
// (a factored one times the data alignment).
struct CfaStep {
    uint8_t op = 0;
    bool definesOffset = false;
    int64_t offset = 0;
};

// The instructions of a CFA program in order, their operands read and stepped over.
class CfaProgram {
public:
    CfaProgram(const uint8_t* bytes, uint64_t length, CfaLayout layout, int64_t dataAlign)
        : p_(bytes), length_(length), layout_(layout), dataAlign_(dataAlign) {}

    // The next instruction; false at the end or at one that runs past it.
    bool Next(CfaStep* step) {
        if (at_ >= length_ || bad_) return false;
        *step = CfaStep{};
        const uint8_t op = static_cast<uint8_t>(Byte());
        step->op = op & 0xC0 ? op & 0xC0 : op;
        auto defines = [&](int64_t o) {
            step->definesOffset = true;
            step->offset = o;
        };
        switch (op >> 6) {
            case 1: return true;           // advance_loc
            case 2: Uleb(); return !bad_;  // offset
            case 3: return true;           // restore
            default: break;
        }
        switch (op) {
            case DW_CFA_set_loc: Fixed(layout_.addressSize); break;
            case DW_CFA_advance_loc1: Fixed(1); break;
            case DW_CFA_advance_loc2: Fixed(2); break;
            case DW_CFA_advance_loc4: Fixed(4); break;
            case DW_CFA_MIPS_advance_loc8: Fixed(8); break;
            case DW_CFA_offset_extended: case DW_CFA_register: case DW_CFA_val_offset: Uleb(); Uleb(); break;
            case DW_CFA_restore_extended: case DW_CFA_undefined: case DW_CFA_same_value: case DW_CFA_def_cfa_register:
                Uleb();
                break;
            case DW_CFA_def_cfa: Uleb(); defines(static_cast<int64_t>(Uleb())); break;
            case DW_CFA_def_cfa_offset: defines(static_cast<int64_t>(Uleb())); break;
            case DW_CFA_def_cfa_sf: Uleb(); defines(Sleb() * dataAlign_); break;
            case DW_CFA_def_cfa_offset_sf: defines(Sleb() * dataAlign_); break;
            case DW_CFA_offset_extended_sf: case DW_CFA_val_offset_sf: Uleb(); Sleb(); break;
            case DW_CFA_def_cfa_expression: Skip(Uleb()); break;
            case DW_CFA_expression: case DW_CFA_val_expression: Uleb(); Skip(Uleb()); break;
            case DW_CFA_GNU_args_size: Uleb(); break;
            case DW_CFA_GNU_negative_offset_extended: Uleb(); Uleb(); break;
            default: break;  // nop, remember_state, restore_state and unknown codes
        }
        return !bad_;
    }

    // Every instruction read and the last one ending where the program ends.
    bool Complete() const { return !bad_ && at_ == length_; }

private:
    uint64_t Byte() {
        if (at_ >= length_) {
            bad_ = true;
            return 0;
        }
        return p_[at_++];
    }
    void Skip(uint64_t n) {
        if (n > length_ - at_) bad_ = true;
        else at_ += n;
    }
    uint64_t Fixed(int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; i++) {
            const uint64_t b = Byte();
            v = layout_.bigEndian ? (v << 8) | b : v | (b << (8 * i));
        }
        return v;
    }
    uint64_t Uleb() {
        uint64_t v = 0;
        for (int shift = 0; !bad_; shift += 7) {
            const uint64_t b = Byte();
            if (shift < 64) v |= (b & 0x7F) << shift;
            if (!(b & 0x80)) break;
        }
        return v;
    }
    int64_t Sleb() {
        int64_t v = 0;
        int shift = 0;
        uint64_t b = 0;
        do {
            b = Byte();
            if (shift < 64) v |= static_cast<int64_t>((b & 0x7F) << shift);
            shift += 7;
        } while ((b & 0x80) && !bad_);
        if (shift < 64 && (b & 0x40)) v |= -(static_cast<int64_t>(1) << shift);
        return v;
    }

    const uint8_t* p_;
    uint64_t length_;
    CfaLayout layout_;
    int64_t dataAlign_;
    uint64_t at_ = 0;
    bool bad_ = false;
};

// libdwarf's frame executor keeps a copy of the register table for each remembered state:
// a program of a million DW_CFA_remember_state took gigabytes. The nesting the CIE's and
// the FDE's instructions can reach is counted before the executor runs them; no compiler
// nests more than a few. The count holds only for the instructions the executor runs: a
// program whose bytes run past the file's image (its length field lies), or that the count
// cannot read to its end exactly, is not run. The executor adds a block's length to its
// pointer unchecked: a length of 2^64 - 12 steps back and runs the program again without
// end, remembering a state on each round.
enum class FdeCheck { Runs, TooDeep, Unparsable };

FdeCheck CheckFde(ELF_FILE* f, void* fde) {
    const uint8_t* bytes[2] = {};
    uint64_t lengths[2] = {};
    int64_t dataAlign = 1;
    int addressSize = 0;
    if (!DWA_CieInstructions(fde, &bytes[0], &lengths[0])) lengths[0] = 0;
    if (!DWA_FdeInstructions(fde, &bytes[1], &lengths[1], &dataAlign, &addressSize)) lengths[1] = 0;
    const uint8_t* image = ELF_GetFileImage(f);
    const uint8_t* imageEnd = image ? image + f->fileSize : nullptr;
    uint64_t depth = 0;
    for (int part = 0; part < 2; part++) {
        if (!lengths[part]) continue;
        if (!image || bytes[part] < image || bytes[part] > imageEnd ||
            lengths[part] > static_cast<uint64_t>(imageEnd - bytes[part]))
            return FdeCheck::Unparsable;
        CfaProgram program(bytes[part], lengths[part], ProgramLayout(f, addressSize), dataAlign);
        for (CfaStep step; program.Next(&step);) {
            if (step.op == DW_CFA_remember_state && ++depth > ELF_MAX_CFA_REMEMBER_DEPTH) return FdeCheck::TooDeep;
            if (step.op == DW_CFA_restore_state && depth) --depth;
        }
        if (!program.Complete()) return FdeCheck::Unparsable;
    }
    return FdeCheck::Runs;
}

// Each slot's FDEs checked so far (for the file that opened at openTime): whether the
// executor may run them.
struct CheckedFdes {
    uint64_t openTime = 0;
    std::unordered_map<const void*, FdeCheck> checked;
};
CheckedFdes g_Checked[2];
std::mutex g_CheckedMutex;

bool MayExecute(ELF_FILE* f, void* fde) {
    FdeCheck check = FdeCheck::Runs;
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(g_CheckedMutex);
        CheckedFdes& slot = g_Checked[ELF_GetFileSlot(f)];
        if (slot.openTime != f->openTime) slot = CheckedFdes{f->openTime, {}};
        auto [it, added] = slot.checked.try_emplace(fde, FdeCheck::Runs);
        if (added) it->second = CheckFde(f, fde);
        check = it->second;
        first = added;
    }
    if (first && check == FdeCheck::TooDeep) ELF_ReportWarning(kWarnCfaTooDeep);
    if (first && check == FdeCheck::Unparsable) ELF_ReportWarning(kWarnCfiUnparsable);
    return check == FdeCheck::Runs;
}

// The FDE that covers pc, checked against its own range and the bound of its program.
void* FdeFor(ELF_FILE* f, uint64_t pc) {
    if (!InSlot(f) || pc == ~0ull || !f->fdeList) return nullptr;
    void* fde = nullptr;
    uint64_t low = 0, high = 0;
    DWA_Use(static_cast<DWA_DEBUG>(f->dwarf));
    if (DWA_FdeAtPc(f->fdeList, pc, &fde, &low, &high) != DWA_OK) return nullptr;
    if (pc < low || pc >= high) return nullptr;
    return MayExecute(f, fde) ? fde : nullptr;
}

}  // namespace

ELF_SYM_LOC ELF_CfiRuleToLoc(uint32_t valueType, bool offsetRelevant, uint32_t column, uint32_t ruleRegister,
                             int64_t offset) {
    if (ruleRegister == ELF_REG_SAME_VALUE) return One(ELF_LOC_REGISTER, column, 0);
    switch (valueType) {
        case DWA_EXPR_OFFSET:
            if (!offsetRelevant) return One(ELF_LOC_REGISTER, ruleRegister, 0);
            if (column == ELF_DwarfSpRegister) return One(ELF_LOC_REG_OFFSET, ruleRegister, offset);
            return One(ELF_LOC_CFA, 0, offset);
        case DWA_EXPR_VAL_OFFSET:
            return One(ELF_LOC_CFA_VALUE, 0, offset);
        case DWA_EXPR_EXPRESSION:
            ELF_ReportWarning(kWarnExpression);
            return ELF_SYM_LOC{};
        case DWA_EXPR_VAL_EXPRESSION:
            ELF_ReportWarning(kWarnValExpression);
            return ELF_SYM_LOC{};
        default:
            ELF_ReportWarning(kWarnUnknownRule);
            return ELF_SYM_LOC{};
    }
}

ELF_SYM_LOC ELF_GetCfaRule(ELF_FILE* f, uint64_t pc) {
    if (!InSlot(f) || pc == ~0ull) return ELF_SYM_LOC{};
    ELF_SYM_LOC& cache = g_CfaCache[ELF_GetFileSlot(f)];
    if (pc == f->cfaCacheAddr) return cache;
    void* fde = FdeFor(f, pc);
    DWA_RULE cfa{};
    if (!fde || DWA_CfaRule(fde, pc, &cfa) != DWA_OK) return ELF_SYM_LOC{};
    cache = RuleToLoc(cfa, ELF_DwarfSpRegister);
    f->cfaCacheAddr = pc;
    return cache;
}

uint32_t ELF_GetRegisterRules(ELF_FILE* f, uint64_t pc, uint32_t count, ELF_SYM_LOC* rules,
                              bool* returnAddressUndefined) {
    if (returnAddressUndefined) *returnAddressUndefined = false;
    if (count == 0 || !rules || pc == ~0ull) return 0;
    void* fde = FdeFor(f, pc);
    if (!fde) return 0;
    const uint32_t n = count < ELF_MAX_REGISTER_RULES ? count : ELF_MAX_REGISTER_RULES;
    if (g_Rules.size() < n) {
        try {
            g_Rules.resize(n);
        } catch (...) {
            ELF_ReportError(kCfiErrMemory);
            return 0;
        }
    }
    DWA_RULE cfa{};
    if (DWA_RegisterRules(fde, pc, n, g_Rules.data(), &cfa) != DWA_OK) return 0;
    const uint32_t ra = f->cfiReturnReg;
    if (returnAddressUndefined && ra < n)
        *returnAddressUndefined = g_Rules[ra].reg == ELF_REG_UNDEFINED && !g_Rules[ra].unspecified;
    for (uint32_t j = 0; j < n; j++) {
        if (j == ELF_DwarfLinkRegister && ra < n) {
            rules[j] = RuleToLoc(g_Rules[ra], ra);
        } else if (j == ELF_DwarfSpRegister) {
            DWA_RULE sp = cfa;
            sp.offset *= f->cfaOffsetFactor;
            rules[j] = RuleToLoc(sp, j);
        } else if (j == ra) {
            rules[j] = One(ELF_LOC_REGISTER, ELF_REG_UNDEFINED, 0);
        } else {
            rules[j] = RuleToLoc(g_Rules[j], j);
        }
    }
    return n;
}

int64_t ELF_GetFrameSize(ELF_FILE* f, uint64_t address) {
    void* fde = FdeFor(f, address);
    if (!fde) return -1;
    const uint8_t* p = nullptr;
    uint64_t length = 0;
    int64_t dataAlign = 1;
    int addressSize = 0;
    if (!DWA_FdeInstructions(fde, &p, &length, &dataAlign, &addressSize)) return -1;
    CfaProgram program(p, length, ProgramLayout(f, addressSize), dataAlign);
    bool any = false;
    int64_t largest = 0, smallest = 0;
    for (CfaStep step; program.Next(&step);) {
        if (!step.definesOffset) continue;
        if (!any || step.offset > largest) largest = step.offset;
        if (!any || step.offset < smallest) smallest = step.offset;
        any = true;
    }
    if (!any) return 0;
    return std::llabs(largest) >= std::llabs(smallest) ? std::llabs(largest) : std::llabs(smallest);
}
