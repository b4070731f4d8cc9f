#pragma once
/// Questions about one symbol of the open program file, by handle (a DIE or an
/// ELF symbol-table entry). The answers come in three layers, each its own
/// header included here: what the parser tells (elfw_sym_props.h: kind, size,
/// range, address, location, class, enclosing function and type), the name
/// (elfw_sym_names.h) and the source locations (elfw_sym_src_locs.h); this
/// header adds the display and full names, which need the scope names. Every
/// query takes ELFW_Mutex; ELFW_Close empties every cache.

#include <QString>

#include <cstdint>

#include "elf_file.h"
#include "elfw_sym_names.h"
#include "elfw_sym_props.h"
#include "elfw_sym_src_locs.h"

QString ELFW_GetSymDisplayName(ELF_SYM_HANDLE handle);
QString ELFW_GetSymFullName(ELF_SYM_HANDLE handle, uint8_t alwaysQualify);

/// Empties every cache of the symbol queries (ELFW_Close).
void ELFW_ClearSymQueryCaches();
