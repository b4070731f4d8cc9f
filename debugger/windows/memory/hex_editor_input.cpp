// The hex editor's input: event routing, cursor keys, page keys, mouse
// selection, wheel, scroll bar, drops, typing into items and characters, the
// pending writes, paste, the address box and the go-back history.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>

#include <cmath>

#include "gui_widgets.h"
#include "hex_editor.h"

namespace {
// Accepts hex digits with an optional 0x or 0X in front and blanks around them. On failure *value
// is still overwritten, with 0, so callers must go by the return value.
bool HexEditorInputParseHex(const QString& text, uint64_t* value) {
    QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) t = t.mid(2);
    bool ok = false;
    *value = t.toULongLong(&ok, 16);
    return ok && !t.isEmpty();
}

// Text that does not parse as hex, such as a symbol or an expression, comes back untouched, since
// changing its case could change its meaning. A number gets upper-case digits behind a lower-case
// 0x: 0x1f becomes 0x1F, and 1f becomes 1F.
QString NormaliseAddressText(const QString& text) {
    uint64_t value = 0;
    if (!HexEditorInputParseHex(text, &value)) return text;
    if (text.startsWith(QLatin1String("0x"))) return QStringLiteral("0x") + text.mid(2).toUpper();
    return text.toUpper();
}
}  // namespace

// ---- the edit overlay ----------------------------------------------------------

CEditOverlay::CEditOverlay(QWidget* parent) : QLineEdit(parent) {
    setStyleSheet(QStringLiteral("QLineEdit {border: 1px solid dark gray; border-radius: 0px;}"));
    setMaxLength(255);
    connect(this, &QLineEdit::editingFinished, this, &CEditOverlay::OnEditingFinished);
    connect(this, &QLineEdit::cursorPositionChanged, this, &CEditOverlay::OnCursorPosChanged);
    connect(this, &QLineEdit::textEdited, this, &CEditOverlay::OnTextChanged);
    // The overlay filters its own events, so OnKeyPressed sees a key before QLineEdit acts on it
    // and can swallow it by returning true.
    installEventFilter(this);
    hide();
}

bool CEditOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this && event->type() == QEvent::KeyPress) return OnKeyPressed(static_cast<QKeyEvent*>(event));
    return QLineEdit::eventFilter(watched, event);
}

// Closing stays true after an edit has ended, so it must be cleared here, or the next edit would
// ignore its keys and signals. The counter lets HideKeepingFocus notice that the overlay was
// opened again in the meantime.
void CEditOverlay::showEvent(QShowEvent* event) {
    Closing = false;
    ++shows_;
    QLineEdit::showEvent(event);
}

// True swallows the key, false lets QLineEdit handle it as well. The flags are set before the
// overlay is hidden because OnItemEditingFinished reads Commit, LastDigitTyped and CarryText to
// decide whether to write and whether to open the next item.
bool CEditOverlay::OnKeyPressed(QKeyEvent* event) {
    if (Closing) return false;
    switch (event->key()) {
        case Qt::Key_Escape:
            Commit = LastDigitTyped = false;
            CarryText.clear();
            HideKeepingFocus();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Commit = true;
            CarryText.clear();
            HideKeepingFocus();
            return false;
        case Qt::Key_Up:
        case Qt::Key_Down:
            Commit = LastDigitTyped = false;
            CarryText.clear();
            HideKeepingFocus();
            return false;
        case Qt::Key_Backspace:
            // After the last digit the cursor is parked in front of it, where Backspace would
            // delete the digit before. Moving to the end first makes it delete the last digit.
            // Closing mutes OnCursorPosChanged meanwhile, which would otherwise park the cursor
            // again.
            if (LastDigitTyped) {
                Closing = true;
                setCursorPosition(text().size());
                Closing = false;
            }
            LastDigitTyped = false;
            return false;
        case Qt::Key_Delete:
            LastDigitTyped = false;
            return false;
        default:
            return false;
    }
}

// The editor's own ways out of an edit keep the focus in the editor: hiding the
// focused overlay would hand the focus to the next widget of the tab chain.
void CEditOverlay::HideKeepingFocus() {
    // Taken before the focus moves, because setFocus can deliver the focus-out at once and run the
    // whole end of the edit inside that call.
    const unsigned shows = shows_;
    if (hasFocus() && parentWidget()) parentWidget()->setFocus(Qt::OtherFocusReason);
    // Leaving the overlay may have ended the edit already and opened the next item.
    if (shows_ == shows) hide();
}

void CEditOverlay::OnEditingFinished() {
    if (Closing) return;
    // Set before hide(), since hiding a focused line edit can raise editingFinished again; the
    // nested call then returns at the check above and Closed() is emitted once.
    Closing = true;
    hide();
    emit Closed();
}

// Recognises a complete item by the cursor reaching the end. For a 4-byte item the step from 7 to
// 8 saves the text, sets LastDigitTyped and puts the cursor back to 7, so that one more digit can
// be typed over the last one. Another forward move clears the flag, while a backward move, such as
// the step back to 7 made here, leaves it alone.
void CEditOverlay::OnCursorPosChanged(int oldPos, int newPos) {
    if (Closing) return;
    if (oldPos == maxLength() - 1 && newPos == maxLength()) {
        CompleteText = text();
        LastDigitTyped = true;
        setCursorPosition(maxLength() - 1);
    } else if (oldPos < newPos) {
        LastDigitTyped = false;
    }
}

// With 12345678 complete and the cursor parked before the 8, typing 9 yields 12345679. The item
// gets 12345678 back, and the edited text goes into CarryText, whose last character, 9, becomes
// the first digit of the next item.
void CEditOverlay::OnTextChanged(const QString& edited) {
    if (Closing) return;
    if (cursorPosition() == maxLength() && LastDigitTyped) {
        // A digit typed over the last digit of a complete item runs on into the next item.
        if (!CompleteText.isEmpty()) setText(CompleteText);
        // The finished item is still written although Commit is false, because LastDigitTyped
        // remains set and OnItemEditingFinished accepts either flag.
        Commit = false;
        CarryText = edited;
        HideKeepingFocus();
    }
}

// ---- event routing -------------------------------------------------------------

bool CHexEditor::eventFilter(QObject* watched, QEvent* event) {
    QWidget* viewport = textView_->viewport();
    const QEvent::Type type = event->type();
    if (watched == viewport) {
        switch (type) {
            case QEvent::Paint: {
                // Rows outside the dirty set keep their pixels; an exposed area beyond them is painted too.
                const QRect exposed = static_cast<QPaintEvent*>(event)->rect();
                // An empty set stands for a full repaint and has to stay empty: adding the exposed
                // rows would narrow it to those rows. With a line height of 16, an exposed area
                // from y 20 to 50 adds rows 1 to 3.
                if (!view_.DirtyRows.isEmpty() && view_.LineHeight > 0)
                    for (int r = exposed.top() / view_.LineHeight; r <= exposed.bottom() / view_.LineHeight; ++r)
                        view_.DirtyRows.insert(r);
                return OnPaint(viewport);
            }
            case QEvent::MouseButtonPress: OnMouseButtonPressed(static_cast<QMouseEvent*>(event)); break;
            case QEvent::MouseButtonRelease:
                view_.Selecting = false;
                autoScrollTimer_.stop();
                break;
            case QEvent::MouseMove: OnMouseMoved(static_cast<QMouseEvent*>(event)); break;
            // Consumed here, so the text view does not scroll its own contents as well.
            case QEvent::Wheel: OnMouseWheelScrolled(static_cast<QWheelEvent*>(event)); return true;
            default: break;
        }
    }
    if (watched == textView_ || watched == toolBar_) {
        if (type == QEvent::KeyPress && OnKeyPressed(static_cast<QKeyEvent*>(event))) return true;
    }
    if (watched == textView_) {
        switch (type) {
            case QEvent::KeyRelease: OnKeyReleased(static_cast<QKeyEvent*>(event)); break;
            case QEvent::Resize: OnSizeChanged(); break;
            case QEvent::Show: ReloadView(); break;
            case QEvent::DragEnter:
                if (IsUsable()) static_cast<QDragEnterEvent*>(event)->acceptProposedAction();
                return true;
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                // The event is consumed whether or not the text is a valid address, so a drop
                // never inserts text into the view. Without an evaluator in the table, plain hex
                // is still understood.
                if (IsUsable() && drop->mimeData()) {
                    const QString text = drop->mimeData()->text();
                    uint64_t address = 0;
                    int32_t size = 0;
                    const bool ok = view_.Api.EvalAddressText ? view_.Api.EvalAddressText(text, &address, &size) == 0
                                                              : HexEditorInputParseHex(text, &address);
                    if (ok) {
                        GotoAddress(address, true, true);
                        if (size) SelectRange(address, uint64_t(size));
                    }
                }
                return true;
            }
            default: break;
        }
    }
    if ((watched == textView_ || watched == rateBox_) && (type == QEvent::FocusIn || type == QEvent::FocusOut)) {
        MarkAllRowsDirty();
        Repaint();
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- keys ----------------------------------------------------------------------

bool CHexEditor::OnKeyPressed(QKeyEvent* event) {
    lastKey_ = uint32_t(event->key());
    // While an item is being edited the keys belong to the overlay. Returning false lets them pass
    // on unhandled.
    if (!IsUsable() || overlay_->isVisible()) return false;
    const bool control = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
        case Qt::Key_C:
            if (control) CopySelectionHex();
            else OnKeyOtherPressed(event);
            break;
        case Qt::Key_V:
            if (control) PasteClipboard();
            else OnKeyOtherPressed(event);
            break;
        case Qt::Key_Escape: OnEscapeKeyPressed(); break;
        case Qt::Key_Home: OnHomeKeyPressed(control); break;
        case Qt::Key_End: OnEndKeyPressed(control); break;
        case Qt::Key_Left: OnKeyLeftPressed(event->modifiers() & Qt::AltModifier); break;
        case Qt::Key_Up: OnKeyUpPressed(); break;
        case Qt::Key_Right: OnKeyRightPressed(); break;
        case Qt::Key_Down: OnKeyDownPressed(); break;
        case Qt::Key_PageUp: OnKeyPageUpPressed(); break;
        case Qt::Key_PageDown: OnKeyPageDownPressed(); break;
        // Pressing Shift restarts the selection at the single byte under the cursor. Cursor keys
        // pressed while it is held then move the far end through ExtendSelectionToCursor.
        case Qt::Key_Shift: SelectRange(view_.CursorAddress, 1); break;
        default: OnKeyOtherPressed(event); break;
    }
    ExtendSelectionToCursor();
    // Keys the editor handles do not reach the read-only text view.
    return event->key() != Qt::Key_Tab && event->key() != Qt::Key_Backtab;
}

void CHexEditor::OnKeyReleased(QKeyEvent* event) {
    // Auto-repeat sends a release for every repeated press. Skipping those reloads the view once,
    // when the page key is really let go.
    if (IsUsable() && !event->isAutoRepeat() &&
        (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown))
        ReloadView();
}

// Called after the key has moved the cursor. An existing selection keeps its anchor and has its
// end moved; without one, both ends start at the cursor. The cell is taken from the character
// column even when the cursor stands in the hex column.
void CHexEditor::ExtendSelectionToCursor() {
    if (!(QApplication::keyboardModifiers() & Qt::ShiftModifier)) return;
    const int row = view_.RowOf(view_.CursorAddress), col = view_.CharColumnOf(view_.CursorAddress);
    if (view_.HasSelection()) SetSelectionPoints(false, 0, 0, true, row, col);
    else SetSelectionPoints(true, row, col, true, row, col);
    view_.NormaliseSelectionToItems();
    view_.DirtyRows.clear();
    Repaint();
    Notify();
}

void CHexEditor::SetCursor(uint64_t address, uint8_t sub) {
    // Both rows are worked out before CursorAddress changes, since the old row must be redrawn to
    // remove the cursor from it. Rows outside the view are left out of the dirty set.
    const int o = view_.RowOf(view_.CursorAddress), n = view_.RowOf(address);
    view_.CursorAddress = std::min(address, HexAddressSpace::Max());
    view_.CursorSub = sub;
    view_.DirtyRows.clear();
    for (int r : {o, n})
        if (r >= 0 && r < view_.VisibleRows()) view_.DirtyRows.insert(r);
    // Row -1 matches no line but keeps the set from being empty, which would redraw the whole
    // view.
    if (view_.DirtyRows.isEmpty()) view_.DirtyRows.insert(-1);  // nothing on screen to repaint
    Repaint();
    UpdateActionStates();
    Notify();
}

// Takes the address as it is, so limits are the caller's business. The cache holds bytes for the
// former top and is dropped before the reload.
void CHexEditor::SetTop(uint64_t top) {
    view_.Top = top;
    view_.ResetViewCache();
    ReloadView();
}

void CHexEditor::OnKeyUpPressed() {
    const uint64_t b = view_.BytesPerRow();
    if (b == 0 || view_.CursorAddress < b) return;
    // In the first row the view scrolls instead. ScrollByRows also takes one row off the cursor
    // address, so no SetCursor is needed: with 16 bytes per row, 0x1004 becomes 0x0FF4 and stays
    // on the same screen row.
    if (view_.RowOf(view_.CursorAddress) > 0) SetCursor(view_.CursorAddress - b, view_.CursorSub);
    else ScrollByRows(1);
}

void CHexEditor::OnKeyDownPressed() {
    const uint64_t b = view_.BytesPerRow();
    // Compared by subtraction, because adding a row to an address near the end could wrap around
    // to 0.
    if (b == 0 || view_.CursorAddress > HexAddressSpace::Max() - b) return;
    // Scrolling starts before the last rows are reached, as the bottom one may be cut off. With 20
    // visible rows the cursor steps down from rows 0 to 17, and from row 18 the view scrolls.
    if (view_.RowOf(view_.CursorAddress) < view_.VisibleRows() - 2) SetCursor(view_.CursorAddress + b, view_.CursorSub);
    else ScrollByRows(-1);
}

void CHexEditor::OnKeyLeftPressed(bool alt) {
    if (alt) return OnActionGoBackTriggered();
    const uint64_t b = view_.BytesPerRow(), top = view_.Top, cursor = view_.CursorAddress;
    const uint64_t s = view_.ItemSize;
    if (view_.CursorInCharColumn) {
        if (cursor > top) SetCursor(cursor - 1, view_.CursorSub);
        else if (top != 0) {
            // The scroll takes a whole row off the cursor, so a row is added beforehand. With 16
            // bytes per row and the cursor at the top, 0x1000, it is set to 0x100F and ends at
            // 0x0FFF, one byte back.
            SetCursor(cursor + b - 1, view_.CursorSub);
            ScrollByRows(1);
        }
        return;
    }
    if (view_.CursorSub == 1) return SetCursor(cursor, 0);
    // The byte shown to the left of the cursor. Little-endian items show their highest address
    // first, so left means address + 1 within an item and a jump across its edge. With 4-byte
    // items and top 0x1000, 0x1005 goes to 0x1006, but 0x1007 goes to 0x1000, the last byte shown
    // of the item before.
    uint64_t a;
    if (view_.BigEndian) a = cursor ? cursor - 1 : 0;
    else if ((cursor - top) % s == s - 1) a = cursor >= 2 * s - 1 ? cursor - (2 * s - 1) : 0;
    else a = std::min(cursor + 1, HexAddressSpace::Max());
    if (a >= top) SetCursor(a, 1);
    else if (top != 0) {
        // As in the character column, the row added here is taken off again by the scroll.
        SetCursor(a + b, 1);
        ScrollByRows(1);
    }
}

void CHexEditor::OnKeyRightPressed() {
    const uint64_t b = view_.BytesPerRow(), top = view_.Top, cursor = view_.CursorAddress, max = HexAddressSpace::Max();
    const uint64_t s = view_.ItemSize;
    if (view_.CursorInCharColumn) {
        const uint64_t size = uint64_t(view_.Data.size());
        // The last loaded byte. The cursor steps freely while it is more than a row before it;
        // beyond that it is set a row back, and the scroll brings it forward again, for a net step
        // of one byte.
        const uint64_t e = size == 0 ? top : std::min(max, top + size - 1);
        if (cursor + b < e) SetCursor(cursor + 1, view_.CursorSub);
        else if (e < max) {
            SetCursor(cursor - b + 1, view_.CursorSub);
            ScrollByRows(-1);
        }
        return;
    }
    if (view_.CursorSub == 0) return SetCursor(cursor, 1);
    // The mirror of the left key. In little-endian order with 4-byte items, 0x1003 goes to 0x1002,
    // while 0x1000, the last byte shown of its item, goes to 0x1007, the first one shown of the
    // next. Sums near the end stop at Max().
    uint64_t a;
    if (view_.BigEndian) a = std::min(cursor + 1, max);
    else if ((cursor - top) % s != 0) a = cursor ? cursor - 1 : 0;
    else a = cursor > max - (2 * s - 1) ? max : cursor + 2 * s - 1;
    const uint64_t visible = view_.VisibleBytes();
    const uint64_t last = top + visible >= b ? top + visible - b : 0;
    if (a <= last) SetCursor(a, 0);
    else {
        SetCursor(a - b, 0);
        ScrollByRows(-1);
    }
}

void CHexEditor::OnHomeKeyPressed(bool control) {
    if (control) return GoToStart();
    const uint64_t b = view_.BytesPerRow();
    if (b == 0) return;
    const uint64_t rowStart = view_.CursorAddress - view_.RowOffset(view_.CursorAddress);
    // In little-endian order the highest byte of the first item is shown leftmost: for 4-byte
    // items in a row at 0x1000 that is 0x1003, at its high digit.
    SetCursor(rowStart + view_.ItemSize - 1, 0);
}

void CHexEditor::OnEndKeyPressed(bool control) {
    if (control) return GoToEnd();
    const uint64_t b = view_.BytesPerRow();
    if (b == 0) return;
    const uint64_t e = view_.CursorAddress - view_.RowOffset(view_.CursorAddress) + b - 1;
    // The first address of the row's last item, at the low digit. With 16 bytes per row and 4-byte
    // items, the row at 0x1000 ends at 0x100F and the cursor goes to 0x100C, which little-endian
    // order shows rightmost.
    SetCursor(e >= uint64_t(view_.ItemSize - 1) ? e - view_.ItemSize + 1 : 0, 1);
}

void CHexEditor::GoToStart() {
    CancelItemEdit();
    SetTop(0);
    UpdateWindowTitle();
    SetCursor(view_.ItemSize - 1, 0);
    MarkAllRowsDirty();
    Repaint();
}

void CHexEditor::GoToEnd() {
    if (!isVisible() || view_.VisibleBytes() == 0) return;
    CancelItemEdit();
    const uint64_t f = uint64_t(view_.FullRows()) * view_.BytesPerRow();
    // Puts the last full row exactly at the end of the address space. With Max() 0xFFFFFFFF and 16
    // full rows of 16 bytes, f is 0x100 and the top becomes 0xFFFFFF00.
    SetTop(f == 0 ? HexAddressSpace::Max() + 1 : HexAddressSpace::Max() - f + 1);
    UpdateWindowTitle();
    SetCursor(HexAddressSpace::Max() - view_.ItemSize + 1, 1);
    MarkAllRowsDirty();
    Repaint();
}

// A page key's end: the view scrolled to `top` when it moves, else only the cursor moved
// and the rows are drawn anew.
void CHexEditor::FinishPageKey(uint64_t top, bool moves) {
    // The page keys assign CursorAddress directly, without the repaint of SetCursor, so the view
    // has to be redrawn here even when the top stays where it is.
    if (moves) {
        CancelItemEdit();
        SetTop(top);
        UpdateWindowTitle();
    } else {
        MarkAllRowsDirty();
        Repaint();
    }
    Notify();
}

void CHexEditor::OnKeyPageUpPressed() {
    const uint64_t b = view_.BytesPerRow(), p = uint64_t(view_.FullRows()) * b;
    const uint64_t t = view_.Top < p ? 0 : view_.Top - p;
    // Less than a page from the start, the cursor goes to the first row and keeps its column: with
    // 16 bytes per row, 0x47 becomes 0x07. The check of b avoids a division by zero before the
    // view has a layout.
    view_.CursorAddress = view_.CursorAddress < p ? (b ? view_.CursorAddress % b : 0) : view_.CursorAddress - p;
    FinishPageKey(t, t < view_.Top);
}

void CHexEditor::OnKeyPageDownPressed() {
    const uint64_t b = view_.BytesPerRow(), max = HexAddressSpace::Max();
    if (b == 0) return;
    const uint64_t p = uint64_t(view_.FullRows()) * b;
    uint64_t t = view_.Top > max - p ? max : view_.Top + p;
    const uint64_t endTop = max - p + 1;  // the top that ends the last full row at the end
    if (t >= endTop) t = endTop;
    // Less than a page from the end, the cursor goes to the last row in its own column. With Max()
    // 0xFFFFFFFF, 16 bytes per row and a page of 0x100, 0xFFFFFF47 becomes 0xFFFFFFF7.
    view_.CursorAddress = view_.CursorAddress > max - p ? view_.CursorAddress % b + max - (b - 1) : view_.CursorAddress + p;
    FinishPageKey(t, view_.Top < t);
}

void CHexEditor::OnEscapeKeyPressed() {
    QWidget* focus = QApplication::focusWidget();
    // Key presses of the tool bar arrive here too. Escape on one of its buttons or boxes first
    // returns the focus to the bytes and keeps the selection; a second press then clears it.
    if (qobject_cast<QToolButton*>(focus) || qobject_cast<QComboBox*>(focus)) {
        textView_->setFocus();
        return;
    }
    ClearSelection();
}

// Positive n goes towards lower addresses, negative n towards higher ones. The cursor moves by the
// same number of bytes and so keeps its screen row, which the arrow keys rely on. An open edit is
// dropped first because the overlay sits at a fixed pixel position and would end up over another
// item.
void CHexEditor::ScrollByRows(int n) {
    if (!isVisible() || view_.VisibleBytes() == 0) return;
    CancelItemEdit();
    const uint64_t k = uint64_t(std::abs(n)) * view_.BytesPerRow(), max = HexAddressSpace::Max();
    if (n < 0) {
        // Stops at the end before anything is shifted. With 16 bytes per row, n = -3 makes k 48,
        // and a top within 48 bytes of Max() stays put together with its cursor.
        if (view_.Top >= max - k) return;
        view_.ShiftViewCache(int64_t(k));
        view_.CursorAddress = view_.CursorAddress > max - k ? max : view_.CursorAddress + k;
    } else {
        view_.ShiftViewCache(-int64_t(k));
        view_.CursorAddress = view_.CursorAddress <= k ? 0 : view_.CursorAddress - k;
    }
    MarkAllRowsDirty();
    ReloadView();
    UpdateWindowTitle();
    Notify();
}

// ---- selection -----------------------------------------------------------------

void CHexEditor::SetSelectionPoints(bool hasAnchor, int anchorRow, int anchorCol, bool hasEnd, int endRow, int endCol) {
    if (hasAnchor) view_.SelAnchor = view_.AddressAt(anchorRow, anchorCol);
    if (hasEnd) view_.SelEnd = view_.AddressAt(endRow, endCol);
    // Both ends belong to the selection, so 0x10 to 0x1F makes 16 bytes, and one cell is a length
    // of 1 rather than 0.
    view_.SelLength = view_.SelectionHigh() - view_.SelectionLow() + 1;
    MarkAllRowsDirty();
    Repaint();
    Notify();
}

void CHexEditor::SelectRange(uint64_t address, uint64_t length) {
    // A zero length leaves the present selection as it is; ClearSelection is the way to remove it.
    if (length == 0) return;
    view_.SelectRange(address, length);
    Repaint();
    Notify();
}

void CHexEditor::ClearSelection() {
    view_.ClearSelection();
    pressX_ = pressY_ = 0;
    Repaint();
    Notify();
}

// ---- mouse ---------------------------------------------------------------------

void CHexEditor::MoveCursorToPoint(const QPoint& p) {
    int row, col;
    view_.CellAt(p.x(), p.y(), &row, &col);
    SetCursor(view_.AddressAt(row, col), uint8_t(view_.SubPositionAt(col)));
    Notify();
}

void CHexEditor::OnMouseButtonPressed(QMouseEvent* event) {
    if (!IsUsable() || event->button() != Qt::LeftButton) return;
    const QPoint p = event->position().toPoint();
    MoveCursorToPoint(p);
    // The point a drag is measured from and anchored at. The press itself leaves the selection
    // alone.
    pressX_ = p.x(), pressY_ = p.y();
    int row, col;
    view_.CellAt(p.x(), p.y(), &row, &col);
    // This decides whether typing, the arrow keys and paste treat the cursor as standing on a
    // character or on a hex digit. SetCursor has already painted with the former value, and just
    // two rows at most, hence the full repaint below.
    view_.CursorInCharColumn = col >= view_.CharColumnStart();
    MarkAllRowsDirty();
    Repaint();
}

void CHexEditor::OnMouseMoved(QMouseEvent* event) {
    if (!IsUsable() || !(event->buttons() & Qt::LeftButton)) return;
    const QPoint p = event->position().toPoint();
    MoveCursorToPoint(p);
    int row, col;
    view_.CellAt(p.x(), p.y(), &row, &col);
    // Once a drag is under way the anchor stays and the end follows the mouse. Normalising runs
    // after the new end is set, and the rows are drawn again with the adjusted range.
    if (view_.Selecting) {
        SetSelectionPoints(false, 0, 0, true, row, col);
        view_.NormaliseSelectionToItems();
        MarkAllRowsDirty();
        Repaint();
    } else if (std::abs(p.x() - pressX_) + std::abs(p.y() - pressY_) > 5) {
        view_.Selecting = true;
        int pressRow, pressCol;
        // The anchor comes from the press point, not from where the mouse is when the threshold is
        // passed. A move of 3 pixels across and 3 down counts as 6 and starts the drag, so a
        // slightly shaky click selects nothing.
        view_.CellAt(pressX_, pressY_, &pressRow, &pressCol);
        SetSelectionPoints(true, pressRow, pressCol, true, pressRow, pressCol);
        view_.NormaliseSelectionToItems();
        autoScrollTimer_.start();
    }
}

// A mouse held still outside the view sends no move events, so the timer polls its position. The
// selection end is set before the scroll because the row and column are translated with the top
// that is still on screen.
void CHexEditor::OnAutoScrollSelectionTimerTimeout() {
    if (!IsUsable() || !view_.Selecting) return;
    const QPoint p = textView_->viewport()->mapFromGlobal(QCursor::pos());
    int row, col;
    view_.CellAt(p.x(), p.y(), &row, &col);
    if (p.y() > height()) {
        SetSelectionPoints(false, 0, 0, true, row, col);
        ScrollByRows(-1);
    } else if (p.y() < 0) {
        SetSelectionPoints(false, 0, 0, true, row, col);
        ScrollByRows(1);
    }
}

void CHexEditor::OnMouseWheelScrolled(QWheelEvent* event) {
    if (!IsUsable() || event->angleDelta().y() == 0) return;
    // The scroll bar is never shown and is kept for the next wheel event. It starts from the
    // middle of its range so that it can move both ways: ending at 497 scrolls 3 rows towards
    // lower addresses, ending at 503 scrolls 3 rows towards higher ones.
    static QScrollBar* stepBar = nullptr;  // turns a wheel event into the platform's number of rows
    if (!stepBar) {
        stepBar = new QScrollBar(Qt::Vertical);
        stepBar->setRange(0, 1000);
    }
    stepBar->setValue(500);
    QCoreApplication::sendEvent(stepBar, event);
    ScrollByRows(500 - stepBar->value());
}

void CHexEditor::OnScrollbarActionTriggered(int action) {
    if (!IsUsable()) return;
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: ScrollByRows(-1); break;
        case QAbstractSlider::SliderSingleStepSub: ScrollByRows(1); break;
        // One row less than a full view, so that a row of the former page stays in sight: with 20
        // visible rows the view moves by 19.
        case QAbstractSlider::SliderPageStepAdd: ScrollByRows(1 - view_.VisibleRows()); break;
        case QAbstractSlider::SliderPageStepSub: ScrollByRows(view_.VisibleRows() - 1); break;
        case QAbstractSlider::SliderToMinimum: GoToStart(); break;
        case QAbstractSlider::SliderToMaximum: GoToEnd(); break;
        // While the slider is dragged, just the top follows and the rows are redrawn. Moving the
        // cursor and reloading wait for OnScrollbarReleased, which keeps dragging quick.
        case QAbstractSlider::SliderMove:
            view_.ResetViewCache();
            view_.Top = uint64_t(std::ceil(float(HexAddressSpace::Max() - view_.VisibleBytes()) *
                                           (float(scrollBar_->sliderPosition()) / 100.0f)));
            MarkAllRowsDirty();
            Repaint();
            break;
        default: break;
    }
}

void CHexEditor::OnScrollbarReleased() {
    // The slider position is a percentage of this span. Position 0 gives address 0, and position
    // 100 gives a top that leaves all but one of the visible rows before the end.
    const double span = double(HexAddressSpace::Max()) - (double(view_.VisibleBytes()) - view_.BytesPerRow());
    uint64_t t = uint64_t(std::ceil(float(span) * (float(scrollBar_->sliderPosition()) / 100.0f)));
    if (t > HexAddressSpace::Max()) t = HexAddressSpace::Max() + 1;
    CancelItemEdit();
    SetCursor(t, 0);
    SetTop(t);
    UpdateWindowTitle();
}

// The overlay is placed in pixels for the old layout, so an open edit is dropped at once. The
// timer restarts with each resize event, and the new size is therefore taken over when the
// resizing pauses.
void CHexEditor::OnSizeChanged() {
    CancelItemEdit();
    addressBox_->setMinimumWidth(24 * addressBox_->fontMetrics().horizontalAdvance(QLatin1Char('0')));
    resizeTimer_.start();
}

void CHexEditor::OnResizeTimerTimeout() {
    view_.ViewWidth = textView_->viewport()->width();
    view_.ViewHeight = textView_->viewport()->height();
    // Reloads only when the new size shows a different number of bytes, so a change of a few
    // pixels causes no read of the target.
    if (view_.VisibleBytes() != uint32_t(view_.Data.size())) ReloadView();
}

// ---- typing --------------------------------------------------------------------

void CHexEditor::OnKeyOtherPressed(QKeyEvent* event) {
    if (!IsUsable()) return;
    const bool backspace = event->key() == Qt::Key_Backspace;
    if (view_.CursorInCharColumn) {
        if (event->text().isEmpty() && !backspace) return;
        const QChar c = backspace ? QChar(0) : event->text().at(0);
        if (!backspace && !c.isPrint()) return;
        const uint8_t byte = uint8_t(c.toLatin1());
        const uint8_t valid = HEX_BYTE_VALID;
        // The byte is queued for the target and also stored in the view, so it appears at once.
        // Each key restarts the 500 ms timer, and a quick run of typing goes out together after
        // its last key. Backspace writes a 0 byte and steps left.
        view_.PendingWrites.append({view_.CursorAddress, QByteArray(1, char(byte))});
        view_.StoreMemoryData(view_.CursorAddress, 1, &byte, &valid);
        view_.MarkBytesChanged(view_.CursorAddress, 1);
        if (backspace) OnKeyLeftPressed();
        else OnKeyRightPressed();
        editUpdateTimer_.start(500);
        Repaint();
        return;
    }
    uint64_t digit = 0;
    const QString text = event->text();
    // A single hex digit opens the overlay with that digit already in place. Backspace and Delete
    // open it on the present value without changing it.
    if (text.size() == 1 && HexEditorInputParseHex(text, &digit)) StartItemEdit(view_.CursorAddress, view_.CursorSub, text);
    else if (backspace || event->key() == Qt::Key_Delete) StartItemEdit(view_.CursorAddress, view_.CursorSub, QString());
}

void CHexEditor::StartItemEdit(uint64_t address, int sub, const QString& typed) {
    const uint64_t item = view_.AlignToItem(address);
    const int i = view_.DisplayIndexOf(address);
    const int row = view_.RowOf(item);
    const int column = view_.HexColumnOf(item + (view_.BigEndian ? 0 : view_.ItemSize - 1), 0);
    uint64_t value = 0;
    const bool valid = view_.ItemValueAt(item, view_.ItemSize, &value);
    // The text position of the cursor's digit, two digits per byte in display order. With value
    // 12345678, display index 1, the high digit and A typed, p is 2, the text becomes 12A45678 and
    // the cursor goes on to 3. An item without a valid value starts with the typed digit alone.
    int p = sub + 2 * i;
    QString text;
    if (valid) {
        text = QStringLiteral("%1").arg(value, 2 * view_.ItemSize, 16, QLatin1Char('0')).toUpper();
        if (!typed.isEmpty() && p >= 0 && p < text.size()) text[p] = typed.at(0).toUpper();
    } else {
        text = typed;
    }
    if (!typed.isEmpty() || p + 1 == text.size()) ++p;
    overlay_->Commit = overlay_->LastDigitTyped = false;
    overlay_->CarryText.clear();
    // Stays 0 until the text and focus are set. Should the edit end in between,
    // OnItemEditingFinished finds no item and no flag and just returns the focus.
    overlay_->ItemAddress = 0;
    // H demands a hex digit at each place, two per byte, so a 4-byte item takes exactly 8.
    overlay_->setInputMask(QString(2 * view_.ItemSize, QLatin1Char('H')));
    overlay_->setMaxLength(2 * view_.ItemSize);
    overlay_->setText(text);
    overlay_->setFocus();
    overlay_->ItemAddress = item;
    overlay_->show();
    const QMargins m = overlay_->textMargins();
    overlay_->setFixedSize(2 * (m.left() + view_.CharWidth * view_.ItemSize) + 5,
                           view_.LineHeight + 4);
    // OnItemEditingFinished divides this position by the line height and character width to find
    // the row and column again, so both must be changed together.
    overlay_->move(view_.TextMargin + view_.CharWidth * column, row * view_.LineHeight);
    const int maxLength = overlay_->maxLength();
    // The typed digit completed the item, or the edit opened on its last digit. This sets up by
    // hand the state that OnCursorPosChanged makes during typing, so that the next digit runs on
    // into the following item.
    if (p == maxLength) {
        overlay_->LastDigitTyped = true;
        overlay_->CompleteText = overlay_->text();
        p = maxLength - 1;
    }
    overlay_->setCursorPosition(p);
}

// Drops the edit without writing. Whatever moves or resizes the view calls this first.
void CHexEditor::CancelItemEdit() {
    if (!overlay_ || !overlay_->isVisible()) return;
    overlay_->Commit = overlay_->LastDigitTyped = false;
    overlay_->CarryText.clear();
    overlay_->ItemAddress = 0;
    overlay_->Closing = true;  // the Closed() that hiding may cause writes nothing
    overlay_->hide();
}

void CHexEditor::OnItemEditingFinished() {
    Repaint();
    if (view_.LineHeight == 0 || view_.CharWidth == 0 || view_.ItemSize == 0) return;
    // No item and neither flag set means there is nothing to write and no cursor to place. An
    // Escape on an open item does go on below: the cursor moves to the digit where editing
    // stopped, but nothing is queued.
    if (overlay_->ItemAddress == 0 && !overlay_->Commit && !overlay_->LastDigitTyped) {
        GuiUtil::FocusAfterEdit(textView_, textView_);
        return;
    }
    // OnAddrBoxEditingFinished ignores its signal while this is false, so the focus changes below
    // cannot set off a jump to the address in the box.
    addressBoxReady_ = false;
    // Copied because StartItemEdit clears CarryText before the next item is opened.
    const QString carry = overlay_->CarryText;
    const int row = overlay_->y() / view_.LineHeight;
    // Tested for being negative first, since integer division would round a small negative offset
    // to column 0 instead of -1.
    const int col0 = overlay_->x() - view_.TextMargin < 0 ? -1 : (overlay_->x() - view_.TextMargin) / view_.CharWidth;
    const uint64_t h = overlay_->ItemAddress;
    const int col = col0 + overlay_->cursorPosition();
    uint64_t cursor = view_.AddressAt(row, col);
    uint8_t sub = uint8_t(view_.SubPositionAt(col));
    const uint64_t max = HexAddressSpace::Max(), s = view_.ItemSize;
    // n is the start of the next item and o the byte it shows first. For a 4-byte item at 0x1000,
    // n is 0x1004, and o is 0x1007 in little-endian order or 0x1004 in big-endian order. Both stop
    // at Max() instead of wrapping.
    const uint64_t n = h > max - s ? max : h + s;
    const uint64_t o = view_.BigEndian ? n : (n > max - (s - 1) ? max : n + s - 1);
    if (overlay_->LastDigitTyped && !carry.isEmpty()) cursor = o, sub = 0;
    view_.CursorAddress = cursor, view_.CursorSub = sub;
    GuiUtil::FocusAfterEdit(textView_, textView_);
    if (overlay_->Commit || overlay_->LastDigitTyped) {
        bool ok = false;
        const uint64_t value = overlay_->text().toULongLong(&ok, 16);
        QByteArray bytes(int(s), '\0');
        // Spreads the value in target byte order: 12345678 becomes 78 56 34 12 in little-endian
        // order and 12 34 56 78 in big-endian order.
        for (uint64_t k = 0; k < s; ++k) {
            const uint8_t b = uint8_t(value >> (8 * k));  // least significant first
            bytes[qsizetype(view_.BigEndian ? s - 1 - k : k)] = char(b);
        }
        view_.PendingWrites.append({h, bytes});
        editUpdateTimer_.start(500);
        const QByteArray valid(bytes.size(), char(HEX_BYTE_VALID));
        view_.StoreMemoryData(h, s, reinterpret_cast<const uint8_t*>(bytes.constData()),
                              reinterpret_cast<const uint8_t*>(valid.constData()));
        view_.MarkBytesChanged(h, s);
    }
    overlay_->ItemAddress = 0;
    // Comes after the finished item has been read from the overlay and stored, because the same
    // overlay is filled anew here.
    if (overlay_->LastDigitTyped && !carry.isEmpty()) StartItemEdit(o, 0, carry.right(1));
    addressBoxReady_ = true;
    MarkAllRowsDirty();
    Repaint();
}

// Sends the bytes queued by both ways of typing once the keys have rested for the delay.
void CHexEditor::OnEditUpdateTimerTimeout() {
    view_.FlushPendingWrites();
    UpdateActionStates();
}

// ---- paste ---------------------------------------------------------------------

void CHexEditor::PasteClipboard() {
    if (!IsUsable()) return;
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    if (!mime || mime->formats().isEmpty()) return;
    QString format;
    // Text is preferred and pasted as its raw bytes, not read as hex digits: the text 41 writes
    // the two bytes 0x34 and 0x31.
    if (mime->hasFormat(QStringLiteral("text/plain"))) format = QStringLiteral("text/plain");
    else if (mime->hasFormat(QStringLiteral("application/octet-stream"))) format = QStringLiteral("application/octet-stream");
    if (format.isEmpty()) {
        if (view_.Api.ShowMessage)
            view_.Api.ShowMessage(tr("Cannot paste clipboard contents: unsupported content type"), 2);
        return;
    }
    QByteArray bytes = mime->data(format);
    // In the hex column a paste starts at the beginning of the item, whichever of its bytes the
    // cursor is on.
    const uint64_t address = view_.CursorInCharColumn ? view_.CursorAddress : view_.AlignToItem(view_.CursorAddress);
    if (bytes.isEmpty()) return;
    // A paste never runs past the end of the address space nor writes more than a megabyte at once.
    constexpr qsizetype kMaxPaste = 1 << 20;
    // With a full 64-bit address space and address 0 this sum wraps to 0, which the next line
    // takes as no limit. With Max() 0xFFFFFFFF and address 0xFFFFFFF0 it is 16.
    const uint64_t room = HexAddressSpace::Max() - address + 1;
    const qsizetype allowed = qsizetype(std::min<uint64_t>({uint64_t(bytes.size()), room ? room : ~0ull, kMaxPaste}));
    if (allowed < bytes.size()) {
        if (view_.Api.ShowMessage)
            view_.Api.ShowMessage(tr("Paste cut to %1 of %2 bytes: the clipboard holds more than fits at 0x%3")
                                      .arg(allowed)
                                      .arg(bytes.size())
                                      .arg(address, 0, 16),
                                  1);
        bytes.truncate(allowed);
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A paste is written at once in one call and does not wait for the edit timer.
    view_.WriteTargetMemory(address, uint64_t(bytes.size()), reinterpret_cast<const uint8_t*>(bytes.constData()));
    QApplication::restoreOverrideCursor();
}

// ---- address box and history ---------------------------------------------------

void CHexEditor::AddAddressBoxItem(const QString& text) {
    const QString normal = NormaliseAddressText(text);
    addressBox_->lineEdit()->setText(normal);
    QStringList list;
    for (int i = 0; i < addressBox_->count(); ++i) list << addressBox_->itemText(i);
    if (list.contains(normal)) list.removeAll(normal);
    else if (list.size() > 9) list.removeLast();
    list.prepend(normal);
    // Clearing and refilling the box changes its text and index. The flag keeps
    // OnAddrBoxEditingFinished from taking that for an entry by the user.
    addressBoxReady_ = false;
    addressBox_->clear();
    for (const QString& item : std::as_const(list)) addressBox_->addItem(NormaliseAddressText(item));
    addressBox_->setCurrentIndex(0);
    addressBoxReady_ = true;
}

void CHexEditor::OnAddrBoxEditingFinished() {
    if (!IsUsable() || !addressBoxReady_) return;
    textView_->setFocus();
    // The text is evaluated as it was typed, not in its normalised form. It enters the list before
    // it is evaluated, so one that does not evaluate is still there to be corrected.
    const QString text = addressBox_->currentText();
    AddAddressBoxItem(text);
    uint64_t address = 0;
    int32_t size = 0;
    const bool ok = view_.Api.EvalAddressText ? view_.Api.EvalAddressText(text, &address, &size) == 0
                                              : HexEditorInputParseHex(text, &address);
    if (!ok) return;
    GotoAddress(address, true, true);
    if (size != 0) SelectRange(address, uint64_t(size));
    MarkAllRowsDirty();
    Repaint();
}

// The address becomes the first byte of the first row, without rounding to a row boundary.
void CHexEditor::GotoAddress(uint64_t address, bool moveCursor, bool remember) {
    if (address > HexAddressSpace::Max()) address = HexAddressSpace::Max() + 1;
    CancelItemEdit();
    if (moveCursor) SetCursor(address, 0);
    if (remember) {
        // Must run before SetTop, as it records the view being left. Repeated jumps from the same
        // top are stored once, so that each step back really moves the view.
        if (GoBackHistory.isEmpty() || GoBackHistory.last() != view_.Top) GoBackHistory.append(view_.Top);
        UpdateActionStates();
    }
    SetTop(address);
    UpdateWindowTitle();
}

void CHexEditor::OnActionGoBackTriggered() {
    if (!IsUsable()) return;
    if (GoBackHistory.isEmpty()) {
        toolBar_->update();
        return;
    }
    // The entry is removed and the present top is not recorded, so repeated calls walk further
    // back. The history holds tops and no cursor positions, which is why the cursor lands on the
    // first byte of the restored view.
    uint64_t b = GoBackHistory.takeLast();
    if (b > HexAddressSpace::Max()) b = HexAddressSpace::Max() + 1;
    CancelItemEdit();
    SetCursor(b, 0);
    SetTop(b);
    UpdateWindowTitle();
    UpdateActionStates();
    toolBar_->update();
}
