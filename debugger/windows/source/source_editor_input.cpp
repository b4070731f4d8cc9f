// Events of the canvas and the editor: paint, mouse, wheel, focus and keys, the
// view-mode cursor keys and editing through the edit buffer.
#include <QAbstractSlider>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QWheelEvent>

#include <functional>

#include "device.h"
#include "file_finder.h"
#include "input_observer.h"
#include "source_edit_buffer.h"
#include "source_editor.h"
#include "sysvar.h"
#include "text_util.h"
#include "tool_tip.h"

// Two switches split the events by need. Paint and key presses are handled even with no document,
// while the mouse, wheel and focus cases below run only once there is at least one view line.
// Paint and keys return their handler's answer, so a key the editor refuses continues to the
// widget; the later cases return false and leave the event to Qt as well.
bool CSourceEditor::eventFilter(QObject* watched, QEvent* event) {
    const bool onCanvas = watched == canvas_;
    switch (event->type()) {
    case QEvent::Paint:
        if (onCanvas) return OnPaint(canvas_);
        break;
    case QEvent::KeyPress:
        // A key brought to the canvas as its window's focus widget is the user's also
        // before the window's activation has come back: a click into a window that is
        // not active asks the X server for the focus, and keys typed right after the
        // click come ahead of the answer.
        if (onCanvas && (HasFocus() || canvas_->window()->focusWidget() == canvas_))
            return OnKeyPressed(static_cast<QKeyEvent*>(event));
        break;
    default: break;
    }
    if (doc_.ViewLineCount() == 0) return false;
    // The right button's press has asked for the menu already: the mouse's
    // context-menu event that follows is used up here, or the window would show
    // a second menu (the menu key's request still climbs to the window).
    if (onCanvas && event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Mouse)
        return true;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (onCanvas) OnMouseButtonClicked(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseButtonDblClick:
        if (onCanvas) OnMouseButtonDoubleClicked(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseMove:
        if (onCanvas) OnMouseMoved(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::Wheel:
        // Only a wheel event addressed to the editor itself scrolls; one still addressed to the
        // canvas is let through untouched, so a turn that climbs from canvas to editor counts
        // once.
        if (watched == this) OnMouseWheelScrolled(static_cast<QWheelEvent*>(event));
        break;
    case QEvent::FocusOut:
        // The timer runs only while the canvas has the focus. Other methods test isActive() before
        // restarting it, so that a key or wheel turn restarts the blink interval but never starts
        // blinking in an unfocused editor.
        if (onCanvas) blinkTimer_->stop();
        break;
    case QEvent::FocusIn:
        if (onCanvas) blinkTimer_->start();
        break;
    default: break;
    }
    return false;
}

// ---- mouse ------------------------------------------------------------------------------------

void CSourceEditor::OnMouseButtonClicked(const QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    const int row = GetViewLineAtY(p.y());
    // A click on the indicator of a line with code is used up here: the cursor, the selection and
    // the context menu stay out of it. In the same column beside a line without code, the click
    // falls through and is treated like any other.
    if (indicators_ && row != -1 && IsInIndicatorColumn(p) && LineHasCode(row)) {
        ToggleLineExpansion(row);
        return;
    }
    if (row != -1) {
        MoveCursorToPoint(p);
        if (event->buttons() & Qt::LeftButton) {
            // Modifiers come from both the application's keyboard state and the event, so Shift or
            // Alt counts if either reports it.
            const Qt::KeyboardModifiers modifiers = QApplication::keyboardModifiers() | event->modifiers();
            if (modifiers & Qt::ShiftModifier) {
                // The existing anchor is kept and only the end moves, whereas a plain click below
                // sets a new anchor.
                ExtendSelectionTo(p);
            } else if (p.x() < GetTextLeft() - 2) {
                selection_.Clear();
                UpdateCanvas();
            } else {
                const bool alt = modifiers & Qt::AltModifier;
                const QPoint at = SelectionPointAt(p, alt);
                // Anchor and end start at the same point, which IsEmpty() treats as no selection.
                // Dragging then moves the end through ExtendSelectionTo. Alt held at the press
                // decides that this is a block selection.
                selection_ = SRC_SELECTION{alt, at.x(), at.y(), at.x(), at.y()};
                UpdateCanvas();
                emit TextSelectionChanged();
            }
        }
    }
    // Stands outside the row test, so the menu is also requested below the last line. A right
    // click on a row has moved the cursor there by now but has left the selection alone.
    if (event->buttons() & Qt::RightButton) emit CustomContextMenuRequested(p);
}

void CSourceEditor::OnMouseButtonDoubleClicked(const QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (IsInIndicatorColumn(p)) {
        // Qt delivers the second press of a quick pair as a double click instead of a press.
        // Passing it on makes two fast clicks on an indicator toggle twice.
        OnMouseButtonClicked(event);
        return;
    }
    if (!(event->buttons() & Qt::LeftButton)) return;
    const int line = GetViewLineAtY(p.y());
    const int column = GetColumnAtPoint(p, false, true);
    // The column under the mouse is a display column, so the word is looked up in text with its
    // tabs expanded. With a tab width of 4, a line of one tab and "foo" has the word at start 4,
    // length 3, which SelectRange can use directly as columns.
    const QString text = UtilExpandTabs(doc_.LineText(line).toString(), tabWidth_, 0);
    int start = 0, length = 0;
    UtilGetWordAt(text, column, &start, &length);
    SelectRange(QPoint(start, line), length);
    UpdateCanvas();
}

void CSourceEditor::OnMouseMoved(const QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    const Qt::CursorShape shape = IsInIndicatorColumn(p) ? Qt::ArrowCursor : Qt::IBeamCursor;
    if (canvas_->cursor().shape() != shape) canvas_->setCursor(shape);
    if (event->buttons() & Qt::LeftButton) {
        MoveCursorToPoint(p);
        // A drag that strays into the indicator column still moves the cursor to that row, but the
        // selection keeps its last end until the mouse is back over the text or line numbers.
        if (!IsInIndicatorColumn(p)) ExtendSelectionTo(p);
        UpdateCanvas();
    }
}

void CSourceEditor::OnMouseWheelScrolled(const QWheelEvent* event) {
    if (blinkTimer_->isActive()) blinkTimer_->start();
    // The larger axis picks the bar, and a tie goes to the vertical one: a delta of (120, 120)
    // scrolls rows.
    const bool horizontal = std::abs(event->angleDelta().x()) > std::abs(event->angleDelta().y());
    QAbstractSlider* bar = horizontal ? hScrollBar_ : vScrollBar_;
    if (bar) {
        // The bar gets its own copy because the received event is const, while sending an event
        // changes its accepted state.
        QWheelEvent copy(event->position(), event->globalPosition(), event->pixelDelta(), event->angleDelta(),
                         event->buttons(), event->modifiers(), event->phase(), event->inverted());
        QApplication::sendEvent(bar, &copy);
    }
    CToolTip::Instance()->HideLater();
}

// ---- keys -------------------------------------------------------------------------------------

void CSourceEditor::SendKey(int key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(), false, 1);
    OnKeyPressed(&event);
}

bool CSourceEditor::OnKeyPressed(QKeyEvent* event) {
    if (blinkTimer_->isActive()) blinkTimer_->start();
    // Navigation is sorted out first, so the edit restrictions below never stop the user from
    // moving or selecting. Returning false leaves the key unconsumed; true means it was used or is
    // waiting.
    if (!CInput::IsEditKey(event)) return OnKeyPressedViewMode(event);
    const qint64 restrict = qint64(SYSVAR_GetValueU64(PREF_RESTRICT_SRC_EDIT));
    if (restrict == 2) return false;
    const CDevice* device = CDevice::GetInstance();
    // Setting 1 blocks edit keys only while a device is connected; 2, tested above, blocks them at
    // all times.
    if (restrict == 1 && device && device->connected.load()) return false;
    if (CFileFinder::Instance()->IsResolvedSourcePath(path_) && NeedsEditConfirmation()) {
        // A No given without asking stands for the document: its later keys are
        // dropped with no question, and no log line, of their own.
        if (editRefusals_.contains(fileNo_)) return true;
        // The key that asks and the keys after it wait for the answer.
        keysAwaitingAnswer_.append(std::make_shared<QKeyEvent>(event->type(), event->key(), event->modifiers(),
                                                               event->text(), event->isAutoRepeat(),
                                                               ushort(event->count())));
        // The key is stored before the question is put, so it is already among the waiting keys
        // whenever the answer arrives.
        AskToEdit();
        return true;
    }
    return OnKeyPressedEditMode(event);
}

bool CSourceEditor::OnKeyPressedViewMode(const QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_A:
        if (event->modifiers() & Qt::ControlModifier) OnActionSelectAllTriggered();
        return true;
    case Qt::Key_Home:
    case Qt::Key_End: OnHomeEndKeyPressedViewMode(event); return true;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down: OnArrowKeyPressedViewMode(event); return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: OnPageKeyPressedViewMode(event); return true;
    default: return false;
    }
}

namespace {
// The common frame of the movement keys: a selection started or cleared before,
// extended after.
class MoveFrame {
public:
    MoveFrame(CSourceEditor* editor, const QKeyEvent* event, SRC_SELECTION& selection, std::function<void()> update)
        : editor_(editor), selection_(selection), update_(std::move(update)) {
        shift_ = event->modifiers() & Qt::ShiftModifier;
        alt_ = event->modifiers() & Qt::AltModifier;
        // A removed cursor has line -1. It is put back at the execution point first, so that the
        // movement and any new anchor start from there.
        if (editor->GetCursor().y() < 0) editor->MoveCursorToPc();
        if (shift_) {
            if (selection_.IsEmpty()) {
                const QPoint c = editor->GetCursor();
                // The anchor is the cursor position before the move. Shift+Down from (3, 5) to (3,
                // 6) gives anchor (3, 5) here and end (3, 6) in the destructor. The handler must
                // therefore create its frame before it moves the cursor.
                selection_ = SRC_SELECTION{alt_ || selection_.block, c.x(), c.y(), c.x(), c.y()};
                update_();
                emit editor->TextSelectionChanged();
            }
        } else {
            // Clearing resets the block flag too, so a later Shift move starts a stream selection
            // unless Alt is held.
            selection_.Clear();
            update_();
        }
    }
    // Runs on every way out of the key handler, early returns included, and reads the cursor the
    // move has left. Once a selection is a block it stays one, even if Alt is released while Shift
    // moves go on.
    ~MoveFrame() {
        if (!shift_) return;
        if (selection_.anchorColumn < 0 || selection_.anchorLine < 0) selection_.anchorColumn = selection_.anchorLine = 0;
        const QPoint c = editor_->GetCursor();
        selection_.endColumn = c.x();
        selection_.endLine = c.y();
        selection_.block = alt_ || selection_.block;
        update_();
        emit editor_->TextSelectionChanged();
    }
    bool BlockExtend() const { return shift_ && (alt_ || selection_.block); }

private:
    CSourceEditor* editor_;
    SRC_SELECTION& selection_;
    std::function<void()> update_;
    bool shift_ = false, alt_ = false;
};
}  // namespace

void CSourceEditor::VerticalMove(int line, bool blockExtend) {
    int column = preferredColumn_;
    if (!blockExtend) column = std::min(column, doc_.LineWidth(line));
    column = std::max(column, 0);
    cursorColumn_ = column;
    cursorLine_ = line;
    ScrollToColumn(column);
    UpdateCanvas();
    emit CursorPositionChanged(QPoint(column, line));
}

void CSourceEditor::OnArrowKeyPressedViewMode(const QKeyEvent* event) {
    MoveFrame frame(this, event, selection_, [this] { UpdateCanvas(); });
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Up:
        // Ctrl scrolls one row and leaves the cursor where it is. It returns before
        // EnsureCursorVisible, which could pull the view straight back to the cursor.
        if (ctrl) {
            if (vScrollBar_) vScrollBar_->setValue(std::max(vScrollBar_->value() - 1, 0));
            CToolTip::Instance()->HideLater();
            return;
        }
        if (cursorLine_ > 0) VerticalMove(cursorLine_ - 1, frame.BlockExtend());
        EnsureCursorVisible();
        return;
    case Qt::Key_Down:
        if (ctrl) {
            if (vScrollBar_) vScrollBar_->setValue(std::min(vScrollBar_->value() + 1, vScrollBar_->maximum()));
            CToolTip::Instance()->HideLater();
            return;
        }
        if (cursorLine_ < doc_.ViewLineCount() - 1) VerticalMove(cursorLine_ + 1, frame.BlockExtend());
        EnsureCursorVisible();
        return;
    case Qt::Key_Left:
        if (ctrl) MoveCursorWordLeft();
        else MoveCursorLeft(frame.BlockExtend());
        EnsureCursorVisible();
        return;
    case Qt::Key_Right:
        if (ctrl) MoveCursorWordRight();
        else MoveCursorRight(frame.BlockExtend());
        EnsureCursorVisible();
        return;
    default: return;
    }
}

void CSourceEditor::OnPageKeyPressedViewMode(const QKeyEvent* event) {
    MoveFrame frame(this, event, selection_, [this] { UpdateCanvas(); });
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const int page = vScrollBar_ ? vScrollBar_->pageStep() : 0;
    const bool up = event->key() == Qt::Key_PageUp;
    if (ctrl) {
        if (up) MoveCursorToFirstVisibleLine();
        else MoveCursorToLastVisibleLine();
        return;
    }
    if (page != 0 && vScrollBar_) {
        // The view and the cursor move by the same page, each limited to its own range, so the
        // cursor keeps its place in the window except near the ends of the document.
        vScrollBar_->setValue(std::clamp(vScrollBar_->value() + (up ? -page : page), 0, vScrollBar_->maximum()));
        CToolTip::Instance()->HideLater();
    }
    const int target = up ? std::max(cursorLine_ - page, 0) : std::min(cursorLine_ + page, doc_.ViewLineCount() - 1);
    // With no view lines, count - 1 is -1 and paging down would aim at line -1; the outer max
    // turns that into 0.
    VerticalMove(std::max(target, 0), frame.BlockExtend());
}

void CSourceEditor::OnHomeEndKeyPressedViewMode(const QKeyEvent* event) {
    MoveFrame frame(this, event, selection_, [this] { UpdateCanvas(); });
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (event->key() == Qt::Key_Home) {
        if (ctrl) MoveCursorToDocumentStart();
        else MoveCursorToLineStart();
    } else {
        if (ctrl) MoveCursorToDocumentEnd();
        else MoveCursorToLineEnd();
    }
    EnsureCursorVisible();
}

void CSourceEditor::EnsureCursorVisible() {
    const int r = cursorLine_ - FirstVisibleLine();
    const int n = GetVisibleRowCount();
    blinkPhase_ = 1;
    if (blinkTimer_->isActive()) blinkTimer_->start();
    // A cursor in view or one row above it needs only a small scroll, with margin 0. A farther one
    // gets a margin of a quarter of the window: with 40 rows visible from row 100, row 99 is a
    // small step, while row 160 is scrolled to with a margin of 10.
    if (r >= -1 && r < n) {
        ScrollToViewLine(cursorLine_, 0);
        ScrollToColumn(cursorColumn_, 0);
    } else {
        ScrollToViewLine(cursorLine_, n / 4);
        ScrollToColumn(cursorColumn_);
    }
}

// ---- editing ----------------------------------------------------------------------------------

QPoint CSourceEditor::ToBufferPos(int column, int viewLine) const {
    const SRC_VIEW_LINE& line = doc_.Line(viewLine);
    if (line.textStart < 0) return QPoint(column, viewLine);
    return QPoint(doc_.CharIndexOfColumn(viewLine, column), line.lineNumber - 1);
}

namespace {
int BufferPosition(QTextDocument* document, const QPoint& pos) {
    const QTextBlock block = document->findBlockByNumber(pos.y());
    if (!block.isValid()) return document->characterCount() - 1;
    // A block's length includes its separator, so "abc" has length 4 and the character is limited
    // to 3, the end of the text. Without this, a column past the line end would land in the next
    // line.
    return block.position() + std::clamp(pos.x(), 0, block.length() - 1);
}
}  // namespace

QPoint CSourceEditor::FromBufferPos(int block, int charIndex) {
    const int row = doc_.ViewLineOfDocLine(block + 1);
    return QPoint(doc_.ColumnOfCharIndex(row, charIndex), row);
}

void CSourceEditor::SyncEditBufferCursor() {
    CSourceEditBuffer* buffer = GetEditBuffer();
    QTextDocument* document = buffer->Document();
    QTextCursor cursor(document);
    if (!SelectionEmpty()) {
        // The first setPosition places the anchor and the second, with KeepAnchor, the end. A
        // backward selection thus stays backward in the buffer.
        cursor.setPosition(BufferPosition(document, ToBufferPos(selection_.anchorColumn, selection_.anchorLine)));
        cursor.setPosition(BufferPosition(document, ToBufferPos(selection_.endColumn, selection_.endLine)),
                           QTextCursor::KeepAnchor);
    } else {
        cursor.setPosition(BufferPosition(document, ToBufferPos(cursorColumn_, cursorLine_)));
    }
    buffer->cursor = cursor;
}

void CSourceEditor::SyncCursorFromEditBuffer() {
    const QTextCursor& cursor = GetEditBuffer()->cursor;
    const QPoint pos = FromBufferPos(cursor.blockNumber(), cursor.positionInBlock());
    // Must compare before cursorColumn_ is overwritten. An edit that leaves the column as it was
    // also leaves the column remembered for vertical moves.
    if (pos.x() != cursorColumn_) preferredColumn_ = pos.x();
    cursorLine_ = pos.y();
    cursorColumn_ = std::clamp(pos.x(), 0, doc_.LineWidth(pos.y()));
    const bool block = selection_.block;
    if (cursor.hasSelection()) {
        const QTextBlock anchorBlock = cursor.document()->findBlock(cursor.anchor());
        const QPoint anchor = FromBufferPos(anchorBlock.blockNumber(), cursor.anchor() - anchorBlock.position());
        selection_ = SRC_SELECTION{block, anchor.x(), anchor.y(), pos.x(), pos.y()};
    } else {
        // With nothing selected, anchor and end both follow the cursor, and the block flag is
        // carried over in either case.
        selection_ = SRC_SELECTION{block, pos.x(), pos.y(), pos.x(), pos.y()};
    }
}

void CSourceEditor::ApplyKeyToBlockSelection(const QKeyEvent* event) {
    CSourceEditBuffer* buffer = GetEditBuffer();
    QTextDocument* document = buffer->Document();
    QTextCursor& cursor = buffer->cursor;
    // Groups the edits of all the lines, so that one undo takes back the whole key.
    cursor.beginEditBlock();
    const SRC_ORDERED_SELECTION o = GetOrderedSelection();
    const int left = o.startColumn, right = o.endColumn;
    // The ordered end line of a block is one past its last, so this is the number of lines
    // covered.
    const int lines = o.endLine - o.startLine;
    const bool anchorAbove = selection_.anchorLine < selection_.endLine;
    int blockNumber = doc_.Line(o.startLine).lineNumber - 1;
    for (int k = 0; k < lines; ++k) {
        const QTextBlock block = document->findBlockByNumber(blockNumber);
        if (!block.isValid()) break;
        const int row = doc_.ViewLineOfDocLine(blockNumber + 1);
        const int length = block.length() - 1;
        // A line shorter than the block takes the key at its end: with 3 characters and a block
        // from column 6 to 8, both indices become 3 and nothing is selected there.
        const int li = std::min(doc_.CharIndexOfColumn(row, left), length);
        const int ri = std::min(doc_.CharIndexOfColumn(row, right), length);
        cursor.setPosition(block.position() + li);
        cursor.setPosition(block.position() + ri, QTextCursor::KeepAnchor);
        buffer->ApplyKey(event, cursor);
        // Counted from where the key left the cursor, not from the old number. If a key splits
        // block 4 and leaves the cursor in block 5, the next line to edit is block 6.
        blockNumber = cursor.blockNumber() + 1;
    }
    cursor.endEditBlock();
    // The block stays selected over the same lines at the column the key left.
    const int last = cursor.blockNumber();
    // Typing a character over a three-line block that ends in block 6 gives last 6 and first 4.
    // The result is a block of no width over the three lines; it does not count as empty because
    // its lines differ, so the next key edits all three again.
    const int first = std::max(last - (lines - 1), 0);
    const int column = cursor.positionInBlock();
    const QPoint top(column, first), bottom(column, last);
    cursor.setPosition(BufferPosition(document, anchorAbove ? top : bottom));
    cursor.setPosition(BufferPosition(document, anchorAbove ? bottom : top), QTextCursor::KeepAnchor);
}

// Replays a buffer change on the shown document. Buffers of other files are kept as well, and the
// sender test stops their changes from reaching this text.
void CSourceEditor::OnBufferTextReplaced(int pos, int removed, const QString& added) {
    if (sender() != editBuffers_.value(fileNo_)) return;
    // Line numbers may move: expansions are taken down and requested again after the key.
    if (doc_.ExpandedCount() > 0)
        for (int i = 0; i < doc_.ViewLineCount(); ++i)
            if (doc_.Line(i).expanded) doc_.RemoveExpansion(i);
    instTexts_.clear();
    // These colours are keyed by document line and would sit on the wrong text once lines move.
    lineHighlights_.clear();
    // The same offsets are applied to both texts, which is right only if document and buffer
    // agreed before the change.
    doc_.ReplaceText(pos, removed, added);
}

bool CSourceEditor::OnKeyPressedEditMode(const QKeyEvent* event) {
    // While earlier keys still wait, a new one joins them even if the buffer is ready by now;
    // otherwise it would overtake them and the text would come out in the wrong order.
    if (!queuedKeys_.isEmpty() || !EnsureEditBuffer()) {
        queuedKeys_.append(std::make_shared<QKeyEvent>(event->type(), event->key(), event->modifiers(), event->text(),
                                                       event->isAutoRepeat(), ushort(event->count())));
        return true;
    }
    CSourceEditBuffer* buffer = GetEditBuffer();
    const int before = doc_.DocLineCount();
    SyncEditBufferCursor();
    const QPoint scroll(hScrollBar_ ? hScrollBar_->value() : 0, vScrollBar_ ? vScrollBar_->value() : 0);
    const bool undoRedo = event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo);
    // Undo and redo act on the whole document, so they go to the buffer once instead of once per
    // line of the block.
    if (selection_.block && !SelectionEmpty() && !undoRedo) ApplyKeyToBlockSelection(event);
    else buffer->ApplyKey(event, buffer->cursor);
    // Comes before the cursor is read back, because view lines include expanded rows and any that
    // return here shift the lines below them.
    RestoreLineExpansions();
    SyncCursorFromEditBuffer();
    const int after = doc_.DocLineCount();
    UpdateScrollBars();
    // The old scroll position is restored after the bars have their new ranges, so the view holds
    // still and EnsureCursorVisible moves it only as far as the cursor needs.
    if (hScrollBar_) hScrollBar_->setValue(scroll.x());
    if (vScrollBar_) vScrollBar_->setValue(scroll.y());
    CToolTip::Instance()->HideLater();
    EnsureCursorVisible();
    UpdateCanvas();
    EDIT_EVENT edit;
    edit.lineDelta = after - before;
    edit.kind = edit.lineDelta > 0 ? 1 : edit.lineDelta < 0 ? 2 : 0;
    edit.viewLine = edit.kind == 0 ? 0 : cursorLine_ - edit.lineDelta;
    emit DocumentEdited(edit);
    if (buffer->Document()) emit DocumentStateChanged(fileNo_, HasUnsavedChanges(fileNo_));
    return true;
}
