#include "device_selection_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <memory>

#include "preference_fonts.h"
#include "util_filter_header.h"

namespace {

const char* const kColumnTitles[CDeviceDataModel::ColumnCount] = {"Manufacturer", "Device", "Core", "NumCores",
                                                                  "Flash Size"};

int CompareNoCase(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive); }

// "0x"-prefixed hexadecimal or decimal; 0 when it is neither.
uint ParseUnsigned(const QString& text) {
    bool ok = false;
    const QString t = text.trimmed();
    const uint v = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toUInt(&ok, 16) : t.toUInt(&ok, 10);
    return ok ? v : 0;
}

}  // namespace

void DeviceSelectionData::Clear() {
    names.clear();
    records.clear();
    manufacturers.clear();
    coreNames.clear();
}

// ---- model -----------------------------------------------------------------------

CDeviceDataModel::CDeviceDataModel(const DeviceSelectionData* data, QObject* parent)
    : QAbstractTableModel(parent), data_(data) {
    setObjectName(QStringLiteral("DeviceDataModel"));
}

void CDeviceDataModel::SetRows(const QList<int>& rows) {
    beginResetModel();
    rows_ = rows;
    endResetModel();
}

int CDeviceDataModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int CDeviceDataModel::columnCount(const QModelIndex&) const { return ColumnCount; }

QString CDeviceDataModel::CellText(int item, int column) const {
    const auto record = data_->records.constFind(item);
    if (record == data_->records.cend()) return QString();
    switch (column) {
    case ColManufacturer: return data_->manufacturers.value(record->manufacturerIndex);
    case ColDevice: return data_->names.value(item);
    case ColCore: return data_->coreNames.value(record->core);
    case ColNumCores: return QStringLiteral("1");
    case ColFlashSize: return record->flashSizeText;
    default: return QString();
    }
}

QVariant CDeviceDataModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size() || index.column() >= ColumnCount) return QVariant();
    const int item = rows_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return CellText(item, index.column());
    case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    case Qt::UserRole:
        if (index.column() == ColFlashSize) return QVariant::fromValue(data_->records.value(item).flashTotal);
        return QVariant();
    default: return QVariant();
    }
}

QVariant CDeviceDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) return QVariant();
    switch (role) {
    case Qt::DisplayRole: return QString::fromLatin1(kColumnTitles[section]);
    case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    case Qt::InitialSortOrderRole: return QVariant::fromValue(Qt::AscendingOrder);
    default: return QVariant();
    }
}

Qt::ItemFlags CDeviceDataModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// ---- proxy -----------------------------------------------------------------------

bool DeviceFilterAccepts(const QString& value, const QString& cell, bool comboField) {
    if (value.isEmpty()) return true;
    if (value.startsWith(QLatin1Char('*'))) return cell.endsWith(value.mid(1), Qt::CaseInsensitive);
    if (value.endsWith(QLatin1Char('*'))) return cell.startsWith(value.left(value.size() - 1), Qt::CaseInsensitive);
    if (comboField) return CompareNoCase(cell, value) == 0;
    return cell.contains(value, Qt::CaseInsensitive);
}

CDeviceDataProxyModel::CDeviceDataProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {}

void CDeviceDataProxyModel::sort(int column, Qt::SortOrder order) {
    if (column != sortColumn_) {
        prevSortColumn_ = sortColumn_;
        prevSortOrder_ = sortOrder_;
    }
    sortColumn_ = column;
    sortOrder_ = order;
    QSortFilterProxyModel::sort(column, order);
}

int CDeviceDataProxyModel::Compare(int column, int leftRow, int rightRow) const {
    const QAbstractItemModel* m = sourceModel();
    const QModelIndex l = m->index(leftRow, column), r = m->index(rightRow, column);
    int result = 0;
    switch (column) {
    case CDeviceDataModel::ColManufacturer: {
        const QString a = l.data().toString(), b = r.data().toString();
        const bool ua = a == QLatin1String("Unspecified"), ub = b == QLatin1String("Unspecified");
        result = ua || ub ? int(ub) - int(ua) : CompareNoCase(a, b);
        break;
    }
    case CDeviceDataModel::ColDevice:
    case CDeviceDataModel::ColCore: result = CompareNoCase(l.data().toString(), r.data().toString()); break;
    case CDeviceDataModel::ColNumCores: result = l.data(Qt::UserRole).toInt() - r.data(Qt::UserRole).toInt(); break;
    case CDeviceDataModel::ColFlashSize: {
        // Compared, not subtracted: a difference of two 32-bit sizes does not fit a signed int.
        const uint a = l.data(Qt::UserRole).toUInt(), b = r.data(Qt::UserRole).toUInt();
        result = a < b ? -1 : a > b ? 1 : 0;
        break;
    }
    default: break;
    }
    if (column == prevSortColumn_ && prevSortOrder_ == Qt::DescendingOrder) result = -result;
    return result;
}

bool CDeviceDataProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const int column = left.column();
    int result = Compare(column, left.row(), right.row());
    if (result == 0 && column != prevSortColumn_) result = Compare(prevSortColumn_, left.row(), right.row());
    return result < 0;
}

bool CDeviceDataProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (!header_) return true;
    const QAbstractItemModel* m = sourceModel();
    for (int column = 0; column < CDeviceDataModel::ColumnCount; ++column) {
        const QString value = header_->GetFilterValue(column).toString();
        const bool combo = column == CDeviceDataModel::ColManufacturer || column == CDeviceDataModel::ColCore;
        if (!DeviceFilterAccepts(value, m->index(sourceRow, column, sourceParent).data().toString(), combo))
            return false;
    }
    return true;
}

void CDeviceDataProxyModel::OnColFilterChanged() {
    invalidateFilter();
    emit FilterApplied();
}

// ---- table view ------------------------------------------------------------------

CTableViewDeviceSelection::CTableViewDeviceSelection(QWidget* parent) : QTableView(parent) {
    setMouseTracking(true);
}

void CTableViewDeviceSelection::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    const bool text = index.isValid() && (index.flags() & Qt::ItemIsEditable) && !indexWidget(index);
    viewport()->setCursor(text ? Qt::IBeamCursor : Qt::ArrowCursor);
    QTableView::mouseMoveEvent(event);
}

void CTableViewDeviceSelection::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    const bool focused = editor && editor->hasFocus();
    QTableView::closeEditor(editor, hint);
    if (focused && model()) edit(model()->index(0, 1));
}

// ---- dialog ----------------------------------------------------------------------

void ApplyDialogStyle(QDialog* dialog) {
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    const QFont font = *GuiUtil::GetApplicationFont();
    dialog->setFont(font);
    for (QWidget* child : dialog->findChildren<QWidget*>()) child->setFont(font);
    dialog->setStyleSheet(QStringLiteral("gridline-color: gray;"));
}

CDeviceSelectionDialog::CDeviceSelectionDialog(QWidget* parent) : QDialog(parent) {}

void CDeviceSelectionDialog::Init() {
    setObjectName(QStringLiteral("DeviceSelectionDialog"));
    setWindowTitle(QStringLiteral("Target Device Settings"));
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/plug-connect.png")));
    resize(854, 600);
    auto* grid = new QGridLayout(this);
    grid->setSpacing(7);
    grid->setContentsMargins(7, 2, 7, 9);

    auto* headerFrame = new QFrame(this);
    headerFrame->setObjectName(QStringLiteral("frameHeader"));
    auto* headerLayout = new QHBoxLayout(headerFrame);
    headerLayout->setSpacing(7);
    headerLayout->setContentsMargins(0, 5, 0, 0);
    auto* selectedText = new QLabel(QStringLiteral("Selected Device:"), headerFrame);
    selectedText->setObjectName(QStringLiteral("labelSelectedDeviceText"));
    selectedLabel_ = new QLabel(headerFrame);
    selectedLabel_->setObjectName(QStringLiteral("labelSelectedDevice"));
    selectedLabel_->setAlignment(Qt::AlignCenter);
    selectedLabel_->setMargin(0);
    endianBox_ = new QComboBox(headerFrame);
    endianBox_->setObjectName(QStringLiteral("comboBoxEndian"));
    endianBox_->addItems({QStringLiteral("Little Endian"), QStringLiteral("Big Endian")});
    coreBox_ = new QComboBox(headerFrame);
    coreBox_->setObjectName(QStringLiteral("comboBoxSelectedCore"));
    coreBox_->addItem(QStringLiteral("Core #0"));
    headerLayout->addWidget(selectedText);
    headerLayout->addWidget(selectedLabel_);
    headerLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    headerLayout->addWidget(endianBox_);
    headerLayout->addWidget(coreBox_);
    grid->addWidget(headerFrame, 0, 0);

    auto* tableFrame = new QFrame(this);
    tableFrame->setObjectName(QStringLiteral("frameTable"));
    auto* tableLayout = new QVBoxLayout(tableFrame);
    tableLayout->setSpacing(0);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    table_ = new CTableViewDeviceSelection(tableFrame);
    table_->setObjectName(QStringLiteral("tableView"));
    table_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    table_->setAutoFillBackground(true);
    table_->setFrameShape(QFrame::StyledPanel);
    table_->setTabKeyNavigation(false);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->verticalHeader()->setVisible(false);
    tableLayout->addWidget(table_);
    grid->addWidget(tableFrame, 1, 0);

    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("lineButtons"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    grid->addWidget(line, 3, 0);

    auto* buttons = new QWidget(this);
    buttons->setObjectName(QStringLiteral("widget"));
    auto* buttonLayout = new QHBoxLayout(buttons);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    okButton_ = new QPushButton(QStringLiteral("OK"), buttons);
    okButton_->setObjectName(QStringLiteral("buttonOk"));
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), buttons);
    cancelButton_->setObjectName(QStringLiteral("buttonCancel"));
    buttonLayout->addWidget(okButton_);
    buttonLayout->addWidget(cancelButton_);
    grid->addWidget(buttons, 4, 0);
    setTabOrder(endianBox_, coreBox_);

    ApplyDialogStyle(this);
    model_ = new CDeviceDataModel(&data_, this);
    proxy_ = new CDeviceDataProxyModel(this);
    proxy_->setSourceModel(model_);
    table_->setModel(proxy_);
    table_->setSortingEnabled(true);
    table_->setEditTriggers(QAbstractItemView::AllEditTriggers);

    header_ = new UtilFilterHeader(table_);
    header_->CreateLineEditors(CDeviceDataModel::ColumnCount);
    header_->setSectionsMovable(true);
    header_->setSectionsClickable(true);
    header_->setSortIndicatorShown(true);
    header_->setStretchLastSection(true);
    table_->setHorizontalHeader(header_);
    header_->setSortIndicator(0, Qt::AscendingOrder);
    proxy_->SetFilterHeader(header_);
    connect(header_, &UtilFilterHeader::SignalFilterChanged, proxy_, &CDeviceDataProxyModel::OnColFilterChanged);
    connect(proxy_, &CDeviceDataProxyModel::FilterApplied, this, [this] { ScrollToDevice(GetCurrentDevice()); });

    selectedLabel_->clear();
    okButton_->setAutoDefault(false);
    okButton_->setDefault(false);
    cancelButton_->setAutoDefault(false);
    cancelButton_->setDefault(false);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 4);
}

void CDeviceSelectionDialog::SetDevices(const DeviceSelectionItem* items, uint32_t count) {
    model_->SetRows({});
    data_.Clear();
    itemCount_ = 0;
    // SetDevices may run more than once: the connections are made once.
    disconnect(okButton_, nullptr, this, nullptr);
    disconnect(cancelButton_, nullptr, this, nullptr);
    connect(okButton_, &QPushButton::pressed, this, &CDeviceSelectionDialog::accept);
    connect(cancelButton_, &QPushButton::pressed, this, &CDeviceSelectionDialog::reject);
    QItemSelectionModel* selection = table_->selectionModel();
    disconnect(selection, &QItemSelectionModel::currentChanged, this, &CDeviceSelectionDialog::OnTableSelectionChanged);
    connect(selection, &QItemSelectionModel::currentChanged, this, &CDeviceSelectionDialog::OnTableSelectionChanged);
    disconnect(table_, &QAbstractItemView::activated, this, &CDeviceSelectionDialog::OnTableCellActivated);
    connect(table_, &QAbstractItemView::activated, this, &CDeviceSelectionDialog::OnTableCellActivated);
    selectedLabel_->installEventFilter(this);

    QStringList coreNames;
    for (uint32_t i = 0; i < count && items; ++i) {
        const DeviceSelectionItem& item = items[i];
        const int index = int(i);
        data_.names.insert(index, QString::fromUtf8(item.name));
        const QString manufacturer = QString::fromUtf8(item.manufacturer);
        int m = data_.manufacturers.indexOf(manufacturer);
        if (m < 0) {
            m = int(data_.manufacturers.size());
            data_.manufacturers.append(manufacturer);
        }
        data_.records.insert(index, {item.extra, m, item.core, item.flashTotal, QString::fromUtf8(item.flashSizeText)});
        if (!data_.coreNames.contains(item.core)) data_.coreNames.insert(item.core, DeviceCoreName(item.core));
    }
    itemCount_ = int(count);
    header_->SetComboEditor(CDeviceDataModel::ColManufacturer, SortStringsCaseInsensitive(data_.manufacturers), QString());
    header_->SetComboEditor(CDeviceDataModel::ColCore, SortStringsCaseInsensitive(data_.coreNames.values()), QString());
    if (count != 0) {
        QList<int> rows;
        rows.reserve(int(count));
        for (int i = 0; i < int(count); ++i) rows.append(i);
        model_->SetRows(rows);
    }
}

int CDeviceSelectionDialog::GetCurrentDevice() const {
    const QModelIndex current = table_->currentIndex();
    if (!current.isValid()) return -1;
    return model_->ItemOfRow(proxy_->mapToSource(current).row());
}

int CDeviceSelectionDialog::FindDevice(const QString& name) const {
    for (auto it = data_.names.cbegin(); it != data_.names.cend(); ++it)
        if (it.value() == name) return it.key();
    return -1;
}

void CDeviceSelectionDialog::CentreItem(int item) {
    const int row = model_->RowOfItem(item);
    if (row < 0) return;
    const QModelIndex index = proxy_->mapFromSource(model_->index(row, 0));
    if (index.isValid()) table_->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void CDeviceSelectionDialog::ScrollToDevice(int item) { CentreItem(item); }

void CDeviceSelectionDialog::SetCurrentDevice(int item) {
    const int row = model_->RowOfItem(item);
    if (row < 0) return;
    const QModelIndex index = proxy_->mapFromSource(model_->index(row, 0));
    if (!index.isValid()) return;
    table_->setCurrentIndex(index);
    table_->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

QString CDeviceSelectionDialog::GetTagValue(const QString& text, const QString& tag) {
    const QString open = QLatin1Char('<') + tag + QLatin1Char('>');
    const QString close = QLatin1String("</") + tag + QLatin1Char('>');
    const qsizetype start = text.indexOf(open);
    const qsizetype end = text.indexOf(close);
    if (start < 0 || end < 0 || end < start + open.size()) return QString();
    return text.mid(start + open.size(), end - start - open.size());
}

void CDeviceSelectionDialog::AppendTag(QString& text, const QString& tag, const QString& value, bool opening) {
    if (!text.isEmpty()) text += QLatin1Char('\n');
    if (value.isNull())
        text += (opening ? QLatin1String("<") : QLatin1String("</")) + tag + QLatin1Char('>');
    else
        text += QLatin1Char('<') + tag + QLatin1Char('>') + value + QLatin1String("</") + tag + QLatin1Char('>');
}

QString CDeviceSelectionDialog::GetSettingsText() const {
    QString text;
    AppendTag(text, QStringLiteral("TargetDevice"), QString(), true);
    AppendTag(text, QStringLiteral("CoreIndex"), QString::number(coreBox_->currentIndex()), true);
    AppendTag(text, QStringLiteral("Endian"), QString::number(endianBox_->currentIndex()), true);
    const QString name = data_.names.value(GetCurrentDevice());
    AppendTag(text, QStringLiteral("DeviceName"), QLatin1Char('"') + name + QLatin1Char('"'), true);
    AppendTag(text, QStringLiteral("TargetDevice"), QString(), false);
    return text;
}

void CDeviceSelectionDialog::ApplySettingsText(const QString& text) {
    QString name = GetTagValue(text, QStringLiteral("DeviceName")).trimmed();
    name.remove(QLatin1Char('"'));
    name.remove(QLatin1Char('\''));
    const uint core = ParseUnsigned(GetTagValue(text, QStringLiteral("CoreIndex")));
    const uint endian = ParseUnsigned(GetTagValue(text, QStringLiteral("Endian")));
    const int item = FindDevice(name);
    if (core < uint(coreBox_->count())) coreBox_->setCurrentIndex(int(core));
    if (endian < uint(endianBox_->count())) endianBox_->setCurrentIndex(int(endian));
    if (item >= 0) {
        SetCurrentDevice(item);
    } else {
        table_->setCurrentIndex(QModelIndex());
        table_->clearSelection();
    }
}

DeviceSelectionResult CDeviceSelectionDialog::Run(QWidget* parent, const DeviceSelectionItem* items, uint32_t count,
                                                  QString& settingsText, bool bigEndian,
                                                  const QString& preselectedName) {
    std::unique_ptr<CDeviceSelectionDialog> dialog(new CDeviceSelectionDialog(parent));
    dialog->Init();
    dialog->SetDevices(items, count);
    dialog->SetCurrentDevice(preselectedName.isEmpty() ? 0 : dialog->FindDevice(preselectedName));
    if (!settingsText.isEmpty())
        dialog->ApplySettingsText(settingsText);
    else if (bigEndian)
        dialog->endianBox_->setCurrentIndex(1);
    const int outcome = dialog->exec();
    if (outcome == QDialog::Accepted && !settingsText.isEmpty()) settingsText = dialog->GetSettingsText();
    return dialog->result_;
}

void CDeviceSelectionDialog::accept() {
    result_.accepted = true;
    result_.device = GetCurrentDevice();
    const auto record = data_.records.constFind(result_.device);
    const bool known = record != data_.records.cend();
    result_.extra = known ? int32_t(record->extra) : -1;
    result_.core = known ? int32_t(record->core) : -1;
    result_.coreIndex = coreBox_->currentIndex();
    result_.bigEndian = endianBox_->currentIndex() != 0;
    result_.deviceName = data_.names.value(result_.device);
    QDialog::accept();
}

void CDeviceSelectionDialog::reject() {
    result_ = DeviceSelectionResult();
    QDialog::reject();
}

void CDeviceSelectionDialog::OnTableSelectionChanged(const QModelIndex& current, const QModelIndex&) {
    if (!current.isValid()) return;
    const int item = model_->ItemOfRow(proxy_->mapToSource(current).row());
    if (item >= 0) selectedLabel_->setText(data_.names.value(item));
}

void CDeviceSelectionDialog::OnTableCellActivated() {
    if (table_->hasFocus()) accept();
}

void CDeviceSelectionDialog::OnLabelSelectedDeviceClicked() { CentreItem(GetCurrentDevice()); }

void CDeviceSelectionDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    table_->resizeColumnsToContents();
    for (int column : {int(CDeviceDataModel::ColDevice), int(CDeviceDataModel::ColCore)})
        table_->setColumnWidth(column, table_->columnWidth(column) * 3 / 2);
    if (QWidget* field = header_->Editor(CDeviceDataModel::ColDevice)) field->setFocus();
    if (QWidget* p = parentWidget()) {
        const QRect frame = p->window()->frameGeometry();
        move(frame.center() - rect().center());
    }
    CentreItem(GetCurrentDevice());
}

void CDeviceSelectionDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        QWidget* focus = QApplication::focusWidget();
        if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QComboBox*>(focus)) {
            table_->setFocus();
            event->accept();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

bool CDeviceSelectionDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == selectedLabel_ && event->type() == QEvent::MouseButtonPress) OnLabelSelectedDeviceClicked();
    return QDialog::eventFilter(watched, event);
}
