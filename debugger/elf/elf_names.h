#pragma once
/// Names of symbols: the demangled name of a handle, the search of an ELF symbol
/// by its demangled name, and the address range a user or project setting names
/// ("*", "0x1000-0x2000", a section name or a symbol name).
///
/// Only Itanium C++ names ("_Z...") and the "_GLOBAL_" forms are offered to the
/// demangler (libiberty, no options); every other name comes back unchanged.
/// Names of debugging entries arrive with the debugging data.

#include <cstdint>

#include "elf_file.h"

constexpr int ELF_NAME_BUFFER_SIZE = 2048;
/// The last demangled name; valid until the next demangling call.
extern char ELF_NameBuffer[ELF_NAME_BUFFER_SIZE];

/// Raw name of a handle; null for an invalid handle or a name that cannot be read.
/// A DIE handle's name needs the DIE tables: answered above them, with the handle
/// attributes (elf_sym_attrs.cpp).
const char* ELF_GetSymName(ELF_SYM_HANDLE handle);
/// Demangled name of a handle (in ELF_NameBuffer, at most 2047 characters), or
/// the raw name when the demangler does not take it; null when there is none.
const char* ELF_GetSymNameDemangled(ELF_SYM_HANDLE handle);
/// The same for an ELF symbol's handle, demangled into the caller's buffer: it
/// touches no shared buffer, so a thread may name symbols beside another one.
/// Null for a DIE handle (whose name goes through the DIE tables).
const char* ELF_GetElfSymNameDemangled(ELF_SYM_HANDLE handle, char (&buffer)[ELF_NAME_BUFFER_SIZE]);
/// Index of the first ELF symbol of ELF_LastOpenedFile whose demangled (else
/// raw) name equals the text; -1. A linear scan, meant for single lookups.
int64_t ELF_FindSymByDemangledName(const char* text);
/// The range the text names: "*" is (0, -2); "a-b" two numbers (C base prefixes;
/// both 0 is an error; the '-' is overwritten with a terminator); a section name
/// of the current file its address range; else the ELF symbol of that demangled
/// name, from its address to address + size. 0, or -1.
int ELF_ParseAddrRangeText(char* text, uint64_t* start, uint64_t* end);
