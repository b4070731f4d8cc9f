#include "quick_watch_dialog.h"

#include "gui_widgets.h"
#include "settings_store.h"
#include "tree_view.h"
#include "watch_window.h"
#include "small_boxes.h"

#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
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
    GuiUtil::SetTableStyleSheet(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Expression:"), this));
    expressions_ = new QComboBox(this);
    expressions_->setObjectName(QStringLiteral("comboBoxExpression"));
    expressions_->setEditable(true);
    expressions_->setMaxCount(kMaxExpressions);
    // The expression typed is the one watched (numprimes is not NumPrimes), and
    // the list is kept by SetExpression alone.
    UtilKeepTypedText(expressions_);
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
    setTabOrder(close, expressions_);
    if (table_->GetView()) table_->GetView()->viewport()->installEventFilter(this);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(expressions_, &QComboBox::activated, this, [this] { OnExpressionChanged(); });
    connect(expressions_->lineEdit(), &QLineEdit::returnPressed, this, [this] { OnExpressionChanged(); });
    resize(700, 400);
}

namespace {
CSettingsGroup QuickWatchSettings(const QObject* dialog) { return CSettingsGroup({QStringLiteral("AppData"), dialog->objectName()}); }
}  // namespace

CQuickWatchDialog::~CQuickWatchDialog() { SaveState(); }

void CQuickWatchDialog::RestoreState() {
    const CSettingsGroup settings = QuickWatchSettings(this);
    const int width = settings.Value(QStringLiteral("Width"), 0).toInt();
    const int height = settings.Value(QStringLiteral("Height"), 0).toInt();
    if (width > 0 && height > 0) resize(width, height);
    if (QHeaderView* header = table_->GetView() ? table_->GetView()->header() : nullptr) {
        const QVariantList sizes = settings.Value(QStringLiteral("ColumnSizes")).toList();
        for (int i = 0; i < sizes.size() && i < header->count(); ++i) header->resizeSection(i, sizes[i].toInt());
    }
    // The combo box drops what is beyond its limit.
    expressions_->addItems(settings.Value(QStringLiteral("Expressions")).toStringList());
}

void CQuickWatchDialog::SaveState() {
    // The text shown last comes first, then the list in its order, each once.
    QStringList list{expressions_->currentText()};
    for (int i = 0; i < expressions_->count(); ++i)
        if (!list.contains(expressions_->itemText(i))) list << expressions_->itemText(i);
    CSettingsGroup settings = QuickWatchSettings(this);
    settings.SetValue(QStringLiteral("Expressions"), list);
    settings.SetValue(QStringLiteral("Width"), width());
    settings.SetValue(QStringLiteral("Height"), height());
    QVariantList sizes;
    if (QHeaderView* header = table_->GetView() ? table_->GetView()->header() : nullptr)
        for (int i = 0; i < header->count(); ++i) sizes << header->sectionSize(i);
    settings.SetValue(QStringLiteral("ColumnSizes"), sizes);
}

void CQuickWatchDialog::SetExpression(const QString& text) {
    int at = expressions_->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A full list still shows the new text, with the last entry current.
    if (at < 0 && expressions_->count() < kMaxExpressions) expressions_->addItem(text);
    if (at < 0) at = expressions_->count() - 1;
    expressions_->setCurrentIndex(at);
    table_->Clear();
    table_->AddItem(text);
}

bool CQuickWatchDialog::eventFilter(QObject* object, QEvent* event) {
    if (event->type() == QEvent::KeyPress && table_->GetView() && object == table_->GetView()->viewport())
        table_->Update(0, 0);
    return false;
}

void CQuickWatchDialog::showEvent(QShowEvent* event) {
    CDialog::showEvent(event);
    expressions_->lineEdit()->selectAll();
    expressions_->setFocus();
    GuiUtil::PlaceOverParent(this);
}

void CQuickWatchDialog::OnExpressionChanged() {
    // An empty text is listed like any other; the table then watches nothing.
    SetExpression(expressions_->currentText().trimmed());
}
