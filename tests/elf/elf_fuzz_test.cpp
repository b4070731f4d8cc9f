// Seeded random mutation of the real fixtures: corrupted, truncated and
// rewritten ELF files and record files must be refused or read within their
// bounds, never crash (the tests run under AddressSanitizer). Every query and
// loader is exercised on whatever opens.

#include <gtest/gtest.h>

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>

#include "elf_addr_lookup.h"
#include "elf_cfi.h"
#include "elf_die.h"
#include "elf_dwarf.h"
#include "elf_location.h"
#include "elf_file.h"
#include "elf_names.h"
#include "elf_open.h"
#include "elf_program_tables.h"
#include "elf_query.h"
#include "elf_sym_attrs.h"
#include "elf_symbols.h"
#include "elf_type_text.h"
#include "elf_test_util.h"
#include "elfw_reports.h"
#include "file_worker.h"

using namespace elftest;
using HFile::CFileWorker;
using kelvo::test::TempDir;
using kelvo::test::WriteFile;

namespace {

constexpr int kElfRounds = 2500;
constexpr int kRecordRounds = 1000;

// Each round's mutant as a new file under the same name: truncating the last one would
// wait for the disk to take its bytes first (the file system writes out a file that is
// rewritten in place when it is closed).
void WriteMutant(const std::string& path, const std::string& bytes) {
    std::remove(path.c_str());
    WriteFile(path, bytes);
}

bool FullSweep() {
    const char* sweep = std::getenv("KELVO_FULL_SWEEP");
    return sweep && std::string(sweep) == "1";
}

// Keeps the reads of Exercise from being optimised away.
volatile uint64_t g_Sink;

// A value that tends to break size and offset arithmetic.
uint64_t NastyValue(std::mt19937_64& rng) {
    static const uint64_t kValues[] = {0, 1, 2, 0x7F, 0x80, 0xFF, 0xFFFF, 0xFFFF0000, 0x7FFFFFFF, 0x80000000,
                                       0xFFFFFFFF, 0x100000000ull, ~0ull, ~0ull - 1, 0x8000000000000000ull};
    return (rng() % 3 == 0) ? rng() : kValues[rng() % (sizeof kValues / sizeof kValues[0])];
}

std::string Mutate(const std::string& original, const ELF_FILE* layout, std::mt19937_64& rng) {
    std::string b = original;
    const int kind = static_cast<int>(rng() % 6);
    auto put = [&](uint64_t at, uint64_t value, int width) {
        for (int i = 0; i < width && at + i < b.size(); i++) b[at + i] = static_cast<char>(value >> (8 * i));
    };
    // Places where the reader takes offsets and counts from: the ELF header, the
    // section and program header tables and the symbol table.
    auto structured = [&]() -> uint64_t {
        switch (rng() % 4) {
            case 0: return rng() % 64;
            case 1: return layout->header->e_shoff + rng() % (layout->sectionCount * layout->header->e_shentsize + 1);
            case 2: return layout->header->e_phoff + rng() % (layout->header->e_phnum * layout->header->e_phentsize + 1);
            default: {
                const Elf64_Shdr& s = layout->sections[layout->symtabIndex];
                return s.sh_offset + rng() % (s.sh_size + 1);
            }
        }
    };
    switch (kind) {
        case 0:  // flip a few bytes anywhere
            for (int n = 1 + static_cast<int>(rng() % 16); n > 0; n--) b[rng() % b.size()] ^= static_cast<char>(1 + rng() % 255);
            break;
        case 1:
        case 2:
        case 3: {  // rewrite fields of the tables
            for (int n = 1 + static_cast<int>(rng() % 4); n > 0; n--) {
                static const int kWidths[] = {1, 2, 4, 8};
                put(structured(), NastyValue(rng), kWidths[rng() % 4]);
            }
            break;
        }
        case 4:  // truncate
            b.resize(rng() % b.size());
            break;
        default:  // truncate inside the last tables, then flip
            b.resize(b.size() - rng() % std::min<size_t>(b.size(), 4096));
            if (!b.empty()) b[rng() % b.size()] ^= 0x5A;
            break;
    }
    return b;
}

// Every query, with indexes and addresses in and out of range.
void Exercise(ELF_FILE* f, std::mt19937_64& rng) {
    uint64_t sink = 0;
    const uint32_t sections = ELF_GetNumSections(f);
    for (uint32_t i = 0; i <= sections && i < 4000; i++) {
        if (const char* n = ELF_GetSectionName(f, i)) sink += static_cast<uint8_t>(n[0]);
        const uint8_t* d = ELF_GetSectionData(f, i);
        const uint64_t size = ELF_GetSectionSize(f, i);
        if (d && size) sink += d[0] + d[size - 1];
        sink += ELF_GetSectionAddr(f, i) + ELF_GetSectionFlags(f, i) + ELF_GetSectionType(f, i);
        sink += static_cast<uint64_t>(ELF_GetSegmentIndexOfSection(f, i));
        ELF_RELOC r;
        for (uint32_t e = 0; e < 64 && ELF_GetRelocEntry(f, i, e, &r) == 0; e++) sink += r.offset;
    }
    for (uint32_t i = 0; i <= ELF_GetNumProgramHeaders(f); i++) {
        const uint8_t* d = ELF_GetSegmentData(f, i);
        if (d) sink += d[0] + d[ELF_GetSegmentFileSize(f, i) - 1];
        sink += ELF_GetSegmentMemSize(f, i) + ELF_GetSegmentFlags(f, i) + ELF_GetSegmentSectionOffset(i);
    }
    const uint32_t syms = ELF_GetNumElfSyms(f);
    for (uint32_t i = 0; i <= syms && i < 20000; i++) {
        if (const char* n = ELF_GetElfSymName(f, i)) sink += static_cast<uint8_t>(n[0]);
        const ELF_SYM_HANDLE h = ELF_GetElfSymHandle(f, i);
        sink += ELF_GetSymAddr(h) + ELF_GetSymSize(h) + ELF_GetSymBinding(h) + ELF_GetSymSectionIndex(h);
        if (i % 7 == 0)
            if (const char* n = ELF_GetSymNameDemangled(h)) sink += static_cast<uint8_t>(n[0]);
    }
    for (int i = 0; i < 64; i++) {
        const uint64_t a = (i % 2) ? NastyValue(rng) : (syms ? ELF_SymAddress(&f->symbols[rng() % syms]) + rng() % 64 : rng());
        sink += static_cast<uint64_t>(ELF_FindElfSymByAddr(f, a, static_cast<int>(i & 2)));
        sink += static_cast<uint64_t>(ELF_FindSym(f, a, static_cast<int>(i & 4), static_cast<unsigned>(rng() % 17)));
        uint64_t off = 0;
        sink += ELF_GetNextSectionStart(a, &off) + off;
        uint32_t rs = 0, re = 0;
        sink += static_cast<uint64_t>(ELF_FindRelocAtAddr(a, &rs, &re));
        const char* name = nullptr;
        uint64_t symAddr = 0;
        sink += static_cast<uint64_t>(ELF_GetRelocSymbol(a, a, &name, &symAddr));
        if (const uint8_t* d = ELF_GetFileDataByAddr(a, a + 4)) sink += d[0] + d[3];
    }
    sink += ELF_GetEntryAddr(f);
    g_Sink = sink;
}

TEST(ElfFuzz, MutatedFixturesNeverCrashTheReader) {
    int opened = 0, refused = 0;
    TempDir dir;
    const std::string path = (dir / "mutant.elf").string();
    for (const char* name : {"arm_le", "arm_be", "arm_cpp_O0", "rv64"}) {
        const ElfFixture& fx = Fixture(name);
        KELVO_REQUIRE_PEER(std::string(fx.path));
        const std::string original = Bytes(fx.path);
        ParserSession session(fx.codeAlignment);
        ELF_FILE* layout = ELF_Open(fx.path, 0);
        ASSERT_NE(layout, nullptr);
        std::mt19937_64 rng(0xE1F + opened);
        LogCapture log;
        for (int round = 0; round < kElfRounds; round++) {
            SCOPED_TRACE(std::string(name) + " round " + std::to_string(round));
            WriteMutant(path, Mutate(original, layout, rng));
            // Every round reads the ELF side; the debugging data, which the
            // next case mutates on its own, is loaded in a sample of them
            // (every second round with KELVO_FULL_SWEEP=1).
            const int withDwarf = round % (FullSweep() ? 2 : 25) == 1;
            ELF_FILE* f = ELF_Open(path.c_str(), withDwarf);
            ASSERT_EQ(ELF_OpenBusy, 0);
            if (!f) {
                refused++;
                ASSERT_FALSE(session.Codes().empty());  // a refusal always says why
                session.Clear();
                continue;
            }
            opened++;
            Exercise(f, rng);
            if (round % 10 == 0) {
                ELFW_PrintSegments();
                ELFW_PrintSections(round % 20 == 0);
                // The image loaders over the same file: opened beside the layout file.
                CFileWorker::GetInstance()->GetElfSegments(f);
            }
            ELF_Close(f);
            ASSERT_EQ(ELF_CloseBusy, 0);
            session.Clear();
            log.Clear();
        }
        // The file kept open all along was never disturbed.
        EXPECT_TRUE(ELF_IsFileValid(layout));
        EXPECT_EQ(std::memcmp(layout->image, original.data(), original.size()), 0);
    }
    // Both outcomes occurred often, so both paths were exercised.
    std::printf("ELF mutants: %d opened, %d refused\n", opened, refused);
    EXPECT_GT(opened, kElfRounds);
    EXPECT_GT(refused, kElfRounds / 2);
}

// Bytes inside the debugging sections: the DWARF loader must report, never
// crash or hang, whatever the units, line programs, macros and frames say.
std::string MutateDebugSections(const std::string& original, const ELF_FILE* layout, std::mt19937_64& rng) {
    std::string b = original;
    std::vector<const Elf64_Shdr*> debug;
    for (uint32_t i = 0; i < layout->sectionCount; i++) {
        const char* name = ELF_GetSectionName(layout, i);
        const Elf64_Shdr& s = layout->sections[i];
        if (name && std::strncmp(name, ".debug_", 7) == 0 && s.sh_size && s.sh_offset + s.sh_size <= b.size())
            debug.push_back(&s);
    }
    if (debug.empty()) return b;
    for (int n = 1 + static_cast<int>(rng() % 12); n > 0; n--) {
        const Elf64_Shdr& s = *debug[rng() % debug.size()];
        const uint64_t at = s.sh_offset + rng() % s.sh_size;
        if (rng() % 2)
            b[at] ^= static_cast<char>(1 + rng() % 255);
        else
            for (int i = 0; i < 4 && at + i < s.sh_offset + s.sh_size; i++) b[at + i] = static_cast<char>(NastyValue(rng) >> (8 * i));
    }
    return b;
}

// A fixed seeded sample by default (seconds); KELVO_FULL_SWEEP=1 runs the
// long sweep that found libdwarf's double free on corrupt range lists.
TEST(ElfFuzz, MutatedDebugInfoNeverCrashesTheDwarfLoader) {
    const int kRounds = FullSweep() ? 150 : 8;
    TempDir dir;
    const std::string path = (dir / "mutant.elf").string();
    int loaded = 0;
    for (const char* name : {"arm_cpp_O2", "arm_cpp_dw4", "rv64"}) {
        const ElfFixture& fx = Fixture(name);
        KELVO_REQUIRE_PEER(std::string(fx.path));
        const std::string original = Bytes(fx.path);
        ParserSession session(fx.codeAlignment);
        ELF_FILE* layout = ELF_Open(fx.path, 0);
        ASSERT_NE(layout, nullptr);
        std::mt19937_64 rng(0xD3A4F + loaded);
        LogCapture log;
        for (int round = 0; round < kRounds; round++) {
            SCOPED_TRACE(std::string(name) + " round " + std::to_string(round));
            WriteMutant(path, MutateDebugSections(original, layout, rng));
            ELF_FILE* f = ELF_Open(path.c_str(), 1);
            ASSERT_NE(f, nullptr) << "the ELF side is intact";
            loaded++;
            uint64_t sink = 0;
            for (uint32_t i = 0; i < ELF_GetNumFuncs(f); i++) {
                const ELF_SYM_HANDLE fn = ELF_GetFunc(f, i);
                if (const char* n = ELF_GetDieName(f, ELF_GetDieByHandle(fn))) sink += static_cast<uint8_t>(n[0]);
                // Every query on what a corrupted unit left: texts, sizes, ranges,
                // locations, frames and the locals' and members' own answers.
                ELF_ADDR_RANGE ranges[4]{};
                const uint32_t nr = ELF_GetSymAddrRanges(fn, 4, ranges);
                const uint64_t pc = nr ? ranges[0].start : 0;
                sink += nr + ELF_GetSymSize(fn) + static_cast<uint8_t>(ELF_GetSymDeclFile(fn)[0]);
                if (const char* t = ELF_GetSymTypeText(fn)) sink += static_cast<uint8_t>(t[0]);
                sink += ELF_GetSymLocation(fn, pc).count + ELF_GetCfaRule(f, pc).count + ELF_GetFrameSize(f, pc);
                ELF_SYM_LOC rules[16];
                sink += ELF_GetRegisterRules(f, pc, 16, rules) + ELF_GetAncestors(fn, 0, nullptr);
                for (uint32_t j = 0; j < ELF_GetNumLocals(fn) && j < 8; j++) {
                    const ELF_SYM_HANDLE v = ELF_GetLocal(fn, j);
                    sink += ELF_GetSymLocation(v, pc).count + ELF_GetSymSize(v) + ELF_GetSymDeclLine(v);
                    if (const char* t = ELF_GetSymTypeText(v)) sink += static_cast<uint8_t>(t[0]);
                }
            }
            for (uint32_t i = 0; i < ELF_GetNumTypes(f) && i < 64; i++) {
                const ELF_SYM_HANDLE t = ELF_GetType(f, i);
                sink += ELF_GetSymSize(t) + ELF_GetSymArrayInfo(ELF_GetTypeRef(t)).totalSize;
                for (uint32_t j = 0; j < ELF_GetNumMembers(t) && j < 16; j++) {
                    const ELF_SYM_HANDLE m = ELF_GetMember(t, j);
                    sink += ELF_GetSymBitOffset(m) + ELF_GetSymLocation(m, 0).count;
                }
                sink += ELF_FindMember(t, "x", 0, nullptr, 0);
            }
            ELF_LINE_INFO row{};
            for (uint32_t i = 0; i < ELF_GetNumSrcLinesOf(f); i++)
                if (ELF_GetLineEntry(f, i, &row) == 0) sink += row.address + static_cast<uint8_t>(row.path[0]);
            for (uint32_t i = 0; i < ELF_GetNumMacros(f); i++) sink += static_cast<uint8_t>(ELF_GetMacro(f, i)->text[0]);
            g_Sink = sink;
            ELF_Close(f);
            session.Clear();
            log.Clear();
        }
        ELF_Close(layout);
    }
    EXPECT_EQ(loaded, 3 * kRounds);
}

// Location and range lists whose entries run past their unit: operands, a location's
// counted expression, a list a DIE names in the middle of an entry. libdwarf reads
// past the section on such a list (found by fuzz_elf, whose input is kept in
// fuzz/corpus/elf); the reader refuses the list and answers the rest. A number of
// 2^35 - 1 (five bytes of LEB128) at every eleventh place of each list section, one
// place per file.
TEST(ElfFuzz, DamagedListEntriesNeverReachLibdwarf) {
    TempDir dir;
    const std::string path = (dir / "mutant.elf").string();
    int mutants = 0;
    for (const char* name : {"arm_c_O2", "rv64"}) {
        const ElfFixture& fx = Fixture(name);
        KELVO_REQUIRE_PEER(std::string(fx.path));
        const std::string original = Bytes(fx.path);
        ParserSession session(fx.codeAlignment);
        ELF_FILE* layout = ELF_Open(fx.path, 0);
        ASSERT_NE(layout, nullptr);
        LogCapture log;
        for (const char* section : {".debug_loclists", ".debug_rnglists"}) {
            const int32_t index = ELF_FindSectionByName(layout, section);
            ASSERT_GE(index, 0) << name << " " << section;
            const Elf64_Shdr& s = layout->sections[index];
            for (uint64_t at = 12; at + 5 <= s.sh_size; at += 11) {
                SCOPED_TRACE(std::string(name) + " " + section + " + " + std::to_string(at));
                std::string b = original;
                b.replace(s.sh_offset + at, 5, "\xFF\xFF\xFF\xFF\x7F");
                WriteMutant(path, b);
                ELF_FILE* f = ELF_Open(path.c_str(), 1);
                ASSERT_NE(f, nullptr) << "the ELF side is intact";
                mutants++;
                uint64_t sink = 0;
                for (uint32_t i = 0; i < ELF_GetNumFuncs(f); i++) {
                    const ELF_SYM_HANDLE fn = ELF_GetFunc(f, i);
                    ELF_ADDR_RANGE ranges[4]{};
                    const uint32_t nr = ELF_GetSymAddrRanges(fn, 4, ranges);
                    const uint64_t pc = nr ? ranges[0].start : 0;
                    sink += nr + ELF_GetSymLocation(fn, pc).count;
                    for (uint32_t j = 0; j < ELF_GetNumLocals(fn) && j < 16; j++)
                        sink += ELF_GetSymLocation(ELF_GetLocal(fn, j), pc).count;
                }
                g_Sink = sink;
                ELF_Close(f);
                session.Clear();
                log.Clear();
            }
        }
        ELF_Close(layout);
    }
    EXPECT_GT(mutants, 100);
}

// Location expressions that libdwarf gives up on after their first operation: the
// second is one no DWARF version defines (0xFF, and 0xC0 of the unassigned range).
// Every DW_AT_location block readelf lists gets the damage (DW_OP_lit0 first); reading
// each variable's location reports libdwarf's error, and nothing libdwarf built of
// the expressions outlives the file (the leak checker of the ASan build ends the run).
TEST(ElfFuzz, DamagedLocationExpressionsLeaveNothingBehind) {
    TempDir dir;
    const std::string path = (dir / "mutant.elf").string();
    const struct {
        const char* fixture;
        uint8_t second;  // the operation after DW_OP_lit0
    } kCases[] = {{"arm_c_O0", 0xFF}, {"arm_c_O0", 0xC0}, {"arm_cpp_dw4", 0xFF}, {"arm_cpp_dw4", 0xC0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.fixture) + " second operation " + std::to_string(c.second));
        const ElfFixture& fx = Fixture(c.fixture);
        ELFTEST_REQUIRE(fx, readelf);
        std::string b = Bytes(fx.path);
        ParserSession session(fx.codeAlignment);
        uint64_t info = 0;
        {
            ELF_FILE* layout = ELF_Open(fx.path, 0);
            ASSERT_NE(layout, nullptr);
            const int32_t index = ELF_FindSectionByName(layout, ".debug_info");
            ASSERT_GE(index, 0);
            info = layout->sections[index].sh_offset;
            ELF_Close(layout);
        }
        // "    <10e>   DW_AT_location    : 5 byte block: 3 14 9c 0 0 ..." (the attribute's
        // offset; a block of fewer than 128 bytes has a one-byte length before it).
        int damaged = 0;
        std::istringstream dump(RunPeer({PeersOf(fx).readelf, "--debug-dump=info", fx.path}));
        for (std::string line; std::getline(dump, line);) {
            unsigned long long at = 0;
            unsigned length = 0;
            const size_t attr = line.find("DW_AT_location");
            if (attr == std::string::npos || std::sscanf(line.c_str(), " <%llx>", &at) != 1) continue;
            if (std::sscanf(line.c_str() + attr, "DW_AT_location : %u byte block:", &length) != 1 || length < 2 ||
                length > 127)
                continue;
            b[info + at + 1] = 0x30;
            b[info + at + 2] = static_cast<char>(c.second);
            damaged++;
        }
        ASSERT_GT(damaged, 10);
        WriteMutant(path, b);
        ELF_FILE* f = ELF_Open(path.c_str(), 1);
        ASSERT_NE(f, nullptr);
        session.Clear();
        int read = 0;
        uint64_t sink = 0;
        auto readLocation = [&](ELF_SYM_HANDLE h, uint64_t pc) {
            sink += ELF_GetSymLocation(h, pc).count;
            read++;
        };
        for (uint32_t i = 0; i < ELF_GetNumGlobalVars(f); i++) readLocation(ELF_GetGlobalVar(f, i), 0);
        for (uint32_t i = 0; i < ELF_GetNumFuncs(f); i++) {
            const ELF_SYM_HANDLE fn = ELF_GetFunc(f, i);
            ELF_ADDR_RANGE ranges[1]{};
            const uint64_t pc = ELF_GetSymAddrRanges(fn, 1, ranges) ? ranges[0].start : 0;
            for (uint32_t j = 0; j < ELF_GetNumLocals(fn); j++) readLocation(ELF_GetLocal(fn, j), pc);
        }
        g_Sink = sink;
        EXPECT_GT(read, 10);
        EXPECT_FALSE(session.Codes().empty()) << "the damaged expressions are reported";
        ELF_Close(f);
    }
}

std::string MutateText(const std::string& original, std::mt19937_64& rng) {
    std::string t = original;
    static const char kChars[] = "0123456789ABCDEFabcdefSX:\r\n \t\xA0\x00G";
    for (int n = 1 + static_cast<int>(rng() % 8); n > 0 && !t.empty(); n--) {
        const size_t at = rng() % t.size();
        switch (rng() % 4) {
            case 0: t[at] = kChars[rng() % (sizeof kChars - 1)]; break;
            case 1: t.erase(at, 1 + rng() % 40); break;
            case 2: t.insert(at, 1 + rng() % 3, kChars[rng() % (sizeof kChars - 1)]); break;
            default: t.resize(at); break;
        }
    }
    return t;
}

TEST(ElfFuzz, MutatedRecordFilesNeverCrashTheLoaders) {
    const ElfFixture& fx = Fixture("arm_c_O0");
    ELFTEST_REQUIRE(fx, objcopy);
    TempDir dir;
    LogCapture log;
    CFileWorker* worker = CFileWorker::GetInstance();
    int failed = 0, loaded = 0;
    for (const char* fmt : {"ihex", "srec"}) {
        const std::string src = (dir / "src.txt").string();
        RunPeer({PeersOf(fx).objcopy, "-O", fmt, fx.path, src});
        const std::string original = kelvo::test::ReadFile(src);
        const QString path = QString::fromStdString((dir / (fmt[0] == 'i' ? "m.hex" : "m.srec")).string());
        std::mt19937_64 rng(fmt[0]);
        for (int round = 0; round < kRecordRounds; round++) {
            SCOPED_TRACE(std::string(fmt) + " round " + std::to_string(round));
            WriteMutant(path.toStdString(), MutateText(original, rng));
            int32_t bad = 0;
            const DataSegmentList segments = worker->LoadRecordFile(path, &bad);
            for (const DataSegment& s : segments) ASSERT_EQ(s.size, static_cast<uint64_t>(s.data.size()));
            (bad == -1 ? loaded : failed)++;
            log.Clear();
        }
    }
    std::printf("record mutants: %d loaded, %d failed\n", loaded, failed);
    EXPECT_GT(failed, kRecordRounds / 2);
    EXPECT_GT(loaded, 0);
}

}  // namespace
