#pragma once
/// `CRegisterFilterDialog` ("Display Registers"): check boxes over the register
/// window's groups and peripherals; OK stores the unchecked ones as the
/// window's hidden rows.

#include <QDialog>
#include <QMap>
#include <QModelIndex>

class CRegisterProxyModel;
class CRegistersDataModel;
class QListWidget;
class QListWidgetItem;

class CRegisterFilterDialog : public QDialog {
public:
    explicit CRegisterFilterDialog(QWidget* parent);

    /// Lists the rows of the proxy's model and unchecks the hidden ones.
    void Init(CRegisterProxyModel* proxy);
    /// Runs the dialog modally; under the unattended gate it does not open (Rejected).
    int RunModal();
    void accept() override;

    QListWidget* List() const { return list_; }
    /// The full paths of the rows left unchecked (a fully unchecked group stands for its rows).
    QStringList UncheckedPaths() const;

public:
    void OnActionSelectAllTriggered();
    void OnActionUnselectAllTriggered();
    void OnItemChanged(QListWidgetItem* item);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void AddRows(const QModelIndex& index, int depth);
    void SetCheckStateTree(const QModelIndex& index, Qt::CheckState state);
    Qt::CheckState UpdateCheckStates(const QModelIndex& index);
    void CollectUnchecked(const QModelIndex& index, QStringList& out) const;
    QListWidgetItem* ItemOf(const QModelIndex& index) const;

    CRegisterProxyModel* proxy_ = nullptr;
    CRegistersDataModel* model_ = nullptr;
    QListWidget* list_ = nullptr;
    QMap<QPersistentModelIndex, int> rows_;
    bool suppress_ = false;
};
