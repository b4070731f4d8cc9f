// The disassembly window's canvas: metrics, painting of the rows, the text
// cursor and selection, keys, mouse, wheel and scroll bars.

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QWheelEvent>

#include <climits>
#include <cmath>

#include "action_ids.h"
#include "action_invocation.h"
#include "call_stack.h"
#include "device.h"
#include "disassembly_window.h"
#include "instinfo.h"
#include "preference_colors.h"
#include "preference_fonts.h"
#include "side_bar.h"
#include "source_lexer.h"
#include "sysvar.h"

namespace {


bool DisassemblyWindowViewPref(int id) { return SYSVAR_GetValueU64(id) != 0; }

QColor LineColor(uint32_t v) {
    if (v <= 42) return GuiUtil::GetPreferenceColor(int(v));
    return QColor(QRgb(0xFF000000u | v));
}

// The disassembly text token by token in its syntax colours (mnemonic, registers,
// immediates, labels); the pen changes only where the colour does. A token starts
// at its column times the character width, or, for a font without a fixed
// column width (charWidth 0), after the measured text before it. Below an alpha
// of 255 the tokens in the plain text colour take that alpha.
void PaintTokens(QPainter& p, const QString& text, const QRect& rect, int charWidth, int alpha) {
    QList<TokenSpan> spans;
    QList<int> kinds;
    SourceLexer::TokenizeBySyntax(4, text, spans, kinds);
    const QFontMetrics metrics(p.font());
    QColor pen = p.pen().color();
    for (qsizetype i = 0; i < spans.size(); ++i) {
        if (spans[i].length <= 0) continue;
        QColor color = GetTokenColor(kinds.value(i, 0));
        if (alpha != 255 && color == GuiUtil::GetTextColor(true)) color.setAlpha(alpha);
        if (color != pen) p.setPen(pen = color);
        const int x = charWidth > 0 ? spans[i].start * charWidth : metrics.horizontalAdvance(text.left(spans[i].start));
        p.drawText(rect.adjusted(x, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text.mid(spans[i].start, spans[i].length));
    }
}

}  // namespace

void CDisassemblyWindow::UpdateMetrics() {
    QFont font = GuiUtil::GetMonospacedFont(GuiUtil::GetFont(FONT_ASM_CODE));
    // Whole-pixel columns: a fractional advance is absorbed by letter spacing, so
    // painted columns are the columns the cursor and the hit tests count.
    const QFontMetricsF exact(font);
    charWidth_ = std::max(1, int(std::ceil(exact.horizontalAdvance(QLatin1Char('0')))));
    font.setLetterSpacing(QFont::AbsoluteSpacing, charWidth_ - exact.horizontalAdvance(QLatin1Char('0')));
    canvas_->setFont(font);
    lineHeight_ = QFontMetrics(font).height();
    // The side bar's rows are the canvas's rows.
    if (sideBar_) {
        sideBar_->SetRowHeight(lineHeight_);
        sideBar_->SetIconSize(lineHeight_ - 5);
        sideBar_->setMinimumWidth(std::max(20, sideBar_->CalcWidth()));
    }
}

int CDisassemblyWindow::GetVisibleRowCount() const {
    if (lineHeight_ <= 0 || !canvas_) return 0;
    int h = canvas_->height() - 2;
    return std::max(0, h) / lineHeight_ + 1;
}

void CDisassemblyWindow::UpdateVertScrollbar() {
    const CDisassemblyLineTable& t = Table();
    const int visible = GetVisibleRowCount();
    int max = t.RowCount() - visible;
    if (max < 2) max = 1;
    vbar_->blockSignals(true);
    vbar_->setRange(0, max);
    vbar_->setPageStep(std::max(1, visible - 1));
    vbar_->setSingleStep(1);
    vbar_->setValue(t.top);
    vbar_->blockSignals(false);
}

void CDisassemblyWindow::UpdateHorizScrollbar() {
    const int max = std::max(0, Table().widest + charWidth_ - canvas_->width() + 2);
    if (hbar_->maximum() != max) hbar_->setRange(0, max);
    hbar_->setVisible(max > 0);
    hbar_->setSingleStep(std::max(1, charWidth_));
}

void CDisassemblyWindow::OnSizeChanged(int w, int h) {
    CWindow::OnSizeChanged(w, h);
    UpdateHorizScrollbar();
    UpdateVertScrollbar();
    Repaint();
}

void CDisassemblyWindow::OnFocusChanged(bool hasFocus) {
    if (hasFocus) {
        AnnounceCursor();
        blinkTimer_.start();
        cursorVisible_ = true;
    } else {
        blinkTimer_.stop();
        cursorVisible_ = false;
    }
    canvas_->update();
    CWindow::OnFocusChanged(hasFocus);
}

void CDisassemblyWindow::OnCursorBlinkTimeout() {
    cursorVisible_ = !cursorVisible_;
    canvas_->update();
}

// ---- painting ------------------------------------------------------------------------------------------

void CDisassemblyWindow::PaintCanvas() {
    QPainter p(canvas_);
    p.setFont(canvas_->font());
    const QColor base = GuiUtil::GetBaseColor();
    const QColor background = base.value() <= 100 ? base : GuiUtil::GetPreferenceColor(0);
    p.fillRect(canvas_->rect(), background);
    if (IsEmpty()) {
        p.setPen(GuiUtil::GetTextColor(false));
        p.drawText(canvas_->rect(), Qt::AlignCenter, GetEmptyWindowText(GetDebugState()));
        return;
    }
    CDisassemblyLineTable& t = Table();
    const int visible = GetVisibleRowCount();
    const int h = hbar_->isVisible() ? hbar_->value() : 0;
    const bool running = TargetRunning();
    const quint64 pc = DevicePc();
    const bool focus = canvas_->hasFocus();
    const bool selection = HasSelection();
    const bool indent = AnnotationsShown();
    const bool encodings = DisassemblyWindowViewPref(PREF_SHOW_ENCODINGS_ASM);
    // The callers' return addresses of this halt: a walk of an earlier halt would mark other rows.
    const CCallStack* stack = CCallStack::GetInstance();
    const QList<uint64_t> callSites = running || stack->CommittedIsOlder() ? QList<uint64_t>() : stack->callSitePCs;
    for (int i = 0; i < visible; ++i) {
        const int row = t.top + i;
        if (row < 0 || row >= t.RowCount()) continue;
        const DisassemblyLine& line = t.Range().rows[row];
        const QRect rect(-h, i * lineHeight_, 9999, lineHeight_);
        // Background and text colour: PC, call sites, cursor line, own colours.
        QColor back = background, fore = GuiUtil::GetTextColor(true);
        const bool annotation = t.IsAnnotationRow(row);
        if (!annotation && line.address == ReadjustAddr(pc, false) && !running) {
            back = GuiUtil::GetPreferenceColor(IsActive() ? COLOR_PC_ACTIVE : COLOR_PC_INACTIVE);
        } else if (!annotation && callSites.contains(line.address)) {
            back = GuiUtil::GetCallSiteColor(IsActive());
        } else if (row == t.cursorRow && !selection) {
            back = GuiUtil::GetSelectionColor(focus);
            fore = GuiUtil::GetSelectionTextColor(focus);
        } else if (line.background) {
            back = LineColor(line.background);
        }
        if (annotation && !(row == t.cursorRow && !selection)) fore = LineColor(line.foreground);
        p.fillRect(rect, back);
        p.setPen(fore);
        if (annotation) {
            p.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, line.text);
            t.widest = std::max(t.widest, int(line.text.size()) * charWidth_);
            continue;
        }
        const int x0 = -h + (indent ? charWidth_ : 0);
        const QRect r(x0, i * lineHeight_, 9999, lineHeight_);
        // A highlighted row is drawn in one colour, every other one in syntax colours.
        const int used = PaintInstText(&p, r, line.address, back == GuiUtil::GetSelectionColor(focus), encodings, true, 255);
        t.widest = std::max(t.widest, (used + (indent ? 1 : 0)) * charWidth_);
    }
    // The selection, row by row.
    if (selection) {
        const bool anchorFirst = t.anchorRow < t.cursorRow || (t.anchorRow == t.cursorRow && t.anchorColumn < t.cursorColumn);
        const int r0 = anchorFirst ? t.anchorRow : t.cursorRow, c0 = anchorFirst ? t.anchorColumn : t.cursorColumn;
        const int r1 = anchorFirst ? t.cursorRow : t.anchorRow, c1 = anchorFirst ? t.cursorColumn : t.anchorColumn;
        for (int row = std::max(r0, t.top); row <= r1 && row < t.top + visible; ++row) {
            const QString text = GetRowText(row);
            int from = row == r0 ? c0 : 0, to = row == r1 ? c1 : int(text.size());
            if (blockMode_) from = std::min(t.anchorColumn, t.cursorColumn), to = std::max(t.anchorColumn, t.cursorColumn);
            const QRect rect(from * charWidth_ - h, (row - t.top) * lineHeight_, (to - from) * charWidth_, lineHeight_);
            p.fillRect(rect, GuiUtil::GetSelectionColor(focus));
            p.setPen(GuiUtil::GetSelectionTextColor(focus));
            p.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, text.mid(from, to - from));
        }
    }
    if (cursorVisible_ && t.cursorRow >= t.top && t.cursorRow < t.top + visible && t.cursorColumn >= 0)
        p.fillRect(QRect(t.cursorColumn * charWidth_ - h, (t.cursorRow - t.top) * lineHeight_, 2, lineHeight_),
                   QApplication::palette().highlightedText());
    UpdateHorizScrollbar();
    if (!workTimer_.isActive() && (t.top < 0 || t.RowCount() < t.top + visible)) workTimer_.start();
}

int CDisassemblyWindow::PaintInstText(QPainter* painter, QRect rect, quint64 addr, bool plain, bool withEncoding,
                                      bool alignComments, int alpha) const {
    const DisassemblyTextLayout layout = Layout();
    // The canvas's font has whole-pixel columns; another painter's font is
    // measured: its digit width for the columns, its text for the tokens.
    const bool canvasFont = painter->font() == canvas_->font();
    const int columnWidth = canvasFont ? charWidth_ : QFontMetrics(painter->font()).horizontalAdvance(QLatin1Char('0'));
    QPen pen = painter->pen();
    if (alpha != 255) {
        QColor c = pen.color();
        c.setAlpha(alpha);
        pen.setColor(c);
        painter->setPen(pen);
    }
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, DisassemblyFormatAddr(addr, layout));
    int column = DisassemblyAddrColumn(layout);
    if (withEncoding) {
        painter->drawText(rect.adjusted(column * columnWidth, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          DisassemblyEncodingText(addr).toUpper());
        column += DisassemblyEncodingColumn(layout);
    }
    QString text = INSTINFO_GetCachedDisasmText(addr);
    // The blanks that align operands and comments in the canvas's column grid
    // would push them out of a narrow cell in another font: one blank each.
    if (!canvasFont) text = text.simplified();
    else if (alignComments) text = DisassemblyAlignComment(text);
    const QRect textRect = rect.adjusted(column * columnWidth, 0, 0, 0);
    if (plain)
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
    else
        PaintTokens(*painter, text, textRect, canvasFont ? charWidth_ : 0, alpha);
    painter->setPen(pen);
    return column + int(text.size());
}

// ---- cursor and selection ------------------------------------------------------------------------

bool CDisassemblyWindow::HasSelection() const {
    const CDisassemblyLineTable& t = Table();
    return t.anchorRow != t.cursorRow || t.anchorColumn != t.cursorColumn;
}

void CDisassemblyWindow::SetCursor(int column, int row, bool extend, bool keepColumn) {
    CDisassemblyLineTable& t = Table();
    if (keepColumn) column = desiredColumn_;
    if (column == -1 && row == -1) {
        t.cursorColumn = t.cursorRow = -1;
    } else {
        column = std::max(0, column);
        const int length = blockMode_ && charWidth_ > 0 ? t.widest / charWidth_ : int(GetRowText(row).size());
        column = std::min(column, length);
        t.cursorColumn = column;
        t.cursorRow = row;
        if (!keepColumn) desiredColumn_ = column;
    }
    if (!extend) {
        t.anchorColumn = t.cursorColumn;
        t.anchorRow = t.cursorRow;
        blockMode_ = QApplication::keyboardModifiers() & Qt::AltModifier;
    }
    if (canvas_->hasFocus()) AnnounceCursor();
    else if (!workTimer_.isActive()) workTimer_.start();
    canvas_->update();
    UpdateActions();
}

void CDisassemblyWindow::AnnounceCursor() {
    SetActive(true);
    if (IsActive()) {
        emit InstSelected(GetCursorAddr());
        const CSrcLoc loc = Table().GetCursorSrcLoc(CSrcLoc{});
        if (loc.line && loc.file >= 1 && loc.file <= 0xFFFFFFFEu) emit SrcLocSelected(loc, 0);
    }
    if (!workTimer_.isActive()) workTimer_.start();
    canvas_->update();
}

void CDisassemblyWindow::EnsureCursorVisible() {
    if (lineHeight_ <= 0 || charWidth_ <= 0) return;
    CDisassemblyLineTable& t = Table();
    const int visible = GetVisibleRowCount();
    if (t.cursorRow < t.top) {
        t.top = t.cursorRow;
        AfterViewChange();
    } else if (t.cursorRow - t.top >= visible - 2) {
        t.top = t.cursorRow - visible + 2;
        AfterViewChange();
    }
    const int v = hbar_->value();
    if (t.cursorColumn - 2 < v / charWidth_) hbar_->setValue(charWidth_ * (t.cursorColumn - 2));
    if (charWidth_ * (t.cursorColumn + 1) >= hbar_->value() + canvas_->width())
        hbar_->setValue((t.cursorColumn - canvas_->width() / charWidth_ + 1) * charWidth_);
}

void CDisassemblyWindow::SelectAll() {
    if (charWidth_ < 1) return;
    SetCursor(0, 0, false);
    SetCursor(Table().widest / charWidth_, Table().RowCount() - 1, true);
}

void CDisassemblyWindow::UnselectAll() {
    CDisassemblyLineTable& t = Table();
    t.anchorColumn = t.cursorColumn;
    t.anchorRow = t.cursorRow;
    canvas_->update();
}

bool CDisassemblyWindow::IsEscapeKeyOpActive() const { return HasSelection(); }

QString CDisassemblyWindow::GetSelectedText() const {
    if (!HasSelection()) return {};
    const CDisassemblyLineTable& t = Table();
    const bool anchorFirst = t.anchorRow < t.cursorRow || (t.anchorRow == t.cursorRow && t.anchorColumn < t.cursorColumn);
    const int r0 = anchorFirst ? t.anchorRow : t.cursorRow, c0 = anchorFirst ? t.anchorColumn : t.cursorColumn;
    const int r1 = anchorFirst ? t.cursorRow : t.anchorRow, c1 = anchorFirst ? t.cursorColumn : t.anchorColumn;
    QStringList lines;
    for (int row = r0; row <= r1; ++row) {
        const QString text = GetRowText(row);
        int from = row == r0 ? c0 : 0, to = row == r1 ? c1 : int(text.size());
        if (blockMode_) from = std::min(t.anchorColumn, t.cursorColumn), to = std::max(t.anchorColumn, t.cursorColumn);
        lines << text.mid(from, to - from);
    }
    QString out = lines.join(QLatin1Char('\n'));
    out.removeIf([](QChar c) { return c.unicode() >= 128; });
    return out;
}

QString CDisassemblyWindow::GetWordUnderCursor() const {
    const CDisassemblyLineTable& t = Table();
    const QString text = GetRowText(t.cursorRow);
    static const QRegularExpression boundary(QStringLiteral("(\\b)|(\\n)|(\\r)"));
    const int column = std::max(0, t.cursorColumn);
    const qsizetype b = text.indexOf(boundary, column);
    const qsizetype a = text.lastIndexOf(boundary, column);
    if (a >= 0 && a < b) return text.mid(a, b - a).trimmed();
    return {};
}

// ---- input ----------------------------------------------------------------------------------------

QPoint CDisassemblyWindow::PosToCursor(const QPoint& pos) const {
    if (lineHeight_ < 1 || charWidth_ < 1) return {-1, -1};
    const int h = hbar_->isVisible() ? hbar_->value() : 0;
    return {(pos.x() + charWidth_ / 2 + h) / charWidth_, Table().top + pos.y() / lineHeight_};
}

void CDisassemblyWindow::OnEditorClicked(const QPoint& pos, int button) {
    if (button != Qt::LeftButton && HasSelection()) return;
    const QPoint c = PosToCursor(pos);
    SetCursor(c.x(), c.y(), QApplication::keyboardModifiers() & Qt::ShiftModifier);
}

void CDisassemblyWindow::OnEditorMouseMoved(const QPoint& pos, Qt::MouseButtons buttons) {
    if (!(buttons & Qt::LeftButton)) {
        UpdateRowToolTip(pos);
        return;
    }
    const QPoint c = PosToCursor(pos);
    SetCursor(c.x(), c.y(), true);
}

void CDisassemblyWindow::OnEditorDoubleClicked(const QPoint& pos) {
    const CDisassemblyLineTable& t = Table();
    const int row = PosToCursor(pos).y();
    if (row < 0 || row >= t.RowCount()) return;
    if (t.IsAnnotationRow(row)) {
        const CSrcLoc loc = t.Range().rows[row].srcLoc;
        if (loc.line)
            RunAction(ID_SHOW_SOURCE, QStringLiteral("%1:%2:%3").arg(loc.file).arg(loc.line).arg(loc.column));
        return;
    }
    RunAction(ID_SHOW_SOURCE, QStringLiteral("0x") + QString::number(t.GetAddrOfRow(row), 16).toUpper());
}

bool CDisassemblyWindow::OnKeyPressed(QKeyEvent* e) {
    CDisassemblyLineTable& t = Table();
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool shift = mods & Qt::ShiftModifier, control = mods & Qt::ControlModifier;
    if (mods & Qt::AltModifier) blockMode_ = true;
    if (t.cursorRow == -1 && t.cursorColumn == -1) SetCursor(0, t.GetRowOfAddr(ReadjustAddr(DevicePc(), false)), false);
    cursorVisible_ = true;
    blinkTimer_.start();
    const int visible = GetVisibleRowCount();
    switch (e->key()) {
    case Qt::Key_Space:
        RunAction(ID_SHOW_SOURCE, QStringLiteral("0x") + QString::number(t.GetAddrOfRow(t.cursorRow), 16).toUpper());
        break;
    case Qt::Key_A:
        if (control) SelectAll();
        break;
    case Qt::Key_Backspace: OnActionGoBackTriggered(); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: e->accept(); break;
    case Qt::Key_Home:
        SetCursor(0, control ? 0 : t.cursorRow, shift);
        EnsureCursorVisible();
        break;
    case Qt::Key_End:
        SetCursor(control ? 0 : INT_MAX, control ? t.RowCount() - 1 : t.cursorRow, shift);
        EnsureCursorVisible();
        break;
    case Qt::Key_Left:
        if (control) hbar_->triggerAction(QAbstractSlider::SliderSingleStepSub);
        else if (t.cursorColumn > 0 || blockMode_) SetCursor(t.cursorColumn - 1, t.cursorRow, shift);
        else SetCursor(INT_MAX, t.cursorRow - 1, shift);
        EnsureCursorVisible();
        break;
    case Qt::Key_Right:
        if (control) hbar_->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        else if (t.cursorColumn < GetRowText(t.cursorRow).size() || blockMode_) SetCursor(t.cursorColumn + 1, t.cursorRow, shift);
        else SetCursor(0, t.cursorRow + 1, shift);
        EnsureCursorVisible();
        break;
    case Qt::Key_Up:
        if (control) vbar_->triggerAction(QAbstractSlider::SliderSingleStepSub);
        else SetCursor(t.cursorColumn, t.cursorRow - 1, shift, true);
        EnsureCursorVisible();
        break;
    case Qt::Key_Down:
        if (control) vbar_->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        else SetCursor(t.cursorColumn, t.cursorRow + 1, shift, true);
        EnsureCursorVisible();
        break;
    case Qt::Key_PageUp:
        if (control) {
            SetCursor(t.cursorColumn, t.top, shift);
            break;
        }
        t.top -= visible;
        AfterViewChange();
        SetCursor(t.cursorColumn, t.cursorRow - visible, shift, true);
        EnsureCursorVisible();
        break;
    case Qt::Key_PageDown:
        if (control) {
            SetCursor(t.cursorColumn, t.top + visible - 2, shift);
            break;
        }
        t.top += visible;
        AfterViewChange();
        SetCursor(t.cursorColumn, t.cursorRow + visible, shift, true);
        EnsureCursorVisible();
        break;
    default: return false;
    }
    UpdateActions();
    return true;
}

void CDisassemblyWindow::OnVertScrollbarActionTriggered(int action) {
    CDisassemblyLineTable& t = Table();
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: t.top += 1; break;
    case QAbstractSlider::SliderSingleStepSub: t.top -= 1; break;
    case QAbstractSlider::SliderPageStepAdd: t.top += vbar_->pageStep(); break;
    case QAbstractSlider::SliderPageStepSub: t.top -= vbar_->pageStep(); break;
    case QAbstractSlider::SliderToMinimum: t.top = vbar_->minimum(); break;
    case QAbstractSlider::SliderToMaximum: t.top = vbar_->maximum(); break;
    case QAbstractSlider::SliderMove: t.top = vbar_->sliderPosition(); break;
    default: return;
    }
    AfterViewChange();
}

void CDisassemblyWindow::OnHorizScrollbarActionTriggered(int) {
    if (!workTimer_.isActive()) workTimer_.start();
    canvas_->update();
}

bool CDisassemblyWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != canvas_) return CWindow::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Paint:
        PaintCanvas();
        return true;
    case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(event);
        canvas_->setFocus();
        OnEditorClicked(m->position().toPoint(), int(m->button()));
        return true;
    }
    case QEvent::MouseButtonRelease: UpdateActions(); return true;
    case QEvent::MouseButtonDblClick:
        OnEditorDoubleClicked(static_cast<QMouseEvent*>(event)->position().toPoint());
        return true;
    case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(event);
        OnEditorMouseMoved(m->position().toPoint(), m->buttons());
        return true;
    }
    case QEvent::KeyPress: return OnKeyPressed(static_cast<QKeyEvent*>(event));
    case QEvent::Wheel: {
        auto* w = static_cast<QWheelEvent*>(event);
        const int steps = w->angleDelta().y() / 40;
        if (steps) {
            Table().top -= steps;
            AfterViewChange();
        } else if (w->angleDelta().x()) {
            hbar_->setValue(hbar_->value() - w->angleDelta().x());
            canvas_->update();
        }
        return true;
    }
    case QEvent::Resize:
        UpdateVertScrollbar();
        UpdateHorizScrollbar();
        Repaint();
        return false;
    default: return CWindow::eventFilter(watched, event);
    }
}
