#pragma once
/// Questions about one symbol of the open program file, by handle (a DIE or an
/// ELF symbol-table entry): name, kind, size, address and range, class, source
/// locations, location record, accessibility, enclosing function and type.
/// Every query takes ELFW_Mutex and answers repeated questions from a per-handle
/// cache that ELFW_Close empties. Failures give the none value: empty text, 0,
/// 0xFFFF for the kind, all ones for an address, {0, 0}, the zero location.

#include <QString>

#include <cstdint>

#include "addr_range.h"
#include "elf_file.h"
#include "elf_location.h"
#include "elfw_src_loc.h"

/// The function kinds {46, 29} and the type kinds {19, 2, 4, 23}.
extern const uint32_t ELFW_FUNC_KINDS[2];
extern const uint32_t ELFW_TYPE_KINDS[4];

/// The entry function chosen when the program file was opened (DW_AT_main_subprogram,
/// else "main"): its DIE handle, 0 when none or no file is open. The caller holds
/// ELFW_Mutex.
ELF_SYM_HANDLE ELF_GetEntryFuncHandle();
QString ELFW_GetSymName(ELF_SYM_HANDLE handle);
QString ELFW_GetSymDisplayName(ELF_SYM_HANDLE handle);
/// A count that changes whenever the caches behind the symbol names (names,
/// scopes, parameter lists) are emptied: a display name kept with it is stale
/// once it differs. The name options (ELFW_PrefPrefixFuncClassNames,
/// ELFW_PrefShowFuncTypeSignatures) are not counted: a keeper compares them.
uint64_t ELFW_NameCachesGeneration();
void ELFW_NameCachesChanged();
QString ELFW_GetSymFullName(ELF_SYM_HANDLE handle, uint8_t alwaysQualify);
uint32_t ELFW_GetSymKind(ELF_SYM_HANDLE handle);
uint64_t ELFW_GetSymSize(ELF_SYM_HANDLE handle);
QString ELFW_GetSymFileName(ELF_SYM_HANDLE handle);
QString ELFW_GetBaseClassNames(ELF_SYM_HANDLE handle);
uint32_t ELFW_GetMemberCount(ELF_SYM_HANDLE handle);
/// 1 public, 2 protected, 3 private, 0 none (DWARF defaults by the enclosing type).
uint32_t ELFW_GetAccessibility(ELF_SYM_HANDLE handle);

bool ELFW_IsFunction(ELF_SYM_HANDLE handle);
bool ELFW_IsDataSym(ELF_SYM_HANDLE handle);
bool ELFW_IsLocalSym(ELF_SYM_HANDLE handle);
ELF_SYM_HANDLE ELFW_GetEnclosingFunc(ELF_SYM_HANDLE handle);
ELF_SYM_HANDLE ELFW_GetEnclosingType(ELF_SYM_HANDLE handle);

AddrRange ELFW_GetSymAddrRange(ELF_SYM_HANDLE handle);
bool ELFW_AddrRangeCacheFind(ELF_SYM_HANDLE handle, AddrRange* range);
void ELFW_AddrRangeCacheInsert(ELF_SYM_HANDLE handle, const AddrRange& range);
/// The symbol's address: its range's start, else (data symbols) the address of
/// a one-piece memory location; all ones when none. With staticOnly the
/// location is taken without a frame.
uint64_t ELFW_GetSymAddr(ELF_SYM_HANDLE handle, uint8_t staticOnly);
/// The location record at pc (all ones: the selected frame's); a static
/// symbol's first record is kept, a function's or local's computed every time.
ELF_SYM_LOC ELFW_GetSymLocation(ELF_SYM_HANDLE handle, uint64_t pc);
CSrcLoc ELFW_GetDeclSrcLoc(ELF_SYM_HANDLE handle);
CSrcLoc ELFW_GetFuncSrcLoc(ELF_SYM_HANDLE handle);
CSrcLoc ELFW_GetSymSrcLoc(ELF_SYM_HANDLE handle);
CSrcLoc ELFW_GetSrcLoc(ELF_SYM_HANDLE handle);
/// A location with a line and a real file id.
bool ELFW_IsSrcLocValid(const CSrcLoc& loc);

/// The enclosing-function and enclosing-type caches (ELFW_FindEnclosingScope's).
QHash<ELF_SYM_HANDLE, ELF_SYM_HANDLE>& ELFW_EnclosingFuncCache();
QHash<ELF_SYM_HANDLE, ELF_SYM_HANDLE>& ELFW_EnclosingTypeCache();

/// Empties every cache of the symbol queries (ELFW_Close).
void ELFW_ClearSymQueryCaches();
