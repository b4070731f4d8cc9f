// The source editor over demofirm with the Cortex-M core support loaded: the
// lines of _CalcPrimes expanded into their instructions, whose addresses and
// texts must equal arm-none-eabi-objdump -d -l; positions of expanded rows;
// cursor moves across expansions; toggling and the request hand-shake; the
// margin's execution counts over _CalcPrimes's code.

#include <gtest/gtest.h>

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QRegularExpression>

#include <functional>
#include <tuple>
#include <map>
#include <set>
#include <regex>
#include <sstream>

#include "code_profile_analysis.h"
#include "code_profile_window.h"
#include "core_layer.h"
#include "core_plugin.h"
#include "elf_program_tables.h"
#include "elfw_file_ids.h"
#include "elfw_file_queries.h"
#include "elfw_inst_queries.h"
#include "elfw_open.h"
#include "elfw_src_queries.h"
#include "kelvo_test_support.h"
#include "native_plugin_gate.h"
#include "profile_counters.h"
#include "preference_colors.h"
#include "coverage_pixmaps.h"
#include "side_bar.h"
#include "source_editor_host.h"
#include "instinfo.h"
#include "source_window.h"
#include "sysvar.h"

namespace {

using kelvo::test::RunTool;
using kelvo::test::SplitLines;

const QString kSource = QStringLiteral(KELVO_DEMOFIRM_SOURCE);

struct ObjdumpInst {
    uint64_t addr;
    std::string text;  // mnemonic and operands, normalised
};

// One form for both disassemblers. The intended differences of ours from
// objdump's, each folded here: no blank after a comma; no "<symbol+offset>"
// after a target; no ".n"/".w" width suffix; "lo"/"hs" for "cc"/"cs"; targets
// in eight digits; "[rN]" for "[rN, #0]"; a literal load's address in place of
// "[pc, #imm]"; "op rd, rd, x" for the 16-bit two-operand "op rd, x".
std::string Normalise(std::string text, uint64_t addr) {
    // A word literal load shows the value behind "=" and its address as comment.
    text = std::regex_replace(text, std::regex(R"(=0x[0-9A-Fa-f]+\s*;\s*(\[0x[0-9A-Fa-f]+\]))"), "$1");
    if (size_t at = text.find(';'); at != std::string::npos) text.erase(at);
    if (size_t at = text.find('@'); at != std::string::npos) text.erase(at);
    text = std::regex_replace(text, std::regex(R"(\s*<[^>]*>)"), "");
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            blank = !out.empty();
            continue;
        }
        if (blank && out.back() != ',') out += ' ';
        blank = false;
        out += char(std::tolower(static_cast<unsigned char>(c)));
    }
    std::smatch m;
    if (std::regex_search(out, m, std::regex(R"(\[pc,#(-?\d+)\])"))) {
        const uint64_t target = ((addr + 4) & ~uint64_t{3}) + uint64_t(std::stoll(m[1].str()));
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "[0x%llx]", static_cast<unsigned long long>(target));
        out = m.prefix().str() + buffer + m.suffix().str();
    }
    out = std::regex_replace(out, std::regex(R"(^(\w+)\.[nw]\b)"), "$1");
    out = std::regex_replace(out, std::regex(R"(^b(l?)cc\b)"), "b$1lo");
    out = std::regex_replace(out, std::regex(R"(^b(l?)cs\b)"), "b$1hs");
    out = std::regex_replace(out, std::regex(R"(\[(\w+),#0\])"), "[$1]");
    out = std::regex_replace(out, std::regex(R"(^(\w+ )(\w+),\2,)"), "$1$2,");
    out = std::regex_replace(out, std::regex(R"(^(b\w* )0*([0-9a-f]+)$)"), "$1$2");
    out = std::regex_replace(out, std::regex(R"(\[0x0*([0-9a-f]+)\])"), "[0x$1]");
    return out;
}

// Line of demofirm.c -> its instructions in address order, from objdump's line markers.
std::map<int, std::vector<ObjdumpInst>> ObjdumpLines(const std::string& function) {
    std::map<int, std::vector<ObjdumpInst>> lines;
    const auto r = RunTool({KELVO_PEER_ARM_OBJDUMP, "-d", "-l", "--no-show-raw-insn",
                            "--disassemble=" + function, KELVO_DEMOFIRM_ELF});
    static const std::regex marker(R"(^.*demofirm\.c:(\d+)( \(discriminator \d+\))?$)");
    static const std::regex inst(R"(^\s*([0-9a-f]+):\s+(.*)$)");
    int line = 0;
    for (const std::string& text : SplitLines(r.out)) {
        std::smatch m;
        if (std::regex_match(text, m, marker)) line = std::stoi(m[1].str());
        // Literal pools are data, not instructions of the line.
        else if (line && std::regex_match(text, m, inst) && m[2].str().rfind(".word", 0) != 0)
            {
            const uint64_t addr = std::stoull(m[1].str(), nullptr, 16);
            lines[line].push_back({addr, Normalise(m[2].str(), addr)});
        }
    }
    return lines;
}

// Line of a source file -> the start addresses of its statement rows, from
// objdump's decoded line table (rows of other files and end-of-sequence rows
// left out).
// With `lastAtAddress`, a row followed by another row at the same address (a
// "view" row of objdump) gives its line no code there, as gdb's `info line`
// says ("is at address ... but contains no code").
std::map<int, std::set<uint64_t>> DecodedStatementRows(const std::string& fileName,
                                                       const std::string& elf = KELVO_DEMOFIRM_ELF,
                                                       bool lastAtAddress = false) {
    std::map<int, std::set<uint64_t>> lines;
    const auto r = RunTool({KELVO_PEER_ARM_OBJDUMP, "--dwarf=decodedline", elf});
    static const std::regex row(R"(^(\S+)\s+(\S+)\s+0x([0-9a-f]+)\s+(\d*)\s*(x?)\s*$)");
    int previousLine = 0;
    uint64_t previousAddr = ~0ull;
    for (const std::string& text : SplitLines(r.out)) {
        std::smatch m;
        if (!std::regex_match(text, m, row) || m[1].str() != fileName) continue;
        const uint64_t addr = std::stoull(m[3].str(), nullptr, 16);
        if (lastAtAddress && addr == previousAddr && previousLine) {
            lines[previousLine].erase(addr);
            if (lines[previousLine].empty()) lines.erase(previousLine);
        }
        previousAddr = addr;
        previousLine = 0;
        if (m[5].str() != "x" || m[2].str() == "-") continue;
        previousLine = std::stoi(m[2].str());
        lines[previousLine].insert(addr);
    }
    return lines;
}

class SourceEditorProgram : public ::testing::Test {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
        KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
        CORE_SetOutputSink([](const char*, int) {});
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
        CORE_RegisterWithProgramFile();
        CORE_INIT_RECORD record{};
        record.coreId = 0x0E0000FF;
        std::snprintf(record.pluginPath, sizeof record.pluginPath, "%s", KELVO_CORE_PLUGIN_DIR "/libcoresupport_arm.so");
        ASSERT_EQ(CORE_InitPlugin(&record), 0);
        ASSERT_EQ(ELFW_Open(QString::fromUtf8(KELVO_DEMOFIRM_ELF)), 0);
        for (uint32_t i = 0; i < ELF_CodeSectionCount; ++i)
            CORE_AnalyzeAdd(ELF_CodeSections[i].address, ELF_CodeSections[i].address + ELF_CodeSections[i].size);
        QFile file(kSource);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        text_ = QString::fromUtf8(file.readAll());
        opened_ = true;
    }
    void TearDown() override {
        if (!opened_) return;
        ELFW_Close();
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
        CORE_SetOutputSink(nullptr);
    }
    // The path as the program file names it: its file number is then the one of
    // the line table (the name alone can match more than one file entry).
    QString ProgramPath(uint64_t addr) const { return ELFW_GetFilePath(ELFW_GetSrcLocByAddr(addr).file); }
    QString text_;
    bool opened_ = false;
};

TEST_F(SourceEditorProgram, CalcPrimesLinesExpandAsObjdumpShowsThem) {
    const auto expected = ObjdumpLines("_CalcPrimes");
    ASSERT_GE(expected.size(), 5u);
    SourceEditorHost host;
    CSourceEditor* e = host.editor;
    e->LoadDocument(text_, ProgramPath(expected.begin()->second[0].addr));
    const uint32_t file = e->GetFileNo();
    ASSERT_EQ(file, ELFW_GetSrcLocByAddr(expected.begin()->second[0].addr).file);
    QList<CSrcLoc> locs;
    for (const auto& [line, insts] : expected) locs.append(CSrcLoc{file, uint32_t(line), 0, 0});
    QSignalSpy toggled(e, &CSourceEditor::LineExpansionStateToggled);
    e->RequestLinesExpansion(locs);  // the host carries the request out
    ASSERT_EQ(toggled.size(), 1);
    EXPECT_EQ(toggled.at(0).at(0).toInt(), -1);
    int checked = 0;
    for (const auto& [line, insts] : expected) {
        const int row = e->DocPosToViewPos(CSrcLoc{file, uint32_t(line), 0, 0}).y();
        const SRC_VIEW_LINE& source = e->GetViewLine(row);
        ASSERT_TRUE(source.isSource) << line;
        ASSERT_EQ(source.lineNumber, line);
        ASSERT_EQ(source.expansionCount, int(insts.size())) << "line " << line;
        for (int k = 0; k < int(insts.size()); ++k) {
            const SRC_VIEW_LINE& row_k = e->GetViewLine(row + 1 + k);
            EXPECT_EQ(row_k.address, insts[k].addr) << "line " << line << " #" << k;
            const QString text = row_k.instText;
            // "ADDRESS   disassembly": the address in 8 upper-case digits, the text from column 11.
            EXPECT_EQ(text.left(8), QStringLiteral("%1").arg(insts[k].addr, 8, 16, QLatin1Char('0')).toUpper());
            EXPECT_EQ(Normalise(text.mid(11).toStdString(), insts[k].addr), insts[k].text) << "line " << line << " at " << std::hex
                                                                             << insts[k].addr;
            // Every instruction's address leads to its own row.
            EXPECT_EQ(e->AddrToViewPos(insts[k].addr), QPoint(0, row + 1 + k));
            ++checked;
        }
    }
    EXPECT_GT(checked, 10);
}

// Every line of demofirm.c: whether it has code, its row's address and the
// addresses of its expansion against the statement rows of objdump's decoded
// line table.
TEST_F(SourceEditorProgram, EveryLineMapsAsTheDecodedLineTable) {
    const auto rows = DecodedStatementRows("demofirm.c");
    ASSERT_GE(rows.size(), 10u);
    SourceEditorHost host;
    CSourceEditor* e = host.editor;
    const uint64_t anyAddr = *rows.begin()->second.begin();
    e->LoadDocument(text_, ProgramPath(anyAddr));
    const uint32_t file = e->GetFileNo();
    ASSERT_EQ(ELFW_GetFileIdByPathEx(QStringLiteral("demofirm.c")), file) << "the file name finds the file with the lines";
    const int lineCount = int(text_.count(u'\n')) + 1;
    QList<CSrcLoc> withCode;
    int coded = 0;
    for (int line = 1; line <= lineCount; ++line) {
        const int row = e->DocPosToViewPos(CSrcLoc{file, uint32_t(line), 0, 0}).y();
        ASSERT_EQ(e->GetViewLine(row).lineNumber, line);
        const auto it = rows.find(line);
        const bool has = it != rows.end();
        EXPECT_EQ(e->LineHasCode(row), has) << "line " << line;
        if (!has) {
            EXPECT_EQ(e->FirstCodeAddr(row), ~uint64_t{0}) << "line " << line;
            continue;
        }
        EXPECT_EQ(e->FirstCodeAddr(row), *it->second.begin()) << "line " << line << ": its lowest statement row";
        withCode.append(CSrcLoc{file, uint32_t(line), 0, 0});
        ++coded;
    }
    EXPECT_EQ(coded, int(rows.size())) << "every line of the table is a line of the file";
    // Expanded, each line lists every statement row of its own among its
    // instructions, and every instruction row leads back to its line.
    e->RequestLinesExpansion(withCode);
    for (const CSrcLoc& loc : withCode) {
        const int row = e->DocPosToViewPos(loc).y();
        const SRC_VIEW_LINE& source = e->GetViewLine(row);
        ASSERT_TRUE(source.expanded) << "line " << loc.line;
        std::set<uint64_t> listed;
        for (int k = 1; k <= source.expansionCount; ++k) listed.insert(e->GetViewLine(row + k).address);
        for (uint64_t addr : rows.at(int(loc.line))) {
            EXPECT_TRUE(listed.count(addr)) << "line " << loc.line << " lacks 0x" << std::hex << addr;
            EXPECT_EQ(e->GetViewLine(e->AddrToViewPos(addr).y()).lineNumber, int(loc.line)) << std::hex << addr;
        }
    }
}

TEST_F(SourceEditorProgram, ExpansionMovesTheCursorAndTogglesFromTheIndicator) {
    const auto expected = ObjdumpLines("_CalcPrimes");
    ASSERT_FALSE(expected.empty());
    const int line = expected.begin()->first;
    const int count = int(expected.begin()->second.size());
    ASSERT_GE(count, 2);
    SourceEditorHost host(640, 1200);
    CSourceEditor* e = host.editor;
    const QString path = ProgramPath(expected.begin()->second[0].addr);
    e->LoadDocument(text_, path);
    host.ShowFocused();
    const uint32_t file = e->GetFileNo();
    const int row = line - 1;
    e->SetCursor(QPoint(2, row + 3));
    // Collapsed: an address of the line has no row of its own.
    EXPECT_EQ(e->AddrToViewPos(expected.begin()->second[1].addr), QPoint(0, 0));
    QSignalSpy requested(e, &CSourceEditor::LineExpansionRequested);
    QSignalSpy toggled(e, &CSourceEditor::LineExpansionStateToggled);
    QTest::mouseClick(e->Canvas(), Qt::LeftButton, Qt::NoModifier,
                      e->GetIndicatorRect(row).center() - QPoint(0, e->FirstVisibleLine() * e->GetLineHeight()));
    ASSERT_EQ(requested.size(), 1);
    ASSERT_EQ(toggled.size(), 1);
    EXPECT_EQ(toggled.at(0).at(0).toInt(), line);
    EXPECT_TRUE(e->GetViewLine(row).expanded);
    EXPECT_EQ(e->GetCursor(), QPoint(std::min<int>(2, e->GetViewLineText(row + 3 + count).size()), row + 3 + count));
    EXPECT_TRUE(e->IsLineExpansionRemembered(CSrcLoc{file, uint32_t(line), 0, 0}));
    // Document positions below skip the expansion rows.
    EXPECT_EQ(e->DocPosToViewPos(CSrcLoc{file, uint32_t(line + 1), 0, 0}).y(), row + 1 + count);
    EXPECT_EQ(e->DocPosToViewPos(CSrcLoc{file, uint32_t(line + 1), 1, 0}),
              QPoint(e->Document().ColumnOfCharIndex(row + 1 + count, 1), row + 1 + count));
    EXPECT_EQ(e->GetOwningSourceLine(row + count), row);
    // The cursor on an expansion row goes to its source line when it collapses.
    e->SetCursor(QPoint(0, row + 2));
    e->ToggleLineExpansion(row);
    EXPECT_EQ(e->GetCursor(), QPoint(0, row));
    EXPECT_FALSE(e->IsLineExpansionRemembered(CSrcLoc{file, uint32_t(line), 0, 0}));
    // A line without code toggles nothing.
    requested.clear();
    e->ToggleLineExpansion(0);
    EXPECT_EQ(requested.size(), 0);
    // Expanded lines come back when the document is shown again; collapsing all
    // without forgetting keeps them, the command forgets them.
    e->RequestLineExpansion(CSrcLoc{file, uint32_t(line), 0, 0});
    e->LoadDocument(QStringLiteral("other"), QStringLiteral("/tmp/other.c"));
    e->LoadDocument(text_, path);
    EXPECT_TRUE(e->GetViewLine(row).expanded);
    e->CollapseAll(false);
    EXPECT_FALSE(e->GetViewLine(row).expanded);
    EXPECT_TRUE(e->IsLineExpansionRemembered(CSrcLoc{file, uint32_t(line), 0, 0}));
    e->OnActionCollapseAllTriggered();
    EXPECT_FALSE(e->IsLineExpansionRemembered(CSrcLoc{file, uint32_t(line), 0, 0}));
}

// Before the source window expands a line it decodes the line's instructions
// into the instruction text cache, so that the rows have their texts.
TEST_F(SourceEditorProgram, ExpandingALineDecodesItsInstructionsFirst) {
    const auto expected = ObjdumpLines("_CalcPrimes");
    ASSERT_FALSE(expected.empty());
    const int line = expected.begin()->first;
    CSourceWindow* window = CSourceWindow::GetOrCreate();
    window->resize(800, 600);
    window->Open(kSource);
    const uint32_t file = window->GetActiveFileNo();
    ASSERT_EQ(file, ELFW_GetSrcLocByAddr(expected.begin()->second[0].addr).file);
    INSTINFO_ClearCaches();
    for (const ObjdumpInst& inst : expected.begin()->second) ASSERT_FALSE(INSTINFO_HasCachedDisasm(inst.addr));
    window->Editor()->RequestLineExpansion(CSrcLoc{file, uint32_t(line), 0, 0});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Editor()->GetViewLine(line - 1).expanded; }, 5000));
    for (const ObjdumpInst& inst : expected.begin()->second)
        EXPECT_TRUE(INSTINFO_HasCachedDisasm(inst.addr)) << std::hex << inst.addr;
    window->CloseAll();
}

bool Covers(const QList<AddrRange>& ranges, uint64_t addr) {
    for (const AddrRange& r : ranges)
        if (addr >= r.start && addr - r.start < r.size) return true;
    return false;
}

// The window registers the code of its active document with the code profile
// model (making the code profile window): every function nm places in
// demofirm.c lies in the profiled ranges. A document without code drops the
// entry, switching back registers it again, so does switching the execution
// counters on, and closing every document drops it.
TEST_F(SourceEditorProgram, TheActiveDocumentsCodeIsProfiled) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_NM);
    CSourceWindow* window = CSourceWindow::GetOrCreate();
    window->resize(800, 600);
    window->CloseAll();
    window->Open(kSource);
    CCodeProfileWindow* profile = CCodeProfileWindow::Existing();
    ASSERT_NE(profile, nullptr) << "made on first use";
    CCodeProfileDataModel* model = profile->Model();
    ASSERT_TRUE(model->WindowRanges().contains(window));
    int functions = 0;
    for (const std::string& line :
         SplitLines(RunTool({KELVO_PEER_ARM_NM, "-S", "-l", "--defined-only", KELVO_DEMOFIRM_ELF}).out)) {
        std::istringstream f(line);
        std::string addr, size, kind, name, where;
        if (!(f >> addr >> size >> kind >> name >> where) || (kind != "T" && kind != "t")) continue;
        if (where.find("demofirm.c:") == std::string::npos) continue;
        const uint64_t start = std::stoull(addr, nullptr, 16) & ~1ull, bytes = std::stoull(size, nullptr, 16);
        EXPECT_TRUE(Covers(model->ProfiledRanges(), start)) << name;
        EXPECT_TRUE(Covers(model->ProfiledRanges(), start + bytes - 1)) << name;
        ++functions;
    }
    EXPECT_GE(functions, 2);

    // demofirm's read-me beside its sources.
    const QString notes = QFileInfo(kSource).dir().filePath(QStringLiteral("../README.md"));
    ASSERT_TRUE(QFileInfo::exists(notes));
    window->Open(notes);
    EXPECT_FALSE(model->WindowRanges().contains(window)) << "a document without code";
    window->Open(kSource);
    EXPECT_TRUE(model->WindowRanges().contains(window)) << "switched back";
    model->SetWindowRanges(window, {});
    window->SetPreference(PREF_SHOW_EXEC_COUNTERS_SRC, 1);
    EXPECT_EQ(model->WindowRanges().value(window), ELFW_GetFileAddrRanges(window->GetActiveFileNo()));
    window->SetPreference(PREF_SHOW_EXEC_COUNTERS_SRC, 0);
    window->CloseAll();
    EXPECT_FALSE(model->WindowRanges().contains(window));
}

#ifdef KELVO_HALT_M4_O0_ELF
// The lines of a second program at -O0 and -O2 (where lines share addresses):
// has-code and first address of every line as gdb-multiarch's `info line` gives
// them, and at -O0 also as objdump's decoded line table has them.
TEST_F(SourceEditorProgram, FixtureLinesMapAsObjdumpAndGdbSay) {
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    QFile file(QStringLiteral(KELVO_HALT_M4_SOURCE));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    const int lineCount = int(text.count(u'\n')) + 1;
    for (const std::string& elf : {std::string(KELVO_HALT_M4_O0_ELF), std::string(KELVO_HALT_M4_O2_ELF)}) {
        SCOPED_TRACE(elf);
        ELFW_Close();
        ASSERT_EQ(ELFW_Open(QString::fromStdString(elf)), 0);
        const auto rows = DecodedStatementRows("halt_m4.c", elf, true);
        ASSERT_FALSE(rows.empty());
        SourceEditorHost host;
        CSourceEditor* e = host.editor;
        e->LoadDocument(text, ProgramPath(*rows.begin()->second.begin()));
        const uint32_t fileNo = e->GetFileNo();
        // gdb answers every line: where its code starts, or that it has none.
        std::vector<std::string> gdbArgs = {KELVO_PEER_GDB, "-batch", "-nx", "-ex", "file " + elf};
        for (int line = 1; line <= lineCount; ++line) {
            gdbArgs.push_back("-ex");
            gdbArgs.push_back("info line halt_m4.c:" + std::to_string(line));
        }
        const auto gdb = RunTool(gdbArgs);
        static const std::regex answer(R"(Line (\d+) of "[^"]*halt_m4\.c" starts at address 0x([0-9a-f]+))");
        std::map<int, uint64_t> gdbStarts;
        for (const std::string& line : SplitLines(gdb.out)) {
            std::smatch m;
            if (std::regex_search(line, m, answer)) gdbStarts[std::stoi(m[1].str())] = std::stoull(m[2].str(), nullptr, 16);
        }
        ASSERT_GE(gdbStarts.size(), 2u) << gdb.out;
        const bool optimised = elf == KELVO_HALT_M4_O2_ELF;
        for (int line = 1; line <= lineCount; ++line) {
            const int row = e->DocPosToViewPos(CSrcLoc{fileNo, uint32_t(line), 0, 0}).y();
            const auto byGdb = gdbStarts.find(line);
            // Optimised, a line's rows are scattered and shared: every line gdb finds
            // code for has code here (the reverse differs on one line, see the notes).
            if (optimised) {
                if (byGdb != gdbStarts.end()) {
                    EXPECT_TRUE(e->LineHasCode(row)) << "line " << line << " (gdb)";
                }
                continue;
            }
            EXPECT_EQ(e->LineHasCode(row), byGdb != gdbStarts.end()) << "line " << line << " (gdb)";
            if (byGdb != gdbStarts.end()) {
                EXPECT_EQ(e->FirstCodeAddr(row), byGdb->second) << "line " << line << " (gdb)";
            }
            const auto byObjdump = rows.find(line);
            EXPECT_EQ(e->LineHasCode(row), byObjdump != rows.end()) << "line " << line << " (objdump)";
            if (byObjdump != rows.end()) {
                EXPECT_EQ(e->FirstCodeAddr(row), *byObjdump->second.begin()) << "line " << line << " (objdump)";
            }
        }
    }
}
#endif

// The margin's profile column over a line of _CalcPrimes: row 0 the source
// line (its code range), row 1 its first instruction. Its width makes room for
// the widest executed count in groups of three, a count of 1,234,567 taking 7
// digits and 2 group gaps; the tool tip gives the counts of the row's first
// instruction and its share of all fetches; the rows carry the code profile's
// coverage mark and the count.
TEST_F(SourceEditorProgram, TheMarginShowsTheExecutionCountsOfItsRows) {
    const kelvo::test::ScopedProfileCounters counters;
    ASSERT_TRUE(counters.Made());

    // The loop line of _CalcPrimes with the multiplication.
    const QStringList lines = text_.split(u'\n');
    int line = 0;
    for (int i = 0; i < lines.size() && !line; ++i)
        if (lines[i].contains(QStringLiteral("j * j")) || lines[i].contains(QStringLiteral("i * i"))) line = i + 1;
    ASSERT_GT(line, 0);
    uint32_t fileNo = 0;
    for (uint64_t a = 0x08000000; a < 0x08001000 && !fileNo; a += 2)
        if (ELFW_GetSrcLocByAddr(a).line == uint32_t(line)) fileNo = ELFW_GetSrcLocByAddr(a).file;
    const QList<uint64_t> insts = ELFW_GetInstAddrsBySrcLoc(CSrcLoc{fileNo, uint32_t(line), 0, 0});
    ASSERT_GE(insts.size(), 2);
    const uint64_t first = insts.first(), end = insts.last() + CORE_GetInstSize(insts.last());

    QWidget host;
    auto* bar = new CSideBar(&host);
    QFont font(QStringLiteral("Monospace"));
    font.setPixelSize(12);
    bar->setFont(font);
    const int h = 16, d = bar->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    bar->SetRowHeight(h);
    bar->resize(200, 4 * h);
    bar->SetRowAddrs({0, 1}, {first, first}, {end, first});
    EXPECT_EQ(bar->ProfileLowAddress(), first);
    EXPECT_EQ(bar->ProfileSpan(), end - first);
    EXPECT_TRUE(bar->IsRangeRow(0));
    EXPECT_FALSE(bar->IsRangeRow(1));
    EXPECT_EQ(bar->CalcWidth(), h + 1) << "profile column off: the icons only";

    bar->SetShowProfile(true);
    struct WidthCase {
        uint64_t fetch, skip;
        int digits;
    };
    const WidthCase widths[] = {{0, 0, 1}, {5, 9, 1}, {9, 0, 1}, {10, 0, 2}, {1000, 1, 3},
                                {1000, 0, 4}, {1234567, 0, 7}, {1234568, 1, 7}, {10000000000ull, 0, 11}};
    for (const WidthCase& c : widths) {
        CPA_ResetCounters();
        const uint64_t fetch = c.fetch, skip = c.skip;
        CPA_StoreInstStats(first, 1, &fetch, &skip);
        EXPECT_EQ(CSideBar::ExecutedCount(first), fetch > skip ? fetch - skip : 0);
        EXPECT_EQ(bar->CalcWidth(), h + 1 + c.digits * d + (d / 2) * ((c.digits - 1) / 3 + 2))
            << c.fetch << " fetched, " << c.skip << " not executed";
    }

    // Counts: 10 fetches of the first instruction, 4 of them not executed; 30 fetches elsewhere.
    CPA_ResetCounters();
    const uint64_t fetch = 10, skip = 4, other = 30, none = 0;
    CPA_StoreInstStats(first, 1, &fetch, &skip);
    CPA_StoreInstStats(insts[1], 1, &other, &none);
    QString title;
    QStringList labels, values;
    ASSERT_TRUE(bar->ProfileToolTip(QPoint(3, h + 2), &title, &labels, &values));
    QString hex = QStringLiteral("%1").arg(first, 8, 16, QLatin1Char('0')).toUpper();
    // The address in eight digits, in groups of the configured block separator.
    EXPECT_TRUE(title.startsWith(QStringLiteral("Execution Profile for\n "))) << title.toStdString();
    EXPECT_EQ(title.section(u'\n', 1).remove(QRegularExpression(QStringLiteral("[^0-9A-F]"))), hex);
    EXPECT_EQ(labels, QStringList({"Fetched", "Executed", "Not-Executed", "Load"}));
    EXPECT_EQ(values, QStringList({"10", "6 (60.0%)", "4 (40.0%)", "25.0%"}));
    ASSERT_TRUE(bar->ProfileToolTip(QPoint(3, 2), &title, &labels, &values));
    EXPECT_TRUE(title.startsWith(QStringLiteral("Execution Profile for\n "))) << title.toStdString();
    EXPECT_TRUE(title.contains(QStringLiteral("demofirm.c"))) << title.toStdString();
    EXPECT_TRUE(title.contains(QString::number(line))) << title.toStdString();
    EXPECT_FALSE(bar->ProfileToolTip(QPoint(3, 2 * h + 2), &title, &labels, &values)) << "a row without code";

    // Painted: the coverage mark of the executed rows, and the count's digits.
    const QImage image = bar->grab().toImage();
    const QColor covered = GuiUtil::GetPreferenceColor(CPA_COLOR_COVERED);
    const auto rowHas = [&](int row, const std::function<bool(QColor)>& test) {
        for (int y = row * h; y < (row + 1) * h; ++y)
            for (int x = h + 1; x < image.width(); ++x)
                if (test(image.pixelColor(x, y))) return true;
        return false;
    };
    const QColor background = image.pixelColor(image.width() - 1, 3 * h + 2);
    EXPECT_TRUE(rowHas(1, [&](QColor c) { return c == covered; })) << "the instruction's coverage mark";
    EXPECT_TRUE(rowHas(1, [&](QColor c) { return c != covered && c != background; })) << "the count";
    EXPECT_FALSE(rowHas(3, [&](QColor c) { return c != background; })) << "a row without code stays empty";

    // One one-instruction row: no span, the column shows its background only.
    bar->SetRowAddrs({1}, {first}, {first});
    EXPECT_EQ(bar->ProfileSpan(), 0u);
    const QImage plain = bar->grab().toImage();
    for (int x = h + 1; x < plain.width(); ++x) EXPECT_EQ(plain.pixelColor(x, h + 4), plain.pixelColor(plain.width() - 1, h + 4));
    // The column follows the growing counts only while the simple trace runs.
    EXPECT_FALSE(bar->FollowsTheCounts());
    for (const auto& [type, failed, follows] : {std::tuple{HT_START_SIMPLE_TRACE, 1, false},
                                                std::tuple{HT_START_SIMPLE_TRACE, 0, true},
                                                std::tuple{HT_STOP_SIMPLE_TRACE, 1, true},
                                                std::tuple{HT_STOP_SIMPLE_TRACE, 0, false}}) {
        DEVICE_JOB job{};
        job.Type = type;
        job.Failed = failed;
        bar->OnDeviceJobProcessed(&job);
        EXPECT_EQ(bar->FollowsTheCounts(), follows) << "job " << type << " failed " << failed;
    }
    // Row height 0 never divides: one digit, no row.
    bar->SetRowHeight(0);
    EXPECT_EQ(bar->CalcWidth(), bar->GetIconColumnWidth() + 1 * d + (d / 2) * 2);
    EXPECT_FALSE(bar->ProfileToolTip(QPoint(3, 3), &title, &labels, &values));
}


}  // namespace
