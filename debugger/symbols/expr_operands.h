#pragma once
/// Operand resolution against the program file: what a name in an expression
/// stands for, and the order of several symbols of one name by scope.

#include <QList>
#include <QString>

#include "elf_file.h"
#include "elfw_src_loc.h"

struct CExprNode;

/// The resolvers after number literals, in the order they are asked.
int32_t ResolveProgramVariable(CExprNode* node, bool cppProgram, const CSrcLoc& scope);
int32_t ResolveProgramSymbol(CExprNode* node, bool cppProgram, const CSrcLoc& scope);
int32_t ResolveTypeName(CExprNode* node, bool cppProgram, const CSrcLoc& scope);
int32_t ResolveMacro(CExprNode* node, bool cppProgram, const CSrcLoc& scope);

/// The candidates ordered for the evaluation scope: a source line's scope
/// when `scope` is one, else the selected call frame's function.
QList<ELF_SYM_HANDLE> SelectSymbolsInScope(const QList<ELF_SYM_HANDLE>& list, const CSrcLoc& scope);
/// Innermost enclosing scope first, then outer ones by distance, unrelated last.
QList<ELF_SYM_HANDLE> RankSymbolsByScope(const QList<ELF_SYM_HANDLE>& list, ELF_SYM_HANDLE scope);
/// The innermost function, block, type, namespace or unit at a source line; 0.
ELF_SYM_HANDLE GetScopeAtSrcLoc(const CSrcLoc& loc);
/// "ns::Class::method"; a compile unit as its file name (the bare name when
/// no other source file has it).
QString GetScopeText(ELF_SYM_HANDLE handle);
/// GetScopeText with a compile unit's name in double quotes.
QString GetQuotedScopeText(ELF_SYM_HANDLE handle);
