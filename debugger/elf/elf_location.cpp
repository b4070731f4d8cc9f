#include "elf_location.h"

#include <dwarf.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "elf_cfi.h"
#include "elf_die_size.h"
#include "elf_dwarf_expr.h"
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

// A block that is exactly one register operation, as an operation list.
bool DecodeRegisterOp(const std::vector<uint8_t>& block, std::vector<DWA_LOC_OP>* ops) {
    uint32_t reg = 0;
    if (!ELF_BlockRegister(block, &reg)) return false;
    DWA_LOC_OP op{};
    op.atom = DW_OP_regx;
    op.operand1 = reg;
    ops->assign(1, op);
    return true;
}

// One operation to one piece; false when the operation makes none.
bool EvalOp(ELF_FILE* file, DWA_DIE die, uint64_t pc, uint16_t attr, const DWA_LOC_OP& op, ELF_LOC_PIECE* piece) {
    *piece = ELF_LOC_PIECE{};
    const uint8_t a = op.atom;
    auto breg = [&](uint32_t reg, int64_t offset) {
        // A frame base and a call-site value are the register plus the offset
        // themselves, not memory there.
        if (attr == DW_AT_frame_base || attr == DW_AT_call_value || attr == DW_AT_GNU_call_site_value) {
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
    if (a >= DW_OP_lit0 && a <= DW_OP_lit31) {
        *piece = Piece(ELF_LOC_VALUE);
        piece->value = a - DW_OP_lit0;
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
    // A register number past 32 bits names no register (its low bits would name another).
    if ((a == DW_OP_regx || a == DW_OP_regval_type || a == DW_OP_GNU_regval_type || a == DW_OP_bregx) &&
        op.operand1 > UINT32_MAX)
        return false;
    if (a == DW_OP_regx || a == DW_OP_regval_type || a == DW_OP_GNU_regval_type) {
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
    if (a == DW_OP_GNU_parameter_ref) {
        // The caller's argument for a parameter the callee no longer takes: an
        // entry value named by the parameter's DIE (the operand is its offset
        // in the unit).
        if (!die) return false;
        *piece = Piece(ELF_LOC_ENTRY_VALUE);
        piece->nestedKind = ELF_LOC_PARAMETER;
        piece->nestedAddress = DWA_UnitHeaderOffset(die) + op.operand1;
        return true;
    }
    if (a == DW_OP_entry_value || a == DW_OP_GNU_entry_value) {
        // The usual inner description is one register (DW_OP_regN, DW_OP_regx),
        // read here directly; anything longer goes through libdwarf.
        std::vector<DWA_LOC_OP> inner;
        if (!DecodeRegisterOp(op.block, &inner) &&
            DWA_ExpressionOps(static_cast<DWA_DEBUG>(file->dwarf), die, op.block, &inner) != DWA_OK)
            return false;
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

// A location description without DW_OP_piece: one place (with an offset
// folded in), or a value when it ends in DW_OP_stack_value.
bool EvalStatic(ELF_FILE* file, DWA_DIE die, uint64_t pc, uint16_t attr, const std::vector<DWA_LOC_OP>& ops,
                ELF_SYM_LOC* loc) {
    *loc = ELF_SYM_LOC{};
    bool stackValue = false;
    for (const DWA_LOC_OP& op : ops) {
        ELF_LOC_PIECE piece{};
        if (op.atom == DW_OP_stack_value) {
            stackValue = true;
            continue;
        }
        if (stackValue || loc->count == 2 || !EvalOp(file, die, pc, attr, op, &piece)) return false;
        loc->pieces[loc->count++] = piece;
    }
    if (loc->count == 2) {
        // Only a place and an offset into it describe one place.
        if (loc->pieces[1].kind != ELF_LOC_OBJECT_OFFSET) return false;
        ELF_LOC_PIECE& first = loc->pieces[0];
        const int64_t offset = loc->pieces[1].offset;
        if (first.kind == ELF_LOC_ADDRESS) {
            first.address += static_cast<uint64_t>(offset);
        } else if (first.kind == ELF_LOC_REGISTER) {
            first.kind = ELF_LOC_REG_OFFSET;
            first.offset = offset;
        } else if (first.kind == ELF_LOC_VALUE) {
            first.value += static_cast<uint64_t>(offset);
        } else {
            first.offset += offset;
        }
        loc->pieces[1] = ELF_LOC_PIECE{};
        loc->count = 1;
    }
    // Memory at an entry value is no place this translation describes.
    if (loc->count == 1 && loc->pieces[0].kind == ELF_LOC_ENTRY_VALUE && !stackValue) return false;
    if (stackValue && loc->count == 1) {
        ELF_LOC_PIECE& p = loc->pieces[0];
        if (p.kind == ELF_LOC_VALUE || p.kind == ELF_LOC_ENTRY_VALUE || p.kind == ELF_LOC_REG_OFFSET) {
            // Already the value.
        } else if (p.kind == ELF_LOC_ADDRESS) {
            p.kind = ELF_LOC_VALUE;
            p.value = p.address;
            p.address = 0;
        } else if (p.kind == ELF_LOC_REG_INDIRECT && p.nestedKind == ELF_LOC_REG_OFFSET) {
            // A register plus an offset, as a value.
            const uint32_t reg = static_cast<uint32_t>(p.nestedReg);
            const int64_t offset = p.nestedOffset + p.offset;
            p = Piece(ELF_LOC_REG_OFFSET);
            p.reg = reg;
            p.offset = offset;
        } else {
            p.nestedKind = p.kind;
            p.nestedAddress = p.address;
            p.nestedReg = p.reg;
            p.nestedOffset = p.offset;
            p.kind = ELF_LOC_COMPUTED;
            p.address = 0;
            p.reg = 0;
            p.offset = 0;
        }
    }
    return loc->count > 0;
}

// The base type at a unit-relative offset of the DIE's unit (0: the generic type).
bool BaseTypeAt(ELF_FILE* file, DWA_DIE die, uint64_t offset, ELF_EXPR_TYPE* type) {
    *type = ELF_EXPR_TYPE{};
    if (offset == 0) return true;
    const uint64_t unit = DWA_UnitHeaderOffset(die);
    DWA_DIE base = unit == ~0ull ? nullptr : ELF_LoadDie(file, unit + offset, DWA_InInfo(die), true);
    if (!base) return false;
    uint64_t encoding = 0, size = 0;
    const bool ok = DWA_Tag(base) == DW_TAG_base_type && DWA_AttrValue(base, DW_AT_encoding, &encoding) &&
                    DWA_AttrValue(base, DW_AT_byte_size, &size) && size >= 1 && size <= 8 && encoding <= 0xFF;
    DWA_FreeDie(base);
    if (!ok) return false;
    type->encoding = uint8_t(encoding);
    type->size = uint8_t(size);
    return true;
}

// The base types the expression's typed operations name, one per operation.
bool ResolveTypes(ELF_FILE* file, DWA_DIE die, ELF_EXPR* expr) {
    expr->types.clear();
    uint64_t offset = 0;
    if (std::none_of(expr->ops.begin(), expr->ops.end(),
                     [&offset](const DWA_LOC_OP& op) { return ELF_NamesBaseType(op, &offset); }))
        return true;
    expr->types.resize(expr->ops.size());
    const bool arm = file->header && file->header->e_machine == EM_ARM;
    for (size_t i = 0; i < expr->ops.size(); ++i) {
        DWA_LOC_OP& op = expr->ops[i];
        if (!ELF_NamesBaseType(op, &offset)) continue;
        if (!BaseTypeAt(file, die, offset, &expr->types[i])) return false;
        if (!ELF_IsTypedOperation(op.atom)) continue;
        // VFP: an eight-byte value read from single register s2k (DWARF 64 +
        // 2k) fills s2k and s2k+1, which together are d k (DWARF 256 + k).
        const bool regval = op.atom == DW_OP_regval_type || op.atom == DW_OP_GNU_regval_type;
        if (arm && regval && expr->types[i].size == 8 && op.operand1 >= 64 && op.operand1 < 96 && op.operand1 % 2 == 0)
            op.operand1 = 256 + (op.operand1 - 64) / 2;
    }
    return true;
}

// Typed stack entries are the stack machine's: only a lone typed register (a
// float's place) and a typed constant as the value translate here.
bool NeedsStackMachine(const std::vector<DWA_LOC_OP>& ops) {
    const bool lone = ops.size() == 1 || (ops.size() == 2 && ops[1].atom == DW_OP_stack_value &&
                                          (ops[0].atom == DW_OP_const_type || ops[0].atom == DW_OP_GNU_const_type));
    return !lone && std::any_of(ops.begin(), ops.end(), [](const DWA_LOC_OP& op) { return ELF_IsTypedOperation(op.atom); });
}

// A location description without DW_OP_piece: what the static translation
// describes, else (an object's location or a call-site value) the expression
// itself, run by the stack machine when the value is read.
bool EvalSimple(ELF_FILE* file, DWA_DIE die, uint64_t pc, uint16_t attr, const std::vector<DWA_LOC_OP>& ops,
                ELF_SYM_LOC* loc) {
    if (!NeedsStackMachine(ops) && EvalStatic(file, die, pc, attr, ops, loc)) return true;
    *loc = ELF_SYM_LOC{};
    const bool machine = attr == DW_AT_location || attr == DW_AT_call_value || attr == DW_AT_GNU_call_site_value ||
                         attr == DW_AT_call_target || attr == DW_AT_GNU_call_site_target;
    const auto bitPiece = std::find_if(ops.begin(), ops.end(), [](const DWA_LOC_OP& op) { return op.atom == DW_OP_bit_piece; });
    // The frame's address where no frame rule applies (no PC known, or one outside
    // every frame description) is unknown, not malformed: nothing to warn of.
    const bool frameAddressOnly = ops.size() == 1 && ops[0].atom == DW_OP_call_frame_cfa;
    if (!machine || ops.empty() || bitPiece != ops.end()) {
        if (!frameAddressOnly) ELF_ReportWarning(bitPiece != ops.end() ? kWarnBitPiece : kWarnBadElement);
        return false;
    }
    ELF_EXPR expr;
    expr.ops = ops;
    expr.addressSize = static_cast<uint8_t>(DWA_AddressSize(die) ? DWA_AddressSize(die) : 4);
    expr.bigEndian = ELF_GetByteOrder(file) == 1;
    if (!ResolveTypes(file, die, &expr)) {
        ELF_ReportWarning(kWarnBadElement);
        return false;
    }
    const uint32_t id = ELF_InternExpression(expr);
    if (id == 0) return false;
    loc->count = 1;
    loc->pieces[0] = Piece(ELF_LOC_EXPRESSION);
    loc->pieces[0].value = id;
    return true;
}

// A location description: without DW_OP_piece one place; with it, one piece
// per DW_OP_piece in byte order, an empty description before it giving bytes
// the program keeps no value for (ELF_LOC_NONE), as does a description this
// parser cannot evaluate.
bool EvalDesc(ELF_FILE* file, DWA_DIE die, uint64_t pc, uint16_t attr, const std::vector<DWA_LOC_OP>& ops, ELF_SYM_LOC* loc) {
    *loc = ELF_SYM_LOC{};
    const bool pieces = std::any_of(ops.begin(), ops.end(), [](const DWA_LOC_OP& op) {
        return op.atom == DW_OP_piece || op.atom == DW_OP_bit_piece;
    });
    if (!pieces) return EvalSimple(file, die, pc, attr, ops, loc);
    std::vector<DWA_LOC_OP> part;
    // More pieces than a location holds: the last one it keeps stands for the
    // rest, bits the program's value is not read from here (the members before
    // them still are).
    const size_t pieceCount = size_t(std::count_if(ops.begin(), ops.end(), [](const DWA_LOC_OP& op) {
        return (op.atom == DW_OP_piece || op.atom == DW_OP_bit_piece) && op.operand1 != 0;
    }));
    const uint32_t kept = pieceCount > ELF_LOC_MAX_PIECES ? ELF_LOC_MAX_PIECES - 1 : ELF_LOC_MAX_PIECES;
    uint64_t overflowBits = 0;
    for (const DWA_LOC_OP& op : ops) {
        if (op.atom != DW_OP_piece && op.atom != DW_OP_bit_piece) {
            part.push_back(op);
            continue;
        }
        const bool bits = op.atom == DW_OP_bit_piece;
        if (op.operand1 == 0) {
            part.clear();
            continue;
        }
        if (bits && (op.operand1 > 64 || op.operand2 >= 64)) {
            // Bits beyond a register's: no place this parser reads.
            ELF_ReportWarning(kWarnBitPiece);
            *loc = ELF_SYM_LOC{};
            return false;
        }
        if (loc->count == kept) {
            overflowBits += bits ? op.operand1 : 8 * op.operand1;
            part.clear();
            continue;
        }
        ELF_LOC_PIECE piece = Piece(ELF_LOC_NONE);
        if (!part.empty()) {
            ELF_SYM_LOC one{};
            if (EvalSimple(file, die, pc, attr, part, &one) && one.count == 1) piece = one.pieces[0];
            else piece = Piece(ELF_LOC_NONE);
        }
        part.clear();
        if (bits) {
            piece.size = 0;
            piece.bitSize = uint32_t(op.operand1);
            piece.bitOffset = uint32_t(op.operand2);
        } else {
            piece.size = op.operand1;
        }
        loc->pieces[loc->count++] = piece;
    }
    if (overflowBits) {
        ELF_ReportWarning(kWarnTooManyPieces);
        ELF_LOC_PIECE rest = Piece(ELF_LOC_NONE);
        rest.value = ELF_NONE_TOO_MANY_PIECES;
        if (overflowBits % 8 == 0 && !ELF_HasBitPieces(*loc)) rest.size = overflowBits / 8;
        else rest.bitSize = uint32_t(std::min<uint64_t>(overflowBits, ~0u));
        loc->pieces[loc->count++] = rest;
    }
    if (!part.empty()) ELF_ReportWarning(kWarnBadElement);  // operations after the last piece describe nothing
    return loc->count > 0;
}

// Whether pc is the entry (the low pc) of the function that holds the DIE (a
// subprogram's own location: its own entry).
bool IsFunctionEntry(ELF_FILE* file, DWA_DIE die, uint64_t pc) {
    constexpr int kMaxDepth = 64;  // a deeper nesting is a corrupt tree
    DWA_DIE d = die;
    for (int depth = 0; d && depth < kMaxDepth && DWA_Tag(d) != DW_TAG_subprogram; ++depth) d = ELF_GetParentDie(file, d);
    uint64_t entry = 0;
    return d && DWA_Tag(d) == DW_TAG_subprogram &&
           DWA_AttrValue(d, DW_AT_low_pc, &entry) && entry == pc;
}

// libdwarf gives the list entries with their base applied. An empty range
// [a, a) covers no pc, but at its function's first instruction GCC's entry
// record holds there (as gdb reads it).
bool EntryApplies(ELF_FILE* file, DWA_DIE die, const DWA_LOC_ENTRY& e, uint64_t pc) {
    if (e.everywhere) return true;
    return e.low == e.high ? pc == e.low && IsFunctionEntry(file, die, pc) : e.low <= pc && pc < e.high;
}

}  // namespace

ELF_SYM_LOC ELF_GetAttrLocation(ELF_FILE* file, DWA_DIE die, uint64_t pc, uint16_t attr) {
    ELF_SYM_LOC loc{};
    if (!die || !file || !file->dwarf) return loc;
    DWA_DIE owner = ELF_GetAttr(file, die, attr).holder;
    if (owner) {
        // A member offset given as a plain constant is no location list.
        const uint16_t form = DWA_AttrForm(owner, attr);
        const bool constant = attr == DW_AT_data_member_location &&
                              (form == DW_FORM_data1 || form == DW_FORM_data2 || form == DW_FORM_data4 ||
                               form == DW_FORM_data8 || form == DW_FORM_udata || form == DW_FORM_sdata ||
                               form == DW_FORM_implicit_const);
        std::vector<DWA_LOC_ENTRY> entries;
        if (!constant && DWA_Locations(static_cast<DWA_DEBUG>(file->dwarf), owner, attr, &entries) == DWA_OK) {
            const bool anyPc = pc == 0 || pc == ~0ull;
            for (const DWA_LOC_ENTRY& e : entries) {
                if (!anyPc && !EntryApplies(file, die, e, pc)) continue;
                if (e.ops.empty()) continue;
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

bool ELF_LocationEntrySpans(ELF_SYM_HANDLE handle, uint64_t pc, uint64_t later) {
    ELF_FILE* file = nullptr;
    DWA_DIE die = ELF_GetDieByHandle(handle, &file);
    if (!die || !file || !file->dwarf) return false;
    DWA_DIE owner = ELF_GetAttr(file, die, DW_AT_location).holder;
    std::vector<DWA_LOC_ENTRY> entries;
    if (!owner || DWA_Locations(static_cast<DWA_DEBUG>(file->dwarf), owner, DW_AT_location, &entries) != DWA_OK)
        return false;
    for (const DWA_LOC_ENTRY& e : entries) {
        if (e.ops.empty() || !EntryApplies(file, die, e, pc)) continue;
        // The entry that holds at pc: a description without a list has no range to tell.
        return !e.everywhere && e.low <= later && later < e.high;
    }
    return false;
}

namespace {

// The register a call-site parameter is passed in, or -1.
int64_t ParameterRegister(ELF_FILE* file, DWA_DIE param) {
    std::vector<DWA_LOC_ENTRY> entries;
    if (DWA_Locations(static_cast<DWA_DEBUG>(file->dwarf), param, DW_AT_location, &entries) != DWA_OK ||
        entries.size() != 1)
        return -1;
    const std::vector<DWA_LOC_OP>& ops = entries[0].ops;
    if (ops.size() != 1) return -1;
    if (ops[0].atom >= DW_OP_reg0 && ops[0].atom <= DW_OP_reg31) return ops[0].atom - DW_OP_reg0;
    if (ops[0].atom == DW_OP_regx) return static_cast<int64_t>(ops[0].operand1);
    return -1;
}

bool IsCallSite(uint16_t tag) { return tag == DW_TAG_call_site || tag == DW_TAG_GNU_call_site; }
bool IsCallSiteParameter(uint16_t tag) {
    return tag == DW_TAG_call_site_parameter || tag == DW_TAG_GNU_call_site_parameter;
}

// Whether a call-site parameter passes the argument: in its register, or for
// the parameter DIE it names.
bool PassesArg(ELF_FILE* file, DWA_DIE param, const ELF_CALL_ARG& arg) {
    if (!arg.parameter) return ParameterRegister(file, param) == int64_t(arg.reg);
    uint64_t target = 0;
    return (DWA_AttrValue(param, DW_AT_call_parameter, &target) ||
            DWA_AttrValue(param, DW_AT_abstract_origin, &target)) &&
           target == arg.parameter;
}

// The value of the parameter for the argument among the call site's children.
bool ParameterValue(ELF_FILE* file, DWA_DIE site, uint64_t returnAddress, const ELF_CALL_ARG& arg, ELF_SYM_LOC* value) {
    DWA_DIE param = ELF_GetFirstChild(file, site);
    bool found = false;
    while (param && !found) {
        if (IsCallSiteParameter(DWA_Tag(param)) && PassesArg(file, param, arg)) {
            const uint16_t attr = DWA_HasAttr(param, DW_AT_call_value) ? DW_AT_call_value : DW_AT_GNU_call_site_value;
            std::vector<DWA_LOC_ENTRY> entries;
            if (DWA_Locations(static_cast<DWA_DEBUG>(file->dwarf), param, attr, &entries) == DWA_OK &&
                entries.size() == 1 && !entries[0].ops.empty()) {
                // The value expression computes the value: without a final
                // DW_OP_stack_value it is still no memory location.
                std::vector<DWA_LOC_OP> ops = entries[0].ops;
                if (ops.back().atom != DW_OP_stack_value) ops.push_back(DWA_LOC_OP{DW_OP_stack_value, 0, 0, 0, {}});
                found = EvalSimple(file, param, returnAddress, attr, ops, value) && value->count == 1;
            }
            if (!found) {
                *value = ELF_SYM_LOC{};
                DWA_FreeDie(param);
                return false;
            }
        }
        if (found) {
            DWA_FreeDie(param);
            break;
        }
        param = ELF_GetNextSibling(file, param);
    }
    return found;
}

}  // namespace

namespace {

// Nesting a call site can sit at inside its function; a deeper tree is corrupt.
constexpr int kMaxCallSiteDepth = 64;

// Searches the children of parent, depth first, for the call site whose return
// address is ra; done once it is found (then the answer is onSite's of it).
// Call sites also sit in lexical blocks and inline expansions; nested functions
// are not the function's calls. Each child is read transiently and freed by the
// sibling step or here.
template <typename OnSite>
bool SearchCallSites(ELF_FILE* file, DWA_DIE parent, int depth, uint64_t returnAddress, const OnSite& onSite,
                     bool* done) {
    const uint64_t ra = returnAddress & ~1ull;
    DWA_DIE child = ELF_GetFirstChild(file, parent);
    while (child) {
        const uint16_t tag = DWA_Tag(child);
        bool found = false;
        if (IsCallSite(tag)) {
            uint64_t at = ~0ull;
            if ((DWA_AttrValue(child, DW_AT_call_return_pc, &at) || DWA_AttrValue(child, DW_AT_low_pc, &at)) &&
                (at & ~1ull) == ra) {
                found = onSite(child);
                *done = true;
            }
        } else if (tag != DW_TAG_subprogram && depth < kMaxCallSiteDepth && DWA_HasChildren(child)) {
            found = SearchCallSites(file, child, depth + 1, returnAddress, onSite, done);
        }
        if (*done) {
            DWA_FreeDie(child);
            return found;
        }
        child = ELF_GetNextSibling(file, child);
    }
    return false;
}

// The DIE at a section offset of .debug_info; null when there is none.
DWA_DIE DieAtOffset(ELF_FILE* file, uint64_t offset) {
    DWA_DIE die = nullptr;
    if (DWA_DieAt(static_cast<DWA_DEBUG>(file->dwarf), offset, true, &die) != DWA_OK) return nullptr;
    return die;
}

}  // namespace

bool ELF_GetCallSiteArgValue(ELF_FILE* file, DWA_DIE function, uint64_t returnAddress, const ELF_CALL_ARG& arg,
                             ELF_SYM_LOC* value) {
    *value = ELF_SYM_LOC{};
    if (!file || !file->dwarf || !function) return false;
    bool done = false;
    return SearchCallSites(
        file, function, 0, returnAddress,
        [&](DWA_DIE site) { return ParameterValue(file, site, returnAddress, arg, value); }, &done);
}

bool ELF_GetCallSiteCallee(ELF_FILE* file, DWA_DIE function, uint64_t returnAddress, ELF_CALL_SITE_CALLEE* callee) {
    *callee = ELF_CALL_SITE_CALLEE{};
    if (!file || !file->dwarf || !function) return false;
    bool done = false;
    return SearchCallSites(
        file, function, 0, returnAddress,
        [&](DWA_DIE site) {
            // GCC's GNU call sites name the callee by DW_AT_abstract_origin.
            if (DWA_AttrValue(site, DW_AT_call_origin, &callee->origin) ||
                DWA_AttrValue(site, DW_AT_abstract_origin, &callee->origin))
                return true;
            for (const uint16_t attr : {uint16_t(DW_AT_call_target), uint16_t(DW_AT_GNU_call_site_target)}) {
                std::vector<DWA_LOC_ENTRY> entries;
                if (!DWA_HasAttr(site, attr) ||
                    DWA_Locations(static_cast<DWA_DEBUG>(file->dwarf), site, attr, &entries) != DWA_OK ||
                    entries.size() != 1 || entries[0].ops.empty())
                    continue;
                // The expression computes the address called, as a call-site value does.
                std::vector<DWA_LOC_OP> ops = entries[0].ops;
                if (ops.back().atom != DW_OP_stack_value) ops.push_back(DWA_LOC_OP{DW_OP_stack_value, 0, 0, 0, {}});
                if (EvalSimple(file, site, returnAddress, attr, ops, &callee->target) && callee->target.count == 1)
                    return true;
                callee->target = ELF_SYM_LOC{};
            }
            return false;
        },
        &done);
}

bool ELF_IsFunctionDie(ELF_FILE* file, uint64_t offset, DWA_DIE function) {
    if (!file || !file->dwarf || !function || offset == 0) return false;
    // The function itself, or the abstract function or declaration it is a
    // concrete copy of (an out-of-line copy of an inline function, a clone).
    if (DWA_Offset(function) == offset) return true;
    uint64_t link = 0;
    for (const uint16_t attr : {uint16_t(DW_AT_abstract_origin), uint16_t(DW_AT_specification)})
        if (DWA_AttrValue(function, attr, &link) && link == offset) return true;
    DWA_DIE named = DieAtOffset(file, offset);
    if (!named) return false;
    // Another unit's DIE of the same code, or a declaration of an external
    // function by its name (the definition lies in another unit).
    bool same = false;
    uint64_t low = 0, ownLow = 0;
    if (DWA_AttrValue(named, DW_AT_low_pc, &low) && DWA_AttrValue(function, DW_AT_low_pc, &ownLow)) {
        same = (low & ~1ull) == (ownLow & ~1ull);
    } else if (DWA_HasAttr(named, DW_AT_declaration) && DWA_HasAttr(named, DW_AT_external)) {
        std::string declared;
        for (const uint16_t attr : {uint16_t(DW_AT_linkage_name), uint16_t(DW_AT_name)})
            if (const char* n = DWA_AttrString(named, attr)) {
                declared = n;
                break;
            }
        if (!declared.empty()) {
            const char* own = DWA_AttrString(function, DW_AT_linkage_name);
            if (!own) own = ELF_GetDieName(file, function);
            same = own && declared == own;
        }
    }
    DWA_FreeDie(named);
    return same;
}

bool ELF_GetCallSiteValue(ELF_FILE* file, DWA_DIE function, uint64_t returnAddress, uint32_t reg, ELF_SYM_LOC* value) {
    ELF_CALL_ARG arg;
    arg.reg = reg;
    return ELF_GetCallSiteArgValue(file, function, returnAddress, arg, value);
}

bool ELF_EntryValueArg(const ELF_LOC_PIECE& piece, ELF_CALL_ARG* arg) {
    if (piece.kind != ELF_LOC_ENTRY_VALUE) return false;
    *arg = ELF_CALL_ARG{};
    if (piece.nestedKind == ELF_LOC_REGISTER) {
        arg->reg = uint32_t(piece.nestedReg);
        return true;
    }
    if (piece.nestedKind == ELF_LOC_PARAMETER && piece.nestedAddress != 0) {
        arg->parameter = piece.nestedAddress;
        return true;
    }
    return false;
}

bool ELF_HasStaticLocation(ELF_FILE* file, DWA_DIE die) {
    const ELF_SYM_LOC loc = ELF_GetAttrLocation(file, die, 0, DW_AT_location);
    return ELF_IsSimpleLocation(loc) && ELF_IsLocationComplete(loc);
}

bool ELF_HasRegisterAndMemoryPiece(const ELF_SYM_LOC& loc) {
    bool reg = false, mem = false;
    for (uint32_t i = 0; i < loc.count && i < ELF_LOC_MAX_PIECES; i++) {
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
    for (uint32_t i = 0; i < loc.count && i < ELF_LOC_MAX_PIECES; i++)
        if (!ELF_IsPieceComplete(loc.pieces[i])) return false;
    return true;
}

ELF_SYM_LOC ELF_LocToTargetAddr(const ELF_SYM_LOC& loc) {
    ELF_SYM_LOC out = loc;
    for (ELF_LOC_PIECE& p : out.pieces) {
        ELF_MapFileToTarget(p.address, &p.address);
        ELF_MapFileToTarget(p.nestedAddress, &p.nestedAddress);
        ELF_EXPR expr;
        if (p.kind != ELF_LOC_EXPRESSION || !ELF_GetExpression(uint32_t(p.value), &expr)) continue;
        // The addresses an expression pushes are file addresses as well.
        bool mapped = false;
        for (DWA_LOC_OP& op : expr.ops) {
            if (op.atom != DW_OP_addr && op.atom != DW_OP_addrx && op.atom != DW_OP_GNU_addr_index) continue;
            uint64_t target = op.operand1;
            if (ELF_MapFileToTarget(op.operand1, &target) && target != op.operand1) op.operand1 = target, mapped = true;
        }
        if (mapped) p.value = ELF_InternExpression(expr);
        if (p.value == 0) {
            const uint64_t size = p.size;
            p = Piece(ELF_LOC_NONE);
            p.size = size;
        }
    }
    return out;
}

ELF_SYM_LOC ELF_SliceLocation(const ELF_SYM_LOC& loc, uint64_t offset, uint64_t size, bool bigEndian) {
    ELF_SYM_LOC out{};
    if (loc.count == 0 || size == 0) return out;
    const uint64_t end = offset + size < offset ? ~0ull : offset + size;
    uint64_t pos = 0;
    for (uint32_t i = 0; i < loc.count && i < ELF_LOC_MAX_PIECES && pos < end; ++i) {
        const ELF_LOC_PIECE& p = loc.pieces[i];
        // A piece without size (a single one) covers the whole object.
        const uint64_t pieceEnd = p.size == 0 || pos + p.size < pos ? ~0ull : pos + p.size;
        const uint64_t from = std::max(pos, offset), to = std::min(pieceEnd, end);
        if (from < to) {
            const uint64_t within = from - pos;
            ELF_LOC_PIECE q = p;
            q.size = to - from;
            switch (p.kind) {
            case ELF_LOC_ADDRESS: q.address += within; break;
            case ELF_LOC_MEMORY: case ELF_LOC_REG_INDIRECT: case ELF_LOC_MEMORY_OTHER: case ELF_LOC_FRAME_BASE:
            case ELF_LOC_CFA:
                q.offset += static_cast<int64_t>(within);
                break;
            case ELF_LOC_VALUE:
                // The value's bytes in target order: later bytes are the higher
                // ones on a little-endian target.
                if (within == 0) break;
                if (bigEndian || within >= 8) q = Piece(ELF_LOC_NONE), q.size = to - from;
                else q.value >>= 8 * within;
                break;
            case ELF_LOC_NONE: break;
            case ELF_LOC_REGISTER:
                // The register's higher bytes: a member in its upper part (the
                // low-order bytes come first on a little-endian target).
                if (within == 0) break;
                if (bigEndian || p.nestedOffset < 0 || uint64_t(p.nestedOffset) + within + q.size > 8)
                    q = Piece(ELF_LOC_NONE), q.size = to - from;
                else q.nestedOffset = p.nestedOffset + int64_t(within);
                break;
            default:
                // Registers and computed values: only from their first byte.
                if (within != 0) q = Piece(ELF_LOC_NONE), q.size = to - from;
                break;
            }
            out.pieces[out.count++] = q;
        }
        if (pieceEnd == ~0ull) break;
        pos = pieceEnd;
    }
    if (out.count && pos < end && loc.pieces[loc.count - 1].size != 0 && out.count < ELF_LOC_MAX_PIECES &&
        end != ~0ull) {
        // Bytes past the last piece: nothing holds them.
        ELF_LOC_PIECE none = Piece(ELF_LOC_NONE);
        none.size = end - std::max(pos, offset);
        out.pieces[out.count++] = none;
    }
    return out;
}

ELF_SYM_LOC ELF_SliceLocationBits(const ELF_SYM_LOC& loc, uint64_t bitStart, uint64_t bitCount, uint32_t place) {
    ELF_SYM_LOC out{};
    if (bitCount == 0 || bitCount > 64 || place + bitCount > 64) return out;
    uint64_t pos = 0;
    for (uint32_t i = 0; i < loc.count && i < ELF_LOC_MAX_PIECES; ++i) {
        const ELF_LOC_PIECE& p = loc.pieces[i];
        const uint64_t bits = p.bitSize ? p.bitSize : 8 * p.size;
        if (bits == 0) return out;  // a piece without size covers the rest: not a list of bits
        if (bitStart >= pos && bitStart + bitCount <= pos + bits) {
            ELF_LOC_PIECE q = p;
            q.size = 0;
            q.bitSize = uint32_t(bitCount);
            q.bitOffset = uint32_t(p.bitOffset + (bitStart - pos));
            q.bitPlace = place;
            if (q.bitOffset + bitCount > 64) return out;
            out.count = 1;
            out.pieces[0] = q;
            return out;
        }
        if (bitStart < pos + bits) {
            // The bits begin in this piece and go on into the next.
            out.count = 1;
            out.pieces[0] = Piece(ELF_LOC_NONE);
            out.pieces[0].value = ELF_NONE_SPLIT_BITS;
            return out;
        }
        pos += bits;
    }
    return out;
}
