#include "side_bar.h"

#include <QMouseEvent>
#include <QPainter>

#include "gui_widgets.h"
#include "preference_colors.h"
#include "source_margin.h"

CSideBar::CSideBar(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    LoadIcons();
    setFixedWidth(20);
}

void CSideBar::LoadIcons() {
    for (int icon = ICON_BP; icon <= ICON_TRACE_STOP; ++icon)
        unscaled_[icon] = GuiUtil::GetPixmap(QLatin1String(SidebarIconFile(icon)), active_);
}

void CSideBar::IconSizes(int h, int* g1, int* g2, int* g3) {
    if (h <= 8 || h >= 17) *g1 = *g2 = *g3 = h;
    else if (h <= 10) *g1 = h, *g2 = 11, *g3 = 12;
    else if (h == 11) *g1 = 11, *g2 = 11, *g3 = 12;
    else *g1 = 12, *g2 = h, *g3 = h;
}

void CSideBar::SetIconSize(int h) {
    int sizes[3];
    IconSizes(h, &sizes[0], &sizes[1], &sizes[2]);
    for (auto it = unscaled_.constBegin(); it != unscaled_.constEnd(); ++it) {
        const int icon = it.key();
        const int size = icon >= ICON_TP && icon <= ICON_TP_ELSEWHERE_DISABLED ? sizes[1]
                         : icon >= ICON_TRACE_START                             ? sizes[2]
                                                                                : sizes[0];
        const QPixmap& pixmap = it.value();
        scaled_[icon] = pixmap.isNull() || pixmap.width() == size || size <= 0
                            ? pixmap
                            : pixmap.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
}

const QPixmap& CSideBar::Scaled(int icon) const {
    static const QPixmap none;
    const auto it = scaled_.constFind(icon);
    if (it != scaled_.constEnd()) return *it;
    const auto raw = unscaled_.constFind(icon);
    return raw != unscaled_.constEnd() ? *raw : none;
}

void CSideBar::SetShowIcons(bool show) {
    showIcons_ = show;
    setFixedWidth(CalcWidth());
    emit StateChanged();
}

void CSideBar::SetRowAddrs(const QList<int>& rows, const QList<uint64_t>& starts, const QList<uint64_t>& ends) {
    if (rows.size() != starts.size() || rows.size() != ends.size()) return;
    rowRanges_.clear();
    rowRanges_.reserve(rows.size() * 4 / 3);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (starts[i] == ~0ull || (starts[i] == 0 && ends[i] == 0)) continue;
        rowRanges_.insert(rows[i], RowRange{starts[i], ends[i] > starts[i] ? ends[i] - starts[i] : 0});
    }
}

void CSideBar::SetRowIcons(const QList<int>& rows, const QList<int>& primary, const QList<int>& secondary) {
    primary_.clear();
    secondary_.clear();
    if (rows.size() != primary.size() || secondary.size() < rows.size()) return;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        primary_[rows[i]] = primary[i];
        secondary_[rows[i]] = secondary[i];
    }
    update();
}

void CSideBar::Clear() {
    primary_.clear();
    rowRanges_.clear();
    update();
}

void CSideBar::mousePressEvent(QMouseEvent* event) {
    // Before the owner has set a row height there is no row to report.
    const int row = RowAtY(int(event->position().y()));
    if (row >= 0) emit MouseClicked(row, int(event->button()));
}

void CSideBar::paintEvent(QPaintEvent*) {
    const int width = CalcWidth();
    if (this->width() != width && width > 0) setFixedWidth(width);
    QPainter painter(this);
    painter.fillRect(rect(), GuiUtil::GetBaseColor());
    if (!showIcons_ || rowHeight_ <= 0) return;
    painter.fillRect(QRect(0, 0, GetIconColumnWidth(), height()), palette().color(QPalette::Window));
    const int rows = GetVisibleRowCount();
    const auto centred = [&](const QPixmap& p, int row, int side) {
        if (p.isNull()) return;
        painter.drawPixmap(qRound((side - p.width()) / 2.0), row * rowHeight_ + qRound((side - p.height()) / 2.0), p);
    };
    for (int row = 0; row < rows; ++row) {
        const int p = primary_.value(row);
        if (p >= ICON_BP && p <= ICON_CODE_DOT) centred(Scaled(p), row, rowHeight_);
        const int s = secondary_.value(row);
        if (s == ICON_FRAME_ARROW || s == ICON_PC_ARROW) centred(Scaled(s), row, rowHeight_);
        else if (s == ICON_TRACE_START || s == ICON_TRACE_STOP) centred(Scaled(s), row, rowHeight_ * 8 / 5);
    }
}
