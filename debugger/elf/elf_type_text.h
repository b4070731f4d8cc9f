#pragma once
/// Type texts: the compact C-like declarator of a DIE's type ("int[2][3]",
/// "const char*", "int(int, char**)"), built once from its DW_AT_type chain and
/// kept in the DIE's side record. The type DIE behind a symbol is in
/// elf_die_size.h, beside the type sizes it looks at.
///
/// Typedefs are looked through (their name only names an anonymous structure,
/// union, class or enumeration); one qualifier prefix stands for the whole text;
/// pointers to functions and arrays are written in chain order ("int(int)*").

#include <cstdint>
#include <string>

#include "elf_die.h"
#include "elf_die_size.h"
#include "elf_file.h"

/// The cached type text of the DIE, built on first use; "" without side record.
const char* ELF_GetTypeText(ELF_FILE* file, DWA_DIE die);
/// Writes the text (at most 511 characters) into a 512-byte buffer; 0, or -1
/// for a null argument.
int ELF_BuildTypeText(ELF_FILE* file, DWA_DIE die, char* buffer);
/// "class", "enum", "*", "&", "struct", "union", "const", "volatile",
/// "restrict"; null for other tags.
const char* ELF_GetTagKeyword(DWA_DIE die);
/// The type as the program declares it and gdb's whatis names it: typedef
/// names kept, each qualifier beside what it qualifies ("char * const",
/// "const char * const"), C's declarator order ("int (*)(int)", "Row [2]"),
/// no storage class. Of a variable, parameter or member; "" for other DIEs.
std::string ELF_BuildDeclaredTypeText(ELF_FILE* file, DWA_DIE die);
/// Whether the symbol lives in static storage (see the type text's "static ").
bool ELF_IsStaticSymbol(ELF_FILE* file, DWA_DIE die);
