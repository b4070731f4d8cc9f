#pragma once
/// Scope and qualified names: N::C::f for a C++ member, a quoted file name for a
/// file-local C symbol, parameter lists of functions; the nearest enclosing DIE
/// of some kinds, the symbols a source line belongs to, a method's object
/// pointer, and local symbols by name.

#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>

#include "elf_file.h"
#include "elfw_src_loc.h"

/// The two display options of function names (non-zero: on); both off by default.
extern int32_t ELFW_PrefPrefixFuncClassNames;
extern int32_t ELFW_PrefShowFuncTypeSignatures;

QString ELFW_BuildScopeName(ELF_SYM_HANDLE handle);
QString ELFW_GetSymScopeName(ELF_SYM_HANDLE handle);
/// Puts the scope in front of the name when forced or when the name is not
/// unique among globals and locals; true when it did.
bool ELFW_GetSymQualifiedName(QString& name, ELF_SYM_HANDLE handle, uint8_t force);
ELF_SYM_HANDLE ELFW_FindEnclosingScope(ELF_SYM_HANDLE handle, uint32_t count, const uint32_t* kinds,
                                       QHash<ELF_SYM_HANDLE, ELF_SYM_HANDLE>& cache);
QList<ELF_SYM_HANDLE> ELFW_GetDeclsAtSrcLoc(const CSrcLoc& loc);
QList<ELF_SYM_HANDLE> ELFW_GetSrcLocScope(const CSrcLoc& loc);
ELF_SYM_HANDLE ELFW_GetObjectPointer(ELF_SYM_HANDLE function);
/// Locals of the selected scope with that name (names compared, not only hashes).
QList<ELF_SYM_HANDLE> ELFW_FindLocalSymsByName(const QString& name);
QString ELFW_BuildSymName(ELF_SYM_HANDLE handle);
QString ELFW_GetParamTypeList(ELF_SYM_HANDLE function);
QString ELFW_BuildFuncDisplayName(ELF_SYM_HANDLE function);

/// The local name index (emptied whenever the local scope changes).
void ELFW_ClearLocalNameIndex();
void ELFW_ClearScopeNames();
