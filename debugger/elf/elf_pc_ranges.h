#pragma once
/// A DIE's one pc range, and the ranges the walk notes of the functions and
/// inlined expansions it collects, while it holds their attributes: the range
/// queries after the walk answer from the notes instead of bringing each DIE
/// back into memory.

#include <cstdint>

#include "dwarf_access.h"
#include "elf_file.h"

/// One address range, end exclusive.
struct ELF_ADDR_RANGE {
    uint64_t start;
    uint64_t end;
};

/// The DIE's [DW_AT_low_pc, DW_AT_high_pc) as one range: 1, or 0 when it has none.
int ELF_GetDiePcRange(ELF_FILE* file, DWA_DIE die, int wanted, ELF_ADDR_RANGE* ranges);
/// Notes what ELF_GetSymAddrRanges answers for the DIE with this key when it has
/// one pc range or none at all (a DIE with a range list is read when asked).
void ELF_NotePcRange(ELF_FILE* file, DWA_DIE die, uint64_t key);
/// The ranges noted of the DIE key (0 or 1, the range in *range); -1 when the
/// DIE was not noted.
int ELF_NotedPcRange(const ELF_FILE* file, uint64_t key, ELF_ADDR_RANGE* range);
/// Forgets the notes (the file's debugging data is freed or read again).
void ELF_FreePcRanges(ELF_FILE* file);
