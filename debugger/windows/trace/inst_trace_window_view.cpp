// The instruction trace window's view: geometry (the trace is laid out upwards
// from its newest instruction), painting, hit tests, scrolling, keys and mouse.

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWheelEvent>

#include "device.h"
#include "elfw_src_queries.h"
#include "elfw_sym_queries.h"
#include "gui_widgets.h"
#include "inst_trace_window.h"
#include "preference_colors.h"
#include "preference_fonts.h"
#include "source_margin.h"
#include "sysvar.h"
#include "disassembly_window.h"
#include "instinfo.h"

namespace {

// The height in pixels of the box between two blocks, a tenth more than a header's H + 3, with the
// fraction cut off. For H = 15 it is int(19.8) = 19. UpdateExtents and PaintSeparators both use
// it.
int SeparatorHeight(int H) { return int(1.1 * (H + 3)); }

bool Focused(const QWidget* canvas) { return canvas->hasFocus(); }

// Whether line a is shown above line b: in an older run, or in the same run
// its header or an older instruction.
bool IsAbove(const TRIPLE& a, const TRIPLE& b) {
    // Run 0 is the newest and lies at the bottom, so the larger run number is the upper one: {2,
    // 0} is above {1, 5}.
    if (a.item != b.item) return a.item > b.item;
    // Columns aren't compared, so two positions on the same line are not above one another.
    if (a.line == b.line) return false;
    return a.line == -1 || (b.line != -1 && a.line > b.line);
}

}  // namespace

// ---- geometry -----------------------------------------------------------------------------------

int CInstTraceWindow::ContentBase() const { return canvas_->height() + vbar_->value() - 9; }

QRect CInstTraceWindow::LineRect(const TRIPLE& pos) const {
    if (ITRACE_Classify(pos) == 0 || !ITRACE_GetItem(pos.item)) return {};
    const int bottom = ContentBase() - ITRACE_GetItemOffset(pos.item);
    const int top = bottom - ITRACE_GetItemHeight(pos.item);
    const int right = canvas_->width() - 3;
    // A header starts at the run's top edge and is H + 3 pixels high, as both corners of a QRect
    // built from two points belong to it.
    if (pos.line < 0) return QRect(QPoint(1, top), QPoint(right, top + H_ + 2));
    return QRect(QPoint(1, bottom - (pos.line + 1) * L_), QPoint(right, bottom - pos.line * L_ - 1));
}

TRIPLE CInstTraceWindow::HitTest(int x, int y, bool headerBeyond) const {
    const int32_t total = ITRACE_GetTotalItems();
    if (total == 0) return {};
    // Text starts near x = 2, so that is taken off before dividing. The test of W_ avoids a
    // division by zero, and points left of the text count as column 0.
    const int column = W_ < 1 ? 0 : std::max(0, (hbar_->value() + x - 2) / W_);
    const int d = ContentBase() + 2 - y;
    const auto header = [&](int32_t r) { return TRIPLE{r, -1, column}; };
    if (d < 0) return ITRACE_GetItem(0)->expanded ? TRIPLE{0, 0, column} : header(0);
    const int32_t r = ITRACE_FindItem(d, false);
    // Above the top of the oldest run its header is taken, whatever the run lookup returned.
    if (d >= ITRACE_GetItemOffset(total - 1) + ITRACE_GetItemHeight(total - 1)) return header(total - 1);
    if (!ITRACE_GetItem(r)->expanded) return header(r);
    const int line = (d - ITRACE_GetItemOffset(r)) / std::max(1, L_);
    const int count = ITRACE_GetItemInstCount(r);
    // The part of an expanded run above its instructions belongs to the header. With headerBeyond
    // false the oldest instruction is returned instead, so that paging lands on an instruction; if
    // the run has none, count - 1 is -1, which is the header again.
    if (line >= count) return headerBeyond ? header(r) : TRIPLE{r, count - 1, column};
    return TRIPLE{r, line, column};
}

// Recomputes the scrollable height from the last block, the topmost one, whose offset plus height
// reaches the top of the trace. The block offsets must be up to date before this is called.
void CInstTraceWindow::UpdateExtents() {
    const int n = ITRACE_GetBlockCount();
    const ITRACE_BLOCK* last = ITRACE_GetBlock(n - 1);
    if (!last) {
        // A width of -1 marks the rectangle as unset, so the next layout with blocks starts again
        // from the canvas width.
        contentRect_ = QRect(0, 0, -1, -1);
    } else {
        // Room for two more separators, with 4 pixels each, is left above the oldest block. For H
        // = 17 that is 2 * (22 + 4) = 52 pixels.
        const int height = last->offset + last->height + 2 * (SeparatorHeight(H_) + 4);
        contentRect_.setTop(0);
        contentRect_.setLeft(0);
        contentRect_.setBottom(height - 1);
        // A width already set is kept, since PaintRun widens it to the longest line painted so
        // far.
        if (contentRect_.width() <= 0) contentRect_.setWidth(canvas_->width());
    }
    UpdateScrollBars();
}

// Fits both bars to contentRect_ and the canvas size. It runs after layout changes, on resizing
// and at the end of OnPaint, where the width may have grown.
void CInstTraceWindow::UpdateScrollBars() {
    const int visibleH = canvas_->height(), visibleW = canvas_->width();
    // A scroll bar repaints on every step setting, even an unchanged one; this
    // runs after every chunk of a rebuild.
    const auto setSteps = [](QScrollBar* bar, int page, int single) {
        if (bar->pageStep() != page) bar->setPageStep(page);
        if (bar->singleStep() != single) bar->setSingleStep(single);
    };
    // Content smaller than the canvas would give a negative range; it is cut to 0 and the bar is
    // hidden.
    const int vmax = std::max(0, contentRect_.height() - visibleH);
    vbar_->setRange(0, vmax);
    // A page is two lines and 5 pixels short of the canvas, so some lines stay in view as context:
    // 400 pixels with L = 16 gives 363.
    setSteps(vbar_, std::max(1, visibleH - 2 * L_ - 5), std::max(1, L_));
    vbar_->setVisible(vmax > 0);
    const int hmax = std::max(0, contentRect_.width() - visibleW);
    hbar_->setRange(0, hmax);
    setSteps(hbar_, 5 * W_, W_);
    hbar_->setVisible(hmax > 0);
    spacer_->setVisible(hmax > 0 && vmax > 0);
}

// Scrolls by the least that brings the line inside the margins, plus context lines. Raising the
// vertical value moves the content down, so a line too low needs a negative dy. The horizontal bar
// moves if the columns from pos.column to length + 2 further aren't all in view.
void CInstTraceWindow::ScrollIntoView(const TRIPLE& pos, int context, int length) {
    const QRect r = LineRect(pos);
    if (r.isNull()) return;
    // The upper margin leaves room for the pinned header, which is drawn over the lines at the
    // canvas top.
    const int top = 2 * H_ + 8, bottom = canvas_->height() - L_ - 4;
    int dy = 0;
    // With a canvas height of 400 and L = 16 the limit is 380, so a line ending at 390 gives dy =
    // -10. For the newest line at scroll value 0 the bar clamps this and nothing moves.
    if (r.bottom() > bottom) dy = bottom - context * L_ - r.bottom();
    else if (r.top() < top) dy = (top - r.top()) + int((context + (pos.line < 0 ? 1.0 : 0.8)) * L_);
    if (dy) vbar_->setValue(vbar_->value() + dy);
    const int hv = hbar_->value(), visible = canvas_->width();
    // When the columns don't fit, their middle is put at the middle of the canvas. With W = 8, a
    // width of 400, column 100 and length 0 the value becomes 800 - 200 = 600.
    const int column = std::max(0, pos.column);
    if (!(W_ * column >= hv && W_ * (column + length + 2) - hv <= visible))
        hbar_->setValue(W_ * (column + length / 2) - visible / 2);
}

// Replaces the bar's default move. Qt raises this signal after it has moved the slider position
// but before the value follows, so value() is still the old one and the position set here becomes
// the new value. Positions outside the range are clamped by the bar.
void CInstTraceWindow::OnScrollBarActionTriggered(int action) {
    // Value 0 shows the newest instructions at the bottom: "add" moves towards them.
    const int v = vbar_->value();
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: vbar_->setSliderPosition(v - L_); break;
    case QAbstractSlider::SliderSingleStepSub: vbar_->setSliderPosition(v + H_ + 3); break;
    case QAbstractSlider::SliderPageStepAdd: vbar_->setSliderPosition(v - vbar_->pageStep()); break;
    case QAbstractSlider::SliderPageStepSub: vbar_->setSliderPosition(v + vbar_->pageStep()); break;
    // The two ends are swapped in the same way: the bar's minimum action goes to the oldest
    // instructions, which are at the maximum value.
    case QAbstractSlider::SliderToMinimum: vbar_->setSliderPosition(vbar_->maximum()); break;
    case QAbstractSlider::SliderToMaximum: vbar_->setSliderPosition(vbar_->minimum()); break;
    default: break;
    }
}

void CInstTraceWindow::OnScrollBarValueChanged() { canvas_->update(); }

// A positive dy moves towards older instructions; the bars clamp at their ends and a change of
// value repaints the canvas.
void CInstTraceWindow::ScrollBy(int dx, int dy) {
    if (dx) hbar_->setValue(hbar_->value() + dx);
    if (dy) vbar_->setValue(vbar_->value() + dy);
}

void CInstTraceWindow::OnSizeChanged(int, int) { UpdateExtents(); }

// Takes the code font for the instruction lines or the application font for the header height, and
// ignores the other font ids. A changed metric alters the height of the runs, so the whole trace
// is laid out again.
void CInstTraceWindow::SetFont(int fontId, const QFont& font) {
    if (fontId == FONT_ASM_CODE) {
        QFont f = GuiUtil::GetMonospacedFont(font);
        const QFontMetricsF exact(f);
        // The character width is rounded up to whole pixels and the difference becomes letter
        // spacing, so that column * W_ is the exact x of a character. An advance of 7.8 gives W =
        // 8 and a spacing of 0.2. Hit tests, the selection and the cursor all rely on this.
        W_ = std::max(1, int(std::ceil(exact.horizontalAdvance(QLatin1Char('0')))));
        f.setLetterSpacing(QFont::AbsoluteSpacing, W_ - exact.horizontalAdvance(QLatin1Char('0')));
        canvas_->setFont(f);
        L_ = QFontMetrics(f).height();
    } else if (fontId == FONT_APP) {
        H_ = QFontMetrics(font).height();
    } else {
        return;
    }
    // The order matters: the layout needs the new metrics, the block offsets need the layout, and
    // UpdateExtents reads the last block's offset and height.
    ITRACE_SetMetrics(H_, L_);
    ITRACE_LayoutAll();
    ITRACE_UpdateBlockOffsets();
    UpdateExtents();
    Repaint();
}

// ---- selection ----------------------------------------------------------------------------------

void CInstTraceWindow::SelectItem(TRIPLE pos, bool extend) {
    // The selection runs from anchor_ to cursor_ and is empty when they are equal. Extending moves
    // just the cursor; otherwise both move, and the Alt key decides between a column and a line
    // selection.
    cursor_ = pos;
    if (!extend) {
        anchor_ = pos;
        columnSelect_ = QApplication::keyboardModifiers() & Qt::AltModifier;
    }
    // A new cursor place ends a series of page moves. The page keys set pageAnchor_ again after
    // calling this.
    pageAnchor_ = QPoint();
    // An instruction line announces its address and its index in the trace.
    if (pos.line >= 0 && pos.item >= 0 && pos.line < ITRACE_GetItemInstCount(pos.item)) {
        const int64_t g = ITRACE_GetInstIndex(pos);
        emit InstSelected(ITRACE_GetInstAddr(g));
        emit BacktraceSelected(g);
    } else if (pos.line == -1 && pos.item >= 0) {
        // A header has no single instruction, so all ones is sent as the address, followed by the
        // run's function, or 0 if the run isn't found.
        emit InstSelected(~0ull);
        const ITRACE_ITEM* run = ITRACE_GetItem(pos.item);
        emit FuncSelected(run ? run->function : 0);
    }
    canvas_->update();
    UpdateActions();
}

// Selects length characters from pos.column, for instance a found text. Half the canvas's lines
// are passed as context, which brings a line that was out of view near the middle.
void CInstTraceWindow::SelectItemText(TRIPLE pos, int length) {
    const int v = L_ ? canvas_->height() / L_ : 0;
    ScrollIntoView(pos, v / 2, length);
    if (ITRACE_Classify(pos) != 1) {
        // SelectItem puts anchor and cursor on the same place; moving the cursor on by length
        // afterwards makes the selection.
        SelectItem(pos);
        cursor_.column = anchor_.column + length;
    } else {
        // On an instruction line the given column doesn't count the timestamp, so its width, as
        // measured by the last paint, is added. Column 10 with 12 timestamp columns and length 4
        // selects columns 22 to 26. The second scroll is needed because the shift may have moved
        // the end out of view.
        SelectItem(TRIPLE{pos.item, pos.line, pos.column + timestampColumns_});
        cursor_.column = anchor_.column + length;
        ScrollIntoView(cursor_, v / 2, length);
    }
    Repaint();
}

void CInstTraceWindow::SelectAll() {
    const int32_t total = ITRACE_GetTotalItems();
    if (total == 0) return;
    // From the oldest run's header at the top to the end of the newest line, which is run 0's
    // header if that run is collapsed.
    anchor_ = TRIPLE{total - 1, -1, 0};
    TRIPLE end{0, ITRACE_GetItem(0)->expanded ? 0 : -1, 0};
    end.column = int(GetLineText(end).size());
    cursor_ = end;
    Repaint();
}

void CInstTraceWindow::UnselectAll() {
    anchor_ = cursor_;
    Repaint();
}

void CInstTraceWindow::Repaint() {
    // While the canvas is missing or hidden, the window itself is asked to update instead.
    if (canvas_ && canvas_->isVisible()) canvas_->update();
    else update();
}

// Moves its own copy, so the caller's position is unchanged. KeyPress compares the result with the
// old position to learn whether there was a line to go to.
TRIPLE CInstTraceWindow::Above(TRIPLE pos) const {
    InstTrace_LineUp(pos);
    return pos;
}

TRIPLE CInstTraceWindow::Below(TRIPLE pos) const {
    InstTrace_LineDown(pos);
    return pos;
}

void CInstTraceWindow::OnFocusChanged(bool hasFocus) {
    if (hasFocus) {
        // On gaining focus the window announces its instruction again. The index is asked for only
        // when the cursor is on an instruction line; otherwise the no-address value goes out.
        const int64_t g = ITRACE_Classify(cursor_) == 1 ? ITRACE_GetInstIndex(cursor_) : -1;
        emit InstSelected(g >= 0 ? ITRACE_GetInstAddr(g) : ~0ull);
    }
    UpdateActions();
    CWindow::OnFocusChanged(hasFocus);
}

void CInstTraceWindow::OnCursorBlinkTimeout() {
    cursorVisible_ = !cursorVisible_;
    canvas_->update();
}

void CInstTraceWindow::ShowContextMenu(const QPoint& pos) {
    // The point is in window coordinates; it is mapped to the canvas just for the test and passed
    // on unmapped.
    if (canvas_->contentsRect().contains(canvas_->mapFrom(this, pos))) OnContextMenuRequested(pos);
}

// ---- input --------------------------------------------------------------------------------------

bool CInstTraceWindow::KeyPress(QKeyEvent* e) {
    // Returning false hands the key to the base class through eventFilter.
    if (ITRACE_GetTotalItems() == 0) return false;
    // The keys below move from the cursor, so one that points at no line is first put on the
    // newest run.
    if (ITRACE_Classify(cursor_) == 0) cursor_ = anchor_ = TRIPLE{0, 0, 0};
    const bool ctrl = e->modifiers() & Qt::ControlModifier, shift = e->modifiers() & Qt::ShiftModifier;
    if (e->modifiers() & Qt::AltModifier) columnSelect_ = true;
    // Restarting the blink with the cursor shown keeps it visible while a key is held down.
    blinkTimer_.start();
    cursorVisible_ = true;
    TRIPLE to = cursor_;
    const ITRACE_ITEM* run = ITRACE_GetItem(cursor_.item);
    switch (e->key()) {
    case Qt::Key_Plus:
        if (run && !run->expanded) {
            ExpandRun(cursor_.item, true);
            // Opening a run makes the content taller, so the view is moved to the run that was
            // opened.
            GotoTopLine(cursor_.item, 1);
        }
        return true;
    case Qt::Key_Minus:
        if (run && run->expanded) CollapseRun(cursor_.item);
        return true;
    case Qt::Key_A:
        if (!ctrl) return false;
        SelectAll();
        return true;
    case Qt::Key_Home:
        if (ctrl) {
            const int32_t last = ITRACE_GetTotalItems() - 1;
            // The oldest line has the highest numbers: with 3 runs and 40 instructions in the
            // last, Ctrl+Home goes to {2, 39, 0}. The oldest end is also the scroll bar's maximum.
            to = ITRACE_GetItem(last)->expanded ? TRIPLE{last, ITRACE_GetItemInstCount(last) - 1, 0} : TRIPLE{last, -1, 0};
            SelectItem(to, shift);
            vbar_->setValue(vbar_->maximum());
            hbar_->setValue(0);
            return true;
        }
        to.column = 0;
        break;
    case Qt::Key_End:
        if (ctrl) {
            // The mirror of Ctrl+Home: the newest line of run 0, at scroll value 0.
            to = ITRACE_GetItem(0)->expanded ? TRIPLE{0, 0, 0} : TRIPLE{0, -1, 0};
            SelectItem(to, shift);
            vbar_->setValue(0);
            hbar_->setValue(0);
            return true;
        }
        to.column = int(GetLineText(cursor_).size());
        break;
    case Qt::Key_Left:
        if (ctrl) {
            hbar_->setValue(hbar_->value() - hbar_->singleStep());
            return true;
        }
        if (to.column > 0) {
            --to.column;
        } else {
            // At the start of a line the cursor goes to the end of the line above; on the top line
            // Above returns the same place and the cursor stays.
            const TRIPLE up = Above(to);
            if (up != to) {
                to = up;
                to.column = int(GetLineText(to).size());
            }
        }
        break;
    case Qt::Key_Right:
        if (ctrl) {
            hbar_->setValue(hbar_->value() + hbar_->singleStep());
            return true;
        }
        if (to.column < GetLineText(to).size()) {
            ++to.column;
        } else {
            const TRIPLE down = Below(to);
            if (down != to) {
                to = down;
                to.column = 0;
            }
        }
        break;
    case Qt::Key_Up:
        if (ctrl) {
            // With Ctrl the view scrolls while the cursor stays. Adding to the value shows older
            // instructions, hence plus for up and minus for down.
            vbar_->setValue(vbar_->value() + vbar_->singleStep());
            return true;
        }
        to = Above(to);
        break;
    case Qt::Key_Down:
        if (ctrl) {
            vbar_->setValue(vbar_->value() - vbar_->singleStep());
            return true;
        }
        to = Below(to);
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const bool down = e->key() == Qt::Key_PageDown;
        if (ctrl) {
            // The first / last fully visible instruction line.
            const int y0 = down ? canvas_->height() - L_ : 2 * H_ + 8, step = down ? -L_ : L_;
            // Steps from the edge towards the other side one line at a time, passing over headers,
            // and stops at the first instruction. If none is in view, or the canvas is lower than
            // one line, the cursor stays.
            for (int y = y0; y >= 0 && y < canvas_->height(); y += step) {
                const TRIPLE hit = HitTest(10, y, true);
                if (hit.line >= 0) {
                    SelectItem(hit, shift);
                    break;
                }
            }
            return true;
        }
        // The canvas point where a series of page moves began. Reusing it keeps the cursor at the
        // same height; taking the new line's centre each time would let it drift.
        QPoint anchor = pageAnchor_;
        if (anchor.isNull()) anchor = LineRect(cursor_).center();
        const int page = vbar_->pageStep();
        vbar_->setValue(vbar_->value() + (down ? -page : page));
        // HitTest reads the scroll value, so it must come after setValue. At the end of the range
        // the bar doesn't move and the hit stays by the anchor.
        to = HitTest(anchor.x(), anchor.y(), false);
        to.column = cursor_.column;
        SelectItem(to, shift);
        // Set after SelectItem, which has just cleared it.
        pageAnchor_ = anchor;
        Repaint();
        return true;
    }
    default: return false;
    }
    // The common end of the plain moves. The cursor must be set first, as ScrollIntoView is given
    // cursor_.
    SelectItem(to, shift);
    ScrollIntoView(cursor_, 0, 0);
    Repaint();
    return true;
}

void CInstTraceWindow::MousePress(QMouseEvent* e) {
    TRIPLE hit = HitTest(int(e->position().x()), int(e->position().y()), true);
    if (ITRACE_Classify(hit) == 0) return;
    bool onPinned = false;
    // The pinned header lies over other lines, so its marker is tested first and replaces the line
    // hit beneath it. The rest of the pinned header lets the click through to that line.
    if (pinnedRun_ >= 0) {
        const QRect pinned = HeaderBox(pinnedRun_, true);
        // The marker's square is H + 3 wide plus 2 pixels on each side, 24 for H = 17, which makes
        // it easier to hit.
        const QRect marker(pinned.left() - 2, pinned.top() - 2, H_ + 3 + 4, H_ + 3 + 4);
        if (marker.contains(e->position().toPoint())) {
            hit = TRIPLE{pinnedRun_, -1, hit.column};
            onPinned = true;
        }
    }
    if (hit.line == -1) {
        // HeaderBox is already shifted by the horizontal scrolling and LineRect isn't. The shift
        // is undone for the pinned box, so that both can be compared with the mouse point plus the
        // scroll value.
        const QRect header = onPinned ? HeaderBox(pinnedRun_, true).translated(hbar_->value(), 0) : LineRect(hit);
        const QRect marker(header.left() - 2, header.top() - 2, H_ + 3 + 4, H_ + 3 + 4);
        const bool onMarker = marker.contains(e->position().toPoint() + QPoint(hbar_->value(), 0));
        // A single click toggles the run on its marker; a double click does so anywhere on the
        // header.
        if (e->type() == QEvent::MouseButtonDblClick || onMarker) {
            if (ITRACE_GetItem(hit.item)->expanded) CollapseRun(hit.item);
            else ExpandRun(hit.item, true);
            // If the cursor is in the toggled run it keeps its place instead of jumping to the
            // header.
            hit = cursor_.item == hit.item ? cursor_ : hit;
        }
    }
    // A right click moves the cursor only when nothing is selected, so the context menu can act on
    // an existing selection.
    if (e->buttons() & Qt::LeftButton || ((e->buttons() & Qt::RightButton) && cursor_ == anchor_))
        SelectItem(hit, (e->modifiers() & Qt::ShiftModifier) != 0);
}

// Handles the canvas's events in place of the canvas: true stops an event here, and the rest goes
// on to the base class.
bool CInstTraceWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == canvas_) {
        switch (event->type()) {
        case QEvent::Paint: OnPaint(canvas_); return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: MousePress(static_cast<QMouseEvent*>(event)); return true;
        case QEvent::MouseMove: {
            auto* m = static_cast<QMouseEvent*>(event);
            if (m->buttons() & Qt::LeftButton) {
                // Dragging moves the cursor and leaves the anchor, which makes the selection. No
                // selection signals are sent meanwhile; the actions are brought up to date on
                // release.
                cursor_ = HitTest(int(m->position().x()), int(m->position().y()), true);
                canvas_->update();
            } else if (m->buttons() == Qt::NoButton) {
                UpdateHoverToolTip(m->position().toPoint());
            }
            return true;
        }
        case QEvent::MouseButtonRelease: UpdateActions(); return true;
        case QEvent::Wheel: {
            auto* w = static_cast<QWheelEvent*>(event);
            // A copy is sent to the bar that fits the wheel's direction, so the bar's own wheel
            // handling does the scrolling.
            QWheelEvent copy(w->position(), w->globalPosition(), w->pixelDelta(), w->angleDelta(), w->buttons(),
                             w->modifiers(), w->phase(), w->inverted());
            QApplication::sendEvent(w->angleDelta().x() != 0 ? static_cast<QObject*>(hbar_) : vbar_, &copy);
            return true;
        }
        case QEvent::KeyPress:
            if (KeyPress(static_cast<QKeyEvent*>(event))) return true;
            break;
        // The scroll ranges depend on the canvas size; the event then goes on to the base class.
        case QEvent::Resize: UpdateExtents(); break;
        default: break;
        }
    }
    return CWindow::eventFilter(watched, event);
}

// ---- painting -----------------------------------------------------------------------------------

QRegion CInstTraceWindow::SelectionRegion() const {
    // Nothing is selected when both ends are equal or either is no longer a line of the trace.
    if (cursor_ == anchor_ || ITRACE_Classify(cursor_) == 0 || ITRACE_Classify(anchor_) == 0) return {};
    const TRIPLE first = GetSelectionStart(), last = GetSelectionEnd();
    const int hv = hbar_->value();
    // Turns a column range into pixels, the end column not included. With W = 8 and no scrolling,
    // columns 2 to 5 cover x 19 to 42, three characters.
    const auto span = [&](const TRIPLE& pos, int from, int to) {
        const QRect r = LineRect(pos).translated(3 - hv, 0);
        return QRect(QPoint(W_ * from + 3 - hv, r.top()), QPoint(W_ * to + 3 - hv - 1, r.bottom()));
    };
    if (columnSelect_) {
        const QRect a = LineRect(first), b = LineRect(last);
        // A column selection is one rectangle. The ends may lie in either order across, so the
        // columns are sorted.
        const int lo = std::min(first.column, last.column), hi = std::max(first.column, last.column);
        return QRegion(QRect(QPoint(W_ * lo + 3 - hv, a.top()), QPoint(W_ * hi + 3 - hv - 1, b.bottom())));
    }
    QRegion region;
    TRIPLE p = first;
    // A selection starting above the canvas: its lines there add nothing, so
    // the walk starts at the canvas's top line (a long selection would cost
    // a line text per line walked).
    const TRIPLE top = HitTest(10, 0, true);
    // The jump is made only if the top line lies strictly between the two ends. Past the last line
    // the walk would never meet its end, and at the first line its start column would be lost.
    if (ITRACE_Classify(top) != 0 && IsAbove(first, top) && IsAbove(top, last)) p = top;
    for (int guard = 0; guard < 100000; ++guard) {
        // The first line starts at its selected column and the last ends at its own; lines between
        // are taken from column 0 to their text's end.
        const bool isFirst = p.item == first.item && p.line == first.line;
        const bool isLast = p.item == last.item && p.line == last.line;
        const int from = isFirst ? first.column : 0;
        const int to = isLast ? last.column : int(GetLineText(p).size());
        const QRect r = span(p, from, to);
        if (r.bottom() >= 0 && r.top() < canvas_->height()) region += r;
        else if (r.top() >= canvas_->height()) break;
        if (isLast || !InstTrace_LineDown(p)) break;
    }
    return region;
}

// Draws the halt boxes between blocks in two passes: the boxes under the selection, their text
// over it. They don't follow horizontal scrolling.
void CInstTraceWindow::PaintSeparators(QPainter& p, bool textPass) {
    const int S = SeparatorHeight(H_), B = ContentBase();
    for (int b = 0; b < ITRACE_GetBlockCount(); ++b) {
        const ITRACE_BLOCK* block = ITRACE_GetBlock(b);
        // A block that continues the one before it gets no separator.
        if (block->kind == ITRACE_KIND_CONTINUED) continue;
        // The box sits at the top edge of its block, in the space above the block's runs.
        const QRect r(3, B - block->offset - block->height, canvas_->width() - 5, S);
        if (r.bottom() < 0 || r.top() > canvas_->height()) continue;
        if (!textPass) {
            p.setPen(GuiUtil::ShiftColor(GuiUtil::GetTextColor(true), 200));
            p.setBrush(QColor(0xFF, 0xF2, 0xB2));
            p.drawRoundedRect(r.adjusted(0, 1, 0, -1), 9, 9);
        } else {
            // The text joins why this block ended with how the program was resumed, which the next
            // newer block's kind tells. Block 0 has no newer block and gets a fixed word.
            const QString text = QString::fromLatin1(ITRACE_HaltText(block->kind)) + QStringLiteral(", ") +
                                 QString::fromLatin1(b == 0 ? "Resuming" : ITRACE_ResumeText(ITRACE_GetBlock(b - 1)->kind));
            p.setPen(QColor(0x40, 0x40, 0x40));
            p.drawText(r, Qt::AlignCenter, text);
        }
    }
}

// Draws one run in two passes: backgrounds first, text second, so that OnPaint can lay the
// selection between them.
void CInstTraceWindow::PaintRun(QPainter& p, int32_t item, bool textPass, const QRect& clip) {
    const ITRACE_ITEM* run = ITRACE_GetItem(item);
    if (!run) return;
    const int hv = hbar_->value();
    const int bottom = ContentBase() - ITRACE_GetItemOffset(item);
    const int top = bottom - ITRACE_GetItemHeight(item);
    if (bottom < clip.top() || top > clip.bottom()) return;
    const bool focus = Focused(canvas_);
    const bool noSelection = cursor_ == anchor_;
    const int count = ITRACE_GetItemInstCount(item);
    // The count must be above 0, as std::clamp needs a lower bound that isn't above the upper one.
    if (run->expanded && count > 0) {
        const int first = std::clamp((bottom - clip.bottom()) / std::max(1, L_) - 1, 0, count - 1);
        const int last = std::clamp((bottom - clip.top()) / std::max(1, L_) + 1, 0, count - 1);
        const CDevice* d = CDevice::GetInstance();
        const bool running = d && d->running.load();
        ITRACE_TEXT_CONTEXT ctx = TextContext();
        ctx.instTexts = &paintInstTexts_;
        for (int k = first; k <= last; ++k) {
            const TRIPLE pos{item, k, 0};
            const QRect r = LineRect(pos);
            const bool onCursor = noSelection && cursor_.item == item && cursor_.line == k;
            if (!textPass) {
                QColor back = GuiUtil::GetBaseColor();
                // The cursor's line wins over the mark for the newest instruction, which is shown
                // while the device isn't running.
                if (onCursor) back = GuiUtil::GetSelectionColor(focus);
                else if (item == 0 && k == 0 && !running) back = GuiUtil::GetPreferenceColor(COLOR_PC_INACTIVE);
                p.fillRect(r.translated(3 - hv, 0).adjusted(-3, 0, 0, 0), back);
                continue;
            }
            const QString text = InstTrace_GetLineText(pos, ctx);
            const int64_t g = ITRACE_GetInstIndex(pos);
            const uint64_t a = ITRACE_GetInstAddr(g);
            // The source text after the disassembly is drawn in the lighter colour.
            const QString source = a < ITRACE_NO_ADDR_LIMIT ? InstTrace_GetSrcText(a, ctx) : QString();
            // The source text is the tail of the line's text, so its start follows from the
            // lengths: 60 characters with 20 of source split at 40.
            const qsizetype split = source.isEmpty() ? text.size() : text.size() - source.size();
            const QColor textColor = onCursor ? GuiUtil::GetSelectionTextColor(focus) : GuiUtil::GetTextColor(true);
            if (a < ITRACE_NO_ADDR_LIMIT) PaintPointIcon(p, a, r);
            // The marker's blanks and the timestamp; an estimated time is drawn lighter.
            const int marker = text.startsWith(QStringLiteral("  ")) && ctx.hasMarker && ctx.hasMarker(a) ? 2 : 0;
            // The marker's blanks count into the column's width (the text is padded to it).
            bool approximate = false;
            // Also reports whether the time is an estimate, which chooses the colour below.
            const int stampLength =
                ctx.timestampColumns > 0 ? int(GetTimestampText(g - 1, true, &approximate).size()) : 0;
            // Where the timestamp's colour ends: the column's width, or further if marker and
            // stamp are longer. With 12 columns, a marker of 2 and a stamp of 11 it is 13. It
            // can't pass the start of the source text.
            const int stampEnd = std::min<int>(
                int(split), ctx.timestampColumns > 0 ? std::max(ctx.timestampColumns, marker + stampLength) : marker);
            p.setPen(approximate && !onCursor ? GuiUtil::GetTextColor(false).lighter(130) : textColor);
            lineTexts_.DrawText(p, QRect(3 - hv, r.top(), W_ * stampEnd + W_, L_), text.left(stampEnd));
            p.setPen(textColor);
            // Each part starts at its column times W_, so the pieces join as if drawn in one go.
            // The extra W_ in the width is slack for the last character.
            lineTexts_.DrawText(p, QRect(3 - hv + W_ * stampEnd, r.top(), W_ * int(split - stampEnd) + W_, L_),
                                text.mid(stampEnd, split - stampEnd));
            if (!source.isEmpty()) {
                p.setPen(onCursor ? GuiUtil::GetSelectionTextColor(focus) : QColor(0x30, 0x70, 0x30));
                lineTexts_.DrawText(p, QRect(3 - hv + W_ * int(split), r.top(), W_ * int(source.size()) + W_, L_),
                                    source);
            }
            // The content grows to the widest line painted so far, with two columns and 4 pixels
            // to spare: 100 characters at W = 8 need 820. OnPaint passes the new width to the
            // scroll bars when it is done.
            const int width = W_ * int(text.size()) + 2 * W_ + 4;
            if (width > contentRect_.width()) contentRect_.setWidth(width);
        }
    }
    // The pinned run's header is left out here; OnPaint draws it last, above the lines.
    if (item != pinnedRun_) PaintHeader(p, item, textPass, false);
}

// The header's box on the canvas, already shifted by the horizontal scrolling on the left while
// its right edge stays in view. A pinned one sits 2 pixels from the canvas top.
QRect CInstTraceWindow::HeaderBox(int32_t item, bool pinned) const {
    const int hv = hbar_->value();
    const int top = pinned ? 2 : ContentBase() - ITRACE_GetItemOffset(item) - ITRACE_GetItemHeight(item);
    return QRect(QPoint(1 - hv, top), QPoint(canvas_->width() - 3, top + H_ + 2));
}

// Finds the run whose header has scrolled off the top while enough of its lines remain, or -1.
// PaintRun, the mouse and the tooltip code use the result through pinnedRun_.
int32_t CInstTraceWindow::FindPinnedRun() const {
    const int32_t total = ITRACE_GetTotalItems();
    if (total == 0) return -1;
    const int B = ContentBase();
    // The same distance as HitTest has for y = 0. A few runs on either side are searched too.
    const int32_t atTop = ITRACE_FindItem(B + 2, false);
    for (int32_t r = std::max(0, atTop - 3); r <= std::min(total - 1, atTop + 10); ++r) {
        const ITRACE_ITEM* run = ITRACE_GetItem(r);
        // The lower edge must leave room for the pinned header, which ends at H + 5, and two lines
        // under it: 54 pixels for H = 17 and L = 16.
        const int bottom = B - ITRACE_GetItemOffset(r), top = bottom - ITRACE_GetItemHeight(r);
        // Its own header scrolled away while its lines still fill the canvas top.
        if (run && run->expanded && top < 0 && bottom >= 2 * L_ + H_ + 5) return r;
    }
    return -1;
}

void CInstTraceWindow::PaintPointIcon(QPainter& p, uint64_t addr, const QRect& row) {
    const auto [icon, overlay] = PointIconsAt(addr);
    if (icon == ICON_NONE) return;
    // The icon is a little smaller than the line and centred in it: L = 16 gives a side of 11,
    // placed 2 pixels down.
    const int side = std::max(4, L_ - 5);
    const auto draw = [&](int id, int x, int y) {
        const QPixmap& raw = GuiUtil::GetPixmap(QLatin1String(SidebarIconFile(id)));
        if (!raw.isNull()) p.drawPixmap(QRect(x, y, side, side), raw);
    };
    const int x = 3 - hbar_->value();
    const int y = row.top() + (L_ - side) / 2;
    draw(icon, x, y);
    // The overlay is drawn second and moved right and down, so part of the main icon stays
    // visible.
    if (overlay != ICON_NONE) draw(overlay, x + L_ / 6, y + side / 5);
}

void CInstTraceWindow::PaintHeader(QPainter& p, int32_t item, bool textPass, bool pinned) {
    // The header: a rounded box with the expand marker, the name and the count.
    const ITRACE_ITEM* run = ITRACE_GetItem(item);
    if (!run) return;
    const bool focus = Focused(canvas_);
    const bool noSelection = cursor_ == anchor_;
    const QRect box = HeaderBox(item, pinned);
    const bool headerCursor = noSelection && cursor_.item == item && cursor_.line == -1;
    const QColor headerBack = headerCursor ? GuiUtil::GetSelectionColor(focus) : GuiUtil::ShiftColor(GuiUtil::GetBaseColor(), 15);
    // A pinned header is painted once, in the text pass, so it must fill its box there too or the
    // lines beneath would show through.
    if (!textPass || pinned) {
        p.setPen(Qt::NoPen);
        p.setBrush(headerBack);
        p.drawRoundedRect(box, 3, 3);
        if (!textPass) return;
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(headerBack.darker(130));
    p.drawRoundedRect(box, 3, 3);
    // For H = 17 the box is 20 high, the inset 6 and the side 8, which the "| 1" makes an odd 9.
    const int inset = int(box.height() / 3.222);
    const int side = box.height() - 2 * inset;
    GuiUtil::DrawBorder(QRect(box.left() + inset, box.top() + inset, side | 1, side | 1), &p, run->expanded != 0);
    p.setPen(headerCursor ? GuiUtil::GetSelectionTextColor(focus) : GuiUtil::GetTextColor(true));
    const QString name = run->function ? ELFW_GetSymDisplayName(run->function) : QStringLiteral("<unknown>");
    const QString right = GetRunCountText(item);
    p.drawText(QRect(box.left() + 2 * W_ + W_ / 2, box.top(), box.width(), box.height()),
               Qt::AlignLeft | Qt::AlignVCenter, name);
    p.drawText(box.adjusted(W_ * (int(name.size()) + 1), 0, -W_, 0), Qt::AlignRight | Qt::AlignVCenter, right);
}

bool CInstTraceWindow::OnPaint(QWidget* widget) {
    if (widget != canvas_) return false;
    QPainter p(canvas_);
    p.fillRect(canvas_->rect(), GuiUtil::GetBaseColor());
    const int32_t total = ITRACE_GetTotalItems();
    // Without a trace the canvas is left in the base colour.
    if (total == 0 || IsEmpty()) return true;
    p.setFont(canvas_->font());
    lineTexts_.SetFont(p.font());
    // An address's instruction text is made once per paint (loops show it many times).
    paintInstTexts_.clear();
    const QRect clip = canvas_->rect().adjusted(1, 2, -1, -4);
    p.setClipRect(clip);
    const int B = ContentBase();
    // The runs at the canvas's top and bottom edges, with two spare on each side; older runs have
    // higher numbers, so the top edge gives the last one.
    const int32_t lastRun = std::min(total - 1, ITRACE_FindItem(B + 2, false) + 2);
    const int32_t firstRun = std::max(0, ITRACE_FindItem(B + 2 - canvas_->height(), false) - 2);
    // Must come before the runs are painted, as PaintRun skips this run's header.
    pinnedRun_ = FindPinnedRun();
    timestampColumns_ = GetTimestampColumns(ITRACE_GetItemFirstInst(firstRun),
                                            ITRACE_GetItemFirstInst(lastRun) + ITRACE_GetItemInstCount(lastRun) - 1);
    for (int32_t r = firstRun; r <= lastRun; ++r) PaintRun(p, r, false, clip);
    PaintSeparators(p, false);
    const QRegion selection = SelectionRegion();
    if (!selection.isEmpty()) {
        // The selection's colour is laid over the backgrounds; then the selected area is cut out
        // of the clip, so that the normal text pass doesn't draw there. Selected text follows in
        // its own pass.
        p.setClipRegion(selection);
        p.fillRect(selection.boundingRect(), GuiUtil::GetSelectionColor(Focused(canvas_)));
        p.setClipRegion(QRegion(clip) - selection);
    }
    for (int32_t r = firstRun; r <= lastRun; ++r) PaintRun(p, r, true, clip);
    if (!selection.isEmpty()) {
        // Text inside the selection in the selection's text colour.
        p.setClipRegion(selection);
        QPainter* painter = &p;
        painter->setPen(GuiUtil::GetSelectionTextColor(Focused(canvas_)));
        ITRACE_TEXT_CONTEXT ctx = TextContext();
        ctx.instTexts = &paintInstTexts_;
        for (int32_t r = firstRun; r <= lastRun; ++r) {
            const ITRACE_ITEM* run = ITRACE_GetItem(r);
            const int count = run->expanded ? ITRACE_GetItemInstCount(r) : 0;
            // The run's lines on the canvas (and one either side), as PaintRun draws them.
            const int bottom = ContentBase() - ITRACE_GetItemOffset(r);
            const int fromLine = std::clamp((bottom - clip.bottom()) / std::max(1, L_) - 1, 0, std::max(0, count - 1));
            // A collapsed or empty run has count 0, which makes this -1, so the loop below visits
            // the header alone.
            const int toLine = std::clamp((bottom - clip.top()) / std::max(1, L_) + 1, -1, count - 1);
            // Starts at the header, then jumps to the first visible line instead of counting
            // through the ones below the canvas.
            for (int k = -1; k <= toLine; k = k < 0 ? fromLine : k + 1) {
                const QRect lr = LineRect(TRIPLE{r, k, 0});
                // LineRect isn't scrolled sideways, so it is shifted here to the region's
                // coordinates, with a column's width added at both ends.
                if (lr.bottom() < 0 || lr.top() > canvas_->height() || !selection.intersects(lr.adjusted(-W_, 0, W_, 0).translated(3 - hbar_->value(), 0)))
                    continue;
                p.fillRect(lr.translated(3 - hbar_->value(), 0).adjusted(-3, 0, 0, 0), GuiUtil::GetSelectionColor(Focused(canvas_)));
                lineTexts_.DrawText(p, QRect(3 - hbar_->value(), lr.top(), contentRect_.width() + canvas_->width(), lr.height()),
                                    InstTrace_GetLineText(TRIPLE{r, k, 0}, ctx));
            }
        }
    }
    // Back to the full clip, since the separators' text, the pinned header, the end line and the
    // cursor are drawn over the selection.
    p.setClipRect(clip);
    PaintSeparators(p, true);
    // Above everything: the header of the run that fills the canvas top.
    if (pinnedRun_ >= 0) PaintHeader(p, pinnedRun_, true, true);
    // The end of the trace under run 0.
    const int endY = B - ITRACE_GetItemOffset(0);
    p.setPen(QColor(0xAA, 0xAA, 0xAA));
    p.drawLine(2 - hbar_->value(), endY, canvas_->width() - 3, endY);
    if (cursorVisible_ && ITRACE_Classify(cursor_) != 0) {
        // The cursor is a bar 2 pixels wide at its column, with the same x origin as the text.
        const QRect r = LineRect(cursor_);
        // The text colour: the palette's highlighted text is white on white here.
        p.fillRect(QRect(r.left() + 2 + W_ * cursor_.column - hbar_->value(), r.top(), 2, r.height()),
                   GuiUtil::GetTextColor(true));
    }
    // After the painting, because PaintRun may have widened contentRect_.
    UpdateScrollBars();
    return true;
}

void CInstTraceWindow::UpdateHoverToolTip(const QPoint& pos) {
    const TRIPLE hit = HitTest(pos.x(), pos.y(), true);
    // An arrow over the expand markers of the headers, the pinned one too.
    bool overMarker = false;
    if (hit.line == -1 && ITRACE_Classify(hit) == 2) overMarker = pos.x() < LineRect(hit).left() + H_ + 3;
    // The pinned header covers the line hit beneath it, so its answer replaces the one above.
    if (pinnedRun_ >= 0 && HeaderBox(pinnedRun_, true).contains(pos)) overMarker = pos.x() < H_ + 3;
    canvas_->setCursor(overMarker ? Qt::ArrowCursor : Qt::IBeamCursor);
    if (ITRACE_Classify(hit) != 1) return;
    const uint64_t a = ITRACE_GetInstAddr(ITRACE_GetInstIndex(hit));
    // Values from this limit up aren't addresses, so there is no disassembly to look up.
    if (a >= ITRACE_NO_ADDR_LIMIT) return;
    QString word;
    bool inOperands = false;
    if (!InstTrace_HoverWord(GetLineText(hit), hit.column, INSTINFO_GetCachedDisasmText(a), &word, &inOperands)) return;
    // The tooltip is shown through the disassembly window; if there is none, it is left out.
    if (CDisassemblyWindow* dasm = CDisassemblyWindow::Existing()) dasm->ShowTextToolTip(inOperands, word, 500);
}
