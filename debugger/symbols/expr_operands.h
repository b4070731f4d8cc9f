#pragma once
/// Operand resolution against the program file: what a name in an expression
/// stands for, and the order of several symbols of one name by scope.

#include <QList>
#include <QString>

#include "elf_file.h"
#include "elfw_src_loc.h"

class CSymbol;
struct CExprNode;

/// Macro expansions inside one another (each one an evaluation of its own).
constexpr int EXPR_MAX_MACRO_DEPTH = 200;
/// The value of a macro's definition: 0 with `value` set, 1 when it is not
/// expanded (it is being expanded already, or expansions are nested
/// EXPR_MAX_MACRO_DEPTH deep), -1 when the definition does not evaluate.
int32_t EXPR_ExpandMacro(const QString& name, const QString& definition, CSymbol* value);

/// The resolvers after number literals, in the order they are asked.
int32_t ResolveProgramVariable(CExprNode* node, bool cppProgram, const CSrcLoc& scope);
int32_t ResolveProgramSymbol(CExprNode* node, bool cppProgram, const CSrcLoc& scope);
int32_t ResolveTypeName(CExprNode* node, bool cppProgram, const CSrcLoc& scope);
int32_t ResolveMacro(CExprNode* node, bool cppProgram, const CSrcLoc& scope);
int32_t ResolveSystemVariable(CExprNode* node, bool cppProgram, const CSrcLoc& scope);
int32_t ResolveApiConstant(CExprNode* node, bool cppProgram, const CSrcLoc& scope);

/// The debugger's system variables as operands ("VAR_CONNECTED"): the project
/// layer installs the lookup of an id by name (-1 when none; ids above 127 are
/// not operands) and the current value of an id (0 when it has no storage).
using ExprSysVarIdLookup = int32_t (*)(const QString& text);
using ExprSysVarValue = uint64_t (*)(int32_t id);
void EXPR_SetSystemVariableSource(ExprSysVarIdLookup lookup, ExprSysVarValue value);
/// The command API's named constants as operands ("NUMBER_BASE_HEX"): the
/// index of an entry by name (-1 when none) and its value (false when the
/// index has no entry).
using ExprApiConstantLookup = int32_t (*)(const QString& text);
using ExprApiConstantValue = bool (*)(int32_t index, int64_t* value);
void EXPR_SetApiConstantSource(ExprApiConstantLookup lookup, ExprApiConstantValue value);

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
/// More than one global name or variable of the program has that name.
bool IsSymbolNameAmbiguous(const QString& name);
/// The name, or the handle's scope, "::" and the name when the name alone is
/// ambiguous: an expression written back as text finds the same symbol.
QString QualifySymbolName(const QString& name, ELF_SYM_HANDLE handle);
/// The name as seen from a source line (hover texts).
QString QualifySymbolNameAt(const QString& name, const CSrcLoc& loc);
