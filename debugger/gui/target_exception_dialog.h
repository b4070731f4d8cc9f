#pragma once
/// `CTargetExceptionDialog`: what the core-support plug-in says about a CPU
/// exception the target stopped in (a fault): its title, its explanation and
/// the registers that matter for it. One per process, created on first use
/// with the main window as parent, hidden by OK and shown again for the next
/// exception; its "Do not show again for this session" box silences it until
/// the next reset or connection (the main window reads and clears the box).
#include <QByteArray>
#include <QDialog>
#include <QPointer>
#include <QStringList>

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
class QAbstractItemModel;
class QModelIndex;
class QTreeView;

/// Where the dialog's register tree gets values: the register windows install
/// it (the first register window's description). `create` makes the model to
/// show for the listed register paths, a child of `view` (null: none, the tree
/// then lists the paths by name); `refresh` reads the value of one shown row.
struct ExceptionRegisterModelSource {
    QAbstractItemModel* (*create)(QTreeView* view, const QStringList& paths) = nullptr;
    void (*refresh)(QAbstractItemModel* shown, const QModelIndex& row) = nullptr;
};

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
    /// Installs the source of register values (a default source: names only).
    static void SetRegisterModelSource(const ExceptionRegisterModelSource& source);
    /// Reads the value of every row from the top of the tree's viewport down.
    void RefreshRegisterValues();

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

    void ShowRegisterModel();

    TargetExceptionRecord record_{};
    CTreeView* tree_ = nullptr;
    QStandardItemModel* model_ = nullptr;
    QStringList registerPaths_;
    QPointer<QAbstractItemModel> valueModel_;  ///< from the installed source, while it gives one
    QByteArray storedHeader_;                  ///< the column layout stored by the last run
};
