#pragma once
/// Finding symbols by name, by address and by a typed location text; scope-name
/// filters; the program's main function, entry point and function lists.
/// Ancestor chains and kind filters are the symbol properties'
/// (elfw_sym_props.h).

#include <QList>
#include <QString>

#include <cstdint>

#include "elf_file.h"

struct ELFW_LOCATION {
    uint64_t address = 0;
    uint64_t size = 0;
};

/// Handles named exactly `name` (hash lookup, then the names are compared):
/// locals, globals, types, ELF symbols in this order; sorted when asked.
QList<ELF_SYM_HANDLE> ELFW_FindSymsByName(const QString& name, uint8_t globals, uint8_t locals, uint8_t types,
                                          uint8_t elfSyms, uint8_t sort);
QList<ELF_SYM_HANDLE> ELFW_FindSymsByAddr(uint64_t addr, uint8_t globals, uint8_t locals, uint8_t elfSyms);
/// Build the name indexes of the program's globals and of its types; ELFW_FindSymsByName
/// builds a missing one on its first look-up.
void ELFW_BuildNameIndexes();
void ELFW_BuildTypeNameIndex();
/// Builds the name index of the ELF symbols from ELFW_ElfSymList. Takes no
/// lock: the open runs it on the ELF symbol list's thread.
void ELFW_BuildElfSymNameIndex();
/// Status: 0 hexadecimal address, 1 file:line, 2 symbol address, 3 declaration
/// line of a symbol, -1 not resolved.
ELFW_LOCATION ELFW_ParseLocation(const QString& text, int32_t* status = nullptr);
uint64_t ELFW_GetLocationAddr(const QString& text);

QList<ELF_SYM_HANDLE> ELFW_FilterByScopeName(const QList<ELF_SYM_HANDLE>& list, ELF_SYM_HANDLE scope);

ELF_SYM_HANDLE ELFW_FindMainFunc();
uint64_t ELFW_GetEntryPoint();
QList<ELF_SYM_HANDLE> ELFW_GetFuncList();
QList<ELF_SYM_HANDLE> ELFW_GetFuncsWithoutSource();
QList<ELF_SYM_HANDLE> ELFW_GetInlineExpansions(ELF_SYM_HANDLE function);
QList<ELF_SYM_HANDLE> ELFW_GetLocalScopeSyms(uint8_t all);

void ELFW_ClearSymSearch();
