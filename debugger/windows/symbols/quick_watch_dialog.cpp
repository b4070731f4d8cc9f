#include "quick_watch_dialog.h"

#include "gui_widgets.h"
#include "watch_window.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

CQuickWatchDialog::CQuickWatchDialog(QWidget* parent) : CDialog(parent) {
    setObjectName(QStringLiteral("QuickWatchDialog"));
    setWindowTitle(tr("Quick Watch"));
    setWindowIcon(GuiUtil::GetIcon(QStringLiteral("eye-lightning.png")));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Expression:"), this));
    expressions_ = new QComboBox(this);
    expressions_->setObjectName(QStringLiteral("comboBoxExpression"));
    expressions_->setEditable(true);
    layout->addWidget(expressions_);
    layout->addWidget(new QLabel(tr("Value:"), this));
    // The dialog's own watch table: a watch window without a dock.
    table_ = new CWatchWindow(this, QStringLiteral("QuickWatch"));
    table_->setObjectName(QStringLiteral("frameQuickWatch"));
    // A value tree: no entry row to type more, names not editable, arrays
    // expanded without the element-count question, every column but Refresh.
    table_->SetFlag(WF_INPUT_ROW, false);
    table_->WatchModel()->BeginResetModel();
    table_->WatchModel()->SetEntryRow(false);
    table_->WatchModel()->EndResetModel();
    table_->SetColumnEditable(CSymbolsDataModel::kColName, false);
    table_->SetAskBeforeExpanding(false);
    for (int c = 0; c < CSymbolsDataModel::kColumnCount; ++c) table_->SetColumnVisible(c, c != CSymbolsDataModel::kColRefresh, false);
    // Its context menu offers the display formats only.
    auto* menu = new QMenu;
    table_->AddDisplayFormatMenu(menu);
    table_->AddDisplayAllAsMenu(menu);
    table_->SetPresetContextMenu(menu);
    layout->addWidget(table_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = new QPushButton(tr("Close"), this);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    setTabOrder(expressions_, table_);
    setTabOrder(table_, close);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(expressions_, &QComboBox::activated, this, [this] { OnExpressionChanged(); });
    connect(expressions_->lineEdit(), &QLineEdit::returnPressed, this, [this] { OnExpressionChanged(); });
    resize(480, 300);
}

void CQuickWatchDialog::SetExpression(const QString& text) {
    int at = expressions_->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at < 0) {
        expressions_->addItem(text);
        at = expressions_->count() - 1;
    }
    expressions_->setCurrentIndex(at);
    table_->Clear();
    table_->AddItem(text);
}

void CQuickWatchDialog::OnExpressionChanged() {
    const QString text = expressions_->currentText().trimmed();
    if (!text.isEmpty()) SetExpression(text);
}
