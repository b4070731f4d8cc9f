#pragma once
/// The local scope: the function whose locals the variable windows show, its
/// parameters and local variables, and the two indexes over them (by name,
/// here; by address, filled by the symbol search) that a new scope empties.

#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QString>

#include <cstdint>

#include "elf_file.h"

/// The function whose locals the variable windows show (0 = none) and its locals.
extern ELF_SYM_HANDLE ELFW_LocalScopeFunc;
extern QList<ELF_SYM_HANDLE> ELFW_LocalScopeList;

/// Selects the function at pc for the local scope; the same function again only
/// drops the local address index. A function or expansion given that holds pc
/// (a call frame's, which an expansion inlined into it at pc may lie inside)
/// is taken instead of the innermost one there.
void ELFW_SetLocalsScope(uint64_t pc, ELF_SYM_HANDLE function = 0);
/// Whether the local scope is the one ELFW_SetLocalsScope(pc, function) selects.
bool ELFW_IsLocalsScope(uint64_t pc, ELF_SYM_HANDLE function = 0);
/// Locals of the selected scope with that name (names compared, not only hashes),
/// the innermost block's that holds the scope's pc first; those of blocks that
/// do not hold it only when none that does declares the name.
QList<ELF_SYM_HANDLE> ELFW_FindLocalSymsByName(const QString& name);
/// How many lexical blocks around the local hold pc (0: the function's own
/// local); -1 when a block around it does not hold pc (the local is out of
/// scope there). A block holds the pcs of all its address ranges.
int ELFW_LocalBlockDepth(ELF_SYM_HANDLE local, uint64_t pc);
/// A method's object pointer ("this"); 0.
ELF_SYM_HANDLE ELFW_GetObjectPointer(ELF_SYM_HANDLE function);
/// The locals by address (ELFW_FindSymsByAddr fills it on first use).
QHash<uint64_t, ELF_SYM_HANDLE>& ELFW_LocalAddrIndex();

/// The local name and address indexes (emptied whenever the local scope changes).
void ELFW_ClearLocalNameIndex();
void ELFW_ClearLocalAddrIndex();
/// No function in scope, no locals (ELFW_Close).
void ELFW_ClearLocalScope();
