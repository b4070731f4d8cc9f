#pragma once
/// `CTargetExceptionDialog`: what the core-support plug-in says about a CPU
/// exception the target stopped in (a fault): its title, its explanation and
/// the registers that matter for it. One per process, created on first use
/// with the main window as parent, hidden by OK and shown again for the next
/// exception; its "Do not show again for this session" box silences it until
/// the next reset or connection (the main window reads and clears the box).
#include <QDialog>

#include "core_plugin.h"

class CFilterHeaderView;
class CTreeView;
class QCheckBox;
class QDialogButtonBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QSplitter;
class QStandardItemModel;

class CTargetExceptionDialog : public QDialog {
    Q_OBJECT
public:
    /// The dialog, created on first use with the main window as parent.
    static CTargetExceptionDialog* Instance();
    /// The dialog when it exists, else null (does not create it).
    static CTargetExceptionDialog* Existing();
    ~CTargetExceptionDialog() override;

    /// Fills the dialog from a record (the caller shows the dialog first).
    void ShowException(const TargetExceptionRecord* record);
    const TargetExceptionRecord& Record() const { return record_; }
    CTreeView* RegisterTree() const { return tree_; }

    QSplitter* splitter = nullptr;
    QPlainTextEdit* textEdit = nullptr;
    QFrame* frameBottom = nullptr;
    QLabel* labelExceptionRegs = nullptr;
    QFrame* frameRegs = nullptr;
    CFilterHeaderView* filterHeader = nullptr;
    QCheckBox* checkBoxDoNotShowAgain = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

public slots:
    void OnButtonOkClicked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    explicit CTargetExceptionDialog(QWidget* parent);
    void InitUi();
    void SetRegisterList(const QStringList& paths);
    void SaveGeometry();
    void RestoreGeometry();

    TargetExceptionRecord record_{};
    CTreeView* tree_ = nullptr;
    QStandardItemModel* model_ = nullptr;
};
