#pragma once
/// Loading of the debugging data of an opened file. The loader fills the DWARF
/// fields of ELF_FILE; until it exists, a file opens with empty debugging tables
/// and everything built from the ELF side alone works the same.

#include "elf_file.h"

/// Loads the debugging data of a file in a slot. 0, or -1 when the file is in no slot.
int ELF_LoadDwarf(ELF_FILE* file);
/// Releases what ELF_LoadDwarf attached to the file (ELF_Close calls it).
void ELF_FreeDwarf(ELF_FILE* file);
