// The ELF reader against binutils: headers, sections, program headers, symbols
// and relocations of every cross-built fixture equal what readelf, nm and
// addr2line say; the big-endian build reads like its little-endian twin; bad
// files are refused with their error code.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>

#include "elf_arena.h"
#include "elf_file.h"
#include "elf_message.h"
#include "elf_names.h"
#include "elf_open.h"
#include "elf_program_tables.h"
#include "elf_query.h"
#include "elf_symbols.h"
#include "elf_test_util.h"

using namespace elftest;
using kelvo::test::TempDir;
using kelvo::test::WriteFile;

namespace {

// Base 0 lets the prefix choose the radix: "0x8000" reads as hexadecimal and "52" as decimal. An
// empty string makes std::stoull throw, so a header line that readelf did not print shows up as a
// failed test, not as a zero.
uint64_t HexValue(const std::string& s) { return std::stoull(s, nullptr, 0); }
// Cuts at the first space because readelf puts a unit after the number: "52 (bytes into file)"
// becomes "52" and gives 52. Without a space, find returns npos and the whole string is converted.
uint64_t LeadingNumber(const std::string& s) { return std::stoull(s.substr(0, s.find(' ')), nullptr, 0); }

// The parameter is one cross-built fixture, so each TEST_P below runs once per entry of
// AllFixtures(). A test makes its ParserSession with the fixture's code alignment first and then
// calls Open, which needs that session to look at the reported codes.
class ElfReader : public ::testing::TestWithParam<ElfFixture> {
protected:
    // Uses EXPECT because gtest's ASSERT macros return from the function without a value and so do
    // not compile here. A failed open therefore still returns null, and the caller must stop with
    // its own ASSERT_NE before using the file.
    ELF_FILE* Open(ParserSession& session) {
        ELF_FILE* f = ELF_Open(GetParam().path, 0);
        EXPECT_NE(f, nullptr);
        // The -gz build's compressed debugging sections are reported (63, 64);
        // any other file opens without a message.
        std::vector<int> codes = session.Codes();
        // The codes are filtered in a local copy and for this one fixture, so a 63 or 64 from any
        // other build still fails the check below.
        if (std::string(GetParam().name) == "arm_c_gz")
            std::erase_if(codes, [](int c) { return c == 63 || c == 64; });
        EXPECT_TRUE(codes.empty());
        return f;
    }
};

TEST_P(ElfReader, HeaderEqualsReadelf) {
    const ElfFixture& fx = GetParam();
    ELFTEST_REQUIRE(fx, readelf);
    ParserSession session(fx.codeAlignment);
    ELF_FILE* f = Open(session);
    ASSERT_NE(f, nullptr);
    // The map is read with operator[], so a key that readelf did not print gives an empty string:
    // the comparisons of text then take their other branch, while the numeric helpers throw.
    auto h = ParseHeader(RunPeer({PeersOf(fx).readelf, "-hW", fx.path}));
    // The header is read through the 64-bit struct for both file classes, so the fields of a
    // 32-bit file must have been widened when it was opened.
    const Elf64_Ehdr* e = f->header;
    EXPECT_EQ(ELF_GetFileClass(f), h["Class"] == "ELF64" ? 2 : 1);
    // The reader's own numbering is 1 for big-endian and 0 for little-endian, which differs from
    // the EI_DATA values in the file.
    EXPECT_EQ(ELF_GetByteOrder(f), h["Data"].find("big endian") != std::string::npos ? 1 : 0);
    EXPECT_EQ(e->e_type, ET_EXEC);
    EXPECT_EQ(e->e_entry, HexValue(h["Entry point address"]));
    EXPECT_EQ(e->e_phoff, LeadingNumber(h["Start of program headers"]));
    EXPECT_EQ(e->e_shoff, LeadingNumber(h["Start of section headers"]));
    // readelf follows the flag word with a decoded list, as in "0x5000200, Version5 EABI". Cutting
    // at the comma leaves the number; with no comma the whole text is taken.
    EXPECT_EQ(e->e_flags, HexValue(h["Flags"].substr(0, h["Flags"].find(','))));
    EXPECT_EQ(e->e_ehsize, LeadingNumber(h["Size of this header"]));
    EXPECT_EQ(e->e_phentsize, LeadingNumber(h["Size of program headers"]));
    EXPECT_EQ(e->e_phnum, LeadingNumber(h["Number of program headers"]));
    EXPECT_EQ(e->e_shentsize, LeadingNumber(h["Size of section headers"]));
    EXPECT_EQ(ELF_GetNumSections(f), LeadingNumber(h["Number of section headers"]));
    EXPECT_EQ(e->e_shstrndx, LeadingNumber(h["Section header string table index"]));
    // e_entry keeps the raw value with its Thumb bit, while the query returns the instruction
    // address. With an alignment of 2 the mask is ~1, so 0x8001 gives 0x8000; with an alignment of
    // 1 nothing is cleared. The mask needs the alignment to be a power of two.
    EXPECT_EQ(ELF_GetEntryAddr(f), e->e_entry & ~uint64_t(fx.codeAlignment - 1));
    EXPECT_EQ(ELF_GetFileImage(f), f->image);
    EXPECT_EQ(f->fileSize, Bytes(fx.path).size());
    // The image must stay byte for byte what is on disk. Values brought into host byte order or
    // widened therefore have to live outside it, which matters most for the big-endian build.
    EXPECT_EQ(std::memcmp(f->image, Bytes(fx.path).data(), f->fileSize), 0);
}

TEST_P(ElfReader, SectionsEqualReadelf) {
    const ElfFixture& fx = GetParam();
    ELFTEST_REQUIRE(fx, readelf);
    ParserSession session(fx.codeAlignment);
    ELF_FILE* f = Open(session);
    ASSERT_NE(f, nullptr);
    const auto rows = ParseSections(RunPeer({PeersOf(fx).readelf, "-SW", fx.path}));
    // Has to be an ASSERT: the loop below indexes f->sections with readelf's row numbers, which is
    // in range only when both counts agree.
    ASSERT_EQ(rows.size(), ELF_GetNumSections(f));
    // Type names missing from this table are skipped by the count() test in the loop. The
    // 0x7000000x values lie in the processor-specific range, where meaning depends on the machine,
    // which is why ARM and RISC-V attributes can share 0x70000003.
    const std::map<std::string, uint32_t> types = {{"NULL", SHT_NULL},     {"PROGBITS", SHT_PROGBITS},
                                                   {"SYMTAB", SHT_SYMTAB}, {"STRTAB", SHT_STRTAB},
                                                   {"RELA", SHT_RELA},     {"NOBITS", SHT_NOBITS},
                                                   {"REL", SHT_REL},       {"INIT_ARRAY", SHT_INIT_ARRAY},
                                                   {"FINI_ARRAY", SHT_FINI_ARRAY},
                                                   {"ARM_EXIDX", 0x70000001}, {"ARM_ATTRIBUTES", 0x70000003},
                                                   {"RISCV_ATTRIBUTES", 0x70000003}};
    // Checked in both directions: a letter must be present exactly when its bit is set. Letters
    // that readelf prints but that are not in this list are not compared.
    const std::pair<char, uint64_t> flagLetters[] = {{'W', SHF_WRITE},   {'A', SHF_ALLOC}, {'X', SHF_EXECINSTR},
                                                     {'M', SHF_MERGE},   {'S', SHF_STRINGS}, {'I', SHF_INFO_LINK},
                                                     {'L', SHF_LINK_ORDER}, {'G', SHF_GROUP}, {'T', SHF_TLS},
                                                     {'C', SHF_COMPRESSED}};
    for (const SectionRow& r : rows) {
        SCOPED_TRACE(r.name);
        const Elf64_Shdr& s = f->sections[r.index];
        EXPECT_STREQ(ELF_GetSectionName(f, r.index), r.name.c_str());
        // Section names need not be unique and a lookup by name may settle on an earlier section,
        // so the result is compared with an upper bound and not with the row's own index.
        EXPECT_EQ(ELF_FindSectionByName(f, r.name.c_str()) <= static_cast<int32_t>(r.index), true);
        EXPECT_EQ(ELF_GetSectionAddr(f, r.index), r.addr);
        EXPECT_EQ(s.sh_offset, r.off);
        EXPECT_EQ(ELF_GetSectionSize(f, r.index), r.size);
        EXPECT_EQ(s.sh_entsize, r.es);
        EXPECT_EQ(s.sh_link, r.link);
        EXPECT_EQ(s.sh_info, r.info);
        EXPECT_EQ(s.sh_addralign, r.align);
        if (types.count(r.type)) {
            EXPECT_EQ(ELF_GetSectionType(f, r.index), types.at(r.type));
        }
        for (auto [letter, bit] : flagLetters)
            EXPECT_EQ((ELF_GetSectionFlags(f, r.index) & bit) != 0, r.flags.find(letter) != std::string::npos)
                << letter;
        // A section with bytes must point straight into the image at its file offset, without a
        // copy. NOBITS must give null, because its offset has no bytes behind it. For an empty
        // section of another type the pointer is left open.
        const uint8_t* data = ELF_GetSectionData(f, r.index);
        if (r.type == "NOBITS" || r.size == 0)
            EXPECT_TRUE(r.type != "NOBITS" || data == nullptr);
        else
            EXPECT_EQ(data, f->image + r.off);
    }
    // One past the last index is the first invalid one. The name query answers null and the
    // address query all ones, since 0 is a valid section address and could not mark a failure.
    EXPECT_EQ(ELF_GetSectionName(f, ELF_GetNumSections(f)), nullptr);
    EXPECT_EQ(ELF_GetSectionAddr(f, ELF_GetNumSections(f)), ~0ull);
    EXPECT_EQ(ELF_FindSectionByName(f, ".no_such_section"), -1);
    EXPECT_EQ(ELF_FindSectionByName(f, nullptr), -1);
    // These indexes are stored in the file object and must agree with a fresh lookup by name. When
    // a section is absent both sides are -1, so the same lines hold for builds with and without
    // debugging data.
    EXPECT_EQ(f->symtabIndex, ELF_FindSectionByName(f, ".symtab"));
    EXPECT_EQ(f->strtabIndex, ELF_FindSectionByName(f, ".strtab"));
    EXPECT_EQ(f->debugInfoIndex, ELF_FindSectionByName(f, ".debug_info"));
    EXPECT_EQ(f->debugTypesIndex, ELF_FindSectionByName(f, ".debug_types"));  // only the DWARF 4 type-unit build has one
    EXPECT_EQ(f->symtabShndxIndex, -1);
}

TEST_P(ElfReader, ProgramHeadersEqualReadelf) {
    const ElfFixture& fx = GetParam();
    ELFTEST_REQUIRE(fx, readelf);
    ParserSession session(fx.codeAlignment);
    ELF_FILE* f = Open(session);
    ASSERT_NE(f, nullptr);
    const auto rows = ParseSegments(RunPeer({PeersOf(fx).readelf, "-lW", fx.path}));
    ASSERT_EQ(rows.size(), ELF_GetNumProgramHeaders(f));
    for (uint32_t i = 0; i < rows.size(); i++) {
        const SegmentRow& r = rows[i];
        SCOPED_TRACE(i);
        const Elf64_Phdr* p = ELF_GetProgramHeader(f, i);
        ASSERT_NE(p, nullptr);
        // Only LOAD and TLS have their type compared; for other segments the type name is passed
        // over, but offsets, addresses, sizes, alignment and flags are still checked.
        if (r.type == "LOAD") {
            EXPECT_EQ(p->p_type, PT_LOAD);
        } else if (r.type == "TLS") {
            EXPECT_EQ(p->p_type, PT_TLS);
        }
        EXPECT_EQ(p->p_offset, r.offset);
        EXPECT_EQ(p->p_vaddr, r.vaddr);
        EXPECT_EQ(p->p_paddr, r.paddr);
        EXPECT_EQ(ELF_GetSegmentFileSize(f, i), r.filesz);
        EXPECT_EQ(ELF_GetSegmentMemSize(f, i), r.memsz);
        EXPECT_EQ(p->p_align, r.align);
        // readelf writes E where the ELF constant is called PF_X. "R E" thus becomes PF_R | PF_X,
        // which is 4 | 1 = 5.
        const uint32_t flags = (r.flags.find('R') != std::string::npos ? PF_R : 0) |
                               (r.flags.find('W') != std::string::npos ? PF_W : 0) |
                               (r.flags.find('E') != std::string::npos ? PF_X : 0);
        // Called with a null file on purpose: the query must then still answer for the file this
        // test has just opened.
        EXPECT_EQ(ELF_GetSegmentFlags(nullptr, i), flags);
        const uint8_t* data = ELF_GetSegmentData(f, i);
        // A segment without file bytes must give null even though readelf prints an offset for it;
        // otherwise a caller could read bytes that belong to something else.
        EXPECT_EQ(data, r.filesz ? f->image + r.offset : nullptr);
    }
    EXPECT_EQ(ELF_GetProgramHeader(f, static_cast<uint32_t>(rows.size())), nullptr);
    EXPECT_EQ(ELF_GetSegmentMemSize(f, static_cast<uint32_t>(rows.size())), 0u);
}

TEST_P(ElfReader, SymbolsEqualReadelf) {
    const ElfFixture& fx = GetParam();
    ELFTEST_REQUIRE(fx, readelf);
    ParserSession session(fx.codeAlignment);
    ELF_FILE* f = Open(session);
    ASSERT_NE(f, nullptr);
    const auto rows = ParseSymbols(RunPeer({PeersOf(fx).readelf, "-sW", fx.path}));
    // readelf lists the null symbol at index 0 too, so once the counts agree a row's position
    // equals the symbol index and both can be walked with the same i.
    ASSERT_EQ(rows.size(), ELF_GetNumElfSyms(f));
    const std::map<std::string, unsigned> types = {{"NOTYPE", STT_NOTYPE}, {"OBJECT", STT_OBJECT},
                                                   {"FUNC", STT_FUNC},     {"SECTION", STT_SECTION},
                                                   {"FILE", STT_FILE},     {"TLS", STT_TLS}};
    const std::map<std::string, unsigned> binds = {{"LOCAL", STB_LOCAL}, {"GLOBAL", STB_GLOBAL}, {"WEAK", STB_WEAK}};
    uint32_t fileSymbols = 0;
    for (uint32_t i = 0; i < rows.size(); i++) {
        const SymbolRow& r = rows[i];
        SCOPED_TRACE(r.name);
        const Elf64_Sym* s = ELF_GetElfSym(f, i);
        ASSERT_NE(s, nullptr);
        // st_info packs two values: the low four bits hold the type and the high four the binding.
        // 0x12 is type 2 (FUNC) with binding 1 (GLOBAL).
        const unsigned type = s->st_info & 0xF;
        ASSERT_TRUE(types.count(r.type)) << r.type;
        EXPECT_EQ(type, types.at(r.type));
        EXPECT_EQ(s->st_info >> 4, binds.at(r.bind));
        // The value of a file symbol is replaced by its table index when the file is read, so
        // readelf's value cannot be compared. The same branch proves that fileSyms lists these
        // symbols in table order; the ASSERT_LT keeps the index inside that list.
        if (type == STT_FILE) {
            EXPECT_EQ(s->st_value, i);  // file symbols carry their own index
            ASSERT_LT(fileSymbols, f->fileSymCount);
            EXPECT_EQ(f->fileSyms[fileSymbols++], s);
        } else {
            EXPECT_EQ(s->st_value, r.value);
        }
        if (r.size != 0) {
            EXPECT_EQ(s->st_size, r.size);  // sizes of 0 are inferred (below)
        }
        // readelf prints reserved section indexes as words. UND is 0, ABS and COM are the reserved
        // constants, and anything else must be a decimal index or std::stoll throws.
        const int64_t ndx = r.ndx == "UND" ? 0 : r.ndx == "ABS" ? SHN_ABS : r.ndx == "COM" ? SHN_COMMON : std::stoll(r.ndx);
        EXPECT_EQ(ELF_GetElfSymSectionIndex(f, i), ndx);
        // Section symbols usually have no name of their own and readelf may show the section's
        // name instead, so the two texts need not agree.
        if (type != STT_SECTION) {
            EXPECT_STREQ(ELF_GetElfSymName(f, i), r.name.c_str());
        }

        // The handle goes through the checked queries, and their answers must match the symbol
        // they stand for. The top 12 bits are the tag 0xB23. The size is expected after
        // ELF_ClipSize, not as the raw st_size.
        const ELF_SYM_HANDLE h = ELF_GetElfSymHandle(f, i);
        EXPECT_EQ(h >> 52, 0xB23u);
        EXPECT_EQ(ELF_GetSymAddr(h), ELF_SymAddress(s));
        EXPECT_EQ(ELF_GetSymBinding(h), s->st_info >> 4);
        EXPECT_EQ(ELF_GetSymSize(h), ELF_ClipSize(s->st_value, s->st_size));
        EXPECT_EQ(ELF_GetSymSectionIndex(h), ndx);
        // Names starting with "_Z" are mangled C++ names, which the demangled query is meant to
        // change. All other names have to come back as they are.
        if (type != STT_SECTION && type != STT_FILE && r.name.rfind("_Z", 0) != 0) {
            EXPECT_STREQ(ELF_GetSymNameDemangled(h), r.name.c_str());
        }
    }
    EXPECT_EQ(fileSymbols, f->fileSymCount);
    // The count itself is the first index outside the table. The pointer query gives null and the
    // handle query 0, which HandlesAreChecked uses as one of its refused handles.
    EXPECT_EQ(ELF_GetElfSym(f, f->elfSymCount), nullptr);
    EXPECT_EQ(ELF_GetElfSymHandle(f, f->elfSymCount), 0u);

    // The address view holds every symbol once, in address order.
    std::set<const Elf64_Sym*> seen;
    for (uint32_t i = 0; i < f->elfSymCount; i++) {
        // A set of pointers detects repeats: if one symbol stood in the view twice, another would
        // be missing and the set would end up smaller than elfSymCount. Equal addresses are
        // allowed, so neighbours are compared with LE.
        seen.insert(f->sortedSyms[i]);
        if (i) {
            EXPECT_LE(ELF_SymAddress(f->sortedSyms[i - 1]), ELF_SymAddress(f->sortedSyms[i]));
        }
    }
    EXPECT_EQ(seen.size(), f->elfSymCount);
}

TEST_P(ElfReader, FunctionListEqualsNm) {
    const ElfFixture& fx = GetParam();
    ELFTEST_REQUIRE(fx, nm);
    ParserSession session(fx.codeAlignment);
    ELF_FILE* f = Open(session);
    ASSERT_NE(f, nullptr);
    const auto syms = ParseSymbols(RunPeer({PeersOf(fx).readelf, "-sW", fx.path}));
    // One entry per distinct address of the named function symbols, ascending.
    std::set<uint64_t> expected;
    // Clearing the low bits before the insert folds symbols for the same code into one entry: with
    // an alignment of 2, 0x8101 and 0x8100 both become 0x8100. The ordered set also supplies the
    // ascending order that the reader's list must have.
    for (const SymbolRow& r : syms)
        if (r.type == "FUNC" && !r.name.empty() && r.name[0] != '$' && r.name[0] != '?')
            expected.insert(r.value & ~uint64_t(fx.codeAlignment - 1));
    std::vector<uint64_t> ours;
    // The sorted list holds symbol table indexes, not addresses, so each position is first turned
    // into an index, then into a symbol and last into its address.
    for (uint32_t n = 0; n < ELF_GetNumSortedElfSyms(f); n++)
        ours.push_back(ELF_SymAddress(ELF_GetElfSym(f, static_cast<uint32_t>(ELF_GetSortedElfSymIndex(f, n)))));
    EXPECT_EQ(ours, std::vector<uint64_t>(expected.begin(), expected.end()));
    // Past the last position the answer is -1, because 0 is a valid symbol index.
    EXPECT_EQ(ELF_GetSortedElfSymIndex(f, ELF_GetNumSortedElfSyms(f)), -1);

    // nm -n -S: at each of those addresses the symbol found is one nm names there,
    // and its size is nm's when nm gives one.
    std::map<uint64_t, std::map<std::string, uint64_t>> nmAt;  // address -> name -> size (0: none)
    for (const std::string& line : kelvo::test::SplitLines(RunPeer({PeersOf(fx).nm, "-n", "-S", fx.path}))) {
        std::istringstream in(line);
        std::vector<std::string> w;
        for (std::string x; in >> x;) w.push_back(x);
        // With -S a sized symbol has four words (address, size, type, name) and one without a size
        // has three. Undefined symbols have no address and give two words, so they drop out. Both
        // numbers are hexadecimal without a prefix, hence the explicit base 16.
        if (w.size() == 4) nmAt[std::stoull(w[0], nullptr, 16)][w[3]] = std::stoull(w[1], nullptr, 16);
        if (w.size() == 3) nmAt[std::stoull(w[0], nullptr, 16)][w[2]] = 0;
    }
    for (const uint64_t a : expected) {
        // The last argument is 1 here, where the address is a function's start, and 0 in
        // SymbolAtAddressEqualsAddr2line, where it may lie in the middle of one. Several names may
        // share the address; the one found must be among those nm lists there.
        const int64_t idx = ELF_FindElfSymByAddr(f, a, 1);
        ASSERT_GE(idx, 0) << std::hex << a;
        const std::string name = ELF_GetElfSymName(f, static_cast<uint32_t>(idx));
        ASSERT_TRUE(nmAt[a].count(name)) << name << " at " << std::hex << a;
        // A stored 0 means nm printed no size. The reader infers one in that case, so there is
        // nothing to compare it with.
        if (nmAt[a][name]) {
            EXPECT_EQ(ELF_GetElfSym(f, static_cast<uint32_t>(idx))->st_size, nmAt[a][name]) << name;
        }
    }
}

TEST_P(ElfReader, SymbolAtAddressEqualsAddr2line) {
    const ElfFixture& fx = GetParam();
    ELFTEST_REQUIRE(fx, addr2line);
    ParserSession session(fx.codeAlignment);
    ELF_FILE* f = Open(session);
    ASSERT_NE(f, nullptr);
    // The start, middle and last instruction of every sized function.
    std::vector<uint64_t> addresses;
    for (uint32_t n = 0; n < f->funcSymCount; n++) {
        const Elf64_Sym* s = f->funcSyms[n];
        const uint64_t a = ELF_SymAddress(s);
        // Leaves out functions too short to have separate first and last instructions. A size of 0
        // would also make the subtraction below land before the start of the function.
        if (s->st_size < 2 * fx.codeAlignment) continue;
        // The middle is rounded down to an instruction boundary. For a = 0x8100, size 10 and
        // alignment 2 the three addresses are 0x8100, 0x8104 (0x8105 rounded down) and 0x8108.
        const uint64_t mid = (a + s->st_size / 2) & ~uint64_t(fx.codeAlignment - 1);
        addresses.insert(addresses.end(), {a, mid, a + s->st_size - fx.codeAlignment});
    }
    ASSERT_FALSE(addresses.empty());
    std::vector<std::string> argv = {PeersOf(fx).addr2line, "-a", "-f", "-p", "-i", "-e", fx.path};
    for (uint64_t a : addresses) {
        std::ostringstream s;
        s << "0x" << std::hex << a;
        argv.push_back(s.str());
    }
    // "0x...: name at file:line", then " (inlined by) outer at ..." lines: the
    // last name is the function that holds the address.
    std::vector<std::string> outer;
    for (const std::string& line : kelvo::test::SplitLines(RunPeer(argv))) {
        const bool inlined = line.find("(inlined by) ") != std::string::npos;
        // 13 is the length of "(inlined by) " with its space, and 2 that of ": " after the
        // address. Cutting at " at " then drops the file and line, so "0x00008100: main at a.c:9"
        // leaves "main".
        std::string rest = inlined ? line.substr(line.find("(inlined by) ") + 13) : line.substr(line.find(": ") + 2);
        rest = rest.substr(0, rest.find(" at "));
        // An inlined line overwrites the last entry instead of adding one. If "Clamp" is followed
        // by "(inlined by) Run", the entry ends as "Run", the function whose symbol covers the
        // address. This also keeps one entry per queried address.
        if (inlined)
            outer.back() = rest;
        else
            outer.push_back(rest);
    }
    // The loop pairs names with addresses by position, so a missing or surplus output line would
    // shift all later comparisons.
    ASSERT_EQ(outer.size(), addresses.size());
    int compared = 0;
    for (size_t i = 0; i < addresses.size(); i++) {
        if (outer[i] == "??") continue;  // no debugging data (C library)
        const int64_t idx = ELF_FindElfSymByAddr(f, addresses[i], 0);
        ASSERT_GE(idx, 0);
        const std::string ours = ELF_GetElfSymName(f, static_cast<uint32_t>(idx));
        // A compiler's clone ("scale.constprop.0") carries the name of its origin;
        // aliases (complete and base constructors, the RISC-V register save entry
        // points) share one address, and the list keeps one of them.
        bool alias = false;
        // Looks for any symbol that has addr2line's name and lies at the address of the symbol
        // found. The scan over the whole table is needed because the function list keeps one name
        // per address.
        for (uint32_t k = 0; k < f->elfSymCount && !alias; k++)
            alias = outer[i] == ELF_GetElfSymName(f, k) &&
                    ELF_SymAddress(&f->symbols[k]) == ELF_SymAddress(&f->symbols[idx]);
        // The dot added to the origin's name matters: "scale." matches "scale.constprop.0" but not
        // an unrelated "scaled".
        EXPECT_TRUE(ours == outer[i] || ours.rfind(outer[i] + ".", 0) == 0 || alias)
            << std::hex << addresses[i] << ": " << ours << " vs " << outer[i];
        compared++;
    }
    EXPECT_GT(compared, 6);
}

TEST_P(ElfReader, RelocationsEqualReadelf) {
    const ElfFixture& fx = GetParam();
    ELFTEST_REQUIRE(fx, readelf);
    ParserSession session(fx.codeAlignment);
    ELF_FILE* f = Open(session);
    ASSERT_NE(f, nullptr);
    // The file class decides how r_info is split: 32-bit files keep the type in the low 8 bits and
    // the symbol above them, 64-bit files use 32 bits for each. A 32-bit info of 0x1F02 is type 2
    // and symbol 31.
    const bool is64 = ELF_GetFileClass(f) == 2;
    const auto sections = ParseRelocs(RunPeer({PeersOf(fx).readelf, "-rW", fx.path}));
    for (const auto& [name, rows] : sections) {
        SCOPED_TRACE(name);
        const int32_t sec = ELF_FindSectionByName(f, name.c_str());
        ASSERT_GE(sec, 0);
        for (uint32_t i = 0; i < rows.size(); i++) {
            ELF_RELOC r;
            ASSERT_EQ(ELF_GetRelocEntry(f, static_cast<uint32_t>(sec), i, &r), 0);
            EXPECT_EQ(r.offset, rows[i].offset) << i;
            EXPECT_EQ(r.type, is64 ? (rows[i].info & 0xFFFFFFFF) : (rows[i].info & 0xFF)) << i;
            EXPECT_EQ(r.symbolIndex, is64 ? (rows[i].info >> 32) : (rows[i].info >> 8)) << i;
        }
        ELF_RELOC r;
        // One past the last entry gives -1. Callers can therefore loop until the result is no
        // longer 0, as the big-endian twin test does.
        EXPECT_EQ(ELF_GetRelocEntry(f, static_cast<uint32_t>(sec), static_cast<uint32_t>(rows.size()), &r), -1);
    }
    // Files without relocations make the loop above do nothing. These two builds must have some,
    // so that the comparison is known to have run.
    if (std::string(fx.name) == "arm_be" || std::string(fx.name) == "arm_le") {
        EXPECT_FALSE(sections.empty());
    }
    // A section of another type gives 0 and an all-zero entry.
    ELF_RELOC r{1, 2, 3, 4};
    // The entry starts with nonzero values, so the zeros read below prove that the call wrote to
    // it and did not merely return 0.
    EXPECT_EQ(ELF_GetRelocEntry(f, static_cast<uint32_t>(f->symtabIndex), 0, &r), 0);
    EXPECT_EQ(r.offset, 0u);
    EXPECT_EQ(r.type, 0u);
}

// gtest needs the returned name to be unique and made of letters, digits and underscores, so a
// fixture's name has to keep to that as well.
std::string FixtureName(const ::testing::TestParamInfo<ElfFixture>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Fixtures, ElfReader, ::testing::ValuesIn(AllFixtures()), FixtureName);

// ---------------------------------------------------------------------------

TEST(ElfReaderTwins, BigEndianReadsLikeItsLittleEndianTwin) {
    const ElfFixture& be = Fixture("arm_be");
    const ElfFixture& le = Fixture("arm_le");
    KELVO_REQUIRE_PEER(std::string(be.path));
    KELVO_REQUIRE_PEER(std::string(le.path));
    // Both twins are open together in one session, so this also runs the reader with two files of
    // different byte order loaded at once.
    ParserSession session(2);
    ELF_FILE* b = ELF_Open(be.path, 0);
    ELF_FILE* l = ELF_Open(le.path, 0);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(ELF_GetByteOrder(b), 1);
    EXPECT_EQ(ELF_GetByteOrder(l), 0);
    EXPECT_EQ(b->header->e_entry, l->header->e_entry);
    EXPECT_EQ(b->header->e_machine, l->header->e_machine);
    ASSERT_EQ(b->elfSymCount, l->elfSymCount);
    // Raw fields are compared instead of query results, which shows that the conversion to host
    // order happened in the stored symbols. Equal indexes must name equal symbols, and the
    // relocation check below relies on that when it compares symbolIndex.
    for (uint32_t i = 0; i < b->elfSymCount; i++) {
        const Elf64_Sym &x = b->symbols[i], &y = l->symbols[i];
        SCOPED_TRACE(ELF_GetElfSymName(l, i));
        EXPECT_STREQ(ELF_GetElfSymName(b, i), ELF_GetElfSymName(l, i));
        EXPECT_EQ(x.st_value, y.st_value);
        EXPECT_EQ(x.st_size, y.st_size);
        EXPECT_EQ(x.st_info, y.st_info);
        EXPECT_EQ(x.st_shndx, y.st_shndx);
    }
    ASSERT_EQ(ELF_GetNumProgramHeaders(b), ELF_GetNumProgramHeaders(l));
    for (uint32_t i = 0; i < ELF_GetNumProgramHeaders(b); i++) {
        const Elf64_Phdr *x = ELF_GetProgramHeader(b, i), *y = ELF_GetProgramHeader(l, i);
        EXPECT_EQ(x->p_type, y->p_type);
        EXPECT_EQ(x->p_vaddr, y->p_vaddr);
        EXPECT_EQ(x->p_paddr, y->p_paddr);
        EXPECT_EQ(x->p_filesz, y->p_filesz);
        EXPECT_EQ(x->p_memsz, y->p_memsz);
        EXPECT_EQ(x->p_flags, y->p_flags);
    }
    // The relocations of the code name the same places and symbols.
    const int32_t rb = ELF_FindSectionByName(b, ".rel.text"), rl = ELF_FindSectionByName(l, ".rel.text");
    ASSERT_GE(rb, 0);
    ASSERT_GE(rl, 0);
    ELF_RELOC x, y;
    // The little-endian file controls the loop, which ends at the -1 that comes after its last
    // entry. The big-endian file must then have an entry at the same index.
    for (uint32_t i = 0; ELF_GetRelocEntry(l, static_cast<uint32_t>(rl), i, &y) == 0; i++) {
        ASSERT_EQ(ELF_GetRelocEntry(b, static_cast<uint32_t>(rb), i, &x), 0);
        EXPECT_EQ(x.offset, y.offset);
        EXPECT_EQ(x.type, y.type);
        EXPECT_EQ(x.symbolIndex, y.symbolIndex);
    }
}

// A copy of a fixture with some bytes changed.
struct Patched {
    // Must stay declared before path: members are initialised in declaration order, and path is
    // built from this folder.
    TempDir dir;
    std::string path;
    std::string bytes;
    explicit Patched(const ElfFixture& fx) : path((dir / "patched.elf").string()), bytes(Bytes(fx.path)) {}
    // Overwrites in place and does not grow the buffer, so offset plus the size of T must lie
    // within bytes. T sets how many bytes are written; a wrong width would spill into the next
    // field or leave part of the old value.
    template <typename T>
    void Put(size_t offset, T value, bool bigEndian = false) {
        for (size_t i = 0; i < sizeof(T); i++) {
            // For the 16-bit value 0x1234, little-endian uses shifts 0 and 8 and stores 34 12;
            // big-endian uses 8 and 0 and stores 12 34.
            const size_t shift = 8 * (bigEndian ? sizeof(T) - 1 - i : i);
            bytes[offset + i] = static_cast<char>(static_cast<uint64_t>(value) >> shift);
        }
    }
    // Changes live in memory until this call, so it has to come after the last Put and before the
    // file is opened.
    void Save() { WriteFile(path, bytes); }
};

TEST(ElfReaderFaults, BadFilesAreRefusedWithTheirCode) {
    const ElfFixture& fx = Fixture("arm_le");
    KELVO_REQUIRE_PEER(std::string(fx.path));
    // The lambdas capture nothing and so convert to plain function pointers. Their numbers are
    // offsets in the 32-bit header: 16 e_type, 20 e_version, 28 e_phoff, 42 e_phentsize and 46
    // e_shentsize. The file is cut to 40 bytes because that header takes 52, and the entry sizes
    // 20 and 8 are below the 40 and 32 bytes of a section and a program header.
    struct Case {
        const char* what;
        int code;
        void (*patch)(Patched&);
    } cases[] = {
        {"no magic", 65, [](Patched& p) { p.bytes[1] = 'X'; }},
        {"relocatable object", 66, [](Patched& p) { p.Put<uint16_t>(16, ET_REL); }},
        {"class none", 67, [](Patched& p) { p.bytes[EI_CLASS] = 0; }},
        {"data encoding 3", 68, [](Patched& p) { p.bytes[EI_DATA] = 3; }},
        {"ident version", 69, [](Patched& p) { p.bytes[EI_VERSION] = 2; }},
        {"file version 0", 70, [](Patched& p) { p.Put<uint32_t>(20, 0); }},
        {"empty file", 73, [](Patched& p) { p.bytes.clear(); }},
        {"shorter than its header", 73, [](Patched& p) { p.bytes.resize(40); }},
        {"section table past the end", 73, [](Patched& p) { p.bytes.resize(p.bytes.size() - 100); }},
        {"program headers past the end", 73, [](Patched& p) { p.Put<uint32_t>(28, 0x7FFFFFF0); }},
        {"section entries too small", 73, [](Patched& p) { p.Put<uint16_t>(46, 20); }},
        {"program entries too small", 73, [](Patched& p) { p.Put<uint16_t>(42, 8); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Patched p(fx);
        c.patch(p);
        p.Save();
        ParserSession session(2);
        EXPECT_EQ(ELF_Open(p.path.c_str(), 0), nullptr);
        // Exactly one code is expected: the first failed check ends the open, and no follow-on
        // messages may appear.
        EXPECT_EQ(session.Codes(), std::vector<int>{c.code});
        // A refused file must leave no trace in the global state. A slot still taken would use up
        // one of the two places, and a busy flag left at 1 would make later checked queries answer
        // as if no file were open.
        EXPECT_EQ(ELF_FileSlots[0], nullptr);
        EXPECT_EQ(ELF_FileSlots[1], nullptr);
        EXPECT_EQ(ELF_OpenBusy, 0);
        EXPECT_EQ(ELF_CloseBusy, 0);
        EXPECT_EQ(ELF_LastOpenedFile, nullptr);
    }
    ParserSession session(2);
    TempDir dir;
    EXPECT_EQ(ELF_Open((dir / "missing.elf").c_str(), 0), nullptr);
    EXPECT_EQ(ELF_Open(dir.path().c_str(), 1), nullptr);  // a folder
    EXPECT_EQ(session.Codes(), (std::vector<int>{72, 72}));
    EXPECT_EQ(ELF_GetArena(0)->blockIndex, -1);  // nothing of the failed opens stays
    // Without a receiver the failures are silent and change nothing.
    ELF_MessageCallback = nullptr;
    EXPECT_EQ(ELF_Open((dir / "missing.elf").c_str(), 0), nullptr);
}

// A section header that claims more than the file holds (a damaged file) is
// read within bounds: a loaded section within the bytes of the segment that
// loads it, any other within the file, a section without bytes within the
// address space. readelf shows the declared sizes, which the reader keeps for
// the report; the code table (what the code analysis walks) takes the bounds.
TEST(ElfReaderFaults, SectionsAreBoundedByTheirSegmentTheFileAndTheAddressSpace) {
    const ElfFixture& fx = Fixture("arm_le");
    ELFTEST_REQUIRE(fx, readelf);
    const std::string original = Bytes(fx.path);
    const auto rows = ParseSections(RunPeer({PeersOf(fx).readelf, "-SW", fx.path}));
    const auto segments = ParseSegments(RunPeer({PeersOf(fx).readelf, "-lW", fx.path}));
    const auto row = [&](const std::string& name) {
        // A missing section is recorded as a failure and answered with an empty row, because the
        // lambda returns a value and cannot use ASSERT.
        const auto it = std::find_if(rows.begin(), rows.end(), [&](const SectionRow& r) { return r.name == name; });
        EXPECT_NE(it, rows.end()) << name;
        return it == rows.end() ? SectionRow{} : *it;
    };
    const SectionRow text = row(".text"), info = row(".debug_info"), bss = row(".bss");
    uint64_t segmentEnd = 0;  // file offset where the bytes of the segment loading .text end
    for (const SegmentRow& seg : segments)
        if (seg.type == "LOAD" && text.off >= seg.offset && text.off < seg.offset + seg.filesz) segmentEnd = seg.offset + seg.filesz;
    // Also catches the case where no LOAD segment covers .text, since segmentEnd is then still 0.
    // Otherwise it states that the whole of .text lies inside the segment's file bytes.
    ASSERT_GT(segmentEnd, text.off + text.size - 1);
    // Assembles the little-endian e_shoff at offset 32 of the 32-bit header. The uint8_t casts are
    // needed because char may be signed: a byte of 0x90 would otherwise widen to 0xFFFFFF90 and
    // spoil the upper bits.
    const uint32_t shoff = uint32_t(uint8_t(original[32])) | uint32_t(uint8_t(original[33])) << 8 |
                           uint32_t(uint8_t(original[34])) << 16 | uint32_t(uint8_t(original[35])) << 24;
    // A section header takes 40 bytes in a 32-bit file, so sh_size (20) of section 3 lies at shoff
    // + 140.
    const auto field = [&](const SectionRow& r, size_t at) { return shoff + 40 * r.index + at; };  // Elf32_Shdr
    const struct {
        const char* what;
        SectionRow section;
        size_t field;     // sh_addr 12, sh_offset 16, sh_size 20
        uint32_t value;
        // How the values arise: an overlong section is cut to what remains from its offset to the
        // end of its segment or file; an offset beyond the file leaves 0 bytes; and from address
        // 0xFFFFFF00 there are 0x100 bytes left up to 2^32.
        uint64_t bounded; // the size the reader reads
    } cases[] = {
        {"code past its segment", text, 20, 0x7FFFFFFF, segmentEnd - text.off},
        {"debugging data past the file", info, 20, 0x7FFFFFFF, original.size() - info.off},
        {"bytes beyond the file", info, 16, 0x7FFFFF00, 0},
        {"no bytes, past the address space", bss, 12, 0xFFFFFF00, 0x100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Patched p(fx);
        p.Put<uint32_t>(field(c.section, c.field), c.value);
        // Moving the address alone might change nothing, as a small .bss could fit into the last
        // 0x100 bytes. Claiming 0x1000 makes sure that the bound has to apply.
        if (c.field == 12) p.Put<uint32_t>(field(c.section, 20), 0x1000);
        p.Save();
        // readelf runs again on the patched copy, because the declared sizes must be those of the
        // changed headers and not the ones read at the start.
        const auto patchedRows = ParseSections(RunPeer({PeersOf(fx).readelf, "-SW", p.path}));
        ParserSession session(2);
        ELF_FILE* f = ELF_Open(p.path.c_str(), 1);
        ASSERT_NE(f, nullptr);
        for (const SectionRow& r : patchedRows) {
            EXPECT_EQ(ELF_GetDeclaredSectionSize(f, r.index), r.size) << r.name;
            // Sections other than the patched one must keep their full size, so bounding one
            // section may not affect its neighbours.
            if (r.index != c.section.index) EXPECT_EQ(ELF_GetSectionSize(f, r.index), r.size) << r.name;
        }
        EXPECT_EQ(ELF_GetSectionSize(f, c.section.index), c.bounded);
        if (c.section.name == ".text") {
            // The code table is searched by section index, as its positions need not follow the
            // section table. The ASSERT after it stops the test before the end pointer could be
            // read.
            const auto code = std::find_if(ELF_CodeSections, ELF_CodeSections + ELF_CodeSectionCount,
                                           [&](const ELF_SECTION_RANGE& r) { return r.index == c.section.index; });
            ASSERT_NE(code, ELF_CodeSections + ELF_CodeSectionCount);
            EXPECT_EQ(code->size, c.bounded);
        }
        ELF_Close(f);
    }
    // An intact file keeps every declared size.
    ParserSession session(2);
    ELF_FILE* f = ELF_Open(fx.path, 0);
    ASSERT_NE(f, nullptr);
    // Null means that no section had to be cut, so code that reads this array directly has to
    // expect null for an intact file.
    EXPECT_EQ(f->declaredSectionSizes, nullptr);
    ELF_Close(f);
}

TEST(ElfReaderFaults, ThirdOpenFailsAndLeavesBothFiles) {
    const ElfFixture& fx = Fixture("arm_le");
    KELVO_REQUIRE_PEER(std::string(fx.path));
    ParserSession session(2);
    ELF_FILE* a = ELF_Open(fx.path, 1);
    ELF_FILE* b = ELF_Open(fx.path, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Two slots are all there is, and opening the same path again does not share one: both slots
    // already hold this very file, and the third open fails with 71.
    EXPECT_EQ(ELF_Open(fx.path, 0), nullptr);
    EXPECT_EQ(session.Codes(), std::vector<int>{71});
    EXPECT_TRUE(ELF_IsFileValid(a));
    EXPECT_TRUE(ELF_IsFileValid(b));
    EXPECT_EQ(ELF_LastOpenedFile, b);
    // Two opens of one path must still be told apart, and the open time is what differs between
    // them.
    EXPECT_NE(a->openTime, b->openTime);
    ELF_Close(b);
    // Closing the last opened file clears this pointer; it does not fall back to the other file,
    // although that one is still loaded.
    EXPECT_EQ(ELF_LastOpenedFile, nullptr);
    EXPECT_TRUE(ELF_IsFileValid(a));
    // Each slot has its own arena, and a blockIndex of -1 means that it holds no block. Closing
    // the file in slot 1 empties that arena and leaves the one of slot 0 in use.
    EXPECT_EQ(ELF_GetArena(1)->blockIndex, -1);  // the second file's memory is back
    EXPECT_GT(ELF_GetArena(0)->blockIndex, -1);
    ELF_Close(a);
    EXPECT_FALSE(ELF_IsFileValid(a));
    ELF_Close(nullptr);
    ELF_CloseIfLoaded(nullptr);
}

TEST(ElfReaderFaults, ExtendedSectionNumbering) {
    for (const char* name : {"arm_le", "arm_be"}) {
        const ElfFixture& fx = Fixture(name);
        KELVO_REQUIRE_PEER(std::string(fx.path));
        SCOPED_TRACE(name);
        const bool be = std::string(name) == "arm_be";
        Patched p(fx);
        ParserSession session(2);
        // The unpatched file is opened first to learn the real count, name table index and table
        // offset from the reader. It is closed again before the patched copy is opened.
        ELF_FILE* orig = ELF_Open(fx.path, 0);
        ASSERT_NE(orig, nullptr);
        const uint32_t count = ELF_GetNumSections(orig);
        const uint32_t shstr = orig->header->e_shstrndx;
        const uint64_t shoff = orig->header->e_shoff;
        ELF_Close(orig);
        // e_shnum 0 and e_shstrndx SHN_XINDEX: the values live in section 0.
        p.Put<uint16_t>(48, 0, be);
        p.Put<uint16_t>(50, SHN_XINDEX, be);
        p.Put<uint32_t>(shoff + 20, count, be);  // sh_size of section 0
        p.Put<uint32_t>(shoff + 24, shstr, be);  // sh_link of section 0
        p.Save();
        ELF_FILE* f = ELF_Open(p.path.c_str(), 0);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(ELF_GetNumSections(f), count);
        EXPECT_EQ(f->shstrIndex, shstr);
        // Names can be read only if the string table index was taken from section 0, so this shows
        // that the replaced value is really used and not merely stored.
        EXPECT_STREQ(ELF_GetSectionName(f, 1), ".text");
        EXPECT_GT(ELF_GetNumElfSyms(f), 10u);
        EXPECT_TRUE(session.Codes().empty());
    }
}

TEST(ElfReaderFaults, CompressedSectionsWarnOnce) {
    const ElfFixture& fx = Fixture("arm_le");
    KELVO_REQUIRE_PEER(std::string(fx.path));
    ParserSession session(2);
    ELF_FILE* orig = ELF_Open(fx.path, 0);
    ASSERT_NE(orig, nullptr);
    const uint64_t shoff = orig->header->e_shoff;
    const int32_t info = ELF_FindSectionByName(orig, ".debug_info");
    const int32_t line = ELF_FindSectionByName(orig, ".debug_line");
    ELF_Close(orig);
    Patched p(fx);
    // Offset 8 in a 32-bit section header is sh_flags. The write replaces the whole flag word, and
    // the section's bytes stay as they were, so the messages come from the flag alone.
    p.Put<uint32_t>(shoff + 40 * info + 8, SHF_COMPRESSED);
    p.Put<uint32_t>(shoff + 40 * line + 8, SHF_COMPRESSED);
    p.Save();
    // Compressed sections are a reason to report, not to refuse: the file still opens.
    EXPECT_NE(ELF_Open(p.path.c_str(), 0), nullptr);
    EXPECT_EQ(session.Codes(), (std::vector<int>{63, 64}));
}

TEST(ElfReaderFaults, HandlesAreChecked) {
    const ElfFixture& fx = Fixture("arm_le");
    KELVO_REQUIRE_PEER(std::string(fx.path));
    ParserSession session(2);
    ELF_FILE* f = ELF_Open(fx.path, 0);
    ASSERT_NE(f, nullptr);
    const int64_t main = ELF_FindSymByDemangledName("main");
    ASSERT_GE(main, 0);
    const ELF_SYM_HANDLE h = ELF_GetElfSymHandle(f, static_cast<uint32_t>(main));
    // The layout in one value: tag 0xB23 in bits 63-52, bit 51 for a symbol table entry, slot 0 in
    // bit 49, and the index in the low 32 bits. For index 25 the handle is 0xB238000000000019.
    EXPECT_EQ(h, 0xB238000000000000ull | static_cast<uint64_t>(main));
    EXPECT_NE(ELF_GetSymAddr(h), ~0ull);
    // Most entries differ from the valid handle in a single respect, so a check that is dropped
    // from the decoder shows up as one particular failing value.
    const ELF_SYM_HANDLE bad[] = {
        0,
        h | ELF_HANDLE_BAD_SLOT_BIT,                   // bit 50
        h ^ (1ull << 60),                              // another tag
        h & ~ELF_HANDLE_ELFSYM_BIT,                    // a debugging entry, not a symbol
        (h & ~0xFFFFFFFFull) | f->elfSymCount,         // index past the table
        h | (1ull << 49),                              // slot 1 holds nothing
        h | (1ull << 40),                              // bits 47-32 must be 0
    };
    for (ELF_SYM_HANDLE x : bad) {
        SCOPED_TRACE(x);
        // The failure values lie outside what a real symbol gives where possible. The binding is a
        // four-bit field and ends at 15, so 16 cannot be genuine, and -1 is no section index.
        EXPECT_EQ(ELF_GetSymAddr(x), ~0ull);
        EXPECT_EQ(ELF_GetSymSize(x), 0u);
        EXPECT_EQ(ELF_GetSymBinding(x), 16u);
        EXPECT_EQ(ELF_GetSymSectionIndex(x), -1);
        EXPECT_EQ(ELF_GetSymNameDemangled(x), nullptr);
    }
    // While a file is being opened or closed, checked queries answer none.
    ELF_OpenBusy = 1;
    EXPECT_EQ(ELF_GetSymAddr(h), ~0ull);
    EXPECT_EQ(ELF_GetNumElfSyms(f), 0u);
    EXPECT_EQ(ELF_IsFileValid(f), 0);
    ELF_CloseIfLoaded(f);  // does nothing while busy
    ELF_OpenBusy = 0;
    EXPECT_EQ(ELF_IsFileValid(f), 1);
    ELF_CloseIfLoaded(f);
    EXPECT_EQ(ELF_GetSymAddr(h), ~0ull);  // closed
}

TEST(ElfReaderSizes, MissingSizesAreInferred) {
    // Every function and data object of the RV32 and ARM programs gets its size
    // zeroed in the file: the reader infers them from the next symbol or the end
    // of the section, as readelf's own values show.
    for (const char* name : {"arm_le", "rv32"}) {
        const ElfFixture& fx = Fixture(name);
        ELFTEST_REQUIRE(fx, readelf);
        SCOPED_TRACE(name);
        const auto rows = ParseSymbols(RunPeer({PeersOf(fx).readelf, "-sW", fx.path}));
        const auto sections = ParseSections(RunPeer({PeersOf(fx).readelf, "-SW", fx.path}));
        uint64_t symtabOff = 0;
        for (const SectionRow& s : sections)
            if (s.name == ".symtab") symtabOff = s.off;
        Patched p(fx);
        const uint64_t align = fx.codeAlignment;
        // Only functions carry the Thumb bit in their value. Masking an object as well would move
        // one at an odd address down by a byte.
        auto addrOf = [&](const SymbolRow& r) { return r.type == "FUNC" ? r.value & ~(align - 1) : r.value; };
        std::vector<uint32_t> zeroed;
        for (const SymbolRow& r : rows) {
            if ((r.type != "FUNC" && r.type != "OBJECT") || r.size == 0) continue;
            // A 32-bit symbol takes 16 bytes and has st_size at offset 8, so the size of symbol 5
            // lies at symtabOff + 88. Symbols whose size is already 0 are skipped, because there
            // is no value to hold the result against.
            p.Put<uint32_t>(symtabOff + 16 * r.num + 8, 0);
            zeroed.push_back(r.num);
        }
        p.Save();
        ParserSession session(fx.codeAlignment);
        ELF_FILE* f = ELF_Open(p.path.c_str(), 0);
        ASSERT_NE(f, nullptr);
        for (uint32_t num : zeroed) {
            const SymbolRow& r = rows[num];
            SCOPED_TRACE(r.name);
            const uint64_t a = addrOf(r);
            const SectionRow& sec = sections[std::stoul(r.ndx)];
            // The end of the section is the fallback when no suitable symbol follows, and it also
            // keeps symbols of later sections from being taken.
            uint64_t end = sec.addr + sec.size;
            // Functions end at the next function, objects at the next symbol of any kind.
            for (const SymbolRow& o : rows) {
                if (o.num == num || o.type == "FILE" || o.type == "SECTION") continue;
                if (r.type == "FUNC" && o.type != "FUNC") continue;
                const uint64_t oa = addrOf(o);
                // Keeps the nearest address strictly above the start. Aliases at the same address
                // are passed over, as they would give a size of 0. For a function at 0x8100 with
                // others at 0x8120 and 0x8140, end becomes 0x8120 and the size 0x20.
                if (oa > a && oa < end) end = oa;
            }
            const uint64_t inferred = f->symbols[num].st_size;
            EXPECT_EQ(inferred, end - a);
            EXPECT_GE(inferred, r.size);  // never less than the compiler's own size
        }
    }
}

TEST(ElfReaderSizes, ImplausibleSizesAreRefused) {
    const ElfFixture& fx = Fixture("rv32");
    ELFTEST_REQUIRE(fx, readelf);
    const auto rows = ParseSymbols(RunPeer({PeersOf(fx).readelf, "-sW", fx.path}));
    const auto sections = ParseSections(RunPeer({PeersOf(fx).readelf, "-SW", fx.path}));
    uint64_t symtabOff = 0, shoff = 0;
    for (const SectionRow& s : sections)
        if (s.name == ".symtab") symtabOff = s.off;
    shoff = LeadingNumber(ParseHeader(RunPeer({PeersOf(fx).readelf, "-hW", fx.path}))["Start of section headers"]);
    // The last function of .text loses its size and .text claims 20 MB, as a
    // loaded section without bytes in the file (one with bytes is cut to what the
    // file holds for it, which no inferred size passes, and so is one that also
    // claims to be code).
    const SymbolRow* last = nullptr;
    // The function with the highest address is needed: no function follows it, so its inferred
    // size runs to the end of the section, which is the value the test inflates.
    for (const SymbolRow& r : rows)
        if (r.type == "FUNC" && sections[std::stoul(r.ndx)].name == ".text" && (!last || r.value > last->value))
            last = &r;
    ASSERT_NE(last, nullptr);
    const uint32_t text = std::stoul(last->ndx);
    Patched p(fx);
    p.Put<uint32_t>(symtabOff + 16 * last->num + 8, 0);
    // Within the 40-byte section header, offset 4 is sh_type, 8 is sh_flags and 20 is sh_size.
    p.Put<uint32_t>(shoff + 40 * text + 4, SHT_NOBITS);
    p.Put<uint32_t>(shoff + 40 * text + 8, SHF_ALLOC);
    p.Put<uint32_t>(shoff + 40 * text + 20, 20000000);
    p.Save();
    ParserSession session(fx.codeAlignment);
    // The callback is a plain function pointer and cannot capture, so the lines are kept in a
    // function-local static. Code 0 marks the messages of interest here; other codes are ignored.
    struct Log {
        static void Collect(const ELF_MESSAGE* m) {
            if (m->code == 0) Lines().push_back(m->text);
        }
        static std::vector<std::string>& Lines() {
            static std::vector<std::string> l;
            return l;
        }
    };
    // The static list outlives a single run of the test, so lines from an earlier repetition have
    // to go first.
    Log::Lines().clear();
    ELF_MessageCallback = Log::Collect;
    ELF_FILE* f = ELF_Open(p.path.c_str(), 0);
    ASSERT_NE(f, nullptr);
    // The size stays 0 when the check refuses the inferred value; it is not cut down to some
    // limit.
    EXPECT_EQ(f->symbols[last->num].st_size, 0u);
    char want[128];
    std::snprintf(want, sizeof want, "Symbol at address %llX: did not pass allocation size sanity check",
                  static_cast<unsigned long long>(last->value & ~uint64_t(1)));
    EXPECT_EQ(Log::Lines(), std::vector<std::string>{want});
}

}  // namespace

namespace {

TEST(ElfReaderSizes, OneFunctionPerAddressBySizeThenIndex) {
    // The complete and base constructors of Shape share an address and a size:
    // the lower index stays. A larger size wins whatever the order.
    const ElfFixture& fx = Fixture("arm_cpp_O0");
    ELFTEST_REQUIRE(fx, readelf);
    const auto rows = ParseSymbols(RunPeer({PeersOf(fx).readelf, "-sW", fx.path}));
    const auto sections = ParseSections(RunPeer({PeersOf(fx).readelf, "-SW", fx.path}));
    uint64_t symtabOff = 0;
    for (const SectionRow& s : sections)
        if (s.name == ".symtab") symtabOff = s.off;
    // 0 can stand for "not found", because index 0 is the reserved null symbol and has no name.
    uint32_t c1 = 0, c2 = 0;
    for (const SymbolRow& r : rows) {
        if (r.name == "_ZN5kelvo6shapes5ShapeC1Ei") c1 = r.num;
        if (r.name == "_ZN5kelvo6shapes5ShapeC2Ei") c2 = r.num;
    }
    ASSERT_TRUE(c1 && c2);
    ASSERT_EQ(rows[c1].value, rows[c2].value);
    const uint32_t low = std::min(c1, c2), high = std::max(c1, c2);
    const uint64_t size = rows[c1].size;
    // The larger size is given to the higher index once and to the lower index once. That
    // separates the two rules: if index alone decided, the second case would fail, and if the last
    // symbol seen won, the first and third would.
    struct Case {
        uint64_t lowSize, highSize;
        uint32_t kept;
    } cases[] = {{size, size, low}, {size, size + 8, high}, {size + 8, size, low}};
    for (const Case& c : cases) {
        Patched p(fx);
        p.Put<uint32_t>(symtabOff + 16 * low + 8, static_cast<uint32_t>(c.lowSize));
        p.Put<uint32_t>(symtabOff + 16 * high + 8, static_cast<uint32_t>(c.highSize));
        p.Save();
        ParserSession session(2);
        ELF_FILE* f = ELF_Open(p.path.c_str(), 0);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(ELF_FindElfSymByAddr(f, rows[c1].value & ~1ull, 1), c.kept) << c.lowSize << " " << c.highSize;
    }
}

TEST(ElfReaderSizes, ComparatorEdges) {
    Elf64_Sym a{}, b{};
    a.st_value = 0x100;
    b.st_value = 0x200;
    const Elf64_Sym *pa = &a, *pb = &b, *none = nullptr;
    // The floor slot is global state that the comparator writes, so it has to be cleared before a
    // new search, or a result from an earlier one could be mistaken for this one's.
    ELF_ResetSymbolFloor();
    EXPECT_EQ(ELF_CompareSymAddr(nullptr, &pb), -1);
    EXPECT_EQ(ELF_CompareSymAddr(&pa, nullptr), 1);
    EXPECT_EQ(ELF_CompareSymAddr(&pa, &pb), -1);
    // The key 0x100 is below the element 0x200, so nothing may be recorded yet.
    EXPECT_EQ(ELF_SymFloorSlot, nullptr);
    EXPECT_EQ(ELF_CompareSymAddr(&pb, &pa), 1);
    // What is recorded is the position in the pointer array, not the symbol. A search without an
    // exact match can thus still tell which element lies just below the key.
    EXPECT_EQ(ELF_SymFloorSlot, static_cast<const void*>(&pa));  // the element below the key
    EXPECT_EQ(ELF_CompareSymAddr(&none, &pb), 1);                  // a missing symbol is all ones
    // A Thumb function compares at its even address with a code alignment of 2.
    b.st_value = 0x101;
    b.st_info = ELF32_ST_INFO(STB_GLOBAL, STT_FUNC);
    ELF_CodeAlignment = 2;
    // Masking with ~1 turns 0x101 into 0x100, equal to the other symbol. With an alignment of 1
    // the mask clears nothing, so 0x100 sorts before 0x101.
    EXPECT_EQ(ELF_CompareSymAddr(&pa, &pb), 0);
    ELF_CodeAlignment = 1;
    EXPECT_EQ(ELF_CompareSymAddr(&pa, &pb), -1);
}

}  // namespace
