/*
 * Answers questions about a loaded ELF file from the tables its ELF_FILE points to, without
 * changing the file. Many queries go through Section or Segment, which fold a state test and a
 * bounds test into one null pointer that the caller turns into its none value. Section asks only
 * for a slot while Segment asks for a valid file, so a query that needs the stricter test on a
 * section makes it first. The handle queries at the end resolve a handle to a file and an index,
 * then read the same tables. The only state kept here is the callback that finds the program file.
 */
#include "elf_query.h"


#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "elf_bytes.h"


namespace {

// The weaker of the two state tests: it does not promise that the header or the segments are set,
// which is why ELF_GetProgramHeader and ELF_GetProgramFile test those pointers themselves.
bool ElfQueryInSlot(const ELF_FILE* f) { return ELF_GetFileSlot(f) >= 0; }

// The index is unsigned, so one comparison covers both ends. A caller with a signed index must
// rule out negative values first, as ELF_GetElfSymSectionIndex does.
const Elf64_Shdr* Section(const ELF_FILE* f, uint32_t index) {
    if (!ElfQueryInSlot(f) || index >= f->sectionCount) return nullptr;
    return &f->sections[index];
}

const Elf64_Phdr* Segment(const ELF_FILE* f, uint32_t index) {
    if (!ELF_IsFileValid(f) || !f->segments || index >= f->header->e_phnum) return nullptr;
    return &f->segments[index];
}

// Uses a remainder, not a mask, so the alignment need not be a power of two. With alignment 4,
// 0x1003 gives 0x1000.
uint64_t ElfQueryAlignDown(uint64_t a) {
    // An alignment of 0 counts as 1, which leaves addresses unchanged and avoids a division by
    // zero.
    const uint64_t align = ELF_CodeAlignment ? ELF_CodeAlignment : 1;
    // All ones means "no address" and must pass through unrounded, or callers would no longer
    // recognise it.
    return a == ~0ull ? a : a - a % align;
}


}  // namespace

// ---------------------------------------------------------------------------

uint32_t ELF_GetNumSections(const ELF_FILE* file) { return ElfQueryInSlot(file) ? file->sectionCount : 0; }

int32_t ELF_FindSectionByName(const ELF_FILE* file, const char* name) {
    if (!name || !ElfQueryInSlot(file)) return -1;
    // With duplicate names the lowest index wins. The INT32_MAX bound keeps the result from
    // turning negative in the cast, where it could be taken for "not found".
    for (uint32_t i = 0; i < file->sectionCount && i <= INT32_MAX; i++) {
        const char* n = ELF_GetSectionName(file, i);
        if (n && std::strcmp(n, name) == 0) return static_cast<int32_t>(i);
    }
    return -1;
}

const uint8_t* ELF_GetSectionData(const ELF_FILE* file, uint32_t index) {
    const Elf64_Shdr* s = Section(file, index);
    if (!s) return nullptr;
    uint64_t avail = 0;
    const uint8_t* p = ELF_SectionBytes(file, index, &avail);
    // Uses the same ELF_ClipSize expression as ELF_GetSectionSize. Change the two together,
    // because callers read that many bytes from this pointer.
    if (!p || avail < ELF_ClipSize(s->sh_addr, s->sh_size)) return nullptr;
    return p;
}

uint32_t ELF_GetSectionFlags(const ELF_FILE* file, uint32_t index) {
    if (!ELF_IsFileValid(file)) return 0;
    const Elf64_Shdr* s = Section(file, index);
    // sh_flags has 64 bits; only the low 32 are returned.
    return s ? static_cast<uint32_t>(s->sh_flags) : 0;
}

uint32_t ELF_GetSectionType(const ELF_FILE* file, uint32_t index) {
    if (!ELF_IsFileValid(file)) return 0;
    const Elf64_Shdr* s = Section(file, index);
    return s ? s->sh_type : 0;
}

uint64_t ELF_GetSectionSize(const ELF_FILE* file, uint32_t index) {
    const Elf64_Shdr* s = Section(file, index);
    return s ? ELF_ClipSize(s->sh_addr, s->sh_size) : 0;
}

uint64_t ELF_GetDeclaredSectionSize(const ELF_FILE* file, uint32_t index) {
    const Elf64_Shdr* s = Section(file, index);
    if (!s) return 0;
    // The table of declared sizes is optional; without it the header's own sh_size is the declared
    // size. Section has already checked the index for both.
    return file->declaredSectionSizes ? file->declaredSectionSizes[index] : s->sh_size;
}

uint64_t ELF_GetSectionAddr(const ELF_FILE* file, uint32_t index) {
    // Tested apart from Section because a null from there would not tell a file in no slot (0)
    // from a bad index (all ones).
    if (!ElfQueryInSlot(file)) return 0;
    const Elf64_Shdr* s = Section(file, index);
    return s ? s->sh_addr : ~0ull;
}

uint32_t ELF_GetNumProgramHeaders(const ELF_FILE* file) {
    return ELF_IsFileValid(file) && file->segments ? file->header->e_phnum : 0;
}

const Elf64_Phdr* ELF_GetProgramHeader(const ELF_FILE* file, uint32_t index) {
    if (!ElfQueryInSlot(file) || !file->segments || !file->header || index >= file->header->e_phnum) return nullptr;
    return &file->segments[index];
}

int32_t ELF_GetSegmentIndexOfSection(const ELF_FILE* file, uint32_t section) {
    if (!ELF_IsFileValid(file)) return -1;
    const Elf64_Shdr* s = Section(file, section);
    if (!s || !file->segments) return -1;
    for (uint32_t i = 0; i < file->header->e_phnum; i++) {
        const Elf64_Phdr& p = file->segments[i];
        if (p.p_vaddr == ~0ull || p.p_memsz == 0) continue;
        // Subtracting avoids the overflow that p_vaddr + p_memsz could have near the top of the
        // address space. For a segment at 0x1000 with size 0x200, a section at 0x11FF matches and
        // one at 0x1200 does not. Only the section's start is tested, not its end.
        if (p.p_vaddr <= s->sh_addr && s->sh_addr - p.p_vaddr < p.p_memsz) return static_cast<int32_t>(i);
    }
    return -1;
}

uint32_t ELF_GetSegmentFlags(const ELF_FILE*, uint32_t index) {
    const Elf64_Phdr* p = Segment(ELF_LastOpenedFile, index);
    return p ? p->p_flags : 0;
}

uint64_t ELF_GetSegmentMemSize(const ELF_FILE* file, uint32_t index) {
    const Elf64_Phdr* p = Segment(file, index);
    return p ? p->p_memsz : 0;
}

uint64_t ELF_GetSegmentFileSize(const ELF_FILE* file, uint32_t index) {
    const Elf64_Phdr* p = Segment(file, index);
    return p ? p->p_filesz : 0;
}

const uint8_t* ELF_GetSegmentData(const ELF_FILE* file, uint32_t index) {
    const Elf64_Phdr* p = Segment(file, index);
    // A segment without file bytes, such as pure zero-fill memory, has nothing to point at and
    // gives null. The range is checked before the pointer is formed.
    if (!p || p->p_filesz == 0 || !elf_bytes::InRange(p->p_offset, p->p_filesz, file->fileSize)) return nullptr;
    return file->image + p->p_offset;
}

uint64_t ELF_GetEntryAddr(const ELF_FILE* file) {
    if (!ELF_IsFileValid(file) || file->header->e_entry == ~0ull) return ~0ull;
    return ElfQueryAlignDown(file->header->e_entry);
}

namespace {
// Called anew for each ELF_GetProgramFile, never cached, so a change of the open program shows at
// once.
const ELF_FILE* (*g_programFileSource)() = nullptr;
}

void ELF_SetProgramFileSource(const ELF_FILE* (*source)()) { g_programFileSource = source; }

const ELF_FILE* ELF_GetProgramFile() {
    const ELF_FILE* f = g_programFileSource ? g_programFileSource() : nullptr;
    // The source's answer is checked again here, so a pointer whose file has left its slot counts
    // as no file. Callers such as ELF_GetMachine rely on a non-null result having a header.
    return ElfQueryInSlot(f) && f->header ? f : nullptr;
}

uint32_t ELF_GetMachine() {
    const ELF_FILE* f = ELF_GetProgramFile();
    return f ? f->header->e_machine : 0;
}

int ELF_GetRelocEntry(const ELF_FILE* file, uint32_t section, uint32_t entry, ELF_RELOC* out) {
    const Elf64_Shdr* s = Section(file, section);
    // The entry size is tested before it divides. The division drops a partial last entry: a size
    // of 50 with entries of 24 bytes allows only entries 0 and 1.
    if (!s || !out || s->sh_entsize == 0 || s->sh_size == 0 || entry >= s->sh_size / s->sh_entsize) return -1;
    uint64_t avail = 0;
    const uint8_t* data = ELF_SectionBytes(file, section, &avail);
    if (!data) return -1;
    *out = ELF_RELOC{};
    // The entry was cleared just above, so another section type succeeds with all fields zero.
    if (s->sh_type != SHT_REL && s->sh_type != SHT_RELA) return 0;
    const bool is64 = file->header->e_ident[EI_CLASS] == ELFCLASS64;
    const bool be = file->header->e_ident[EI_DATA] == ELFDATA2MSB;
    const bool rela = s->sh_type == SHT_RELA;
    const uint64_t rec = is64 ? (rela ? sizeof(Elf64_Rela) : sizeof(Elf64_Rel))
                              : (rela ? sizeof(Elf32_Rela) : sizeof(Elf32_Rel));
    // sh_entsize is the stride and rec the bytes actually read. A larger stride is accepted, a
    // smaller one would make records overlap. Entry 2 of a 64-bit RELA table with stride 24 needs
    // bytes 48 to 71.
    if (s->sh_entsize < rec || !elf_bytes::EntryInRange(0, entry, s->sh_entsize, rec, avail)) return -1;
    const uint8_t* p = data + static_cast<uint64_t>(entry) * s->sh_entsize;
    // Entries are stored in the file's byte order like every other field.
    using namespace elf_bytes;
    if (is64) {
        out->offset = U64(p, be);
        const uint64_t info = U64(p + 8, be);
        // The 64-bit info word holds the type in its low half and the symbol in its high half:
        // 0x0000000500000402 is type 0x402, symbol 5. For REL the addend stays 0.
        out->type = static_cast<uint32_t>(info);
        out->symbolIndex = static_cast<uint32_t>(info >> 32);
        if (rela) out->addend = U64(p + 16, be);
    } else {
        out->offset = U32(p, be);
        const uint32_t info = U32(p + 4, be);
        // The 32-bit info word splits at bit 8 instead: 0x502 is type 2, symbol 5.
        out->type = info & 0xFF;
        out->symbolIndex = info >> 8;
        if (rela) out->addend = U32(p + 8, be);
    }
    return 0;
}

// ---------------------------------------------------------------------------

uint32_t ELF_GetNumElfSyms(const ELF_FILE* file) { return ELF_IsFileValid(file) ? file->elfSymCount : 0; }

uint32_t ELF_GetNumElfSymsUnchecked(const ELF_FILE* file) { return ElfQueryInSlot(file) ? file->elfSymCount : 0; }

const Elf64_Sym* ELF_GetElfSym(const ELF_FILE* file, uint32_t index) {
    if (!ElfQueryInSlot(file) || index >= file->elfSymCount) return nullptr;
    return &file->symbols[index];
}

int64_t ELF_GetElfSymSectionIndex(const ELF_FILE* file, uint32_t index) {
    const Elf64_Sym* s = ELF_GetElfSym(file, index);
    if (!s) return -1;
    // Other reserved values, such as SHN_ABS, are returned as they stand, so a caller must not use
    // every non-negative result as a section index.
    if (s->st_shndx != SHN_XINDEX) return s->st_shndx;
    if (file->symtabShndxIndex < 0) return -1;
    uint64_t avail = 0;
    const uint8_t* table = ELF_SectionBytes(file, static_cast<uint32_t>(file->symtabShndxIndex), &avail);
    const uint64_t size = ELF_GetSectionSize(file, static_cast<uint32_t>(file->symtabShndxIndex));
    // The table ends at the smaller of the bytes present and the section's size. Symbol 3 needs
    // bytes 12 to 15 of it.
    const uint64_t have = avail < size ? avail : size;
    if (!table || !elf_bytes::EntryInRange(0, index, 4, 4, have)) return -1;
    const uint32_t v = elf_bytes::U32(table + 4ull * index, file->header->e_ident[EI_DATA] == ELFDATA2MSB);
    return v == SHN_XINDEX ? -1 : v;
}

uint64_t ELF_GetSymAddr(ELF_SYM_HANDLE handle) {
    uint32_t index = 0;
    const ELF_FILE* f = ELF_ResolveElfSymHandle(handle, &index);
    return f ? ELF_SymAddress(&f->symbols[index]) : ~0ull;
}

// Tries the handle as an ELF symbol first, then as a DIE. For a DIE the info bit in the handle
// chooses between the two debug sections.
int64_t ELF_GetSymSectionIndex(ELF_SYM_HANDLE handle) {
    uint32_t index = 0;
    if (const ELF_FILE* f = ELF_ResolveElfSymHandle(handle, &index)) return ELF_GetElfSymSectionIndex(f, index);
    if (const ELF_FILE* f = ELF_ResolveDieHandle(handle))
        return (handle & ELF_HANDLE_INFO_BIT) ? f->debugInfoIndex : f->debugTypesIndex;
    return -1;
}

uint32_t ELF_GetSymBinding(ELF_SYM_HANDLE handle) {
    uint32_t index = 0;
    const ELF_FILE* f = ELF_ResolveElfSymHandle(handle, &index);
    // The binding is a four-bit value from 0 to 15, so 16 cannot be mistaken for a real one.
    return f ? f->symbols[index].st_info >> 4 : 16;
}

// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
