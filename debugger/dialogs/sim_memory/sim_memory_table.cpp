/*
 * Keeps an editable list of memory regions in which the last row is the empty one that accepts new
 * input. An edit or a type choice goes through CheckMemoryCell, which either refuses it or, in the
 * empty row, fills in the remaining columns and appends the next empty row. The table's own writes
 * would raise the same signals as the user's, so filling_ and signal blockers keep them from being
 * checked again. Readers stop one row short of the end, so every change must leave exactly one
 * trailing empty row.
 */
#include "sim_memory_table.h"

#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>

#include <algorithm>


namespace {
// Serves both as the blank type entry and as the text of a refused cell; CheckMemoryCell strips
// spaces, so it counts as empty.
const QString kNoType = QStringLiteral(" ");
}

CSimMemoryTable::CSimMemoryTable(QWidget* parent) : QTableWidget(0, 3, parent) {
    setObjectName(QStringLiteral("tableWidgetSimulatorMemory"));
    setHorizontalHeaderLabels({QStringLiteral("Type"), QStringLiteral("Address"), QStringLiteral("Size")});
    setEditTriggers(QAbstractItemView::DoubleClicked);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFocusPolicy(Qt::StrongFocus);
    setTabKeyNavigation(false);
    setSortingEnabled(false);
    horizontalHeader()->setSortIndicatorShown(false);
    horizontalHeader()->setMinimumSectionSize(26);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    const int lineHeight = fontMetrics().height() + 7;
    verticalHeader()->setDefaultSectionSize(lineHeight);
    horizontalHeader()->setMaximumHeight(lineHeight);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QTableWidget::itemChanged, this, &CSimMemoryTable::OnMemoryCellChanged);
    connect(this, &QWidget::customContextMenuRequested, this, &CSimMemoryTable::OnSimMemoryContextMenuRequested);
    AppendMemoryRow();
}

QComboBox* CSimMemoryTable::TypeBox(int row) const { return qobject_cast<QComboBox*>(cellWidget(row, 0)); }

// Either branch raises itemChanged, so callers set filling_ first to keep OnMemoryCellChanged from
// treating the text as typed.
void CSimMemoryTable::SetCellText(int row, int column, const QString& text) {
    if (QTableWidgetItem* cell = item(row, column)) {
        cell->setText(text);
    } else {
        setItem(row, column, new QTableWidgetItem(text));
    }
}

void CSimMemoryTable::AppendMemoryRow() {
    const int row = rowCount();
    insertRow(row);
    auto* box = new QComboBox;
    box->addItems(QStringList{kNoType} + SimMemoryTypes());
    box->setFocusPolicy(Qt::NoFocus);
    setCellWidget(row, 0, box);
    // Connected only after the entries are added, because filling an empty box selects its first
    // entry and would already call the slot.
    connect(box, &QComboBox::currentIndexChanged, this, &CSimMemoryTable::OnComboBoxMemoryTypeChanged);
}

void CSimMemoryTable::AddMemoryRegion(const QString& type, const QString& address, const QString& size) {
    // Taken before the append, this is the row that was empty until now; it needs at least that
    // one row to exist.
    const int row = rowCount() - 1;
    filling_ = true;
    AppendMemoryRow();
    QComboBox* box = TypeBox(row);
    const QSignalBlocker block(box);
    box->removeItem(box->findText(kNoType));
    // The blank entry is gone by now, so a region cannot be set back to no type. A type that is
    // not in the list selects nothing, and Regions() then reads it as empty.
    box->setCurrentIndex(box->findText(type));
    SetCellText(row, 1, address);
    SetCellText(row, 2, size);
    filling_ = false;
}

// Acceptance leaves the typed text as it is and only completes the row around it. For example,
// "64k" typed as the size in the empty row stays "64k", the address becomes 0x00000000 and the
// type RWX. For column 0 the row must be the empty one, since that path appends a row without
// testing for it.
int CSimMemoryTable::CheckMemoryCell(int row, int column, const QString& text) {
    QString checked = text;
    checked.remove(QLatin1Char(' '));
    if (checked.isEmpty()) return -1;
    // Must be worked out before AppendMemoryRow, which changes rowCount().
    const bool lastRow = row == rowCount() - 1;
    if (column == 0) {
        filling_ = true;
        AppendMemoryRow();
        if (QComboBox* box = TypeBox(row)) {
            const QSignalBlocker block(box);
            // Kept as text because removing the blank entry moves every later index down by one.
            const QString chosen = box->currentText();
            box->removeItem(box->findText(kNoType));
            box->setCurrentIndex(box->findText(chosen));
        }
        SetCellText(row, 1, SimMemoryHex(0, false));
        SetCellText(row, 2, SimMemoryHex(0, false));
        filling_ = false;
        return 0;
    }
    if (column != 1 && column != 2) return -1;
    uint64_t value = 0;
    if (!ReadSimMemoryNumber(checked, &value)) return -1;
    // In a row that is already a region, a valid number needs no further work; only the empty row
    // gets its other columns filled.
    if (lastRow) {
        filling_ = true;
        AppendMemoryRow();
        SetCellText(row, column == 1 ? 2 : 1, SimMemoryHex(0, false));
        if (QComboBox* box = TypeBox(row)) {
            const QSignalBlocker block(box);
            box->removeItem(box->findText(kNoType));
            box->setCurrentIndex(box->findText(QStringLiteral("RWX")));
        }
        filling_ = false;
    }
    return 0;
}

void CSimMemoryTable::OnMemoryCellChanged(QTableWidgetItem* cell) {
    if (!cell || filling_ || cell->column() == 0) return;
    if (CheckMemoryCell(cell->row(), cell->column(), cell->text()) != 0) {
        // Without the blocker, writing the space would raise itemChanged and enter this slot
        // again.
        const QSignalBlocker block(this);
        cell->setText(kNoType);
    }
}

void CSimMemoryTable::OnComboBoxMemoryTypeChanged() {
    const int last = rowCount() - 1;
    QComboBox* box = TypeBox(last);
    // Only the empty row's box creates a region. A type changed in an existing region needs no
    // handling, as readers take it straight from the box.
    if (!box || sender() != box || filling_) return;
    if (CheckMemoryCell(last, 0, box->currentText()) != 0) {
        const QSignalBlocker block(box);
        box->setCurrentIndex(0);
    }
}

void CSimMemoryTable::RemoveMemoryRow(int row) {
    // The upper bound protects the empty row, and the lower one covers currentRow() being -1 when
    // no row is current.
    if (row >= 0 && row < rowCount() - 1 && isVisible()) removeRow(row);
}

void CSimMemoryTable::OnSimMemoryContextMenuRequested(const QPoint& point) {
    const int row = rowAt(point.y());
    if (row < 0 || row >= rowCount() - 1) return;
    // The Remove action works on currentRow(), so the row under the pointer has to become current
    // before the menu opens.
    selectRow(row);
    QMenu menu(this);
    QAction* remove = menu.addAction(QStringLiteral("Remove"));
    remove->setShortcut(QKeySequence::Delete);
    connect(remove, &QAction::triggered, this, &CSimMemoryTable::OnActionRemoveRegionTriggered);
    menu.exec(viewport()->mapToGlobal(point));
    setFocus();
}

void CSimMemoryTable::OnActionRemoveRegionTriggered() { RemoveMemoryRow(currentRow()); }

void CSimMemoryTable::keyPressEvent(QKeyEvent* event) {
    // While a cell is being edited, Delete belongs to the text and must not take the row away.
    if (event->key() == Qt::Key_Delete && state() != QAbstractItemView::EditingState) {
        RemoveMemoryRow(currentRow());
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void CSimMemoryTable::ClearRegions() {
    clearContents();
    setRowCount(0);
    // Restores the empty row that AddMemoryRegion fills; with no rows at all it would compute row
    // -1.
    AppendMemoryRow();
}

void CSimMemoryTable::SetRegions(const QVector<SimMemoryRegion>& regions, bool sortByAddress) {
    // Sorting works on a copy, so the caller's order stays; the stable sort keeps regions with
    // equal addresses in their given order.
    QVector<SimMemoryRegion> rows = regions;
    if (sortByAddress)
        std::stable_sort(rows.begin(), rows.end(),
                         [](const SimMemoryRegion& a, const SimMemoryRegion& b) { return a.address < b.address; });
    const bool wide = std::any_of(rows.begin(), rows.end(), [](const SimMemoryRegion& r) {
        return r.address > 0xFFFFFFFFull || r.size > 0xFFFFFFFFull;
    });
    ClearRegions();
    for (const SimMemoryRegion& r : rows) AddMemoryRegion(r.type, SimMemoryHex(r.address, wide), SimMemoryHex(r.size, wide));
}

QVector<SimMemoryRegion> CSimMemoryTable::Regions() const {
    QVector<SimMemoryRegion> regions;
    for (int row = 0; row < rowCount() - 1; ++row) {
        SimMemoryRegion r;
        const QComboBox* box = TypeBox(row);
        r.type = box ? box->currentText().trimmed() : QString();
        // A missing item reads as empty text, which the number reader refuses, so it gives 0 just
        // as a refused cell does.
        if (!ReadSimMemoryNumber(item(row, 1) ? item(row, 1)->text() : QString(), &r.address)) r.address = 0;
        if (!ReadSimMemoryNumber(item(row, 2) ? item(row, 2)->text() : QString(), &r.size)) r.size = 0;
        regions.append(r);
    }
    return regions;
}

QString CSimMemoryTable::GetSimMemoryText() const { return FormatSimMemoryText(Regions()); }

QString CSimMemoryTable::GetCellsText() const {
    // Spaces of every kind go: the hexadecimal block separator is one too.
    const auto cell = [this](int row, int column) {
        QString text;
        if (item(row, column))
            for (QChar c : item(row, column)->text())
                if (!c.isSpace()) text += c;
        return text;
    };
    QStringList entries;
    for (int row = 0; row < rowCount() - 1; ++row) {
        const QComboBox* box = TypeBox(row);
        // A refused cell leaves its field empty, as in "RW,,0x00001000", rather than turning into
        // 0 as in Regions().
        entries << (box ? box->currentText() : QString()) + QLatin1Char(',') + cell(row, 1) + QLatin1Char(',') + cell(row, 2);
    }
    return entries.join(QLatin1Char(';'));
}
