#pragma once
/// The code profile's export dialog ("Export Code Profile Data"): the scope
/// (whole application or ticked files and functions), the format (text report
/// or CSV of functions, source lines or instructions), file paths, and the
/// output file. It writes nothing: the code profile window runs
/// Export.CodeProfile with its path, options word and names.

#include <QTimer>

#include "dialog.h"

class QCheckBox;
class QDialogButtonBox;
class QFrame;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QToolButton;
class QTreeView;
class CCodeProfileExportDataModel;

class CCodeProfileExportDialog : public CDialog {
    Q_OBJECT
public:
    explicit CCodeProfileExportDialog(QWidget* parent, Qt::WindowFlags flags = {});
    ~CCodeProfileExportDialog() override;

    CCodeProfileExportDataModel* Model() const { return model_; }
    /// The output path, macros expanded and cleaned.
    QString GetFilePath() const;
    /// The options word of the widgets (CP_EXPORT_FLAGS).
    uint32_t GetFlags() const;
    /// The key texts of the topmost ticked items (one empty name: everything).
    QStringList GetSelectedNames() const;

    QRadioButton* radioButtonApplication = nullptr;
    QRadioButton* radioButtonSelectedFuncs = nullptr;
    QFrame* frameTreeView = nullptr;
    QTreeView* treeView = nullptr;
    QRadioButton* radioButtonFormatText = nullptr;
    QRadioButton* radioButtonFormatCSV = nullptr;
    QGroupBox* groupBoxCSVOptions = nullptr;
    QRadioButton* radioButtonCSVFuncs = nullptr;
    QRadioButton* radioButtonCSVLines = nullptr;
    QRadioButton* radioButtonCSVInsts = nullptr;
    QCheckBox* checkBoxExportFilePaths = nullptr;
    QLineEdit* editBoxFile = nullptr;
    QToolButton* buttonSelectFile = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

public slots:
    void accept() override;
    void ExpandAll();
    void CollapseAll();
    void SelectAll();
    void UnselectAll();
    void OnExportScopeChanged();
    void OnOutputFormatChanged();
    void OnButtonSelectFileClicked();
    void OnCheckboxPathsToggled();
    void OnContextMenuRequested();
    void OnItemCollapsedOrExpanded();
    void ValidateInput();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void BuildForm();
    void FitTreeColumn();
    CCodeProfileExportDataModel* model_ = nullptr;
    QTimer validation_;
};
