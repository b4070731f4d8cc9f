#pragma once
/// Inline expansions grouped under the function they expand, and the table of
/// call-frame description ranges (FDE starts with their greatest end).

#include <QList>
#include <QMultiHash>

#include <cstdint>

#include "elf_file.h"

/// Abstract function (0 when unknown) -> its inlined-subroutine DIEs with code,
/// latest inserted first.
extern QMultiHash<ELF_SYM_HANDLE, ELF_SYM_HANDLE> ELFW_InlineExpansions;
extern QList<uint64_t> ELFW_CfiStarts;
extern QList<uint64_t> ELFW_CfiEnds;

/// Consumes ELFW_InlineList.
void ELFW_BuildInlineExpansions();
void ELFW_BuildCfiTable();
void ELFW_ClearInlineCfi();
