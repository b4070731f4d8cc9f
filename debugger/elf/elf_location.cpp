#include "elf_location.h"

#include <dwarf.h>

#include <cstring>

#include "elf_cfi.h"
#include "elf_die_size.h"
#include "elf_message.h"
#include "elf_program_tables.h"
#include "elf_query.h"

namespace {

enum {
    kWarnImplicitValue = 46,
    kWarnEntryValue = 47,
    kWarnTooManyPieces = 48,
    kWarnBitPiece = 49,
    kWarnBadElement = 50,
};

bool IsMemoryKind(uint32_t k) { return k == 2 || k == 3 || k == 6 || k == 10 || k == 11 || k == 12 || k == 15 || k == 16; }
bool IsRegisterKind(uint32_t k) { return k == 4 || k == 5; }

ELF_LOC_PIECE Piece(uint32_t kind) {
    ELF_LOC_PIECE p{};
    p.kind = kind;
    return p;
}

bool EvalDesc(ELF_FILE* file, DWA_DIE die, uint64_t pc, uint16_t attr, const std::vector<DWA_LOC_OP>& ops, ELF_SYM_LOC* loc);

// One operation to one piece; false when the operation makes none.
bool EvalOp(ELF_FILE* file, DWA_DIE die, uint64_t pc, uint16_t attr, const DWA_LOC_OP& op, ELF_LOC_PIECE* piece) {
    *piece = ELF_LOC_PIECE{};
    const uint8_t a = op.atom;
    auto breg = [&](uint32_t reg, int64_t offset) {
        if (attr == DW_AT_frame_base) {
            *piece = Piece(ELF_LOC_REG_OFFSET);
            piece->reg = reg;
            piece->offset = offset;
        } else {
            *piece = Piece(ELF_LOC_REG_INDIRECT);
            piece->nestedKind = ELF_LOC_REG_OFFSET;
            piece->nestedReg = reg;
            piece->nestedOffset = offset;
        }
        return true;
    };
    if (a == DW_OP_addr || a == DW_OP_addrx || a == DW_OP_GNU_addr_index) {
        *piece = Piece(ELF_LOC_ADDRESS);
        piece->address = op.operand1;
        return true;
    }
    if (a >= DW_OP_const1u && a <= DW_OP_consts) {
        *piece = Piece(ELF_LOC_VALUE);
        piece->value = op.operand1;
        return true;
    }
    if (a == DW_OP_constx || a == DW_OP_GNU_const_index) {
        *piece = Piece(ELF_LOC_VALUE);
        piece->value = op.operand1;  // libdwarf resolves the index into the first operand
        return true;
    }
    if (a == DW_OP_plus_uconst) {
        *piece = Piece(ELF_LOC_OBJECT_OFFSET);
        piece->offset = static_cast<int64_t>(op.operand1);
        return true;
    }
    if (a >= DW_OP_reg0 && a <= DW_OP_reg31) {
        *piece = Piece(ELF_LOC_REGISTER);
        piece->reg = a - DW_OP_reg0;
        return true;
    }
    if (a == DW_OP_regx || a == DW_OP_regval_type) {
        *piece = Piece(ELF_LOC_REGISTER);
        piece->reg = static_cast<uint32_t>(op.operand1);
        return true;
    }
    if (a >= DW_OP_breg0 && a <= DW_OP_breg31) return breg(a - DW_OP_breg0, static_cast<int64_t>(op.operand1));
    if (a == DW_OP_bregx) return breg(static_cast<uint32_t>(op.operand1), static_cast<int64_t>(op.operand2));
    if (a == DW_OP_fbreg) {
        *piece = Piece(ELF_LOC_FRAME_BASE);
        piece->offset = static_cast<int64_t>(op.operand1);
        return true;
    }
    if (a == DW_OP_call_frame_cfa) {
        const ELF_SYM_LOC cfa = ELF_GetCfaRule(file, pc);
        if (cfa.count == 0) return false;
        *piece = cfa.pieces[0];
        return true;
    }
    if (a == DW_OP_implicit_value || a == DW_OP_const_type || a == DW_OP_GNU_const_type) {
        *piece = Piece(ELF_LOC_VALUE);
        piece->size = op.block.size();
        size_t n = op.block.size();
        if (n > 8) {
            ELF_ReportWarning(kWarnImplicitValue);
            n = 8;
        }
        // The first bytes in target order.
        const bool bigEndian = ELF_GetByteOrder(file) == 1;
        for (size_t i = 0; i < n; i++)
            piece->value |= static_cast<uint64_t>(op.block[i]) << (8 * (bigEndian ? n - 1 - i : i));
        return true;
    }
    if (a == DW_OP_entry_value || a == DW_OP_GNU_entry_value) {
        std::vector<DWA_LOC_OP> inner;
        if (DWA_ExpressionOps(static_cast<DWA_DEBUG>(file->dwarf), die, op.block, &inner) != DWA_OK) return false;
        ELF_SYM_LOC nested{};
        if (inner.empty() || !EvalDesc(file, die, pc, attr, inner, &nested)) {
            ELF_ReportWarning(kWarnEntryValue);
            return false;
        }
        *piece = Piece(ELF_LOC_ENTRY_VALUE);
        piece->nestedKind = nested.pieces[0].kind;
        piece->nestedAddress = nested.pieces[0].address;
        piece->nestedReg = nested.pieces[0].reg;
        piece->nestedOffset = nested.pieces[0].offset;
        return true;
    }
    return false;
}

bool EvalDesc(ELF_FILE* file, DWA_DIE die, uint64_t pc, uint16_t attr, const std::vector<DWA_LOC_OP>& ops, ELF_SYM_LOC* loc) {
    *loc = ELF_SYM_LOC{};
    for (const DWA_LOC_OP& op : ops) {
        ELF_LOC_PIECE piece{};
        if (!EvalOp(file, die, pc, attr, op, &piece)) {
            if (op.atom == DW_OP_piece) {
                if (loc->count) loc->pieces[loc->count - 1].size = op.operand1;
            } else if (op.atom == DW_OP_bit_piece) {
                ELF_ReportWarning(kWarnBitPiece);
            } else if (op.atom != DW_OP_stack_value) {
                ELF_ReportWarning(kWarnBadElement);
            }
            continue;
        }
        if (loc->count == 2) {
            ELF_ReportWarning(kWarnTooManyPieces);
            break;
        }
        loc->pieces[loc->count++] = piece;
    }
    if (loc->count == 2 && loc->pieces[1].kind == ELF_LOC_OBJECT_OFFSET) {
        ELF_LOC_PIECE& first = loc->pieces[0];
        const int64_t offset = loc->pieces[1].offset;
        if (first.kind == ELF_LOC_ADDRESS) {
            first.address += static_cast<uint64_t>(offset);
        } else if (first.kind == ELF_LOC_REGISTER) {
            first.kind = ELF_LOC_REG_OFFSET;
            first.offset = offset;
        } else {
            first.offset += offset;
        }
        loc->pieces[1] = ELF_LOC_PIECE{};
        loc->count = 1;
    }
    if (!ops.empty() && ops.back().atom == DW_OP_stack_value && loc->count == 1) {
        ELF_LOC_PIECE& p = loc->pieces[0];
        p.nestedKind = p.kind;
        p.nestedAddress = p.address;
        p.nestedReg = p.reg;
        p.nestedOffset = p.offset;
        p.kind = ELF_LOC_COMPUTED;
        p.address = 0;
        p.reg = 0;
        p.offset = 0;
    }
    return loc->count > 0;
}

}  // namespace

ELF_SYM_LOC ELF_GetAttrLocation(ELF_FILE* file, DWA_DIE die, uint64_t pc, uint16_t attr) {
    ELF_SYM_LOC loc{};
    if (!die || !file || !file->dwarf) return loc;
    DWA_DIE owner = ELF_GetAttrOwner(file, die, attr);
    if (owner) {
        // A member offset given as a plain constant is no location list.
        const uint16_t form = DWA_AttrForm(owner, attr);
        const bool constant = attr == DW_AT_data_member_location &&
                              (form == DW_FORM_data1 || form == DW_FORM_data2 || form == DW_FORM_data4 ||
                               form == DW_FORM_data8 || form == DW_FORM_udata || form == DW_FORM_sdata ||
                               form == DW_FORM_implicit_const);
        std::vector<DWA_LOC_ENTRY> entries;
        if (!constant && DWA_Locations(owner, attr, &entries) == DWA_OK) {
            const bool anyPc = pc == 0 || pc == ~0ull;
            for (const DWA_LOC_ENTRY& e : entries) {
                if (e.ops.empty()) continue;
                // libdwarf gives the list entries with their base applied.
                const bool applies = anyPc || e.everywhere || (e.low != e.high ? e.low <= pc && pc < e.high : pc == e.high);
                if (!applies) continue;
                EvalDesc(file, die, pc, attr, e.ops, &loc);
                break;
            }
        }
        if (loc.count == 0 && attr == DW_AT_data_member_location) {
            uint64_t offset = 0;
            if (DWA_AttrValue(owner, attr, &offset)) {
                loc.count = 1;
                loc.pieces[0] = Piece(ELF_LOC_OBJECT_OFFSET);
                loc.pieces[0].offset = static_cast<int64_t>(offset);
            } else if (DWA_HasAttr(die, DW_AT_data_bit_offset)) {
                loc.count = 1;
                loc.pieces[0] = Piece(ELF_LOC_OBJECT_OFFSET);
            }
        }
        return loc;
    }
    if (attr == DW_AT_data_member_location) {
        DWA_DIE parent = ELF_GetParentDie(file, die);
        if (parent && DWA_Tag(parent) == DW_TAG_union_type) {
            loc.count = 1;
            loc.pieces[0] = Piece(ELF_LOC_OBJECT_OFFSET);
        } else if (DWA_HasAttr(die, DW_AT_data_bit_offset)) {
            // DWARF 5 bit-fields carry their place in DW_AT_data_bit_offset alone.
            loc.count = 1;
            loc.pieces[0] = Piece(ELF_LOC_OBJECT_OFFSET);
        }
    }
    return loc;
}

ELF_SYM_LOC ELF_GetDieLocation(ELF_FILE* file, DWA_DIE die, uint64_t pc) {
    if (!die) return ELF_SYM_LOC{};
    switch (DWA_Tag(die)) {
        case DW_TAG_member: {
            ELF_SYM_LOC loc = ELF_GetAttrLocation(file, die, pc, DW_AT_data_member_location);
            return loc.count ? loc : ELF_GetAttrLocation(file, die, pc, DW_AT_location);
        }
        case DW_TAG_inheritance:
            return ELF_GetAttrLocation(file, die, pc, DW_AT_data_member_location);
        case DW_TAG_inlined_subroutine:
        case DW_TAG_subprogram:
            return ELF_GetAttrLocation(file, die, pc, DW_AT_frame_base);
        default:
            return ELF_GetAttrLocation(file, die, pc, DW_AT_location);
    }
}

ELF_SYM_LOC ELF_GetSymLocation(ELF_SYM_HANDLE handle, uint64_t pc) {
    ELF_SYM_LOC loc{};
    uint32_t index = 0;
    if (const ELF_FILE* f = ELF_ResolveElfSymHandle(handle, &index)) {
        const Elf64_Sym& s = f->symbols[index];
        const uint32_t type = s.st_info & 0xF;
        if (type == STT_OBJECT || type == STT_NOTYPE) {
            loc.count = 1;
            loc.pieces[0] = Piece(type == STT_OBJECT ? ELF_LOC_ADDRESS : ELF_LOC_VALUE);
            (type == STT_OBJECT ? loc.pieces[0].address : loc.pieces[0].value) = s.st_value;
        }
        return loc;
    }
    ELF_FILE* f = nullptr;
    DWA_DIE die = ELF_GetDieByHandle(handle, &f);
    return die ? ELF_GetDieLocation(f, die, pc) : loc;
}

bool ELF_HasStaticLocation(ELF_FILE* file, DWA_DIE die) {
    const ELF_SYM_LOC loc = ELF_GetAttrLocation(file, die, 0, DW_AT_location);
    return ELF_IsSimpleLocation(loc) && ELF_IsLocationComplete(loc);
}

bool ELF_HasRegisterAndMemoryPiece(const ELF_SYM_LOC& loc) {
    bool reg = false, mem = false;
    for (uint32_t i = 0; i < loc.count && i < 2; i++) {
        reg |= IsRegisterKind(loc.pieces[i].kind);
        mem |= IsMemoryKind(loc.pieces[i].kind);
    }
    return reg && mem;
}

bool ELF_IsSimpleLocation(const ELF_SYM_LOC& loc) {
    if (loc.count == 0) return false;
    if (loc.count == 1) return IsMemoryKind(loc.pieces[0].kind);
    return IsMemoryKind(loc.pieces[0].kind) && !ELF_HasRegisterAndMemoryPiece(loc);
}

bool ELF_IsPieceComplete(const ELF_LOC_PIECE& p) {
    return (p.kind >= 1 && p.kind <= 3) ||
           ((p.kind == 4 || p.kind == 5) && p.reg != ELF_REG_UNDEFINED && p.reg != ELF_REG_SAME_VALUE);
}

bool ELF_IsRegisterLocation(const ELF_SYM_LOC& loc) {
    if (loc.count < 1) return false;
    const uint32_t k = loc.pieces[0].kind;
    return (k == 4 || k == 5) && (loc.count == 1 || !ELF_HasRegisterAndMemoryPiece(loc));
}

bool ELF_IsLocationComplete(const ELF_SYM_LOC& loc) {
    if (loc.count == 0) return false;
    for (uint32_t i = 0; i < loc.count && i < 2; i++)
        if (!ELF_IsPieceComplete(loc.pieces[i])) return false;
    return true;
}

ELF_SYM_LOC ELF_LocToTargetAddr(const ELF_SYM_LOC& loc) {
    ELF_SYM_LOC out = loc;
    for (ELF_LOC_PIECE& p : out.pieces) {
        ELF_MapFileToTarget(p.address, &p.address);
        ELF_MapFileToTarget(p.nestedAddress, &p.nestedAddress);
    }
    return out;
}
