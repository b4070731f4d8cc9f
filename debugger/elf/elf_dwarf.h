#pragma once
/// Loading of the debugging data of an opened file. ELF_LoadDwarf creates the
/// libdwarf context over the image, walks every type unit and compilation unit
/// once, and leaves per-file tables behind: the DIE table (elf_die.h), the kind
/// lists, the line rows, the macro definitions and the call-frame entry lists,
/// with a statistics block in the parser log. ELF_FreeDwarf releases them.

#include <cstdint>
#include <string>
#include <vector>

#include "dwarf_access.h"
#include "elf_file.h"
#include "elf_unit_tables.h"

/// One line row in plain values; the 32-bit fields first, so that a row takes
/// 32 bytes without padding.
struct ELF_LINE_INFO {
    uint32_t line;
    uint32_t column;    ///< 0 when none
    uint32_t fileKey;   ///< unit offset + the row's file number (modulo 2^32)
    uint32_t flags;     ///< bit 0 basic block, bit 1 is_stmt, bit 2 end of sequence, bit 3 a non-zero discriminator
    uint64_t address;   ///< file address of the row
    const char* path;   ///< the row's file (full path when known, else its name), "" when none
};
static_assert(sizeof(ELF_LINE_INFO) == 32);

/// One macro definition.
struct ELF_MACRO {
    uint32_t line;
    uint32_t fileIndex;
    uint32_t setIndex;  ///< index of the macro set (one per unit that has macros)
    uint32_t type;      ///< DW_MACRO_define, _define_strp, _define_sup or _define_strx
    const char* text;   ///< "NAME value" or "NAME(args) value"
    uint32_t unitIndex; ///< the compilation unit (entry of the unit kind list) whose set holds it
};

/// A collector of the unit walk, offered each DIE once with its tag, its
/// section, the offset of its parent and of the nearest enclosing function,
/// inline expansion or subroutine type (0 when none; plain section offsets)
/// and its depth. Non-zero when the DIE must stay in memory (registered).
using ELF_DIE_COLLECTOR = int (*)(ELF_FILE* file, DWA_DIE die, uint64_t tag, bool inInfo, uint64_t parentOffset,
                                  uint64_t scopeOffset, int depth);
/// The collectors: the kind lists (global variables, functions, inline
/// expansions, types, namespaces, namespace extensions) and the members,
/// locals and bases vectors of the owners' side records.
int ELF_CollectGlobalVar(ELF_FILE*, DWA_DIE, uint64_t, bool, uint64_t, uint64_t, int);
int ELF_CollectFunc(ELF_FILE*, DWA_DIE, uint64_t, bool, uint64_t, uint64_t, int);
int ELF_CollectInlineFunc(ELF_FILE*, DWA_DIE, uint64_t, bool, uint64_t, uint64_t, int);
int ELF_CollectType(ELF_FILE*, DWA_DIE, uint64_t, bool, uint64_t, uint64_t, int);
int ELF_CollectNamespace(ELF_FILE*, DWA_DIE, uint64_t, bool, uint64_t, uint64_t, int);
int ELF_CollectNamespaceExt(ELF_FILE*, DWA_DIE, uint64_t, bool, uint64_t, uint64_t, int);
int ELF_CollectMember(ELF_FILE*, DWA_DIE, uint64_t, bool, uint64_t, uint64_t, int);
int ELF_CollectLocal(ELF_FILE*, DWA_DIE, uint64_t, bool, uint64_t, uint64_t, int);
int ELF_CollectBase(ELF_FILE*, DWA_DIE, uint64_t, bool, uint64_t, uint64_t, int);
/// Walks the unit of a registered unit DIE depth first in section order,
/// offering every DIE not yet visited to the collectors in order (a second
/// walk offers none); keeps what they keep, frees the rest, records parents,
/// fills the name index and the walk statistics. An entry with children at the
/// walk's depth bound (kMaxWalkDepth) ends the unit's walk, its key kept in
/// ELF_FILE::unreadChildren (message 77, once a file). 0; -1 for a null
/// argument, no collector, a DIE without unit, or a unit whose sibling chain
/// does not end.
/// With the answers read ahead for the unit's DIEs (the parse's, beside the
/// walk), each DIE's hold starts from its own.
struct ELF_UNIT_ANSWERS;
int ELF_WalkUnit(ELF_FILE* file, DWA_DIE unitDie, const ELF_DIE_COLLECTOR* collectors, int count,
                 const ELF_UNIT_ANSWERS* readAhead = nullptr);
/// The walk of one unit with the collectors of its section (a type unit's:
/// types, members, bases), then the unit's source language. 0 or -1 as the walk.
int ELF_RegisterUnitSymbols(ELF_FILE* file, DWA_DIE unitDie, const ELF_UNIT_ANSWERS* readAhead = nullptr);

/// The file names and include directories of a unit's line table, in
/// libdwarf's order, and the table's version.
struct ELF_UNIT_FILES {
    std::vector<std::string> names;
    std::vector<std::string> dirs;
    uint16_t lineVersion;
};
/// The file names of the unit of unitDie, decoded on the first call for that
/// unit and kept until ELF_FreeDwarf; null when the unit has no line table or
/// it cannot be read (also remembered).
const ELF_UNIT_FILES* ELF_GetUnitSourceFiles(ELF_FILE* file, DWA_DIE unitDie);

/// The two directories that complete a relative path of compilation unit n:
/// the line table's first directory when the unit is DWARF 5 or later (there it
/// is the compilation's), and DW_AT_comp_dir; each empty when absent, and both
/// for a file that is not valid or a unit that does not exist.
void ELF_GetUnitDirs(ELF_FILE* file, uint32_t n, std::string* lineDir, std::string* compDir);

/// Loads the debugging data of a file in a slot. 0, or -1 when the file is in no
/// slot, the context could not be set up, or the call frames could not be read.
/// beside, when given, runs on the calling thread while the debugging data's
/// first steps (the context and its pass over the unit headers) run on a short
/// thread; it must not read what they write. Its messages come first, and where
/// it gives false the load ends there (kDwarfBesideFailed) without theirs.
constexpr int kDwarfBesideFailed = -2;
int ELF_LoadDwarf(ELF_FILE* file, bool (*beside)(ELF_FILE*) = nullptr);
/// How far the running ELF_LoadDwarf has walked ".debug_types" and ".debug_info",
/// in thousandths of their bytes (1000 once it has walked them); read from any
/// thread, for a progress indication while a program opens.
uint32_t ELF_GetDwarfLoadPermille();
/// Releases what ELF_LoadDwarf attached to the file (ELF_Close calls it).
void ELF_FreeDwarf(ELF_FILE* file);

/// Entries of the list of a kind code (0 for another code) and the handle of
/// entry n (0 when out of range). Both 0 for a file that is not valid.
uint32_t ELF_GetKindListCount(const ELF_FILE* file, uint32_t kind);
ELF_SYM_HANDLE ELF_GetKindListHandle(const ELF_FILE* file, uint32_t kind, uint32_t n);
/// The handles of every entry of the list in order, as ELF_GetKindListHandle
/// gives them, each DIE record asked for a few entries ahead.
std::vector<ELF_SYM_HANDLE> ELF_GetKindListHandles(const ELF_FILE* file, uint32_t kind);

uint32_t ELF_GetNumCompUnits(const ELF_FILE* file);
ELF_SYM_HANDLE ELF_GetCompUnit(const ELF_FILE* file, uint32_t n);
uint32_t ELF_GetNumGlobalVars(const ELF_FILE* file);
ELF_SYM_HANDLE ELF_GetGlobalVar(const ELF_FILE* file, uint32_t n);
uint32_t ELF_GetNumTypes(const ELF_FILE* file);
ELF_SYM_HANDLE ELF_GetType(const ELF_FILE* file, uint32_t n);
uint32_t ELF_GetNumNamespaces(const ELF_FILE* file);
ELF_SYM_HANDLE ELF_GetNamespace(const ELF_FILE* file, uint32_t n);
uint32_t ELF_GetNumFuncs(const ELF_FILE* file);
ELF_SYM_HANDLE ELF_GetFunc(const ELF_FILE* file, uint32_t n);
uint32_t ELF_GetNumInlineFuncs(const ELF_FILE* file);
ELF_SYM_HANDLE ELF_GetInlineFunc(const ELF_FILE* file, uint32_t n);

/// Line rows of a file: the count, and row n (0, or -1 for a file in no slot or
/// n not below the count; info is then left alone).
uint32_t ELF_GetNumSrcLinesOf(const ELF_FILE* file);
int ELF_GetLineEntry(const ELF_FILE* file, uint32_t n, ELF_LINE_INFO* info);
/// Rows first .. first + n - 1 (cut at the count) copied out in one go; how many.
uint32_t ELF_GetLineEntries(const ELF_FILE* file, uint32_t first, uint32_t n, ELF_LINE_INFO* info);
/// Every row in order, read in blocks: visit(n, row) for row n.
template <typename Visit>
void ELF_ForEachLineEntry(const ELF_FILE* file, Visit&& visit) {
    constexpr uint32_t kBlock = 512;
    ELF_LINE_INFO rows[kBlock];
    const uint32_t total = ELF_GetNumSrcLinesOf(file);
    for (uint32_t first = 0; first < total;) {
        const uint32_t got = ELF_GetLineEntries(file, first, kBlock, rows);
        if (got == 0) return;
        for (uint32_t k = 0; k < got; k++) visit(first + k, rows[k]);
        first += got;
    }
}
/// Frees the line rows once their reader has taken them into its own tables:
/// the count is 0 afterwards.
void ELF_ReleaseLineRows(ELF_FILE* file);
/// Macro definitions: the count, and definition n (null when out of range).
uint32_t ELF_GetNumMacros(const ELF_FILE* file);
const ELF_MACRO* ELF_GetMacro(const ELF_FILE* file, uint32_t n);

/// The DW_AT_producer text of compilation unit n; with n = -1 the first unit's
/// that can be read (the walk stops at the first unit without one). "" when none.
const char* ELF_GetProducer(ELF_FILE* file, int32_t n);
/// The DIE handle of the entry function (DW_AT_main_subprogram, else "main") of
/// the file; 0 when none.
ELF_SYM_HANDLE ELF_GetEntryFuncHandleOf(const ELF_FILE* file);

/// Start and length of FDE n of the file's ".debug_frame"; false when out of range.
bool ELF_GetFdeRange(const ELF_FILE* file, uint32_t n, uint64_t* start, uint64_t* length);
