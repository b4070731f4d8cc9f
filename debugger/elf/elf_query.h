#pragma once
/// Queries on the ELF side of an open file: sections, program headers,
/// relocation entries, normalized symbols and their address-sorted views, the
/// search of a symbol by address, the process-wide tables of loadable segments
/// and of code and data sections, address corrections between program-file and
/// target addresses, and file bytes by target address.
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
const char* ELF_GetSectionName(const ELF_FILE* file, uint32_t index);       ///< unchecked; null
int32_t ELF_FindSectionByName(const ELF_FILE* file, const char* name);      ///< unchecked; -1
/// Unchecked: the section's bytes in the image (image + sh_offset); null for
/// SHT_NOBITS and for a section whose sh_size bytes do not lie inside the image,
/// so that ELF_GetSectionSize bytes can always be read from a non-null result.
const uint8_t* ELF_GetSectionData(const ELF_FILE* file, uint32_t index);
uint32_t ELF_GetSectionFlags(const ELF_FILE* file, uint32_t index);        ///< checked; 0
uint32_t ELF_GetSectionType(const ELF_FILE* file, uint32_t index);         ///< checked; 0
uint64_t ELF_GetSectionSize(const ELF_FILE* file, uint32_t index);         ///< unchecked, clipped; 0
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
/// e_machine of the file the program-file interface holds open; 0.
uint32_t ELF_GetMachine();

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
uint32_t ELF_GetNumSortedElfSyms(const ELF_FILE* file);               ///< checked: funcSymCount; 0
int64_t ELF_GetSortedElfSymIndex(const ELF_FILE* file, uint32_t n);   ///< checked; -1
/// Checked: the function symbol at `address` (rounded down to the code
/// alignment) or, without `exact`, the nearest one below it; symbol index or -1.
int64_t ELF_FindElfSymByAddr(const ELF_FILE* file, uint64_t address, int exact);
/// Unchecked: a symbol of type `kind` (16: any) at `address` (or, without
/// `exact`, at the nearest address below) among all symbols; index or -1.
int64_t ELF_FindSym(const ELF_FILE* file, uint64_t address, int exact, unsigned kind);

/// Handle queries (ELF symbol handles; DIE handles where noted).
uint64_t ELF_GetSymAddr(ELF_SYM_HANDLE handle);           ///< -1 (DIE handles too)
int64_t ELF_GetSymSectionIndex(ELF_SYM_HANDLE handle);    ///< DIE: the debug section; -1
uint64_t ELF_GetSymSize(ELF_SYM_HANDLE handle);           ///< clipped; 0
uint32_t ELF_GetSymBinding(ELF_SYM_HANDLE handle);        ///< st_info >> 4; 16

// ---------------------------------------------------------------------------
// Address corrections (program-file address -> target address)

constexpr int ELF_CORRECTION_NAME_SIZE = 65;

struct ELF_ADDR_CORRECTION {
    uint64_t start;   ///< first program-file address
    uint64_t end;     ///< end, exclusive
    int64_t offset;   ///< added to a program-file address in the range
    char name[ELF_CORRECTION_NAME_SIZE];  ///< symbol text given, "" for a numeric entry
};

struct ELF_ADDR_CORRECTIONS {
    uint32_t count;
    uint32_t capacity;
    ELF_ADDR_CORRECTION* entries;
};

/// The process-wide correction list; emptied when the program file is closed.
extern ELF_ADDR_CORRECTIONS ELF_AddrCorrections;

/// Appends an entry (capacity 4, then doubling when count + 1 reaches it). The
/// name is kept (at most 64 characters) and resolved again at each open of a
/// program file. 0, or -1 when memory runs out.
int ELF_AddAddrCorrection(uint64_t start, uint64_t end, int64_t offset, const char* name);
/// Resolves every named entry again (ELF_ParseAddrRangeText); an entry that
/// cannot be resolved keeps its range. Run by ELF_Open after the debugging data.
void ELF_ResolveAddrCorrections();

/// Both windows are 8-bit counts; every caller passes 1 and 0 (start <= a < end).
uint64_t ELF_FileToTargetAddr(uint64_t address, uint8_t ahead, uint8_t behind);
/// The end flag (0 or 1) lets the end address of a range map as well.
uint64_t ELF_TargetToFileAddr(uint64_t target, uint64_t ignored, int endFlag);
/// Pointer into the program file's image for the target range [start, end),
/// from a loadable segment that holds the whole range; null.
const uint8_t* ELF_GetFileDataByAddr(uint64_t start, uint64_t end);

// ---------------------------------------------------------------------------
// Process-wide tables of the program file (the file last opened with debugging data)

struct ELF_SEGMENT {
    uint64_t vaddr, paddr, filesz, memsz;
    uint32_t flags, type;
    const uint8_t* data;  ///< first file byte, null when none in the file
};

struct ELF_SECTION_RANGE {
    uint64_t address;
    uint64_t size;     ///< clipped
    uint32_t index;
};

extern ELF_SEGMENT* ELF_Segments;
extern uint32_t ELF_SegmentCount;
extern ELF_SECTION_RANGE* ELF_CodeSections;
extern uint32_t ELF_CodeSectionCount;
extern ELF_SECTION_RANGE* ELF_DataSections;
extern uint32_t ELF_DataSectionCount;
/// The file the tables above (and ELF_CodeEnd) were built for; null when none.
extern ELF_FILE* ELF_TablesFile;

/// Build the tables for ELF_LastOpenedFile (ELF_Open does). 0, or -1 when memory runs out.
int ELF_BuildSegmentTable();
int ELF_BuildSectionTables();
/// Frees the segment, section and correction tables and sets ELF_CodeEnd to 0.
void ELF_ClearProcessTables();
