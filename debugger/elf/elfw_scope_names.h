#pragma once
/// Scope and qualified names: N::C::f for a C++ member, a quoted file name for a
/// file-local C symbol, parameter lists of functions; the symbols a source line
/// belongs to and the scope of a line.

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
/// The scope as the variable windows show it: ELFW_GetSymScopeName, then each
/// lexical block around a local, outermost first, as "{block at line N}" (the
/// first line it declares a variable at), so that a name declared again in a
/// nested block reads apart from the outer one.
QString ELFW_GetSymBlockScopeName(ELF_SYM_HANDLE handle);
/// Puts the scope in front of the name when forced or when the name is not
/// unique among globals and locals; true when it did.
bool ELFW_GetSymQualifiedName(QString& name, ELF_SYM_HANDLE handle, uint8_t force);
QList<ELF_SYM_HANDLE> ELFW_GetDeclsAtSrcLoc(const CSrcLoc& loc);
QList<ELF_SYM_HANDLE> ELFW_GetSrcLocScope(const CSrcLoc& loc);
QString ELFW_GetParamTypeList(ELF_SYM_HANDLE function);
QString ELFW_BuildFuncDisplayName(ELF_SYM_HANDLE function);

void ELFW_ClearScopeNames();
