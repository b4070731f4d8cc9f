/*
 * Answers address queries by finding the last entry at or below an address, in the code and data
 * section lists and in a relocation section's entries. The section lists are walked from a cursor
 * kept between calls, while relocation entries are found by binary search, so both need ascending
 * addresses. The symbol lookup builds on the relocation lookup and then checks its result against
 * the expected target. The segment query uses neither and scans the section headers directly.
 */
#include "elf_addr_lookup.h"

#include <algorithm>
#include <cstring>

#include "elf_file.h"
#include "elf_names.h"
#include "elf_program_tables.h"
#include "elf_query.h"

const void* ELF_AddrFloorSlot = nullptr;

namespace {

uint32_t g_CodeCursor = 0;
uint32_t g_DataCursor = 0;
// An index into the current file's section headers, -1 while none is remembered.
int64_t g_LastRelocSection = -1;

// Greatest index whose start is at or below the address, walking from the
// cursor; -1 when the address lies below the whole list.
int64_t FloorFromCursor(const ELF_SECTION_RANGE* list, uint32_t n, uint32_t* cursor, uint64_t address) {
    // Handles null or empty lists and stale cursors. With starts 0x1000, 0x2000 and 0x4000, the
    // cursor at 2 and address 0x2fff, the walk steps back once and returns 1. Among equal starts
    // the highest index wins.
    if (!list || n == 0) return -1;
    if (*cursor >= n) *cursor = 0;
    int64_t i = *cursor;
    if (list[i].address <= address) {
        while (i + 1 < n && list[i + 1].address <= address) i++;
    } else {
        while (i >= 0 && list[i].address > address) i--;
        // The cursor keeps its old value here, so it never holds -1.
        if (i < 0) return -1;
    }
    *cursor = static_cast<uint32_t>(i);
    return i;
}

ELF_FILE* CurrentFile() {
    ELF_FILE* f = ELF_LastOpenedFile;
    return ELF_IsFileValid(f) ? f : nullptr;
}

uint64_t AlignDown(uint64_t a) {
    // An alignment of 0 counts as 1, which avoids a modulo by zero. With alignment 4, 0x1003
    // becomes 0x1000; the all-ones address passes through unchanged.
    const uint64_t align = ELF_CodeAlignment ? ELF_CodeAlignment : 1;
    return a == ~0ull ? a : a - a % align;
}

bool IsRelocSection(const Elf64_Shdr& s) { return s.sh_type == SHT_REL || s.sh_type == SHT_RELA; }

// Compares an address key with an element of an address table, remembering the last
// element below the key for the floor search. Elements may be unaligned.
template <typename Addr>
int CompareAddr(const void* key, const void* element) {
    Addr k, e;
    std::memcpy(&k, key, sizeof k);
    std::memcpy(&e, element, sizeof e);
    if (k == e) return 0;
    if (k < e) return -1;
    // An equal or smaller key leaves the slot as it was, so it can still hold an element from an
    // earlier search unless it is cleared first.
    ELF_AddrFloorSlot = element;
    return 1;
}

}  // namespace

int ELF_CompareAddr64(const void* key, const void* element) { return CompareAddr<uint64_t>(key, element); }

int ELF_CompareAddr32(const void* key, const void* element) { return CompareAddr<uint32_t>(key, element); }

void ELF_ResetAddrLookupCursors() {
    g_CodeCursor = g_DataCursor = 0;
    g_LastRelocSection = -1;
    // The slot points into a table the comparator was given, so it must not outlive that table.
    ELF_AddrFloorSlot = nullptr;
}

uint64_t ELF_GetNextSectionStart(uint64_t address, uint64_t* offset) {
    if (offset) *offset = 0;
    if (!CurrentFile()) return ~0ull;
    uint64_t result = ~0ull;
    struct {
        const ELF_SECTION_RANGE* list;
        uint32_t n;
        uint32_t* cursor;
    } lists[2] = {{ELF_CodeSections, ELF_CodeSectionCount, &g_CodeCursor},
                  {ELF_DataSections, ELF_DataSectionCount, &g_DataCursor}};
    for (auto& l : lists) {
        const int64_t f = FloorFromCursor(l.list, l.n, l.cursor, address);
        if (f < 0) continue;
        if (offset) *offset = address - l.list[f].address;
        // Each list can lower the result but not raise it: if the code list offers 0x3000 and the
        // data list 0x2800, the answer is 0x2800.
        if (f + 1 < l.n && l.list[f + 1].address < result) result = l.list[f + 1].address;
    }
    return result;
}

uint64_t ELF_CodeSectionEnd(uint64_t address) {
    uint64_t end = address;
    for (uint32_t i = 0; ELF_CodeSections && i < ELF_CodeSectionCount; i++) {
        const ELF_SECTION_RANGE& s = ELF_CodeSections[i];
        // The end is exclusive: for a section at 0x1000 of size 0x200, address 0x1200 is outside.
        // Comparing the difference with the size keeps the holding test free of overflow.
        if (address >= s.address && address - s.address < s.size) end = std::max(end, s.address + s.size);
    }
    return end;
}

int ELF_FindRelocAtAddr(uint64_t address, uint32_t* relocSection, uint32_t* entry) {
    const ELF_FILE* f = CurrentFile();
    if (!f) return -1;
    const int64_t c = FloorFromCursor(ELF_CodeSections, ELF_CodeSectionCount, &g_CodeCursor, address);
    if (c < 0) return -1;
    const ELF_SECTION_RANGE& code = ELF_CodeSections[c];
    // The floor search looks at starts alone, so an address in the gap behind a section is
    // rejected here.
    if (address - code.address >= code.size) return -1;

    // Only relocation sections: the sh_info of other sections (a symbol table's
    // first global, for one) can equal a section index by chance.
    int64_t rel = -1;
    // The remembered index is checked again for range, type and target section before reuse, since
    // it may stem from a query for another section.
    if (g_LastRelocSection >= 0 && g_LastRelocSection < f->sectionCount &&
        IsRelocSection(f->sections[g_LastRelocSection]) && f->sections[g_LastRelocSection].sh_info == code.index)
        rel = g_LastRelocSection;
    for (uint32_t i = 0; rel < 0 && i < f->sectionCount; i++)
        if (IsRelocSection(f->sections[i]) && f->sections[i].sh_info == code.index) rel = i;
    if (rel < 0) return -1;
    g_LastRelocSection = rel;
    const Elf64_Shdr& s = f->sections[rel];
    uint64_t avail = 0;
    if (s.sh_size == 0 || s.sh_entsize == 0 || !ELF_SectionBytes(f, static_cast<uint32_t>(rel), &avail)) return -1;
    uint64_t n = s.sh_size / s.sh_entsize;
    // The count is cut to the bytes present: a size of 240 with 24-byte entries claims 10, but 100
    // available bytes leave 4.
    if (n > avail / s.sh_entsize) n = avail / s.sh_entsize;
    if (n > UINT32_MAX) n = UINT32_MAX;

    // Binary search on r_offset: the entry at the address, else the last below it.
    uint64_t lo = 0, hi = n;
    int64_t floor = -1;
    // For offsets 0x10, 0x20, 0x30 and address 0x28, the first probe sets the floor to 1, the
    // second rejects 0x30, and entry 1 is the result.
    while (lo < hi) {
        const uint64_t mid = lo + (hi - lo) / 2;
        ELF_RELOC r;
        if (ELF_GetRelocEntry(f, static_cast<uint32_t>(rel), static_cast<uint32_t>(mid), &r) != 0) return -1;
        if (r.offset == address) {
            floor = static_cast<int64_t>(mid);
            break;
        }
        if (address < r.offset) {
            hi = mid;
        } else {
            floor = static_cast<int64_t>(mid);
            lo = mid + 1;
        }
    }
    if (floor < 0) return -1;
    if (relocSection) *relocSection = static_cast<uint32_t>(rel);
    if (entry) *entry = static_cast<uint32_t>(floor);
    return 0;
}

int64_t ELF_GetRelocSymbol(uint64_t address, uint64_t target, const char** name, uint64_t* symbolAddress) {
    uint32_t sec = 0, idx = 0;
    if (ELF_FindRelocAtAddr(address, &sec, &idx) != 0) return -1;
    const ELF_FILE* f = ELF_LastOpenedFile;
    ELF_RELOC r;
    // The lookup also succeeds with an entry below the address, so an exact match is demanded
    // here.
    if (ELF_GetRelocEntry(f, sec, idx, &r) != 0 || r.offset != address) return -1;
    // The entry's symbol index counts in the symbol table the section links to.
    const uint32_t table = f->sections[sec].sh_link;
    int64_t symIndex = -1;
    for (uint32_t t = 0; t < f->symTableCount; t++) {
        const ELF_SYMTAB_RANGE& range = f->symTables[t];
        // Turns the table's own index into one for the file's joined symbol array: index 7 in a
        // table whose first index is 100 becomes 107. An index beyond the table's count finds
        // nothing.
        if (range.section == table && r.symbolIndex < range.count) symIndex = range.firstIndex + r.symbolIndex;
    }
    if (symIndex < 0) return -1;
    const ELF_SYM_HANDLE h = ELF_GetElfSymHandle(f, static_cast<uint32_t>(symIndex));
    uint64_t symAddr = ELF_GetSymAddr(h);
    if (ELF_AddrCorrections.count) symAddr = ELF_FileToTargetAddr(symAddr, 1, 0);
    const unsigned type = f->symbols[symIndex].st_info & 0xF;
    const bool func = type == STT_FUNC || type == ELF_STT_THUMB_FUNC;
    // Aligning both sides lets a Thumb function symbol at 0x8001 match a target of 0x8000 when the
    // code alignment is 2 or 4. Other symbols must match exactly.
    if (func ? AlignDown(symAddr) != AlignDown(target) : symAddr != target) return -1;
    const char* n = ELF_GetSymNameDemangled(h);
    if (!n || !*n) return -1;
    if (name) *name = n;
    if (symbolAddress) *symbolAddress = symAddr;
    return symIndex;
}

uint64_t ELF_GetSegmentSectionOffset(uint32_t segment) {
    const ELF_FILE* f = CurrentFile();
    const Elf64_Phdr* p = f ? ELF_GetProgramHeader(f, segment) : nullptr;
    if (!p || p->p_vaddr == ~0ull || p->p_filesz == 0) return 0;
    // Summed in 128 bits so that a segment or section near the top of the address space cannot
    // wrap round and seem to fit.
    const __int128 segEnd = static_cast<__int128>(p->p_vaddr) + p->p_filesz;
    uint64_t lowest = ~0ull;
    for (uint32_t i = 0; i < f->sectionCount; i++) {
        const Elf64_Shdr& s = f->sections[i];
        if (!(s.sh_flags & SHF_ALLOC) || s.sh_size == 0 || s.sh_addr == ~0ull || s.sh_addr < p->p_vaddr) continue;
        // The limit comes from the file size, so a section reaching into the zero-filled tail of
        // the segment is passed over.
        if (static_cast<__int128>(s.sh_addr) + s.sh_size > segEnd) continue;
        if (s.sh_addr < lowest) lowest = s.sh_addr;
    }
    // A segment at 0x400000 whose lowest section starts at 0x400238 gives 0x238. A result of 0 can
    // also mean that the section starts right at the segment's front.
    return lowest == ~0ull ? 0 : lowest - p->p_vaddr;
}
