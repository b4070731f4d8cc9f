// The watch window's user-file lines offscreen: the line of one expression as
// written, expressions with commas and quotes read back whole, lines of other
// windows left alone, expressions not added twice, stored lines kept when the
// session must not be saved.
#include <gtest/gtest.h>

#include <QFile>
#include <QToolBar>

#include "kelvo_test_support.h"
#include "sysvar.h"
#include "table_roles.h"
#include "text_util.h"
#include "user_file.h"
#include "watch_window.h"

using namespace kelvo::test;

namespace {

// Writes the lines to project.user in the given directory and opens that path as a user file. The
// name is fixed, so a second call with the same directory replaces the first text. f is closed
// before CUserFile is built so that buffered text is on disk. There is no newline after the last
// line.
CUserFile FileOf(const TempDir& dir, const QStringList& lines) {
    const QString path = QString::fromStdString((dir / "project.user").string());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(lines.join(u'\n').toUtf8());
    f.close();
    return CUserFile(path);
}

// The flags decide whether GetUserConfigStr builds its text from the window or returns the stored
// lines, so a test that asks for that text sets them first.
void SetSaveFlags(uint64_t value) { SYSVAR_SetValue(SYSVAR_FindById(QStringLiteral("PREF_SESSION_SAVE_FLAGS")), value, false); }

TEST(WatchWindowState, TheLineOfOneExpression) {
    CWatchWindow window(nullptr, QStringLiteral("Watched Data 1"));
    window.AddItem(QStringLiteral("counter"));
    CWatchDataModel* model = window.WatchModel();
    // Format 16 is written as DISPLAY_FORMAT_HEX; the number itself never reaches the line.
    model->setData(model->index(0, 0), 16, ROLE_DISPLAY_FORMAT);
    model->setData(model->index(0, 0), QStringLiteral("Z"), ROLE_ITEM_TEXT);
    // RefreshState is the number of the Qt check state. The row was not touched after AddItem, so
    // the 2 also shows that new rows start as Qt::Checked.
    EXPECT_EQ(window.GetUserConfigLines(),
              QStringList{QStringLiteral("WatchedExpression=\"counter\", RefreshState=2, DisplayFormat=DISPLAY_FORMAT_HEX, "
                                         "MemoryZone=\"Z\", Window=Watched Data 1")});
    model->setData(model->index(0, CSymbolsDataModel::kColRefresh), int(Qt::Unchecked), Qt::CheckStateRole);
    // Format 0 and an empty zone drop their fields from the line, while the unchecked state is
    // still written as RefreshState=0.
    model->setData(model->index(0, 0), 0, ROLE_DISPLAY_FORMAT);
    model->setData(model->index(0, 0), QString(), ROLE_ITEM_TEXT);
    EXPECT_EQ(window.GetUserConfigLines(),
              QStringList{QStringLiteral("WatchedExpression=\"counter\", RefreshState=0, Window=Watched Data 1")});
}

TEST(WatchWindowState, RoundTripKeepsCommasQuotesAndOrder) {
    // Each expression would break a simpler reader: splitting at commas cuts the first, the second
    // holds a comma inside quotes, the third contains the name of a real field, and the last
    // begins and ends with the quote character that also encloses the stored value.
    const QStringList expressions = {QStringLiteral("f(a, b)"), QStringLiteral("s == \"x, y\""),
                                     QStringLiteral("a[1], RefreshState"), QStringLiteral("plain"), QStringLiteral("\"q\"")};
    const QStringList zones = {QStringLiteral("Z, 1"), QString(), QStringLiteral("\"AHB\""), QStringLiteral("APB"), QString()};
    CWatchWindow source(nullptr, QStringLiteral("Watched Data 1"));
    for (const QString& e : expressions) source.AddItem(e);
    CWatchDataModel* model = source.WatchModel();
    for (int i = 0; i < expressions.size(); ++i) {
        // Rows 1 and 4 get no zone, so lines without a MemoryZone field are read back between
        // lines that have one.
        if (!zones[i].isEmpty()) model->setData(model->index(i, 0), zones[i], ROLE_ITEM_TEXT);
        // The cycles of two and three differ so that settings landing on the wrong row show up:
        // rows 0 to 4 get formats 2, 10, 2, 10, 2, and rows 0 and 3 are unchecked.
        model->setData(model->index(i, 0), i % 2 ? 10 : 2, ROLE_DISPLAY_FORMAT);
        model->setData(model->index(i, CSymbolsDataModel::kColRefresh), i % 3 ? int(Qt::Checked) : int(Qt::Unchecked),
                       Qt::CheckStateRole);
    }
    TempDir dir;
    const CUserFile file = FileOf(dir, source.GetUserConfigLines());
    // Same title as the source window, because the lines name their window and another title would
    // skip them.
    CWatchWindow restored(nullptr, QStringLiteral("Watched Data 1"));
    restored.ConfigureUser(file);
    // Stops the test on a mismatch, since the loop below reads the rows by the index of the
    // expression.
    ASSERT_EQ(restored.Expressions(), expressions);
    CWatchDataModel* back = restored.WatchModel();
    for (int i = 0; i < expressions.size(); ++i) {
        EXPECT_EQ(back->index(i, 0).data(ROLE_ITEM_TEXT).toString(), zones[i]) << i;
        EXPECT_EQ(back->index(i, 0).data(ROLE_DISPLAY_FORMAT).toInt(), i % 2 ? 10 : 2) << i;
        EXPECT_EQ(back->index(i, CSymbolsDataModel::kColRefresh).data(Qt::CheckStateRole).toInt(),
                  i % 3 ? int(Qt::Checked) : int(Qt::Unchecked)) << i;
    }
}

TEST(WatchWindowState, LinesOfOtherWindowsAndExpressionsAlreadyWatched) {
    TempDir dir;
    // Four kinds of line: one without a window, one for another window, one with an unknown format
    // name, and one that is not a watched expression and must add no row.
    const CUserFile file = FileOf(dir, {QStringLiteral("WatchedExpression=\"x\", RefreshState=0"),
                                        QStringLiteral("WatchedExpression=\"y\", RefreshState=2, Window=Watched Data 2"),
                                        QStringLiteral("WatchedExpression=\"z\", RefreshState=0, DisplayFormat=NOT_A_FORMAT, Window=Watched Data 1"),
                                        QStringLiteral("OpenWindow=Watched Data 1, Docked=1")});
    CWatchWindow first(nullptr, QStringLiteral("Watched Data 1"));
    first.AddItem(QStringLiteral("x"));
    first.ConfigureUser(file);
    EXPECT_EQ(first.Expressions(), (QStringList{"x", "z"})) << "x not twice, y is another window's";
    // The row for x existed before and was checked; the stored RefreshState=0 is still applied to
    // it, although no second row is added.
    EXPECT_EQ(first.WatchModel()->index(0, CSymbolsDataModel::kColRefresh).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    EXPECT_EQ(first.WatchModel()->index(1, 0).data(ROLE_DISPLAY_FORMAT).toInt(), 0) << "a name that does not parse sets nothing";
    CWatchWindow second(nullptr, QStringLiteral("Watched Data 2"));
    second.ConfigureUser(file);
    EXPECT_EQ(second.Expressions(), QStringList{"y"}) << "a line without a window is the first window's only";
}

TEST(WatchWindowState, StoredLinesKeptWhenTheSessionIsNotSaved) {
    TempDir dir;
    const QStringList stored = {QStringLiteral("WatchedExpression=\"kept\", RefreshState=2, Window=Watched Data 1")};
    const CUserFile file = FileOf(dir, stored);
    CWatchWindow window(nullptr, QStringLiteral("Watched Data 1"));
    // With this value the stored text comes back unchanged, whatever the window holds.
    SetSaveFlags(0x10);
    EXPECT_EQ(window.GetUserConfigStr(file), stored.join(u'\n')) << "nothing watched now, the stored line stays";
    SetSaveFlags(0);
    // With no flags the text is built from the rows alone. The window has none, so the stored line
    // is not carried over.
    EXPECT_EQ(window.GetUserConfigStr(file), QString());
    window.AddItem(QStringLiteral("now"));
    EXPECT_EQ(window.GetUserConfigStr(file), QStringLiteral("WatchedExpression=\"now\", RefreshState=2, Window=Watched Data 1"));
}

// The window-state line carries the refresh rate and the tool bar, and reads them back.
TEST(WatchWindowState, RefreshRateAndToolBarInTheWindowLine) {
    TempDir dir;
    const CUserFile file = FileOf(dir, {QStringLiteral("OpenWindow=\"Watched Data 1\", RefreshRate=5, ToolBarShown=1")});
    CWatchWindow window(nullptr, QStringLiteral("Watched Data 1"));
    EXPECT_EQ(window.GetRefreshRate(), 2);
    ASSERT_NE(window.GetToolBar(), nullptr);
    // isHidden is asked instead of isVisible because the window itself is not shown yet, and a
    // child of an unshown window is never visible.
    EXPECT_TRUE(window.GetToolBar()->isHidden());
    window.ConfigureUser(file);
    EXPECT_EQ(window.GetRefreshRate(), 5);
    EXPECT_FALSE(window.GetToolBar()->isHidden());
    window.show();
    // Needed before the text is requested: the file already holds RefreshRate=5 and
    // ToolBarShown=1, so kept stored lines would satisfy both checks without the window writing
    // anything.
    SetSaveFlags(0);
    const QString line = window.GetUserConfigStr(file);
    EXPECT_TRUE(line.contains(QStringLiteral("RefreshRate=5"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("ToolBarShown=1"))) << line.toStdString();
    window.SetUserSetting(QStringLiteral("RefreshRate"), QStringLiteral("3"));
    EXPECT_EQ(window.GetRefreshRate(), 1) << "another rate is 1 Hz";
    window.SetUserSetting(QStringLiteral("ToolBarShown"), QStringLiteral("0"));
    EXPECT_TRUE(window.GetToolBar()->isHidden());
    // The file still says ToolBarShown=1, so the 0 can only come from the window's present state.
    EXPECT_TRUE(window.GetUserConfigStr(file).contains(QStringLiteral("ToolBarShown=0")));
}

}  // namespace
