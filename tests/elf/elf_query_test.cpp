// Symbol, section and address queries: symbols by address, address
// corrections, the program file's segment and section tables, next section
// starts, relocation lookups (also in the big-endian build) and the first
// section of a segment, checked against readelf's view of the fixtures.

#include <gtest/gtest.h>

#include <QMetaType>
#include <QVariant>

#include <algorithm>
#include <cstring>
#include <random>

#include "elf_addr_lookup.h"
#include "elf_arena.h"
#include "elf_file.h"
#include "elf_location.h"
#include "elf_names.h"
#include "elf_open.h"
#include "elf_program_tables.h"
#include "elf_query.h"
#include "elf_symbols.h"
#include "elf_test_util.h"
#include "elfw_state.h"

using namespace elftest;

namespace {

int64_t SymbolNamed(const ELF_FILE* f, const char* name) {
    for (uint32_t i = 0; i < f->elfSymCount; i++)
        if (const char* n = ELF_GetElfSymName(f, i); n && std::strcmp(n, name) == 0) return i;
    return -1;
}

const char* NameOf(const ELF_FILE* f, int64_t index) {
    return index < 0 ? "<none>" : ELF_GetElfSymName(f, static_cast<uint32_t>(index));
}

unsigned TypeOf(const ELF_FILE* f, int64_t index) { return f->symbols[index].st_info & 0xF; }

TEST(ElfQuery, FunctionByAddress) {
    const ElfFixture& fx = Fixture("arm_le");
    KELVO_REQUIRE_PEER(std::string(fx.path));
    ParserSession session(2);
    ELF_FILE* f = ELF_Open(fx.path, 0);
    ASSERT_NE(f, nullptr);
    const int64_t checksum = SymbolNamed(f, "checksum");
    ASSERT_GE(checksum, 0);
    const uint64_t value = f->symbols[checksum].st_value;
    ASSERT_EQ(value & 1, 1u);  // a Thumb function
    const uint64_t start = value - 1;
    EXPECT_EQ(ELF_FindElfSymByAddr(f, value, 0), checksum);  // the Thumb bit set
    EXPECT_EQ(ELF_FindElfSymByAddr(f, value, 1), -1);
    EXPECT_EQ(ELF_FindElfSymByAddr(f, start, 1), checksum);
    EXPECT_EQ(ELF_FindElfSymByAddr(f, start + 10, 0), checksum);
    EXPECT_EQ(ELF_FindElfSymByAddr(f, start + 10, 1), -1);
    EXPECT_EQ(ELF_FindElfSymByAddr(f, 0x100, 0), -1);  // below the first function
    EXPECT_EQ(ELF_FindElfSymByAddr(f, ~0ull, 0), -1);
    // Past the last function: the last function, whatever its size.
    const int64_t last = ELF_GetSortedElfSymIndex(f, ELF_GetNumSortedElfSyms(f) - 1);
    EXPECT_EQ(ELF_FindElfSymByAddr(f, 0x7FFFFFFF, 0), last);
    EXPECT_STREQ(NameOf(f, last), "_start");
}

TEST(ElfQuery, SymbolOfAKindAtAnAddress) {
    const ElfFixture& fx = Fixture("arm_le");
    KELVO_REQUIRE_PEER(std::string(fx.path));
    ParserSession session(2);
    ELF_FILE* f = ELF_Open(fx.path, 0);
    ASSERT_NE(f, nullptr);
    const uint64_t bss = ELF_GetSectionAddr(f, static_cast<uint32_t>(ELF_FindSectionByName(f, ".bss")));
    // .bss starts with "$d", "__bss_start__", "__bss_start" (no type), tick_count
    // (an object) and the section symbols of .bss and .persistent.
    int64_t r = ELF_FindSym(f, bss, 1, STT_NOTYPE);
    ASSERT_GE(r, 0);
    EXPECT_EQ(TypeOf(f, r), STT_NOTYPE);
    EXPECT_NE(NameOf(f, r)[0], '$');
    EXPECT_STREQ(NameOf(f, ELF_FindSym(f, bss, 1, STT_OBJECT)), "tick_count");
    EXPECT_EQ(TypeOf(f, ELF_FindSym(f, bss, 1, STT_SECTION)), STT_SECTION);
    EXPECT_GE(ELF_FindSym(f, bss, 1, 16), 0);
    EXPECT_EQ(ELF_FindSym(f, bss, 1, STT_FUNC), -1);
    EXPECT_EQ(ELF_FindSym(f, bss + 1, 1, 16), -1);  // nothing starts there
    EXPECT_STREQ(NameOf(f, ELF_FindSym(f, bss + 1, 0, STT_OBJECT)), "tick_count");

    // main starts .text beside "$t": a function kind finds main, also at the
    // Thumb address, and kind 0 falls back to "$t" as the only untyped one.
    const uint64_t text = ELF_GetSectionAddr(f, static_cast<uint32_t>(ELF_FindSectionByName(f, ".text")));
    EXPECT_STREQ(NameOf(f, ELF_FindSym(f, text, 1, STT_FUNC)), "main");
    EXPECT_STREQ(NameOf(f, ELF_FindSym(f, text + 1, 1, STT_FUNC)), "main");
    EXPECT_STREQ(NameOf(f, ELF_FindSym(f, text, 1, STT_NOTYPE)), "$t");
    EXPECT_STREQ(NameOf(f, ELF_FindSym(f, text + 6, 0, STT_FUNC)), "main");
    EXPECT_EQ(ELF_FindSym(f, 0x10, 1, 16), -1);  // nothing there (the file symbols sit at small values)
    EXPECT_EQ(ELF_FindSym(f, ~0ull, 0, 16), -1);
}

TEST(ElfQuery, AddressCorrections) {
    ParserSession session(2);
    ASSERT_EQ(ELF_AddrCorrections.count, 0u);
    ASSERT_EQ(ELF_AddAddrCorrection(0x8000, 0x9000, 0x10000000, nullptr), 0);
    EXPECT_EQ(ELF_AddrCorrections.capacity, 4u);
    EXPECT_EQ(ELF_FileToTargetAddr(0x8004, 1, 0), 0x10008004u);
    EXPECT_EQ(ELF_FileToTargetAddr(0x8000, 1, 0), 0x10008000u);
    EXPECT_EQ(ELF_FileToTargetAddr(0x9000, 1, 0), 0x9000u);  // the end is outside
    EXPECT_EQ(ELF_FileToTargetAddr(0x7FFF, 1, 0), 0x7FFFu);
    EXPECT_EQ(ELF_FileToTargetAddr(~0ull, 1, 0), ~0ull);
    EXPECT_EQ(ELF_TargetToFileAddr(0x10009000, 0, 1), 0x9000u);  // an end maps with the end flag
    EXPECT_EQ(ELF_TargetToFileAddr(0x10009000, 0, 0), 0x10009000u);
    EXPECT_EQ(ELF_TargetToFileAddr(0x10008000, 0, 0), 0x8000u);
    // Offsets that would wrap are not applied.
    ELF_AddAddrCorrection(0, 0x100, -0x1000, nullptr);
    EXPECT_EQ(ELF_FileToTargetAddr(0x80, 1, 0), 0x80u);
    ELF_AddAddrCorrection(0, 0x100, -0x1000, nullptr);
    EXPECT_EQ(ELF_AddrCorrections.capacity, 4u);
    ELF_AddAddrCorrection(0, 0x100, -0x1000, nullptr);
    EXPECT_EQ(ELF_AddrCorrections.capacity, 8u);  // doubled when count + 1 reached 4
    EXPECT_EQ(ELF_AddrCorrections.count, 4u);
    ELF_ClearProcessTables();
    EXPECT_EQ(ELF_AddrCorrections.count, 0u);
    EXPECT_EQ(ELF_FileToTargetAddr(0x8004, 1, 0), 0x8004u);
}

TEST(ElfQuery, NamedCorrectionsResolveAtOpen) {
    const ElfFixture& fx = Fixture("arm_le");
    KELVO_REQUIRE_PEER(std::string(fx.path));
    ParserSession session(2);
    ELF_AddAddrCorrection(0, 0, 0x1000, "checksum");
    ELF_AddAddrCorrection(0, 0, 0x2000, ".data");
    ELF_AddAddrCorrection(5, 6, 0x3000, "no_such_symbol");
    ELF_AddAddrCorrection(0, 0, 0x4000, "*");
    ELF_AddAddrCorrection(0, 0, 0x5000, "0x100-0x200");
    ELF_FILE* f = ELF_Open(fx.path, 1);
    ASSERT_NE(f, nullptr);
    const Elf64_Sym& cs = f->symbols[SymbolNamed(f, "checksum")];
    const ELF_ADDR_CORRECTION* c = ELF_AddrCorrections.entries;
    EXPECT_EQ(c[0].start, ELF_SymAddress(&cs));
    EXPECT_EQ(c[0].end, ELF_SymAddress(&cs) + cs.st_size);
    const uint32_t data = static_cast<uint32_t>(ELF_FindSectionByName(f, ".data"));
    EXPECT_EQ(c[1].start, ELF_GetSectionAddr(f, data));
    EXPECT_EQ(c[1].end, ELF_GetSectionAddr(f, data) + ELF_GetSectionSize(f, data));
    EXPECT_EQ(c[2].start, 5u);  // unresolved: keeps its range
    EXPECT_EQ(c[2].end, 6u);
    EXPECT_EQ(c[3].start, 0u);
    EXPECT_EQ(c[3].end, ~0ull - 1);
    EXPECT_EQ(c[4].start, 0x100u);
    EXPECT_EQ(c[4].end, 0x200u);
    // The code end goes through the corrections: checksum's end moved by 0x1000.
    EXPECT_GE(ELF_CodeEnd, ELF_SymAddress(&cs) + cs.st_size + 0x1000);
    char zero[] = "0-0";
    uint64_t s, e;
    EXPECT_EQ(ELF_ParseAddrRangeText(zero, &s, &e), -1);
    ELF_Close(f);
    EXPECT_EQ(ELF_AddrCorrections.count, 0u);  // closing the program file empties them
}

TEST(ElfQuery, ProgramTablesAfterAnOpenWithDebuggingData) {
    for (const char* name : {"arm_le", "rv32", "rv64"}) {
        const ElfFixture& fx = Fixture(name);
        ELFTEST_REQUIRE(fx, readelf);
        SCOPED_TRACE(name);
        const auto sections = ParseSections(RunPeer({PeersOf(fx).readelf, "-SW", fx.path}));
        const auto symbols = ParseSymbols(RunPeer({PeersOf(fx).readelf, "-sW", fx.path}));
        ParserSession session(fx.codeAlignment);
        ELF_FILE* plain = ELF_Open(fx.path, 0);
        EXPECT_EQ(ELF_SegmentCount, 0u);  // without debugging data nothing is built
        ELF_Close(plain);
        ELF_FILE* f = ELF_Open(fx.path, 1);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(ELF_TablesFile, f);

        // Code and data sections, sorted by address.
        std::vector<std::pair<uint64_t, uint32_t>> code, data;
        for (const SectionRow& s : sections) {
            if (s.flags.find('X') != std::string::npos)
                code.push_back({s.addr, s.index});
            else if (s.flags.find('A') != std::string::npos)
                data.push_back({s.addr, s.index});
        }
        std::stable_sort(code.begin(), code.end(), [](auto& a, auto& b) { return a.first < b.first; });
        std::stable_sort(data.begin(), data.end(), [](auto& a, auto& b) { return a.first < b.first; });
        ASSERT_EQ(ELF_CodeSectionCount, code.size());
        ASSERT_EQ(ELF_DataSectionCount, data.size());
        for (size_t i = 0; i < code.size(); i++) EXPECT_EQ(ELF_CodeSections[i].index, code[i].second);
        for (size_t i = 0; i < data.size(); i++) EXPECT_EQ(ELF_DataSections[i].index, data[i].second);

        // Loadable segments start at their first allocated section.
        ASSERT_EQ(ELF_SegmentCount, ELF_GetNumProgramHeaders(f));
        for (uint32_t i = 0; i < ELF_SegmentCount; i++) {
            const Elf64_Phdr* p = ELF_GetProgramHeader(f, i);
            if (p->p_type != PT_LOAD || p->p_filesz == 0) continue;
            uint64_t first = ~0ull;
            for (const SectionRow& s : sections)
                if (s.flags.find('A') != std::string::npos && s.size && s.addr >= p->p_vaddr &&
                    s.addr + s.size <= p->p_vaddr + p->p_filesz)
                    first = std::min(first, s.addr);
            ASSERT_NE(first, ~0ull);
            EXPECT_EQ(ELF_Segments[i].vaddr, first);
            EXPECT_EQ(ELF_Segments[i].filesz, p->p_vaddr + p->p_filesz - first);
            EXPECT_EQ(ELF_Segments[i].data, f->image + p->p_offset + (first - p->p_vaddr));
            EXPECT_EQ(ELF_GetSegmentSectionOffset(i), first - p->p_vaddr);
            // File bytes by target address are the section's bytes.
            const uint8_t* bytes = ELF_GetFileDataByAddr(first, first + 4);
            EXPECT_EQ(bytes, ELF_Segments[i].data);
            EXPECT_EQ(ELF_GetFileDataByAddr(first, first), nullptr);
        }
        EXPECT_EQ(ELF_GetFileDataByAddr(0x1, 0x5), nullptr);

        // The code end: the highest symbol end.
        uint64_t end = 0;
        for (const SymbolRow& r : symbols) {
            if (r.type == "FILE") continue;
            const Elf64_Sym& s = f->symbols[r.num];
            end = std::max(end, ELF_SymAddress(&s) + s.st_size);
        }
        EXPECT_EQ(ELF_CodeEnd, end);

        // Each section's program header.
        for (const SectionRow& s : sections) {
            const int32_t seg = ELF_GetSegmentIndexOfSection(f, s.index);
            if (s.flags.find('A') == std::string::npos || s.addr == 0 || s.size == 0) continue;
            ASSERT_GE(seg, 0) << s.name;
            const Elf64_Phdr* p = ELF_GetProgramHeader(f, static_cast<uint32_t>(seg));
            EXPECT_TRUE(p->p_vaddr <= s.addr && s.addr < p->p_vaddr + p->p_memsz) << s.name;
        }
    }
}

TEST(ElfQuery, RelativeFirstSectionOfAHeaderSegment) {
    // The RV32 program's first loadable segment also carries the ELF and program
    // headers: its first section lies some bytes in.
    const ElfFixture& fx = Fixture("rv32");
    KELVO_REQUIRE_PEER(std::string(fx.path));
    ParserSession session(2);
    ELF_FILE* f = ELF_Open(fx.path, 0);
    ASSERT_NE(f, nullptr);
    uint32_t load = 0;
    while (ELF_GetProgramHeader(f, load) && ELF_GetProgramHeader(f, load)->p_type != PT_LOAD) load++;
    const Elf64_Phdr* p = ELF_GetProgramHeader(f, load);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->p_offset, 0u);
    const uint32_t text = static_cast<uint32_t>(ELF_FindSectionByName(f, ".text"));
    EXPECT_EQ(ELF_GetSegmentSectionOffset(load), ELF_GetSectionAddr(f, text) - p->p_vaddr);
    EXPECT_GT(ELF_GetSegmentSectionOffset(load), 0u);
    EXPECT_EQ(ELF_GetSegmentSectionOffset(99), 0u);
}

TEST(ElfQuery, NextSectionStartWalksBothLists) {
    const ElfFixture& fx = Fixture("arm_c_O0");
    KELVO_REQUIRE_PEER(std::string(fx.path));
    ParserSession session(2);
    ELF_FILE* f = ELF_Open(fx.path, 1);
    ASSERT_NE(f, nullptr);
    ASSERT_GT(ELF_CodeSectionCount, 1u);
    ASSERT_GT(ELF_DataSectionCount, 1u);
    // Brute force over both lists for comparison.
    auto expect = [&](uint64_t a, uint64_t* off) {
        uint64_t result = ~0ull;
        *off = 0;
        for (auto [list, n] : {std::pair{ELF_CodeSections, ELF_CodeSectionCount},
                               std::pair{ELF_DataSections, ELF_DataSectionCount}}) {
            int64_t floor = -1;
            for (uint32_t i = 0; i < n; i++)
                if (list[i].address <= a) floor = i;
            if (floor < 0) continue;
            *off = a - list[floor].address;
            if (floor + 1 < n) result = std::min(result, list[floor + 1].address);
        }
        return result;
    };
    const uint64_t lo = ELF_CodeSections[0].address;
    const uint64_t hi = ELF_DataSections[ELF_DataSectionCount - 1].address + 0x100;
    std::mt19937_64 rng(7);
    for (int i = 0; i < 2000; i++) {
        // Mostly neighbouring addresses, sometimes far jumps, both ways.
        static uint64_t a = lo;
        a = (i % 50 == 0) ? lo + rng() % (hi - lo) : std::clamp<uint64_t>(a + (rng() % 64) - 24, 0, hi);
        uint64_t off = 1, wantOff = 0;
        const uint64_t want = expect(a, &wantOff);
        ASSERT_EQ(ELF_GetNextSectionStart(a, &off), want) << std::hex << a;
        ASSERT_EQ(off, wantOff) << std::hex << a;
    }
    uint64_t off = 5;
    EXPECT_EQ(ELF_GetNextSectionStart(0x10, &off), ~0ull);  // below every section
    EXPECT_EQ(off, 0u);
}

void CheckRelocationSymbols(const ElfFixture& fx) {
    ELFTEST_REQUIRE(fx, readelf);
    const auto relocs = ParseRelocs(RunPeer({PeersOf(fx).readelf, "-rW", fx.path}));
    const auto symbols = ParseSymbols(RunPeer({PeersOf(fx).readelf, "-sW", fx.path}));
    ASSERT_TRUE(relocs.count(".rel.text"));
    ParserSession session(fx.codeAlignment);
    ELF_FILE* f = ELF_Open(fx.path, 1);
    ASSERT_NE(f, nullptr);
    const int32_t relText = ELF_FindSectionByName(f, ".rel.text");
    int named = 0;
    const auto& rows = relocs.at(".rel.text");
    for (uint32_t i = 0; i < rows.size(); i++) {
        const RelocRow& r = rows[i];
        uint32_t sec = 0, entry = 0;
        ASSERT_EQ(ELF_FindRelocAtAddr(r.offset, &sec, &entry), 0);
        EXPECT_EQ(sec, static_cast<uint32_t>(relText));
        EXPECT_EQ(entry, i);
        const SymbolRow& sym = symbols[r.info >> 8];
        const char* name = nullptr;
        uint64_t addr = 0;
        const int64_t idx = ELF_GetRelocSymbol(r.offset, sym.value, &name, &addr);
        if (sym.type == "SECTION" || sym.name.empty()) {
            EXPECT_EQ(idx, -1);  // a section symbol has no name of its own
            continue;
        }
        ASSERT_EQ(idx, static_cast<int64_t>(sym.num)) << sym.name;
        EXPECT_STREQ(name, sym.name.c_str());
        EXPECT_EQ(addr, sym.type == "FUNC" ? sym.value & ~1ull : sym.value);
        // Another target, or an address inside the instruction, names nothing.
        EXPECT_EQ(ELF_GetRelocSymbol(r.offset, sym.value + 0x40, &name, &addr), -1);
        EXPECT_EQ(ELF_GetRelocSymbol(r.offset + 2, sym.value, &name, &addr), -1);
        uint32_t s2, e2;
        if (i + 1 == rows.size() || rows[i + 1].offset > r.offset + 2) {
            ASSERT_EQ(ELF_FindRelocAtAddr(r.offset + 2, &s2, &e2), 0);
            EXPECT_EQ(e2, i);  // the entry below
        }
        named++;
    }
    EXPECT_GE(named, 5);
    uint32_t s, e;
    EXPECT_EQ(ELF_FindRelocAtAddr(ELF_CodeSections[0].address, &s, &e), -1);  // before the first entry
    EXPECT_EQ(ELF_FindRelocAtAddr(0x100, &s, &e), -1);                         // in no code section
}

TEST(ElfQuery, RelocationSymbolsLittleEndian) { CheckRelocationSymbols(Fixture("arm_le")); }
TEST(ElfQuery, RelocationSymbolsBigEndian) { CheckRelocationSymbols(Fixture("arm_be")); }

TEST(ElfQuery, SecondFileLeavesTheProgramTables) {
    // An image opened beside the program file (without debugging data) and
    // closed again leaves the program file's tables, corrections and memory alone.
    const ElfFixture& prog = Fixture("arm_le");
    const ElfFixture& other = Fixture("rv64");
    KELVO_REQUIRE_PEER(std::string(prog.path));
    KELVO_REQUIRE_PEER(std::string(other.path));
    ParserSession session(2);
    ELF_AddAddrCorrection(0x8000, 0x9000, 0x100, nullptr);
    ELF_FILE* f = ELF_Open(prog.path, 1);
    ASSERT_NE(f, nullptr);
    const uint32_t segments = ELF_SegmentCount, code = ELF_CodeSectionCount, data = ELF_DataSectionCount;
    const uint64_t codeEnd = ELF_CodeEnd;
    const int64_t main = SymbolNamed(f, "main");
    ASSERT_GT(segments, 0u);
    for (int round = 0; round < 3; round++) {
        ELF_FILE* g = ELF_Open(other.path, 0);
        ASSERT_NE(g, nullptr);
        ELF_Close(g);
    }
    EXPECT_EQ(ELF_SegmentCount, segments);
    EXPECT_EQ(ELF_CodeSectionCount, code);
    EXPECT_EQ(ELF_DataSectionCount, data);
    EXPECT_EQ(ELF_CodeEnd, codeEnd);
    EXPECT_EQ(ELF_AddrCorrections.count, 1u);
    EXPECT_EQ(ELF_TablesFile, f);
    EXPECT_EQ(ELF_GetArena(1)->blockIndex, -1);
    // The program file's records are intact (ASan would catch freed memory).
    EXPECT_STREQ(ELF_GetElfSymName(f, static_cast<uint32_t>(main)), "main");
    EXPECT_NE(ELF_GetFileDataByAddr(ELF_Segments[0].vaddr + 0x100, ELF_Segments[0].vaddr + 0x104), nullptr);
    ELF_Close(f);
    EXPECT_EQ(ELF_SegmentCount, 0u);
    EXPECT_EQ(ELF_CodeEnd, 0u);
}

TEST(ElfQuery, MachineOfTheProgramFile) {
    const ElfFixture& fx = Fixture("rv64");
    KELVO_REQUIRE_PEER(std::string(fx.path));
    ParserSession session(2);
    EXPECT_EQ(ELF_GetMachine(), 0u);
    ELFW_RegisterServices();
    ELF_FILE* f = ELF_Open(fx.path, 1);
    ELFW_File = f;
    EXPECT_EQ(ELF_GetMachine(), static_cast<uint32_t>(EM_RISCV));
    ELFW_File = nullptr;
}

TEST(ElfQuery, LocationTypesAreKnownToQtByName) {
    ELFW_RegisterMetaTypes();
    ELF_SYM_LOCS locs(2);
    locs[1].count = 2;
    locs[1].pieces[1].kind = ELF_LOC_CFA;
    locs[1].pieces[1].offset = -12;
    for (const char* name : {"ELF_SYM_LOCS", "ELF_SYM_LOCS&"}) {
        const QMetaType type = QMetaType::fromName(name);
        ASSERT_TRUE(type.isValid()) << name;
        const QVariant v(type, &locs);  // copied through the registered type
        const ELF_SYM_LOCS back = v.value<ELF_SYM_LOCS>();
        ASSERT_EQ(back.size(), 2u) << name;
        EXPECT_EQ(back[1].pieces[1].kind, ELF_LOC_CFA) << name;
        EXPECT_EQ(back[1].pieces[1].offset, -12) << name;
    }
    for (const char* name : {"ELF_SYM_LOC", "ELF_SYM_LOC&"})
        EXPECT_EQ(QMetaType::fromName(name), QMetaType::fromType<ELF_SYM_LOC>()) << name;
}

}  // namespace
