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
/// drops the local address index.
void ELFW_SetLocalsScope(uint64_t pc);
/// Locals of the selected scope with that name (names compared, not only hashes).
QList<ELF_SYM_HANDLE> ELFW_FindLocalSymsByName(const QString& name);
/// A method's object pointer ("this"); 0.
ELF_SYM_HANDLE ELFW_GetObjectPointer(ELF_SYM_HANDLE function);
/// The locals by address (ELFW_FindSymsByAddr fills it on first use).
QHash<uint64_t, ELF_SYM_HANDLE>& ELFW_LocalAddrIndex();

/// The local name and address indexes (emptied whenever the local scope changes).
void ELFW_ClearLocalNameIndex();
void ELFW_ClearLocalAddrIndex();
/// No function in scope, no locals (ELFW_Close).
void ELFW_ClearLocalScope();
