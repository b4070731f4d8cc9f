#include "elf_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "elf_addr_lookup.h"
#include "elf_arena.h"
#include "elf_bytes.h"
#include "elf_dwarf.h"
#include "elf_hashmap.h"
#include "elf_inflate.h"
#include "elf_message.h"
#include "elf_program_tables.h"
#include "elf_query.h"
#include "elf_symbols.h"
#include "program_image_lock.h"

using elf_bytes::EntryInRange;
using elf_bytes::InRange;

namespace {

// Error codes of the reader (texts in parser_codes.tsv).
enum {
    kErrNoMagic = 65,
    kErrNotExec = 66,
    kErrClassNone = 67,
    kErrDataNone = 68,
    kErrIdentVersion = 69,
    kErrVersion = 70,
    kErrNoSlot = 71,
    kErrOpen = 72,
    kErrSize = 73,
    kOpenErrMemory = 74,
    kErrRead = 75,
    kWarnCompressed = 63,
    kWarnCompressedInfo = 64,
};

// Strictly increasing, so two opens never share a value even within one tick.
uint64_t OpenClock() {
    static uint64_t last = 0;
    uint64_t now = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
    if (now <= last) now = last + 1;
    last = now;
    return now;
}

bool Is64(const ELF_FILE* f) { return f->header->e_ident[EI_CLASS] == ELFCLASS64; }
bool IsBig(const ELF_FILE* f) { return f->header->e_ident[EI_DATA] == ELFDATA2MSB; }

template <class Ehdr>
void ReadEhdrAs(const uint8_t* p, bool be, Elf64_Ehdr* out) {
#define F(field) ELF_READ_FIELD(out, p, Ehdr, field, be)
    F(e_type); F(e_machine); F(e_version); F(e_entry); F(e_phoff); F(e_shoff); F(e_flags);
    F(e_ehsize); F(e_phentsize); F(e_phnum); F(e_shentsize); F(e_shnum); F(e_shstrndx);
#undef F
}

// The header is read from a zero-padded copy, so a file shorter than its header
// is never read past its end; the checks below then refuse it.
void NormalizeHeader(ELF_FILE* f) {
    uint8_t raw[sizeof(Elf64_Ehdr)] = {};
    std::memcpy(raw, f->image, f->fileSize < sizeof raw ? f->fileSize : sizeof raw);
    Elf64_Ehdr* h = f->header;
    std::memcpy(h->e_ident, raw, EI_NIDENT);
    const bool be = raw[EI_DATA] == ELFDATA2MSB;
    if (raw[EI_CLASS] == ELFCLASS64)
        ReadEhdrAs<Elf64_Ehdr>(raw, be, h);
    else
        ReadEhdrAs<Elf32_Ehdr>(raw, be, h);
}

int CheckHeader(const ELF_FILE* f) {
    const Elf64_Ehdr* h = f->header;
    if (std::memcmp(h->e_ident, ELFMAG, SELFMAG) != 0) return kErrNoMagic;
    if (h->e_type != ET_EXEC) return kErrNotExec;
    if (h->e_ident[EI_CLASS] == ELFCLASSNONE) return kErrClassNone;
    if (h->e_ident[EI_DATA] != ELFDATA2LSB && h->e_ident[EI_DATA] != ELFDATA2MSB) return kErrDataNone;
    if (h->e_ident[EI_VERSION] != EV_CURRENT) return kErrIdentVersion;
    if (h->e_version == 0) return kErrVersion;
    // A file shorter than the header of its class is truncated.
    const uint64_t need = Is64(f) ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
    if (f->fileSize < need) return kErrSize;
    return 0;
}

template <class Phdr>
void ReadPhdrAs(const uint8_t* p, bool be, Elf64_Phdr* out) {
#define F(field) ELF_READ_FIELD(out, p, Phdr, field, be)
    F(p_type); F(p_flags); F(p_offset); F(p_vaddr); F(p_paddr); F(p_filesz); F(p_memsz); F(p_align);
#undef F
}

void ReadPhdr(const ELF_FILE* f, const uint8_t* p, Elf64_Phdr* out) {
    if (Is64(f))
        ReadPhdrAs<Elf64_Phdr>(p, IsBig(f), out);
    else
        ReadPhdrAs<Elf32_Phdr>(p, IsBig(f), out);
}

template <class Shdr>
void ReadShdrAs(const uint8_t* p, bool be, Elf64_Shdr* out) {
#define F(field) ELF_READ_FIELD(out, p, Shdr, field, be)
    F(sh_name); F(sh_type); F(sh_flags); F(sh_addr); F(sh_offset);
    F(sh_size); F(sh_link); F(sh_info); F(sh_addralign); F(sh_entsize);
#undef F
}

void ReadShdr(const ELF_FILE* f, const uint8_t* p, Elf64_Shdr* out) {
    if (Is64(f))
        ReadShdrAs<Elf64_Shdr>(p, IsBig(f), out);
    else
        ReadShdrAs<Elf32_Shdr>(p, IsBig(f), out);
}

// Header tables must lie inside the image and their entries must hold at least
// one standard record; of a larger entry only the standard record is read.
bool TableFits(const ELF_FILE* f, uint64_t offset, uint64_t count, uint64_t entSize, uint64_t recordSize) {
    if (count == 0) return true;
    if (entSize < recordSize) return false;
    return EntryInRange(offset, count - 1, entSize, recordSize, f->fileSize);
}

int ReadProgramHeaders(ELF_FILE* f) {
    const Elf64_Ehdr* h = f->header;
    if (h->e_phnum == 0) return 0;
    const uint64_t rec = Is64(f) ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr);
    if (!TableFits(f, h->e_phoff, h->e_phnum, h->e_phentsize, rec)) {
        ELF_ReportError(kErrSize);
        return -1;
    }
    f->segments = static_cast<Elf64_Phdr*>(ELF_ArenaAlloc(h->e_phnum * sizeof(Elf64_Phdr)));
    if (!f->segments) {
        ELF_ReportError(kOpenErrMemory);
        return -1;
    }
    for (uint32_t i = 0; i < h->e_phnum; i++)
        ReadPhdr(f, f->image + h->e_phoff + static_cast<uint64_t>(i) * h->e_phentsize, &f->segments[i]);
    return 0;
}

int32_t FindByName(const ELF_FILE* f, const char* name) { return ELF_FindSectionByName(f, name); }

// A section holds no more than the file gives it: its bytes lie inside the file
// and, for one that a segment loads, inside that segment's bytes; and it ends
// within the address space of its class. A header that claims more (a damaged
// file) would have every reader walk past the program, the code analysis
// through gigabytes: the size is cut there and the declared one kept for the
// report. Sections without bytes (SHT_NOBITS) are bounded by the address space.
// An inactive header (SHT_NULL) describes no section: one that claims to be
// loaded or code holds nothing (the size of section 0 may carry the count).
// Nor does a NOBITS section that claims to be code: the file gives none of its
// bytes, and the analysis of the program's code reads no more than the file holds.
void BoundSections(ELF_FILE* f) {
    const uint64_t space = Is64(f) ? 0 : uint64_t{1} << 32;
    for (uint32_t i = 0; i < f->sectionCount; i++) {
        Elf64_Shdr& s = f->sections[i];
        if (s.sh_type == SHT_NULL && !(s.sh_flags & (SHF_ALLOC | SHF_EXECINSTR))) continue;
        const bool noCode = s.sh_type == SHT_NULL || (s.sh_type == SHT_NOBITS && (s.sh_flags & SHF_EXECINSTR));
        uint64_t size = noCode ? 0 : s.sh_size;
        if (space) size = s.sh_addr >= space ? 0 : std::min(size, space - s.sh_addr);
        if (s.sh_type != SHT_NOBITS) {
            size = s.sh_offset >= f->fileSize ? 0 : std::min(size, f->fileSize - s.sh_offset);
            for (uint32_t k = 0; (s.sh_flags & SHF_ALLOC) && f->segments && k < f->header->e_phnum; k++) {
                const Elf64_Phdr& p = f->segments[k];
                if (p.p_type == PT_LOAD && s.sh_offset >= p.p_offset && s.sh_offset - p.p_offset < p.p_filesz) {
                    size = std::min(size, p.p_filesz - (s.sh_offset - p.p_offset));
                    break;
                }
            }
        }
        if (size == s.sh_size) continue;
        if (!f->declaredSectionSizes) {
            f->declaredSectionSizes = static_cast<uint64_t*>(ELF_ArenaAlloc(f->sectionCount * sizeof(uint64_t)));
            if (!f->declaredSectionSizes) return;
            for (uint32_t k = 0; k < f->sectionCount; k++) f->declaredSectionSizes[k] = f->sections[k].sh_size;
        }
        s.sh_size = size;
    }
}

int ReadSectionHeaders(ELF_FILE* f) {
    const Elf64_Ehdr* h = f->header;
    const uint64_t rec = Is64(f) ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr);
    uint64_t count = h->e_shnum;
    uint32_t shstr = h->e_shstrndx;
    // Extended numbering: with 65,280 or more sections the count and the index of
    // the name table live in section 0. A file without a table has e_shoff 0.
    if ((count == 0 || shstr == SHN_XINDEX) && h->e_shoff != 0) {
        if (!TableFits(f, h->e_shoff, 1, h->e_shentsize, rec)) {
            ELF_ReportError(kErrSize);
            return -1;
        }
        Elf64_Shdr s0{};
        ReadShdr(f, f->image + h->e_shoff, &s0);
        if (count == 0) count = s0.sh_size;
        if (shstr == SHN_XINDEX) shstr = s0.sh_link;
    }
    if (count == 0 || h->e_shoff == 0) return 0;
    if (count > UINT32_MAX / sizeof(Elf64_Shdr) || !TableFits(f, h->e_shoff, count, h->e_shentsize, rec)) {
        ELF_ReportError(kErrSize);
        return -1;
    }
    f->sections = static_cast<Elf64_Shdr*>(ELF_ArenaAlloc(static_cast<uint32_t>(count * sizeof(Elf64_Shdr))));
    if (!f->sections) {
        ELF_ReportError(kOpenErrMemory);
        return -1;
    }
    for (uint64_t i = 0; i < count; i++) ReadShdr(f, f->image + h->e_shoff + i * h->e_shentsize, &f->sections[i]);
    f->sectionCount = static_cast<uint32_t>(count);
    f->shstrIndex = shstr;
    BoundSections(f);
    ELF_InflateSections(f);

    f->strtabIndex = FindByName(f, ".strtab");
    f->symtabIndex = FindByName(f, ".symtab");
    f->symtabShndxIndex = FindByName(f, ".symtab_shndx");
    f->debugInfoIndex = ELF_FindDebugSection(f, ELF_GetDebugSectionName(0));
    f->debugTypesIndex = ELF_FindDebugSection(f, ELF_GetDebugSectionName(1));

    for (uint32_t i = 0; i < f->sectionCount; i++) {
        if (f->sections[i].sh_flags & SHF_COMPRESSED) {
            ELF_ReportWarning(kWarnCompressed);
            ELF_ReportWarning(kWarnCompressedInfo);
            break;
        }
    }
    return 0;
}

// Reads the whole file; 0 or the error code.
int ReadWholeFile(const char* path, ELF_FILE** out, int slot) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return kErrOpen;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return kErrOpen;
    }
    // The size is kept as a signed 32-bit count, as the arena's requests are.
    if (st.st_size <= 0 || st.st_size > INT32_MAX) {
        ::close(fd);
        return kErrSize;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    ELF_ArenaSlot = slot;
    ELF_FILE* f = static_cast<ELF_FILE*>(ELF_ArenaAlloc(sizeof(ELF_FILE)));
    uint8_t* image = f ? static_cast<uint8_t*>(ELF_ArenaAlloc(static_cast<uint32_t>(size))) : nullptr;
    if (!f || !image) {
        ::close(fd);
        return kOpenErrMemory;
    }
    uint64_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, image + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<uint64_t>(n);
    }
    ::close(fd);
    if (done != size) return kErrRead;
    f->fileSize = size;
    f->image = image;
    *out = f;
    return 0;
}

int OtherDwarfSlot(int slot) {
    const int other = 1 - slot;
    return (ELF_FileSlots[other] && ELF_FileSlots[other]->withDwarf) ? other : -1;
}

}  // namespace

ELF_FILE* ELF_Open(const char* path, int withDwarf) {
    ELF_OpenBusy = 1;
    int slot = -1;
    for (int i = 0; i < 2 && slot < 0; i++)
        if (!ELF_FileSlots[i]) slot = i;
    if (slot < 0) {
        ELF_ReportError(kErrNoSlot);
        ELF_OpenBusy = 0;
        return nullptr;
    }
    if (!path) {
        ELF_ReportError(kErrOpen);
        ELF_OpenBusy = 0;
        return nullptr;
    }
    const int previousArena = ELF_ArenaSlot;
    ELF_FILE* f = nullptr;
    const int err = ReadWholeFile(path, &f, slot);
    if (err != 0) {
        // Whatever was taken from the free slot's arena belongs to no file.
        ELF_ArenaResetSlot(slot);
        ELF_ArenaSlot = previousArena;
        ELF_ReportError(err);
        ELF_OpenBusy = 0;
        return nullptr;
    }

    ELF_FileSlots[slot] = f;
    f->loaded = 0;
    f->withDwarf = withDwarf ? 1 : 0;
    f->strtabIndex = f->symtabIndex = f->symtabShndxIndex = f->debugInfoIndex = f->debugTypesIndex = -1;
    ELF_LastOpenedFile = f;
    f->openTime = OpenClock();

    auto fail = [&]() -> ELF_FILE* {
        ELF_Close(f);
        ELF_ArenaSlot = previousArena;
        ELF_OpenBusy = 0;
        return nullptr;
    };

    f->header = static_cast<Elf64_Ehdr*>(ELF_ArenaAlloc(sizeof(Elf64_Ehdr)));
    if (!f->header) {
        ELF_ReportError(kOpenErrMemory);
        return fail();
    }
    NormalizeHeader(f);
    if (const int code = CheckHeader(f)) {
        ELF_ReportError(code);
        return fail();
    }
    // Without a core that says how code is aligned, the file's machine does: bit 0
    // of an ARM function symbol marks Thumb code, and RISC-V code is never odd.
    constexpr uint16_t kMachineArm = 40, kMachineRiscV = 243;
    if (ELF_CodeAlignment <= 1 && (f->header->e_machine == kMachineArm || f->header->e_machine == kMachineRiscV))
        ELF_CodeAlignment = 2;
    if (ReadProgramHeaders(f) != 0 || ReadSectionHeaders(f) != 0) return fail();

    if (!withDwarf) {
        if (ELF_ReadSymbols(f) != 0) return fail();
        ELF_OpenBusy = 0;
        f->loaded = 1;
        // Later allocations belong to the program file, if one is open.
        ELF_ArenaSlot = previousArena;
        return f;
    }

    // The symbol table is read beside the debugging data's first steps, which
    // never read it; where it fails, the open does before any of their messages.
    if (ELF_LoadDwarf(f, [](ELF_FILE* file) { return ELF_ReadSymbols(file) == 0; }) == kDwarfBesideFailed) return fail();
    f->loaded = 1;
    ELF_OpenBusy = 0;
    ELF_ResolveAddrCorrections();
    ELF_BuildSegmentTable();
    ELF_BuildSectionTables();
    {
        // The GUI thread's timers ask which program the tables are of while it opens.
        ProgramImageWriteGuard writing;
        ELF_TablesFile = f;
    }
    uint64_t end = 0;
    for (uint32_t i = 0; i < f->elfSymCount; i++) {
        const Elf64_Sym* s = &f->symbols[i];
        const uint64_t a = ELF_SymAddress(s);
        if (a == ~0ull) continue;
        const uint64_t t = ELF_FileToTargetAddr(a, 1, 0);
        const uint64_t e = t + ELF_ClipSize(t, s->st_size);
        if (e > end) end = e;
    }
    ELF_CodeEnd = end;
    return f;
}

void ELF_Close(ELF_FILE* file) {
    const int slot = ELF_GetFileSlot(file);
    if (slot < 0) return;
    ELF_CloseBusy = 1;
    // The process-wide tables describe the program file; a file opened for a
    // moment beside it (an image being loaded) leaves them alone.
    if (ELF_TablesFile == file) {
        ELF_ClearProcessTables();
        ProgramImageWriteGuard writing;
        ELF_TablesFile = nullptr;
    }
    ELF_FreeDwarf(file);
    HMAP_Free(file->nameIndex);
    file->nameIndex = nullptr;
    ELF_FileSlots[slot] = nullptr;
    ELF_ArenaResetSlot(slot);  // frees the record and the image too
    const int other = OtherDwarfSlot(slot);
    if (other >= 0) ELF_ArenaSlot = other;
    ELF_LastOpenedFile = nullptr;
    ELF_ResetSymbolFloor();
    ELF_ResetAddrLookupCursors();
    ELF_CloseBusy = 0;
}

void ELF_CloseIfLoaded(ELF_FILE* file) {
    if (ELF_GetFileSlot(file) < 0 || !file->loaded || ELF_OpenBusy || ELF_CloseBusy) return;
    ELF_Close(file);
}

// ---------------------------------------------------------------------------

namespace {
bool ElfOpenInSlot(const ELF_FILE* f) { return ELF_GetFileSlot(f) >= 0; }
}  // namespace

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

namespace {

// Puts new section tables in place of the old ones (freed here), exclusively:
// the code analysis reads them on other threads while a program is opened.
void ReplaceSectionTables(ELF_SECTION_RANGE* code, uint32_t codeCount, ELF_SECTION_RANGE* data, uint32_t dataCount) {
    ELF_SECTION_RANGE* oldCode;
    ELF_SECTION_RANGE* oldData;
    {
        ProgramImageWriteGuard writing;
        oldCode = ELF_CodeSections;
        oldData = ELF_DataSections;
        ELF_CodeSections = code;
        ELF_DataSections = data;
        ELF_CodeSectionCount = codeCount;
        ELF_DataSectionCount = dataCount;
        ELF_ResetAddrLookupCursors();
    }
    std::free(oldCode);
    std::free(oldData);
}

}  // namespace

int ELF_BuildSectionTables() {
    const ELF_FILE* f = ELF_LastOpenedFile;
    if (!ElfOpenInSlot(f)) {
        ReplaceSectionTables(nullptr, 0, nullptr, 0);
        return 0;
    }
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
        ReplaceSectionTables(nullptr, 0, nullptr, 0);
        return -1;
    }
    uint32_t codeCount = 0, dataCount = 0;
    for (uint32_t i = 0; i < f->sectionCount; i++) {
        const Elf64_Shdr& s = f->sections[i];
        ELF_SECTION_RANGE r{s.sh_addr, ELF_ClipSize(s.sh_addr, s.sh_size), i};
        if (s.sh_flags & SHF_EXECINSTR)
            codeTable[codeCount++] = r;
        else if (s.sh_flags & SHF_ALLOC)
            dataTable[dataCount++] = r;
    }
    auto byAddress = [](const ELF_SECTION_RANGE& a, const ELF_SECTION_RANGE& b) {
        return ELF_CompareAddr64(&a, &b) < 0;
    };
    std::stable_sort(codeTable, codeTable + codeCount, byAddress);
    std::stable_sort(dataTable, dataTable + dataCount, byAddress);
    ReplaceSectionTables(codeTable, codeCount, dataTable, dataCount);
    return 0;
}

void ELF_ClearProcessTables() {
    ProgramImageWriteGuard writing;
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
