#pragma once
/// Address questions answered from the section headers of the current program
/// file (ELF_LastOpenedFile) and the section lists of elf_query.h: where the next
/// section starts after an address (so a disassembly or memory block does not
/// run across a section boundary), which relocation entry covers an instruction
/// and which symbol it names (call targets in images linked with relocations
/// kept), and where the first section of a program segment starts (so image
/// loaders skip the header bytes at the front of a segment).
///
/// Consecutive queries are usually close together: each section list keeps a
/// cursor at the entry found last and lookups walk from it; the relocation
/// section found last is reused while it still belongs to the queried section.
/// Cursors and the comparators' floor slot are process-wide and unlocked.

#include <cstdint>

/// Compare the first 64-bit (or 32-bit) unsigned field of two records: -1, 0, 1;
/// when the key is greater the element is remembered in ELF_AddrFloorSlot.
int ELF_CompareAddr64(const void* key, const void* element);
int ELF_CompareAddr32(const void* key, const void* element);
extern const void* ELF_AddrFloorSlot;

/// Start of the next code or data section above `address` (the smaller of the
/// two lists' answers); -1 when none or when the address lies below every
/// section of both lists. `offset` (may be null) gets the distance from the start
/// of the section holding the address (the data list's when both hold one), else 0.
uint64_t ELF_GetNextSectionStart(uint64_t address, uint64_t* offset);

/// Where the code the program file holds at `address` ends: the end of the code
/// section (ELF_CodeSections, cut to the file's bytes by the reader) that holds
/// it, the furthest when several do; `address` itself when none does. A walk
/// over code from `address` stops there, whatever size a symbol claims.
uint64_t ELF_CodeSectionEnd(uint64_t address);

/// The relocation entry at `address`, or else the last one below it, in the
/// relocation section of the code section holding the address. 0 with the
/// section and entry index; -1 when there is none or no valid current file.
int ELF_FindRelocAtAddr(uint64_t address, uint32_t* relocSection, uint32_t* entry);

/// The symbol that the relocation at exactly `address` names, when its address
/// (through the address corrections) equals `target` (function symbols compared
/// at their code-aligned address) and it has a name: sets `name` (valid until
/// the next demangling call) and `symbolAddress` and returns the symbol index; -1.
int64_t ELF_GetRelocSymbol(uint64_t address, uint64_t target, const char** name, uint64_t* symbolAddress);

/// Offset from p_vaddr of program header `segment` to the lowest allocated
/// section of non-zero size lying wholly within [p_vaddr, p_vaddr + p_filesz); 0
/// when there is none or no valid current file.
uint64_t ELF_GetSegmentSectionOffset(uint32_t segment);

/// Forgets the cursors and the remembered relocation section (the section
/// lists were rebuilt or freed).
void ELF_ResetAddrLookupCursors();
