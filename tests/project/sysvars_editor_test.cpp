// The system-variables editor under the offscreen platform: one edit per type, the
// drop-down of selections, refusals, resets and the commands an edit runs.
#include <gtest/gtest.h>

#include <QApplication>

#include "qt_test_app.h"
#include "sysvar.h"
#include "sysvars_editor.h"

namespace {

QStringList g_commands;

void RecordCommand(const QString& command, const QStringList& arguments) {
    g_commands << command + QLatin1Char('|') + arguments.join(QLatin1Char('|'));
    SYSVAR_ENTRY* e = SYSVAR_FindById(arguments.value(0));
    SYSVAR_SetValueText(e, arguments.value(1), command == QLatin1String("Edit.Preference"));
}

class SysVarsEditorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        EnsureQtApplication<QApplication>("sysvars_editor_test");
    }
    void SetUp() override {
        SYSVAR_ResetAll();
        g_commands.clear();
        SysVarsEditor_SetCommandRunner(RecordCommand);
    }
    void TearDown() override {
        SysVarsEditor_SetCommandRunner(nullptr);
        SYSVAR_ResetAll();
    }
    int RowOf(CSysVarsEditor& editor, int id) {
        for (int row = 0; row < editor.rowCount(); ++row) {
            if (editor.RowToVarId(row) == id) return row;
        }
        return -1;
    }
    void Type(CSysVarsEditor& editor, int id, const QString& text) {
        editor.item(RowOf(editor, id), CSysVarsEditor::ColValue)->setText(text);
    }
    QString Cell(CSysVarsEditor& editor, int id) {
        return editor.item(RowOf(editor, id), CSysVarsEditor::ColValue)->text().trimmed();
    }
};

TEST_F(SysVarsEditorTest, EditsEachType) {
    CSysVarsEditor editor;
    const QList<int> ids = {VAR_RESET_MODE,  PREF_MAX_SYMBOL_MEMBERS, VAR_TRACE_PORT_DELAY_0, VAR_SWO_SPEED,
                            VAR_TRACE_CORE_CLOCK, VAR_ELF_LOW_ADDR,      VAR_VECTORTABLE_ADDR, VAR_BREAK_AT_THIS_SYMBOL,
                            PREF_ASK_MAX_SYM_MEMBERS, PREF_SHOW_TOOLTIPS};
    editor.SetVariables(ids);
    editor.show();
    ASSERT_EQ(editor.rowCount(), ids.size());
    EXPECT_EQ(Cell(editor, VAR_RESET_MODE), QStringLiteral("Reset & Break At Symbol"));
    EXPECT_FALSE(editor.item(RowOf(editor, VAR_RESET_MODE), 1)->flags() & Qt::ItemIsEditable) << "selections use the drop-down";

    // Selection: the drop-down offers the options and a choice is stored.
    const int resetRow = RowOf(editor, VAR_RESET_MODE);
    editor.OnCellClicked(resetRow, CSysVarsEditor::ColValue);
    ASSERT_EQ(editor.DropDown()->count(), 3);
    EXPECT_EQ(editor.DropDown()->currentText(), QStringLiteral("Reset & Break At Symbol"));
    editor.DropDown()->hidePopup();
    editor.OnComboBoxItemSelected(QStringLiteral("Reset & Run"));
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_RESET_MODE), 2u);
    EXPECT_TRUE(editor.IsResetEnabled(resetRow));
    EXPECT_EQ(g_commands.last(), QStringLiteral("Edit.SysVar|VAR_RESET_MODE|Reset & Run"));

    struct Case {
        int id;
        const char* typed;
        const char* shown;
        uint64_t value;
    } cases[] = {
        {PREF_MAX_SYMBOL_MEMBERS, "0x20", "32", 32},                          // u32
        {VAR_TRACE_PORT_DELAY_0, "-200", "-200", static_cast<uint32_t>(-200)}, // i32
        {VAR_SWO_SPEED, "4 MHz", "4 MHz", 4000000},                            // speed
        {VAR_TRACE_CORE_CLOCK, "18446744073709551615", "18446744073709551615", ~0ull},  // u64
        {VAR_ELF_LOW_ADDR, "0x123456789", "0x0000000123456789", 0x123456789ull},       // u64 hex
        {VAR_VECTORTABLE_ADDR, "0x20000000", "0x20000000", 0x20000000},       // u64 named
    };
    for (const Case& c : cases) {
        Type(editor, c.id, QString::fromUtf8(c.typed));
        EXPECT_EQ(Cell(editor, c.id).toStdString(), c.shown) << c.typed;
        EXPECT_EQ(SYSVAR_GetValueU64(c.id), c.value) << c.typed;
        EXPECT_TRUE(editor.IsResetEnabled(RowOf(editor, c.id))) << c.typed;
    }
    Type(editor, VAR_VECTORTABLE_ADDR, QStringLiteral("Automatic"));
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_VECTORTABLE_ADDR), ~0ull);
    Type(editor, VAR_BREAK_AT_THIS_SYMBOL, QStringLiteral("\"app_main\""));  // string, quotes removed
    EXPECT_EQ(SYSVAR_GetString(SYSVAR_GetById(VAR_BREAK_AT_THIS_SYMBOL)), QStringLiteral("app_main"));

    // Id 50 is edited as a system variable, 51 on as persisted preferences.
    Type(editor, PREF_ASK_MAX_SYM_MEMBERS, QStringLiteral("no"));
    EXPECT_EQ(g_commands.last(), QStringLiteral("Edit.SysVar|PREF_ASK_MAX_SYM_MEMBERS|no"));
    Type(editor, PREF_SHOW_TOOLTIPS, QStringLiteral("no"));
    EXPECT_EQ(g_commands.last(), QStringLiteral("Edit.Preference|PREF_SHOW_TOOLTIPS|no|1"));
}

TEST_F(SysVarsEditorTest, RefusalsAndResets) {
    CSysVarsEditor editor;
    editor.SetVariables({PREF_TERMINAL_TAB_WIDTH, PREF_CALLSTACK_DEPTH_LIMIT, VAR_RESET_MODE});
    const int commands = static_cast<int>(g_commands.size());
    Type(editor, PREF_TERMINAL_TAB_WIDTH, QStringLiteral("101"));
    EXPECT_EQ(SYSVAR_GetValueU64(PREF_TERMINAL_TAB_WIDTH), 8u);
    EXPECT_EQ(Cell(editor, PREF_TERMINAL_TAB_WIDTH), QStringLiteral("101")) << "the typed text stays";
    EXPECT_TRUE(editor.IsResetEnabled(RowOf(editor, PREF_TERMINAL_TAB_WIDTH)));
    Type(editor, PREF_CALLSTACK_DEPTH_LIMIT, QStringLiteral("abc"));
    EXPECT_EQ(SYSVAR_GetValueU64(PREF_CALLSTACK_DEPTH_LIMIT), 50u);
    EXPECT_EQ(g_commands.size(), commands) << "a refused edit runs no command";

    const int row = RowOf(editor, VAR_RESET_MODE);
    editor.OnCellClicked(row, CSysVarsEditor::ColValue);
    editor.DropDown()->hidePopup();
    editor.OnComboBoxItemSelected(QStringLiteral("Reset & Halt"));
    ASSERT_EQ(SYSVAR_GetValueU64(VAR_RESET_MODE), 0u);
    editor.ResetRow(row);
    EXPECT_EQ(SYSVAR_GetValueU64(VAR_RESET_MODE), 1u);
    EXPECT_EQ(Cell(editor, VAR_RESET_MODE), QStringLiteral("Reset & Break At Symbol"));
    EXPECT_FALSE(editor.IsResetEnabled(row));
    EXPECT_EQ(g_commands.last(), QStringLiteral("Edit.SysVar|VAR_RESET_MODE|Reset & Break At Symbol"));
}

}  // namespace
