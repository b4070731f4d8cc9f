#include "elf_cfi.h"

#include <dwarf.h>

#include <cstdlib>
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
    kCfiErrMemory = 74,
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

// The FDE that covers pc, checked against its own range.
void* FdeFor(ELF_FILE* f, uint64_t pc) {
    if (!InSlot(f) || pc == ~0ull || !f->fdeList) return nullptr;
    void* fde = nullptr;
    uint64_t low = 0, high = 0;
    DWA_Use(static_cast<DWA_DEBUG>(f->dwarf));
    if (DWA_FdeAtPc(f->fdeList, pc, &fde, &low, &high) != DWA_OK) return nullptr;
    return pc >= low && pc < high ? fde : nullptr;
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

uint32_t ELF_GetRegisterRules(ELF_FILE* f, uint64_t pc, uint32_t count, ELF_SYM_LOC* rules) {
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
    if (!DWA_FdeInstructions(fde, &p, &length, &dataAlign)) return -1;
    const bool bigEndian = ELF_GetByteOrder(f) == 1;
    const int addressSize = ELF_GetFileClass(f) == ELFCLASS64 ? 8 : 4;
    uint64_t at = 0;
    bool bad = false;
    auto byte = [&]() -> uint64_t {
        if (at >= length) {
            bad = true;
            return 0;
        }
        return p[at++];
    };
    auto fixed = [&](int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; i++) {
            const uint64_t b = byte();
            v = bigEndian ? (v << 8) | b : v | (b << (8 * i));
        }
        return v;
    };
    auto uleb = [&]() {
        uint64_t v = 0;
        for (int shift = 0; !bad; shift += 7) {
            const uint64_t b = byte();
            if (shift < 64) v |= (b & 0x7F) << shift;
            if (!(b & 0x80)) break;
        }
        return v;
    };
    auto sleb = [&]() {
        int64_t v = 0;
        int shift = 0;
        uint64_t b = 0;
        do {
            b = byte();
            if (shift < 64) v |= static_cast<int64_t>((b & 0x7F) << shift);
            shift += 7;
        } while ((b & 0x80) && !bad);
        if (shift < 64 && (b & 0x40)) v |= -(static_cast<int64_t>(1) << shift);
        return v;
    };
    bool any = false;
    int64_t largest = 0, smallest = 0;
    auto offset = [&](int64_t o) {
        if (!any || o > largest) largest = o;
        if (!any || o < smallest) smallest = o;
        any = true;
    };
    while (at < length && !bad) {
        const uint8_t op = static_cast<uint8_t>(byte());
        switch (op >> 6) {
            case 1: continue;         // advance_loc
            case 2: uleb(); continue; // offset
            case 3: continue;         // restore
            default: break;
        }
        switch (op) {
            case DW_CFA_set_loc: fixed(addressSize); break;
            case DW_CFA_advance_loc1: fixed(1); break;
            case DW_CFA_advance_loc2: fixed(2); break;
            case DW_CFA_advance_loc4: fixed(4); break;
            case DW_CFA_offset_extended: case DW_CFA_register: case DW_CFA_val_offset: uleb(); uleb(); break;
            case DW_CFA_restore_extended: case DW_CFA_undefined: case DW_CFA_same_value: case DW_CFA_def_cfa_register:
                uleb();
                break;
            case DW_CFA_def_cfa: uleb(); offset(static_cast<int64_t>(uleb())); break;
            case DW_CFA_def_cfa_offset: offset(static_cast<int64_t>(uleb())); break;
            case DW_CFA_def_cfa_sf: uleb(); offset(sleb() * dataAlign); break;
            case DW_CFA_def_cfa_offset_sf: offset(sleb() * dataAlign); break;
            case DW_CFA_offset_extended_sf: case DW_CFA_val_offset_sf: uleb(); sleb(); break;
            case DW_CFA_def_cfa_expression: at += uleb(); break;
            case DW_CFA_expression: case DW_CFA_val_expression: uleb(); at += uleb(); break;
            case DW_CFA_GNU_args_size: uleb(); break;
            case DW_CFA_GNU_negative_offset_extended: uleb(); uleb(); break;
            default: break;  // nop, remember_state, restore_state and unknown codes
        }
    }
    if (!any) return 0;
    return std::llabs(largest) >= std::llabs(smallest) ? std::llabs(largest) : std::llabs(smallest);
}
