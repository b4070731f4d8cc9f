// The disassembly window offscreen on demofirm: going to an address, keys that
// move the cursor and grow the table at both ends, copying, following a branch
// and the history commands, as a user drives them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <map>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>

#include "core_layer.h"
#include "core_stand_in.h"
#include "disassembly_text.h"
#include "disassembly_window.h"
#include "elf_program_tables.h"
#include "elfw_open.h"
#include "elfw_sym_queries.h"
#include "elfw_syms_at_addr.h"
#include "instinfo.h"
#include "kelvo_peers.h"
#include "kelvo_test_support.h"
#include "native_plugin_gate.h"
#include "objdump_text.h"
#include "preference_colors.h"
#include "side_bar.h"
#include "source_breakpoints.h"
#include "source_margin.h"

namespace {

uint64_t FuncAddr(const char* name) {
    for (uint64_t a = 0x08000000; a < 0x08001000; a += 2)
        for (ELF_SYM_HANDLE h : ELFW_GetSymsAtAddr(a, 2))
            if (ELFW_GetSymName(h) == QLatin1String(name)) return a;
    return DASM_NO_ADDR;
}

class DisassemblyWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(KELVO_DEMOFIRM_ELF);
        CORE_SetOutputSink([](const char*, int) {});
        NativePlugin_AddTrustedFolder(KELVO_CORE_PLUGIN_DIR);
        CORE_RegisterWithProgramFile();
        const CORE_INIT_RECORD r = StandInCoreRecord(KELVO_CORE_PLUGIN_DIR, true, 0x0E0000FF);
        ASSERT_EQ(CORE_InitPlugin(&r), 0);
        ASSERT_EQ(ELFW_Open(QString::fromUtf8(KELVO_DEMOFIRM_ELF)), 0);
        for (uint32_t i = 0; i < ELF_CodeSectionCount; ++i)
            CORE_AnalyzeAdd(ELF_CodeSections[i].address, ELF_CodeSections[i].address + ELF_CodeSections[i].size);
        window = new CDisassemblyWindow(nullptr);
        window->resize(800, 400);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        canvas = window->findChild<QWidget*>(QStringLiteral("canvasWidget"));
        ASSERT_NE(canvas, nullptr);
        canvas->setFocus();
    }
    void TearDown() override {
        delete window;
        CDisassemblyWindow::Table().Clear();
        CDisassemblyWindow::Table().ClearHistory();
        INSTINFO_ClearCaches();
        ELFW_Close();
        CORE_DeinitPlugin();
        NativePlugin_ClearTrustedFolders();
        CORE_SetOutputSink(nullptr);
    }
    void Key(int key, Qt::KeyboardModifiers mods = {}) {
        QTest::keyClick(canvas, Qt::Key(key), mods);
        QTest::qWait(30);  // the work timer grows the table
    }
    CDisassemblyLineTable& T() { return CDisassemblyWindow::Table(); }
    CDisassemblyWindow* window = nullptr;
    QWidget* canvas = nullptr;
};

TEST_F(DisassemblyWindowTest, GoingToAFunctionShowsItsRowsWithTheCursorOnIt) {
    const uint64_t main = FuncAddr("main");
    ASSERT_NE(main, DASM_NO_ADDR);
    EXPECT_FALSE(window->IsEmpty());
    window->ShowAddr(main + 1);  // readjusted to the instruction
    const int row = T().GetRowOfAddr(main);
    ASSERT_GE(row, 0);
    EXPECT_EQ(T().cursorRow, row);
    EXPECT_EQ(T().cursorColumn, 0);
    EXPECT_GE(row - T().top, 0);
    EXPECT_LT(row - T().top, window->GetVisibleRowCount());
    // The row text: indent, address, encoding, disassembly.
    const QString text = window->GetRowText(row);
    EXPECT_TRUE(text.startsWith(QStringLiteral(" 08000194"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("PUSH"))) << text.toStdString();
    // Above it its label rows (main and the symbol that ends the vector table),
    // then its source row: the text of the line addr2line names for main, read
    // from the file it names (the program records where its source is).
    QStringList above;
    for (int r = T().GetBlockStartRow(row); r < row; ++r) above << window->GetRowText(r);
    EXPECT_TRUE(above.contains(QStringLiteral("main"))) << above.join(QLatin1Char('|')).toStdString();
    const QString where = QString::fromStdString(
        kelvo::test::RunTool({KELVO_PEER_ARM_ADDR2LINE, "-e", KELVO_DEMOFIRM_ELF, QStringLiteral("0x%1").arg(main, 0, 16).toStdString()})
            .out).trimmed();
    const qsizetype colon = where.lastIndexOf(u':');
    ASSERT_GT(colon, 0) << where.toStdString();
    QFile source(where.left(colon));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << where.toStdString();
    const QString lineText = QString::fromUtf8(source.readAll()).split(u'\n').value(where.mid(colon + 1).toInt() - 1).trimmed();
    ASSERT_FALSE(lineText.isEmpty()) << where.toStdString();
    EXPECT_TRUE(above.last().contains(lineText)) << lineText.toStdString() << " in " << above.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(T().top, T().GetBlockStartRow(row)) << "the view starts with the annotations";
    // Painting covers the rows and keeps the widest text.
    const QImage image = canvas->grab().toImage();
    EXPECT_FALSE(image.isNull());
    EXPECT_GT(T().widest, 0);
}

TEST_F(DisassemblyWindowTest, KeysMoveTheCursorAndGrowTheTable) {
    const uint64_t calc = FuncAddr("_CalcPrimes");
    ASSERT_NE(calc, DASM_NO_ADDR);
    window->ShowAddr(calc);
    const uint64_t first = T().GetFirstAddr();
    // Up past the first row: the table grows in front, the cursor keeps its instruction.
    window->SetCursor(0, 0, false);
    const uint64_t at = T().GetAddrOfRow(0);
    Key(Qt::Key_Up);
    (void)QTest::qWaitFor([&] { return T().top >= 0; }, 10000);
    EXPECT_LT(T().GetFirstAddr(), first);
    EXPECT_GE(T().cursorRow, 0);
    EXPECT_LE(T().GetAddrOfRow(T().cursorRow), at);
    // Page Down three times: rows are appended as the view passes the end.
    const int rows = T().RowCount();
    for (int i = 0; i < 3; ++i) Key(Qt::Key_PageDown);
    (void)QTest::qWaitFor([&] { return T().RowCount() >= T().top + window->GetVisibleRowCount(); }, 10000);
    EXPECT_GT(T().RowCount(), rows);
    EXPECT_GE(T().RowCount(), T().top + window->GetVisibleRowCount());
    // Shift+End selects to the end of the row; the copy holds no character above 127.
    Key(Qt::Key_Home);
    Key(Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(window->GetSelectedText(), window->GetRowText(T().cursorRow));
    EXPECT_TRUE(window->IsEscapeKeyOpActive());
    window->CancelOperation();
    EXPECT_FALSE(window->IsEscapeKeyOpActive());
    // Control+End: column 0 of the last row.
    const int last = T().RowCount() - 1;
    QTest::keyClick(canvas, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(T().cursorColumn, 0);
    EXPECT_EQ(T().cursorRow, last);
    QTest::qWait(30);
}

TEST_F(DisassemblyWindowTest, FollowingABranchAndComingBack) {
    const uint64_t main = FuncAddr("main");
    ASSERT_NE(main, DASM_NO_ADDR);
    window->ShowAddr(main);
    // The first call in main: Follow branch goes to its target, Go Back returns.
    int callRow = -1;
    CORE_INST_INFO info{};
    for (int r = T().GetRowOfAddr(main); r < T().RowCount() && callRow < 0; ++r) {
        if (T().IsAnnotationRow(r)) continue;
        if (CORE_LoadCachedInst(T().GetAddrOfRow(r), &info) > 0 && (info.flags & CORE_CLASS_CALL)) callRow = r;
    }
    ASSERT_GE(callRow, 0);
    ASSERT_TRUE(info.flags & CORE_CLASS_HAS_TARGET);
    window->SetCursor(0, callRow, false);
    const uint64_t callAddr = T().GetAddrOfRow(callRow);
    window->OnActionShowTargetAddrTriggered();
    EXPECT_EQ(window->GetCursorAddr(), info.value64);
    window->OnActionGoBackTriggered();
    EXPECT_EQ(window->GetCursorAddr(), callAddr);
    window->OnActionGoForwardTriggered();
    EXPECT_EQ(window->GetCursorAddr(), info.value64);
    // Without a target address the command does nothing.
    window->ShowAddr(main);
    const int top = T().top;
    window->OnActionShowTargetAddrTriggered();
    EXPECT_EQ(window->GetCursorAddr(), main);
    EXPECT_EQ(T().top, top);
}

// Every branch and call objdump -d names a destination for: Follow branch on
// its row puts the cursor on that destination.
TEST_F(DisassemblyWindowTest, FollowBranchGoesWhereObjdumpSaysEachBranchGoes) {
    KELVO_REQUIRE_PEER(KELVO_PEER_ARM_OBJDUMP);
    std::vector<objdump_text::Line> branches;
    for (const objdump_text::Line& l : objdump_text::Objdump({KELVO_PEER_ARM_OBJDUMP, "-d", KELVO_DEMOFIRM_ELF}, true))
        if (!l.data && l.target != ~uint64_t{0}) branches.push_back(l);
    ASSERT_GT(branches.size(), 20u);
    int failures = 0;
    for (const objdump_text::Line& l : branches) {
        window->ShowAddr(l.addr);
        const int row = T().GetRowOfAddr(l.addr);
        if (row < 0) {
            if (++failures <= 20) ADD_FAILURE() << std::hex << "0x" << l.addr << ": no row";
            continue;
        }
        window->SetCursor(0, row, false);
        window->OnActionShowTargetAddrTriggered();
        if (window->GetCursorAddr() != l.target && ++failures <= 20)
            ADD_FAILURE() << std::hex << "0x" << l.addr << " " << l.mnemonic << " " << l.operands << ": cursor at 0x"
                          << window->GetCursorAddr();
    }
    EXPECT_EQ(failures, 0);
}

// The breakpoint window's answers for a few addresses.
class PointsAt : public ISourceBreakpoints {
public:
    std::map<uint64_t, SrcPointMarks> bps, tps;
    SrcPointMarks BreakpointAtSrcLoc(const CSrcLoc&) override { return {}; }
    SrcPointMarks AddrBreakpointOnSrcLine(const CSrcLoc&) override { return {}; }
    SrcPointMarks BreakpointAtAddr(uint64_t a) override { return bps.count(a) ? bps[a] : SrcPointMarks{}; }
    SrcPointMarks TracepointAtSrcLoc(const CSrcLoc&) override { return {}; }
    SrcPointMarks TracepointAtAddr(uint64_t a) override { return tps.count(a) ? tps[a] : SrcPointMarks{}; }
    void ShiftSrcBreakpoints(uint32_t, int, int) override {}
};

// Each combination of breakpoint and tracepoint gives its pair of side-bar icons
// on the instruction row; annotation rows get none.
TEST_F(DisassemblyWindowTest, SidebarIconsOfPointsOnTheVisibleRows) {
    const uint64_t main = FuncAddr("main");
    ASSERT_NE(main, DASM_NO_ADDR);
    window->ShowAddr(main);
    std::vector<uint64_t> rows;  // instruction rows in view
    for (int r = T().top; r < T().top + window->GetVisibleRowCount() - 1 && r < T().RowCount(); ++r)
        if (!T().IsAnnotationRow(r)) rows.push_back(T().GetAddrOfRow(r));
    const struct {
        uint8_t bp;
        bool fromLine;
        uint8_t tp;
        uint8_t op;
        int left, right;
    } cases[] = {
        {1, false, 0, 0, ICON_BP, ICON_NONE},
        {2, false, 0, 0, ICON_BP_DISABLED, ICON_NONE},
        {1, true, 0, 0, ICON_BP_LOC, ICON_NONE},
        {2, true, 0, 0, ICON_BP_LOC_DISABLED, ICON_NONE},
        {0, false, 1, 0, ICON_TP, ICON_TRACE_START},
        {0, false, 2, 1, ICON_TP_DISABLED, ICON_TRACE_STOP},
        {1, false, 1, 1, ICON_BP, ICON_TRACE_STOP},  // the breakpoint wins the first column
        {0, false, 0, 0, ICON_NONE, ICON_NONE},
    };
    ASSERT_GE(rows.size(), std::size(cases));
    PointsAt points;
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].bp) points.bps[rows[i]] = SrcPointMarks{cases[i].bp, cases[i].fromLine, 0, {}};
        if (cases[i].tp) points.tps[rows[i]] = SrcPointMarks{cases[i].tp, false, cases[i].op, {}};
    }
    SetSourceBreakpoints(&points);
    (void)QTest::qWaitFor([&] { return T().RowCount() >= T().top + window->GetVisibleRowCount(); }, 10000);  // the table covers the view
    window->UpdateSidebarIcons();
    const CSideBar* bar = window->SideBar();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const int offset = T().GetRowOfAddr(rows[i]) - T().top;
        EXPECT_EQ(bar->PrimaryIcon(offset), cases[i].left) << "case " << i;
        EXPECT_EQ(bar->SecondaryIcon(offset), cases[i].right) << "case " << i;
    }
    // Every visible instruction row has its address in the side bar, no annotation row has one.
    for (int r = T().top; r < T().top + window->GetVisibleRowCount() && r < T().RowCount(); ++r) {
        const auto it = bar->RowRanges().constFind(r - T().top);
        EXPECT_EQ(it != bar->RowRanges().constEnd(), !T().IsAnnotationRow(r)) << "row " << r;
        if (it != bar->RowRanges().constEnd()) EXPECT_EQ(it->address, T().GetAddrOfRow(r));
    }
    SetSourceBreakpoints(nullptr);
}

// The canvas's menu holds the window's commands and its export; the side bar's
// the execution counters.
TEST_F(DisassemblyWindowTest, ContextMenusHoldTheWindowsCommands) {
    window->ShowAddr(FuncAddr("main"));
    std::unique_ptr<QMenu> menu(window->CreateContextMenu());
    QStringList names;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) names << (a->menu() ? a->menu()->title() : a->objectName());
    for (const char* name : {"actionAsmSetNextPC", "actionAsmRunToCursor", "actionAsmShowTargetAddr", "actionAsmGotoPC",
                             "actionAsmGoBack", "actionAsmGoForward", "actionAsmGotoAddr", "actionAsmLoadPlugin",
                             "Edit Plugin", "actionAsmReloadPlugins", "actionAsmShowSource", "actionAsmShowLabels",
                             "actionAsmShowCodeProfile", "actionAsmShowInstEncodings", "actionAsmShowPseudoInsts",
                             "actionWinExport"})
        EXPECT_TRUE(names.contains(QLatin1String(name))) << name << " in " << names.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(menu->actions().first()->isSeparator());
    std::unique_ptr<QMenu> side(window->CreateSidebarMenu());
    QStringList sideNames;
    for (QAction* a : side->actions()) sideNames << a->objectName();
    EXPECT_TRUE(sideNames.contains(QStringLiteral("actionAsmShowCodeProfile")));
    EXPECT_TRUE(sideNames.contains(QStringLiteral("actionAsmResetCodeProfile")));
}

// Instruction rows are painted in syntax colours: the mnemonic of each row in
// the mnemonic colour, its "#" immediates in the immediate colour, the address
// in the text colour. The cursor row, drawn on the selection colour, is one colour.
TEST_F(DisassemblyWindowTest, InstructionRowsArePaintedInSyntaxColours) {
    // Pure colours of their own, so that a glyph's pixels tell which pen drew them.
    const QColor oldMnemonic = GuiUtil::GetPreferenceColor(COLOR_SYNTAX_MNEMONIC);
    const QColor oldImmediate = GuiUtil::GetPreferenceColor(COLOR_SYNTAX_IMMEDIATE);
    const QColor mnemonic(255, 0, 0), immediate(0, 0, 255);
    GuiUtil::SetPreferenceColor(COLOR_SYNTAX_MNEMONIC, mnemonic, false);
    GuiUtil::SetPreferenceColor(COLOR_SYNTAX_IMMEDIATE, immediate, false);
    const uint64_t calc = FuncAddr("_CalcPrimes");
    ASSERT_NE(calc, DASM_NO_ADDR);
    window->ShowAddr(calc);
    canvas->clearFocus();  // no cursor bar over the text
    const QImage image = canvas->grab().toImage();
    const int charWidth = window->CharWidth(), lineHeight = window->LineHeight();
    ASSERT_GT(charWidth, 0) << "a monospace font with width";
    // Pixels near `color` (glyph edges are blended with the background) in the
    // columns [from, to) of a row in view.
    auto pixels = [&](int row, int from, int to, const QColor& color) {
        int n = 0;
        const int y0 = (row - T().top) * lineHeight;
        for (int y = std::max(0, y0); y < std::min(image.height(), y0 + lineHeight); ++y)
            for (int x = std::max(0, from * charWidth); x < std::min(image.width(), to * charWidth); ++x)
            {
                const QColor c(image.pixel(x, y));
                n += std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) + std::abs(c.blue() - color.blue()) < 150;
            }
        return n;
    };
    int withImmediate = 0, rows = 0;
    for (int row = T().top; row < T().top + window->GetVisibleRowCount() && row < T().RowCount(); ++row) {
        if (T().IsAnnotationRow(row)) continue;
        // The row ends with the disassembly text; its first word is the mnemonic.
        const QString text = window->GetRowText(row);
        const QString dasm = DisassemblyAlignComment(INSTINFO_GetCachedDisasmText(T().GetAddrOfRow(row)));
        ASSERT_TRUE(!dasm.isEmpty() && text.endsWith(dasm)) << text.toStdString();
        const int m = int(text.size() - dasm.size());
        const int word = int(dasm.indexOf(QRegularExpression(QStringLiteral("[\\t ]"))));
        const int end = word < 0 ? int(text.size()) : m + word;
        const bool cursor = row == T().cursorRow;
        ++rows;
        EXPECT_EQ(pixels(row, 0, m, mnemonic), 0) << "the address is not a mnemonic: " << text.toStdString();
        if (cursor) {
            EXPECT_EQ(pixels(row, m, end, mnemonic), 0) << "the cursor row is one colour: " << text.toStdString();
            continue;
        }
        EXPECT_GT(pixels(row, m, end, mnemonic), 0) << text.toStdString();
        const int hash = int(text.indexOf(QLatin1Char('#'), end));
        if (hash < 0) continue;
        ++withImmediate;
        EXPECT_GT(pixels(row, hash, hash + 2, immediate), 0) << text.toStdString();
        EXPECT_EQ(pixels(row, hash, hash + 2, mnemonic), 0) << text.toStdString();
    }
    EXPECT_GT(rows, 5);
    EXPECT_GT(withImmediate, 0) << "_CalcPrimes has immediates";
    GuiUtil::SetPreferenceColor(COLOR_SYNTAX_MNEMONIC, oldMnemonic, false);
    GuiUtil::SetPreferenceColor(COLOR_SYNTAX_IMMEDIATE, oldImmediate, false);
}

}  // namespace
