#pragma once
/// `CSideBar`: the narrow margin left of a code view. It paints one or two
/// icons per visible row (breakpoints and tracepoints in the primary map, PC
/// arrows and trace markers in the secondary map), keeps the code range of each
/// visible row, and reports presses as row numbers. The owner feeds it through
/// SetRowAddrs and SetRowIcons whenever its rows, the PC or the points change.

#include <QHash>
#include <QMap>
#include <QPixmap>
#include <QWidget>

#include <cstdint>

class CSideBar : public QWidget {
    Q_OBJECT
public:
    struct RowRange {
        uint64_t address = 0;
        uint64_t size = 0;
    };

    explicit CSideBar(QWidget* parent = nullptr);

    /// Reloads the icons (the PC arrows in the colours of the active variant).
    void LoadIcons();
    void SetActiveVariant(bool active) { active_ = active; }
    /// Scales the icons to h = row height - 5 by their size groups.
    void SetIconSize(int h);
    /// The pixel size each group's icons get for h: breakpoints, dot and arrows;
    /// tracepoints; trace start and stop.
    static void IconSizes(int h, int* group1, int* group2, int* group3);
    void SetRowHeight(int height) { rowHeight_ = height < 0 ? 0 : height; }
    int RowHeight() const { return rowHeight_; }
    void SetShowIcons(bool show);
    bool ShowIcons() const { return showIcons_; }

    void SetRowAddrs(const QList<int>& rows, const QList<uint64_t>& starts, const QList<uint64_t>& ends);
    void SetRowIcons(const QList<int>& rows, const QList<int>& primary, const QList<int>& secondary);
    /// Empties the primary icons and the row ranges; the secondary icons stay.
    void Clear();

    int GetVisibleRowCount() const { return rowHeight_ ? height() / rowHeight_ + 1 : 0; }
    int GetIconColumnWidth() const { return showIcons_ ? rowHeight_ + 1 : 0; }
    int CalcWidth() const { return GetIconColumnWidth(); }
    /// The row at a height of the widget; -1 while the row height is 0.
    int RowAtY(int y) const { return rowHeight_ > 0 && y >= 0 ? y / rowHeight_ : -1; }
    int PrimaryIcon(int row) const { return primary_.value(row); }
    int SecondaryIcon(int row) const { return secondary_.value(row); }
    const QHash<int, RowRange>& RowRanges() const { return rowRanges_; }
    QSize sizeHint() const override { return QSize(CalcWidth(), 1000000); }

signals:
    void MouseClicked(int Row, int Button);
    void StateChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    const QPixmap& Scaled(int icon) const;

    QMap<int, QPixmap> unscaled_;
    QMap<int, QPixmap> scaled_;
    QMap<int, int> primary_;
    QMap<int, int> secondary_;
    QHash<int, RowRange> rowRanges_;
    int rowHeight_ = 0;
    bool showIcons_ = true;
    bool active_ = false;
};
