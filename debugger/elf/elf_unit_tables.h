#pragma once
/// What the unit walk (elf_dwarf.h) leaves in a file for the DIE tables to read:
/// the kind lists in ELF_FILE::kindLists and the type units by signature. The
/// DIE tables sit below the walk, so they reach these through this header; the
/// walk defines them (elf_dwarf.cpp).

#include <cstdint>

#include "elf_file.h"

/// Kind codes of the DIE lists: DWARF tags, and 16 / 30 for the parser's own.
enum ELF_KIND : uint32_t {
    ELF_KIND_TYPES = 16,
    ELF_KIND_COMP_UNITS = 17,
    ELF_KIND_INLINE_FUNCS = 29,
    ELF_KIND_NAMESPACE_EXTS = 30,
    ELF_KIND_FUNCS = 46,
    ELF_KIND_GLOBAL_VARS = 52,
    ELF_KIND_NAMESPACES = 57,
};

/// Position of a kind code's list in ELF_FILE::kindLists; -1 for another code.
int ELF_KindListIndex(uint32_t kind);
/// The DIE key (section offset, bit 48 for ".debug_info") of the type DIE of the
/// type unit with that signature, in ".debug_types" or ".debug_info"; ~0 when
/// there is none.
uint64_t ELF_FindTypeUnitBySignature(const ELF_FILE* file, uint64_t signature);
