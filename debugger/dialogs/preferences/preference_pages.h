#pragma once
/// What the preferences dialog shows, free of widgets: its page table (which
/// user preferences, fonts and colours each page offers, from
/// preference_pages.tsv), the page a tree item stands for, the title bar's
/// texts, the dialog's size for its longest page name, and the page it opens
/// on next time (kept in the application settings).

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

/// One page of the dialog's page stack.
struct PREFERENCES_PAGE {
    QString Name;  ///< the text of its tree item ("General" and "Appearance" for the group pages)
    int PageID = -1;  ///< position in the page stack
    QList<int> SysVarIDs;  ///< the page's variable editor rows, in order
    QList<int> ColorIDs;
    QList<int> FontIDs;
};

/// One item of the page tree, in tree order (groups first, then their pages).
struct PreferenceTreeItem {
    QString Group;
    QString Page;  ///< empty for a group's own page
    QString Icon;  ///< resource name under ":/Resources/Icons/"
    int PageID = -1;
};

namespace PreferencePages {

constexpr int kPageCount = 19;
/// "General" -> "Application": the page opened when none was remembered.
constexpr int kFirstOpeningPage = 1;
/// "Appearance" -> "Application": the page selected before the remembered one.
constexpr int kApplicationAppearancePage = 15;

/// The 19 records in page-id order.
QList<PREFERENCES_PAGE> Table();
/// The tree's items in tree order.
QList<PreferenceTreeItem> TreeItems();
/// The names of a page's entries ("PREF_...", "FONT_...", "COLOR_..."), in its order.
QStringList EntryNames(int pageId);

/// The page of a tree item: its group's text and its own text below a group
/// (empty for a group item); -1 when no page has those texts. Exact, case-sensitive.
int PageIdOf(const QString& groupText, const QString& pageText);

/// The title bar for an item: the group (or group page) name, the page name
/// inside the group, and whether the "->" between them shows.
struct Title {
    QString First;
    QString Second;
    bool SeparatorShown = false;
};
Title TitleOf(const QString& parentText, const QString& itemText, bool hasParent);

/// The dialog's size and its splitter's two widths for a page list that needs
/// `listWidth` pixels and a text line of `lineHeight` pixels.
struct Geometry {
    QSize DialogSize;
    int TreeWidth = 0;
    int SettingsWidth = 0;
};
Geometry GeometryFor(int listWidth, int lineHeight);
/// The text measured per page for the page list's width: its name and twelve zeros.
QString WidthSampleOf(const QString& pageName);

/// The settings key of the remembered page: "AppData/PreferencesDialog/RecentPageID".
QString RecentPageKeyPath();
/// The remembered page: 1 when none is stored, 0 for a value that is no number.
int LoadRecentPage();
void SaveRecentPage(int pageId);

}  // namespace PreferencePages
