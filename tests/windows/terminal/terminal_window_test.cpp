// The terminal window offscreen: output follows the text, the reset separator
// or clearing, the log file with the raw text, the one data-limit warning,
// history keys on the input line.
#include <gtest/gtest.h>

#include "app_log.h"
#include "kelvo_test_support.h"
#include "sysvar.h"
#include "terminal_window.h"

#include <QAction>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>

namespace {

QStringList g_logLines;
void Collect(const QString& line, int) { g_logLines << line; }

class TerminalWindow : public ::testing::Test {
protected:
    void SetUp() override {
        QStandardPaths::setTestModeEnabled(true);
        terminal = CTerminalWindow::GetOrCreate(nullptr, QStringLiteral("Terminal"));
        terminal->Clear();
        g_logLines.clear();
        LogSetConsoleSink(Collect);
    }
    void TearDown() override { LogSetConsoleSink(nullptr); }
    QStringList Lines() const {
        QStringList lines;
        for (const CFormattedTextLine* line : terminal->Text().Store().lines) lines << line->Text();
        return lines;
    }
    CTerminalWindow* terminal = nullptr;
};

TEST_F(TerminalWindow, ResetSeparatorOrClear) {
    const QString separator = CTerminalText::ResetSeparator();
    terminal->ActionClearOnReset()->setChecked(false);
    terminal->AddText(QStringLiteral("Hello"));
    terminal->OnDeviceResetDone(0x08000100, RESET_MODES(0));
    EXPECT_EQ(Lines(), (QStringList{"Hello", separator}));
    terminal->OnDeviceResetDone(0x08000100, RESET_MODES(2));  // reset and run: nothing added
    EXPECT_EQ(Lines().size(), 2);
    terminal->AddText(QStringLiteral("Success\n"));
    terminal->OnDeviceResetDone(0x08000100, RESET_MODES(0));
    EXPECT_EQ(Lines(), (QStringList{"Hello", separator, "Success", "", separator}));
    terminal->ActionClearOnReset()->setChecked(true);
    terminal->OnDeviceResetDone(0x08000100, RESET_MODES(0));
    EXPECT_TRUE(terminal->IsEmpty());
}

TEST_F(TerminalWindow, LogFileHoldsTheRawText) {
    kelvo::test::TempDir dir;
    terminal->SetLogFile(QString::fromStdString((dir / "terminal.log").string()));
    terminal->AddText(QStringLiteral("\x1b[31mred\x1b[0m\r\n"));
    terminal->AddText(QStringLiteral("21 \u00b0C\n"));
    terminal->SetLogFile(QString());
    EXPECT_EQ(kelvo::test::ReadFile(dir / "terminal.log"), "\x1b[31mred\x1b[0m\r\n21 \xc2\xb0" "C\n");
    EXPECT_EQ(Lines(), (QStringList{"red", "21 C"}));  // the degree sign is a control character here
    EXPECT_TRUE(g_logLines.contains(QStringLiteral("Logging disabled"))) << g_logLines.join("|").toStdString();
}

TEST_F(TerminalWindow, OneWarningAtTheDataLimit) {
    SYSVAR_SetValue(SYSVAR_GetById(109), 1, false);  // 1000 characters
    terminal->AddText(QString(1001, QLatin1Char('a')) + "\n");
    terminal->AddText(QStringLiteral("dropped\n"));
    terminal->AddText(QStringLiteral("dropped too\n"));
    int warnings = 0;
    for (const QString& line : g_logLines) warnings += line.contains(QLatin1String("data limit reached"));
    EXPECT_EQ(warnings, 1) << g_logLines.join("|").toStdString();
    EXPECT_EQ(Lines().size(), 1);
    SYSVAR_SetValue(SYSVAR_GetById(109), 10000, false);
}

TEST_F(TerminalWindow, EnteredLinesComeBackWithUpAndDown) {
    QLineEdit* input = terminal->InputLine();
    for (const char* line : {"one", "two", "three"}) {
        input->setText(QLatin1String(line));
        QTest::keyClick(input, Qt::Key_Return);
        EXPECT_TRUE(input->text().isEmpty());
    }
    QTest::keyClick(input, Qt::Key_Up);
    EXPECT_EQ(input->text(), QStringLiteral("three"));
    QTest::keyClick(input, Qt::Key_Up);
    EXPECT_EQ(input->text(), QStringLiteral("two"));
    QTest::keyClick(input, Qt::Key_Down);
    EXPECT_EQ(input->text(), QStringLiteral("three"));
    QTest::keyClick(input, Qt::Key_Down);
    EXPECT_EQ(input->text(), QStringLiteral("one"));
}

}  // namespace
