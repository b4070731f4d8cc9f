// Geometry, conversions between pixels, text positions, document positions and
// addresses, scrolling, cursor moves, hit tests and the selection of the editor.
#include <QAbstractSlider>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QRegularExpression>

#include <cmath>

#include "device.h"
#include "elfw_src_queries.h"
#include "source_editor.h"
#include "source_lexer.h"
#include "text_util.h"

namespace {
// Word boundaries and line ends for the word-wise cursor moves.
const QRegularExpression& WordBoundaryRegExp() {
    // Line ends are stops as well, because for source rows the search runs through the whole
    // document text and would otherwise pass from one row into the next. The expression is static,
    // so it is constructed just once.
    static const QRegularExpression re(QStringLiteral("(\\b)|(\\n)|(\\r)"));
    return re;
}
}  // namespace

int CSourceEditor::Digits() const {
    // No document yet: one digit, never the logarithm of 0.
    const int count = doc_.DocLineCount();
    if (count < 1) return 1;
    // The logarithm plus one, cut to an integer, counts decimal digits: 999 gives 3.99 and so 3,
    // 1000 gives 4.
    return std::max(1, int(std::log10(float(count)) + 1.0f));
}

// Also the x at which the indicator column starts, so with line numbers off that column moves to
// the left edge.
int CSourceEditor::NumberColumnWidth() const {
    return lineNumbers_ ? leftPadding_ + charWidth_ * Digits() + 2 : 0;
}

// The vertical scroll bar counts rows while the horizontal one counts pixels, so this value needs
// no division.
int CSourceEditor::FirstVisibleLine() const {
    if (!canvas_ || !vScrollBar_ || !hScrollBar_) return 0;
    return vScrollBar_->value();
}

// With a padding of 6, three digits of 8 pixels and rows of 20, the text starts at 6 + 24 + 4 + 20
// = 54 with both columns shown, at 36 with numbers alone, at 22 with indicators alone and at 4
// with neither.
int CSourceEditor::GetTextLeft() const {
    const int digits = charWidth_ * Digits();
    if (indicators_) return lineNumbers_ ? leftPadding_ + digits + 4 + lineHeight_ : 2 + lineHeight_;
    return lineNumbers_ ? leftPadding_ + digits + 6 : 4;
}

// The box is centred in a square of H() pixels. Its side is rounded up to an even number, which
// PaintExpansionBracket needs to find a middle: for H() = 19, 11.4 becomes 11, then 12, with an
// inset of 3. Horizontal scrolling is not included, so painting code adds it.
QRect CSourceEditor::GetIndicatorRect(int viewLine) const {
    int s = 0;
    if (indicators_) {
        s = int(H() / 1.66666);
        if (s % 2) ++s;
    }
    const int inset = (H() - s) / 2;
    const int top = lineHeight_ > 0 ? viewLine * lineHeight_ : viewLine;
    return QRect(NumberColumnWidth() + inset, top + inset, s, s);
}

// The margin does not scroll sideways, so the point is compared as it is, without the scroll
// offset. Both edges are excluded.
bool CSourceEditor::IsInIndicatorColumn(const QPoint& p) const {
    if (!indicators_) return false;
    const int w = NumberColumnWidth();
    return w < p.x() && p.x() < w + H();
}

QRect CSourceEditor::GetVisibleRect() const {
    if (!canvas_ || !vScrollBar_ || !hScrollBar_) return QRect(0, 0, 0, 0);
    return QRect(hScrollBar_->value(), vScrollBar_->value() * H(), canvas_->width(), canvas_->height());
}

// Rounds up, so a partly visible last row counts: a height of 405 with H() = 20 gives 21. H() must
// not be 0 here or in GetViewLineAtY.
int CSourceEditor::GetVisibleRowCount() const { return (height() + H() - 1) / H(); }

// The result is not limited to existing rows; callers that need a real row have to clamp it, as
// MoveCursorToPoint does.
int CSourceEditor::GetViewLineAtY(int y) const { return y / H() + FirstVisibleLine(); }

// Takes column and row as x and y and returns a position relative to the canvas, which is negative
// for places scrolled off to the left or top. The cast is there because GetColumnX is not const.
QPoint CSourceEditor::GetCursorPixelPos(const QPoint& textPos) const {
    auto* self = const_cast<CSourceEditor*>(this);
    const int hValue = hScrollBar_ ? hScrollBar_->value() : 0;
    return QPoint(self->GetColumnX(textPos.y(), textPos.x()) + GetTextLeft() - hValue,
                  lineHeight_ * (textPos.y() - FirstVisibleLine()));
}

QPoint CSourceEditor::DocPosToViewPos(const CSrcLoc& loc) const {
    const int row = doc_.ViewLineOfDocLine(int(loc.line));
    if (loc.column == 0) return QPoint(0, row);
    const SRC_VIEW_LINE& line = doc_.Line(row);
    // (0, 0) doubles as the answer for a position that cannot be mapped. It is also the real start
    // of the document, and callers cannot tell the two apart.
    if (line.textStart < 0 || int(loc.column) >= line.textLength) return QPoint(0, 0);
    return QPoint(doc_.ColumnOfCharIndex(row, int(loc.column)), row);
}

// Goes from the address to its source line, from there to a view row, and then looks for the exact
// instruction among the rows expanded below it. (0, 0) means not found, which includes a source
// row that is collapsed.
QPoint CSourceEditor::AddrToViewPos(uint64_t addr) {
    const CSrcLoc loc = ELFW_GetSrcLocByAddr(addr);
    if (loc.line == 0 || loc.file < 1 || loc.file > 0xFFFFFFFEu) return QPoint(0, 0);
    const int row = DocPosToViewPos(CSrcLoc{fileNo_, loc.line, 0, 0}).y();
    const SRC_VIEW_LINE& line = doc_.Line(row);
    if (line.textStart < 0) return QPoint(0, 0);
    if (line.isSource) {
        // The expansion rows follow their source row directly, at row + 1 up to row +
        // expansionCount.
        for (int k = 0; k < line.expansionCount; ++k)
            if (doc_.Line(row + 1 + k).address == addr) return QPoint(0, row + 1 + k);
        return QPoint(0, 0);
    }
    return line.address == addr ? QPoint(0, row) : QPoint(0, 0);
}

// ---- scrolling --------------------------------------------------------------------------------

int CSourceEditor::GetScrollNeeded(int column, int margin) const {
    // The result is a signed distance in pixels: negative to scroll left, positive to scroll
    // right, 0 when the column already lies inside the view with the given margin of columns.
    const int hValue = hScrollBar_ ? hScrollBar_->value() : 0;
    const int x = GetTextLeft() + column * charWidth_;
    const int left = NumberColumnWidth() + H() + margin * charWidth_ + hValue;
    if (x < left) return x - left;
    const int width = canvas_ && vScrollBar_ && hScrollBar_ ? canvas_->width() : 0;
    // In an unscrolled view 600 wide, with a margin of 1 and columns of 8, the limit is 591. A
    // column at x = 640 then needs 49 pixels.
    const int right = hValue + width - 1 - margin * charWidth_;
    if (x > right) return x - right;
    return 0;
}

void CSourceEditor::ScrollToColumn(int column, int margin) {
    if (!hScrollBar_ || !vScrollBar_) return;
    // Whether to scroll is decided with a margin of one column, but the scroll itself uses the
    // larger one, 10 if margin is negative. In a view 600 wide with 8-pixel columns, x = 600
    // passes the limit of 591 and scrolls by 81, so the next few cursor steps need no scrolling.
    if (GetScrollNeeded(column, 1) == 0) return;
    const int d = GetScrollNeeded(column, margin < 0 ? 10 : margin);
    if (d < 0) {
        hScrollBar_->setValue(std::clamp(hScrollBar_->value() + d, 0, hScrollBar_->maximum()));
        vScrollBar_->setValue(vScrollBar_->value());
        HideToolTip();
    } else if (d > 0) {
        ScrollBy(d, 0);
    }
}

void CSourceEditor::ScrollToViewLine(int viewLine, int margin) {
    if (!hScrollBar_ || !vScrollBar_) return;
    const int row = viewLine - FirstVisibleLine();
    int target;
    if (row < 0) {
        target = viewLine - margin;
    } else {
        const int rows = GetVisibleRowCount();
        // The last two counted rows are treated as out of view, since the count includes a row
        // that may be cut off.
        if (row < rows - 2) return;
        // Puts the row margin rows above that limit: row 30 with a margin of 3 and 21 counted rows
        // gives 14, so the row ends up 16 rows below the top.
        target = viewLine + margin - rows + 2;
    }
    hScrollBar_->setValue(hScrollBar_->value());
    vScrollBar_->setValue(std::clamp(target, 0, vScrollBar_->maximum()));
    HideToolTip();
}

// Only y is used, as the row to show at the top. A negative one is ignored, and one that is too
// large is limited by the scroll bar itself.
void CSourceEditor::SetVerticalScrollPos(const QPoint& pos) {
    if (!vScrollBar_ || pos.y() < 0) return;
    if (hScrollBar_) hScrollBar_->setValue(hScrollBar_->value());
    vScrollBar_->setValue(pos.y());
    HideToolTip();
}

// dx is in pixels and dy in rows. The return value is the distance really moved after clamping: at
// 230 of a maximum of 242, a dx of 50 returns 12.
QPoint CSourceEditor::ScrollBy(int dx, int dy) {
    if ((dx == 0 && dy == 0) || !hScrollBar_ || !vScrollBar_) return QPoint(0, 0);
    const int h0 = hScrollBar_->value(), v0 = vScrollBar_->value();
    const int h1 = dx ? std::clamp(h0 + dx, 0, hScrollBar_->maximum()) : h0;
    const int v1 = dy ? std::clamp(v0 + dy, 0, vScrollBar_->maximum()) : v0;
    hScrollBar_->setValue(h1);
    vScrollBar_->setValue(v1);
    HideToolTip();
    return QPoint(h1 - h0, v1 - v0);
}

// ---- cursor moves ---------------------------------------------------------------------------------

void CSourceEditor::FinishCursorMove(int column, int line) {
    // The common last step of the cursor moves. It stores the position unchecked, so callers clamp
    // it first, and it scrolls sideways only. The members are set before the signal, so receivers
    // already see the new position.
    cursorColumn_ = column;
    cursorLine_ = line;
    ScrollToColumn(column);
    UpdateCanvas();
    emit CursorPositionChanged(QPoint(column, line));
}

// Has to run before FinishCursorMove, because it compares with the column the cursor is leaving.
void CSourceEditor::SetPreferredIfChanged(int column) {
    if (column != cursorColumn_) preferredColumn_ = column;
}

// The upper limit is the width itself, not one less: the cursor may stand behind the last
// character.
int CSourceEditor::ClampColumn(int column, int line) { return std::clamp(column, 0, doc_.LineWidth(line)); }

void CSourceEditor::SetCursor(const QPoint& pos) { FinishCursorMove(pos.x(), pos.y()); }

void CSourceEditor::RemoveCursor() {
    // A negative row is what PaintCursor takes as no cursor.
    cursorColumn_ = cursorLine_ = -1;
    UpdateCanvas();
    emit CursorPositionChanged(QPoint(-1, -1));
}

void CSourceEditor::MoveCursorToPoint(const QPoint& p) {
    const int column = GetColumnAtPoint(p);
    // A click below the last row places the cursor on the last row.
    const int row = std::clamp(GetViewLineAtY(p.y()), 0, std::max(doc_.ViewLineCount() - 1, 0));
    // The preferred column keeps the unclamped value: a click at column 40 on a row 12 wide puts
    // the cursor at 12 but remembers 40.
    SetPreferredIfChanged(column);
    FinishCursorMove(ClampColumn(column, row), row);
}

void CSourceEditor::MoveCursorToPc() {
    const CDevice* device = CDevice::GetInstance();
    // Stays undefined when there is no device, so pcAddr_ then becomes the all-ones value that
    // stands for no address.
    uint8_t status = kValueUndefined;
    const uint64_t pc = device ? device->PC(&status) : ~uint64_t{0};
    pcAddr_ = status == kValueValid ? pc : ~uint64_t{0};
    QPoint pos = AddrToViewPos(pcAddr_);
    // If the address has no row of its own, the stored source location decides the row instead.
    if (pos == QPoint(0, 0)) pos = DocPosToViewPos(pcLoc_);
    SetPreferredIfChanged(pos.x());
    FinishCursorMove(ClampColumn(pos.x(), pos.y()), pos.y());
}

void CSourceEditor::MoveCursorLeft(bool free) {
    int c = cursorColumn_ - 1;
    // These cases stay on the row: free movement, a column still to the left, or the first row.
    // Otherwise the cursor wraps to the end of the row above.
    if (free || c >= 0 || cursorLine_ == 0) {
        preferredColumn_ = c;
        // Brings back a cursor that stood beyond the text: from column 20 on a row 12 wide, one
        // step left lands on 12, not 19.
        if (!free) c = std::min(c, doc_.LineWidth(cursorLine_));
        FinishCursorMove(std::max(c, 0), cursorLine_);
        return;
    }
    const int width = doc_.LineWidth(cursorLine_ - 1);
    preferredColumn_ = width;
    FinishCursorMove(width, cursorLine_ - 1);
}

void CSourceEditor::MoveCursorRight(bool free) {
    const int width = doc_.LineWidth(cursorLine_);
    // Free movement may pass the end of the text. Otherwise the cursor wraps to the next row at
    // the end of the text, except on the last row, where it stays at the width.
    if (free || cursorColumn_ < width || cursorLine_ >= doc_.ViewLineCount() - 1) {
        int c = cursorColumn_ + 1;
        if (!free) c = std::min(c, width);
        preferredColumn_ = c;
        FinishCursorMove(c, cursorLine_);
        return;
    }
    if (cursorColumn_ != 0) preferredColumn_ = 0;
    FinishCursorMove(0, cursorLine_ + 1);
}

namespace {
// The string a row's characters live in and the row's start in it.
struct RowText {
    // Points into the document or the row's own string, so it holds only until the document
    // changes. A negative start means the row has no text, and callers test for that before using
    // it.
    const QString* text;
    int start;
};
// For a source row, search results are offsets into the whole document and base.start must be
// subtracted to get an index within the row. An expansion row has its own string, starting at 0.
RowText RowBase(const CSourceDocument& doc, int row) {
    const SRC_VIEW_LINE& line = doc.Line(row);
    if (line.isSource) return {&doc.Text(), line.textStart};
    return {&line.instText, 0};
}
}  // namespace

void CSourceEditor::MoveCursorWordRight() {
    if (IsCursorAtLineBreak()) {
        if (cursorLine_ + 1 < doc_.ViewLineCount()) {
            if (cursorColumn_ != 0) preferredColumn_ = 0;
            FinishCursorMove(0, cursorLine_ + 1);
        }
        return;
    }
    const RowText base = RowBase(doc_, cursorLine_);
    if (base.start < 0) return;
    // The + 1 skips a boundary right at the cursor, which would otherwise be found again and stop
    // it from moving. In "foo bar", column 0 searches from 1 and finds 3, then searches from 4 and
    // finds 4.
    const int from = base.start + doc_.CharIndexOfColumn(cursorLine_, cursorColumn_) + 1;
    const int m = int(base.text->indexOf(WordBoundaryRegExp(), from));
    if (m < 0) {
        MoveCursorToDocumentEnd();
        return;
    }
    const int column = doc_.ColumnOfCharIndex(cursorLine_, m - base.start);
    SetPreferredIfChanged(column);
    FinishCursorMove(ClampColumn(column, cursorLine_), cursorLine_);
}

void CSourceEditor::MoveCursorWordLeft() {
    if (cursorColumn_ == 0) {
        if (cursorLine_ <= 0) return;
        const int width = doc_.LineWidth(cursorLine_ - 1);
        preferredColumn_ = width;
        FinishCursorMove(width, cursorLine_ - 1);
        return;
    }
    const RowText base = RowBase(doc_, cursorLine_);
    if (base.start < 0) return;
    const int from = base.start + doc_.CharIndexOfColumn(cursorLine_, cursorColumn_) - 1;
    // QString::lastIndexOf counts a negative start from the end of the string, so a start before
    // the text has to be caught here.
    const int m = from < 0 ? -1 : int(base.text->lastIndexOf(WordBoundaryRegExp(), from));
    // A match before base.start belongs to an earlier row. If the row starts at offset 100 with
    // two spaces, going left from column 2 searches from 101, finds the line end at 99 and stops
    // at column 0 of this row.
    if (m < 0 || m < base.start) {
        if (m < 0) MoveCursorToDocumentStart();
        else FinishCursorMove(0, cursorLine_);
        return;
    }
    const int column = doc_.ColumnOfCharIndex(cursorLine_, m - base.start);
    SetPreferredIfChanged(column);
    FinishCursorMove(ClampColumn(column, cursorLine_), cursorLine_);
}

void CSourceEditor::MoveCursorToFirstVisibleLine() {
    // The column is clamped to the row, but preferredColumn_ is left alone, so the wider column is
    // not forgotten.
    const int row = std::max(FirstVisibleLine(), 0);
    FinishCursorMove(ClampColumn(cursorColumn_, row), row);
}

void CSourceEditor::MoveCursorToLastVisibleLine() {
    // One is taken off because counting starts at 0 and one more for the row that may be cut off:
    // 21 counted rows from row 0 lead to row 19.
    const int row = std::min(FirstVisibleLine() + GetVisibleRowCount() - 2, doc_.ViewLineCount() - 1);
    FinishCursorMove(ClampColumn(cursorColumn_, row), row);
}

void CSourceEditor::MoveCursorToLineStart() {
    if (cursorColumn_ != 0) preferredColumn_ = 0;
    FinishCursorMove(0, cursorLine_);
}

void CSourceEditor::MoveCursorToLineEnd() {
    const int width = doc_.LineWidth(cursorLine_);
    preferredColumn_ = width;
    FinishCursorMove(width, cursorLine_);
}

void CSourceEditor::MoveCursorToDocumentStart() {
    if (cursorColumn_ != 0) preferredColumn_ = 0;
    FinishCursorMove(0, 0);
}

void CSourceEditor::MoveCursorToDocumentEnd() {
    const int last = std::max(doc_.ViewLineCount() - 1, 0);
    const int width = doc_.LineWidth(last);
    SetPreferredIfChanged(width);
    FinishCursorMove(width, last);
}

// Selects within one row and puts the cursor at the end of the selection. The length is cut at the
// row's end: on a row 30 wide, column 25 with length 10 selects 25 to 30. A start beyond the width
// yields an empty selection at the end. The row is not scrolled into view vertically.
void CSourceEditor::SelectRange(const QPoint& pos, int length) {
    const int column = pos.x(), row = pos.y();
    if (row < 0 || row > doc_.ViewLineCount()) return;
    const int width = doc_.LineWidth(row);
    int start = column, len = length;
    if (width < column) {
        start = width;
        len = 0;
    } else {
        len = std::min(len, width - column);
    }
    // On expansion rows the selection's columns include the indent, as in SelectionPointAt, while
    // the column passed in counts from the start of the instruction text.
    if (!doc_.Line(row).isSource) start += doc_.ExpansionIndent(row);
    const int end = start + len;
    selection_ = SRC_SELECTION{false, start, row, end, row};
    UpdateCanvas();
    emit TextSelectionChanged();
    SetPreferredIfChanged(end);
    cursorColumn_ = std::max(0, std::min(end, width));
    cursorLine_ = row;
    ScrollToColumn(cursorColumn_);
    UpdateCanvas();
}

void CSourceEditor::OnActionSelectAllTriggered() {
    // Ends at column 0 of the row after the last one, so the last row is covered in full without
    // its width being looked up.
    selection_ = SRC_SELECTION{false, 0, 0, 0, doc_.ViewLineCount()};
    UpdateCanvas();
    emit TextSelectionChanged();
}

QString CSourceEditor::GetWordAt(const QPoint& p, int mode, bool nearest) {
    const int row = GetViewLineAtY(p.y());
    const int column = GetColumnAtPoint(p, nearest);
    // Tabs are expanded first so that the screen column can serve directly as an index into the
    // text.
    const QString text = UtilExpandTabs(doc_.LineText(row).toString(), tabWidth_, 0);
    int start = 0, length = 0;
    if (mode == 1) GetExpressionAt(text, column, &start, &length);
    else UtilGetWordAt(text, column, &start, &length);
    return length > 0 ? text.mid(start, length) : QString();
}

QString CSourceEditor::GetWordUnderCursor(int mode) {
    const QString text = UtilExpandTabs(doc_.LineText(cursorLine_).toString(), tabWidth_, 0);
    int start = 0, length = 0;
    if (mode == 2) UtilGetQuotedNameAt(text, cursorColumn_, &start, &length);
    else if (mode == 1) GetExpressionAt(text, cursorColumn_, &start, &length);
    else UtilGetWordAt(text, cursorColumn_, &start, &length);
    return length > 0 ? text.mid(start, length) : QString();
}

// ---- hit tests, selection and copy ------------------------------------------------------------

int CSourceEditor::GetTextX(const QPoint& p, bool nearest) const {
    const int hValue = hScrollBar_ ? hScrollBar_->value() : 0;
    // Half a character is added so that the later division picks the nearer column edge: with
    // 8-pixel columns, 13 gives column 1 as it is but 17 / 8 = 2 with the addition.
    return p.x() + hValue - GetTextLeft() + 2 + (nearest ? charWidth_ / 2 : 0);
}

// Returns -1 for a point left of the text. With indentAware, a column on an expansion row counts
// from the instruction text, so the caller adds the indent back if it needs the full column.
int CSourceEditor::GetColumnAtPoint(const QPoint& p, bool nearest, bool indentAware) {
    const int row = GetViewLineAtY(p.y());
    const SRC_VIEW_LINE& line = doc_.Line(row);
    if (indentAware && line.textStart >= 0 && !line.isSource) {
        const int x = GetTextX(p, nearest) - doc_.ExpansionIndent(row) * charWidth_;
        return x < 0 || charWidth_ <= 0 ? -1 : x / charWidth_;
    }
    // For rows with other characters the half-character shift is left out, because GetCharIndexAtX
    // picks the nearer edge itself and the rounding would be applied twice.
    const int x = GetTextX(p, nearest && line.asciiOnly);
    if (row < 0) return -1;
    if (line.asciiOnly) return x < 0 || charWidth_ <= 0 ? -1 : x / charWidth_;
    const QString text = UtilExpandTabs(doc_.LineText(row).toString(), tabWidth_, 0);
    return GetCharIndexAtX(text, 0, line.textLength, x);
}

// Characters may differ in width here, so the index is found by bisection over the measured widths
// of the text's beginnings, which grow with their length.
int CSourceEditor::GetCharIndexAtX(const QString& text, int low, int high, int x) const {
    if (x < 0 || !fontMetrics_) return -1;
    const int length = int(text.size());
    const auto widthOf = [&](int n) { return fontMetrics_->horizontalAdvance(text.left(n)); };
    while (high - low >= 2) {
        const int mid = std::min((low + high) / 2, length);
        const double w = widthOf(mid);
        if (std::abs(w - x) < 1e-15) return mid;
        if (x > w) low = mid;
        else high = mid;
    }
    if (low < length - 1) {
        const double a = widthOf(low), b = widthOf(low + 1);
        // Picks the nearer of the two edges: between 24 and 32, x = 27 gives low and x = 29 gives
        // low + 1. A tie goes to low.
        return std::abs(b - x) < std::abs(x - a) ? low + 1 : low;
    }
    const double w = widthOf(low);
    // Behind the text, columns go on in whole character widths: with a measured width of 80 and
    // columns of 8, x = 100 is two columns further.
    if (x > w && charWidth_ > 0) return low + int((x - w) / charWidth_);
    return low;
}

// The counterpart of GetColumnAtPoint: x counts from the left edge of the text, without margin or
// scroll offset. Both must treat the two kinds of row alike, or the cursor would be drawn away
// from where a click put it.
int CSourceEditor::GetColumnX(int viewLine, int column) {
    if (viewLine < 0) return -1;
    const SRC_VIEW_LINE& line = doc_.Line(viewLine);
    if (line.asciiOnly) return column * charWidth_;
    if (!fontMetrics_) return -1;
    const QString text = UtilExpandTabs(doc_.LineText(viewLine).toString(), tabWidth_, 0);
    int x = int(fontMetrics_->horizontalAdvance(text.left(column)));
    // Columns beyond the text have no characters to measure: 10 characters measuring 85 pixels put
    // column 12 at 85 + 2 * 8 = 101.
    if (column > text.size()) x += int(column - text.size()) * charWidth_;
    return x;
}

// The stream case reads cursorLine_, so the cursor has to be moved to the point before this is
// called. In the block case the column can be -1 for a point left of the text, which
// ExtendSelectionTo rejects.
QPoint CSourceEditor::SelectionPointAt(const QPoint& p, bool block) {
    // A block counts columns on screen; a stream takes the cursor the click placed
    // (on an expansion row after its indent).
    if (block) return QPoint(GetColumnAtPoint(p, true, false), GetViewLineAtY(p.y()));
    const int line = cursorLine_;
    return QPoint(doc_.Line(line).isSource ? cursorColumn_ : GetColumnAtPoint(p, true, true) + doc_.ExpansionIndent(line),
                  line);
}

void CSourceEditor::ExtendSelectionTo(const QPoint& p) {
    // An empty selection is extended only if its two ends coincide, where an end with a negative
    // coordinate counts as (0, 0).
    if (SelectionEmpty()) {
        const QPoint anchor = selection_.anchorColumn < 0 || selection_.anchorLine < 0
                                  ? QPoint(0, 0)
                                  : QPoint(selection_.anchorColumn, selection_.anchorLine);
        const QPoint end = selection_.endColumn < 0 || selection_.endLine < 0 ? QPoint(0, 0)
                                                                               : QPoint(selection_.endColumn, selection_.endLine);
        if (anchor != end) return;
    }
    const QPoint at = SelectionPointAt(p, selection_.block);
    const int line = at.y(), column = at.x();
    if (line < 0 || column < 0) return;
    // Without a valid anchor the selection grows from the start of the document.
    if (selection_.anchorColumn < 0 || selection_.anchorLine < 0) {
        selection_.anchorColumn = 0;
        selection_.anchorLine = 0;
    }
    selection_.endColumn = column;
    selection_.endLine = line;
    UpdateCanvas();
    emit TextSelectionChanged();
}

void CSourceEditor::SetSelection(const SRC_SELECTION& selection) {
    selection_ = selection;
    UpdateCanvas();
    emit TextSelectionChanged();
}

// The meaning of endLine depends on selection_.block: exclusive for a block, inclusive for a
// stream. Callers must check the flag before looping over the rows.
SRC_ORDERED_SELECTION CSourceEditor::GetOrderedSelection() const {
    const SRC_SELECTION& s = selection_;
    if (s.block) {
        // Columns and rows are sorted independently, since a block can be dragged towards any
        // corner: column 8, row 5 to column 3, row 2 gives columns 3 to 8 and rows 2 up to, but
        // not including, 6.
        return {std::min(s.anchorColumn, s.endColumn), std::min(s.anchorLine, s.endLine),
                std::max(s.anchorColumn, s.endColumn), std::max(s.anchorLine, s.endLine) + 1};
    }
    QPoint a(std::max(s.anchorColumn, 0), std::max(s.anchorLine, 0));
    QPoint e(std::max(s.endColumn, 0), std::max(s.endLine, 0));
    // Stream ends are swapped as pairs, so the start column may be greater than the end column
    // when the rows differ: column 8 of row 2 to column 3 of row 5 is already in order.
    if (e.y() < a.y() || (e.y() == a.y() && e.x() < a.x())) std::swap(a, e);
    return {a.x(), a.y(), e.x(), e.y()};
}

QString CSourceEditor::GetSelectedText() {
    if (SelectionEmpty()) return QString();
    SRC_ORDERED_SELECTION o = GetOrderedSelection();
    // A selection that runs past the last row (select all) ends at the end of the last row.
    const int last = doc_.ViewLineCount() - 1;
    if (!selection_.block && o.endLine > last && last >= 0) {
        o.endLine = last;
        o.endColumn = GetViewLineText(last).size();
    }
    QStringList pieces;
    if (selection_.block) {
        // A row shorter than the start column adds an empty piece, so the copied block keeps its
        // number of lines.
        for (int line = o.startLine; line < o.endLine; ++line)
            pieces.append(GetViewLineText(line).mid(o.startColumn, o.endColumn - o.startColumn));
    } else {
        for (int line = o.startLine; line <= o.endLine; ++line) {
            const QString text = GetViewLineText(line);
            // A one-row selection needs both limits at once, so it is tested before the first-row
            // and last-row cases, which apply one limit each.
            if (o.startLine == o.endLine) pieces.append(text.mid(o.startColumn, o.endColumn - o.startColumn));
            else if (line == o.startLine) pieces.append(text.mid(o.startColumn));
            else if (line == o.endLine) pieces.append(text.left(o.endColumn));
            else pieces.append(text);
        }
    }
    // Line breaks go between the pieces only; none follows the last one.
    return pieces.join(u'\n');
}

// The mode is given explicitly, so the separate mouse selection found on some platforms is not
// touched.
void CSourceEditor::OnActionCopyTriggered() { QApplication::clipboard()->setText(GetSelectedText(), QClipboard::Clipboard); }
