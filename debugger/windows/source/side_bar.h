#pragma once
/// `CSideBar`: the narrow margin left of a code view. It paints one or two
/// icons per visible row (breakpoints and tracepoints in the primary map, PC
/// arrows and trace markers in the secondary map), keeps the code range of each
/// visible row, and reports presses as row numbers. The owner feeds it through
/// SetRowAddrs and SetRowIcons whenever its rows, the PC or the points change.
/// With the profile column on, each row with a code range also gets the code
/// profile's coverage mark and its executed count, and a tool tip of its counts.

#include <QHash>
#include <QMap>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

#include <cstdint>

#include "device_events.h"

class QTimer;

class CSideBar : public QWidget, public CDeviceEventListener {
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
    void SetShowProfile(bool show);
    bool ShowProfile() const { return showProfile_; }

    void SetRowAddrs(const QList<int>& rows, const QList<uint64_t>& starts, const QList<uint64_t>& ends);
    void SetRowIcons(const QList<int>& rows, const QList<int>& primary, const QList<int>& secondary);
    /// Empties the primary icons and the row ranges; the secondary icons stay.
    void Clear();

    int GetVisibleRowCount() const { return rowHeight_ ? height() / rowHeight_ + 1 : 0; }
    int GetIconColumnWidth() const { return showIcons_ ? rowHeight_ + 1 : 0; }
    /// The icon column plus, with the profile column on, room for the widest
    /// executed count of the visible rows in groups of three digits.
    int CalcWidth() const;
    /// A disassembly row without a range is a range row; in any other view a
    /// row whose range has a size.
    bool IsRangeRow(int row) const;
    uint64_t ProfileLowAddress() const { return profileLow_; }
    uint64_t ProfileSpan() const { return profileSpan_; }
    /// The execution-profile tool tip of the row at pos (side bar coordinates):
    /// title and (label, value) lines; false when the row has no code to count.
    bool ProfileToolTip(QPoint pos, QString* title, QStringList* labels, QStringList* values) const;
    /// The executed count of the instruction at addr (fetched less not executed).
    static uint64_t ExecutedCount(uint64_t addr);
    /// Whether the side bar repaints as the counts grow (while the simple trace runs).
    bool FollowsTheCounts() const;

    void OnDeviceStartInstTraceDone() override;
    void OnDeviceStopInstTraceDone() override;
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
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    const QPixmap& Scaled(int icon) const;
    bool OwnerIsDisassembly() const;
    int DigitWidth() const;
    void PaintProfile(QPainter& painter);
    void OnToolTipDelayTimerTimeout();
    void OnUpdateTimerTimeout();

    QMap<int, QPixmap> unscaled_;
    QMap<int, QPixmap> scaled_;
    QMap<int, int> primary_;
    QMap<int, int> secondary_;
    QHash<int, RowRange> rowRanges_;
    int rowHeight_ = 0;
    int lastPressRow_ = -1;
    Qt::MouseButton lastPressButton_ = Qt::NoButton;
    quint64 lastPressTime_ = 0;
    bool showIcons_ = true;
    bool showProfile_ = false;
    bool active_ = false;
    uint64_t profileLow_ = 0, profileSpan_ = 0;
    QTimer* toolTipTimer_ = nullptr;
    QTimer* updateTimer_ = nullptr;
};
