#pragma once
/// Process-wide tables of the program file (the file last opened with debugging
/// data): its loadable segments, its code and data sections, the address
/// corrections between program-file and target addresses, and file bytes by
/// target address. ELF_Open (elf_open.h) builds the tables.

#include <cstdint>

#include "elf_file.h"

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
/// The target address of a file address through the first correction range
/// (start <= a < end) whose offset does not wrap: true; else false and a itself.
bool ELF_MapFileToTarget(uint64_t address, uint64_t* target);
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
/// Set and cleared under the program image lock: another thread may ask it while
/// a program opens.
extern ELF_FILE* ELF_TablesFile;
