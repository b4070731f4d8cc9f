#include "register_filter_dialog.h"

#include "register_proxy.h"
#include "registers_model.h"
#include "unattended_gate.h"

#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>

namespace {
// List codes of the listed node kinds; groupName sub-groups and peripherals end the descent.
int ListCode(int kind) {
    switch (kind) {
    case RK_CPU_ROOT: return 2;
    case RK_CPU_GROUP: return 3;
    case RK_SUB_GROUP: return 4;
    case RK_MM_ROOT: return 5;
    case RK_PERIPH_GROUP: return 6;
    case RK_PERIPHERAL: return 7;
    default: return 0;
    }
}
constexpr int kPathRole = 48;
constexpr int kCodeRole = 44;
}  // namespace

CRegisterFilterDialog::CRegisterFilterDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("RegisterFilterDialog"));
    setWindowTitle(tr("Display Registers"));
    resize(314, 364);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(tr("Select registers to display:"), this), 0, 0, 1, 2);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("listWidget"));
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setWrapping(true);
    list_->setResizeMode(QListView::Adjust);
    grid->addWidget(list_, 1, 0, 1, 2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, 3, 1);
    connect(list_, &QListWidget::itemChanged, this, &CRegisterFilterDialog::OnItemChanged);
}

void CRegisterFilterDialog::Init(CRegisterProxyModel* proxy) {
    proxy_ = proxy;
    model_ = proxy ? static_cast<CRegistersDataModel*>(proxy->sourceModel()) : nullptr;
    list_->clear();
    rows_.clear();
    if (!model_) return;
    suppress_ = true;
    AddRows(QModelIndex(), 0);
    suppress_ = false;
    const QStringList hidden = proxy->GetFilterList();
    for (auto it = rows_.constBegin(); it != rows_.constEnd(); ++it)
        if (hidden.contains(list_->item(it.value())->data(kPathRole).toString())) SetCheckStateTree(it.key(), Qt::Unchecked);
    UpdateCheckStates(QModelIndex());
}

void CRegisterFilterDialog::AddRows(const QModelIndex& index, int depth) {
    if (depth > 100) return;
    if (index.isValid()) {
        const CNode* node = model_->NodeOf(index);
        const int code = node ? ListCode(node->kind) : 0;
        if (code) {
            auto* item = new QListWidgetItem(QString(4 * (depth - 1), QLatin1Char(' ')) + node->GetDisplayName(), list_);
            item->setIcon(model_->data(index, Qt::DecorationRole).value<QIcon>());
            item->setData(kPathRole, node->GetFullPath());
            item->setData(kCodeRole, code);
            item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
            item->setCheckState(Qt::Checked);
            rows_.insert(QPersistentModelIndex(index), list_->count() - 1);
            if (node->kind == RK_SUB_GROUP || node->kind == RK_PERIPHERAL) return;
        }
    }
    for (int r = 0; r < model_->rowCount(index); ++r) AddRows(model_->index(r, 0, index), depth + 1);
}

QListWidgetItem* CRegisterFilterDialog::ItemOf(const QModelIndex& index) const {
    const auto it = rows_.constFind(QPersistentModelIndex(index));
    return it == rows_.constEnd() ? nullptr : list_->item(it.value());
}

void CRegisterFilterDialog::SetCheckStateTree(const QModelIndex& index, Qt::CheckState state) {
    if (QListWidgetItem* item = ItemOf(index)) {
        suppress_ = true;
        item->setCheckState(state);
        suppress_ = false;
    }
    for (int r = 0; r < model_->rowCount(index); ++r) SetCheckStateTree(model_->index(r, 0, index), state);
}

Qt::CheckState CRegisterFilterDialog::UpdateCheckStates(const QModelIndex& index) {
    QListWidgetItem* own = ItemOf(index);
    Qt::CheckState state = own ? own->checkState() : Qt::Checked;
    bool first = true;
    for (int r = 0; r < model_->rowCount(index); ++r) {
        const QModelIndex child = model_->index(r, 0, index);
        if (!ItemOf(child)) continue;
        const Qt::CheckState s = UpdateCheckStates(child);
        if (first) state = s;
        else if (s != state) state = Qt::PartiallyChecked;
        first = false;
    }
    if (own) {
        suppress_ = true;
        own->setCheckState(state);
        suppress_ = false;
    }
    return state;
}

void CRegisterFilterDialog::CollectUnchecked(const QModelIndex& index, QStringList& out) const {
    if (QListWidgetItem* item = ItemOf(index)) {
        if (item->checkState() == Qt::Unchecked) {
            out << item->data(kPathRole).toString();
            return;
        }
        if (item->checkState() == Qt::Checked) return;
    }
    for (int r = 0; r < model_->rowCount(index); ++r) CollectUnchecked(model_->index(r, 0, index), out);
}

QStringList CRegisterFilterDialog::UncheckedPaths() const {
    QStringList out;
    if (model_) CollectUnchecked(QModelIndex(), out);
    return out;
}

void CRegisterFilterDialog::OnItemChanged(QListWidgetItem* item) {
    if (suppress_ || !item || !(item->flags() & Qt::ItemIsUserCheckable)) return;
    const int row = list_->row(item);
    for (auto it = rows_.constBegin(); it != rows_.constEnd(); ++it) {
        if (it.value() != row) continue;
        SetCheckStateTree(it.key(), item->checkState() == Qt::Unchecked ? Qt::Unchecked : Qt::Checked);
        break;
    }
    UpdateCheckStates(QModelIndex());
}

void CRegisterFilterDialog::OnActionSelectAllTriggered() {
    suppress_ = true;
    for (int i = 0; i < list_->count(); ++i) list_->item(i)->setCheckState(Qt::Checked);
    suppress_ = false;
}

void CRegisterFilterDialog::OnActionUnselectAllTriggered() {
    suppress_ = true;
    for (int i = 0; i < list_->count(); ++i) list_->item(i)->setCheckState(Qt::Unchecked);
    suppress_ = false;
}

void CRegisterFilterDialog::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(tr("&Select All"), this, &CRegisterFilterDialog::OnActionSelectAllTriggered);
    menu.addAction(tr("&Unselect All"), this, &CRegisterFilterDialog::OnActionUnselectAllTriggered);
    menu.exec(event->globalPos());
}

int CRegisterFilterDialog::RunModal() {
    if (Unattended::ModalBlocked())
        return Unattended::AnswerWithoutAsking(windowTitle(), QStringLiteral("register filter dialog"),
                                               QStringLiteral("Cancel"), QDialog::Rejected);
    return exec();
}

void CRegisterFilterDialog::accept() {
    if (proxy_) proxy_->SetFilterList(UncheckedPaths(), false);
    QDialog::accept();
}
