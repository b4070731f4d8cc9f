#pragma once
/// `CTextLayoutCache`: draws one-line texts left-aligned and vertically centred
/// in a rectangle, as `QPainter::drawText(rect, Qt::AlignLeft | Qt::AlignVCenter,
/// text)` does, but keeps each text's laid-out glyphs. Laying a text out (its
/// shaping) costs far more than drawing it, and a view repainted often shows
/// the same texts again and again.
#include <QFont>
#include <QHash>
#include <QString>
#include <QTextLayout>

#include <memory>

class QPainter;
class QRect;

class CTextLayoutCache {
public:
    /// The texts are laid out in this font (the painter's); a new font drops
    /// every layout.
    void SetFont(const QFont& font);
    /// Draws text in the painter's pen, clipped to r where it does not fit
    /// (texts with line breaks or tabs go to QPainter::drawText).
    void DrawText(QPainter& painter, const QRect& r, const QString& text);
    int Size() const { return int(layouts_.size()); }

private:
    const QTextLayout& LayoutOf(const QString& text);

    QFont font_;
    QHash<QString, std::shared_ptr<QTextLayout>> layouts_;
};
