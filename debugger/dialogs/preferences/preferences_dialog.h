#pragma once
/// "Preferences" (Tools > Preferences): a page tree ("General" and
/// "Appearance", a page per window kind) beside the selected page. A
/// "General" page edits user preferences in a variable editor, an
/// "Appearance" page fonts and colours; every change applies at once through
/// the editors' own commands (Edit.Preference, Edit.Font, Edit.Color), so the
/// only button is Close and closing keeps every change. The page shown last
/// is remembered. Which page offers what: preference_pages.h.

#include <QList>

#include "dialog.h"
#include "preference_pages.h"

class QDialogButtonBox;
class QFrame;
class QLabel;
class QSplitter;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

class CPreferencesDialog : public CDialog {
    Q_OBJECT
public:
    explicit CPreferencesDialog(QWidget* parent = nullptr);
    ~CPreferencesDialog() override;

    bool eventFilter(QObject* watched, QEvent* event) override;
    /// The page of a tree item, by its texts; -1 for none (or a null item).
    int GetPageID(QTreeWidgetItem* item) const;
    /// Pixels the longest page name needs in the application font.
    int GetPageListWidth() const;
    int RecentPageId() const { return recentPageId_; }
    const QList<PREFERENCES_PAGE>& Pages() const { return pages_; }

    QSplitter* splitter = nullptr;
    QFrame* frameTree = nullptr;
    QTreeWidget* treeWidget = nullptr;
    QFrame* frameSettings = nullptr;
    QFrame* frameTitle = nullptr;
    QLabel* labelPixmap = nullptr;
    QLabel* labelTitle1 = nullptr;
    QLabel* labelSeparator = nullptr;
    QLabel* labelTitle2 = nullptr;
    QStackedWidget* stackedWidget = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

public slots:
    void OnCurrentTreeItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void OnButtonCloseClicked();
    void OnApplicationFontChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void InitPages();
    void Init();
    void BuildForm();
    void UpdateTitle(QTreeWidgetItem* item);
    void LoadRecentPage();
    void SaveRecentPage();

    int recentPageId_ = PreferencePages::kFirstOpeningPage;
    QList<PREFERENCES_PAGE> pages_;
};
