#pragma once
/// The location values of the parser: pieces and their kinds, plain data. The
/// call-frame rules (elf_cfi.h) and the symbol locations (elf_location.h) both
/// give them.

#include <cstdint>
#include <vector>

/// Piece kinds.
enum ELF_LOC_KIND : uint32_t {
    ELF_LOC_VALUE = 1,          ///< the value is the constant itself
    ELF_LOC_ADDRESS = 2,        ///< in memory at address
    ELF_LOC_MEMORY = 3,         ///< memory (never produced here)
    ELF_LOC_REGISTER = 4,       ///< in register
    ELF_LOC_REG_OFFSET = 5,     ///< register + offset (the value, or a frame base / CFA address)
    ELF_LOC_REG_INDIRECT = 6,   ///< memory at register + offset (nested kind 5)
    ELF_LOC_CFA_VALUE = 9,      ///< value is CFA + offset
    ELF_LOC_MEMORY_OTHER = 10,  ///< memory (never produced here)
    ELF_LOC_FRAME_BASE = 11,    ///< memory at frame base + offset
    ELF_LOC_CFA = 12,           ///< memory at CFA + offset
    ELF_LOC_OBJECT_OFFSET = 14, ///< offset into the containing object
    ELF_LOC_ENTRY_VALUE = 15,   ///< value the inner location had on entry
    ELF_LOC_COMPUTED = 16,      ///< the inner location's result is the value
    ELF_LOC_NONE = 17,          ///< no value for these bytes here; why: value (ELF_LOC_NONE_WHY)
    ELF_LOC_EXPRESSION = 18,    ///< a DWARF expression read against the frame: value = its number (elf_dwarf_expr.h)
    /// The argument the caller passed for a parameter, named by the parameter's
    /// DIE (nestedAddress: its section offset); only an entry value's inner
    /// location (DW_OP_GNU_parameter_ref: a parameter the callee's clone dropped).
    ELF_LOC_PARAMETER = 19,
};

/// Why an ELF_LOC_NONE piece has no value (its value field).
enum ELF_LOC_NONE_WHY : uint64_t {
    ELF_NONE_NOT_KEPT = 0,        ///< the program keeps none here (optimised out)
    ELF_NONE_TOO_MANY_PIECES = 1, ///< past the pieces a location holds
    ELF_NONE_SPLIT_BITS = 2,      ///< a member's bits lie in two pieces of bits
};

/// Pieces one location holds at most (DW_OP_piece lists: an array or a
/// structure spread over registers and constants, a bit-field each).
constexpr uint32_t ELF_LOC_MAX_PIECES = 16;

/// Register numbers of libdwarf's frame rules: undefined and same value.
constexpr uint32_t ELF_REG_UNDEFINED = 1034;
constexpr uint32_t ELF_REG_SAME_VALUE = 1035;

/// A register piece (kind 4) whose nestedOffset is k holds the register's bytes
/// from byte k on (a member in the upper part of a register); 0: from the lowest.
///
/// A piece of bits (DW_OP_bit_piece) has bitSize set and size 0: its bits are
/// its place's from bit bitOffset on. A location with such pieces is read a
/// member at a time (ELF_SliceLocationBits): the member's piece then also has
/// bitPlace, where its bits go in the value read (the bit-field's offset in its
/// storage unit). The three fill the record's alignment gaps.
struct ELF_LOC_PIECE {
    uint32_t kind;
    uint32_t bitSize;
    uint64_t address;
    uint64_t size;        ///< bytes of this piece (DW_OP_piece) or of an implicit value; 0 = whole
    uint32_t reg;
    uint32_t bitOffset;
    int64_t offset;
    uint64_t value;
    uint32_t nestedKind;
    uint32_t bitPlace;
    uint64_t nestedAddress;
    uint64_t nestedReg;
    int64_t nestedOffset;
};

/// A location: count valid pieces (0 = none), at most ELF_LOC_MAX_PIECES. A
/// location of several pieces gives each piece's size; its bytes follow one
/// another in piece order.
struct ELF_SYM_LOC {
    uint32_t count;
    ELF_LOC_PIECE pieces[ELF_LOC_MAX_PIECES];
};
using ELF_SYM_LOCS = std::vector<ELF_SYM_LOC>;
static_assert(sizeof(ELF_LOC_PIECE) == 80, "the bit fields of a piece fill its alignment gaps");

/// Whether two pieces take the same bits of their places (members of one
/// value of pieces of bits differ in these alone).
inline bool ELF_SameBits(const ELF_LOC_PIECE& a, const ELF_LOC_PIECE& b) {
    return a.bitSize == b.bitSize && a.bitOffset == b.bitOffset && a.bitPlace == b.bitPlace;
}

/// Whether any piece of the location is a piece of bits.
inline bool ELF_HasBitPieces(const ELF_SYM_LOC& loc) {
    for (uint32_t i = 0; i < loc.count && i < ELF_LOC_MAX_PIECES; ++i)
        if (loc.pieces[i].bitSize) return true;
    return false;
}
