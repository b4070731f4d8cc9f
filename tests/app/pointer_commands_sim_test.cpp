// Show.ValueSource, Show.ValueDisassembly and Show.ValueData on kelvo-sim
// serving a program whose pointers are constants in flash: each reads the
// pointer from the target and lands where nm and addr2line say the object
// pointed to lies.
#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include "action_ids.h"
#include "action_invocation.h"
#include "console_log_lines.h"
#include "arm_binutils.h"
#include "disassembly_window.h"
#include "elfw_open.h"
#include "hex_editor.h"
#include "kelvo_peers.h"
#include "memory_window.h"
#include "sim_session.h"
#include "source_editor.h"
#include "source_window.h"
#include "symbol_services.h"
#include "sysvar.h"

namespace kelvo::test {
namespace {

const std::string kPointers = KELVO_POINTERS_ELF;

class PointerCommandsOnSim : public SimSession {
protected:
    void SetUp() override {
        KELVO_REQUIRE_PEER(kPointers);
        KELVO_REQUIRE_PEER(std::string(KELVO_PEER_ARM_ADDR2LINE));
        program_ = kPointers;
        SimSession::SetUp();
        APP_InstallSymbolServices();  // as the application's start-up does: symbols read the target
        ASSERT_EQ(ELFW_Open(QString::fromStdString(kPointers)), 0);
        // As after a session's start-up: memory may be read for symbols.
        SYSVAR_SetValue(SYSVAR_GetById(VAR_INITIAL_PROGRAM_OP_COMPLETE), 1, false);
        log_ = std::make_unique<kelvo::test::ConsoleLogLines>();
    }
    void TearDown() override {
        log_.reset();
        ELFW_Close();
        SYSVAR_ResetAll();
        SimSession::TearDown();
    }
    std::unique_ptr<kelvo::test::ConsoleLogLines> log_;
    static const QStringList& Logged() { return kelvo::test::ConsoleLogLines::Lines(); }
    std::pair<qint64, QString> RunCommand(int id, const QString& expression) {
        const ActionOutcome outcome = ExecuteActionEx(id, QVariantList{expression});
        return {outcome.value, GetActionFailureText(id)};
    }
};

// The function pointer holds Twice's Thumb address (odd): the source shows
// Twice with its name selected, the disassembly the instruction below the
// odd address, without the readjustment warning Show.Disassembly gives.
TEST_F(PointerCommandsOnSim, AFunctionPointerShowsItsFunction) {
    const uint64_t twice = NmSymbolAddress(kPointers, "Twice");
    ASSERT_NE(twice, ~0ull);
    const ToolResult where = RunTool({KELVO_PEER_ARM_ADDR2LINE, "-e", kPointers, "0x" + QString::number(twice, 16).toStdString()});
    const size_t colon = where.out.rfind(':');
    ASSERT_NE(colon, std::string::npos) << where.out;
    const int line = std::atoi(where.out.c_str() + colon + 1);

    ASSERT_EQ(RunCommand(ID_SHOW_POINTER_VALUE_SRC, QStringLiteral("pTwice")), std::make_pair(qint64(0), QString()));
    auto* source = dynamic_cast<CSourceWindow*>(window_->SourceWindow());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->Editor()->GetCursor().y() + 1, line);
    EXPECT_EQ(source->GetSelectedText(), QStringLiteral("Twice"));

    ASSERT_EQ(RunCommand(ID_SHOW_POINTER_VALUE_DASM, QStringLiteral("pTwice")), std::make_pair(qint64(0), QString()));
    CDisassemblyWindow* disassembly = CDisassemblyWindow::Existing();
    ASSERT_NE(disassembly, nullptr);
    EXPECT_EQ(disassembly->GetCursorAddr(), twice);
    EXPECT_TRUE(Logged().filter(QStringLiteral("does not point to start")).isEmpty()) << Logged().join(u'\n').toStdString();
}

// A pointer to a global structure: the memory window at the structure, its
// whole size highlighted; an int and a null pointer are refused.
TEST_F(PointerCommandsOnSim, AStructurePointerHighlightsTheStructure) {
    uint64_t size = 0;
    const uint64_t record = NmSymbolAddress(kPointers, "record", &size);
    ASSERT_NE(record, ~0ull);
    ASSERT_EQ(size, 20u);
    ASSERT_EQ(RunCommand(ID_SHOW_POINTER_VALUE_DATA, QStringLiteral("pRecord")), std::make_pair(qint64(0), QString()));
    auto* memory = dynamic_cast<CMemoryWindow*>(window_->GetMemoryWindow(0));
    ASSERT_NE(memory, nullptr);
    const HexViewState& view = memory->Editor()->View();
    EXPECT_EQ(view.CursorAddress, record);
    ASSERT_NE(view.SelLength, 0);
    EXPECT_EQ(view.SelectionLow(), record);
    EXPECT_EQ(view.SelectionHigh() - view.SelectionLow() + 1, size);

    for (int id : {ID_SHOW_POINTER_VALUE_SRC, ID_SHOW_POINTER_VALUE_DASM, ID_SHOW_POINTER_VALUE_DATA}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(RunCommand(id, QStringLiteral("counter")), std::make_pair(qint64(-1), QStringLiteral("Not a pointer symbol.")));
        EXPECT_EQ(RunCommand(id, QStringLiteral("pNothing")), std::make_pair(qint64(-1), QStringLiteral("NULL-pointer.")));
    }
}

}  // namespace
}  // namespace kelvo::test
