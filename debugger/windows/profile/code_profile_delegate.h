#pragma once
/// `CCodeProfileItemDelegate`: paints the code profile tree's cells — a two-slice
/// bar behind cells with bar data (covered and partly covered, or load), the
/// line-number prefix of source-line rows dimmed, and instruction rows with the
/// disassembly's instruction painter (address, encoding, syntax colours). The
/// model marks the kind of a cell by its text colour.

#include "item_delegate.h"

class CCodeProfileItemDelegate : public CItemDelegate {
public:
    explicit CCodeProfileItemDelegate(QAbstractItemView* view) : CItemDelegate(view) {}

    /// The two slices' right edges (exclusive) over a bar of columns [left, right].
    static void BarSpans(int left, int right, float first, float second, int* x1, int* x2);

protected:
    void drawDisplay(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                     const QString& text) const override;

private:
    void DrawBar(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                 const QModelIndex& index) const;
    void DrawInstruction(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                         const QModelIndex& index, bool selected) const;
};
