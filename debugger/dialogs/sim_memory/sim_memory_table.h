#pragma once
/// The editable table of simulator memory regions (columns "Type", "Address",
/// "Size"). Its last row is always the empty row: typing a number or choosing
/// a type there makes it a region and appends a new empty row. A cell that does
/// not hold a whole number (sizes may carry k, M, G, T, P as binary multiples)
/// is refused and shows a single space. Regions are removed with Delete or the
/// context menu's "Remove".

#include <QTableWidget>

#include "sim_memory_text.h"

class QComboBox;

class CSimMemoryTable : public QTableWidget {
    Q_OBJECT
public:
    explicit CSimMemoryTable(QWidget* parent = nullptr);

    void AppendMemoryRow();
    /// Turns the empty row into a region with these texts and appends a new empty row.
    void AddMemoryRegion(const QString& type, const QString& address, const QString& size);
    /// 0 when the text is accepted for the cell, -1 when it is refused.
    int CheckMemoryCell(int row, int column, const QString& text);
    /// Removes a region row (never the empty row).
    void RemoveMemoryRow(int row);
    /// Only the empty row left.
    void ClearRegions();
    /// Replaces the regions, numbers shown with 8 digits (16 when any needs it).
    void SetRegions(const QVector<SimMemoryRegion>& regions, bool sortByAddress);
    /// The regions above the empty row; a refused cell reads as 0.
    QVector<SimMemoryRegion> Regions() const;
    /// The `SimMemory` text of the regions (hexadecimal numbers).
    QString GetSimMemoryText() const;
    /// The same entries from the cells as they read (spaces removed, "64k" stays
    /// "64k"): the wizard writes what was typed, the dialog the numbers anew.
    QString GetCellsText() const;
    QComboBox* TypeBox(int row) const;

public slots:
    void OnMemoryCellChanged(QTableWidgetItem* item);
    void OnComboBoxMemoryTypeChanged();
    void OnSimMemoryContextMenuRequested(const QPoint& point);
    void OnActionRemoveRegionTriggered();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void SetCellText(int row, int column, const QString& text);
    bool filling_ = false;
};
