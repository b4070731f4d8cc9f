#pragma once
/// What a symbol handle is, by its bits alone: a DIE's or an ELF symbol's.

#include "elf_file.h"

inline bool ELFW_IsDieHandle(ELF_SYM_HANDLE h) {
    return h && (h >> 52) == ELF_HANDLE_TAG && !(h & ELF_HANDLE_ELFSYM_BIT) && !(h & ELF_HANDLE_BAD_SLOT_BIT);
}

inline bool ELFW_IsElfSymHandle(ELF_SYM_HANDLE h) { return h && (h >> 52) == ELF_HANDLE_TAG && (h & ELF_HANDLE_ELFSYM_BIT); }
