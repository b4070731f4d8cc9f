// The preferences dialog's page table and rules, without widgets: each page's
// entries are the preference, font and colour they name in the application's
// own tables; every user preference, font and colour with a control is on one
// page; a tree item's texts give its page; the title, the size and the
// remembered page in the application settings.
#include <gtest/gtest.h>

#include <QMap>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>

#include "preference_colors.h"
#include "preference_fonts.h"
#include "preference_pages.h"
#include "settings_store.h"
#include "sysvar.h"

// QStrings printed as text in failure messages.
static void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Qt's test-mode settings, before the store is first opened (the program's home
// and settings folders are its own already).
const bool kTestModeSettings = [] {
    // The lambda runs for its effect while the globals are initialised, ahead of every test body.
    // Done inside a test, it could come after another test had already opened the store.
    QStandardPaths::setTestModeEnabled(true);
    return true;
}();

using namespace PreferencePages;

// The expected list is built as preferences, then fonts, then colours, so EntryNames() must keep
// that order as well as the names. Comparing names catches an id that is valid but belongs to
// another row.
TEST(PreferencePages, EntriesNameTheSameRowsAsTheApplicationTables) {
    const QList<PREFERENCES_PAGE> table = Table();
    ASSERT_EQ(table.size(), kPageCount);
    for (const PREFERENCES_PAGE& page : table) {
        QStringList expected;
        for (int id : page.SysVarIDs) expected << QString::fromLatin1(SYSVAR_GetById(id)->Name);
        for (int id : page.FontIDs) expected << QString::fromLatin1(GuiUtil::GetFontEntry(id).key);
        for (int id : page.ColorIDs) expected << QString::fromLatin1(GuiUtil::GetDefaultColorEntry(id).key);
        EXPECT_EQ(EntryNames(page.PageID), expected) << page.Name.toStdString();
    }
}

TEST(PreferencePages, EveryPreferenceFontAndColourWithAControlIsOnExactlyOnePage) {
    // The maps count how often each id appears. An id on no page reads as 0 and one on two pages
    // as 2, so comparing with 1 catches both a missing and a repeated entry.
    QMap<int, int> prefs, fonts, colors;
    for (const PREFERENCES_PAGE& page : Table()) {
        for (int id : page.SysVarIDs) ++prefs[id];
        for (int id : page.FontIDs) ++fonts[id];
        for (int id : page.ColorIDs) ++colors[id];
    }
    // These ids have no control on any page and must be counted 0 times. An id added to a page has
    // to leave its set here, and a new one without a control has to join it.
    const QSet<int> noPref = {50, 102, 117}, noFont = {3, 10}, noColor = {36, 37, 38, 39, 40};
    for (int id = 0; id < SYSVAR_COUNT; ++id) {
        // Variables whose name does not start with PREF_ must be on no page at all. The condition
        // as a whole selects 1 or 0.
        const bool isPref = QByteArray(SYSVAR_GetById(id)->Name).startsWith("PREF_");
        EXPECT_EQ(prefs.value(id), isPref && !noPref.contains(id) ? 1 : 0) << SYSVAR_GetById(id)->Name;
    }
    for (int id = 0; id < PREF_FONT_COUNT; ++id) EXPECT_EQ(fonts.value(id), noFont.contains(id) ? 0 : 1) << id;
    for (int id = 0; id < PREF_COLOR_COUNT; ++id) EXPECT_EQ(colors.value(id), noColor.contains(id) ? 0 : 1) << id;
}

TEST(PreferencePages, PagesInIdOrderTreeInItsOwnOrder) {
    const QList<PREFERENCES_PAGE> table = Table();
    // A page's id is also its index in the table. Other tests rely on this when they write
    // Table()[1] or use the id as an index into the stacked widget.
    for (int i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].PageID, i);
    EXPECT_EQ(table[0].Name, "General");
    EXPECT_EQ(table[14].Name, "Appearance");
    EXPECT_EQ(table[2].Name, "Call Graph Window");
    EXPECT_EQ(table[3].Name, "Call Stack Window");
    EXPECT_TRUE(table[0].SysVarIDs.isEmpty() && table[14].FontIDs.isEmpty() && table[14].ColorIDs.isEmpty());
    // The tree lists "Call Stack Window" (page 3) before "Call Graph Window" (page 2).
    QList<int> treeOrder;
    for (const PreferenceTreeItem& item : TreeItems()) treeOrder << item.PageID;
    // Pages 2 and 3 are the one pair out of numeric order, so a tree row must not be taken for a
    // page id.
    EXPECT_EQ(treeOrder, (QList<int>{0, 1, 3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
}

TEST(PreferencePages, ApplicationPageListsItsThirteenRowsInOrder) {
    // The list is copied out of the temporary table, so it stays valid after this statement.
    const QList<int> ids = Table()[1].SysVarIDs;
    ASSERT_EQ(ids.size(), 13);
    EXPECT_STREQ(SYSVAR_GetById(ids.first())->Description, "Open the most recent project on startup");
    EXPECT_STREQ(SYSVAR_GetById(ids.last())->Description, "Binary block separator");
    // The fifth row is pinned by its id, so a reordering between the first and last rows is
    // noticed here too.
    EXPECT_EQ(ids[4], PREF_RESET_DIALOG_DNSA);
}

TEST(PreferencePages, TreeTextsGiveThePage) {
    // An empty page text means the group item itself, and -1 means no page. Both texts are needed
    // because a page name can occur in both groups: "Application" is page 1 under "General" and
    // page 15 under "Appearance".
    const struct {
        const char* group;
        const char* page;
        int id;
    } cases[] = {
        {"General", "", 0},
        {"General", "Application", 1},
        {"General", "Call Graph Window", 2},
        {"General", "Call Stack Window", 3},
        {"General", "Timeline Window", 13},
        {"Appearance", "", 14},
        {"Appearance", "Application", 15},
        {"Appearance", "Table Windows", 18},
        {"Appearance", "Call Stack Window", -1},  // only under "General"
        {"general", "", -1},                      // case-sensitive
        {"General", "Source viewer", -1},
        {"Other", "", -1},
        {"", "", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PageIdOf(QString::fromLatin1(c.group), QString::fromLatin1(c.page)), c.id) << c.group << "/" << c.page;
}

TEST(PreferencePages, TitleOfAGroupItemHasNoSeparator) {
    const Title inGroup = TitleOf("General", "Application", true);
    EXPECT_EQ(inGroup.First, "General");
    EXPECT_EQ(inGroup.Second, "Application");
    EXPECT_TRUE(inGroup.SeparatorShown);
    // With no parent, the item's own name moves to the first part and the second stays empty, so
    // the name of a group is not shown behind a separator.
    const Title group = TitleOf(QString(), "Appearance", false);
    EXPECT_EQ(group.First, "Appearance");
    EXPECT_TRUE(group.Second.isEmpty());
    EXPECT_FALSE(group.SeparatorShown);
}

TEST(PreferencePages, SizeFollowsTheListWidthAndTheLineHeight) {
    // The settings part is 2.2 times the list width, cut to a whole number, and the dialog adds
    // 100 to both widths. The height is 20 lines plus 130. For width 200 and line height 15 that
    // is 200 + 440 + 100 = 740 by 300 + 130 = 430. Zero input leaves just the fixed margins, 100
    // by 130.
    const struct {
        int width, line;
        QSize size;
        int tree, settings;
    } cases[] = {
        {200, 15, QSize(200 + 440 + 100, 15 * 20 + 130), 200, 440},
        {101, 13, QSize(101 + 222 + 100, 13 * 20 + 130), 101, 222},  // 222.2 truncated
        {0, 0, QSize(100, 130), 0, 0},
    };
    for (const auto& c : cases) {
        const Geometry g = GeometryFor(c.width, c.line);
        EXPECT_EQ(g.DialogSize, c.size) << c.width;
        EXPECT_EQ(g.TreeWidth, c.tree);
        EXPECT_EQ(g.SettingsWidth, c.settings);
    }
    // Twelve zeros are added to the name, which leaves room beside it when the text is measured.
    EXPECT_EQ(WidthSampleOf("Console Window"), "Console Window000000000000");
}

TEST(PreferencePages, RememberedPageInTheApplicationSettings) {
    EXPECT_EQ(RecentPageKeyPath(), "AppData/PreferencesDialog/RecentPageID");
    CSettingsGroup settings;
    // The key is removed first so that the default is tested and not a value left by an earlier
    // run.
    settings.Remove(RecentPageKeyPath());
    EXPECT_EQ(LoadRecentPage(), 1) << "none stored";
    // A negative number counts as none stored and gives page 1, while text that is no number
    // converts to 0 and gives page 0. 25 comes back as it is: no upper limit is applied here, so
    // the caller has to deal with an id that has no page.
    const struct {
        QVariant stored;
        int page;
    } cases[] = {{7, 7}, {0, 0}, {-1, 1}, {QStringLiteral("x"), 0}, {25, 25}};
    for (const auto& c : cases) {
        settings.SetValue(RecentPageKeyPath(), c.stored);
        EXPECT_EQ(LoadRecentPage(), c.page) << c.stored.toString().toStdString();
    }
    SaveRecentPage(12);
    EXPECT_EQ(settings.Value(RecentPageKeyPath()).toInt(), 12);
    // The store outlives this test, so the key is taken out again.
    settings.Remove(RecentPageKeyPath());
}

}  // namespace
