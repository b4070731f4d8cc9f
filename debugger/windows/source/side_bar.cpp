/*
 * Paints the margin beside a code view and turns presses and hovering into row numbers and tool
 * tips. The owner's rows arrive through SetRowAddrs and SetRowIcons in maps keyed by visible row,
 * and painting, width and tool tip read those maps. Row geometry hangs on rowHeight_: while it is
 * 0 no row is hit and neither icons nor counts are drawn. Icons pass from unscaled_ through
 * SetIconSize into scaled_, whereas counts are fetched from the code profile at paint time. One
 * timer delays the tool tip, the other polls the profile's total while the instruction trace runs.
 */
#include "side_bar.h"

#include <QApplication>

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <cmath>

#include "code_profile_analysis.h"
#include "core_regs.h"
#include "coverage_pixmaps.h"
#include "elfw_src_queries.h"
#include "gui_widgets.h"
#include "number_format.h"
#include "preference_colors.h"
#include "source_margin.h"
#include "text_util.h"
#include "tool_tip.h"

namespace {
// Marks a row without an address, and serves as the saturated end of a range that would wrap past
// 64 bits.
constexpr uint64_t kNoAddr = ~0ull;

// Zero has no logarithm, hence its own case; 1234 gives floor(3.09) + 1 = 4.
int DecimalDigits(uint64_t n) { return n == 0 ? 1 : int(std::floor(std::log10(float(n)))) + 1; }

// The low 32 bits of a row's range, the end saturated: the code profile counts 32-bit addresses.
void RowBounds(const CSideBar::RowRange& r, uint64_t* start, uint64_t* end) {
    *start = r.address & 0xFFFFFFFFu;
    // The sum is below the address only when it has wrapped; the end then becomes kNoAddr, which
    // the mask turns into 0xFFFFFFFF.
    const uint64_t sum = r.address + r.size < r.address ? kNoAddr : r.address + r.size;
    *end = sum & 0xFFFFFFFFu;
}

// Right-aligned groups of three digits, half a digit width apart.
void DrawGroupedCount(QPainter& painter, const QRect& rect, uint64_t count, int digitWidth) {
    const QString digits = QString::number(count);
    int right = rect.right();
    // Works from the last digit leftwards: 1234567 is drawn as 567, then 234, then 1, the right
    // edge moving left by each group's width plus half a digit.
    for (qsizetype end = digits.size(); end > 0; end -= 3) {
        const qsizetype begin = std::max<qsizetype>(0, end - 3);
        const QString group = digits.mid(begin, end - begin);
        const int w = painter.fontMetrics().horizontalAdvance(group);
        painter.drawText(QRect(right - w + 1, rect.top(), w, rect.height()), Qt::AlignRight | Qt::AlignVCenter, group);
        right -= w + digitWidth / 2;
    }
}
}  // namespace

CSideBar::CSideBar(QWidget* parent) : QWidget(parent) {
    // Qt no longer erases the background with this attribute, so paintEvent has to fill the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, move events would come only while a button is held, and hovering could not
    // start the tool tip timer.
    setMouseTracking(true);
    LoadIcons();
    setFixedWidth(20);
    toolTipTimer_ = new QTimer(this);
    toolTipTimer_->setSingleShot(true);
    toolTipTimer_->setInterval(250);
    connect(toolTipTimer_, &QTimer::timeout, this, &CSideBar::OnToolTipDelayTimerTimeout);
    updateTimer_ = new QTimer(this);
    updateTimer_->setInterval(200);
    connect(updateTimer_, &QTimer::timeout, this, &CSideBar::OnUpdateTimerTimeout);
}

// Replaces the unscaled pixmaps only. Scaled prefers scaled_, so a change of the active variant
// shows after SetIconSize has run again.
void CSideBar::LoadIcons() {
    for (int icon = ICON_BP; icon <= ICON_TRACE_STOP; ++icon)
        unscaled_[icon] = GuiUtil::GetPixmap(QLatin1String(SidebarIconFile(icon)), active_);
}

// Outside 9 to 16 all groups get h itself. In between they differ: h = 9 gives 9, 11 and 12, while
// h = 14 gives 12, 14 and 14.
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
        // Scaling starts from the unscaled pixmap each time, so repeated size changes do not blur
        // the icons further. A null pixmap, one already of the wanted width, or a size of 0 or
        // less is stored as it is.
        scaled_[icon] = pixmap.isNull() || pixmap.width() == size || size <= 0
                            ? pixmap
                            : pixmap.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
}

// Falls back to the unscaled pixmap before the first SetIconSize, and to a static null pixmap for
// an unknown icon, so the returned reference has an object behind it in either case.
const QPixmap& CSideBar::Scaled(int icon) const {
    static const QPixmap none;
    const auto it = scaled_.constFind(icon);
    if (it != scaled_.constEnd()) return *it;
    const auto raw = unscaled_.constFind(icon);
    return raw != unscaled_.constEnd() ? *raw : none;
}

// The fixed width has to follow the flag, since the icon column counts as 0 wide when hidden.
// StateChanged is emitted even when the flag keeps its value.
void CSideBar::SetShowIcons(bool show) {
    showIcons_ = show;
    setFixedWidth(CalcWidth());
    emit StateChanged();
}

void CSideBar::SetShowProfile(bool show) {
    showProfile_ = show;
    setFixedWidth(CalcWidth());
    emit StateChanged();
}

// The counts grow while the simple trace runs: repaint when the profile's total changes.
void CSideBar::OnDeviceStartInstTraceDone() { updateTimer_->start(); }

void CSideBar::OnDeviceStopInstTraceDone() { updateTimer_->stop(); }

bool CSideBar::FollowsTheCounts() const { return updateTimer_->isActive(); }

// Lists of unequal length leave the earlier ranges in place. A start of 0x100 with an end of 0x108
// is kept as size 8; an end at or below its start gives size 0, a single instruction to the
// painting code.
void CSideBar::SetRowAddrs(const QList<int>& rows, const QList<uint64_t>& starts, const QList<uint64_t>& ends) {
    if (rows.size() != starts.size() || rows.size() != ends.size()) return;
    rowRanges_.clear();
    rowRanges_.reserve(rows.size() * 4 / 3);
    profileLow_ = profileSpan_ = 0;
    uint64_t low = kNoAddr, high = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Rows without code come as ~0 or as 0 to 0. They get no entry, and it is this absence by
        // which IsRangeRow knows a range row in a disassembly.
        if (starts[i] == ~0ull || (starts[i] == 0 && ends[i] == 0)) continue;
        const RowRange r{starts[i], ends[i] > starts[i] ? ends[i] - starts[i] : 0};
        rowRanges_.insert(rows[i], r);
        low = std::min(low, r.address);
        high = std::max(high, r.address + r.size < r.address ? kNoAddr : r.address + r.size);
    }
    // With no range stored, low and high still hold their start values; the span stays 0, which
    // makes PaintProfile draw nothing.
    if (!rowRanges_.isEmpty()) {
        profileLow_ = low;
        profileSpan_ = high - low;
    }
    update();
}

// Climbs to the nearest ancestor that is a CWindow and tests that one alone. The classes are
// matched by their meta-object names, so renaming either class means changing these strings.
bool CSideBar::OwnerIsDisassembly() const {
    for (const QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (w->inherits("CWindow")) return w->inherits("CDisassemblyWindow");
    return false;
}

bool CSideBar::IsRangeRow(int row) const {
    const auto it = rowRanges_.constFind(row);
    if (OwnerIsDisassembly()) return it == rowRanges_.constEnd();
    return it != rowRanges_.constEnd() && it->size != 0;
}

int CSideBar::DigitWidth() const { return fontMetrics().horizontalAdvance(QLatin1Char('0')); }

// The counts are unsigned, so skipped above fetched would wrap to a huge number; that case gives
// 0. Ten fetched and three skipped give 7.
uint64_t CSideBar::ExecutedCount(uint64_t addr) {
    const uint64_t fetched = CPA_GetFetchCount(addr), skipped = CPA_GetSkipCount(addr);
    return fetched > skipped ? fetched - skipped : 0;
}

int CSideBar::CalcWidth() const {
    int width = GetIconColumnWidth();
    if (!showProfile_) return width;
    int digits = 1;
    if (rowHeight_ > 0) {
        const int rows = GetVisibleRowCount();
        for (auto it = rowRanges_.constBegin(); it != rowRanges_.constEnd(); ++it)
            if (it.key() < rows && (it->address & 0xFFFFFFFFu) != 0xFFFFFFFFu)
                digits = std::max(digits, DecimalDigits(ExecutedCount(it->address & 0xFFFFFFFFu)));
        digits = std::min(digits, 17);
    }
    const int d = DigitWidth();
    // Half a digit goes between the groups and at either side. For 1234567 and a digit width of 8
    // this is 7 * 8 + 4 * (2 + 2) = 72 pixels, matching the margins PaintProfile leaves.
    return width + digits * d + (d / 2) * ((digits - 1) / 3 + 2);
}

// Unlike in SetRowAddrs, the maps are emptied before the lengths are checked, so mismatched lists
// leave no icons behind. A longer secondary list is accepted and its surplus ignored.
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
    profileLow_ = profileSpan_ = 0;
    update();
}

void CSideBar::mousePressEvent(QMouseEvent* event) {
    // Before the owner has set a row height there is no row to report.
    const int row = RowAtY(int(event->position().y()));
    // The second press of a double click on the same row is no click of its
    // own: reported, it would clear the breakpoint the first press has set.
    const bool secondOfDouble = row == lastPressRow_ && event->button() == lastPressButton_ &&
                                event->timestamp() - lastPressTime_ <= quint64(QApplication::doubleClickInterval());
    // Forgetting the row after a swallowed press lets the next one count again: of three quick
    // presses handled here, the first and the third are reported.
    lastPressRow_ = secondOfDouble ? -1 : row;
    lastPressButton_ = event->button();
    lastPressTime_ = event->timestamp();
    if (row >= 0 && !secondOfDouble) emit MouseClicked(row, int(event->button()));
}

// A double click is its first press (the default would press once more).
void CSideBar::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

// Starting a running timer restarts it, so the tool tip waits until the pointer has rested for the
// whole interval.
void CSideBar::mouseMoveEvent(QMouseEvent*) { toolTipTimer_->start(); }

void CSideBar::leaveEvent(QEvent*) {
    toolTipTimer_->stop();
    CToolTip::Instance()->HideLater();
}

bool CSideBar::ProfileToolTip(QPoint pos, QString* title, QStringList* labels, QStringList* values) const {
    const int row = RowAtY(pos.y());
    const auto it = rowRanges_.constFind(row);
    if (row < 0 || it == rowRanges_.constEnd() || it->address == kNoAddr || (it->address == 0 && it->size == 0))
        return false;
    uint64_t start, end;
    RowBounds(*it, &start, &end);
    if (start == 0 && end == 0) return false;
    // Both ends are the row's start address, so the figures belong to the same address whose count
    // PaintProfile draws, whatever the size of the range.
    const uint64_t f = CPA_SumFetchCounts(start, start), n = CPA_SumSkipCounts(start, start);
    const uint64_t total = CPA_GetTotalFetchCount();
    double p1 = 0, p2 = 0, p3 = 0;
    // Without fetches the percentages stay 0 and nothing is divided by 0. With f = 200, n = 50 and
    // a total of 1000 the shares are 75.0% executed, 25.0% not executed and 20.0% load.
    if (f != 0) {
        p1 = double(f - std::min(n, f)) * 100.0 / double(f);
        p2 = double(n) * 100.0 / double(f);
        p3 = total ? double(f) * 100.0 / double(total) : 0.0;
    }
    const auto percent = [](double p) { return QStringLiteral("%1").arg(p, 0, 'f', 1) + QLatin1Char('%'); };
    const auto count = [](uint64_t v) { return UtilFormatDecU64(v, true, 0, 0); };
    const QString where = start == end
                              ? UtilFormatHex(start, int(2 * CORE_GetInfo().addrSize), false, true, true)
                              : ELFW_GetSrcLocByAddr(start).ToNameString();
    *title = QStringLiteral("Execution Profile for\n ") + where;
    *labels = {QStringLiteral("Fetched"), QStringLiteral("Executed"), QStringLiteral("Not-Executed"),
               QStringLiteral("Load")};
    *values = {count(f), count(f - std::min(n, f)) + QLatin1Char(' ') + UtilParenthesize(percent(p1)),
               count(n) + QLatin1Char(' ') + UtilParenthesize(percent(p2)), percent(p3)};
    return true;
}

void CSideBar::OnToolTipDelayTimerTimeout() {
    CToolTip* tip = CToolTip::Instance();
    // The pointer is read anew, as it may have left the widget since the move that started the
    // timer.
    const QPoint pos = mapFromGlobal(QCursor::pos());
    QString title;
    QStringList labels, values;
    if (!showProfile_ || !rect().contains(pos) || CPA_GetTotalFetchCount() == 0 ||
        !ProfileToolTip(pos, &title, &labels, &values)) {
        tip->HideLater();
        return;
    }
    tip->Hide();
    tip->Title = title;
    tip->SetLines(labels, values);
    tip->ShowAt(mapToGlobal(pos), 0);
}

void CSideBar::OnUpdateTimerTimeout() {
    // One value for all side bars: whichever sees the change first repaints.
    static uint64_t lastTotal = 0;
    const uint64_t total = CPA_GetTotalFetchCount();
    if (total != lastTotal) update();
    lastTotal = total;
}

void CSideBar::PaintProfile(QPainter& painter) {
    if (profileSpan_ == 0 || rowHeight_ <= 0) return;
    const int iconWidth = GetIconColumnWidth();
    const int barWidth = width() - 1 - iconWidth;
    const int d = DigitWidth();
    const bool disassembly = OwnerIsDisassembly();
    const int rows = GetVisibleRowCount();
    for (int r = 0; r < rows; ++r) {
        const bool rangeRow = IsRangeRow(r);
        // A range row of a disassembly has no entry in rowRanges_, so there is nothing to count
        // for it.
        if (disassembly && rangeRow) continue;
        const auto it = rowRanges_.constFind(r);
        if (it == rowRanges_.constEnd()) continue;
        uint64_t start, end;
        RowBounds(*it, &start, &end);
        if (barWidth > 0) {
            const QPixmap bar = start == end ? CPA_MakeInstCoveragePixmap(start, barWidth, rowHeight_)
                                             : CPA_MakeLineCoveragePixmap(start, end, barWidth, rowHeight_);
            if (!bar.isNull()) painter.drawPixmap(iconWidth, r * rowHeight_, bar);
        }
        // A row whose masked start is 0 keeps its coverage mark but gets no number.
        if (start == 0) continue;
        QColor pen = GuiUtil::GetTextColor(false);
        if (rangeRow) pen = pen.lighter(110);
        QFont f = font();
        f.setBold(rangeRow);
        painter.setFont(f);
        painter.setPen(pen);
        DrawGroupedCount(painter,
                         QRect(QPoint(iconWidth + d / 2, r * rowHeight_),
                               QPoint(width() - 1 - d / 2, r * rowHeight_ + rowHeight_ - 1)),
                         ExecutedCount(start), d);
    }
}

void CSideBar::paintEvent(QPaintEvent*) {
    // The counts gain digits without any call to this widget, so the width is checked at each
    // paint.
    const int width = CalcWidth();
    if (this->width() != width && width > 0) setFixedWidth(width);
    QPainter painter(this);
    painter.fillRect(rect(), GuiUtil::GetBaseColor());
    const QColor margin = palette().color(QPalette::Window);
    if (showProfile_) {
        painter.fillRect(QRect(GetIconColumnWidth(), 0, this->width() - GetIconColumnWidth(), height()),
                         margin.lighter(106));
        PaintProfile(painter);
    }
    // The profile column is already painted here, so it also shows when the icons are hidden.
    if (!showIcons_ || rowHeight_ <= 0) return;
    painter.fillRect(QRect(0, 0, GetIconColumnWidth(), height()), margin);
    const int rows = GetVisibleRowCount();
    // Centres a pixmap in a square at the row's top left: 12 pixels in a side of 18 start 3 pixels
    // in and 3 down.
    const auto centred = [&](const QPixmap& p, int row, int side) {
        if (p.isNull()) return;
        painter.drawPixmap(qRound((side - p.width()) / 2.0), row * rowHeight_ + qRound((side - p.height()) / 2.0), p);
    };
    for (int row = 0; row < rows; ++row) {
        const int p = primary_.value(row);
        if (p >= ICON_BP && p <= ICON_CODE_DOT) centred(Scaled(p), row, rowHeight_);
        const int s = secondary_.value(row);
        // Trace markers are centred in a larger square and so sit further right and down: in a 20
        // pixel row the side is 32, and a 16 pixel marker starts at 8 instead of 2. Coming after
        // the primary icon, the secondary one is drawn over it.
        if (s == ICON_FRAME_ARROW || s == ICON_PC_ARROW) centred(Scaled(s), row, rowHeight_);
        else if (s == ICON_TRACE_START || s == ICON_TRACE_STOP) centred(Scaled(s), row, rowHeight_ * 8 / 5);
    }
}
