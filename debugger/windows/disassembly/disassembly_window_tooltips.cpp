// The disassembly window's tool tips: over an operand or a word of an
// instruction's comment, the register or program symbol it names; over the
// selection, the selected text as an expression.

#include <QApplication>
#include <QCursor>
#include <QScrollBar>

#include <climits>

#include "core_layer.h"
#include "disassembly_window.h"
#include "instinfo.h"
#include "register_services.h"
#include "source_lexer.h"
#include "symbol.h"
#include "sysvar.h"
#include "text_util.h"
#include "tool_tip.h"

namespace {
// Comments are aligned at this character of the disassembly text.
constexpr int kCommentColumn = 45;
constexpr int kToolTipDelayMs = 450;
}  // namespace

// Counts characters, not pixels; callers multiply by the character width.
int CDisassemblyWindow::ToolTipPrefixColumns(bool withEncoding) const {
    const DisassemblyTextLayout layout = Layout();
    return DisassemblyAddrColumn(layout) + (withEncoding ? DisassemblyEncodingColumn(layout) : 0);
}

bool CDisassemblyWindow::ShowOperandToolTip(QPoint pos, int offset, int charWidth, bool withEncoding,
                                            bool commentAware, QString text) {
    // Also guards the division below.
    if (charWidth < 1) return false;
    const int prefix = ToolTipPrefixColumns(withEncoding);
    // Column within the disassembly text, after the address and encoding. With a prefix of 20
    // characters, 8-pixel characters and an offset of 8, x = 328 gives (328 - 168) / 8 = 20.
    const int column = (pos.x() - (prefix * charWidth + offset)) / charWidth;
    // The cast keeps the comparison signed, so a negative column, left of the text, is rejected as
    // well.
    if (column < int(CORE_LayerInfo().maxMnemonicLen)) return false;  // operands and comments only
    if (HasSelection()) return ShowSelectionToolTip(GetSelectedText(), pos, withEncoding);
    const qsizetype semicolon = text.indexOf(QLatin1Char(';'));
    if (commentAware && semicolon >= 0) {
        // The character under the mouse: the comment's text starts one after the ";".
        const int at = column - kCommentColumn - 1;
        if (at >= 0) {
            int start = 0, length = 0;
            const QString word = UtilGetWordAt(text.mid(semicolon + 1), at, &start, &length);
            ShowSymbolToolTip(INT_MAX, word, withEncoding, kToolTipDelayMs);
            return true;
        }
        // Left of the comment only the instruction counts, so the word search must not run into
        // the comment.
        text.truncate(semicolon);
    }
    int start = 0, length = 0;
    GetWordAt(text, column, &start, &length);
    // INT_MAX passes the operand test in ShowSymbolToolTip; the column was already checked above.
    return ShowSymbolToolTip(INT_MAX, text.mid(start, length), withEncoding, kToolTipDelayMs);
}

bool CDisassemblyWindow::ShowSelectionToolTip(QString text, QPoint pos, bool withEncoding) {
    if (text.isEmpty()) return false;
    const CDisassemblyLineTable& t = Table();
    // While a mouse button is down the selection may still be changing, so no tip is shown.
    if (QApplication::mouseButtons() == Qt::NoButton && charWidth_ > 0 && lineHeight_ > 0) {
        const int h = hbar_->isVisible() ? hbar_->value() : 0;
        // Normalized because the cursor can lie before the anchor. Both corners are included:
        // columns 4 to 9 make a width of 6 cells, or 48 pixels at 8 per character.
        const QRect cells = QRect(QPoint(t.anchorColumn, t.anchorRow - t.top), QPoint(t.cursorColumn, t.cursorRow - t.top))
                                .normalized();
        QRect area(cells.left() * charWidth_ - h, cells.top() * lineHeight_, cells.width() * charWidth_,
                   cells.height() * lineHeight_);
        if (HasSelection()) area.adjust(-8, -8, 8, 8);
        if (area.contains(pos)) return ShowSymbolToolTip(INT_MAX, text, withEncoding, kToolTipDelayMs);
    }
    CToolTip::Instance()->HideLater();
    return false;
}

bool CDisassemblyWindow::ShowSymbolToolTip(int x, QString word, bool withEncoding, int delayMs) {
    const int operands = (ToolTipPrefixColumns(withEncoding) + int(CORE_LayerInfo().maxMnemonicLen)) * charWidth_;
    return ShowTextToolTip(x >= operands, word, delayMs);
}

bool CDisassemblyWindow::ShowTextToolTip(bool inOperands, const QString& word, int delayMs) {
    if (word.isEmpty()) return false;
    // Registers come first and are accepted anywhere in the instruction. Only operand words go on
    // to expression evaluation, so a mnemonic that matches a program symbol shows no tip for it.
    if (RegisterServices::ShowRegisterToolTip(word, delayMs)) return true;
    if (!inOperands) return false;
    CSymbol symbol = CSymbol::FromExpression(word, CSrcLoc{});
    // An out-of-scope symbol is replaced by an empty one, which the next test rejects for having
    // neither name nor type.
    if (symbol.GetPlainValueText(1) == QStringLiteral("<outofscope>")) symbol = CSymbol();
    if (symbol.GetName().isEmpty() && symbol.GetTypeText(2).isEmpty()) return false;
    symbol.GetToolTipText(true);
    CToolTip::Instance()->ShowAt(QCursor::pos(), delayMs);
    return true;
}

void CDisassemblyWindow::UpdateRowToolTip(const QPoint& pos) {
    const CDisassemblyLineTable& t = Table();
    // A line height of 0 means the metrics are not set; row -1 then fails the range test.
    const int row = lineHeight_ > 0 ? t.top + pos.y() / lineHeight_ : -1;
    bool shown = false;
    if (row >= 0 && row < t.RowCount() && !t.IsAnnotationRow(row)) {
        const int h = hbar_->isVisible() ? hbar_->value() : 0;
        // With annotations shown, instruction text starts one character further right.
        const int lead = AnnotationsShown() ? charWidth_ : 0;
        // The scroll value is added to turn the canvas position into a position in the full row.
        shown = ShowOperandToolTip(QPoint(pos.x() + h, pos.y()), lead, charWidth_,
                                   SYSVAR_GetValueU64(PREF_SHOW_ENCODINGS_ASM) != 0, true,
                                   INSTINFO_GetCachedDisasmText(t.GetAddrOfRow(row)));
    }
    if (!shown) CToolTip::Instance()->HideLater();
}
