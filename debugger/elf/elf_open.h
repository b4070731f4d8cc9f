#pragma once
/// Opening and closing program files: the top of the parser. ELF_Open reads the
/// file, its headers and symbol tables (elf_file.h, elf_symbols.h), loads the
/// debugging data (elf_dwarf.h) and builds the process-wide tables
/// (elf_program_tables.h); ELF_Close undoes all of it.

#include <cstdint>

#include "elf_file.h"

/// Opens and parses a file; with `withDwarf` also loads its debugging data and
/// builds the process-wide segment, section and correction tables. Null on
/// failure, reported through the message callback.
ELF_FILE* ELF_Open(const char* path, int withDwarf);
/// Closes an open file and releases its memory; nothing for null or a file in
/// no slot. The process-wide tables are cleared when they belong to this file.
void ELF_Close(ELF_FILE* file);
/// ELF_Close when the file is in a slot and loaded and no open or close runs.
void ELF_CloseIfLoaded(ELF_FILE* file);

/// Build the tables for ELF_LastOpenedFile (ELF_Open does). 0, or -1 when memory runs out.
int ELF_BuildSegmentTable();
int ELF_BuildSectionTables();
/// Frees the segment, section and correction tables and sets ELF_CodeEnd to 0.
void ELF_ClearProcessTables();
