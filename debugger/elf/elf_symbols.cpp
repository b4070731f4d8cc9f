#include "elf_symbols.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "elf_arena.h"
#include "elf_bytes.h"
#include "elf_message.h"
#include "elf_query.h"
#include "sarray.h"

const void* ELF_SymFloorSlot = nullptr;

namespace {

constexpr int kElfSymbolsErrMemory = 74;
constexpr uint32_t kListChunkBytes = 1000000;

bool IsFuncType(const Elf64_Sym* s) {
    const unsigned t = s->st_info & 0xF;
    return t == STT_FUNC || t == ELF_STT_THUMB_FUNC;
}

template <class Sym>
void ReadSymAs(const uint8_t* p, bool be, Elf64_Sym* out) {
#define F(field) ELF_READ_FIELD(out, p, Sym, field, be)
    F(st_name); F(st_info); F(st_other); F(st_shndx); F(st_value); F(st_size);
#undef F
}

void ReadSym(const uint8_t* p, bool is64, bool be, Elf64_Sym* out) {
    if (is64)
        ReadSymAs<Elf64_Sym>(p, be, out);
    else
        ReadSymAs<Elf32_Sym>(p, be, out);
}

// Section address and clipped size of a symbol's section; false when it has none.
bool SymSection(const ELF_FILE* f, const Elf64_Sym* s, uint64_t* a, uint64_t* size) {
    const int64_t sec = ELF_GetElfSymSectionIndex(f, static_cast<uint32_t>(s - f->symbols));
    if (sec < 0 || sec >= static_cast<int64_t>(f->sectionCount)) return false;
    const Elf64_Shdr& sh = f->sections[sec];
    *a = sh.sh_addr;
    *size = ELF_ClipSize(sh.sh_addr, sh.sh_size);
    return true;
}

uint64_t SanitySize(uint64_t size, uint64_t addr) {
    if (size <= ELF_MAX_INFERRED_SIZE) return size;
    ELF_LogPrintf("Symbol at address %llX: did not pass allocation size sanity check",
                  static_cast<unsigned long long>(addr));
    return 0;
}

SARRAY PointerList() {
    SARRAY a{};
    a.elemSize = sizeof(uint64_t);
    a.chunkBytes = kListChunkBytes;
    a.compare = SARRAY_CompareI64;
    a.floorSlot = &SARRAY_FloorSlot;
    return a;
}

// Copies a collected list into one arena array; false when memory runs out.
bool ListToArena(SARRAY* list, Elf64_Sym*** out, uint32_t* count) {
    *out = nullptr;
    *count = 0;
    if (list->count <= 0) return true;
    const uint64_t bytes = static_cast<uint64_t>(list->count) * sizeof(Elf64_Sym*);
    if (bytes > UINT32_MAX) return false;
    auto** array = static_cast<Elf64_Sym**>(ELF_ArenaAlloc(static_cast<uint32_t>(bytes)));
    if (!array) return false;
    if (SARRAY_GetRange(list, 0, list->count, array) != list->count) return false;
    *out = array;
    *count = static_cast<uint32_t>(list->count);
    return true;
}

bool SortedByAddress(Elf64_Sym* const* syms, uint32_t n) {
    for (uint32_t i = 1; i < n; i++)
        if (ELF_SymAddress(syms[i]) < ELF_SymAddress(syms[i - 1])) return false;
    return true;
}

// Sorts on keys computed once: comparing through the pointers would fetch a
// symbol and align its address at every comparison.
void SortByAddress(Elf64_Sym** syms, uint32_t n) {
    std::vector<std::pair<uint64_t, Elf64_Sym*>> keyed(n);
    for (uint32_t i = 0; i < n; i++) keyed[i] = {ELF_SymAddress(syms[i]), syms[i]};
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (uint32_t i = 0; i < n; i++) syms[i] = keyed[i].second;
}

}  // namespace

void ELF_ResetSymbolFloor() { ELF_SymFloorSlot = nullptr; }

int ELF_CompareSymAddr(const void* key, const void* element) {
    if (!key) return -1;
    if (!element) return 1;
    const Elf64_Sym* k = *static_cast<Elf64_Sym* const*>(key);
    const Elf64_Sym* e = *static_cast<Elf64_Sym* const*>(element);
    const uint64_t ka = k ? ELF_SymAddress(k) : ~0ull;
    const uint64_t ea = e ? ELF_SymAddress(e) : ~0ull;
    if (ka == ea) return 0;
    if (ka < ea) return -1;
    ELF_SymFloorSlot = element;
    return 1;
}

int64_t ELF_SymbolIndex(const ELF_FILE* file, const Elf64_Sym* sym) {
    if (!file || !sym || !file->symbols || sym < file->symbols || sym >= file->symbols + file->elfSymCount) return -1;
    return sym - file->symbols;
}

const char* ELF_GetElfSymName(const ELF_FILE* file, uint32_t index) {
    if (ELF_GetFileSlot(file) < 0 || index >= file->elfSymCount) return nullptr;
    for (uint32_t t = 0; t < file->symTableCount; t++) {
        const ELF_SYMTAB_RANGE& r = file->symTables[t];
        if (index < r.firstIndex || index - r.firstIndex >= r.count) continue;
        uint64_t avail = 0;
        const uint8_t* strings = ELF_SectionBytes(file, r.strtab, &avail);
        const uint32_t off = file->symbols[index].st_name;
        if (!strings || off >= avail) return nullptr;
        if (!std::memchr(strings + off, 0, avail - off)) return nullptr;
        return reinterpret_cast<const char*>(strings + off);
    }
    return nullptr;
}

int ELF_ReadSymbols(ELF_FILE* file) {
    if (ELF_GetFileSlot(file) < 0) return -1;
    const bool is64 = file->header->e_ident[EI_CLASS] == ELFCLASS64;
    const bool be = file->header->e_ident[EI_DATA] == ELFDATA2MSB;
    const uint64_t rec = is64 ? sizeof(Elf64_Sym) : sizeof(Elf32_Sym);

    // Count first: entries of every symbol table that lie inside the image. A
    // table whose entries are smaller than a symbol record is ignored.
    uint64_t total = 0;
    uint32_t tables = 0;
    for (uint32_t i = 0; i < file->sectionCount; i++) {
        const Elf64_Shdr& s = file->sections[i];
        if ((s.sh_type == SHT_SYMTAB || s.sh_type == SHT_DYNSYM) && s.sh_entsize != 0) tables++;
    }
    if (tables) {
        file->symTables = static_cast<ELF_SYMTAB_RANGE*>(ELF_ArenaAlloc(tables * sizeof(ELF_SYMTAB_RANGE)));
        if (!file->symTables) {
            ELF_ReportError(kElfSymbolsErrMemory);
            return -1;
        }
    }
    for (uint32_t i = 0; i < file->sectionCount; i++) {
        const Elf64_Shdr& s = file->sections[i];
        if ((s.sh_type != SHT_SYMTAB && s.sh_type != SHT_DYNSYM) || s.sh_entsize == 0) continue;
        uint64_t n = ELF_ClipSize(s.sh_addr, s.sh_size) / s.sh_entsize;
        uint64_t avail = 0;
        ELF_SectionBytes(file, i, &avail);
        const uint64_t inImage = (s.sh_entsize < rec || avail < rec) ? 0 : (avail - rec) / s.sh_entsize + 1;
        if (n > inImage) n = inImage;
        if (total + n > UINT32_MAX / sizeof(Elf64_Sym)) n = 0;
        ELF_SYMTAB_RANGE& r = file->symTables[file->symTableCount++];
        r.firstIndex = static_cast<uint32_t>(total);
        r.count = static_cast<uint32_t>(n);
        r.section = i;
        r.strtab = s.sh_link;
        total += n;
    }
    file->elfSymCount = static_cast<uint32_t>(total);
    if (total == 0) return 0;

    file->symbols = static_cast<Elf64_Sym*>(ELF_ArenaAlloc(static_cast<uint32_t>(total * sizeof(Elf64_Sym))));
    file->sortedSyms = static_cast<Elf64_Sym**>(ELF_ArenaAlloc(static_cast<uint32_t>(total * sizeof(Elf64_Sym*))));
    if (!file->symbols || !file->sortedSyms) {
        file->elfSymCount = 0;
        ELF_ReportError(kElfSymbolsErrMemory);
        return -1;
    }
    for (uint32_t t = 0; t < file->symTableCount; t++) {
        const ELF_SYMTAB_RANGE& r = file->symTables[t];
        const Elf64_Shdr& s = file->sections[r.section];
        const uint8_t* base = file->image + s.sh_offset;
        for (uint32_t k = 0; k < r.count; k++)
            ReadSym(base + static_cast<uint64_t>(k) * s.sh_entsize, is64, be, &file->symbols[r.firstIndex + k]);
    }
    for (uint32_t i = 0; i < file->elfSymCount; i++) file->sortedSyms[i] = &file->symbols[i];
    SortByAddress(file->sortedSyms, file->elfSymCount);

    ELF_InferObjectSizes(file);
    ELF_InferFuncSizes(file);
    ELF_BuildFuncSymList(file);
    ELF_BuildFileSymList(file);
    // File symbols now carry their own index as value; keep the address view
    // sorted so that binary searches over it stay valid.
    if (!SortedByAddress(file->sortedSyms, file->elfSymCount)) SortByAddress(file->sortedSyms, file->elfSymCount);
    return 0;
}

void ELF_InferObjectSizes(ELF_FILE* file) {
    const uint32_t n = file->elfSymCount;
    Elf64_Sym** sorted = file->sortedSyms;
    for (uint32_t j = 0; j < n; j++) {
        Elf64_Sym* s = sorted[j];
        if (s->st_size != 0 || (s->st_info & 0xF) != STT_OBJECT) continue;
        uint64_t a = 0, size = 0;
        if (!SymSection(file, s, &a, &size) || a == ~0ull || size == 0) continue;
        const uint64_t addr = ELF_SymAddress(s);
        bool found = false;
        uint64_t end = 0;
        for (uint32_t k = j + 1; k <= j + 9 && k < n; k++) {
            const uint64_t next = ELF_SymAddress(sorted[k]);
            if (next > addr) {
                end = next;
                found = true;
                break;
            }
        }
        if (!found) continue;
        if (a + size < end) end = a + size;
        s->st_size = SanitySize(end > addr ? end - addr : 0, addr);
    }
}

void ELF_InferFuncSizes(ELF_FILE* file) {
    const uint32_t n = file->elfSymCount;
    Elf64_Sym** sorted = file->sortedSyms;
    if (n == 0) return;
    // For each position: the first later position at a higher address, the first
    // function symbol at or after a position, and the first SHN_ABS symbol at or
    // after a position. With them the pass is linear in the number of symbols.
    std::vector<uint32_t> higher(n), nextFunc(n + 1), nextAbs(n + 1);
    nextFunc[n] = nextAbs[n] = n;
    higher[n - 1] = n;
    for (uint32_t b = n; b-- > 0;) {
        nextFunc[b] = IsFuncType(sorted[b]) ? b : nextFunc[b + 1];
        nextAbs[b] = sorted[b]->st_shndx == SHN_ABS ? b : nextAbs[b + 1];
        if (b + 1 < n)
            higher[b] = ELF_SymAddress(sorted[b + 1]) > ELF_SymAddress(sorted[b]) ? b + 1 : higher[b + 1];
    }
    for (uint32_t b = 0; b < n; b++) {
        Elf64_Sym* s = sorted[b];
        if (s->st_size != 0 || !IsFuncType(s)) continue;
        const uint64_t addr = ELF_SymAddress(s);
        if (addr == 0 || addr == ~0ull) continue;
        uint64_t a = ~0ull, size = 0;
        if (!SymSection(file, s, &a, &size)) {
            a = ~0ull;
            size = 0;
        }
        const uint32_t from = higher[b];
        uint64_t other = 0;
        bool found = false;
        if (from < n && nextFunc[from] < n) {
            other = ELF_SymAddress(sorted[nextFunc[from]]);
            found = true;
        } else if (s->st_shndx == SHN_ABS && from < n && nextAbs[from] < n) {
            other = ELF_SymAddress(sorted[nextAbs[from]]);
            found = true;
        }
        if (!found) {
            if (size == 0 || a + size == ~0ull) break;
            other = a + size;
        }
        const uint64_t end = (size != 0 && a + size < other) ? a + size : other;
        s->st_size = SanitySize(end - addr, addr);
    }
}

void ELF_BuildFuncSymList(ELF_FILE* file) {
    file->funcSyms = nullptr;
    file->funcSymCount = 0;
    SARRAY list = PointerList();
    Elf64_Sym* last = nullptr;
    bool ok = true;
    for (uint32_t i = 0; i < file->elfSymCount && ok; i++) {
        Elf64_Sym* s = file->sortedSyms[i];
        if (!IsFuncType(s)) continue;
        const uint64_t addr = ELF_SymAddress(s);
        if (addr == ~0ull) continue;
        const char* name = ELF_GetElfSymName(file, static_cast<uint32_t>(s - file->symbols));
        if (!name || !*name || *name == '?' || *name == '$') continue;
        if (!last || ELF_SymAddress(last) != addr) {
            ok = SARRAY_Append(&list, reinterpret_cast<uintptr_t>(s)) == 0;
            last = s;
            continue;
        }
        const uint64_t lastSize = ELF_ClipSize(last->st_value, last->st_size);
        const uint64_t size = ELF_ClipSize(s->st_value, s->st_size);
        if (lastSize < size || s < last) {
            const uint64_t value = reinterpret_cast<uintptr_t>(s);
            ok = SARRAY_Set(&list, list.count - 1, &value) == 0;
            last = s;
        }
    }
    if (!ok || !ListToArena(&list, &file->funcSyms, &file->funcSymCount)) ELF_ReportError(kElfSymbolsErrMemory);
    SARRAY_Free(&list);
}

void ELF_BuildFileSymList(ELF_FILE* file) {
    file->fileSyms = nullptr;
    file->fileSymCount = 0;
    SARRAY list = PointerList();
    bool ok = true;
    for (uint32_t i = 0; i < file->elfSymCount && ok; i++) {
        Elf64_Sym* s = &file->symbols[i];
        if ((s->st_info & 0xF) != STT_FILE) continue;
        s->st_value = i;
        ok = SARRAY_Append(&list, reinterpret_cast<uintptr_t>(s)) == 0;
    }
    if (!ok || !ListToArena(&list, &file->fileSyms, &file->fileSymCount)) ELF_ReportError(kElfSymbolsErrMemory);
    SARRAY_Free(&list);
}

// ---------------------------------------------------------------------------
// Search by address

namespace {

bool ElfSymbolsInSlot(const ELF_FILE* f) { return ELF_GetFileSlot(f) >= 0; }

uint64_t ElfSymbolsAlignDown(uint64_t a) {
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

uint32_t ELF_GetNumSortedElfSyms(const ELF_FILE* file) {
    return ELF_IsFileValid(file) ? file->funcSymCount : 0;
}

int64_t ELF_GetSortedElfSymIndex(const ELF_FILE* file, uint32_t n) {
    if (!ELF_IsFileValid(file) || n >= file->funcSymCount) return -1;
    return ELF_SymbolIndex(file, file->funcSyms[n]);
}

int64_t ELF_FindElfSymByAddr(const ELF_FILE* file, uint64_t address, int exact) {
    if (!ELF_IsFileValid(file) || address == ~0ull) return -1;
    const uint64_t key = ElfSymbolsAlignDown(address);
    const int64_t e = SearchView(file->funcSyms, file->funcSymCount, key);
    if (e < 0) return -1;
    const Elf64_Sym* s = file->funcSyms[e];
    if (exact && ELF_SymAddress(s) != address) return -1;
    return ELF_SymbolIndex(file, s);
}

int64_t ELF_FindSym(const ELF_FILE* file, uint64_t address, int exact, unsigned kind) {
    if (!ElfSymbolsInSlot(file) || address == ~0ull) return -1;
    const uint32_t n = file->elfSymCount;
    Elf64_Sym* const* view = file->sortedSyms;
    const int64_t e = SearchView(view, n, address);
    if (e < 0) return -1;
    uint64_t a = address;
    if (!exact) a = ELF_SymAddress(view[e]);
    const bool aligned = kind == STT_FUNC || kind == ELF_STT_THUMB_FUNC;
    auto matches = [&](int64_t pos) {
        const uint64_t sa = ELF_SymAddress(view[pos]);
        return aligned ? ElfSymbolsAlignDown(sa) == ElfSymbolsAlignDown(a) : sa == a;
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
