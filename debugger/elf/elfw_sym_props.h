#pragma once
/// What the parser tells about one symbol of the open program file, by handle
/// (a DIE or an ELF symbol-table entry): kind, size, class, accessibility,
/// address range and address, location record, the enclosing function and
/// type, the ancestors and their kinds. These ask nothing of the tables built on
/// open except the code labels the functions list made functions, so every
/// table may ask them. Each query takes ELFW_Mutex and answers repeated
/// questions from a per-handle cache that ELFW_Close empties. Failures give the
/// none value: empty text, 0, 0xFFFF for the kind, all ones for an address,
/// {0, 0}, the zero location.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>

#include "addr_range.h"
#include "elf_file.h"
#include "elf_location.h"
#include "elfw_src_loc.h"

/// The function kinds {46, 29} and the type kinds {19, 2, 4, 23}.
extern const uint32_t ELFW_FUNC_KINDS[2];
extern const uint32_t ELFW_TYPE_KINDS[4];

/// Assembler code labels that the functions list made functions (it fills the
/// set anew each time it is built).
extern QSet<ELF_SYM_HANDLE> ELFW_CodeLabelFuncs;
/// An assembler code label the functions list made a function (it has line
/// information and no size or type of its own).
bool ELFW_IsCodeLabelFunc(ELF_SYM_HANDLE handle);

/// The entry function chosen when the program file was opened (DW_AT_main_subprogram,
/// else "main"): its DIE handle, 0 when none or no file is open. The caller holds
/// ELFW_Mutex.
ELF_SYM_HANDLE ELF_GetEntryFuncHandle();
uint32_t ELFW_GetSymKind(ELF_SYM_HANDLE handle);
uint64_t ELFW_GetSymSize(ELF_SYM_HANDLE handle);
QString ELFW_GetBaseClassNames(ELF_SYM_HANDLE handle);
uint32_t ELFW_GetMemberCount(ELF_SYM_HANDLE handle);
/// 1 public, 2 protected, 3 private, 0 none (DWARF defaults by the enclosing type).
uint32_t ELFW_GetAccessibility(ELF_SYM_HANDLE handle);

bool ELFW_IsFunction(ELF_SYM_HANDLE handle);
bool ELFW_IsDataSym(ELF_SYM_HANDLE handle);
bool ELFW_IsLocalSym(ELF_SYM_HANDLE handle);
ELF_SYM_HANDLE ELFW_GetEnclosingFunc(ELF_SYM_HANDLE handle);
ELF_SYM_HANDLE ELFW_GetEnclosingType(ELF_SYM_HANDLE handle);
/// The nearest ancestor of one of the kinds, kept in the cache given.
ELF_SYM_HANDLE ELFW_FindEnclosingScope(ELF_SYM_HANDLE handle, uint32_t count, const uint32_t* kinds,
                                       QHash<ELF_SYM_HANDLE, ELF_SYM_HANDLE>& cache);
/// The enclosing-function and enclosing-type caches (ELFW_FindEnclosingScope's).
QHash<ELF_SYM_HANDLE, ELF_SYM_HANDLE>& ELFW_EnclosingFuncCache();
QHash<ELF_SYM_HANDLE, ELF_SYM_HANDLE>& ELFW_EnclosingTypeCache();

QList<ELF_SYM_HANDLE> ELFW_GetAncestors(ELF_SYM_HANDLE handle);
/// How many those are, without making their handles.
uint32_t ELFW_AncestorCount(ELF_SYM_HANDLE handle);
/// Lexical blocks, subprograms, types (classes, structures and unions together),
/// namespaces, compile units among the ancestors, grouped in that order,
/// nearest first in each group.
QList<ELF_SYM_HANDLE> ELFW_GetParentChain(ELF_SYM_HANDLE handle);
QList<ELF_SYM_HANDLE> ELFW_FilterByKind(const QList<ELF_SYM_HANDLE>& list, uint32_t count, const uint32_t* kinds);
/// Inlined expansions first (latest first), then the other DWARF symbols, then
/// the ELF symbols, each in list order.
void ELFW_SortSymList(QList<ELF_SYM_HANDLE>& list);

AddrRange ELFW_GetSymAddrRange(ELF_SYM_HANDLE handle);
/// ELFW_GetSymAddrPieces's answer when the symbol has several pieces, else
/// empty; kept with the symbol's range rather than read again.
QList<AddrRange> ELFW_GetSymSeveralPieces(ELF_SYM_HANDLE handle);
/// The address ranges exactly as the program file gives them, none joined
/// across a gap (a block's scope: the pcs between two of its ranges lie outside
/// it); kept with a DIE symbol's range once that is read, else read.
QList<AddrRange> ELFW_GetSymExactAddrPieces(ELF_SYM_HANDLE handle);
bool ELFW_AddrRangeCacheFind(ELF_SYM_HANDLE handle, AddrRange* range);
/// Sets an ELF symbol's range (one piece, as every ELF symbol has; a DIE
/// symbol's range is read with its pieces, never set).
void ELFW_AddrRangeCacheInsert(ELF_SYM_HANDLE handle, const AddrRange& range);
/// The symbol's address: its range's start, else (data symbols) the address of
/// a one-piece memory location; all ones when none. With staticOnly the
/// location is taken without a frame.
uint64_t ELFW_GetSymAddr(ELF_SYM_HANDLE handle, uint8_t staticOnly);
/// The location record at pc (all ones: the selected frame's); a static
/// symbol's first record is kept, a function's or local's computed every time.
ELF_SYM_LOC ELFW_GetSymLocation(ELF_SYM_HANDLE handle, uint64_t pc);
/// The parser's location of any handle (members too) at a target PC, its
/// addresses moved by the address corrections; not cached.
ELF_SYM_LOC ELFW_GetSymTargetLocation(ELF_SYM_HANDLE handle, uint64_t pc);
/// Whether the local's location-list entry at pc holds at later too (ELF_LocationEntrySpans).
bool ELFW_SymLocationEntrySpans(ELF_SYM_HANDLE handle, uint64_t pc, uint64_t later);
/// A location with a line and a real file id.
bool ELFW_IsSrcLocValid(const CSrcLoc& loc);

/// Empties the caches above (ELFW_ClearSymQueryCaches).
void ELFW_ClearSymPropCaches();
