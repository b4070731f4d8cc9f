#pragma once
/// Symbol locations: where a symbol's value lives for a given program counter
/// (an address, a register, relative to the frame base or the CFA, a constant),
/// from DWARF location expressions and lists or from an ELF symbol. The parser
/// only describes the location; resolving registers, the frame base and the CFA
/// against a live target is the caller's work.

#include <cstdint>
#include <vector>

#include "elf_die.h"
#include "elf_file.h"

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
    ELF_LOC_NONE = 17,          ///< no value: the program keeps none for these bytes here
    ELF_LOC_EXPRESSION = 18,    ///< a DWARF expression read against the frame: value = its number (elf_dwarf_expr.h)
};

/// Pieces one location holds at most (DW_OP_piece lists: an array or a
/// structure spread over registers and constants).
constexpr uint32_t ELF_LOC_MAX_PIECES = 8;

/// Register numbers of libdwarf's frame rules: undefined and same value.
constexpr uint32_t ELF_REG_UNDEFINED = 1034;
constexpr uint32_t ELF_REG_SAME_VALUE = 1035;

/// A register piece (kind 4) whose nestedOffset is k holds the register's bytes
/// from byte k on (a member in the upper part of a register); 0: from the lowest.
struct ELF_LOC_PIECE {
    uint32_t kind;
    uint64_t address;
    uint64_t size;        ///< bytes of this piece (DW_OP_piece) or of an implicit value; 0 = whole
    uint32_t reg;
    int64_t offset;
    uint64_t value;
    uint32_t nestedKind;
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

/// Location of a handle at pc: a DIE's (members: data member location; functions:
/// frame base; others: DW_AT_location), or an ELF symbol's (objects: address;
/// untyped: value; functions: none).
ELF_SYM_LOC ELF_GetSymLocation(ELF_SYM_HANDLE handle, uint64_t pc);
ELF_SYM_LOC ELF_GetDieLocation(ELF_FILE* file, DWA_DIE die, uint64_t pc);
/// One location attribute of a DIE evaluated at pc (0 and -1: no particular pc,
/// the first entry with operations).
ELF_SYM_LOC ELF_GetAttrLocation(ELF_FILE* file, DWA_DIE die, uint64_t pc, uint16_t attr);
/// What a register held on entry to a call, from the caller's call site: the
/// DW_AT_call_value of the call-site parameter for DWARF register reg at the
/// call in function (a subprogram DIE) that returns to returnAddress (the low
/// bit ignored). The value's location comes as the caller's registers give it
/// (a constant, or a register plus an offset). False when the compiler
/// recorded none.
bool ELF_GetCallSiteValue(ELF_FILE* file, DWA_DIE function, uint64_t returnAddress, uint32_t reg, ELF_SYM_LOC* value);
/// Whether the DIE's DW_AT_location is simple and complete at any pc (static storage).
bool ELF_HasStaticLocation(ELF_FILE* file, DWA_DIE die);

bool ELF_IsSimpleLocation(const ELF_SYM_LOC& loc);
bool ELF_HasRegisterAndMemoryPiece(const ELF_SYM_LOC& loc);
bool ELF_IsLocationComplete(const ELF_SYM_LOC& loc);
/// A piece that needs nothing further: a value, an address, or a register that
/// is neither undefined nor same value.
bool ELF_IsPieceComplete(const ELF_LOC_PIECE& piece);
/// The first piece is a register (or register + offset) and the location does
/// not mix register and memory pieces.
bool ELF_IsRegisterLocation(const ELF_SYM_LOC& loc);
/// The bytes [offset, offset + size) of an object at loc (a member or an
/// element): memory pieces move by the offset, value pieces shift, a register
/// piece gives its bytes from the offset on (nestedOffset), other register
/// kinds count only from their first byte; bytes that no piece holds whole
/// become ELF_LOC_NONE. A single piece without size is taken as the whole
/// object (its memory moves by the offset).
ELF_SYM_LOC ELF_SliceLocation(const ELF_SYM_LOC& loc, uint64_t offset, uint64_t size, bool bigEndian);
/// The location with every address and nested address mapped through the
/// address corrections.
ELF_SYM_LOC ELF_LocToTargetAddr(const ELF_SYM_LOC& loc);
