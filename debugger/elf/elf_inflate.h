#pragma once
/// Debugging sections compressed under a ".zdebug_" name (zlib, GNU's form: "ZLIB", the
/// big-endian 64-bit size, the zlib stream). Such a section is inflated once when the
/// file opens, and every reader, libdwarf included, is handed the inflated bytes under
/// the ".debug_" name: Kelvo's checks of what libdwarf will read (the first child's
/// code, the unreadable units, the list sections) see the bytes libdwarf reads.

#include <cstdint>

#include "elf_file.h"

/// libdwarf 20210528 refuses a section that claims to inflate to more than about 16
/// times its compressed bytes; Kelvo refuses the same, so an inflated section costs at
/// most this many bytes of the file's.
constexpr uint64_t ELF_MAX_INFLATION = 16;

/// Inflates the ".zdebug_" sections of the file that a reader reads (by their ".debug_"
/// names: libdwarf's sections; arena memory); one of another name stays as the file
/// holds it. Headers naming the same bytes share one inflation, and all inflations
/// together claim at most ELF_MAX_INFLATION times the file's bytes. A section that does
/// not inflate to the size it claims, or claims more than ELF_MAX_INFLATION times its
/// bytes or more than the file's bound has left, keeps a record with null bytes: it is
/// shown to no reader.
void ELF_InflateSections(ELF_FILE* file);

/// The record of an inflated section; null for one that was not compressed.
const ELF_INFLATED* ELF_InflatedSection(const ELF_FILE* file, uint32_t index);

/// The index of the section libdwarf reads under the ".debug_" name `name`, also when the
/// file holds it compressed; -1 when there is none.
int32_t ELF_FindDebugSection(const ELF_FILE* file, const char* name);
