/*
 * Lays out, places and paints the single tip window, and decides when it appears and goes. Callers
 * fill in the content, then ShowAt stores one Request and starts the show timer, whose slot sizes,
 * moves and shows the window or hides it. Hide empties the content and leaves a hide request
 * behind, so content has to be set after it and before the timer fires. ComputeSize and paintEvent
 * both take their geometry from Layout, which keeps the window size and the painted bands in step.
 */
#include "tool_tip.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QScreen>

#include "gui_widgets.h"
#include "preference_colors.h"
#include "preference_fonts.h"
#include "sysvar.h"
#include "sysvar_ids.h"
#include "text_util.h"

namespace {
constexpr int kHeaderLimit = 49;  // longer headers show the title alone
constexpr int kIndent = 6;
}  // namespace

CToolTip* CToolTip::Instance() {
    static CToolTip* tip = new CToolTip;
    return tip;
}

CToolTip::CToolTip() : QWidget(nullptr, Qt::ToolTip) {
    showTimer_.setInterval(0);
    showTimer_.setSingleShot(true);
    watchdogTimer_.setInterval(500);
    connect(&showTimer_, &QTimer::timeout, this, &CToolTip::OnShowTimerTimeout);
    connect(&watchdogTimer_, &QTimer::timeout, this, &CToolTip::OnWatchdogTimerTimeout);
    UpdateMetrics();
}

void CToolTip::Hide() {
    shownPos_ = QPoint();
    Title.clear();
    details_.clear();
    nameWidth_ = valueWidth_ = lineSpacing_ = 0;
    size_ = QSize(-1, -1);
    request_ = Request{true, false, QPoint()};
    names_.clear();
    values_.clear();
}

void CToolTip::HideLater() {
    if (IsHidePending()) return;
    Hide();
    showTimer_.start(0);
}

void CToolTip::SetDetails(const QString& text) { details_ = UtilWrapText(text).join(u'\n'); }

void CToolTip::SetLines(const QStringList& names, const QStringList& values) {
    names_.clear();
    values_.clear();
    for (qsizetype i = 0; i < names.size(); ++i) {
        names_ << names.at(i);
        values_ << (i < values.size() ? values.at(i) : QString());
    }
}

void CToolTip::ShowAt(const QPoint& globalPos, int delayMs) {
    const int delay = isVisible() ? 200 : delayMs;
    if (SYSVAR_GetValueU64(PREF_SHOW_TOOLTIPS) == 0 || QApplication::activePopupWidget()) return;
    // The tolerance is 2 pixels per axis: with the tip shown at (100, 100), a request at (102, 99)
    // is ignored and one at (103, 100) goes through. Hide resets shownPos_, so after it the same
    // spot is accepted again.
    if (!shownPos_.isNull()) {
        const QPoint d = shownPos_ - globalPos;
        if (qMax(qAbs(d.x()), qAbs(d.y())) <= 2) return;
    }
    const bool wasPending = IsShowPending();
    request_ = Request{true, true, globalPos};
    // A waiting show just takes the new position; restarting the timer here would put the tip off
    // for as long as the mouse keeps moving.
    if (wasPending) return;
    showTimer_.start(delay);
    watchdogTimer_.start();
}

bool CToolTip::FitsBesideCursor(const QPoint& globalPos, const QString& text) {
    UpdateMetrics();
    const QFontMetrics m(font());
    const int screenWidth = QGuiApplication::primaryScreen()->availableGeometry().width();
    // The wider side of the mouse counts. On a 1920-pixel screen with the mouse at 500 that is
    // 1420; with an x 7 pixels wide, texts under 1420 - 168 = 1252 pixels fit.
    const int avail = qMax(globalPos.x(), screenWidth - globalPos.x());
    return m.horizontalAdvance(text) < avail - 24 * m.horizontalAdvance(u'x');
}

void CToolTip::UpdateMetrics() {
    setFont(GuiUtil::GetFont(FONT_APP));
    const QFontMetrics m(font());
    lineSpacing_ = m.lineSpacing();
    nameWidth_ = valueWidth_ = 0;
    for (const QString& n : names_) nameWidth_ = qMax(nameWidth_, m.horizontalAdvance(n));
    for (const QString& v : values_) valueWidth_ = qMax(valueWidth_, m.horizontalAdvance(v));
}

QString CToolTip::HeaderText() const {
    const qsizetype dot = details_.indexOf(u'.');
    const QString first = dot < 0 ? details_ : details_.left(dot);
    // The first sentence joins the title while the two and the separator make at most 49
    // characters: a 3-character title leaves room for 43. BodyText repeats this test with the
    // opposite outcome, so the two must change together.
    const bool longHeader = (Title + QStringLiteral(" - ") + first).size() > kHeaderLimit;
    return details_.isEmpty() || longHeader ? Title : Title + QStringLiteral(" - ") + first;
}

QString CToolTip::BodyText() const {
    const qsizetype dot = details_.indexOf(u'.');
    const QString first = dot < 0 ? details_ : details_.left(dot);
    const bool longHeader = (Title + QStringLiteral(" - ") + first).size() > kHeaderLimit;
    return details_.isEmpty() || longHeader ? details_ : QString();
}

QRect CToolTip::TextRect(const QString& text) const {
    if (text.isEmpty()) return QRect();
    const QFontMetrics m(font());
    const QStringList lines = text.split(u'\n');
    QRect united;
    for (const QString& line : lines) united |= m.boundingRect(line);
    united.moveTopLeft(QPoint(0, 0));
    // The height comes from the line count, not the glyph boxes, so blank lines take their room
    // too. QRect's bottom is inclusive: 3 lines of 15 pixels end at 44.
    united.setBottom(static_cast<int>(lines.size()) * lineSpacing_ - 1);
    return united;
}

CToolTip::Bands CToolTip::Layout() const {
    const int w = QFontMetrics(font()).horizontalAdvance(u'W');
    Bands b;
    b.header = TextRect(HeaderText());
    if (!b.header.isNull()) b.header.setBottom(b.header.bottom() + 7);
    b.body = TextRect(BodyText());
    if (!b.body.isNull()) {
        b.body.setBottom(b.body.bottom() + 6);
        // A null QRect has bottom -1, so without a header this moves the body by 0 and it starts
        // at the top.
        b.body.translate(0, b.header.bottom() + 1);
    }
    const int bodyBottom = b.body.isNull() ? b.header.bottom() : b.body.bottom();
    if (!names_.isEmpty()) {
        b.table = QRect(0, 0, w + nameWidth_ + valueWidth_, static_cast<int>(names_.size()) * lineSpacing_);
        b.table.setBottom(b.table.bottom() + 3);
        b.table.translate(0, bodyBottom + 1);
    }
    for (QRect* r : {&b.header, &b.body, &b.table})
        if (!r->isNull()) r->setRight(r->left() + size_.width() + 11);
    return b;
}

QSize CToolTip::ComputeSize() {
    UpdateMetrics();
    const int w = QFontMetrics(font()).horizontalAdvance(u'W');
    const int width = qMax(qMax(TextRect(HeaderText()).width(), TextRect(BodyText()).width()),
                           w + valueWidth_ + nameWidth_);
    size_.setWidth(width + 12);
    const Bands b = Layout();
    // An extent is one less than the band's height, and -1 for a missing band, so the sum plus 4
    // is the total height plus 1. A lone header of 22 pixels gives 21 - 1 - 1 + 4 = 23.
    auto extent = [](const QRect& r) { return r.isNull() ? -1 : r.bottom() - r.top(); };
    size_.setHeight(extent(b.table) + extent(b.body) + extent(b.header) + 4);
    return size_;
}

void CToolTip::OnShowTimerTimeout() {
    if (!request_.pending) return;
    if (request_.show) {
        shownPos_ = request_.pos;
        setFixedSize(ComputeSize());
        const QPoint topLeft = request_.pos + QPoint(12, 17);
        const QRect r(topLeft, size());
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QPoint target = topLeft;
        if (!screen.contains(r, true)) {
            // The axes flip separately. With the screen's right edge at 1919, the mouse at 1800
            // and a width of 200, the tip would end at 2011, so it goes left of the mouse, to 1800
            // - 200 - 12 = 1588.
            target.setX(r.right() > screen.right() ? request_.pos.x() - width() - 12 : topLeft.x());
            target.setY(r.bottom() > screen.bottom() ? request_.pos.y() - height() : topLeft.y());
        }
        move(target);
        if (isVisible())
            update();
        else
            show();
    } else {
        hide();
        Hide();
        watchdogTimer_.stop();
    }
    // Comes last because Hide() in the branch above leaves a new hide request, which would
    // otherwise stay pending and make HideLater return early.
    request_ = Request();
}

void CToolTip::OnWatchdogTimerTimeout() {
    const QPoint mouse = QCursor::pos();
    auto under = [&](QWidget* w) { return w && w->isVisible() && w->rect().contains(w->mapFromGlobal(mouse)); };
    if (under(QApplication::activeWindow()) || under(QApplication::focusWidget()) || under(GuiUtil::GetMainWindow()))
        return;
    if (IsHidePending()) return;
    Hide();
    showTimer_.start(0);
}

void CToolTip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette palette = QApplication::palette();
    const QColor background = palette.color(QPalette::ToolTipBase);
    QColor text = palette.color(QPalette::ToolTipText);
    // Tip colours less than 0.2 apart in lightness would be hard to read, so the general text
    // colour steps in.
    if (qAbs(background.lightnessF() - text.lightnessF()) < 0.2f) text = GuiUtil::GetTextColor(true);
    painter.fillRect(rect(), background);
    const Bands b = Layout();
    if (!b.body.isNull()) {
        painter.fillRect(b.body, background);
        painter.setPen(text);
        painter.drawText(b.body.adjusted(kIndent, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, BodyText());
    }
    if (!b.header.isNull()) {
        painter.fillRect(b.header, background);
        if (!names_.isEmpty()) {
            painter.setPen(GuiUtil::ShiftColor(text, 170));
            painter.drawLine(b.header.bottomLeft(), b.header.bottomRight());
        }
        painter.setPen(text);
        painter.drawText(b.header.adjusted(kIndent, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, HeaderText());
    }
    const int w = QFontMetrics(font()).horizontalAdvance(u'W');
    painter.setPen(text);
    for (qsizetype i = 0; i < names_.size(); ++i) {
        const int top = b.table.top() + static_cast<int>(i) * lineSpacing_;
        const QRect row(0, top, width(), lineSpacing_);
        painter.drawText(row.adjusted(kIndent, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, names_.at(i));
        painter.drawText(row.adjusted(w + nameWidth_ + kIndent, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         values_.at(i));
    }
}
