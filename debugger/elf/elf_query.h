#pragma once
/// Queries on the ELF side of an open file: sections, program headers,
/// relocation entries, normalized symbols and symbol handles. The symbol search
/// by address is in elf_symbols.h, the process-wide tables and address
/// corrections in elf_program_tables.h.
///
/// Checked queries answer their none value when the file is null, an open or
/// close runs, the file is in no slot or not loaded; unchecked ones only need
/// the file in a slot (the parser uses them while loading). Indexes at or beyond
/// their count give the none value. No query reports a message.

#include <cstdint>

#include "elf_file.h"

// ---------------------------------------------------------------------------
// Sections and program headers

uint32_t ELF_GetNumSections(const ELF_FILE* file);                          ///< unchecked; 0
int32_t ELF_FindSectionByName(const ELF_FILE* file, const char* name);      ///< unchecked; -1
/// Unchecked: the section's bytes in the image (image + sh_offset); null for
/// SHT_NOBITS and for a section whose sh_size bytes do not lie inside the image,
/// so that ELF_GetSectionSize bytes can always be read from a non-null result.
const uint8_t* ELF_GetSectionData(const ELF_FILE* file, uint32_t index);
uint32_t ELF_GetSectionFlags(const ELF_FILE* file, uint32_t index);        ///< checked; 0
uint32_t ELF_GetSectionType(const ELF_FILE* file, uint32_t index);         ///< checked; 0
uint64_t ELF_GetSectionSize(const ELF_FILE* file, uint32_t index);         ///< unchecked, clipped; 0
/// Unchecked: the size the section header declares; above ELF_GetSectionSize
/// where the reader cut the section to the bytes the file holds for it.
uint64_t ELF_GetDeclaredSectionSize(const ELF_FILE* file, uint32_t index);
/// Unchecked: sh_addr; 0 for a file in no slot, -1 for a bad index.
uint64_t ELF_GetSectionAddr(const ELF_FILE* file, uint32_t index);
uint32_t ELF_GetNumProgramHeaders(const ELF_FILE* file);                    ///< checked; 0
const Elf64_Phdr* ELF_GetProgramHeader(const ELF_FILE* file, uint32_t index);  ///< unchecked; null
/// Checked: first program header with p_vaddr not all ones, p_memsz not 0 and
/// p_vaddr <= sh_addr < p_vaddr + p_memsz; -1.
int32_t ELF_GetSegmentIndexOfSection(const ELF_FILE* file, uint32_t section);
/// Checked: p_flags of program header `index` of ELF_LastOpenedFile (the first argument is ignored); 0.
uint32_t ELF_GetSegmentFlags(const ELF_FILE* ignored, uint32_t index);
uint64_t ELF_GetSegmentMemSize(const ELF_FILE* file, uint32_t index);      ///< checked; 0
uint64_t ELF_GetSegmentFileSize(const ELF_FILE* file, uint32_t index);     ///< checked; 0
/// Checked: image + p_offset when p_filesz is not 0 and the bytes lie inside the file; null.
const uint8_t* ELF_GetSegmentData(const ELF_FILE* file, uint32_t index);
/// Checked: e_entry rounded down to ELF_CodeAlignment; -1 (also for e_entry all ones).
uint64_t ELF_GetEntryAddr(const ELF_FILE* file);
/// The file the program-file interface holds open (in its slot, with a header); null.
const ELF_FILE* ELF_GetProgramFile();
/// e_machine of the file the program-file interface holds open; 0.
uint32_t ELF_GetMachine();
/// The parser does not see the program-file interface above it: the interface
/// registers how to find the file it holds open (`ELFW_RegisterServices`).
/// Null, the start value, answers no file.
void ELF_SetProgramFileSource(const ELF_FILE* (*source)());

/// One relocation entry.
struct ELF_RELOC {
    uint32_t type;
    uint32_t symbolIndex;
    uint64_t offset;
    uint64_t addend;
};

/// Unchecked: entry `entry` of relocation section `section`, in host byte order.
/// 0 with the entry (all zero for a section that is neither SHT_REL nor
/// SHT_RELA); -1 for a bad index, an entry size or size of 0, an entry beyond the
/// section or outside the image.
int ELF_GetRelocEntry(const ELF_FILE* file, uint32_t section, uint32_t entry, ELF_RELOC* out);

// ---------------------------------------------------------------------------
// ELF symbols

uint32_t ELF_GetNumElfSyms(const ELF_FILE* file);           ///< checked; 0
uint32_t ELF_GetNumElfSymsUnchecked(const ELF_FILE* file);  ///< unchecked; 0
const Elf64_Sym* ELF_GetElfSym(const ELF_FILE* file, uint32_t index);  ///< unchecked; null
/// Unchecked: st_shndx, or for SHN_XINDEX entry `index` of ".symtab_shndx"; -1
/// (also for a table entry of 0xFFFF or one outside the table).
int64_t ELF_GetElfSymSectionIndex(const ELF_FILE* file, uint32_t index);

/// Handle queries (ELF symbol handles; DIE handles where noted). The size of a
/// DIE handle needs the DIE tables: ELF_GetSymSize is answered above them, with
/// the handle attributes (elf_sym_attrs.cpp).
uint64_t ELF_GetSymAddr(ELF_SYM_HANDLE handle);           ///< -1 (DIE handles too)
int64_t ELF_GetSymSectionIndex(ELF_SYM_HANDLE handle);    ///< DIE: the debug section; -1
uint64_t ELF_GetSymSize(ELF_SYM_HANDLE handle);           ///< clipped; 0
uint32_t ELF_GetSymBinding(ELF_SYM_HANDLE handle);        ///< st_info >> 4; 16
