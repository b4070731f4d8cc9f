// The disassembly line table and its row texts against binutils: every
// instruction row of demofirm, of a Cortex-M4 fixture at -O0, -O2, -Os and with
// -mpure-code, and of an RV32 program shows objdump -d's address, encoding and
// (normalised) text, and on ARM llvm-objdump's addresses and encodings; label
// rows name objdump's symbols, source rows the line starts of readelf's decoded
// line table. Then the table's own behaviour:
// readjusting, the row of an address, the top row, growing at both ends,
// merging and the history.

#include <gtest/gtest.h>

#include <sstream>

#include <QString>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core_layer.h"
#include "core_stand_in.h"
#include "disassembly_annotations.h"
#include "disassembly_lines.h"
#include "disassembly_text.h"
#include "elf_program_tables.h"
#include "elfw_file_queries.h"
#include "elfw_open.h"
#include "elfw_src_queries.h"
#include "elfw_sym_queries.h"
#include "elfw_syms_at_addr.h"
#include "instinfo.h"
#include "kelvo_test_support.h"
#include "native_plugin_gate.h"
#include "objdump_text.h"

namespace {

using namespace objdump_text;

struct Program {
    const char* name;
    const char* elf;
    bool arm;
    uint32_t coreId;
};

// Demofirm must stay first: DisassemblyTable opens kPrograms[0] and looks up its functions by
// name. Each name also becomes a gtest parameter suffix, so it must be unique and hold only
// letters, digits and underscores. An empty elf path fails RowsEqualObjdump as a fixture that was
// not built.
const Program kPrograms[] = {
    {"demofirm", KELVO_DEMOFIRM_ELF, true, 0x0E0000FF},
    {"m4_O0", KELVO_DASM_O0_ELF, true, 0x0E0000FF},
    {"m4_O2", KELVO_DASM_O2_ELF, true, 0x0E0000FF},
    {"m4_Os", KELVO_DASM_OS_ELF, true, 0x0E0000FF},
    {"m4_pure_code", KELVO_DASM_PURE_ELF, true, 0x0E0000FF},
    {"rv32", KELVO_FLOW_RV32_ELF, false, 0x13FFFFFF},
    // Its line table names files through directories: closing it once freed a
    // path text twice.
    {"newlib", KELVO_NEWLIB_M4_ELF, true, 0x0E0000FF},
};

// llvm-objdump -d's instructions (data directives left out): address ->
// encoding in GNU objdump's form ("f44f 707a", "b580").
std::map<uint64_t, std::string> LlvmInstructions(const char* elf) {
    std::map<uint64_t, std::string> out;
    const kelvo::test::ToolResult r = kelvo::test::RunTool({KELVO_LLVM_OBJDUMP, "-d", elf});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Bytes ("80 b5", older releases) or halfwords ("b580", "f44f 707a").
    static const std::regex row(R"(^\s*([0-9a-f]+):\s((?:[0-9a-f]{2}(?:[0-9a-f]{2})? )+)\s*\t(\S+))");
    for (const std::string& line : kelvo::test::SplitLines(r.out)) {
        std::smatch m;
        // A third field that starts with '.' is a data directive, and one that starts with '<' is
        // a placeholder rather than a mnemonic; neither is an instruction to compare.
        if (!std::regex_search(line, m, row) || m[3].str()[0] == '.' || m[3].str()[0] == '<') continue;
        std::istringstream bytes(m[2].str());
        std::vector<std::string> b;
        for (std::string x; bytes >> x;) b.push_back(x);
        std::string enc;
        if (b[0].size() == 4) {
            for (const std::string& h : b) enc += (enc.empty() ? "" : " ") + h;
        } else if (b.size() == 2 || b.size() == 4) {
            // Single bytes come in memory order, low byte first, so each halfword is swapped: "80
            // b5" becomes "b580", and "4f f4 7a 70" becomes "f44f 707a". The halfwords themselves
            // keep their order.
            enc = b[1] + b[0];
            if (b.size() == 4) enc += " " + b[3] + b[2];
        } else {
            // Thumb instructions are two or four bytes long, so a row with another number of
            // single bytes is passed over.
            continue;
        }
        out[std::stoull(m[1].str(), nullptr, 16)] = enc;
    }
    return out;
}

// objdump -d's symbol headers by address.
std::map<uint64_t, std::set<std::string>> ObjdumpLabels(const std::string& objdump, const char* elf) {
    std::map<uint64_t, std::set<std::string>> out;
    const kelvo::test::ToolResult r = kelvo::test::RunTool({objdump, "-d", elf});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    static const std::regex header(R"(^([0-9a-f]+) <(.+)>:$)");
    for (const std::string& line : kelvo::test::SplitLines(r.out)) {
        std::smatch m;
        if (std::regex_match(line, m, header)) out[std::stoull(m[1].str(), nullptr, 16)].insert(m[2].str());
    }
    return out;
}

// The program's own sources. The C library's line tables (views, several
// entries per address) are left to the program file's own tests.
bool OwnSource(const std::string& path) {
    // An empty path contains none of the three names, so it counts as an own source and its line
    // starts are still checked.
    return path.find("newlib") == std::string::npos && path.find("libgcc") == std::string::npos &&
           path.find("picolibc") == std::string::npos;
}

// The line table as readelf decodes it: every row by address, and where a line
// starts: a statement row (marked "x") whose line differs from the previous
// statement row's. objdump -dl marks lines differently (also rows that are no
// statement, only the last of several entries at an address, again where only
// the discriminator changes), so the source rows are checked against readelf.
struct LineTable {
    // The two members serve opposite checks: each source row of the table must be found in rows,
    // statement or not, while each entry of the narrower starts must have its source row.
    std::set<std::pair<uint64_t, uint32_t>> rows;
    std::map<uint64_t, std::set<uint32_t>> starts;
};

LineTable DecodedLines(const std::string& objdump, const char* elf) {
    LineTable out;
    // Cutting at the last "objdump" keeps the directory and target prefix, so
    // "arm-none-eabi-objdump" gives "arm-none-eabi-readelf". Anything after the word, such as an
    // .exe suffix, is dropped.
    const std::string readelf = objdump.substr(0, objdump.rfind("objdump")) + "readelf";
    // The groups are file, line, address, an optional view number and the statement mark. Headings
    // and rows without a numeric line do not match and take the branch that may reset the previous
    // line.
    static const std::regex row(R"(^(\S+)\s+(\d+)\s+0x([0-9a-f]+)\s*(\d+)?\s*(x)?\s*$)");
    std::string previousFile;
    uint32_t previousLine = 0;
    for (const std::string& line : kelvo::test::SplitLines(kelvo::test::RunTool({readelf, "--debug-dump=decodedline", elf}).out)) {
        std::smatch m;
        if (!std::regex_match(line, m, row)) {
            // A new unit or an empty line ends the run. With the previous line back at 0, the next
            // statement row counts as a start even if it repeats the last line number.
            if (line.find("CU:") != std::string::npos || line.empty()) previousLine = 0;
            continue;
        }
        const uint64_t a = std::stoull(m[3].str(), nullptr, 16);
        const uint32_t n = uint32_t(std::stoul(m[2].str()));
        out.rows.insert({a, n});
        if (!m[5].length()) continue;
        if (n != previousLine || m[1].str() != previousFile) out.starts[a].insert(n);
        previousLine = n;
        previousFile = m[1].str();
    }
    return out;
}

// Symbol names by address (nm), the names a label row may show.
std::map<uint64_t, std::set<std::string>> NmNames(const std::string& objdump, const char* elf) {
    std::map<uint64_t, std::set<std::string>> out;
    const std::string nm = objdump.substr(0, objdump.rfind("objdump")) + "nm";
    for (const std::string& line : kelvo::test::SplitLines(kelvo::test::RunTool({nm, "-n", elf}).out)) {
        std::smatch m;
        static const std::regex row(R"(^([0-9a-f]+) \w (.+)$)");
        // Clearing bit 0 files a Thumb symbol listed at an odd address under its instruction:
        // 0x08000195 becomes 0x08000194. Undefined symbols have no address column and do not
        // match.
        if (std::regex_match(line, m, row)) out[std::stoull(m[1].str(), nullptr, 16) & ~uint64_t{1}].insert(m[2].str());
    }
    return out;
}

// Builds the callbacks a table needs without a window: a fixed view height, one switch for both
// labels and source lines, no current PC, and a text colour odd enough to recognise in the rows.
DisassemblyTableHooks Hooks(int visible, bool annotations = true) {
    DisassemblyTableHooks h;
    // The lambdas capture by value because the table calls them after this function has returned,
    // when its parameters no longer exist.
    h.visibleRows = [visible] { return visible; };
    h.annotationsWanted = [annotations] { return annotations; };
    h.annotations = [annotations](uint64_t a) {
        DisassemblyAnnotationStyle style;
        style.showLabels = style.showSource = annotations;
        return DisassemblyAnnotationLines(a, style, &DisassemblyFileLineReader);
    };
    h.textColor = [] { return 0x123456u; };
    h.pc = [] { return DASM_NO_ADDR; };
    return h;
}

class DisassemblyProgram : public ::testing::TestWithParam<Program> {
protected:
    // The plugin folder is registered before Open() starts the core from that same folder. The
    // instruction caches outlive a test and are asked by address, so entries of the previous
    // program are dropped before another one that may use the same addresses.
    void SetUp() override {
        CORE_SetOutputSink([](const char*, int) {});
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
        CORE_RegisterWithProgramFile();
        INSTINFO_ClearCaches();
    }
    // Gtest runs this even when SetUp skipped before Open(), so the closing calls can be reached
    // with no program open. The silent sink is removed last, which keeps output of the steps
    // before it out of the test log.
    void TearDown() override {
        INSTINFO_ClearCaches();
        DisassemblyClearFileLines();
        ELFW_Close();
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
        CORE_SetOutputSink(nullptr);
    }
    // Must return void, because the ASSERT macros leave the function with a plain return.
    void Open(const Program& p) {
        const CORE_INIT_RECORD r = StandInCoreRecord(KELVO_CORE_PLUGIN_DIR, p.arm, p.coreId);
        ASSERT_EQ(CORE_InitPlugin(&r), 0);
        ASSERT_EQ(ELFW_Open(QString::fromUtf8(p.elf)), 0);
        for (uint32_t i = 0; i < ELF_CodeSectionCount; ++i)
            CORE_AnalyzeAdd(ELF_CodeSections[i].address, ELF_CodeSections[i].address + ELF_CodeSections[i].size);
    }
};

TEST_P(DisassemblyProgram, RowsEqualObjdump) {
    const Program& p = GetParam();
    KELVO_REQUIRE_PEER(p.arm ? KELVO_PEER_ARM_GCC : KELVO_PEER_RISCV_GCC);
    ASSERT_TRUE(*p.elf) << "fixture not built";
    Open(p);
    const std::string objdump = StandInObjdump(p.arm);
    std::vector<std::string> argv = {objdump, "-d", p.elf};
    // The options go between "-d" and the file name. Without no-aliases objdump prints RISC-V
    // pseudo-instructions such as "ret" in place of the base instruction.
    if (!p.arm) argv.insert(argv.begin() + 2, {"-M", "no-aliases"});
    std::map<uint64_t, Line> insts;
    for (const Line& l : Objdump(argv, p.arm))
        if (!l.data) insts[l.addr] = l;
    // The loops below check nothing when the parsed output is empty, so a minimum count guards
    // against a run that passes without comparing anything.
    ASSERT_GT(insts.size(), 20u);
    const auto labels = ObjdumpLabels(objdump, p.elf);
    const auto names = NmNames(objdump, p.elf);
    const LineTable lineTable = DecodedLines(objdump, p.elf);
    ASSERT_FALSE(lineTable.starts.empty());

    CDisassemblyLineTable table(Hooks(40));
    // The same layout both builds the row text and gives the column at which it is cut for
    // comparison, so it must not change in between. The encoding column depends on the longest
    // instruction of the running core.
    DisassemblyTextLayout layout;
    layout.addrSize = 4;
    layout.maxInstSize = CORE_LayerInfo().maxInstLen;
    int failures = 0;
    // Each mismatch is counted but only the first 40 are printed; the final check on the counter
    // still fails the test for the rest.
    auto fail = [&](uint64_t a, const std::string& what) {
        if (++failures <= 40) ADD_FAILURE() << p.name << std::hex << " 0x" << a << ": " << what;
    };
    // Holds the addresses of instruction rows from all sections, so that after the loop objdump's
    // and llvm-objdump's instructions can be looked up the other way round.
    std::set<uint64_t> seen;
    for (uint32_t s = 0; s < ELF_CodeSectionCount; ++s) {
        const uint64_t start = ELF_CodeSections[s].address, end = start + ELF_CodeSections[s].size;
        // Annotation rows are gathered over all requests of a section and compared only
        // afterwards, since one request may cover just a part of it.
        std::map<uint64_t, std::set<std::string>> labelRows;
        std::map<uint64_t, std::set<uint32_t>> sourceRows;
        // A large section takes several requests: the table holds a bounded number of rows.
        for (uint64_t from = start; from < end;) {
        ASSERT_TRUE(table.RequestRange(from, end));
        const DisassemblyRange& range = table.Range();
        ASSERT_FALSE(range.rows.isEmpty());
        EXPECT_EQ(range.start, from);
        // The next request starts where this range ends. A range that did not get past its own
        // start would repeat the same request forever, so the test stops here instead.
        ASSERT_GT(range.start + range.length, from);
        from = range.start + range.length;
        for (int r = 0; r < table.RowCount(); ++r) {
            const DisassemblyLine& row = range.rows[r];
            // Equal addresses are allowed, because label and source rows carry the address of the
            // instruction they stand above.
            if (r > 0) {
                ASSERT_GE(row.address, range.rows[r - 1].address) << "rows ordered by address";
            }
            if (table.IsAnnotationRow(r)) {
                (row.srcLoc.line ? void(sourceRows[row.address].insert(row.srcLoc.line))
                                 : void(labelRows[row.address].insert(row.text.toStdString())));
                continue;
            }
            // The table stores only a blank for an instruction; its text is composed on demand by
            // DisassemblyInstText. The colour shows that the textColor hook supplied it.
            EXPECT_EQ(row.text, QStringLiteral(" "));
            EXPECT_EQ(row.foreground, 0x123456u);
            EXPECT_EQ(table.GetRowOfAddr(row.address), r) << "the instruction row, not an annotation row";
            // Such an address is not entered in seen. If objdump does list an instruction there,
            // the check after the sections reports it as having no row.
            if (CORE_IsInCodeRegion(row.address) == 1) continue;  // data in code
            seen.insert(row.address);
            const auto it = insts.find(row.address);
            // A row unknown to objdump is accepted only if its encoding text consists of zeros
            // alone: "0000" has 4 zeros in 4 characters and passes, while a text with any other
            // character, even a blank, is reported.
            if (it == insts.end()) {
                // objdump leaves out runs of zero bytes ("...").
                if (DisassemblyEncodingText(row.address).count(QLatin1Char('0')) ==
                    DisassemblyEncodingText(row.address).size())
                    continue;
                fail(row.address, "a row objdump does not list");
                continue;
            }
            const Line& l = it->second;
            // "ADDRESS   ENCODING     text": address and encoding upper case, text in its column.
            const QString text = DisassemblyInstText(row.address, true, false, false, layout);
            // For encoding b580 at 0x08000194 the row has to begin with "08000194   B580 ": eight
            // digits and three blanks make up the 11 characters of the address column.
            const QString addr = QStringLiteral("%1").arg(l.addr, 8, 16, QLatin1Char('0')).toUpper();
            if (!text.startsWith(addr + QStringLiteral("   ") + QString::fromStdString(l.encoding).toUpper() + QLatin1Char(' ')))
                fail(l.addr, "row text " + text.toStdString() + ", objdump encoding " + l.encoding);
            const int column = DisassemblyAddrColumn(layout) + DisassemblyEncodingColumn(layout);
            const auto [ours, theirs] = ComparableRowTexts(text.mid(column).toStdString(), l, p.arm);
            if (ours != theirs) fail(l.addr, "text " + ours + " | objdump " + theirs);
        }
        }
        // Labels: objdump's symbol headers appear; every label row is a symbol there.
        for (const auto& [a, set] : labels) {
            if (a < start || a >= end) continue;
            // The subscript adds an empty set for an address without label rows. That is a failure
            // here for each name, and the reverse check below then finds nothing in the empty set.
            for (const std::string& name : set)
                if (!labelRows[a].count(name)) fail(a, "no label row " + name);
        }
        // The reverse check uses nm's names rather than objdump's headers, because several symbols
        // can share an address and the table may label them all.
        for (const auto& [a, set] : labelRows)
            for (const std::string& name : set)
                if (!names.count(a) || !names.at(a).count(name)) fail(a, "label row " + name + " names no symbol");
        // Source rows: where a line of the program's own sources starts, its row;
        // every source row is a line-table row of its address.
        auto text = [](const std::set<uint32_t>& set) {
            std::string t;
            for (uint32_t l : set) t += std::to_string(l) + " ";
            return t;
        };
        for (const auto& [a, set] : lineTable.starts) {
            // A line can also start where objdump lists no instruction, for example at data; no
            // source row is demanded there.
            if (a < start || a >= end || !insts.count(a)) continue;
            if (!OwnSource(ELFW_GetFilePath(ELFW_GetSrcLocByAddr(a).file).toStdString())) continue;
            const auto ours = sourceRows.find(a);
            // The test for end() comes first, so the iterator is not dereferenced when the address
            // has no source rows.
            for (uint32_t l : set)
                if (ours == sourceRows.end() || !ours->second.count(l))
                    fail(a, "source rows " + (ours == sourceRows.end() ? std::string() : text(ours->second)) +
                                "| line table starts " + text(set));
        }
        for (const auto& [a, set] : sourceRows)
            for (uint32_t l : set)
                if (!lineTable.rows.count({a, l})) fail(a, "source row " + std::to_string(l) + " is no line-table row");
    }
    for (const auto& [a, l] : insts)
        if (!seen.count(a)) fail(a, "objdump's instruction has no row");
    // llvm-objdump as a second opinion on where instructions start and what they encode.
    if (p.arm && *KELVO_LLVM_OBJDUMP) {
        const std::map<uint64_t, std::string> llvm = LlvmInstructions(p.elf);
        EXPECT_GT(llvm.size(), 20u);
        // This comparison runs one way only: rows that llvm-objdump does not list are no failure,
        // as the two tools may differ on what is data.
        for (const auto& [a, encoding] : llvm) {
            if (!seen.count(a)) {
                fail(a, "llvm-objdump's instruction has no row");
                continue;
            }
            const std::string ours = DisassemblyEncodingText(a).toLower().toStdString();
            if (ours != encoding) fail(a, "encoding " + ours + " | llvm-objdump " + encoding);
        }
    }
    EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(Programs, DisassemblyProgram, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the table's behaviour on demofirm ---------------------------------------------------------

class DisassemblyTable : public DisassemblyProgram {
protected:
    // TEST_F tests have no parameter, so GetParam() cannot be used and the program is named
    // directly. After a skip the test body does not run.
    void SetUp() override {
        DisassemblyProgram::SetUp();
        if (!*KELVO_DEMOFIRM_ELF || std::string(KELVO_PEER_ARM_GCC).empty()) GTEST_SKIP() << "demofirm not built";
        Open(kPrograms[0]);
    }
    // Looks at the first 4 KiB from 0x08000000 in two-byte steps, so the result is even. A
    // function further up gives DASM_NO_ADDR, which callers must check before using it.
    static uint64_t FuncAddr(const char* name) {
        for (uint64_t a = 0x08000000; a < 0x08001000; a += 2)
            for (ELF_SYM_HANDLE h : ELFW_GetSymsAtAddr(a, 2))
                if (ELFW_GetSymName(h) == QLatin1String(name)) return a;
        return DASM_NO_ADDR;
    }
};

TEST_F(DisassemblyTable, ReadjustsUnalignedAddressesWithTheWarningText) {
    std::vector<QString> warnings;
    DisassemblyTableHooks h = Hooks(20);
    h.warn = [&](const QString& w) { warnings.push_back(w); };
    CDisassemblyLineTable table(h);
    EXPECT_EQ(table.ReadjustAddr(0x08000001, false), 0x08000000u);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(table.ReadjustAddr(0x08000001, true), 0x08000000u);
    ASSERT_EQ(warnings.size(), 1u);
    // The two addresses are formatted differently: the input is padded to eight digits, the
    // readjusted one is not.
    EXPECT_EQ(warnings[0], QStringLiteral("Disassembly: input address 0x08000001 does not point to start of an "
                                          "instruction or data item. Readjusted to 0x8000000."));
    EXPECT_EQ(table.ReadjustAddr(0x08000002, true), 0x08000002u);
    EXPECT_EQ(table.ReadjustAddr(DASM_NO_ADDR, true), DASM_NO_ADDR);
    EXPECT_EQ(warnings.size(), 1u);
}

TEST_F(DisassemblyTable, ShowAddrPutsTheLabelOfAFunctionOnTop) {
    const uint64_t main = FuncAddr("main");
    ASSERT_NE(main, DASM_NO_ADDR);
    CDisassemblyLineTable table(Hooks(30));
    EXPECT_FALSE(table.ShowAddr(DASM_NO_ADDR, true, false));
    ASSERT_TRUE(table.ShowAddr(main, true, false));
    const int row = table.GetRowOfAddr(main);
    ASSERT_GE(row, 1);
    EXPECT_FALSE(table.IsAnnotationRow(row));
    EXPECT_TRUE(table.IsAnnotationRow(row - 1));
    EXPECT_EQ(table.Range().rows[table.top].address, main) << "the first annotation row of main is the top row";
    // Top is the first row of main's block: either it is row 0, or the row before it belongs to
    // another address.
    EXPECT_TRUE(table.top == 0 || table.GetAddrOfRow(table.top - 1) != main);
    EXPECT_EQ(table.lastShown, main);
    // Without annotations the instruction row is the only row of the address.
    CDisassemblyLineTable plain(Hooks(30, false));
    // The odd address is readjusted to main, and as there is no annotation row, top is the
    // instruction row itself.
    ASSERT_TRUE(plain.ShowAddr(main + 1, false, false));
    EXPECT_EQ(plain.GetAddrOfRow(plain.top), main);
    EXPECT_FALSE(plain.IsAnnotationRow(plain.GetRowOfAddr(main)));
    EXPECT_EQ(plain.GetAddrOfRow(-1), DASM_NO_ADDR);
    EXPECT_EQ(plain.GetAddrOfRow(plain.RowCount()), DASM_NO_ADDR);
    EXPECT_EQ(plain.GetRowOfAddr(DASM_NO_ADDR), -1);
}

TEST_F(DisassemblyTable, GrowsAtBothEndsKeepingTheRowsOnScreen) {
    const uint64_t main = FuncAddr("main");
    ASSERT_NE(main, DASM_NO_ADDR);
    CDisassemblyLineTable table(Hooks(20));
    ASSERT_TRUE(table.ShowAddr(main, false, false));
    table.cursorColumn = 0;
    table.cursorRow = table.GetRowOfAddr(main);
    const uint64_t firstBefore = table.GetFirstAddr();
    // Scrolling five rows above the first row asks for a prepend.
    table.top = -5;
    // Each tick may add only part of what is missing. The limit of 20 makes a table that never has
    // enough rows fail the checks below instead of hanging the test.
    for (int i = 0; i < 20 && table.GrowTick(); ++i) {
    }
    ASSERT_GE(table.top, 0);
    EXPECT_LT(table.GetFirstAddr(), firstBefore);
    // Rows added in front shift every index. If 30 are added, top goes from -5 to 25 and the old
    // row 0 becomes row 30, still five rows below the top; cursorRow must move by the same 30.
    EXPECT_EQ(table.GetAddrOfRow(table.top + 5), firstBefore) << "the old first row keeps its place on screen";
    EXPECT_EQ(table.GetAddrOfRow(table.cursorRow), main) << "the cursor stays on its instruction";
    // Scrolling past the end appends.
    const int before = table.RowCount();
    // Only 5 of the 20 visible rows exist at this position, so at least 15 must be appended before
    // the view is covered.
    table.top = table.RowCount() - 5;
    for (int i = 0; i < 20 && table.GrowTick(); ++i) {
    }
    EXPECT_GT(table.RowCount(), before);
    EXPECT_GE(table.RowCount(), table.top + 20);
    std::set<uint64_t> instructionRows;
    for (int r = 0; r < table.RowCount(); ++r) {
        if (r) {
            ASSERT_GE(table.GetAddrOfRow(r), table.GetAddrOfRow(r - 1));
        }
        if (!table.IsAnnotationRow(r)) {
            // The insert reports false for an address already met, which would mean that joining
            // two ranges left an instruction in both.
            EXPECT_TRUE(instructionRows.insert(table.GetAddrOfRow(r)).second) << "one row per address";
        }
    }
    EXPECT_EQ(table.GetAddrOfRow(table.cursorRow), main);
}

TEST_F(DisassemblyTable, MergingCutsTheFrontAtTheBacksFirstAddress) {
    // The start is taken from the first row and stays at its default without rows; the length is
    // passed in because rows do not tell how far the last one reaches.
    auto range = [](std::initializer_list<uint64_t> addrs, uint64_t length) {
        DisassemblyRange r;
        for (uint64_t a : addrs) r.rows.append(DisassemblyLine{QStringLiteral(" "), 0, 0, a, {}});
        if (!r.rows.isEmpty()) r.start = r.rows.first().address;
        r.length = length;
        return r;
    };
    struct Case {
        DisassemblyRange front, back;
        std::vector<uint64_t> rows;
        uint64_t start, length;
    };
    // In the third case both front rows at 0x14 give way to the back's, and the length is 0x14 + 4
    // - 0x10 = 8. In the fourth the gap counts: 0x20 + 2 - 0x10 = 0x12. In the last,
    // 0xFFFFFFFFFFFFFFF0 + 0x20 would wrap round to 0x10, so the end is held at DASM_NO_ADDR.
    const Case cases[] = {
        {range({}, 0), range({0x10, 0x12}, 4), {0x10, 0x12}, 0x10, 4},
        {range({0x10, 0x12}, 4), range({}, 0), {0x10, 0x12}, 0x10, 4},
        {range({0x10, 0x12, 0x14, 0x14}, 8), range({0x14, 0x16}, 4), {0x10, 0x12, 0x14, 0x16}, 0x10, 8},
        {range({0x10, 0x12}, 4), range({0x20}, 2), {0x10, 0x12, 0x20}, 0x10, 0x12},
        {range({0x10}, 2), range({0xFFFFFFFFFFFFFFF0}, 0x20), {0x10, 0xFFFFFFFFFFFFFFF0}, 0x10, DASM_NO_ADDR - 0x10},
    };
    for (const Case& c : cases) {
        const DisassemblyRange m = CDisassemblyLineTable::MergeRanges(c.front, c.back);
        std::vector<uint64_t> rows;
        for (const DisassemblyLine& l : m.rows) rows.push_back(l.address);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(m.start, c.start);
        EXPECT_EQ(m.length, c.length);
    }
}

TEST_F(DisassemblyTable, HistoryGoesBackAndForthAndDropsWhatLiesAhead) {
    const uint64_t a = FuncAddr("main"), b = FuncAddr("_CalcPrimes"), c = FuncAddr("exit"), d = FuncAddr("Reset_Handler");
    for (uint64_t x : {a, b, c, d}) {
        ASSERT_NE(x, DASM_NO_ADDR);
    }
    CDisassemblyLineTable table(Hooks(20, false));
    // The cursor is set here by hand, as a window would do, because history entries carry the
    // cursor's address and are compared with the present place.
    auto show = [&](uint64_t x, bool record) {
        table.ShowAddr(x, false, record);
        table.cursorColumn = 0;
        table.cursorRow = table.GetRowOfAddr(x);
    };
    // Moving through the history shows the place with record off; recording it would add entries
    // and cut off the way forward.
    auto back = [&] {
        const DisassemblyHistoryEntry e = table.GoBack();
        if (e.top != DASM_NO_ADDR) show(e.cursor, false);
        return e.cursor;
    };
    auto forward = [&] {
        const DisassemblyHistoryEntry e = table.GoForward();
        if (e.top != DASM_NO_ADDR) show(e.cursor, false);
        return e.cursor;
    };
    EXPECT_EQ(table.GoBack().top, DASM_NO_ADDR) << "an empty history goes nowhere";
    show(a, false);
    show(b, true);
    show(c, true);
    show(d, true);
    // Recording stores the place being left, not the one being shown: the three recorded moves
    // stored A, B and C, while D is not stored yet.
    EXPECT_EQ(table.History().size(), 3);
    EXPECT_EQ(back(), c) << "D is recorded first";
    EXPECT_EQ(table.History().size(), 4);
    EXPECT_EQ(back(), b);
    EXPECT_TRUE(table.CanGoForward());
    EXPECT_EQ(forward(), c);
    EXPECT_EQ(forward(), d);
    EXPECT_EQ(forward(), DASM_NO_ADDR) << "past the newest entry nothing moves";
    EXPECT_EQ(table.HistoryPos(), 4);
    EXPECT_EQ(back(), d) << "the newest entry equals the place: nothing is recorded";
    EXPECT_EQ(table.History().size(), 4);
    EXPECT_EQ(back(), c);
    EXPECT_EQ(back(), b);
    show(a, true);  // navigating away from B drops C and D
    // The entries were A, B, C, D with the position at B. Leaving B keeps A and B, and the push
    // below adds the present place, A, as the third.
    EXPECT_EQ(table.History().size(), 2);
    EXPECT_TRUE(table.PushHistory());
    EXPECT_FALSE(table.PushHistory()) << "the same place twice is one entry";
    EXPECT_EQ(table.History().size(), 3);
}

// ---- row texts -----------------------------------------------------------------------------------

TEST(DisassemblyText, CommentsAlignAtCharacter45) {
    // A "//" is preferred to an earlier ";", which then stays where it is, as in the last case.
    // Text of 49 characters is already past the column and gets a single blank before its comment.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"MOV     R0, R1", "MOV     R0, R1"},
        {"B       x ;c", "B       x                                    ;c"},
        {"0123456789012345678901234567890123456789012345678// c", "0123456789012345678901234567890123456789012345678 // c"},
        {"LDR R0, =1 ; [0x0] // w", "LDR R0, =1 ; [0x0]                           // w"},
    };
    for (const auto& c : cases) EXPECT_EQ(DisassemblyAlignComment(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

TEST(DisassemblyText, AddressesByAddressSizeAndSeparator) {
    // Digits are grouped in fours, with 2 giving a blank, 4 a colon and 5 an underscore; 0 and 1
    // give no separator. With size 8, an address that fits in 32 bits still takes eight digits,
    // and 0x100000000 takes sixteen.
    const struct {
        uint32_t size;
        int separator;
        uint64_t addr;
        const char* text;
    } cases[] = {
        {4, 0, 0x08000134, "08000134"},   {4, 1, 0x08000134, "08000134"},  {4, 2, 0x08000134, "0800 0134"},
        {4, 5, 0x08000134, "0800_0134"},  {8, 0, 0x80000000, "80000000"},  {8, 0, 0x100000000, "0000000100000000"},
        {8, 4, 0x1234567890, "0000:0012:3456:7890"}, {2, 0, 0x1234, "1234"},
    };
    for (const auto& c : cases) {
        DisassemblyTextLayout l;
        l.addrSize = c.size;
        l.blockSeparator = c.separator;
        EXPECT_EQ(DisassemblyFormatAddr(c.addr, l), QString::fromLatin1(c.text)) << c.size << " " << c.separator;
    }
    DisassemblyTextLayout l;
    // Eight digits and three blanks make 11; the separator between the two groups of four makes it
    // 12.
    EXPECT_EQ(DisassemblyAddrColumn(l), 11);
    l.blockSeparator = 2;
    EXPECT_EQ(DisassemblyAddrColumn(l), 12);
    EXPECT_TRUE(DisassemblyInstText(DASM_NO_ADDR, true, true, true, l).isEmpty());
}

}  // namespace
