#pragma once
/// The ELF reader of kelvo-sim: maps an executable read-only and offers its loadable
/// segments, entry point, machine, symbols by name, section headers and
/// uninitialised-data sections. 32- and 64-bit files of either byte order.
///
/// Every offset, size and count taken from the file is checked against the file
/// size before use; a header or table that reaches past the end is refused with
/// "Truncated ELF file", and segment sizes that do not fit 32 bits with
/// "ELF segment too large".

#include <vector>

#include "sim_types.h"

struct ElfSegment {
    u64 address = 0;      ///< p_vaddr: where the segment is used
    u64 loadAddress = 0;  ///< p_paddr: where its file contents are loaded
    u32 memorySize = 0;
    u32 fileSize = 0;
    const u8* contents = nullptr;  ///< inside the mapped file, or null
    u32 flags = 0;                 ///< p_flags: 1 X, 2 W, 4 R
};

struct ElfSectionInfo {
    const char* name = nullptr;
    const u8* data = nullptr;
    u64 address = 0;
    u32 type = 0;
    u32 size = 0;
    u32 link = 0;
};

struct ElfReader {
    const u8* view = nullptr;
    u64 fileSize = 0;
    u8 is64 = 0;
    u8 bigEndianFile = 0;
    u8 swapBytes = 0;
    u16 machine = 0;
    u64 entry = 0;
    const char* errorText = nullptr;
    u64 sectionHeaderOffset = 0;
    u32 sectionHeaderSize = 0;
    u32 sectionCount = 0;
    u32 sectionNameIndex = 0;
    const char* sectionNames = nullptr;
    const char* symbolNames = nullptr;
    std::vector<ElfSegment> segments;
    std::vector<ElfSegment> bssSegments;
    int fd = -1;  ///< the open file; -1 when none

    // Checked views of the name tables: the size of their data in the file.
    u64 sectionNamesSize = 0;
    u64 symbolNamesSize = 0;

    ElfReader() = default;
    ~ElfReader();
    ElfReader(const ElfReader&) = delete;
    ElfReader& operator=(const ElfReader&) = delete;
};

/// 0, or -1 with errorText set.
int ELFREADER_Open(ElfReader* reader, const char* path);
/// Unmaps the file and closes it; the lists are kept.
void ELFREADER_Close(ElfReader* reader);
/// True with *value when a global or weak symbol of that name exists.
bool ELFREADER_FindSymbol(ElfReader* reader, const char* name, u64* value);
/// Decodes section header #index; false when it lies outside the file.
bool ELFREADER_GetSectionHeader(ElfReader* reader, u32 index, ElfSectionInfo* out, bool raw);
/// Rebuilds and returns the list of SHT_NOBITS sections.
const std::vector<ElfSegment>& ELFREADER_GetBssSegments(ElfReader* reader);
