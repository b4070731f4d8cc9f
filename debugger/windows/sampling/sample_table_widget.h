#pragma once
/// `CTableWidget`: the sample table of the data and power sampling windows. It
/// paints only the visible rows straight from the model (a store may hold
/// millions), scrolls with a bar whose value is the first visible row, keeps one
/// selected row, jumps to a time and exports the table as CSV.
#include <QWidget>
#include <cstdint>

#include "sample_table_export.h"

class QAbstractItemModel;
class QAction;
class QScrollBar;
class QTableWidget;
class QFrame;

class CTableWidget : public QWidget {
    Q_OBJECT
public:
    explicit CTableWidget(QWidget* parent = nullptr);

    void SetModel(QAbstractItemModel* model);
    QAbstractItemModel* GetModel() const { return Model; }
    void SetFont(const QFont& font);
    /// Re-applies the table header preference font to the column header.
    void UpdateHeaderFont();
    /// Follows a change of preference font `fontId` as both sampling windows do: the
    /// window font sets the header and the rows' font again, the item-value font the rows,
    /// the table-header font the header.
    void FollowFontChange(int fontId, const QFont& font);
    void ReloadColumns();
    void ResetColumnWidths();
    void ScrollToRow(int64_t row);
    void SelectRow(int64_t row, bool emitSignal);
    void MoveSelection(int64_t delta);
    bool ExportToFile(const QString& path);
    int GetRowCount() const;
    int64_t GetVisibleRowCount() const;
    int64_t GetSelectedRow() const;
    int64_t GetFirstVisibleRow() const;
    void UpdateScrollBar();
    QRect GetCellRect(int64_t row, int column) const;
    /// Runs the go-to-time search on a text ("1.5", "1500ms", "2h"): the selected row,
    /// or -1 when the text is out of bounds.
    int64_t GoToTime(const QString& text);

    QString ExportStatusText;
    SampleExportProgress Progress;
    /// Exports show their progress in the main window's status bar.
    void UseStatusBarProgress();
    int FallbackViewportHeight = 0;
    QAction* actionGotoTime = nullptr;
    QAction* actionExport = nullptr;

signals:
    void RowSelected(quint64 row);
    void FileExported(const QString& path);

public slots:
    void OnDataChanged();
    void OnActionGotoTimeTriggered();
    void OnActionExportTriggered();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void OnPaint();
    void OnScrollbarValueChanged();
    void OnKeyPressed(QKeyEvent* event);
    void OnMouseWheelScrolled(QWheelEvent* event);
    void OnContextMenuRequested(QContextMenuEvent* event);
    bool HasFocusWithin() const;

    QAbstractItemModel* Model = nullptr;
    int RowHeight = 0;
    int64_t SelectedRowOffset = -1;
    QTableWidget* table = nullptr;
    QFrame* frameScrollbar = nullptr;
    QScrollBar* HorzScrollBar = nullptr;
    QScrollBar* VertScrollBar = nullptr;
};
