/*
 * Keeps a list of owned text lines and shows them in a widget with a cursor, a selection and two
 * scroll bars. The canvas is a plain widget: its input and paint events reach the viewer through
 * an event filter, which turns them into cursor moves, scrolling or painting. Cursor moves go
 * through GotoLine, which clamps them to the store's present contents. Painting measures the lines
 * it draws, and the scroll bars are then sized from those measurements. Vertical scroll values are
 * pixels but are divided down to whole lines wherever they are used.
 */
#include "text_viewer.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

// ---- store -----------------------------------------------------------------------

CTextViewerStore::~CTextViewerStore() { Clear(); }

// Columns in the viewer count the prefix too, since it reads its lines through here; copied
// selections therefore contain it, while GetText leaves it out.
void CTextViewerStore::GetLine(int index, QString* text, QList<TextSpan>* spans) const {
    if (index < 0 || index >= lines.size() || !text) return;
    const CFormattedTextLine* line = lines[index];
    line->GetText(text, spans);
    if (!showPrefix) return;
    const QString prefix = line->GetFormat(LINE_ATTR_PREFIX).toString() + u' ';
    text->prepend(prefix);
    // Spans were measured on the bare text, so they move right by the prefix and its blank: with
    // prefix "12", a span at 0 starts at 3.
    if (spans)
        for (TextSpan& s : *spans) s.start += int(prefix.size());
}

QString CTextViewerStore::GetText() const {
    QString all;
    for (const CFormattedTextLine* line : lines) {
        all += line->Text();
        all += u'\n';
    }
    return all;
}

void CTextViewerStore::Clear() {
    qDeleteAll(lines);
    lines.clear();
}

// Viewers are not told of the removal: one showing this store needs LinesRemovedAtTop with the
// number of lines really removed. A zero or negative count does nothing.
void CTextViewerStore::RemoveFirst(int count) {
    count = std::min(count, Count());
    if (count <= 0) return;
    // The lines are deleted while the list still holds their pointers; removing the entries first
    // would leak them.
    qDeleteAll(lines.begin(), lines.begin() + count);
    lines.remove(0, count);
}

// ---- viewer ----------------------------------------------------------------------

CTextViewer::CTextViewer(QWidget* parent) : QWidget(parent), metrics_(font()) {
    if (objectName().isEmpty()) setObjectName(QStringLiteral("TextViewerClass"));
    resize(600, 400);
    layout_ = new QGridLayout(this);
    layout_->setObjectName(QStringLiteral("pGridLayout"));
    layout_->setSpacing(0);
    layout_->setContentsMargins(0, 0, 0, 0);
    scrollBarY_ = new QScrollBar(Qt::Vertical, this);
    scrollBarY_->setObjectName(QStringLiteral("pScrollBarY"));
    scrollBarX_ = new QScrollBar(Qt::Horizontal, this);
    scrollBarX_->setObjectName(QStringLiteral("pScrollBarX"));
    canvas_ = new QWidget(this);
    canvas_->setObjectName(QStringLiteral("pCanvas"));
    canvas_->setFocusPolicy(Qt::WheelFocus);
    canvas_->setCursor(Qt::IBeamCursor);
    layout_->addWidget(canvas_, 0, 0, 1, 2);
    layout_->addWidget(scrollBarY_, 0, 2);
    layout_->addWidget(scrollBarX_, 1, 0, 1, 2);
    // Must follow the creation of the canvas, because SetFont sets the canvas font and repaints
    // it.
    SetFont(font());
    setFocusProxy(canvas_);
    // The canvas has no class of its own, so this filter is what gives it painting, mouse and key
    // handling.
    canvas_->installEventFilter(this);
    connect(scrollBarY_, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    connect(scrollBarX_, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    // The canvas paints itself; the viewer's update alone would not reach it.
    connect(scrollBarY_, &QScrollBar::valueChanged, canvas_, qOverload<>(&QWidget::update));
    connect(scrollBarX_, &QScrollBar::valueChanged, canvas_, qOverload<>(&QWidget::update));
}

CTextViewer::~CTextViewer() {
    if (blinkTimer_) killTimer(blinkTimer_);
}

void CTextViewer::Repaint() {
    update();
    canvas_->update();
}

// Gives an empty string when there is no store or the line is out of range, so callers can measure
// the result without checking first.
QString CTextViewer::LineText(int line) const {
    QString text;
    if (store) store->GetLine(line, &text, nullptr);
    return text;
}

void CTextViewer::SetFont(const QFont& f) {
    QFont font = f;
    // Widths come from QFontMetrics, which measures in whole pixels, so columns line up.
    font.setStyleStrategy(font.pointSize() < 6 ? QFont::PreferAntialias : QFont::PreferDefault);
    setFont(font);
    canvas_->setFont(font);
    // A line height equal to the old font height was derived from it, so it is reset to follow the
    // new font; a differing height is kept. On the first call both are 0.
    if (lineHeight_ == fontHeight_) lineHeight_ = 0;
    metrics_ = QFontMetrics(font);
    fontHeight_ = metrics_.height();
    if (lineHeight_ == 0) lineHeight_ = fontHeight_;
    Repaint();
}

// Every cursor move ends here. The line is clamped first, then the column to that line's length;
// an empty store gives (0, 0). With usePreferredColumn the x of the position is ignored. Keeping
// the anchor extends the selection, while moving it along collapses the selection.
void CTextViewer::GotoLine(QPoint position, bool keepAnchor, bool usePreferredColumn) {
    int column = usePreferredColumn ? preferredColumn_ : position.x();
    int line = position.y();
    if (line > LineCount() - 1) line = LineCount() - 1;
    if (line < 0) line = 0;
    const QString text = LineText(line);
    column = std::clamp(column, 0, int(text.size()));
    cursor_ = QPoint(column, line);
    // Vertical moves leave the preferred column alone: from column 40, a line of 10 characters
    // puts the cursor at 10, and the next line of 60 characters brings it back to 40.
    if (!usePreferredColumn) preferredColumn_ = column;
    if (!keepAnchor) anchor_ = cursor_;
    Repaint();
}

// Maps a canvas pixel to a (column, line) pair. The line may lie past the last one; GotoLine
// clamps it.
QPoint CTextViewer::PositionAt(QPoint point) const {
    if (lineHeight_ <= 0) return {};
    const int line = scrollBarY_->value() / lineHeight_ + point.y() / lineHeight_;
    const int x = scrollBarX_->value() + point.x() - leftMargin;
    const QString text = LineText(line);
    // Widths grow left to right: walk them once instead of measuring each prefix anew.
    int before = 0;
    for (int i = 0; i < text.size(); ++i) {
        const int after = before + metrics_.horizontalAdvance(text.at(i));
        // The nearer side of a character wins: with two characters 8 pixels wide, x up to 4 gives
        // column 0, up to 12 column 1, and beyond that column 2.
        if (x <= (before + after) / 2) return {i, line};
        before = after;
    }
    return {int(text.size()), line};
}

// Counts one row more than fits, for the partly shown one at the bottom: a canvas of 100 pixels
// with 15-pixel lines gives 7.
int CTextViewer::GetVisibleLineCount() const { return lineHeight_ > 0 ? canvas_->height() / lineHeight_ + 1 : 0; }

// Scrolls just far enough to show the cursor. Horizontally, columns are estimated by the width of
// "0", so in a proportional font the result is approximate.
void CTextViewer::EnsureCursorVisible() {
    const int c = metrics_.horizontalAdvance(u'0');
    const int h = lineHeight_;
    if (c <= 0 || h <= 0) return;
    // Lines added since the last paint must count, or the bars clamp the new position.
    UpdateScrollBars();
    const int rel = cursor_.y() - scrollBarY_->value() / h;
    if (rel < 0)
        scrollBarY_->setValue(cursor_.y() * h);
    else if (rel >= canvas_->height() / h - 1)
        scrollBarY_->setValue((cursor_.y() - GetVisibleLineCount() + 2) * h);
    // Keeps two columns of context to the left of the cursor; a negative result is clamped to 0 by
    // the scroll bar.
    if (cursor_.x() - 2 < scrollBarX_->value() / c) scrollBarX_->setValue((cursor_.x() - 2) * c);
    if ((cursor_.x() + 1) * c >= scrollBarX_->value() + canvas_->width())
        scrollBarX_->setValue((cursor_.x() - canvas_->width() / c + 1) * c);
}

// Sizes the bars with one spare column and one spare line past the content: 20 lines of 15 pixels
// in a 200-pixel canvas give a vertical maximum of 300 + 15 - 200 = 115.
void CTextViewer::UpdateScrollBars() {
    contentHeight_ = LineCount() * lineHeight_;
    const int c = metrics_.horizontalAdvance(u'0');
    const int h = contentWidth_ + c - canvas_->width();
    const int v = contentHeight_ + lineHeight_ - canvas_->height();
    // Each paint calls this method, so an unchanged state returns before touching the bars.
    // Showing or hiding a bar resizes the canvas, which brings another paint.
    if (scrollBarX_->maximum() == std::max(h, 0) && scrollBarY_->maximum() == std::max(v, 0) &&
        scrollBarX_->isVisibleTo(this) == (h > 0) && scrollBarY_->isVisibleTo(this) == (v > 0))
        return;
    scrollBarX_->setVisible(h > 0);
    scrollBarY_->setVisible(v > 0);
    scrollBarX_->setRange(0, std::max(h, 0));
    scrollBarY_->setRange(0, std::max(v, 0));
    scrollBarX_->setSingleStep(std::max(c, 1));
    scrollBarX_->setPageStep(canvas_->width());
    scrollBarY_->setSingleStep(std::max(lineHeight_, 1));
    scrollBarY_->setPageStep(canvas_->height());
}

// The first move drops the anchor at the origin, the second extends from it to the end of the last
// line. The view does not scroll. With no lines, last is -1 and both moves are clamped to (0, 0).
void CTextViewer::SelectAll() {
    GotoLine(QPoint(0, 0), false, false);
    const int last = LineCount() - 1;
    GotoLine(QPoint(int(LineText(last).size()), last), true, false);
}

void CTextViewer::LinesRemovedAtTop(int count) {
    // With 10 lines removed, (5, 12) becomes (5, 2), while (5, 3) was on a removed line and
    // becomes (0, 0).
    const auto up = [count](QPoint p) { return p.y() >= count ? QPoint(p.x(), p.y() - count) : QPoint(); };
    cursor_ = up(cursor_);
    anchor_ = up(anchor_);
    contentHeight_ = std::max(0, contentHeight_ - count * lineHeight_);
    // Moves the view up by the removed height, so the same lines stay on screen: with 15-pixel
    // lines, losing 10 takes a value of 300 to 150.
    scrollBarY_->setValue(std::max(0, scrollBarY_->value() - count * lineHeight_));
}

// Also sends the cursor to the origin and forgets the measured content size, so the horizontal
// range grows anew from the lines painted next.
void CTextViewer::ClearSelection() {
    cursor_ = anchor_ = QPoint();
    contentWidth_ = 0;
    contentHeight_ = 0;
    Repaint();
}

void CTextViewer::CollapseSelection() {
    anchor_ = cursor_;
    Repaint();
}

// The anchor stays behind while the cursor moves, so either may come first in the text; the ends
// are swapped when the cursor is before the anchor.
void CTextViewer::OrderedEnds(QPoint& start, QPoint& end) const {
    start = anchor_;
    end = cursor_;
    if (end.y() < start.y() || (end.y() == start.y() && end.x() < start.x())) std::swap(start, end);
}

QString CTextViewer::GetSelectedText() const {
    // Without a selection the whole cursor line is returned, so Ctrl+C then copies that line.
    if (!HasSelection()) return LineText(cursor_.y());
    QPoint start, end;
    OrderedEnds(start, end);
    // Pieces are joined by line breaks, one per line crossed: a selection that starts at the
    // end of a line or runs over blank lines keeps those breaks.
    QString result;
    for (int line = start.y(); line <= end.y(); ++line) {
        const QString text = LineText(line);
        QString piece;
        if (line == start.y())
            piece = start.y() == end.y() ? text.mid(start.x(), end.x() - start.x()) : text.mid(start.x());
        else if (line == end.y())
            piece = text.left(end.x());
        else
            piece = text;
        if (line != start.y()) result += u'\n';
        result += piece;
    }
    return result;
}

// The x is in content coordinates, without left margin or horizontal scroll, while the y is
// already relative to the canvas. PaintCanvas relies on its painter's translation for the former.
QRect CTextViewer::GetCursorRect() const {
    if (lineHeight_ <= 0) return {};
    const int w = metrics_.horizontalAdvance(LineText(cursor_.y()).left(cursor_.x()));
    const int y = (cursor_.y() - scrollBarY_->value() / lineHeight_) * lineHeight_;
    return QRect(w - 1, y, 2, lineHeight_);
}

// Runs inside the canvas's paint event in two passes, first text with its spans, then selection
// and cursor over it. The scroll bars are updated last, since the text pass may have widened the
// content.
void CTextViewer::PaintCanvas() {
    if (lineHeight_ <= 0) {
        UpdateScrollBars();
        return;
    }
    const int count = LineCount();
    int first = scrollBarY_->value() / lineHeight_;
    int last = first + canvas_->height() / lineHeight_ + 1;
    // The scroll value may still point past the end after lines were removed, hence the clamp. For
    // an empty or missing store both bounds are -1, and the count checks below keep the store from
    // being used.
    first = count ? std::clamp(first, 0, count - 1) : -1;
    last = count ? std::clamp(last, 0, count - 1) : -1;
    {
        QPainter painter(canvas_);
        const QPalette& pal = palette();
        painter.fillRect(canvas_->rect(), pal.color(QPalette::Base));
        painter.setClipRect(canvas_->rect());
        painter.setPen(pal.color(QPalette::Text));
        painter.setBrush(pal.color(QPalette::Base));
        // From here x is in content pixels. Only the horizontal scroll is applied; rows are placed
        // relative to the first visible line.
        painter.translate(leftMargin - scrollBarX_->value(), 0);
        if (count > 0) {
            const int flags = Qt::AlignLeft | Qt::AlignVCenter;
            for (int k = first; k <= last; ++k) {
                const int y = (k - first) * lineHeight_;
                QString text;
                QList<TextSpan> spans;
                store->GetLine(k, &text, &spans);
                const int textWidth = metrics_.horizontalAdvance(text);
                auto draw = [&](int from, int to, const QColor& colour) {
                    if (to <= from) return;
                    const int x = metrics_.horizontalAdvance(text.left(from));
                    painter.setPen(colour);
                    painter.drawText(QRect(x, y, textWidth - x + 1, lineHeight_), flags, text.mid(from, to - from));
                };
                // The end of the text painted so far. Gaps between spans are filled from here in
                // the default colour, which relies on the spans being in ascending order.
                int p = 0;
                for (const TextSpan& span : spans) {
                    const int start = std::clamp(span.start, 0, int(text.size()));
                    // The sum is made in 64 bits so a huge length cannot overflow. A span starting
                    // at -3 with length 5 covers columns 0 to 2, and a negative length gives an
                    // empty span.
                    const int end = int(std::clamp<qint64>(qint64(span.start) + span.length, start, text.size()));
                    if (start > p) draw(p, start, pal.color(QPalette::Text));
                    const int x = metrics_.horizontalAdvance(text.left(start));
                    const int w = metrics_.horizontalAdvance(text.mid(start, end - start));
                    painter.fillRect(QRect(x, y, w, lineHeight_),
                                     span.background.isValid() ? span.background : pal.color(QPalette::Base));
                    draw(start, end, span.foreground.isValid() ? span.foreground : pal.color(QPalette::Text));
                    p = end;
                }
                draw(p, int(text.size()), pal.color(QPalette::Text));
                // Only painted lines are measured, so the horizontal range covers the widest line
                // seen so far, not the widest in the store.
                contentWidth_ = std::max(contentWidth_, textWidth);
            }
        }
    }
    QPainter painter(canvas_);
    painter.setClipRect(canvas_->rect());
    painter.translate(leftMargin - scrollBarX_->value(), 0);
    if (count > 0) PaintSelection(painter, first);
    if (cursorVisible_) painter.fillRect(GetCursorRect(), palette().brush(QPalette::HighlightedText).color());
    // Painting ends before the bars are updated, as showing or hiding them changes the canvas's
    // geometry.
    painter.end();
    UpdateScrollBars();
}

// Draws highlighted text over the normal pass. The first argument is the top visible line, and it
// must match the one PaintCanvas used or the marks land on other rows.
void CTextViewer::PaintSelection(QPainter& painter, int first) {
    const QPalette::ColorGroup group = hasFocus() || canvas_->hasFocus() ? QPalette::Active : QPalette::Inactive;
    const QColor pen = palette().color(group, QPalette::HighlightedText);
    const QColor fill = palette().color(group, QPalette::Highlight);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter;
    auto mark = [&](int line, int x0, int x1, const QString& text) {
        const int y = (line - first) * lineHeight_;
        painter.fillRect(QRect(x0, y, x1 - x0, lineHeight_), fill);
        painter.setPen(pen);
        painter.drawText(QRect(0, y, std::max(x1, metrics_.horizontalAdvance(text)) + 1, lineHeight_), flags, text);
    };
    if (!HasSelection()) {
        // The cursor line of a viewer is always marked over its whole band.
        const QString text = LineText(cursor_.y());
        // Deliberately wider than needed, so the band reaches the canvas's right edge at any
        // horizontal scroll; the clip cuts off the rest.
        const int right = scrollBarX_->value() + canvas_->width() + contentWidth_;
        if (cursor_.y() >= first) mark(cursor_.y(), -leftMargin, right, text);
        return;
    }
    QPoint start, end;
    OrderedEnds(start, end);
    const int from = std::max(start.y(), first);
    const int to = std::min(end.y(), first + GetVisibleLineCount());
    for (int line = from; line <= to; ++line) {
        const QString text = LineText(line);
        int x0 = 0;
        int x1 = metrics_.horizontalAdvance(text);
        if (line == start.y()) x0 = metrics_.horizontalAdvance(text.left(start.x()));
        if (line == end.y()) x1 = metrics_.horizontalAdvance(text.left(end.x()));
        painter.save();
        // The line is redrawn whole from x 0, so its characters fall where the text pass put them,
        // and the clip limits it to the selected part. With 8-pixel characters, columns 2 to 5
        // give x 16 to 40. The save and restore around it bring the canvas clip back.
        painter.setClipRect(QRect(x0, (line - first) * lineHeight_, x1 - x0, lineHeight_));
        mark(line, x0, x1, text);
        painter.restore();
    }
}

// Returns false for canvas events, so the canvas still gets each one after it was handled here.
bool CTextViewer::eventFilter(QObject* watched, QEvent* event) {
    if (watched != canvas_) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint pos = PositionAt(me->position().toPoint());
        // A left press moves the cursor, with Shift extending the selection. A right press moves
        // it only when nothing is selected, so an existing selection survives.
        if (me->buttons() & Qt::LeftButton)
            GotoLine(pos, me->modifiers() & Qt::ShiftModifier, false);
        else if (me->button() == Qt::RightButton && !HasSelection())
            GotoLine(pos, false, false);
        break;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->buttons() & Qt::LeftButton) GotoLine(PositionAt(me->position().toPoint()), true, false);
        break;
    }
    case QEvent::KeyPress:
        OnKeyPressed(static_cast<QKeyEvent*>(event));
        cursorVisible_ = true;
        Repaint();
        break;
    case QEvent::FocusIn:
        // A timer id of 0 means none is running; the check keeps a second focus event from
        // starting another timer whose id would be lost.
        if (!blinkTimer_) blinkTimer_ = startTimer(500);
        cursorVisible_ = true;
        Repaint();
        break;
    case QEvent::FocusOut:
        if (blinkTimer_) killTimer(blinkTimer_);
        blinkTimer_ = 0;
        cursorVisible_ = false;
        Repaint();
        break;
    case QEvent::Paint: PaintCanvas(); break;
    case QEvent::Wheel: {
        auto* we = static_cast<QWheelEvent*>(event);
        const bool horizontal = std::abs(we->angleDelta().x()) > std::abs(we->angleDelta().y());
        QApplication::sendEvent(horizontal ? scrollBarX_ : scrollBarY_, event);
        break;
    }
    default: break;
    }
    return false;
}

void CTextViewer::timerEvent(QTimerEvent* event) {
    if (event->timerId() != blinkTimer_) return QWidget::timerEvent(event);
    cursorVisible_ = !cursorVisible_;
    Repaint();
}

// Cases that break out of the switch have moved the cursor and scroll it into view at the end.
// Those that return skip that step: after Ctrl with an arrow key it would pull the view back to
// the cursor.
void CTextViewer::OnKeyPressed(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const int count = LineCount();
    const int lastLine = std::max(count - 1, 0);
    const QPoint c = cursor_;
    switch (event->key()) {
    case Qt::Key_A:
        if (ctrl) SelectAll();
        return;
    case Qt::Key_C:
        if (ctrl) QApplication::clipboard()->setText(GetSelectedText(), QClipboard::Clipboard);
        return;
    case Qt::Key_Home: GotoLine(ctrl ? QPoint(0, 0) : QPoint(0, c.y()), shift, false); break;
    case Qt::Key_End:
        if (ctrl)
            GotoLine(QPoint(int(LineText(lastLine).size()), lastLine), shift, false);
        else
            GotoLine(QPoint(int(LineText(c.y()).size()), c.y()), shift, false);
        break;
    case Qt::Key_Left:
        if (ctrl) {
            scrollBarX_->triggerAction(QAbstractSlider::SliderSingleStepSub);
            return;
        }
        if (c.x() > 0)
            GotoLine(QPoint(c.x() - 1, c.y()), shift, false);
        else if (c.y() > 0)
            GotoLine(QPoint(int(LineText(c.y() - 1).size()), c.y() - 1), shift, false);
        else
            GotoLine(c, shift, false);
        break;
    case Qt::Key_Right:
        if (ctrl) {
            scrollBarX_->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            return;
        }
        if (c.x() < LineText(c.y()).size())
            GotoLine(QPoint(c.x() + 1, c.y()), shift, false);
        else if (c.y() < lastLine)
            GotoLine(QPoint(0, c.y() + 1), shift, false);
        else
            GotoLine(c, shift, false);
        break;
    case Qt::Key_Up:
        if (ctrl) {
            scrollBarY_->triggerAction(QAbstractSlider::SliderSingleStepSub);
            return;
        }
        // Lines above the first or below the last are clamped by GotoLine, so no check is needed
        // here.
        GotoLine(QPoint(c.x(), c.y() - 1), shift, true);
        break;
    case Qt::Key_Down:
        if (ctrl) {
            scrollBarY_->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            return;
        }
        GotoLine(QPoint(c.x(), c.y() + 1), shift, true);
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const int page = GetVisibleLineCount();
        const int sign = event->key() == Qt::Key_PageUp ? -1 : 1;
        if (ctrl) {
            const int top = lineHeight_ > 0 ? scrollBarY_->value() / lineHeight_ : 0;
            GotoLine(QPoint(c.x(), sign < 0 ? top : top + page - 2), shift, false);
            return;
        }
        GotoLine(QPoint(c.x(), c.y() + sign * page), shift, true);
        // The view moves by as many lines as the cursor, which keeps its row on screen unless
        // either one hits an end of the text.
        scrollBarY_->setValue(scrollBarY_->value() + sign * page * lineHeight_);
        break;
    }
    default: return;
    }
    EnsureCursorVisible();
}
