#pragma once
/// The code profile's filter dialog: in the include and exclude modes it asks
/// for a pattern and for the statistics (load, code coverage) it applies to; in
/// the show mode it shows the filter-command history and, in two trees, the
/// items excluded from code coverage and from load. It holds no filter logic:
/// the code profile window turns its answers into filter commands.

#include "code_profile_dialog_rules.h"
#include "dialog.h"

class QCheckBox;
class QDialogButtonBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;
class QTreeView;
class CCodeProfileDataModel;

class CCodeProfileFilterDialog : public CDialog {
    Q_OBJECT
public:
    explicit CCodeProfileFilterDialog(QWidget* parent, Qt::WindowFlags flags = {});

    int mode = CP_FILTER_EXCLUDE;
    /// Title, icon, page, texts and buttons of `mode`.
    void ApplyMode();
    /// The show mode's contents: the history and the two trees of excluded items
    /// ("No filters set" for an empty one).
    void ShowFilters(const QStringList& history, const CP_NODE& coverage, const CP_NODE& load);

    QStackedWidget* stackedWidget = nullptr;
    QPlainTextEdit* textEditFilterHistory = nullptr;
    QTreeView* treeViewCovFilters = nullptr;
    QTreeView* treeViewLoadFilters = nullptr;
    QGroupBox* groupBoxFilter = nullptr;
    QLineEdit* editBoxFilter = nullptr;
    QCheckBox* checkBoxLoad = nullptr;
    QCheckBox* checkBoxCoverage = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

public slots:
    void ExpandAll();
    void CollapseAll();
    bool ValidateInput() { return true; }
    void OnContextMenuRequested(QWidget* pParent);

protected:
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void FillTree(QTreeView* view, CCodeProfileDataModel* model, const CP_NODE& root);
    CCodeProfileDataModel* covModel_ = nullptr;
    CCodeProfileDataModel* loadModel_ = nullptr;
};
