#include "preference_pages.h"

#include <vector>

#include "settings_store.h"

namespace {

struct EntryRow {
    char kind;  // 'p' preference, 'f' font, 'c' colour
    int id;
    const char* name;
};

struct PreferencePageRow {
    int pageId;
    const char* group;
    const char* name;
    const char* icon;
    std::vector<EntryRow> entries;
};

const std::vector<PreferencePageRow>& Rows() {
    static const std::vector<PreferencePageRow> rows = {
#include "preference_pages.inc"
    };
    return rows;
}

CSettingsGroup RecentPageGroup() {
    return CSettingsGroup({QStringLiteral("AppData"), QStringLiteral("PreferencesDialog")});
}
const QString kRecentPageKey = QStringLiteral("RecentPageID");

}  // namespace

namespace PreferencePages {

QList<PREFERENCES_PAGE> Table() {
    QList<PREFERENCES_PAGE> table(kPageCount);
    for (const PreferencePageRow& row : Rows()) {
        PREFERENCES_PAGE& page = table[row.pageId];
        page.PageID = row.pageId;
        page.Name = QString::fromLatin1(*row.name ? row.name : row.group);
        for (const EntryRow& e : row.entries) {
            if (e.kind == 'p') page.SysVarIDs << e.id;
            else if (e.kind == 'f') page.FontIDs << e.id;
            else page.ColorIDs << e.id;
        }
    }
    return table;
}

QList<PreferenceTreeItem> TreeItems() {
    QList<PreferenceTreeItem> items;
    for (const PreferencePageRow& row : Rows())
        items.append({QString::fromLatin1(row.group), QString::fromLatin1(row.name), QString::fromLatin1(row.icon),
                      row.pageId});
    return items;
}

QStringList EntryNames(int pageId) {
    QStringList names;
    for (const PreferencePageRow& row : Rows())
        if (row.pageId == pageId)
            for (const EntryRow& e : row.entries) names << QString::fromLatin1(e.name);
    return names;
}

int PageIdOf(const QString& groupText, const QString& pageText) {
    for (const PreferencePageRow& row : Rows())
        if (groupText == QLatin1String(row.group) && pageText == QLatin1String(row.name)) return row.pageId;
    return -1;
}

Title TitleOf(const QString& parentText, const QString& itemText, bool hasParent) {
    if (hasParent) return {parentText, itemText, true};
    return {itemText, QString(), false};
}

Geometry GeometryFor(int listWidth, int lineHeight) {
    // The settings side gets 2.2 times the list's width.
    const int settingsWidth = int(listWidth * 2.2);
    return {QSize(settingsWidth + listWidth + 100, lineHeight * 20 + 130), listWidth, settingsWidth};
}

QString WidthSampleOf(const QString& pageName) { return pageName + QStringLiteral("000000000000"); }

QString RecentPageKeyPath() { return RecentPageGroup().GetKeyPath(kRecentPageKey); }

int LoadRecentPage() {
    // Read as an unsigned number: -1 (also a missing key) means none was stored.
    const quint32 stored = quint32(RecentPageGroup().Value(kRecentPageKey, -1).toInt());
    return stored == 0xFFFFFFFFu ? kFirstOpeningPage : int(stored);
}

void SaveRecentPage(int pageId) {
    CSettingsGroup group = RecentPageGroup();
    group.SetValue(kRecentPageKey, pageId);
}

}  // namespace PreferencePages
