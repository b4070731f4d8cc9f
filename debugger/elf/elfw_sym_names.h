#pragma once
/// A symbol's name, by handle: the index name (demangled when the demangler
/// takes it), a compile unit named "<built-in>" or "<stdin>" by the file of its
/// code. Cached per handle; the count of the name caches' rebuilds.

#include <QString>

#include <cstdint>

#include "elf_file.h"

QString ELFW_GetSymName(ELF_SYM_HANDLE handle);
/// The name ELFW_GetSymName keeps, computed.
QString ELFW_BuildSymName(ELF_SYM_HANDLE handle);
/// A count that changes whenever the caches behind the symbol names (names,
/// scopes, parameter lists) are emptied: a display name kept with it is stale
/// once it differs. The name options (ELFW_PrefPrefixFuncClassNames,
/// ELFW_PrefShowFuncTypeSignatures) are not counted: a keeper compares them.
uint64_t ELFW_NameCachesGeneration();
void ELFW_NameCachesChanged();

/// Empties the name cache and counts it (ELFW_ClearSymQueryCaches).
void ELFW_ClearSymNameCache();
