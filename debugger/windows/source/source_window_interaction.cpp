// The source window's reactions to the mouse over its parts: the delayed tool
// tips over the editor (a value under the mouse or the selection, a register,
// a line whose code is not loaded yet), the font-size pop-up on Ctrl+wheel,
// the tab-list menu, and the tab kept visible when the window narrows.
#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QFontMetrics>
#include <QMimeData>
#include <QPainter>
#include <QMenu>
#include <QMouseEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include "core_layer.h"
#include "disassembly_window.h"
#include "elfw_func_lookup.h"
#include "elfw_src_queries.h"
#include "expr_operands.h"
#include "gui_widgets.h"
#include "expression.h"
#include "font_size_widget.h"
#include "msg_catalogue.h"
#include "preference_fonts.h"
#include "register_services.h"
#include "source_editor.h"
#include "source_inst_text.h"
#include "source_lexer.h"
#include "source_window.h"
#include "symbol.h"
#include "text_util.h"
#include "sysvar.h"
#include "tool_tip.h"
#include "popup_menu.h"

namespace {

// Stands for "no address", so that address 0 stays usable as a real one. ShowLineMarkerToolTip
// gives it to rows without code.
constexpr uint64_t kSourceWindowInteractionNoAddr = ~0ull;

// The tool tip is a shared instance, so it is hidden before its title and rows are replaced and
// then shown at the mouse's present screen position.
void ShowTipRows(const SymbolToolTip& rows) {
    CToolTip* tip = CToolTip::Instance();
    tip->Hide();
    tip->Title = rows.title;
    tip->SetLines(rows.labels, rows.values);
    tip->ShowAt(QCursor::pos(), 0);
}

}  // namespace

// Sees the events of the watched widgets before they do. Most cases call a handler and fall
// through to the base filter, so the widget still gets the event; returning true swallows it,
// which happens here just for some presses.
bool CSourceWindow::eventFilter(QObject* watched, QEvent* event) {
    const bool onEditor = watched == editor_->Canvas() || watched == editor_;
    QTabBar* tabBar = tabWidget_->tabBar();
    // Child widgets of the tab bar, such as close buttons, count as the tab bar too. The
    // isWidgetType test is what makes the cast to QWidget in the press case valid.
    const bool onTabBar = watched == tabBar || (watched->isWidgetType() && watched->parent() == tabBar);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (onTabBar || onEditor) {
            // The focus a press gives may close the tab whose close button it is on.
            const QPointer<QObject> alive(watched);
            OnMouseButtonClicked(watched, static_cast<QMouseEvent*>(event));
            // Passing the press on to a deleted or hidden child would reach a dead object or a
            // button no longer shown, so it ends here. The test of alive must come first, since
            // the others dereference watched.
            if (!alive || (onTabBar && watched != tabBar && !static_cast<QWidget*>(watched)->isVisible())) return true;
            // A press on the selected word keeps the selection: it may be dragged out.
            if (onEditor && dragArmed_) return true;
        }
        break;
    case QEvent::MouseButtonDblClick:
        if (onEditor) OnMouseButtonDoubleClicked(watched, static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseButtonRelease:
        if (onEditor) OnMouseButtonReleased(watched, static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseMove:
        if (onEditor) OnMouseMoved(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::Leave:
        // Leave events of the window's parts are ignored; while the mouse moves, OnMouseMoved
        // checks the canvas bounds instead.
        if (watched == this) CToolTip::Instance()->HideLater();
        break;
    case QEvent::Wheel:
        if (onEditor) return OnMouseWheelScrolled(watched, static_cast<QWheelEvent*>(event));
        break;
    default: break;
    }
    return CWindow::eventFilter(watched, event);
}

// The position is in the coordinates of the widget that was hit. It is therefore handed on for the
// canvas and for the tab bar itself, but not for a child of the tab bar, whose origin differs.
void CSourceWindow::OnMouseButtonClicked(QObject* pSource, QMouseEvent* pEvent) {
    if (!pEvent) return;
    tooltipTimer_->stop();
    CToolTip::Instance()->HideLater();
    const QPoint pos = pEvent->position().toPoint();
    QTabBar* tabBar = tabWidget_->tabBar();
    if (pSource == editor_->Canvas()) {
        OnEditorClicked(pos, int(pEvent->button()));
    } else if (pSource == tabBar || (pSource && pSource->parent() == tabBar)) {
        // Kept in screen coordinates, which mean the same whether the tab bar or one of its
        // children was pressed.
        lastTabBarPressGlobal_ = pEvent->globalPosition().toPoint();
        if (pSource == tabBar) OnTabBarClicked(pos, int(pEvent->button()));
    }
    // Taking the focus comes last because it may close the pressed tab and delete pSource, which
    // is not touched afterwards. Both the window and its canvas must have the focus for this to be
    // skipped.
    if (!HasFocus() || !editor_->Canvas()->hasFocus()) SetFocus();
}

void CSourceWindow::OnMouseButtonDoubleClicked(QObject* pSource, QMouseEvent* pEvent) {
    if (!pEvent) return;
    // Qt delivers the second press of a double click as this event instead of a press, so the
    // position ShowTooltipDelayed measures from is recorded here as well.
    lastPressPos_ = pEvent->position().toPoint();
    if (pSource == editor_->Canvas() || pSource == editor_) OnEditorDoubleClicked(lastPressPos_, int(pEvent->button()));
}

void CSourceWindow::OnMouseButtonReleased(QObject*, QMouseEvent* pEvent) {
    if (!pEvent) return;
    // A click on the selected word that dragged nothing places the cursor there.
    if (dragArmed_) {
        // Still armed means that no drag began, as OnMouseMoved clears the flag before it starts
        // one. The editor did not see the press that eventFilter swallowed, so the selection is
        // dropped and the cursor placed here.
        dragArmed_ = false;
        editor_->SetSelection(SRC_SELECTION{});
        editor_->MoveCursorToPoint(lastPressPos_);
    }
    // A selection that survives the release gets its tip after the delay, without a further mouse
    // move.
    if (!editor_->GetSelectedText().isEmpty()) tooltipTimer_->start();
}

void CSourceWindow::OnMouseMoved(QMouseEvent* event) {
    HideTooltipWhenCursorOutsideEditor();
    // A drag needs an armed press, a text, a selection, the left button held and enough travel.
    // With a start distance of 10, a move by (6, 4) adds up to 10 and starts it, while (5, 4)
    // gives 9 and does not.
    if (dragArmed_ && !dragText_.isEmpty() && !editor_->GetSelectedText().isEmpty() &&
        (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - lastPressPos_).manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared before exec, which does not return until the drag ends; a later release then
        // leaves the selection alone.
        dragArmed_ = false;
        CreateSymbolDrag(dragText_)->exec(Qt::CopyAction);
        return;
    }
    // Unless the header bar is locked, a move restarts its timer: 10 ms when the bar is already
    // showing, 150 ms when it is hidden.
    if (!SYSVAR_GetValueU64(PREF_LOCK_HEADER_BAR)) {
        headerBarTimer_->stop();
        headerBarTimer_->setInterval(headerBar_->isVisible() ? 10 : 150);
        headerBarTimer_->start();
    }
    ShowTooltipDelayed(event->position().toPoint());
}

// Opens the font-size pop-up but changes no size itself; that comes back through
// OnFontSizeChanged. The result is false on each path, so the editor still receives the wheel
// event.
bool CSourceWindow::OnMouseWheelScrolled(QObject*, QWheelEvent* event) {
    if (!(event->modifiers() & Qt::ControlModifier) || event->angleDelta().y() == 0) return false;
    // Created on first use and then reused, so the signal is connected once and a size change is
    // not applied twice.
    if (!fontSizePopup_) {
        fontSizePopup_ = new CFontSizeWidget(editor_, FONT_SRC_CODE);
        fontSizePopup_->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        connect(fontSizePopup_, &CFontSizeWidget::FontSizeChanged, this, &CSourceWindow::OnFontSizeChanged);
    }
    // Changing the window flags leaves a widget hidden, so the new pop-up needs this show as much
    // as one closed earlier.
    if (fontSizePopup_->isHidden()) fontSizePopup_->show();
    return false;
}

void CSourceWindow::OnFontSizeChanged(int PointSize) {
    // The zoom is the session's source font: other windows, a re-application of
    // the fonts and the pop-up's Save all read it from the preferences.
    QFont font = editor_->Canvas()->font();
    // Family and style are taken over from the canvas; the size alone changes.
    font.setPointSize(PointSize);
    GuiUtil::SetPreferenceFont(FONT_SRC_CODE, font, false);
    SetFont(FONT_SRC_CODE, font);
}

void CSourceWindow::ShowTooltipDelayed(QPoint pos) {
    tooltipTimer_->setInterval(CToolTip::Instance()->isVisible() ? 50 : 200);
    // The distance is the larger of the two axes, measured from the last press: an offset of (5,
    // 5) stops the timer, (6, 0) lets it start. Without an active window of the application it is
    // not started.
    const QPoint d = pos - lastPressPos_;
    // No tool tip right after a press.
    if (std::max(std::abs(d.x()), std::abs(d.y())) < 6) tooltipTimer_->stop();
    else if (QApplication::activeWindow()) tooltipTimer_->start();
}

void CSourceWindow::HideTooltipWhenCursorOutsideEditor() {
    CToolTip* tip = CToolTip::Instance();
    if (!tip->isVisible()) return;
    if (!editor_->Canvas()->rect().contains(editor_->Canvas()->mapFromGlobal(QCursor::pos()))) tip->HideLater();
}

void CSourceWindow::OnTooltipDelayTimerTimeout() {
    // A menu runs its own event loop in which this timer can still fire; the flag keeps a tip from
    // covering the menu.
    if (menuOpen_) return;
    // The mouse is read again now, since it may have left the canvas during the delay.
    const QPoint pos = editor_->Canvas()->mapFromGlobal(QCursor::pos());
    if (!editor_->Canvas()->rect().contains(pos)) return;
    ShowToolTipAt(editor_->GetSelectedText(), pos, editor_->GetViewLineAtY(pos.y()));
}

void CSourceWindow::ShowToolTipAt(const QString& selectedText, QPoint pos, int row) {
    // The row is checked before GetViewLine uses it; the helpers called below rely on that.
    if (row < 0 || row >= editor_->GetViewLineCount()) {
        CToolTip::Instance()->HideLater();
        return;
    }
    const bool isSource = editor_->GetViewLine(row).isSource;
    // The order decides: the indicator column first, then a selection, then the word under the
    // mouse. While something is selected, the word tip is not tried, even when the mouse is
    // elsewhere.
    if (editor_->IsInIndicatorColumn(pos)) ShowLineMarkerToolTip(row);
    else if (!selectedText.isEmpty()) ShowSelectionToolTip(selectedText, pos, isSource);
    else ShowExpressionToolTip(editor_->GetWordAt(pos, 1, false), pos, isSource, true);
}

void CSourceWindow::ShowSelectionToolTip(const QString& text, QPoint pos, bool isSource) {
    if (text.isEmpty()) return;
    // With a button held the selection may still be growing, so no tip is shown.
    if (QApplication::mouseButtons() == Qt::NoButton) {
        const SRC_ORDERED_SELECTION s = editor_->GetOrderedSelection();
        const int h = std::max(editor_->GetLineHeight(), 1);
        // The box spans the two ends of the selection plus one line height, with an 8 pixel
        // border. From (100, 40) to (60, 72) with lines of 16 it reaches down to 88; normalized,
        // since the end lies left of the start, and padded, it covers about x 52 to 108 and y 32
        // to 96.
        const QRect area = QRect(editor_->GetCursorPixelPos(QPoint(s.startColumn, s.startLine)),
                                 editor_->GetCursorPixelPos(QPoint(s.endColumn, s.endLine)) + QPoint(0, h))
                               .normalized()
                               .adjusted(-8, -8, 8, 8);
        if (area.contains(pos)) {
            ShowExpressionToolTip(text, pos, isSource, false);
            return;
        }
    }
    CToolTip::Instance()->HideLater();
}

void CSourceWindow::ShowExpressionToolTip(const QString& text, QPoint pos, bool isSource, bool hideOutOfScope) {
    CToolTip* tip = CToolTip::Instance();
    if (!isSource) {
        ShowInstructionToolTip(pos);
        return;
    }
    if (text.isEmpty()) {
        tip->HideLater();
        return;
    }
    const int row = editor_->GetViewLineAtY(pos.y());
    // A position of (0, 0) stands for no position and evaluates with an empty location. The column
    // is clamped because -1 would become 4294967295 as an unsigned number.
    const CSrcLoc scope = pos == QPoint() ? CSrcLoc{}
                                           : CSrcLoc{activeFile_, uint32_t(editor_->GetOwningSourceLine(row)),
                                                     uint32_t(std::max(editor_->GetColumnAtPoint(pos), 0)), 0};
    CExpression expression(text);
    expression.Evaluate(scope);
    CSymbol symbol = expression.GetResult();
    // For a word merely under the mouse, an out-of-scope symbol is emptied so that the register
    // lookup below gets its turn. An explicit selection keeps the symbol and shows its state.
    if (hideOutOfScope && symbol.GetPlainValueText(1) == QStringLiteral("<outofscope>")) symbol = CSymbol();
    // A name or a type is enough for a tip; a symbol with neither counts as not found.
    if (!symbol.GetName().isEmpty() || !symbol.GetTypeText(2).isEmpty()) {
        ShowTipRows(symbol.GetToolTipRows(true));
        return;
    }
    // Registers come second, so a program symbol of the same name wins.
    if (!RegisterServices::ShowRegisterToolTip(text, 0)) tip->HideLater();
}

void CSourceWindow::ShowInstructionToolTip(QPoint pos) {
    const int row = editor_->GetViewLineAtY(pos.y());
    const int column = editor_->GetColumnAtPoint(pos, false, true);
    if (editor_->GetViewLine(row).isSource || column < 0) {
        CToolTip::Instance()->HideLater();
        return;
    }
    // The row as shown (tabs expanded) from past its indent: address, encoding when
    // shown, then the instruction, whose operands start after the mnemonic.
    const QString shown = editor_->GetViewLineText(row).mid(editor_->GetExpansionIndent(row));
    int start = 0, length = 0;
    const QString word = UtilGetWordAt(shown, column, &start, &length);
    // Starts at the mnemonic and moves to the blank after it. With a prefix of 10 and "MOVS R0,
    // #1", it stops at 14: R0 starts at 15 and is an operand, MOVS starts at 10 and is not. A row
    // shorter than the prefix skips the loop.
    qsizetype mnemonicEnd = SourceInstPrefixLength(SYSVAR_GetValueU64(PREF_SHOW_ENCODINGS_SRC) != 0);
    while (mnemonicEnd < shown.size() && !shown[mnemonicEnd].isSpace()) ++mnemonicEnd;
    if (!CDisassemblyWindow::GetInstance()->ShowTextToolTip(start > mnemonicEnd, word, 0))
        CToolTip::Instance()->HideLater();
}

void CSourceWindow::ShowLineMarkerToolTip(int row) {
    CToolTip* tip = CToolTip::Instance();
    const uint64_t addr = editor_->LineHasCode(row) ? editor_->FirstCodeAddr(row) : kSourceWindowInteractionNoAddr;
    // The tip needs all three conditions: the row has a code address, no instruction could be
    // loaded from there, and the address belongs to a known function.
    CORE_INST_INFO info{};
    // Code in RAM is not there before the program copied it.
    if (addr != kSourceWindowInteractionNoAddr && CORE_LoadCachedInst(addr, &info) <= 0 && ELFW_GetFuncByAddr(addr, false)) {
        char text[256];
        tip->Hide();
        tip->Title = QString::fromUtf8(MSG_GetText(170, text, int(sizeof text)));
        // Clears the rows an earlier tip left in the shared instance.
        tip->SetLines({}, {});
        tip->ShowAt(QCursor::pos(), 0);
        return;
    }
    tip->HideLater();
}

// ---- tabs -----------------------------------------------------------------------------------

void CSourceWindow::OnTabBarArrowButtonPressed() {
    QMenu menu(this);
    // The tab index travels as the action's data, so two tabs with the same text are still told
    // apart.
    for (int i = 0; i < tabWidget_->count(); ++i) menu.addAction(tabWidget_->tabText(i))->setData(i);
    lastMenuEntries_.clear();
    for (QAction* action : menu.actions()) lastMenuEntries_ << action->text();
    // Lines up the right edges of menu and button. A button at x 500 and 20 wide with a menu 180
    // wide gives 340, so both end at 520.
    const QPoint at(tabBarDropDownButton_->x() + tabBarDropDownButton_->sizeHint().width() - menu.sizeHint().width(),
                    tabBarDropDownButton_->geometry().bottom() + 1);
    // Null when the menu is dismissed, which leaves the current tab as it is.
    if (QAction* chosen = CPopupMenu::Exec(&menu, tabBarDropDownButton_->parentWidget()->mapToGlobal(at)))
        tabWidget_->setCurrentIndex(chosen->data().toInt());
}

void CSourceWindow::KeepCurrentTabVisible() {
    const int current = tabWidget_->currentIndex();
    if (current <= 0) return;
    // Where the tab ends counted from the first tab: the tab bar may have scrolled it into view.
    QTabBar* bar = tabWidget_->tabBar();
    // With the first tab scrolled to -120 and the current one ending at 279, the result is 399. In
    // a window of 400 with a button of 20, the limit is 375, so the tab is moved to the front.
    const int right = bar->tabRect(current).right() - bar->tabRect(0).left();
    if (right > tabWidget_->width() - tabBarDropDownButton_->width() - 5) {
        SwapTabWithFirst(current);
        tabWidget_->setCurrentIndex(0);
    }
}

// ---- dragging a word ---------------------------------------------------------------------------

QDrag* CSourceWindow::CreateSymbolDrag(const QString& text) {
    const QFont font = GuiUtil::GetFont(FONT_SRC_CODE);
    const QFontMetrics metrics(font);
    // Leaves 4 pixels on either side of the text, which is drawn from x 4.
    const int width = metrics.horizontalAdvance(text) + 8;
    const int height = metrics.height() + 3;
    const QPoint cursor = editor_->GetCursor();
    const QString qualified =
        QualifySymbolNameAt(text, CSrcLoc{activeFile_, uint32_t(cursor.y() + 1), uint32_t(std::max(cursor.x(), 0)), 0});
    QPixmap pixmap(width, height);
    pixmap.fill(QApplication::palette().color(QPalette::Base));
    {
        // The inner block ends the painter before the pixmap is handed to the drag.
        QPainter painter(&pixmap);
        painter.setFont(editor_->font());
        painter.setPen(QApplication::palette().color(QPalette::Text));
        painter.drawRect(0, 0, width - 1, height - 1);
        painter.drawText(QRect(4, 1, width, height - 2), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    auto* mime = new QMimeData;
    mime->setText(qualified);
    // The drag takes ownership of the mime data and is itself a child of the editor, so the caller
    // deletes neither.
    auto* drag = new QDrag(editor_);
    drag->setMimeData(mime);
    drag->setHotSpot(QPoint(width / 2, height / 2));
    drag->setPixmap(pixmap);
    return drag;
}
