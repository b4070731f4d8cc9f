#pragma once
/// What the DIE walk left unread: the entries below one nested as deep as the
/// walk goes (kMaxWalkDepth, elf_answer_prefetch.h), read here on demand where a
/// query meets them.

#include <cstdint>

#include "elf_file.h"

/// The outermost inlined expansion holding the address below an entry whose
/// children the walk did not read (through lexical blocks that hold it too),
/// registered: the first of the frames the walk's tables do not show there. 0
/// when no such entry holds the address.
ELF_SYM_HANDLE ELF_GetUnreadExpansionAt(ELF_FILE* file, uint64_t address);
