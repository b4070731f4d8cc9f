// Find In Files and the program's source files on the real main window: the
// dialog is left open while another program opens, and its "program files"
// scope follows the program.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "action_ids.h"
#include "action_invocation.h"
#include "find_replace_dialog.h"
#include "find_results_window.h"
#include "kelvo_test_support.h"
#include "main_window_fixture.h"
#include "screenshot_session.h"
#include "source_editor.h"
#include "source_window.h"

namespace {

/// The source files gdb-multiarch lists for the program (`info sources`).
std::vector<std::string> GdbSources(const std::string& elf) {
    const kelvo::test::ToolResult gdb =
        kelvo::test::RunTool({"timeout", "-k", "5", "60", KELVO_PEER_GDB, "-batch", "-nx", "-ex", "info sources", elf});
    std::vector<std::string> files;
    std::istringstream lines(gdb.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] != '/' || line.back() == ':') continue;  // the program's own line ends with ':'
        for (size_t from = 0; from < line.size();) {
            size_t comma = line.find(", ", from);
            if (comma == std::string::npos) comma = line.size();
            files.push_back(line.substr(from, comma - from));
            from = comma + 2;
        }
    }
    return files;
}

/// The times `word` occurs in the files (each file once) that are on disk.
int Occurrences(std::vector<std::string> files, const std::string& word) {
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    int n = 0;
    for (const std::string& file : files) {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            for (size_t at = line.find(word); at != std::string::npos; at = line.find(word, at + word.size())) ++n;
    }
    return n;
}

/// The main window shown and active, its source window's canvas with the focus.
CSourceWindow* ShowSourceWindow(CMainWindow* window) {
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    auto* source = qobject_cast<CSourceWindow*>(window->SourceWindow());
    EXPECT_NE(source, nullptr);
    return source;
}

}  // namespace

// Opened on demofirm and left open, the dialog looks in the program's files
// after pointers.elf opens: Find All of "Twice" (a word of pointers.c and of
// no demofirm source) lists every occurrence in the files gdb-multiarch names
// for pointers.elf; it listed none, searching demofirm's files.
TEST_F(MainWindowTest, FindInFilesLeftOpenLooksInTheFilesOfTheProgramOpenedSince) {
    KELVO_REQUIRE_PEER(KELVO_PEER_GDB);
    const std::string word = "Twice";
    const int expected = Occurrences(GdbSources(KELVO_POINTERS_ELF), word);
    ASSERT_GT(expected, 0) << "gdb-multiarch names no source of pointers.elf holding the word";
    ASSERT_EQ(Occurrences(GdbSources(KELVO_DEMOFIRM_ELF), word), 0) << "demofirm holds the word too";

    CSourceWindow* source = ShowSourceWindow(window);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(RunAction(ID_FILE_OPEN, QStringLiteral(KELVO_DEMOFIRM_ELF)), 0);
    ASSERT_EQ(RunAction(ID_SHOW_SOURCE, QStringLiteral("demofirm.c:48")), 0);
    QWidget* canvas = source->Editor()->Canvas();
    canvas->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas->hasFocus(); }, 5000));
    QTest::keyClick(canvas, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([] { return CFindReplaceDialog::Instance() && CFindReplaceDialog::Instance()->isVisible(); }, 5000));
    CFindReplaceDialog* dialog = CFindReplaceDialog::Instance();
    dialog->LookInBox()->setCurrentIndex(2);  // the program's source files
    ASSERT_EQ(dialog->LookIn, 2);

    ASSERT_EQ(RunAction(ID_FILE_OPEN, QStringLiteral(KELVO_POINTERS_ELF)), 0);
    ASSERT_TRUE(dialog->isVisible()) << "the open closed the dialog";
    QLineEdit* what = dialog->FindWhatBox()->lineEdit();
    what->selectAll();
    QTest::keyClicks(what, QString::fromStdString(word));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("buttonFindAll")), Qt::LeftButton);
    CFindResultsWindow* results = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        results = CFindResultsWindow::Instance();
        return results && results->CurrentTab() && results->CurrentTab()->title == QString::fromStdString(word);
    }, 5000));
    // The header, a row per occurrence, the footer.
    EXPECT_EQ(results->GetTextLineCnt() - 2, expected);
    // With KELVO_SHOT_DIR set (under xvfb-run) the main window with the results.
    if (const char* shots = std::getenv("KELVO_SHOT_DIR"); shots && *shots) {
        kelvo::test::WaitForWindowsDrawn();
        window->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/find-in-files-after-open.png"));
    }
    dialog->hide();
}
