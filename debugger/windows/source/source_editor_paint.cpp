// Painting of the visible rows, the scroll-bar ranges, the metrics taken from
// the font and the cursor blink.
#include <QAbstractSlider>
#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QTimer>

#include <cmath>

#include "core_layer.h"
#include "elfw_func_lookup.h"
#include "gui_widgets.h"
#include "preference_colors.h"
#include "preference_fonts.h"
#include "source_editor.h"
#include "sysvar.h"
#include "text_util.h"

namespace {
// No vertical alignment is given, so Qt places the text at the top of the rectangle. Without
// Qt::TextDontClip, drawText also cuts text off at the rectangle's edges.
constexpr int kTextFlags = Qt::AlignLeft | Qt::TextSingleLine | Qt::TextExpandTabs;  // 0x501
constexpr int kSourceEditorPaintColorCursorLine = 26;

// Compares the colour alone, so a pen width or style set earlier stays in force when the colours
// agree.
void SetPenIfChanged(QPainter& painter, QRgb color) {
    if (painter.pen().color().rgba() != color) painter.setPen(QColor::fromRgba(color));
}
}  // namespace

// Derives the cell size, on which the geometry and the hit tests are built, from the font. The
// order matters: spacing first, then metrics, then scroll ranges and repaint.
void CSourceEditor::OnFontChanged(const QFont& font) {
    delete fontMetrics_;
    // Columns are whole character widths: a proportional family gives way to its fixed-pitch substitute.
    font_ = GuiUtil::GetMonospacedFont(font);
    // A fractional advance is taken up by the letter spacing, so that text is drawn
    // on the same whole-pixel columns the hit tests count.
    const qreal advance = QFontMetricsF(font_).horizontalAdvance(QStringLiteral("0"));
    // An advance of 7.8 gets a spacing of -0.8 and becomes 7. An advance of 1 or less is left
    // alone, since rounding a value below 1 down would give columns of no width.
    if (advance > 1 && advance != std::floor(advance))
        font_.setLetterSpacing(QFont::AbsoluteSpacing, std::floor(advance) - advance);
    // Built only after the letter spacing is set, because the metrics describe the font as it was
    // when they were constructed.
    fontMetrics_ = new QFontMetricsF(font_);
    charWidth_ = int(fontMetrics_->horizontalAdvance(QStringLiteral("0")));
    // Rounded down to whole pixels: a height of 17.6 makes rows 17 pixels apart. Row positions are
    // multiples of this value, so painting and hit tests must share it.
    lineHeight_ = int(fontMetrics_->height());
    bracketPenWidth_ = GuiUtil::GetTextStrokeWidth(font_);
    numberFont_ = GuiUtil::GetFont(FONT_LINE_NUMBERS);
    numberLineHeight_ = GuiUtil::GetLineHeight(FONT_LINE_NUMBERS);
    numberDigitWidth_ = GuiUtil::GetTextWidth(FONT_LINE_NUMBERS, QStringLiteral("0"));
    UpdateScrollBars();
    UpdateCanvas();
}

// Flips the phase and leaves the drawing to the next paint, where PaintCursor chooses between the
// text colour and the row's background colour.
void CSourceEditor::OnCursorBlinkTimerTimeout() {
    blinkPhase_ = !blinkPhase_;
    UpdateCanvas();
}

// Returns true only when the canvas was painted here. The ranges are brought up to date first
// because shrinking a range can move a scroll bar's value, which Paint then reads.
bool CSourceEditor::OnPaint(QWidget* widget) {
    if (widget != canvas_) return false;
    UpdateScrollBars();
    Paint();
    return true;
}

void CSourceEditor::UpdateScrollBars() {
    if (!vScrollBar_ || !hScrollBar_ || !canvas_) return;
    const QRect visible = GetVisibleRect();
    // The pixels by which the widest row overhangs the view. With a text left of 40, 100 columns
    // of 8 pixels and a view of 600, that is 40 + 2 + 800 - 600 = 242. A negative result means
    // everything fits and is dealt with further down.
    const int m = GetTextLeft() + 2 + doc_.MaxLineWidth() * charWidth_ - visible.width();
    if (m >= 0 && m != hScrollBar_->maximum()) {
        hScrollBar_->setRange(0, m);
        hScrollBar_->setSingleStep(std::max(charWidth_, 1));
        hScrollBar_->setPageStep(std::max(visible.width(), 1));
    }
    const int rows = GetVisibleRowCount();
    // The row count is rounded up and so may include a row that is cut off; the + 1 lets the last
    // row scroll fully into view. With 100 rows of 20 pixels and a height of 405, 21 rows are
    // counted and the maximum is 80, which shows rows 80 to 99 whole.
    const int u = std::max(doc_.ViewLineCount() - rows + 1, 0);
    if (u != vScrollBar_->maximum()) {
        vScrollBar_->setRange(0, u);
        vScrollBar_->setSingleStep(1);
        vScrollBar_->setPageStep(std::max(rows - 1, 0));
    }
    const bool showH = m > 0;
    if (!showH && hScrollBar_->maximum() != 0) hScrollBar_->setRange(0, 0);
    // isVisibleTo the parent tells whether the bar itself is hidden; isVisible would also be false
    // while the window around it is not shown.
    if (hScrollBar_->isVisibleTo(hScrollBar_->parentWidget()) != showH) hScrollBar_->setVisible(showH);
    // The product is taken in 64 bits, since row count times row height can exceed an int in a
    // long document.
    const bool showV = qint64(doc_.ViewLineCount()) * lineHeight_ > visible.height();
    // The formula above can leave a maximum of 1 although all rows fit: 20 rows of 20 pixels in a
    // height of 400 give 20 - 20 + 1. The range is then put back to 0 so that a hidden bar cannot
    // hold a scroll offset.
    if (!showV && vScrollBar_->maximum() != 0) vScrollBar_->setRange(0, 0);
    if (vScrollBar_->isVisibleTo(vScrollBar_->parentWidget()) != showV) vScrollBar_->setVisible(showV);
}

// The rectangle is in document coordinates, with row 0 at y = 0 and no scroll offset. QRect's
// corner points are inclusive, hence the - 1: row 3 at a height of 20 spans y 60 to 79.
QRect CSourceEditor::GetViewLineRect(int viewLine) {
    const int w = std::max(width(), GetTextLeft() + doc_.MaxLineWidth() * charWidth_);
    return QRect(QPoint(0, viewLine * lineHeight_), QPoint(w - 1, viewLine * lineHeight_ + lineHeight_ - 1));
}

// Paints in layers, and the order counts: row backgrounds, text, selection, margin, cursor. Each
// layer may cover parts of the ones before it.
void CSourceEditor::Paint() {
    QPainter painter(canvas_);
    painter.setFont(font_);
    // Filled before the translation below, because the canvas rectangle is in widget coordinates.
    painter.fillRect(canvas_->rect(), GuiUtil::GetBaseColor());
    const int hValue = hScrollBar_ ? hScrollBar_->value() : 0;
    const int first = FirstVisibleLine();
    // From here on, rows are drawn at their document position. With 20-pixel rows and row 5 on
    // top, y = 100 lands at the canvas's top edge. Whatever must not scroll sideways, such as the
    // margin, adds hValue back.
    painter.translate(-hValue, -first * lineHeight_);
    // With no rows this is -1, and the loops below do not run.
    const int last = std::min(first + GetVisibleRowCount(), doc_.ViewLineCount() - 1);
    for (int line = first; line <= last; ++line) {
        const QRgb color = GetLineBackgroundColor(line);
        if (color != 0xFFFFFFFF) painter.fillRect(GetViewLineRect(line), QColor::fromRgba(color));
    }
    // A pass of its own after all the backgrounds: coloured text is drawn unclipped, so the next
    // row's background would otherwise paint over parts that reach below the row.
    for (int line = first; line <= last; ++line) {
        if (syntaxColoring_) PaintColoredLineText(painter, line);
        else PaintLineText(painter, line, GuiUtil::GetTextColor(true).rgba());
    }
    if (!SelectionEmpty()) {
        PaintSelectionBackground(painter);
        PaintSelectionText(painter);
    }
    // Comes after the text because horizontally scrolled text runs under the margin and has to be
    // covered.
    PaintMarginBackground(painter);
    PaintMargin(painter);
    if (HasFocus()) PaintCursor(painter, blinkPhase_);
}

// Draws a whole row in one colour. PaintSelectionText relies on this, setting a clip first so that
// only the selected part changes.
void CSourceEditor::PaintLineText(QPainter& painter, int viewLine, QRgb color) {
    const int indent = doc_.ExpansionIndent(viewLine) * charWidth_;
    const QRect rect(QPoint(GetTextLeft() + indent, viewLine * lineHeight_),
                     QPoint(GetTextLeft() + 9999 + indent, (viewLine + 1) * lineHeight_ - 1));
    SetPenIfChanged(painter, color);
    if (painter.font() != font_) painter.setFont(font_);
    painter.drawText(rect, kTextFlags, UtilExpandTabs(doc_.LineText(viewLine).toString(), tabWidth_, 0));
}

void CSourceEditor::PaintColoredLineText(QPainter& painter, int viewLine) {
    const int left = GetTextLeft() + doc_.ExpansionIndent(viewLine) * charWidth_;
    if (painter.font() != font_) painter.setFont(font_);
    // Tokens are built on demand: a row that arrives here without them gets them before the loop
    // below reads them.
    if (!doc_.Line(viewLine).tokensBuilt) TokenizeViewLine(viewLine);
    const SRC_VIEW_LINE& line = doc_.Line(viewLine);
    const QStringView text = doc_.LineText(viewLine);
    // Selection is recognised by the row's background colour. Such a row is drawn in its single
    // text colour, since token colours are chosen for the normal background.
    const bool selected = GetLineBackgroundColor(viewLine) == GuiUtil::GetPreferenceColor(COLOR_SELECTION_HIGHLIGHT).rgba();
    const QRgb textColor = GetLineTextColor(viewLine);
    const qreal ascent = fontMetrics_ ? fontMetrics_->ascent() : 0;
    // Pieces start left to right: past the device's right edge none is seen, and
    // shaping each of a long line's would cost its whole length at every paint.
    const qreal right = painter.transform().inverted().mapRect(QRectF(painter.viewport())).right();
    int x = left;
    int column = 0;
    for (const SRC_COLOR_TOKEN& token : line.tokens) {
        if (token.length <= 0) continue;
        // The limit is in document coordinates: a viewport 800 wide, scrolled by 300, gives 1100.
        if ((line.asciiOnly ? left + column * charWidth_ : x) > right) break;
        // The running column goes in so that tabs in the middle of a row are expanded from where
        // the piece really starts, not from column 0.
        const QString piece = UtilExpandTabs(text.mid(token.start, token.length).toString(), tabWidth_, column);
        SetPenIfChanged(painter, selected ? textColor : token.color);
        // Rows of plain ASCII keep to whole character widths, as the hit tests count them.
        const int pieceX = line.asciiOnly ? left + column * charWidth_ : x;
        // At the baseline, unclipped (the rounded line height would cut off
        // underscores) and without the layout a rectangle with flags costs.
        painter.drawText(QPointF(pieceX, viewLine * lineHeight_ + ascent), piece);
        // Both counters advance with every piece drawn: x by measured width, for rows with other
        // characters, and column by expanded characters, for plain ASCII rows and for the tab
        // expansion.
        x += fontMetrics_ ? int(fontMetrics_->horizontalAdvance(piece)) : -1;
        column += int(piece.size());
    }
}

void CSourceEditor::PaintSelectionBackground(QPainter& painter) {
    const SRC_ORDERED_SELECTION o = GetOrderedSelection();
    const bool active = HasFocus();
    const QColor highlight = GuiUtil::GetPreferenceColor(COLOR_SELECTION_HIGHLIGHT);
    const QColor inactive = QApplication::palette().color(QPalette::Inactive, QPalette::Highlight);
    const int left = GetTextLeft();
    // A block is one rectangle. Its endLine is exclusive, so the last row is endLine - 1; in a
    // stream selection endLine is itself the last row.
    if (selection_.block) {
        const int x0 = GetColumnX(o.startLine, o.startColumn) + left;
        const int x1 = GetColumnX(o.endLine - 1, o.endColumn) + left;
        painter.fillRect(QRect(QPoint(x0, o.startLine * lineHeight_), QPoint(x1 - 1, o.endLine * lineHeight_ - 1)),
                         active ? highlight : inactive);
        return;
    }
    // Without focus, a selection within one row or across two neighbouring rows takes the
    // cursor-line colour. Rows 4 to 5 differ by 1 and get it; rows 4 to 6 differ by 2 and get the
    // inactive highlight.
    const QColor color = active ? highlight
                         : o.endLine - o.startLine > 1 ? inactive
                                                       : GuiUtil::GetPreferenceColor(kSourceEditorPaintColorCursorLine);
    const int first = FirstVisibleLine(), rows = GetVisibleRowCount();
    for (int line = std::max(o.startLine, first); line <= o.endLine && line - first <= rows; ++line) {
        int x0 = left;
        // Starts from the full text width, which is right for the rows in between. The first and
        // the last row then narrow it, and in a one-row selection both adjustments apply.
        int x1 = left + GetColumnX(line, doc_.LineWidth(line));
        if (line == o.startLine) x0 = left + GetColumnX(line, o.startColumn);
        if (line == o.endLine) x1 = left + GetColumnX(line, o.endColumn);
        painter.fillRect(QRect(x0, line * lineHeight_, x1 - x0, lineHeight_), color);
    }
}

// Redraws the selected rows in the highlight text colour over the background just filled, which
// has hidden the text drawn earlier.
void CSourceEditor::PaintSelectionText(QPainter& painter) {
    const SRC_ORDERED_SELECTION o = GetOrderedSelection();
    const bool active = HasFocus();
    const QRgb color = active ? GuiUtil::GetPreferenceColor(COLOR_SELECTION_HIGHLIGHT_TEXT).rgba()
                              : QApplication::palette().color(QPalette::Inactive, QPalette::HighlightedText).rgba();
    const int left = GetTextLeft();
    const int first = FirstVisibleLine(), rows = GetVisibleRowCount();
    const int lastLine = selection_.block ? o.endLine - 1 : o.endLine;
    for (int line = std::max(o.startLine, first); line <= lastLine && line - first <= rows; ++line) {
        int x0 = left;
        int x1 = left + GetColumnX(line, doc_.LineWidth(line));
        // In a block the columns apply to every row, not just to the first and the last.
        if (line == o.startLine || selection_.block) x0 = left + GetColumnX(line, o.startColumn);
        if (line == o.endLine || selection_.block) x1 = left + GetColumnX(line, o.endColumn);
        painter.setClipRect(QRect(x0, line * lineHeight_, x1 - x0, lineHeight_));
        PaintLineText(painter, line, color);
        // Clipping is switched off again so that the margin and the cursor, painted afterwards,
        // are not cut to the selection.
        painter.setClipping(false);
    }
}

void CSourceEditor::PaintMarginBackground(QPainter& painter) {
    const int hValue = hScrollBar_ ? hScrollBar_->value() : 0;
    const int first = FirstVisibleLine();
    const int rows = GetVisibleRowCount();
    const QRgb base = GuiUtil::GetBaseColor().rgba();
    // Adding hValue cancels the painter's horizontal shift, so the margin stays at the left edge.
    // The fill spans the canvas height and so also covers the area below the last row.
    painter.fillRect(QRect(hValue, first * lineHeight_, GetTextLeft(), canvas_->height()), QColor::fromRgba(base));
    const int last = std::min(first + rows, doc_.ViewLineCount() - 1);
    for (int line = first; line <= last; ++line) {
        const QRgb color = GetLineBackgroundColor(line);
        if (color != base) painter.fillRect(QRect(hValue, line * lineHeight_, GetTextLeft(), lineHeight_), QColor::fromRgba(color));
    }
}

void CSourceEditor::PaintMargin(QPainter& painter) {
    const int hValue = hScrollBar_ ? hScrollBar_->value() : 0;
    const int first = FirstVisibleLine();
    const int last = std::min(first + GetVisibleRowCount(), doc_.ViewLineCount() - 1);
    if (indicators_) {
        const int x = hValue + lineHeight_ + (lineNumbers_ ? charWidth_ * Digits() + 5 : 1);
        painter.setPen(QApplication::palette().color(QPalette::Mid));
        painter.drawLine(x, first * lineHeight_, x, first * lineHeight_ + height());
    }
    for (int line = first; line <= last; ++line) {
        PaintExpansionIndicator(painter, line);
        if (!doc_.Line(line).isSource) PaintExpansionBracket(painter, line);
    }
    // The numbers get a separate pass because the brackets set a pen of their own; here one font
    // and one pen serve every number.
    if (lineNumbers_) {
        painter.setFont(numberFont_);
        painter.setPen(GuiUtil::GetTextColor(false));
        for (int line = first; line <= last; ++line) PaintLineNumber(painter, line);
        painter.setFont(font_);
    }
}

void CSourceEditor::PaintLineNumber(QPainter& painter, int viewLine) {
    const SRC_VIEW_LINE& line = doc_.Line(viewLine);
    if (!line.isSource || line.textStart < 0) return;
    const int n = line.lineNumber;
    const bool cursor = viewLine == cursorLine_;
    switch (SYSVAR_GetValueU64(PREF_LINE_NUMBER_FREQ)) {
    case 0: return;
    case 1:
        if (!cursor) return;
        break;
    case 3:
        if (!cursor && n % 5) return;
        break;
    case 4:
        if (!cursor && n % 10) return;
        break;
    default: break;
    }
    const int hValue = hScrollBar_ ? hScrollBar_->value() : 0;
    // Centres the narrower digits in their cells, rounding up: cells of 9 and digits of 6 give (3
    // + 1) / 2 = 2. A number font wider than the cells gets no offset.
    const int c = charWidth_ >= numberDigitWidth_ ? (charWidth_ - numberDigitWidth_ + 1) / 2 : 0;
    QRect rect = GetViewLineRect(viewLine);
    rect.setLeft(hValue + 2 + c);
    rect.setRight(hValue + 5 + c + charWidth_ * Digits());
    painter.drawText(rect, kTextFlags, QString::number(n));
}

void CSourceEditor::PaintExpansionIndicator(QPainter& painter, int viewLine) {
    if (!indicators_ || !LineHasCode(viewLine)) return;
    const int hValue = hScrollBar_ ? hScrollBar_->value() : 0;
    const QRect rect = GetIndicatorRect(viewLine).translated(hValue, 0);
    const uint64_t addr = FirstCodeAddr(viewLine);
    CORE_INST_INFO info{};
    // The warning icon replaces the expansion box when the row has a code address (all bits set
    // means none), no cached instruction could be loaded for it, and the address belongs to a
    // known function.
    if (addr != ~uint64_t{0} && CORE_LoadCachedInst(addr, &info) < 1 && ELFW_GetFuncByAddr(addr, false) != 0) {
        const QPixmap& icon = GuiUtil::GetPixmap(QStringLiteral("exclamation-small.png"));
        QRect target = icon.rect();
        target.moveCenter(rect.center());
        painter.drawPixmap(target, icon);
        return;
    }
    GuiUtil::DrawBorder(rect, &painter, doc_.Line(viewLine).expanded);
}

void CSourceEditor::PaintExpansionBracket(QPainter& painter, int viewLine) {
    if (!indicators_) return;
    const int hValue = hScrollBar_ ? hScrollBar_->value() : 0;
    painter.setPen(QPen(Qt::gray, bracketPenWidth_));
    const QRect indicator = GetIndicatorRect(viewLine);
    const QRect row = GetViewLineRect(viewLine);
    // The indicator's side is even, which makes this its exact middle: left 30 and right 41 give
    // 71 / 2 + 1 = 36. hValue is doubled because it is halved with the rest.
    const int x = (indicator.left() + indicator.right() + 2 * hValue) / 2 + 1;
    // Reaches one pixel past the row at both ends so that the lines of neighbouring rows join up.
    painter.drawLine(x, row.top() - 1, x, row.bottom() + 1);
    // The last row of the view can be an expansion row, so Line has to accept an index one past
    // the end. A row without text or a source row below ends the bracket, which is then closed
    // with a horizontal foot.
    const SRC_VIEW_LINE& below = doc_.Line(viewLine + 1);
    if (below.textStart < 0 || below.isSource) {
        const int w = lineNumbers_ ? charWidth_ * Digits() + 4 : 0;
        painter.drawLine(x, row.bottom() + 1, hValue + lineHeight_ + w, row.bottom() + 1);
    }
}

void CSourceEditor::PaintCursor(QPainter& painter, bool phase) {
    if (cursorLine_ < 0) return;
    const QPoint p = GetCursorPixelPos(QPoint(cursorColumn_, cursorLine_));
    // The position is relative to the canvas, so a smaller x means the cursor has scrolled under
    // the margin, and it must not be drawn over it.
    if (p.x() < GetTextLeft()) return;
    const int hValue = hScrollBar_ ? hScrollBar_->value() : 0;
    const double x = p.x() + hValue;
    const QRgb color = phase ? GetLineTextColor(cursorLine_) : GetLineBackgroundColor(cursorLine_);
    painter.setPen(QColor::fromRgba(color));
    const int top = cursorLine_ * lineHeight_, bottom = top + lineHeight_ - 1;
    // Two adjacent lines make the cursor two pixels wide: x = 100 gives pixel columns 99 and 100.
    painter.drawLine(int(x - 0.5), top, int(x - 0.5), bottom);
    painter.drawLine(int(x + 0.5), top, int(x + 0.5), bottom);
}
