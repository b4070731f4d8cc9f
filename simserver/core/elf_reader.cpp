/*
 * Maps an ELF executable read-only and answers lookups straight from the mapping, without copying
 * contents or names. ELFREADER_Open comes first: it settles the class and byte order that the
 * field readers depend on, collects the segments and records where the section headers lie. The
 * symbol and BSS lookups then walk the sections through ELFREADER_GetSectionHeader, and the name
 * tables are kept in the reader once found. Pointers handed out lead into the mapping and end with
 * ELFREADER_Close.
 */
#include "elf_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

// Copied with memcpy because a file offset need not be aligned for its type. None of the three
// readers checks the range, so the caller must have done so.
u16 Get16(const ElfReader* r, u64 off) {
    u16 v;
    std::memcpy(&v, r->view + off, 2);
    return r->swapBytes ? __builtin_bswap16(v) : v;
}
u32 Get32(const ElfReader* r, u64 off) {
    u32 v;
    std::memcpy(&v, r->view + off, 4);
    return r->swapBytes ? __builtin_bswap32(v) : v;
}
u64 Get64(const ElfReader* r, u64 off) {
    u64 v;
    std::memcpy(&v, r->view + off, 8);
    return r->swapBytes ? __builtin_bswap64(v) : v;
}
// A class-sized word: 32 bits zero-extended in a 32-bit file, 64 bits otherwise.
u64 GetWord(const ElfReader* r, u64 off) { return r->is64 ? Get64(r, off) : Get32(r, off); }

// True when [offset, offset + size) lies inside the file, without overflow.
bool InFile(const ElfReader* r, u64 offset, u64 size) { return offset <= r->fileSize && size <= r->fileSize - offset; }

// Keeps only the pointer, so the text must outlive the reader; the callers here pass literals.
int Fail(ElfReader* r, const char* text) {
    r->errorText = text;
    return -1;
}

}  // namespace

ElfReader::~ElfReader() { ELFREADER_Close(this); }

// May be called repeatedly: a null view and an fd of -1 mark what is already released. munmap
// needs the length of the mapping, so fileSize must not change while view is set.
void ELFREADER_Close(ElfReader* r) {
    if (r->view) munmap(const_cast<u8*>(r->view), r->fileSize);
    if (r->fd >= 0) close(r->fd);
    r->view = nullptr;
    r->fd = -1;
}

int ELFREADER_Open(ElfReader* r, const char* path) {
    ELFREADER_Close(r);
    r->sectionNames = nullptr;
    r->sectionNamesSize = 0;
    r->symbolNames = nullptr;  // a second file must not reuse the first file's names
    r->symbolNamesSize = 0;
    r->segments.clear();
    r->bssSegments.clear();

    // O_NONBLOCK: opening a named pipe would wait for its writer; only a regular
    // file is mapped (a device such as /dev/zero maps without end).
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Fail(r, "Can't open file");
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        close(fd);
        return Fail(r, "Can't get file size");
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return Fail(r, "Not a regular file");
    }
    if (st.st_size == 0) {
        close(fd);
        return Fail(r, "File is empty");
    }
    void* map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
        close(fd);
        return Fail(r, "Can't map file");
    }
    // From here the reader owns the descriptor and the mapping. The failures above close fd
    // themselves; those below just return and leave both to the next ELFREADER_Close.
    r->fd = fd;
    r->view = static_cast<const u8*>(map);
    r->fileSize = static_cast<u64>(st.st_size);

    const u8* v = r->view;
    // 52 bytes is the whole 32-bit header, enough to read the class byte before the stricter size
    // test for 64-bit files.
    if (r->fileSize < 52 || v[0] != 0x7F || v[1] != 'E' || v[2] != 'L' || v[3] != 'F' || v[6] != 1)
        return Fail(r, "No valid ELF file");
    if (v[4] == 1)
        r->is64 = 0;
    else if (v[4] == 2)
        r->is64 = 1;
    else
        return Fail(r, "Illegal ELF class");
    if (v[5] != 1 && v[5] != 2) return Fail(r, "Illegal ELF endianness");
    // Must be set before the first multi-byte read below.
    r->bigEndianFile = r->swapBytes = v[5] == 2;
    // A 64-bit header takes 64 bytes: a 60-byte file passes the first test, but its last field, at
    // 62, would lie outside.
    if (r->is64 && r->fileSize < 64) return Fail(r, "Truncated ELF file");

    const u16 type = Get16(r, 16);
    r->machine = Get16(r, 18);
    const u32 version = Get32(r, 20);
    r->entry = GetWord(r, 24);
    u64 phoff, shoff;
    u16 phentsize, phnum, shentsize, shnum, shstrndx;
    if (r->is64) {
        phoff = Get64(r, 32);
        shoff = Get64(r, 40);
        phentsize = Get16(r, 54);
        phnum = Get16(r, 56);
        shentsize = Get16(r, 58);
        shnum = Get16(r, 60);
        shstrndx = Get16(r, 62);
    } else {
        phoff = Get32(r, 28);
        shoff = Get32(r, 32);
        phentsize = Get16(r, 42);
        phnum = Get16(r, 44);
        shentsize = Get16(r, 46);
        shnum = Get16(r, 48);
        shstrndx = Get16(r, 50);
    }
    r->sectionHeaderOffset = shoff;
    r->sectionHeaderSize = shentsize;
    r->sectionCount = shnum;
    r->sectionNameIndex = shstrndx;
    if (version != 1) return Fail(r, "Invalid ELF version");
    // Type 2 is ET_EXEC; shared objects and position-independent executables (ET_DYN, 3) are
    // refused.
    if (type != 2) return Fail(r, "ELF file not executable");

    // Program headers: each entry must be large enough for its class and lie in the file.
    const u64 minPh = r->is64 ? 56 : 32;
    if (phnum != 0) {
        // Entries may be larger than the minimum, as the loop steps by the file's own entry size.
        // One test covers the whole table: 3 entries of 32 bytes at offset 52 need a file of at
        // least 148 bytes.
        if (phentsize < minPh || !InFile(r, phoff, u64{phnum} * phentsize)) return Fail(r, "Truncated ELF file");
    }
    for (u32 k = 0; k < phnum; ++k) {
        const u64 h = phoff + u64{k} * phentsize;
        const u32 ptype = Get32(r, h);
        // PT_LOAD (1) and PT_TLS (7) entries become segments.
        if (ptype != 1 && ptype != 7) continue;
        u64 offset, vaddr, paddr, filesz, memsz;
        u32 flags;
        if (r->is64) {
            flags = Get32(r, h + 4);
            offset = Get64(r, h + 8);
            vaddr = Get64(r, h + 16);
            paddr = Get64(r, h + 24);
            filesz = Get64(r, h + 32);
            memsz = Get64(r, h + 40);
        } else {
            offset = Get32(r, h + 4);
            vaddr = Get32(r, h + 8);
            paddr = Get32(r, h + 12);
            filesz = Get32(r, h + 16);
            memsz = Get32(r, h + 20);
            flags = Get32(r, h + 24);
        }
        // Sizes near 2^32 would wrap in the 32-bit segment fields and in the memory
        // map's arithmetic: refuse them.
        if (filesz > 0xFFFFFFF0u || memsz > 0xFFFFFFF0u) return Fail(r, "ELF segment too large");
        // An entry without file contents may carry any offset, since nothing is read through it.
        if (filesz != 0 && !InFile(r, offset, filesz)) return Fail(r, "Truncated ELF file");
        ElfSegment seg;
        seg.address = vaddr;
        seg.loadAddress = paddr;
        seg.memorySize = static_cast<u32>(memsz);
        seg.fileSize = static_cast<u32>(filesz);
        // Only an empty file image means "no contents": the default layouts of the GNU
        // linker start the first segment (headers and code) at file offset 0.
        seg.contents = filesz != 0 ? r->view + offset : nullptr;
        seg.flags = flags;
        r->segments.push_back(seg);
    }

    // Section headers are optional; when present they must fit the file.
    const u64 minSh = r->is64 ? 64 : 40;
    if (shoff != 0 || shnum != 0) {
        if (shentsize < minSh) return Fail(r, "Truncated ELF file");
        if (!InFile(r, shoff, minSh)) return Fail(r, "Truncated ELF file");
    }
    // A count of 0 with a table present is ELF's extended numbering: the real count stands in the
    // size field of header 0, which the test above has shown to lie in the file.
    if (shnum == 0 && shoff != 0) {
        ElfSectionInfo s0;
        ELFREADER_GetSectionHeader(r, 0, &s0, true);
        const u64 sizeField = r->is64 ? Get64(r, shoff + 32) : Get32(r, shoff + 20);
        if (sizeField > 0xFFFFFF) return Fail(r, "Truncated ELF file");
        r->sectionCount = static_cast<u32>(sizeField);
    }
    if (r->sectionCount != 0 && !InFile(r, shoff, u64{r->sectionCount} * shentsize)) return Fail(r, "Truncated ELF file");
    // 0xFFFF (SHN_XINDEX) means that the index did not fit its 16-bit field and stands in the link
    // field of header 0. That header is read raw, since a name lookup now would go by the index
    // still to be replaced.
    if (shstrndx == 0xFFFF && shoff != 0) {
        ElfSectionInfo s0;
        ELFREADER_GetSectionHeader(r, 0, &s0, true);
        r->sectionNameIndex = s0.link;
    }
    return 0;
}

// With raw set, the name stays null and the name table is not looked for. Even when this returns
// true, name and data may be null, so callers must test them.
bool ELFREADER_GetSectionHeader(ElfReader* r, u32 index, ElfSectionInfo* out, bool raw) {
    *out = ElfSectionInfo{};
    if (!r->view) return false;
    const u64 minSh = r->is64 ? 64 : 40;
    if (r->sectionHeaderSize < minSh) return false;
    const u64 h = r->sectionHeaderOffset + u64{index} * r->sectionHeaderSize;
    if (!InFile(r, h, minSh)) return false;
    // The name table is itself a section, found on first use by calling this function again; raw
    // on that inner call ends the recursion.
    if (!raw && !r->sectionNames) {
        ElfSectionInfo names;
        if (r->sectionNameIndex < r->sectionCount && ELFREADER_GetSectionHeader(r, r->sectionNameIndex, &names, true) &&
            names.data) {
            r->sectionNames = reinterpret_cast<const char*>(names.data);
            r->sectionNamesSize = names.size;
        }
    }
    u32 name = Get32(r, h);
    out->type = Get32(r, h + 4);
    u64 offset, size;
    if (r->is64) {
        out->address = Get64(r, h + 16);
        offset = Get64(r, h + 24);
        size = Get64(r, h + 32);
        out->link = Get32(r, h + 40);
    } else {
        out->address = Get32(r, h + 12);
        offset = Get32(r, h + 16);
        size = Get32(r, h + 20);
        out->link = Get32(r, h + 24);
    }
    out->size = static_cast<u32>(size);
    // Contents only when they lie in the file (SHT_NOBITS sections have none).
    if (out->type != 8 && InFile(r, offset, out->size)) out->data = r->view + offset;
    // The name only when it starts inside the name table and ends inside it.
    if (!raw && r->sectionNames && name < r->sectionNamesSize &&
        std::memchr(r->sectionNames + name, 0, r->sectionNamesSize - name))
        out->name = r->sectionNames + name;
    return true;
}

// Finds the string table once, by its section name, then scans the symbol tables (type 2) in
// header order and takes the first match. *value is written only on success.
bool ELFREADER_FindSymbol(ElfReader* r, const char* name, u64* value) {
    if (!r->view) return false;
    if (!r->symbolNames) {
        for (u32 i = 0; i < r->sectionCount; ++i) {
            ElfSectionInfo s;
            if (ELFREADER_GetSectionHeader(r, i, &s, false) && s.name && std::strcmp(s.name, ".strtab") == 0) {
                if (!s.data) return false;
                r->symbolNames = reinterpret_cast<const char*>(s.data);
                r->symbolNamesSize = s.size;
                break;
            }
        }
        if (!r->symbolNames) return false;
    }
    const u64 entrySize = r->is64 ? 24 : 16;
    const size_t nameLength = std::strlen(name);
    for (u32 i = 0; i < r->sectionCount; ++i) {
        ElfSectionInfo s;
        if (!ELFREADER_GetSectionHeader(r, i, &s, true) || s.type != 2 || !s.data) continue;
        const u64 base = static_cast<u64>(s.data - r->view);
        // A partial entry at the end is left out: 50 bytes of 16-byte entries give those at 0, 16
        // and 32.
        for (u64 off = 0; off + entrySize <= s.size; off += entrySize) {
            const u64 e = base + off;
            const u32 stName = Get32(r, e);
            const u8 info = r->view[e + (r->is64 ? 4 : 12)];
            // The binding is the upper half of the info byte: 0x12 gives 1, global; 2 is weak, and
            // local symbols (0) are passed over.
            const u8 bind = info >> 4;
            if (bind != 1 && bind != 2) continue;
            // At least nameLength + 1 bytes must be left in the table, so that memcmp stays inside
            // it: "main" at 10 needs a table of 15 bytes. Comparing the terminator too keeps
            // "main" from matching "mainloop".
            if (stName >= r->symbolNamesSize || r->symbolNamesSize - stName <= nameLength) continue;
            if (std::memcmp(r->symbolNames + stName, name, nameLength + 1) != 0) continue;
            *value = r->is64 ? Get64(r, e + 8) : Get32(r, e + 4);
            return true;
        }
    }
    return false;
}

// The list belongs to the reader and is rebuilt by each call, which invalidates pointers to its
// earlier elements. On a closed reader every header lookup fails, so the list comes back empty.
const std::vector<ElfSegment>& ELFREADER_GetBssSegments(ElfReader* r) {
    r->bssSegments.clear();
    for (u32 i = 0; i < r->sectionCount; ++i) {
        ElfSectionInfo s;
        if (!ELFREADER_GetSectionHeader(r, i, &s, true) || s.type != 8) continue;
        ElfSegment seg;
        // A section header has no separate load address, so both are the same; contents stays null
        // and fileSize 0.
        seg.address = seg.loadAddress = s.address;
        seg.memorySize = s.size;
        seg.flags = 6;
        r->bssSegments.push_back(seg);
    }
    return r->bssSegments;
}
