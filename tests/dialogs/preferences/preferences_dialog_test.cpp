// The preferences dialog offscreen, as Tools > Preferences builds it: the page
// it opens on (remembered, or the first), the tree's navigation and title,
// closing by every route, and the pages' editors and boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QHeaderView>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "font_size_widget.h"
#include "preference_colors.h"
#include "preference_fonts.h"
#include "preferences_dialog.h"
#include "settings_store.h"
#include "small_boxes.h"
#include "sysvar.h"
#include "sysvars_editor.h"

// QStrings printed as text in failure messages.
static void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// The items of a box as it shows them, without the leading blank of its items.
QStringList ItemTexts(const QComboBox* box) {
    QStringList texts = UtilComboBoxItems(box);
    for (QString& t : texts) t = t.trimmed();
    return texts;
}

// The remembered page and the preference values are shared by the whole process, so each test
// starts without a remembered page and ends with both put back.
class PreferencesDialogTest : public ::testing::Test {
protected:
    void SetUp() override { Settings().Remove(PreferencePages::RecentPageKeyPath()); }
    // This runs after the test body has destroyed its dialogs. The order matters because a dialog
    // stores its page on deletion, which would otherwise put the key back after it was removed.
    void TearDown() override {
        Settings().Remove(PreferencePages::RecentPageKeyPath());
        SYSVAR_ResetAll();
    }
    // Each call opens a fresh settings object. Values written through one are read through
    // another, and the dialog sees them in the same way.
    static CSettingsGroup Settings() { return CSettingsGroup(); }
    static void Remember(const QVariant& page) { Settings().SetValue(PreferencePages::RecentPageKeyPath(), page); }
    static QVariant Remembered() { return Settings().Value(PreferencePages::RecentPageKeyPath()); }
    // The item of a page name, under a group.
    static QTreeWidgetItem* Item(CPreferencesDialog& d, const QString& group, const QString& page = QString()) {
        for (QTreeWidgetItemIterator it(d.treeWidget); *it; ++it) {
            QTreeWidgetItem* item = *it;
            // A group matches at the top level only, and a page only below the named parent.
            // Without the parent check, "Source Viewer" under "Appearance" would give the item of
            // the same name under "General".
            if (page.isEmpty() && !item->parent() && item->text(0) == group) return item;
            if (!page.isEmpty() && item->parent() && item->parent()->text(0) == group && item->text(0) == page)
                return item;
        }
        return nullptr;
    }
    static QString Title(CPreferencesDialog& d) {
        // isVisibleTo() tells whether the separator would show if the dialog were shown, so this
        // does not depend on the dialog being open. A group page has a hidden separator and an
        // empty second label and reads "General | ".
        return d.labelTitle1->text() + (d.labelSeparator->isVisibleTo(&d) ? " -> " : " | ") + d.labelTitle2->text();
    }
    static int RowOf(CSysVarsEditor* editor, int id) {
        // Rows are searched by variable id because a row's position depends on the page's order.
        // -1 means that the editor has no such row.
        for (int row = 0; row < editor->rowCount(); ++row)
            if (editor->RowToVarId(row) == id) return row;
        return -1;
    }
};

TEST_F(PreferencesDialogTest, FirstOpeningShowsTheApplicationPageSizedByTheLongestName) {
    CPreferencesDialog d;
    EXPECT_EQ(d.objectName(), "PreferencesDialog");
    EXPECT_EQ(d.windowTitle(), "Preferences");
    // The constructor leaves page 15 selected, and the remembered page is applied by show(). Code
    // that reads the page before showing sees 15 whatever is stored.
    EXPECT_EQ(d.stackedWidget->currentIndex(), 15) << "before showing: Appearance -> Application";
    d.show();
    // Nothing is remembered here, so the default page 1 opens.
    EXPECT_EQ(d.stackedWidget->currentIndex(), 1);
    EXPECT_EQ(d.stackedWidget->currentWidget()->objectName(), "pageGeneralApplication");
    EXPECT_EQ(Title(d), "General -> Application");
    EXPECT_FALSE(d.labelPixmap->isVisibleTo(&d));
    // The width is worked out again from every page name plus twelve zeros in the application
    // font. It has to use the same sample text as WidthSampleOf(), or the two results drift apart.
    int widest = 0;
    for (const PREFERENCES_PAGE& page : d.Pages())
        widest = std::max(widest, GuiUtil::GetTextWidth(FONT_APP, page.Name + "000000000000"));
    EXPECT_EQ(d.GetPageListWidth(), widest);
    EXPECT_EQ(d.size(), PreferencePages::GeometryFor(widest, GuiUtil::GetLineHeight(FONT_APP)).DialogSize);
    EXPECT_EQ(d.treeWidget->topLevelItemCount(), 2);
    EXPECT_TRUE(d.treeWidget->topLevelItem(0)->isExpanded() && d.treeWidget->topLevelItem(1)->isExpanded());
    // One widget for each page id from 0 to 18, so the id serves directly as the index.
    EXPECT_EQ(d.stackedWidget->count(), 19);
}

TEST_F(PreferencesDialogTest, TreeItemsShowTheirPagesByText) {
    CPreferencesDialog d;
    d.show();
    // "Source Viewer" appears under both groups and must lead to 17 or 10 depending on its parent.
    // The last row leaves page 10 showing, which the check of the stray item below builds on.
    const struct {
        const char* group;
        const char* page;
        int shown;
        const char* title;
    } cases[] = {
        {"General", "Call Stack Window", 3, "General -> Call Stack Window"},
        {"General", "Call Graph Window", 2, "General -> Call Graph Window"},
        {"General", "", 0, "General | "},
        {"Appearance", "", 14, "Appearance | "},
        {"Appearance", "Source Viewer", 17, "Appearance -> Source Viewer"},
        {"General", "Source Viewer", 10, "General -> Source Viewer"},
    };
    for (const auto& c : cases) {
        QTreeWidgetItem* item = Item(d, c.group, c.page);
        ASSERT_NE(item, nullptr) << c.group << "/" << c.page;
        // Changing the current item is all that navigation needs; the page and the title follow
        // from it.
        d.treeWidget->setCurrentItem(item);
        EXPECT_EQ(d.stackedWidget->currentIndex(), c.shown) << c.page;
        EXPECT_EQ(Title(d), c.title);
    }
    // The tree lists "Call Stack Window" above "Call Graph Window".
    QTreeWidgetItem* general = d.treeWidget->topLevelItem(0);
    EXPECT_EQ(general->child(1)->text(0), "Call Stack Window");
    EXPECT_EQ(general->child(2)->text(0), "Call Graph Window");
    // An item with no page changes neither page nor title.
    auto* stray = new QTreeWidgetItem(general, {QStringLiteral("Nothing")});
    d.treeWidget->setCurrentItem(stray);
    // Still page 10 from the last case above.
    EXPECT_EQ(d.stackedWidget->currentIndex(), 10);
    EXPECT_EQ(Title(d), "General -> Source Viewer");
}

TEST_F(PreferencesDialogTest, RememberedPageIsOpenedAndTheShownPageIsStored) {
    // The value stored afterwards is the page that was shown and not the one read. A stored 25
    // opens page 15 and is replaced by 15, and "seven" converts to 0 and is replaced by 0.
    const struct {
        QVariant stored;
        int shown;
        const char* title;
    } cases[] = {
        {0, 0, "General | "},
        {14, 14, "Appearance | "},
        {25, 15, "Appearance -> Application"},  // no such page: the one selected before showing
        {QStringLiteral("seven"), 0, "General | "},
        {7, 7, "General -> Disassembly Window"},
    };
    for (const auto& c : cases) {
        Remember(c.stored);
        {
            // The inner block deletes the dialog before the setting is read. The page is written
            // on deletion, so reading it earlier would give the old value.
            CPreferencesDialog d;
            d.show();
            EXPECT_EQ(d.stackedWidget->currentIndex(), c.shown) << c.stored.toString().toStdString();
            EXPECT_EQ(Title(d), c.title);
            d.close();
        }
        EXPECT_EQ(Remembered().toInt(), c.shown) << "stored on deletion";
    }
    {
        // This dialog is never closed explicitly. Its destruction alone stores page 7, picked
        // through the tree.
        CPreferencesDialog d;
        d.show();
        d.treeWidget->setCurrentItem(Item(d, "General", "Disassembly Window"));
    }
    EXPECT_EQ(Remembered().toInt(), 7);
    CPreferencesDialog again;
    again.show();
    EXPECT_EQ(again.stackedWidget->currentIndex(), 7);
}

TEST_F(PreferencesDialogTest, EscapeCloseButtonAndWindowCloseAllCloseAndKeepChanges) {
    // Route 0 is Escape, 1 the Close button and 2 closing the window. All three must hide the
    // dialog and leave the edited value in place.
    for (int route = 0; route < 3; ++route) {
        // Without the reset, the value set in one round would still be there in the next, and the
        // check that the edit is applied at once would prove nothing.
        SYSVAR_ResetAll();
        CPreferencesDialog d;
        d.show();
        auto* editor = d.findChild<CSysVarsEditor*>("variableBoxConsole");
        ASSERT_NE(editor, nullptr);
        // Setting the cell's text is enough to write the variable: "yes" is stored as 1 while the
        // dialog is still open, so no closing route has anything left to apply or undo.
        editor->item(RowOf(editor, PREF_SHOW_TIMESTAMPS_CONSOLE), CSysVarsEditor::ColValue)->setText("yes");
        EXPECT_EQ(SYSVAR_GetValueU64(PREF_SHOW_TIMESTAMPS_CONSOLE), 1u) << "applied at once";
        if (route == 0) QTest::keyClick(&d, Qt::Key_Escape);
        else if (route == 1) d.buttonBox->button(QDialogButtonBox::Close)->click();
        else d.close();
        EXPECT_FALSE(d.isVisible()) << route;
        EXPECT_EQ(SYSVAR_GetValueU64(PREF_SHOW_TIMESTAMPS_CONSOLE), 1u) << route;
        if (route == 0) {
            // The result number is checked for Escape alone.
            EXPECT_EQ(d.GetResult(), 2);
        }
    }
}

TEST_F(PreferencesDialogTest, NewApplicationFontClosesTheDialogAndPage15OpensNext) {
    // The font belongs to the whole application, so it is saved here and put back before the test
    // ends.
    const QFont before = QApplication::font();
    {
        CPreferencesDialog d;
        d.show();
        // Page 15 is the current page when the font changes, so it is the one stored when the
        // closed dialog is deleted at the end of this block.
        d.treeWidget->setCurrentItem(Item(d, "Appearance", "Application"));
        ASSERT_TRUE(d.isVisible());
        QFont bigger = before;
        bigger.setPointSize(before.pointSize() + 3);
        QApplication::setFont(bigger);
        // The change reaches the widgets as a posted event.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !d.isVisible(); }, 10000));
        EXPECT_EQ(QApplication::font().pointSize(), before.pointSize() + 3) << "the font stays";
    }
    QApplication::setFont(before);
    // The restored font also arrives through events. They are handled before the next dialog is
    // built, so that it does not open with a font change still pending.
    QCoreApplication::processEvents();
    CPreferencesDialog next;
    next.show();
    EXPECT_EQ(next.stackedWidget->currentIndex(), 15);
}

TEST_F(PreferencesDialogTest, GeneralPagesShowDescriptionValueAndReset) {
    CPreferencesDialog d;
    d.show();
    // The object's name speaks of the call stack, but this is the editor of the General ->
    // Application page, as the parent check shows. Look it up by this name and not by the page
    // title.
    auto* editor = d.findChild<CSysVarsEditor*>("variableBoxGeneralCallstack");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->parentWidget()->objectName(), "pageGeneralApplication");
    ASSERT_EQ(editor->rowCount(), 13);
    // Cell texts are trimmed before the comparison, so a padding blank around the text does not
    // matter.
    EXPECT_EQ(editor->item(0, CSysVarsEditor::ColDescription)->text().trimmed(), "Open the most recent project on startup");
    EXPECT_EQ(editor->item(12, CSysVarsEditor::ColDescription)->text().trimmed(), "Binary block separator");
    for (int column : {CSysVarsEditor::ColRange, CSysVarsEditor::ColDisplayName, CSysVarsEditor::ColName})
        EXPECT_TRUE(editor->isColumnHidden(column)) << column;
    for (int column : {CSysVarsEditor::ColDescription, CSysVarsEditor::ColValue, CSysVarsEditor::ColReset})
        EXPECT_FALSE(editor->isColumnHidden(column)) << column;
    EXPECT_EQ(editor->horizontalHeader()->sectionResizeMode(CSysVarsEditor::ColValue), QHeaderView::Stretch);
    // Every "General" child page holds one editor with the page's rows.
    for (const PREFERENCES_PAGE& page : d.Pages()) {
        // The page id is used as the index into the stack, and findChildren() also looks below
        // direct children. A page without preferences must have no editor, which covers the two
        // group pages and the "Appearance" pages.
        const QList<CSysVarsEditor*> editors = d.stackedWidget->widget(page.PageID)->findChildren<CSysVarsEditor*>();
        EXPECT_EQ(editors.size(), page.SysVarIDs.isEmpty() ? 0 : 1) << page.PageID;
        if (editors.size() == 1) EXPECT_EQ(editors[0]->rowCount(), page.SysVarIDs.size());
    }
    // "Struct depth filter limit" has the range 1..100: 0 is refused, 100 taken at once.
    auto* tables = d.findChild<CSysVarsEditor*>("variableBoxTableWindows");
    const int row = RowOf(tables, PREF_MAX_STRUCT_DEPTH);
    ASSERT_GE(row, 0);
    EXPECT_EQ(tables->item(row, CSysVarsEditor::ColDescription)->text().trimmed(), "Struct depth filter limit");
    // A refused value leaves the variable as it was, here 3. Both limits belong to the rule: 0
    // lies just below the range and 100 is its last valid value.
    tables->item(row, CSysVarsEditor::ColValue)->setText("0");
    EXPECT_EQ(SYSVAR_GetValueU64(PREF_MAX_STRUCT_DEPTH), 3u);
    tables->item(row, CSysVarsEditor::ColValue)->setText("100");
    EXPECT_EQ(SYSVAR_GetValueU64(PREF_MAX_STRUCT_DEPTH), 100u);
}

TEST_F(PreferencesDialogTest, AppearancePagesOfferTheirFontsInOrderAndColoursByLabel) {
    const QColor changed(0x12, 0x34, 0x56);
    // The colour is changed before the dialog is built, so its box starts with one entry that
    // differs from its default.
    GuiUtil::SetPreferenceColor(14, changed, false);  // "Console Text (Error)"
    CPreferencesDialog d;
    d.show();
    auto* fonts = d.findChild<CFontBox*>("fontBoxApplication");
    auto* colors = d.findChild<CColorBox*>("colorBoxApplication");
    ASSERT_TRUE(fonts && colors);
    EXPECT_EQ(fonts->title(), "Fonts");
    EXPECT_EQ(colors->title(), "Colors");
    EXPECT_EQ(ItemTexts(fonts->comboBoxFont), (QStringList{"Text", "Value"}));
    const QStringList labels = ItemTexts(colors->comboBoxColor);
    ASSERT_EQ(labels.size(), 13);
    // The labels must be in plain string order. "Console Text (Error)" comes before "Console Text
    // (External Process)" because they first differ at "r" against "x".
    QStringList sorted = labels;
    sorted.sort();
    EXPECT_EQ(labels, sorted);
    EXPECT_LT(labels.indexOf("Console Text (Error)"), labels.indexOf("Console Text (External Process)"));
    const int error = labels.indexOf("Console Text (Error)");
    // Bold marks a colour that differs from its default. The second label was not changed and
    // stays in normal weight.
    EXPECT_TRUE(colors->comboBoxColor->itemData(error, Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(colors->comboBoxColor->itemData(labels.indexOf("PC Backtrace Highlight"), Qt::FontRole)
                     .value<QFont>()
                     .bold());
    // The reset button follows the selected entry: it is enabled for the changed colour and
    // disabled for one that already has its default.
    colors->comboBoxColor->setCurrentIndex(error);
    EXPECT_TRUE(colors->buttonResetColor->isEnabled());
    colors->comboBoxColor->setCurrentIndex(labels.indexOf("PC Backtrace Highlight"));
    EXPECT_FALSE(colors->buttonResetColor->isEnabled());
    // TearDown makes no call that resets colours, so the change is undone here.
    GuiUtil::ResetPreferenceColor(14);
    // The other appearance pages: fonts in the page's order.
    const struct {
        const char* box;
        QStringList fonts;
        int colours;
    } pages[] = {{"Disassembly", {"Text", "Execution Counters"}, 6},
                 {"SourceViewer", {"Text", "Line Numbers", "Execution Counters"}, 10},
                 {"Others", {"Text", "Value"}, 9}};
    for (const auto& p : pages) {
        auto* f = d.findChild<CFontBox*>(QStringLiteral("fontBox") + p.box);
        auto* c = d.findChild<CColorBox*>(QStringLiteral("colorBox") + p.box);
        ASSERT_TRUE(f && c) << p.box;
        EXPECT_EQ(ItemTexts(f->comboBoxFont), p.fonts) << p.box;
        EXPECT_EQ(c->comboBoxColor->count(), p.colours) << p.box;
    }
}

}  // namespace
