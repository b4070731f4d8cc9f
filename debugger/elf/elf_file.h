#pragma once
/// The ELF file record, bottom of the program-file parser: plain functions with
/// the prefix ELF_ on process-wide state. ELF_Open (elf_open.h) reads a whole executable ELF
/// file (32 or 64 bit, either byte order) into memory and turns its ELF header,
/// section headers, program headers and symbol tables into records of the 64-bit
/// layout of the ELF standard, in host byte order. The file image itself is never
/// changed.
///
/// At most two files are open, one per slot: the program file (opened with its
/// debugging data by the program-file interface) and, for a moment, an image the
/// loaders read without it. A file is named by its ELF_FILE; its symbols and
/// debugging entries by a 64-bit ELF_SYM_HANDLE:
///
///   bits 63-52  tag 0xB23
///   bit  51     1: entry of the normalized ELF symbol table; 0: a debugging entry (DIE)
///   bits 50-49  slot of the file (bit 50 is always clear)
///   bit  48     DIE handles: 1 for ".debug_info" (or no unit), 0 for ".debug_types"
///   bits 47-0   DIE handles: section offset; ELF symbol handles: index in bits 31-0
///
/// Every offset, count and string index taken from the file is checked against
/// the image: a truncated or corrupted file is refused with a parser error (or
/// the faulty part is ignored), never read past its end.
///
/// Not reentrant and not locked: callers serialise (the program-file interface
/// holds its lock). ELF_OpenBusy/ELF_CloseBusy make checked queries answer "none"
/// while a file is being opened or closed.

#include <elf.h>

#include <cstdint>

#include "sarray.h"

struct ELF_HASHMAP;

/// 64-bit symbol handle; 0 means no symbol.
using ELF_SYM_HANDLE = uint64_t;

constexpr uint64_t ELF_HANDLE_TAG = 0xB23;
constexpr uint64_t ELF_HANDLE_TAG_BITS = ELF_HANDLE_TAG << 52;
constexpr uint64_t ELF_HANDLE_ELFSYM_BIT = 1ull << 51;
constexpr uint64_t ELF_HANDLE_BAD_SLOT_BIT = 1ull << 50;
constexpr uint64_t ELF_HANDLE_INFO_BIT = 1ull << 48;
constexpr int ELF_HANDLE_SLOT_SHIFT = 49;

/// Symbol types 2 (STT_FUNC) and 13, which ARM toolchains give Thumb functions.
constexpr unsigned ELF_STT_THUMB_FUNC = 13;

/// One symbol-table section as the reader found it: the normalized indexes it
/// fills and the string table of its names (its sh_link).
struct ELF_SYMTAB_RANGE {
    uint32_t firstIndex;
    uint32_t count;
    uint32_t section;
    uint32_t strtab;
};

/// The record of one open file, zeroed from the arena.
/// Statistics of the DIE walk over all units of a file: DIEs kept in memory
/// (registered) and released, with the sums of their abbreviations'
/// attribute counts, the deepest DIE reached and the deepest kept one.
struct ELF_WALK_STATS {
    uint64_t keptCount, keptAttrSum, releasedCount, releasedAttrSum;
    uint32_t maxDepth, keptMaxDepth;
    uint64_t unitsReadAhead;  ///< compilation units walked with answers read beside the walk
};

/// Source language of a program file, as the unit walk finds it (C until a
/// C++ or Rust unit is seen); 0 only where no valid file is open.
enum ELF_SRC_LANG : int32_t {
    ELF_SRC_LANG_NONE = 0,
    ELF_SRC_LANG_C = 1,
    ELF_SRC_LANG_CPP = 2,
    ELF_SRC_LANG_ASM = 4,
    ELF_SRC_LANG_RUST = 5,
};

/// One ".zdebug_" section as the readers see it after inflation (elf_inflate.h).
struct ELF_INFLATED {
    const uint8_t* bytes;  ///< the inflated bytes; null when the section could not be inflated
    uint64_t size;
    const char* name;      ///< the ".debug_" name libdwarf is given; null for a section not inflated
};

struct ELF_FILE {
    uint8_t loaded;             ///< set when ELF_Open has finished
    uint32_t elfSymCount;       ///< normalized symbols (all SHT_SYMTAB and SHT_DYNSYM entries)
    uint32_t funcSymCount;      ///< entries of the function-symbol list
    uint32_t fileSymCount;      ///< entries of the file-symbol list
    int32_t strtabIndex;        ///< section ".strtab", -1 if none
    int32_t symtabIndex;        ///< section ".symtab", -1 if none
    int32_t symtabShndxIndex;   ///< section ".symtab_shndx", -1 if none
    int32_t debugInfoIndex;     ///< section ".debug_info", -1 if none
    int32_t debugTypesIndex;    ///< section ".debug_types", -1 if none
    uint64_t fileSize;          ///< bytes of the file
    uint64_t openTime;          ///< monotonic time (ns) when the file took its slot; never repeats
    uint8_t* image;             ///< the whole file
    Elf64_Ehdr* header;         ///< normalized ELF header
    Elf64_Shdr* sections;       ///< normalized section headers, sectionCount of them
    Elf64_Phdr* segments;       ///< normalized program headers, header->e_phnum of them
    Elf64_Sym* symbols;         ///< elfSymCount normalized symbols, tables concatenated in section order
    Elf64_Sym** sortedSyms;     ///< every symbol, sorted by symbol address
    Elf64_Sym** funcSyms;       ///< one function symbol per distinct address, in address order
    Elf64_Sym** fileSyms;       ///< the STT_FILE symbols in table order

    // Debugging data: filled by the DWARF loader.
    void* dwarf;                ///< the libdwarf context, null when opened without it
    void* dwarfAccess;          ///< the object-access record that context reads through
    uint8_t* debugInfoCopy;     ///< ".debug_info" as libdwarf reads it when a unit's first entry was nulled (DWA_Open)
    ELF_INFLATED* inflated;     ///< a record a section when one is compressed under a ".zdebug_" name, else null
    uint16_t dwarfVersion;
    void* entryFunc;
    uint64_t entryKeys[2];      ///< the walk's first function marked DW_AT_main_subprogram, its first "main"; 0 when none
    ELF_SRC_LANG srcLanguage;
    uint32_t cfiReturnReg;
    uint64_t debugInfoSize;
    uint64_t debugTypesSize;
    uint64_t dieSpaceSize;
    uint32_t dwarfSymCount, fdeCount, cieCount, memberCount, localCount;
    ELF_WALK_STATS walkStats;   ///< what the DIE walk kept and released (elf_dwarf.cpp)
    uint64_t cfaCacheAddr;
    uint8_t cfaOffsetFactor;
    ELF_HASHMAP* nameIndex;
    void* typeSignatures;       ///< type-unit signature -> type DIE key (elf_dwarf.cpp)
    void* unitSourceFiles;      ///< unit DIE key -> its line table's file names (elf_dwarf.cpp)
    void* pcRanges;             ///< the functions' and expansions' pc ranges the walk read (elf_pc_ranges.cpp)
    void* fdeList;
    void* cieList;
    struct ELF_DIE_TABLE* dieTable;  ///< index -> side record and registered DIE (elf_die.h)
    void* dieLinks;             ///< the links the queries read of DIEs (elf_die.cpp), after the walk
    SARRAY typeUnitOffsets;     ///< section offsets of the type-unit DIEs, in section order
    SARRAY infoUnitOffsets;     ///< section offsets of the compilation-unit DIEs, in section order
    SARRAY kindLists[7];        ///< DIE keys per kind (elf_dwarf.h, ELF_KIND_*)
    SARRAY srcLines;            ///< ELF_LINE_INFO records of every unit's line rows
    SARRAY macros;              ///< ELF_MACRO records of every unit's macro definitions
    SARRAY unreadChildren;      ///< keys of the DIEs whose children the walk left unread (nested too deep), one a unit at most

    // The reader's own bookkeeping.
    uint32_t sectionCount;        ///< sections by the extended-numbering rule
    uint32_t shstrIndex;          ///< section of the section names
    /// Per section the size its header declares, where the reader cut it to
    /// what the file holds (elf_query.h, ELF_GetDeclaredSectionSize); null
    /// when no section needed it.
    uint64_t* declaredSectionSizes;
    ELF_SYMTAB_RANGE* symTables;  ///< the symbol tables read
    uint32_t symTableCount;
    uint8_t withDwarf;            ///< opened with debugging data
};

/// The two file slots; null when free.
extern ELF_FILE* ELF_FileSlots[2];
/// Set while ELF_Open / ELF_Close runs.
extern volatile uint8_t ELF_OpenBusy;
extern volatile uint8_t ELF_CloseBusy;
/// The file most recently placed in a slot by ELF_Open; null after every close.
extern ELF_FILE* ELF_LastOpenedFile;
/// Alignment of code addresses (the selected core's smallest instruction); 1 at
/// start, set by the core-support layer, never 0.
extern uint32_t ELF_CodeAlignment;
/// Highest end (address + size) over the ELF symbols of the file last opened
/// with debugging data; 0 when none.
extern uint64_t ELF_CodeEnd;

/// The loaded flag when the file is non-null, in a slot and no open or close runs; else 0.
int ELF_IsFileValid(const ELF_FILE* file);
/// Slot index (0 or 1) of the file; -1 when it is in none.
int ELF_GetFileSlot(const ELF_FILE* file);

/// The ELF symbol handle of a symbol index; 0 when the file is not valid or the
/// index is not below elfSymCount. The unchecked twin skips the busy and loaded checks.
ELF_SYM_HANDLE ELF_GetElfSymHandle(const ELF_FILE* file, uint32_t index);
ELF_SYM_HANDLE ELF_GetElfSymHandleUnchecked(const ELF_FILE* file, uint32_t index);
/// The file and symbol index an ELF symbol handle names, after every check of a
/// handle (tag, kind bit, bit 50, file valid, index in range); null when one fails.
ELF_FILE* ELF_ResolveElfSymHandle(ELF_SYM_HANDLE handle, uint32_t* index);
/// The file a DIE handle names, after the handle checks; null when one fails.
ELF_FILE* ELF_ResolveDieHandle(ELF_SYM_HANDLE handle);

/// e_ident[EI_CLASS] (1 or 2); 0 when the file is in no slot or has no header.
int ELF_GetFileClass(const ELF_FILE* file);
/// 0 little-endian, 1 big-endian, 2 neither or no header.
int ELF_GetByteOrder(const ELF_FILE* file);
/// The image when the file is in a slot and has a header; else null.
const uint8_t* ELF_GetFileImage(const ELF_FILE* file);

/// Symbol address: st_value, rounded down to ELF_CodeAlignment for the function
/// types 2 and 13 (clearing the Thumb bit) unless it is all ones.
inline uint64_t ELF_SymAddress(const Elf64_Sym* sym) {
    if (!sym) return ~0ull;
    const unsigned type = sym->st_info & 0xF;
    if ((type == STT_FUNC || type == ELF_STT_THUMB_FUNC) && sym->st_value != ~0ull) {
        const uint64_t align = ELF_CodeAlignment ? ELF_CodeAlignment : 1;
        return (align & (align - 1)) == 0 ? sym->st_value & ~(align - 1) : sym->st_value - sym->st_value % align;
    }
    return sym->st_value;
}

/// `size` clipped so that `addr` + size does not pass 2^64 - 1.
inline uint64_t ELF_ClipSize(uint64_t addr, uint64_t size) { return size > ~addr ? ~addr : size; }

/// The bytes of a section that lie inside the image: a pointer and their count
/// (at most sh_size); null and 0 for SHT_NOBITS, a bad index or a section outside
/// the image. A ".zdebug_" section gives its inflated bytes (ELF_InflateSections), or
/// none when it did not inflate. Used wherever the parser reads section contents.
const uint8_t* ELF_SectionBytes(const ELF_FILE* file, uint32_t index, uint64_t* available);

/// A section's name from the section-name table; null for a bad index or a
/// name that does not end inside the table. Unchecked file handle.
const char* ELF_GetSectionName(const ELF_FILE* file, uint32_t index);
