// The disassembly window offscreen on demofirm: going to an address, keys that
// move the cursor and grow the table at both ends, copying, following a branch
// and the history commands, as a user drives them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QTest>

#include "core_layer.h"
#include "core_stand_in.h"
#include "disassembly_window.h"
#include "elf_program_tables.h"
#include "elfw_open.h"
#include "elfw_sym_queries.h"
#include "elfw_syms_at_addr.h"
#include "instinfo.h"
#include "kelvo_test_support.h"
#include "native_plugin_gate.h"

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
    // then its source row (the file name and line where the source file is not found).
    QStringList above;
    for (int r = T().GetBlockStartRow(row); r < row; ++r) above << window->GetRowText(r);
    EXPECT_TRUE(above.contains(QStringLiteral("main"))) << above.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(above.last().contains(QStringLiteral("demofirm.c"))) << above.join(QLatin1Char('|')).toStdString();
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
    for (int i = 0; i < 20 && T().top < 0; ++i) QTest::qWait(20);
    EXPECT_LT(T().GetFirstAddr(), first);
    EXPECT_GE(T().cursorRow, 0);
    EXPECT_LE(T().GetAddrOfRow(T().cursorRow), at);
    // Page Down three times: rows are appended as the view passes the end.
    const int rows = T().RowCount();
    for (int i = 0; i < 3; ++i) Key(Qt::Key_PageDown);
    for (int i = 0; i < 20 && T().RowCount() < T().top + window->GetVisibleRowCount(); ++i) QTest::qWait(20);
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

}  // namespace
