// The floating panel snapping to edges and following them, the file selection
// dialog remembering the accepted path across dialogs (and
// runs, through the settings store), and the console opened for diagnostics.
#include <gtest/gtest.h>

#include "app_console.h"
#include "floating_panel.h"
#include "file_selection_dialog.h"
#include "settings_store.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <iostream>

namespace {

// Three separate tests of desktop parts. The dialog test replaces the file chooser with a stub and
// follows one remembered path through three dialogs in turn. The console test breaks standard
// streams and expects opening the console to repair them. The panel test moves a child widget,
// resizes its parent and compares positions. The stub and its test talk through the file-scope
// strings, so an answer must be set before the click that asks for it.
QString g_answer;
QString g_askedFolder;
QString g_askedFilter;
// Returns the prepared answer at once, with no window, and keeps the folder and filter it was
// called with for the checks. An empty g_answer plays a user who cancels.
QString AnswerFileDialog(QWidget*, QWidget*, const QString&, const QString& dir, const QString& filter) {
    g_askedFolder = dir;
    g_askedFilter = filter;
    return g_answer;
}

TEST(FileSelectionDialog, AcceptedPathIsRememberedAndCancelKeepsIt) {
    CSettingsGroup::ClearMap();
    // The pointer is shared by all dialogs, so the old one is kept and put back on the last line.
    // The checks in between are EXPECT, which do not return early, so a failed check still reaches
    // that line.
    const auto saved = std::exchange(CFileSelectionDialog::s_OpenFileName, &AnswerFileDialog);
    {
        CFileSelectionDialog first;
        EXPECT_EQ(first.editBoxFile->text(), QString()) << "a new installation starts empty";
        g_answer = QStringLiteral("/opt/probe/lib/libcore.so");
        first.buttonSelectFile->click();
        EXPECT_EQ(g_askedFolder, QString()) << "no start folder yet";
        EXPECT_TRUE(g_askedFilter.startsWith(QStringLiteral(" Library Files (*.so);;")));
        EXPECT_EQ(first.editBoxFile->text(), g_answer);
        g_answer = QStringLiteral("/elsewhere/other.so");
        first.buttonSelectFile->click();
        // The edit box already holds /opt/probe/lib/libcore.so here, yet the folder asked for is
        // still empty: the start folder comes from the accepted path, not from the text on show.
        EXPECT_EQ(g_askedFolder, QString()) << "the remembered path changes only on OK";
        first.buttonBox->button(QDialogButtonBox::Ok)->click();
        EXPECT_EQ(first.result(), QDialog::Accepted);
    }
    {
        CFileSelectionDialog second;
        EXPECT_EQ(second.editBoxFile->text(), QStringLiteral("/elsewhere/other.so"));
        g_answer = QString();  // the user cancels the file dialog
        second.buttonSelectFile->click();
        EXPECT_EQ(g_askedFolder, QStringLiteral("/elsewhere"));
        EXPECT_EQ(second.editBoxFile->text(), QStringLiteral("/elsewhere/other.so")) << "cancel keeps the path";
        g_answer = QStringLiteral("/tmp/x.so");
        second.buttonSelectFile->click();
        second.buttonBox->button(QDialogButtonBox::Cancel)->click();
        EXPECT_EQ(second.result(), QDialog::Rejected);
    }
    CFileSelectionDialog third;
    EXPECT_EQ(third.editBoxFile->text(), QStringLiteral("/elsewhere/other.so")) << "rejecting stored nothing";
    // Reads the stored value past the dialog, which ties the test to this group and key name.
    EXPECT_EQ(CSettingsGroup({"AppData", "FileSelectionDialog"}).Value("LastInputFilePath").toString(),
              QStringLiteral("/elsewhere/other.so"));
    CFileSelectionDialog::s_OpenFileName = saved;
}

TEST(AppConsole, OpenBringsFailedStreamsBack) {
    // Either bit makes good() false, and output to the stream is dropped until the state is
    // cleared.
    std::cerr.setstate(std::ios::badbit);
    std::wcout.setstate(std::ios::failbit);
    CAppConsole::Instance()->Open();
    EXPECT_TRUE(std::cerr.good());
    EXPECT_TRUE(std::wcout.good());
    EXPECT_EQ(CAppConsole::Instance(), CAppConsole::Instance());
}

TEST(FloatingPanel, SnapsNearEdgesAndFollowsTheEdgesItIsAnchoredTo) {
    QWidget parent;
    parent.resize(400, 300);
    // Owned by the parent, which deletes it when the test ends.
    auto* panel = new CDockableWidget(&parent);
    panel->resize(100, 50);
    parent.show();
    (void)QTest::qWaitForWindowExposed(&parent);
    // Placed once the panel's show delay has passed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->pos() == QPoint(301, 0); }, 10000))
        << panel->pos().x() << "," << panel->pos().y() << ": first placement, the top-right corner";
    struct Case {
        QPoint to;
        QPoint at;
    };
    // With a 400x300 parent and a 100x50 panel the far snap positions are 400-100+1 = 301 and
    // 300-50+1 = 251. A panel 6 pixels from a snap position jumps to it (295 to 301), and one 7
    // pixels away stays (294).
    for (const Case& c : {Case{{295, 100}, {301, 100}}, Case{{294, 100}, {294, 100}}, Case{{6, 100}, {0, 100}},
                          Case{{7, 100}, {7, 100}}, Case{{50, 245}, {50, 251}}, Case{{50, 244}, {50, 244}},
                          Case{{50, 6}, {50, 0}}, Case{{50, 7}, {50, 7}}}) {
        panel->MoveTo(c.to);
        EXPECT_EQ(panel->pos(), c.at) << c.to.x() << "," << c.to.y();
    }
    panel->MoveTo({280, 100});
    EXPECT_EQ(panel->Anchoring(), Qt::AlignRight);
    parent.resize(500, 300);
    EXPECT_EQ(panel->pos(), QPoint(380, 100)) << "the right gap of 20 is kept";
    // The bottom gap is 300-200-50 = 50. When the parent grows to 350 the panel moves down to 250
    // to keep it, while x stays at 30.
    panel->MoveTo({30, 200});
    EXPECT_EQ(panel->Anchoring(), Qt::AlignBottom);
    parent.resize(600, 350);
    EXPECT_EQ(panel->pos(), QPoint(30, 250));
    parent.resize(80, 40);
    EXPECT_EQ(panel->pos(), QPoint(0, 0)) << "a parent smaller than the panel";
    parent.resize(400, 300);
    // A plain QWidget has the policy NoFocus, and hasFocus() needs an active window, so both are
    // arranged before the click.
    parent.setFocusPolicy(Qt::StrongFocus);
    parent.activateWindow();
    QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(panel, QPoint(60, 40));
    QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(60, 40));
    EXPECT_TRUE(parent.hasFocus()) << "a click on the panel hands the focus to the parent";
}

}  // namespace
