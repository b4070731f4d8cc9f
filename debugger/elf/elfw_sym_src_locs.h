#pragma once
/// Where a symbol is in the sources, by handle: its declaration, an inlined
/// expansion's call site, the line of a local's address, a function's
/// location and first and last line, a symbol's file name. The rules read the
/// parser's declaration attributes and the line queries (elfw_src_queries.h);
/// the answers are cached per handle and emptied by ELFW_Close.

#include <QString>

#include <cstdint>

#include "elf_file.h"
#include "elfw_src_loc.h"

struct ELFW_FUNC_SRC_RANGE {
    CSrcLoc first;
    CSrcLoc last;
};

QString ELFW_GetSymFileName(ELF_SYM_HANDLE handle);
CSrcLoc ELFW_GetDeclSrcLoc(ELF_SYM_HANDLE handle);
CSrcLoc ELFW_GetFuncSrcLoc(ELF_SYM_HANDLE handle);
CSrcLoc ELFW_GetSymSrcLoc(ELF_SYM_HANDLE handle);
CSrcLoc ELFW_GetSrcLoc(ELF_SYM_HANDLE handle);
ELFW_FUNC_SRC_RANGE ELFW_GetFuncSrcRange(ELF_SYM_HANDLE function);

/// The rules behind the cached answers above. selector 1: the call site of an
/// inlined expansion; else the declaration.
CSrcLoc ELFW_GetDeclOrCallSrcLoc(ELF_SYM_HANDLE handle, uint32_t selector);
CSrcLoc ELFW_GetSymAddrSrcLoc(ELF_SYM_HANDLE handle);
CSrcLoc ELFW_CalcFuncSrcLoc(ELF_SYM_HANDLE handle);

/// Empties the caches above (ELFW_ClearSymQueryCaches).
void ELFW_ClearSymSrcLocCaches();
