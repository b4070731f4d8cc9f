#include "register_selection_dialog.h"

#include "register_window.h"
#include "registers_model.h"
#include "tree_view.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>

QList<int32_t> CRegisterSelectionDialog::SnapshotRegisterIds;
QList<QPair<uint64_t, uint64_t>> CRegisterSelectionDialog::SnapshotMemoryRanges;
QStringList CRegisterSelectionDialog::SnapshotRegisterNames;
void (*CRegisterSelectionDialog::s_onResult)() = nullptr;

namespace {

// A model in selection mode over register window 0's tree; null without a window.
CRegistersDataModel* NewSelectionModel(QAbstractItemView* view) {
    CRegisterWindow* window = CRegisterWindow::GetInstance(0);
    if (!window) return nullptr;
    auto* model = new CRegistersDataModel(view, window->Model());
    model->selectionMode = true;
    return model;
}

// Every node of the tree, depth first, at most 100 levels deep.
void Walk(CRegistersDataModel* model, const QModelIndex& index, int depth,
          const std::function<bool(const QModelIndex&, CNode*)>& visit) {
    if (depth > 100) return;
    for (int r = 0; r < model->rowCount(index); ++r) {
        const QModelIndex child = model->index(r, 0, index);
        CNode* node = model->NodeOf(child);
        if (node && visit(child, node)) Walk(model, child, depth + 1, visit);
    }
}

}  // namespace

CRegisterSelectionDialog::CRegisterSelectionDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("RegisterSelectionDialog"));
    setWindowTitle(tr("Select Registers"));
    resize(693, 623);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    view_ = new CTreeView(this, false);
    layout->addWidget(view_);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* save = buttons->addButton(QDialogButtonBox::Save);
    save->setText(tr("  Save to Project  "));
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    connect(ok, &QPushButton::clicked, this, &CRegisterSelectionDialog::OnButtonOkClicked);
    connect(save, &QPushButton::clicked, this, &CRegisterSelectionDialog::OnButtonSaveToProjectClicked);
    connect(cancel, &QPushButton::clicked, this, &CRegisterSelectionDialog::OnButtonCancelClicked);
    layout->addWidget(buttons);
}

CRegisterSelectionDialog::~CRegisterSelectionDialog() { DropModel(); }

void CRegisterSelectionDialog::DropModel() {
    if (!model_) return;
    view_->setModel(nullptr);
    delete model_;
    model_ = nullptr;
}

void CRegisterSelectionDialog::ApplySelectedNames(CRegistersDataModel* model, QStringList names) {
    Walk(model, QModelIndex(), 0, [&](const QModelIndex& index, CNode* node) {
        if (names.isEmpty()) return false;
        const qsizetype at = names.indexOf(node->GetFullPath());
        if (at >= 0) {
            model->setData(index.siblingAtColumn(CRegistersDataModel::kColRefresh), Qt::Checked, Qt::CheckStateRole);
            names.removeAt(at);
            return false;
        }
        return node->kind != RK_REGISTER;
    });
}

void CRegisterSelectionDialog::ComputeResult(CRegistersDataModel* model) {
    SnapshotRegisterIds.clear();
    SnapshotMemoryRanges.clear();
    SnapshotRegisterNames.clear();
    // Registers are not descended into, every other row is.
    Walk(model, QModelIndex(), 0, [&](const QModelIndex&, CNode* node) {
        if (node->kind != RK_REGISTER) return true;
        auto* reg = static_cast<CRegister*>(node);
        if (!model->IsChecked(reg)) return false;
        const int parentKind = node->parent ? node->parent->kind : RK_NONE;
        if (parentKind == RK_CPU_GROUP || parentKind == RK_SUB_GROUP) SnapshotRegisterIds << CRegisterTree::GetCpuRegIndex(reg);
        if (CRegisterTree::IsMemoryMappedRegister(reg)) {
            bool valid = false;
            const uint64_t address = CRegisterTree::GetNodeAddress(reg, &valid);
            uint64_t size = reg->size < 8 ? 0 : reg->size / 8;
            if (size && address + size - 1 < address) size = 0;  // would wrap past the top
            SnapshotMemoryRanges.append({address, size});
        }
        return false;
    });
    // A checked row stands for its whole subtree; partly checked ones are descended into.
    Walk(model, QModelIndex(), 0, [&](const QModelIndex& index, CNode* node) {
        const int state = index.siblingAtColumn(CRegistersDataModel::kColRefresh).data(Qt::CheckStateRole).toInt();
        if (state == Qt::Checked) SnapshotRegisterNames << node->GetFullPath();
        return state == Qt::PartiallyChecked;
    });
    if (s_onResult) s_onResult();
}

void CRegisterSelectionDialog::ApplySelection(const QStringList& names) {
    std::unique_ptr<CRegistersDataModel> model(NewSelectionModel(nullptr));
    if (!model) return;
    for (int r = 0; r < model->rowCount(); ++r)
        model->setData(model->index(r, CRegistersDataModel::kColRefresh), Qt::Unchecked, Qt::CheckStateRole);
    ApplySelectedNames(model.get(), names);
    ComputeResult(model.get());
}

void CRegisterSelectionDialog::ApplyDefaultSelection() {
    std::unique_ptr<CRegistersDataModel> model(NewSelectionModel(nullptr));
    if (!model) return;
    for (int r = 0; r < model->rowCount(); ++r)
        model->setData(model->index(r, CRegistersDataModel::kColRefresh), Qt::Unchecked, Qt::CheckStateRole);
    Walk(model.get(), QModelIndex(), 0, [&](const QModelIndex& index, CNode* node) {
        if (node->kind != RK_REGISTER) return true;
        const int parentKind = node->parent ? node->parent->kind : RK_NONE;
        if ((parentKind == RK_CPU_GROUP || parentKind == RK_SUB_GROUP) && CRegisterTree::IsIndexedCpuRegister(node))
            model->setData(index.siblingAtColumn(CRegistersDataModel::kColRefresh), Qt::Checked, Qt::CheckStateRole);
        return false;
    });
    ComputeResult(model.get());
}

void CRegisterSelectionDialog::CreateModel() {
    DropModel();
    model_ = NewSelectionModel(view_);
    if (!model_) return;
    view_->setModel(model_);
    view_->setColumnHidden(CRegistersDataModel::kColValue, true);
    view_->setColumnHidden(CRegistersDataModel::kColRefresh, false);
    view_->header()->swapSections(0, 1);
    for (int r = 0; r < model_->rowCount(); ++r)
        model_->setData(model_->index(r, CRegistersDataModel::kColRefresh), Qt::Unchecked, Qt::CheckStateRole);
    if (!SnapshotRegisterNames.isEmpty()) ApplySelectedNames(model_, SnapshotRegisterNames);
}

void CRegisterSelectionDialog::showEvent(QShowEvent* event) {
    CreateModel();
    QDialog::showEvent(event);
}

void CRegisterSelectionDialog::hideEvent(QHideEvent* event) {
    DropModel();
    QDialog::hideEvent(event);
}

void CRegisterSelectionDialog::OnButtonOkClicked() {
    buttonCode_ = kOk;
    if (model_) ComputeResult(model_);
    accept();
}

void CRegisterSelectionDialog::OnButtonSaveToProjectClicked() {
    buttonCode_ = kSave;
    if (model_) ComputeResult(model_);
    accept();
}

void CRegisterSelectionDialog::OnButtonCancelClicked() {
    buttonCode_ = kCancel;
    reject();
}
