#pragma once
/// Sizes, address ranges and source files of DIEs: how many bytes a symbol
/// occupies, how an array is dimensioned, where a bit-field lies, which address
/// ranges a DIE's code covers and which source file declares it.

#include <cstdint>

#include "elf_die.h"
#include "elf_file.h"
#include "elf_pc_ranges.h"

/// Dimensions of an array type; all zero for a DIE that is not an array.
struct ELF_ARRAY_INFO {
    uint64_t totalSize;      ///< element count x element size, in bytes
    uint64_t elementSize;
    uint64_t elementCount;   ///< product of all dimensions
    uint64_t dimensionCount;
    uint64_t dimensions[10]; ///< outermost first
};

/// Element count of a DW_TAG_subrange_type: DW_AT_count, else upper - lower + 1.
uint32_t ELF_GetSubrangeCount(DWA_DIE subrange);
/// DW_AT_byte_size, else DW_AT_bit_size / 8, else 0.
uint64_t ELF_GetDieByteSize(DWA_DIE die);
/// Size of a type: the pointer size for pointers and references, the total
/// size of an array, else its byte size.
uint64_t ELF_GetTypeSize(ELF_FILE* file, DWA_DIE type);
/// First non-zero type size along the DIE's DW_AT_type chain, else the size of
/// its first address range (0 above 10,000,000 bytes but for units, logged).
uint64_t ELF_GetDieSize(ELF_FILE* file, DWA_DIE die);
ELF_ARRAY_INFO ELF_GetArrayInfo(ELF_FILE* file, DWA_DIE die);
/// Bit offset of a bit-field member with the numbering convention taken from the
/// structure's first member (the "Bit Offset Autocorrection" option).
uint64_t ELF_GetMemberBitOffset(ELF_FILE* file, DWA_DIE member);

/// DW_AT_low_pc of the DIE's compilation unit; -1 when none (and for members and
/// type units).
uint64_t ELF_GetUnitLowPc(ELF_FILE* file, DWA_DIE die);
/// The ranges of the DIE's DW_AT_ranges list, at most capacity stored; returns
/// the number counted (may exceed capacity).
uint32_t ELF_GetDieRanges(ELF_FILE* file, DWA_DIE die, uint32_t capacity, ELF_ADDR_RANGE* ranges);
/// Address ranges of a handle (DIE: pc range, else range list; ELF symbol: its
/// address and size); the count, 0 for an invalid handle.
uint32_t ELF_GetSymAddrRanges(ELF_SYM_HANDLE handle, uint32_t capacity, ELF_ADDR_RANGE* ranges);
/// Whether the symbol's DIE says where its code is (DW_AT_low_pc, DW_AT_high_pc
/// or DW_AT_ranges; an empty range says: nowhere); true for ELF symbols.
bool ELF_SymHasAddrAttrs(ELF_SYM_HANDLE handle);
/// The same mapped through the address corrections.
uint32_t ELF_GetSymTargetAddrRanges(ELF_SYM_HANDLE handle, uint32_t capacity, ELF_ADDR_RANGE* ranges);

/// Path of the file a file-index attribute (DW_AT_decl_file, DW_AT_call_file)
/// names, in a 2048-byte buffer valid until the next call; "" when none.
const char* ELF_GetDieSrcFile(ELF_FILE* file, DWA_DIE die, uint16_t fileAttr);
/// Whether a path is relative (the empty text and "." paths are; drive prefixes
/// and paths starting with a slash or backslash are not; null is not).
bool ELF_IsRelativePath(const char* path);
/// Whether a tag defines a type (arrays, classes, enumerations, pointers,
/// references, structures, subroutine types, unions, pointers to members, base
/// types, subprograms, unspecified types).
bool ELF_IsTypeTag(uint64_t tag);
/// The type DIE behind a symbol: along DW_AT_type to the first type-defining
/// DIE (the DIE itself when isType and it is one), its definition, and for a
/// type without size the same-named definition of the name index. Null.
DWA_DIE ELF_GetSymTypeDie(ELF_FILE* file, DWA_DIE die, bool isType);
