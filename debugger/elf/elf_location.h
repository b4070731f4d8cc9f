#pragma once
/// Symbol locations: where a symbol's value lives for a given program counter
/// (an address, a register, relative to the frame base or the CFA, a constant),
/// from DWARF location expressions and lists or from an ELF symbol. The parser
/// only describes the location; resolving registers, the frame base and the CFA
/// against a live target is the caller's work.

#include <cstdint>

#include "elf_die.h"
#include "elf_file.h"
#include "elf_loc_types.h"

/// Location of a handle at pc: a DIE's (members: data member location; functions:
/// frame base; others: DW_AT_location), or an ELF symbol's (objects: address;
/// untyped: value; functions: none).
ELF_SYM_LOC ELF_GetSymLocation(ELF_SYM_HANDLE handle, uint64_t pc);
ELF_SYM_LOC ELF_GetDieLocation(ELF_FILE* file, DWA_DIE die, uint64_t pc);
/// Whether the location-list entry of the handle's DW_AT_location that holds
/// at pc also holds at later; false for a description without a list.
bool ELF_LocationEntrySpans(ELF_SYM_HANDLE handle, uint64_t pc, uint64_t later);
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
/// An argument of a call as the callee's locations name it: by the DWARF
/// register it is passed in, or by the callee's parameter DIE (the call-site
/// parameter's DW_AT_call_parameter, DW_AT_abstract_origin in GCC's GNU form).
struct ELF_CALL_ARG {
    uint32_t reg = 0;
    uint64_t parameter = 0;  ///< section offset of the parameter's DIE; 0: by register
};
/// The argument an entry value's piece (ELF_LOC_ENTRY_VALUE) names: false when
/// its inner location is neither a register nor a parameter.
bool ELF_EntryValueArg(const ELF_LOC_PIECE& piece, ELF_CALL_ARG* arg);
/// ELF_GetCallSiteValue for an argument named either way.
bool ELF_GetCallSiteArgValue(ELF_FILE* file, DWA_DIE function, uint64_t returnAddress, const ELF_CALL_ARG& arg,
                             ELF_SYM_LOC* value);
/// What the call site that returns to returnAddress in function says it calls:
/// the callee's DIE (DW_AT_call_origin; DW_AT_abstract_origin in GCC's GNU
/// form), else the address called as the caller's registers give it
/// (DW_AT_call_target, DW_AT_GNU_call_site_target). False when there is no
/// such site or it names neither.
struct ELF_CALL_SITE_CALLEE {
    uint64_t origin = 0;   ///< section offset of the callee's DIE; 0: none
    ELF_SYM_LOC target{};  ///< the address called; no pieces when origin is set
};
bool ELF_GetCallSiteCallee(ELF_FILE* file, DWA_DIE function, uint64_t returnAddress, ELF_CALL_SITE_CALLEE* callee);
/// Whether the DIE at the section offset stands for the function (a subprogram
/// DIE): the function itself, its abstract origin or the declaration it completes, a DIE of
/// the same entry address, or an external declaration of the same name.
bool ELF_IsFunctionDie(ELF_FILE* file, uint64_t offset, DWA_DIE function);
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
/// The member of an object spread over pieces of bits (DW_OP_bit_piece) that
/// takes bits [bitStart, bitStart + bitCount) of it (little-endian bit order):
/// the one piece that holds them all, whose read gives them at bit `place` of
/// the value (a bit-field's offset in its unit). No pieces when they lie in no
/// single piece, or in a place wider than 64 bits.
ELF_SYM_LOC ELF_SliceLocationBits(const ELF_SYM_LOC& loc, uint64_t bitStart, uint64_t bitCount, uint32_t place);
/// The location with every address and nested address mapped through the
/// address corrections.
ELF_SYM_LOC ELF_LocToTargetAddr(const ELF_SYM_LOC& loc);
