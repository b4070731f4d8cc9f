// The hex editor's painting: only the dirty rows, each as its selection, its
// text (twice, clipped, where a selection crosses it), the red shades of
// changed bytes and the two cursor cells.
#include <QApplication>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>

#include "hex_editor.h"

QRect CHexEditor::CellsRect(int row, int first, int last) const {
    return QRect(QPoint(view_.TextMargin + view_.CharWidth * first, row * view_.LineHeight),
                 QPoint(view_.TextMargin + view_.CharWidth * (last + 1) - 1, (row + 1) * view_.LineHeight - 1));
}

bool CHexEditor::OnPaint(QWidget* widget) {
    if (widget != textView_->viewport()) return false;
    QPainter painter(widget);
    painter.setFont(textView_->font());
    view_.Visible = isVisible() && textView_->isVisible();
    view_.ViewWidth = widget->width();
    view_.ViewHeight = widget->height();
    const bool focused = textView_->hasFocus();
    const QPalette::ColorGroup group = focused ? QPalette::Active : QPalette::Inactive;
    const QPalette appPalette = QApplication::palette();
    const QColor highlight = appPalette.color(group, QPalette::Highlight);
    const QColor highlightedText = appPalette.color(group, QPalette::HighlightedText);
    const QColor text = textView_->palette().color(QPalette::Text);
    const QColor base = textView_->palette().color(QPalette::Base);
    const uint64_t b = view_.BytesPerRow();
    if (!view_.Visible || b * uint64_t(view_.VisibleRows()) == 0 || view_.Data.isEmpty()) {
        painter.fillRect(widget->rect(), base);
        return true;
    }
    if (view_.DirtyRows.isEmpty()) view_.MarkAllRowsDirty();
    const bool usable = IsUsable();
    const QSet<int> rows = view_.DirtyRows;
    for (int m : rows) {
        if (m < 0 || m >= view_.VisibleRows()) continue;
        const QRect band(0, m * view_.LineHeight, widget->width(), view_.LineHeight);
        painter.fillRect(band, base);
        const uint64_t rowAddress = view_.Top + b * uint64_t(m);
        if (view_.Top > HexAddressSpace::Max() || rowAddress >= HexAddressSpace::Max() ||
            (m > 0 && rowAddress < view_.Top))
            continue;  // at or after the end of the address space: blank
        int hf, hl, cf, cl;
        const bool selected = usable && view_.HexSelectionColumns(m, &hf, &hl);
        view_.CharSelectionColumns(m, &cf, &cl);
        QRegion selection;
        if (selected) {
            const QRect hexRect = CellsRect(m, hf, hl), charRect = CellsRect(m, cf, cl);
            painter.fillRect(hexRect, highlight);
            painter.fillRect(charRect, highlight);
            selection = QRegion(hexRect) + QRegion(charRect);
        }
        QVector<HexHighlight> highlights;
        const QByteArray rowText = view_.FormatRow(rowAddress, uint32_t(b), &highlights);
        const QString line = QString::fromLatin1(rowText);
        const QRect textBand = band.adjusted(view_.TextMargin, 0, 0, 0);
        const QTextOption option;
        if (!selected) {
            painter.setPen(text);
            painter.drawText(textBand, line, option);
        } else {
            painter.setClipRegion(selection);
            painter.setPen(highlightedText);
            painter.drawText(textBand, line, option);
            painter.setClipRegion(QRegion(band) - selection);
            painter.setPen(text);
            painter.drawText(textBand, line, option);
            painter.setClipping(false);
        }
        if (usable) {
            for (const HexHighlight& h : std::as_const(highlights)) {
                const QRect rect = CellsRect(m, h.Column, h.Column + h.Length - 1);
                painter.fillRect(rect, base);
                if (selected) {
                    for (const QRect& r : selection) painter.fillRect(rect.intersected(r), highlight);
                }
                painter.setPen(QColor::fromRgba(h.TextColour));
                if (h.Column >= 0 && h.Column + h.Length <= line.size())
                    painter.drawText(rect, line.mid(h.Column, h.Length), option);
            }
            if (view_.RowOf(view_.CursorAddress) == m) {
                const int cells[2] = {view_.HexColumnOf(view_.CursorAddress, view_.CursorSub),
                                      view_.CharColumnOf(view_.CursorAddress)};
                for (int c : cells) {
                    const QRect cell = CellsRect(m, c, c);
                    const bool inSelection = selected && selection.intersects(cell);
                    painter.fillRect(cell, inSelection && focused ? QColor::fromRgba(0xFF778899u) : highlight);
                    painter.setPen(highlightedText);
                    if (c >= 0 && c < line.size()) painter.drawText(cell, line.mid(c, 1), option);
                }
            }
        }
    }
    view_.DirtyRows.clear();
    scrollBar_->setMaximum(100);
    return true;
}
