#include "elf_query.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "elf_addr_lookup.h"
#include "elf_bytes.h"
#include "elf_names.h"
#include "elf_symbols.h"
#include "elfw_state.h"

ELF_ADDR_CORRECTIONS ELF_AddrCorrections = {0, 0, nullptr};
ELF_SEGMENT* ELF_Segments = nullptr;
uint32_t ELF_SegmentCount = 0;
ELF_SECTION_RANGE* ELF_CodeSections = nullptr;
uint32_t ELF_CodeSectionCount = 0;
ELF_SECTION_RANGE* ELF_DataSections = nullptr;
uint32_t ELF_DataSectionCount = 0;
ELF_FILE* ELF_TablesFile = nullptr;

namespace {

using i128 = __int128;

bool InSlot(const ELF_FILE* f) { return ELF_GetFileSlot(f) >= 0; }

const Elf64_Shdr* Section(const ELF_FILE* f, uint32_t index) {
    if (!InSlot(f) || index >= f->sectionCount) return nullptr;
    return &f->sections[index];
}

const Elf64_Phdr* Segment(const ELF_FILE* f, uint32_t index) {
    if (!ELF_IsFileValid(f) || !f->segments || index >= f->header->e_phnum) return nullptr;
    return &f->segments[index];
}

uint64_t AlignDown(uint64_t a) {
    const uint64_t align = ELF_CodeAlignment ? ELF_CodeAlignment : 1;
    return a == ~0ull ? a : a - a % align;
}

// Binary search of an address view with ELF_CompareSymAddr: the position of an
// equal entry, else of the floor entry (greatest below the key); -1 when none.
int64_t SearchView(Elf64_Sym* const* view, uint32_t n, uint64_t address) {
    if (!view || n == 0) return -1;
    Elf64_Sym keySym{};
    keySym.st_value = address;  // type 0: compared at its value as it is
    const Elf64_Sym* keyPtr = &keySym;
    ELF_SymFloorSlot = nullptr;
    uint32_t lo = 0, hi = n;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const int c = ELF_CompareSymAddr(&keyPtr, &view[mid]);
        if (c == 0) return mid;
        if (c < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    if (!ELF_SymFloorSlot) return -1;
    return static_cast<Elf64_Sym* const*>(ELF_SymFloorSlot) - view;
}

bool IsLocalLabel(const char* name) { return name && (*name == '$' || *name == '.' || *name == '?'); }

}  // namespace

// ---------------------------------------------------------------------------

uint32_t ELF_GetNumSections(const ELF_FILE* file) { return InSlot(file) ? file->sectionCount : 0; }

const char* ELF_GetSectionName(const ELF_FILE* file, uint32_t index) {
    const Elf64_Shdr* s = Section(file, index);
    if (!s) return nullptr;
    uint64_t avail = 0;
    const uint8_t* names = ELF_SectionBytes(file, file->shstrIndex, &avail);
    if (!names || s->sh_name >= avail) return nullptr;
    if (!std::memchr(names + s->sh_name, 0, avail - s->sh_name)) return nullptr;
    return reinterpret_cast<const char*>(names + s->sh_name);
}

int32_t ELF_FindSectionByName(const ELF_FILE* file, const char* name) {
    if (!name || !InSlot(file)) return -1;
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
    if (!p || avail < ELF_ClipSize(s->sh_addr, s->sh_size)) return nullptr;
    return p;
}

uint32_t ELF_GetSectionFlags(const ELF_FILE* file, uint32_t index) {
    if (!ELF_IsFileValid(file)) return 0;
    const Elf64_Shdr* s = Section(file, index);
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

uint64_t ELF_GetSectionAddr(const ELF_FILE* file, uint32_t index) {
    if (!InSlot(file)) return 0;
    const Elf64_Shdr* s = Section(file, index);
    return s ? s->sh_addr : ~0ull;
}

uint32_t ELF_GetNumProgramHeaders(const ELF_FILE* file) {
    return ELF_IsFileValid(file) && file->segments ? file->header->e_phnum : 0;
}

const Elf64_Phdr* ELF_GetProgramHeader(const ELF_FILE* file, uint32_t index) {
    if (!InSlot(file) || !file->segments || !file->header || index >= file->header->e_phnum) return nullptr;
    return &file->segments[index];
}

int32_t ELF_GetSegmentIndexOfSection(const ELF_FILE* file, uint32_t section) {
    if (!ELF_IsFileValid(file)) return -1;
    const Elf64_Shdr* s = Section(file, section);
    if (!s || !file->segments) return -1;
    for (uint32_t i = 0; i < file->header->e_phnum; i++) {
        const Elf64_Phdr& p = file->segments[i];
        if (p.p_vaddr == ~0ull || p.p_memsz == 0) continue;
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
    if (!p || p->p_filesz == 0 || !elf_bytes::InRange(p->p_offset, p->p_filesz, file->fileSize)) return nullptr;
    return file->image + p->p_offset;
}

uint64_t ELF_GetEntryAddr(const ELF_FILE* file) {
    if (!ELF_IsFileValid(file) || file->header->e_entry == ~0ull) return ~0ull;
    return AlignDown(file->header->e_entry);
}

uint32_t ELF_GetMachine() {
    const ELF_FILE* f = ELFW_File;
    if (!InSlot(f) || !f->header) return 0;
    return f->header->e_machine;
}

int ELF_GetRelocEntry(const ELF_FILE* file, uint32_t section, uint32_t entry, ELF_RELOC* out) {
    const Elf64_Shdr* s = Section(file, section);
    if (!s || !out || s->sh_entsize == 0 || s->sh_size == 0 || entry >= s->sh_size / s->sh_entsize) return -1;
    uint64_t avail = 0;
    const uint8_t* data = ELF_SectionBytes(file, section, &avail);
    if (!data) return -1;
    *out = ELF_RELOC{};
    if (s->sh_type != SHT_REL && s->sh_type != SHT_RELA) return 0;
    const bool is64 = file->header->e_ident[EI_CLASS] == ELFCLASS64;
    const bool be = file->header->e_ident[EI_DATA] == ELFDATA2MSB;
    const bool rela = s->sh_type == SHT_RELA;
    const uint64_t rec = is64 ? (rela ? sizeof(Elf64_Rela) : sizeof(Elf64_Rel))
                              : (rela ? sizeof(Elf32_Rela) : sizeof(Elf32_Rel));
    if (s->sh_entsize < rec || !elf_bytes::EntryInRange(0, entry, s->sh_entsize, rec, avail)) return -1;
    const uint8_t* p = data + static_cast<uint64_t>(entry) * s->sh_entsize;
    // Entries are stored in the file's byte order like every other field.
    using namespace elf_bytes;
    if (is64) {
        out->offset = U64(p, be);
        const uint64_t info = U64(p + 8, be);
        out->type = static_cast<uint32_t>(info);
        out->symbolIndex = static_cast<uint32_t>(info >> 32);
        if (rela) out->addend = U64(p + 16, be);
    } else {
        out->offset = U32(p, be);
        const uint32_t info = U32(p + 4, be);
        out->type = info & 0xFF;
        out->symbolIndex = info >> 8;
        if (rela) out->addend = U32(p + 8, be);
    }
    return 0;
}

// ---------------------------------------------------------------------------

uint32_t ELF_GetNumElfSyms(const ELF_FILE* file) { return ELF_IsFileValid(file) ? file->elfSymCount : 0; }

uint32_t ELF_GetNumElfSymsUnchecked(const ELF_FILE* file) { return InSlot(file) ? file->elfSymCount : 0; }

const Elf64_Sym* ELF_GetElfSym(const ELF_FILE* file, uint32_t index) {
    if (!InSlot(file) || index >= file->elfSymCount) return nullptr;
    return &file->symbols[index];
}

int64_t ELF_GetElfSymSectionIndex(const ELF_FILE* file, uint32_t index) {
    const Elf64_Sym* s = ELF_GetElfSym(file, index);
    if (!s) return -1;
    if (s->st_shndx != SHN_XINDEX) return s->st_shndx;
    if (file->symtabShndxIndex < 0) return -1;
    uint64_t avail = 0;
    const uint8_t* table = ELF_SectionBytes(file, static_cast<uint32_t>(file->symtabShndxIndex), &avail);
    const uint64_t size = ELF_GetSectionSize(file, static_cast<uint32_t>(file->symtabShndxIndex));
    const uint64_t have = avail < size ? avail : size;
    if (!table || !elf_bytes::EntryInRange(0, index, 4, 4, have)) return -1;
    const uint32_t v = elf_bytes::U32(table + 4ull * index, file->header->e_ident[EI_DATA] == ELFDATA2MSB);
    return v == SHN_XINDEX ? -1 : v;
}

uint32_t ELF_GetNumSortedElfSyms(const ELF_FILE* file) {
    return ELF_IsFileValid(file) ? file->funcSymCount : 0;
}

int64_t ELF_GetSortedElfSymIndex(const ELF_FILE* file, uint32_t n) {
    if (!ELF_IsFileValid(file) || n >= file->funcSymCount) return -1;
    return ELF_SymbolIndex(file, file->funcSyms[n]);
}

int64_t ELF_FindElfSymByAddr(const ELF_FILE* file, uint64_t address, int exact) {
    if (!ELF_IsFileValid(file) || address == ~0ull) return -1;
    const uint64_t key = AlignDown(address);
    const int64_t e = SearchView(file->funcSyms, file->funcSymCount, key);
    if (e < 0) return -1;
    const Elf64_Sym* s = file->funcSyms[e];
    if (exact && ELF_SymAddress(s) != address) return -1;
    return ELF_SymbolIndex(file, s);
}

int64_t ELF_FindSym(const ELF_FILE* file, uint64_t address, int exact, unsigned kind) {
    if (!InSlot(file) || address == ~0ull) return -1;
    const uint32_t n = file->elfSymCount;
    Elf64_Sym* const* view = file->sortedSyms;
    const int64_t e = SearchView(view, n, address);
    if (e < 0) return -1;
    uint64_t a = address;
    if (!exact) a = ELF_SymAddress(view[e]);
    const bool aligned = kind == STT_FUNC || kind == ELF_STT_THUMB_FUNC;
    auto matches = [&](int64_t pos) {
        const uint64_t sa = ELF_SymAddress(view[pos]);
        return aligned ? AlignDown(sa) == AlignDown(a) : sa == a;
    };
    constexpr int kMaxCandidates = 128;
    int64_t cand[kMaxCandidates];
    int count = 0;
    for (int64_t p = e - 1; p >= 0 && count < kMaxCandidates && matches(p); p--) cand[count++] = p;
    for (int64_t p = e; p < n && count < kMaxCandidates && matches(p); p++) cand[count++] = p;
    if (count == 0) return -1;

    auto typeOf = [&](int64_t pos) { return view[pos]->st_info & 0xFu; };
    auto indexOf = [&](int64_t pos) { return ELF_SymbolIndex(file, view[pos]); };
    if (kind == 16) return indexOf(cand[0]);
    if (kind == STT_NOTYPE) {
        for (int i = 0; i < count; i++) {
            if (typeOf(cand[i]) != STT_NOTYPE) continue;
            const char* name = ELF_GetElfSymName(file, static_cast<uint32_t>(indexOf(cand[i])));
            if (!IsLocalLabel(name)) return indexOf(cand[i]);
        }
        for (int i = 0; i < count; i++)
            if (typeOf(cand[i]) == STT_NOTYPE) return indexOf(cand[i]);
        return -1;
    }
    for (int i = 0; i < count; i++)
        if (typeOf(cand[i]) == kind) return indexOf(cand[i]);
    return -1;
}

uint64_t ELF_GetSymAddr(ELF_SYM_HANDLE handle) {
    uint32_t index = 0;
    const ELF_FILE* f = ELF_ResolveElfSymHandle(handle, &index);
    return f ? ELF_SymAddress(&f->symbols[index]) : ~0ull;
}

int64_t ELF_GetSymSectionIndex(ELF_SYM_HANDLE handle) {
    uint32_t index = 0;
    if (const ELF_FILE* f = ELF_ResolveElfSymHandle(handle, &index)) return ELF_GetElfSymSectionIndex(f, index);
    if (const ELF_FILE* f = ELF_ResolveDieHandle(handle))
        return (handle & ELF_HANDLE_INFO_BIT) ? f->debugInfoIndex : f->debugTypesIndex;
    return -1;
}

uint64_t ELF_GetSymSize(ELF_SYM_HANDLE handle) {
    uint32_t index = 0;
    const ELF_FILE* f = ELF_ResolveElfSymHandle(handle, &index);
    if (!f) return 0;  // sizes of debugging entries come with the debugging data
    const Elf64_Sym& s = f->symbols[index];
    return ELF_ClipSize(s.st_value, s.st_size);
}

uint32_t ELF_GetSymBinding(ELF_SYM_HANDLE handle) {
    uint32_t index = 0;
    const ELF_FILE* f = ELF_ResolveElfSymHandle(handle, &index);
    return f ? f->symbols[index].st_info >> 4 : 16;
}

// ---------------------------------------------------------------------------

int ELF_AddAddrCorrection(uint64_t start, uint64_t end, int64_t offset, const char* name) {
    ELF_ADDR_CORRECTIONS& list = ELF_AddrCorrections;
    if (list.count + 1 >= list.capacity) {
        const uint32_t wanted = list.capacity < 4 ? 4 : list.capacity * 2;
        auto* grown = static_cast<ELF_ADDR_CORRECTION*>(std::realloc(list.entries, wanted * sizeof(ELF_ADDR_CORRECTION)));
        if (!grown) return -1;
        list.entries = grown;
        list.capacity = wanted;
    }
    ELF_ADDR_CORRECTION& c = list.entries[list.count++];
    c = ELF_ADDR_CORRECTION{};
    c.start = start;
    c.end = end;
    c.offset = offset;
    if (name) {
        std::strncpy(c.name, name, ELF_CORRECTION_NAME_SIZE - 1);
        c.name[ELF_CORRECTION_NAME_SIZE - 1] = 0;
    }
    return 0;
}

void ELF_ResolveAddrCorrections() {
    for (uint32_t i = 0; i < ELF_AddrCorrections.count; i++) {
        ELF_ADDR_CORRECTION& c = ELF_AddrCorrections.entries[i];
        if (!c.name[0]) continue;
        char text[ELF_CORRECTION_NAME_SIZE];
        std::memcpy(text, c.name, sizeof text);
        uint64_t start = 0, end = 0;
        if (ELF_ParseAddrRangeText(text, &start, &end) == 0) {
            c.start = start;
            c.end = end;
        }
    }
}

uint64_t ELF_FileToTargetAddr(uint64_t a, uint8_t ahead, uint8_t behind) {
    if (a == ~0ull || ELF_AddrCorrections.count == 0) return a;
    for (uint32_t i = 0; i < ELF_AddrCorrections.count; i++) {
        const ELF_ADDR_CORRECTION& c = ELF_AddrCorrections.entries[i];
        if (!(static_cast<i128>(c.start) < static_cast<i128>(a) + ahead)) continue;
        if (!(static_cast<i128>(a) - behind < static_cast<i128>(c.end))) continue;
        const i128 t = static_cast<i128>(a) + c.offset;
        if (t < 0 || t > static_cast<i128>(~0ull)) continue;
        return static_cast<uint64_t>(t);
    }
    return a;
}

uint64_t ELF_TargetToFileAddr(uint64_t t, uint64_t, int endFlag) {
    if (t == ~0ull || ELF_AddrCorrections.count == 0) return t;
    for (uint32_t i = 0; i < ELF_AddrCorrections.count; i++) {
        const ELF_ADDR_CORRECTION& c = ELF_AddrCorrections.entries[i];
        if (!(static_cast<i128>(c.start) + c.offset <= static_cast<i128>(t))) continue;
        if (!(static_cast<i128>(t) - endFlag - c.offset < static_cast<i128>(c.end))) continue;
        const i128 f = static_cast<i128>(t) - c.offset;
        if (f < 0 || f > static_cast<i128>(~0ull)) continue;
        return static_cast<uint64_t>(f);
    }
    return t;
}

const uint8_t* ELF_GetFileDataByAddr(uint64_t start, uint64_t end) {
    if (ELF_SegmentCount == 0 || end <= start) return nullptr;
    const uint64_t fstart = ELF_TargetToFileAddr(start, 0, 1);
    const uint64_t fend = end - (start - fstart);
    if (fend < fstart) return nullptr;
    for (uint32_t i = 0; i < ELF_SegmentCount; i++) {
        const ELF_SEGMENT& s = ELF_Segments[i];
        // Only loadable segments are target memory: a RISC-V attributes segment
        // sits at address 0 too, and its bytes are no code.
        if (!s.data || s.type != PT_LOAD || s.vaddr > fstart) continue;
        if (fend - s.vaddr <= s.filesz) return s.data + (fstart - s.vaddr);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------

int ELF_BuildSegmentTable() {
    // The previous table goes in every case: its entries point into the image of
    // the file it was built for.
    std::free(ELF_Segments);
    ELF_Segments = nullptr;
    ELF_SegmentCount = 0;
    ELF_FILE* f = ELF_LastOpenedFile;
    const uint32_t n = ELF_GetNumProgramHeaders(f);
    if (n == 0) return 0;
    auto* table = static_cast<ELF_SEGMENT*>(std::calloc(n, sizeof(ELF_SEGMENT)));
    if (!table) return -1;
    ELF_Segments = table;
    ELF_SegmentCount = n;
    for (uint32_t i = 0; i < n; i++) {
        const Elf64_Phdr& p = f->segments[i];
        if (p.p_vaddr == ~0ull || p.p_paddr == ~0ull) continue;
        ELF_SEGMENT& s = table[i];
        s.vaddr = p.p_vaddr;
        s.paddr = p.p_paddr;
        s.filesz = p.p_filesz;
        s.memsz = p.p_memsz;
        s.flags = p.p_flags;
        s.type = p.p_type;
        s.data = ELF_GetSegmentData(f, i);
        if (p.p_type != PT_LOAD) continue;
        // A first segment that also carries the ELF and program headers begins at its first section.
        const uint64_t k = ELF_GetSegmentSectionOffset(i);
        if (k <= s.filesz) {
            s.vaddr += k;
            s.paddr += k;
            s.filesz -= k;
            s.memsz = s.memsz > k ? s.memsz - k : 0;
            if (s.data) s.data += k;
        }
    }
    return 0;
}

int ELF_BuildSectionTables() {
    ELF_CodeSectionCount = ELF_DataSectionCount = 0;
    std::free(ELF_CodeSections);
    std::free(ELF_DataSections);
    ELF_CodeSections = ELF_DataSections = nullptr;
    const ELF_FILE* f = ELF_LastOpenedFile;
    if (!InSlot(f)) return 0;
    uint32_t code = 0, data = 0;
    for (uint32_t i = 0; i < f->sectionCount; i++) {
        const uint64_t flags = f->sections[i].sh_flags;
        if (flags & SHF_EXECINSTR)
            code++;
        else if (flags & SHF_ALLOC)
            data++;
    }
    auto* codeTable = static_cast<ELF_SECTION_RANGE*>(std::calloc(code ? code : 1, sizeof(ELF_SECTION_RANGE)));
    auto* dataTable = static_cast<ELF_SECTION_RANGE*>(std::calloc(data ? data : 1, sizeof(ELF_SECTION_RANGE)));
    if (!codeTable || !dataTable) {
        std::free(codeTable);
        std::free(dataTable);
        return -1;
    }
    for (uint32_t i = 0; i < f->sectionCount; i++) {
        const Elf64_Shdr& s = f->sections[i];
        ELF_SECTION_RANGE r{s.sh_addr, ELF_ClipSize(s.sh_addr, s.sh_size), i};
        if (s.sh_flags & SHF_EXECINSTR)
            codeTable[ELF_CodeSectionCount++] = r;
        else if (s.sh_flags & SHF_ALLOC)
            dataTable[ELF_DataSectionCount++] = r;
    }
    auto byAddress = [](const ELF_SECTION_RANGE& a, const ELF_SECTION_RANGE& b) {
        return ELF_CompareAddr64(&a, &b) < 0;
    };
    std::stable_sort(codeTable, codeTable + ELF_CodeSectionCount, byAddress);
    std::stable_sort(dataTable, dataTable + ELF_DataSectionCount, byAddress);
    ELF_CodeSections = codeTable;
    ELF_DataSections = dataTable;
    ELF_ResetAddrLookupCursors();
    return 0;
}

void ELF_ClearProcessTables() {
    std::free(ELF_Segments);
    ELF_Segments = nullptr;
    ELF_SegmentCount = 0;
    std::free(ELF_CodeSections);
    std::free(ELF_DataSections);
    ELF_CodeSections = ELF_DataSections = nullptr;
    ELF_CodeSectionCount = ELF_DataSectionCount = 0;
    std::free(ELF_AddrCorrections.entries);
    ELF_AddrCorrections = ELF_ADDR_CORRECTIONS{0, 0, nullptr};
    ELF_CodeEnd = 0;
    ELF_ResetAddrLookupCursors();
}
