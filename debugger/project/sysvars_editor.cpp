// The system-variables editor.
#include "sysvars_editor.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPalette>
#include <QPushButton>
#include <QStyle>

#include <algorithm>
#include <cstring>

#include "app_log.h"
#include "sysvar.h"
#include "text_util.h"

namespace {

SysVarCommandRunner g_runner = nullptr;

// What the two commands do with a value when no command layer is installed.
void StoreAsCommand(const QString& command, const QStringList& arguments) {
    SYSVAR_ENTRY* e = SYSVAR_FindById(arguments.value(0));
    if (!e) return;
    const bool persist = command == QLatin1String("Edit.Preference") && arguments.value(2) == QLatin1String("1");
    SYSVAR_SetValueText(e, arguments.value(1), persist);
}

QTableWidgetItem* TextItem(const QString& text, bool editable) {
    auto* item = new QTableWidgetItem(QLatin1Char(' ') + text);
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (editable) flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    item->setSizeHint(QFontMetrics(item->font()).size(0, item->text() + QStringLiteral("0000")));
    return item;
}

}  // namespace

void SysVarsEditor_SetCommandRunner(SysVarCommandRunner runner) { g_runner = runner; }

CSysVarsEditor::CSysVarsEditor(QWidget* parent) : QTableWidget(parent) {
    m_dropDown = new QComboBox(this);
    m_dropDown->hide();
    if (objectName().isEmpty()) setObjectName(QStringLiteral("SysVarsEditor"));
    setColumnCount(6);
    setHorizontalHeaderLabels({tr("Description"), tr("Value"), tr("Range"), tr("Reset"), tr("Display Name"), tr("Name")});
    resize(760, 218);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTextElideMode(Qt::ElideRight);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    horizontalHeader()->setMinimumSectionSize(32);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->hide();
    setSortingEnabled(false);
    const int lineHeight = QFontMetrics(font()).lineSpacing();
    verticalHeader()->setDefaultSectionSize(lineHeight + 7);
    horizontalHeader()->setFixedHeight(lineHeight + 10);
    setColumnHidden(ColRange, true);
    setColumnHidden(ColDisplayName, true);
    connect(this, &QTableWidget::cellClicked, this, &CSysVarsEditor::OnCellClicked);
    connect(this, &QTableWidget::itemChanged, this, &CSysVarsEditor::OnItemTextChanged);
    connect(this, &QTableWidget::cellActivated, this, &CSysVarsEditor::OnItemActivated);
    connect(this, &QTableWidget::currentCellChanged, this, &CSysVarsEditor::OnCurrentItemChanged);
    connect(m_dropDown, &QComboBox::textActivated, this, &CSysVarsEditor::OnComboBoxItemSelected);
}

CSysVarsEditor::~CSysVarsEditor() = default;

void CSysVarsEditor::SetVariables(const QList<int>& ids) {
    m_ids = ids;
    UpdateRows();
    resizeColumnsToContents();
    horizontalHeader()->setSectionResizeMode(ColReset, QHeaderView::ResizeToContents);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(ColName, Qt::AscendingOrder);
}

bool CSysVarsEditor::IsSelectionRow(int row) const {
    const QTableWidgetItem* value = item(row, ColValue);
    return value && value->data(Qt::UserRole).toBool();
}

void CSysVarsEditor::UpdateRows() {
    m_updating = true;
    clearContents();
    setRowCount(static_cast<int>(m_ids.size()));
    for (int row = 0; row < m_ids.size(); ++row) {
        SYSVAR_ENTRY* e = SYSVAR_GetById(m_ids[row]);
        if (!e) continue;
        const bool selection = !SYSVAR_GetOptions(e).isEmpty() && !SYSVAR_IsU64StringList(e);
        setItem(row, ColName, TextItem(QLatin1String(e->Name), false));
        setItem(row, ColDisplayName, TextItem(QString::fromUtf8(e->DisplayName), false));
        setItem(row, ColDescription, TextItem(QString::fromUtf8(e->Description), false));
        setItem(row, ColRange, TextItem(SYSVAR_GetRangeText(e), false));
        QTableWidgetItem* value = TextItem(QString(), !selection);
        value->setData(Qt::UserRole, selection);
        if (selection) value->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
        setItem(row, ColValue, value);
        SetValueCellText(row, SYSVAR_GetValueText(e));
        auto* holder = new QWidget();
        auto* layout = new QHBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* button = new QPushButton(style()->standardIcon(QStyle::SP_BrowserReload), QString(), holder);
        button->setMaximumWidth(26);
        button->setFocusPolicy(Qt::NoFocus);
        button->setEnabled(SYSVAR_IsModified(e));
        connect(button, &QPushButton::pressed, this, &CSysVarsEditor::OnResetButtonPressed);
        layout->addWidget(button);
        setCellWidget(row, ColReset, holder);
    }
    resizeColumnToContents(ColDescription);
    m_updating = false;
}

void CSysVarsEditor::SetValueCellText(int row, const QString& text) {
    QTableWidgetItem* value = item(row, ColValue);
    if (!value) return;
    QString shown = text;
    shown.replace(QLatin1String("&&"), QLatin1String("&"));
    value->setText(QLatin1Char(' ') + shown);
}

int CSysVarsEditor::RowToVarId(int row) const {
    const QTableWidgetItem* name = item(row, ColName);
    if (!name) return row;
    const QString text = name->text().trimmed();
    for (int id = 0; id < SYSVAR_COUNT; ++id) {
        if (text == QLatin1String(SYSVAR_Table[id].Name)) return id;
    }
    return row;
}

void CSysVarsEditor::SetResetEnabled(int row, bool enabled) {
    if (QWidget* holder = cellWidget(row, ColReset)) {
        if (auto* button = holder->findChild<QPushButton*>()) button->setEnabled(enabled);
    }
}

bool CSysVarsEditor::IsResetEnabled(int row) const {
    const QWidget* holder = cellWidget(row, ColReset);
    const auto* button = holder ? holder->findChild<QPushButton*>() : nullptr;
    return button && button->isEnabled();
}

void CSysVarsEditor::OnItemTextChanged(QTableWidgetItem* changed) {
    if (!changed || changed->column() != ColValue || m_updating || m_iconUpdate) return;
    const int row = changed->row();
    const int id = RowToVarId(row);
    SYSVAR_ENTRY* e = SYSVAR_GetById(id);
    if (!e) return;
    const QString text = UtilUnquote(changed->text().trimmed());
    const int status = SYSVAR_SetValueText(e, text, false);
    const QString name = QLatin1String(e->Name);
    if (status < 0) {
        if (status == -4) LogError(QStringLiteral("Value for ") + name + QStringLiteral(" could not be parsed"));
        else if (status == -3 || status == -2)
            LogError(QStringLiteral("Invalid value for ") + name + QStringLiteral(". Expected range: ") + SYSVAR_GetRangeText(e));
        else LogError(QStringLiteral("Invalid value for ") + name);
        SetResetEnabled(row, true);
        return;
    }
    const QString normalised = SYSVAR_GetValueText(e);
    m_updating = true;
    SetValueCellText(row, normalised);
    m_updating = false;
    const SysVarCommandRunner run = g_runner ? g_runner : StoreAsCommand;
    if (id < 51) run(QStringLiteral("Edit.SysVar"), {name, normalised});
    else run(QStringLiteral("Edit.Preference"), {name, normalised, QStringLiteral("1")});
    SetResetEnabled(row, SYSVAR_IsModified(e));
}

void CSysVarsEditor::ResetRow(int row) {
    SYSVAR_ENTRY* e = SYSVAR_GetById(RowToVarId(row));
    if (!e || !e->pValue) return;
    if (SYSVAR_IsString(e)) {
        std::memcpy(e->pValue, e->pDefault, SYSVAR_STRING_SIZE);
    } else {
        std::memcpy(e->pValue, e->pDefault, static_cast<size_t>(SYSVAR_GetValueSize(e)));
        SYSVAR_MarkAssigned(e->Id);
    }
    const QString text = SYSVAR_GetValueText(e);
    const QTableWidgetItem* value = item(row, ColValue);
    if (value && value->text().trimmed() == text) {
        // The cell shows the value already: run the edit path once all the same.
        OnItemTextChanged(item(row, ColValue));
        return;
    }
    SetValueCellText(row, text);
}

void CSysVarsEditor::ShowDropDown(const QRect& cell, int id) {
    SYSVAR_ENTRY* e = SYSVAR_GetById(id);
    if (!e) return;
    const QString current = SYSVAR_GetValueText(e);
    const QStringList options = SYSVAR_GetOptions(e);
    m_dropDown->clear();
    m_dropDown->setFixedHeight(verticalHeader()->defaultSectionSize());
    m_dropDown->addItems(options);
    m_dropDown->setCurrentIndex(static_cast<int>(options.indexOf(current)));
    int width = cell.width();
    const QFontMetrics metrics(font());
    for (const QString& o : options) width = std::max(width, metrics.horizontalAdvance(o) + 10);
    m_dropDown->setFixedWidth(width);
    m_dropDown->move(cell.left(), cell.bottom() + 6);
    m_dropDown->showPopup();
}

void CSysVarsEditor::OnComboBoxItemSelected(const QString& text) {
    const QString value = UtilUnquote(text.trimmed());
    if (!value.isEmpty() && m_dropDownRow >= 0) SetValueCellText(m_dropDownRow, value);
    m_dropDownOpen = false;
}

void CSysVarsEditor::OnCellClicked(int row, int column) {
    if (row != m_dropDownRow) m_dropDownOpen = false;
    if (column != ColValue || m_dropDownOpen) {
        m_dropDownOpen = false;
        return;
    }
    if (IsSelectionRow(row)) {
        m_dropDownRow = row;
        m_dropDownOpen = true;
        ShowDropDown(visualItemRect(item(row, ColValue)), RowToVarId(row));
    }
}

void CSysVarsEditor::OnCurrentItemChanged(int row, int column, int, int) {
    if (m_dropDownRow >= 0 && IsSelectionRow(m_dropDownRow) && (row != m_dropDownRow || column != ColValue)) {
        SetDropDownIndicator(m_dropDownRow, false);
    }
    m_dropDownOpen = false;
    if (column == ColValue) {
        m_dropDownRow = row;
        if (IsSelectionRow(row)) SetDropDownIndicator(row, true);
    } else {
        m_dropDownRow = -1;
    }
}

void CSysVarsEditor::OnItemActivated(int row, int column) {
    if (column == ColValue) {
        if (IsSelectionRow(row)) {
            m_dropDownRow = row;
            ShowDropDown(visualItemRect(item(row, ColValue)), RowToVarId(row));
        } else if (QTableWidgetItem* value = item(row, ColValue)) {
            editItem(value);
        }
    } else if (column == ColReset) {
        if (QWidget* holder = cellWidget(row, ColReset)) {
            if (auto* button = holder->findChild<QPushButton*>()) button->click();
        }
    }
}

void CSysVarsEditor::OnResetButtonPressed() {
    auto* button = qobject_cast<QWidget*>(sender());
    for (int row = 0; button && row < rowCount(); ++row) {
        if (cellWidget(row, ColReset) == button->parentWidget()) {
            ResetRow(row);
            return;
        }
    }
}

void CSysVarsEditor::OnActionResetTriggered(int row) { ResetRow(row); }

void CSysVarsEditor::OnDropDownMenuRequested(QRect rect, int id) { ShowDropDown(rect, id); }

void CSysVarsEditor::SetDropDownIndicator(int row, bool highlighted) {
    if (row < 0) return;
    QTableWidgetItem* value = item(row, ColValue);
    if (!value) return;
    m_iconUpdate = true;
    const QColor background = highlighted ? QApplication::palette().color(QPalette::Highlight)
                                          : QApplication::palette().color(QPalette::Base);
    value->setIcon(style()->standardIcon(background.lightness() > 100 ? QStyle::SP_ArrowDown : QStyle::SP_ArrowDown));
    m_iconUpdate = false;
}
