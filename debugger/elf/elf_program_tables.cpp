/*
 * Keeps the process-wide program tables and translates addresses between the program file and the
 * target. Corrections are tried in list order and the first usable one wins; an address that none
 * covers comes back unchanged. File bytes are found by turning the target start into a file
 * address, then searching the loadable segments.
 */
#include "elf_program_tables.h"

#include <cstdlib>
#include <cstring>

#include "elf_names.h"

ELF_ADDR_CORRECTIONS ELF_AddrCorrections = {0, 0, nullptr};
// This table and the section tables below are released with std::free, so a replacement must come
// from the malloc family.
ELF_SEGMENT* ELF_Segments = nullptr;
uint32_t ELF_SegmentCount = 0;
ELF_SECTION_RANGE* ELF_CodeSections = nullptr;
uint32_t ELF_CodeSectionCount = 0;
ELF_SECTION_RANGE* ELF_DataSections = nullptr;
uint32_t ELF_DataSectionCount = 0;
ELF_FILE* ELF_TablesFile = nullptr;

namespace {
using i128 = __int128;
}  // namespace

int ELF_AddAddrCorrection(uint64_t start, uint64_t end, int64_t offset, const char* name) {
    ELF_ADDR_CORRECTIONS& list = ELF_AddrCorrections;
    // One slot stays spare: the fourth append finds count 3 and capacity 4, and grows the list to
    // 8.
    if (list.count + 1 >= list.capacity) {
        const uint32_t wanted = list.capacity < 4 ? 4 : list.capacity * 2;
        auto* grown = static_cast<ELF_ADDR_CORRECTION*>(std::realloc(list.entries, wanted * sizeof(ELF_ADDR_CORRECTION)));
        // A failed realloc leaves the old block valid, so the list is still usable.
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
        // Parsing a copy keeps the stored name intact for the next resolve.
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
        // The 128-bit sums cannot wrap near the top of the address space. With ahead 1 and behind
        // 0, a range 0x1000 to 0x2000 with offset 0x8000 maps 0x1000 to 0x9000 but leaves 0x2000
        // alone.
        if (!(static_cast<i128>(c.start) < static_cast<i128>(a) + ahead)) continue;
        if (!(static_cast<i128>(a) - behind < static_cast<i128>(c.end))) continue;
        const i128 t = static_cast<i128>(a) + c.offset;
        if (t < 0 || t > static_cast<i128>(~0ull)) continue;
        return static_cast<uint64_t>(t);
    }
    return a;
}

bool ELF_MapFileToTarget(uint64_t a, uint64_t* target) {
    *target = a;
    if (a == ~0ull) return false;
    for (uint32_t i = 0; i < ELF_AddrCorrections.count; i++) {
        const ELF_ADDR_CORRECTION& c = ELF_AddrCorrections.entries[i];
        if (a < c.start || a >= c.end) continue;
        const i128 t = static_cast<i128>(a) + c.offset;
        if (t < 0 || t > static_cast<i128>(~0ull)) continue;
        *target = static_cast<uint64_t>(t);
        return true;
    }
    return false;
}

uint64_t ELF_TargetToFileAddr(uint64_t t, uint64_t, int endFlag) {
    if (t == ~0ull || ELF_AddrCorrections.count == 0) return t;
    for (uint32_t i = 0; i < ELF_AddrCorrections.count; i++) {
        const ELF_ADDR_CORRECTION& c = ELF_AddrCorrections.entries[i];
        if (!(static_cast<i128>(c.start) + c.offset <= static_cast<i128>(t))) continue;
        // For that same range, target 0xA000 gives 0x2000 when endFlag is 1 and stays 0xA000 when
        // it is 0.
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
    // The end moves by the same distance as the start, so the length is kept even if another
    // correction covers the end.
    const uint64_t fend = end - (start - fstart);
    if (fend < fstart) return nullptr;
    for (uint32_t i = 0; i < ELF_SegmentCount; i++) {
        const ELF_SEGMENT& s = ELF_Segments[i];
        // Only loadable segments are target memory: a RISC-V attributes segment
        // sits at address 0 too, and its bytes are no code.
        if (!s.data || s.type != PT_LOAD || s.vaddr > fstart) continue;
        // The subtraction cannot underflow, as vaddr <= fstart <= fend. Comparing with filesz
        // refuses ranges reaching into memory the file has no bytes for.
        if (fend - s.vaddr <= s.filesz) return s.data + (fstart - s.vaddr);
    }
    return nullptr;
}
