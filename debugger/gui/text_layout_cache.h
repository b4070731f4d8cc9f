#pragma once
/// `CTextLayoutCache`: draws one-line texts left- or right-aligned and
/// vertically centred in a rectangle, as `QPainter::drawText(rect, flags,
/// text)` does, but keeps each text's laid-out glyphs, and keeps the elided
/// forms of texts too long for their cells. Laying a text out (its shaping)
/// costs far more than drawing it, and a view repainted often shows the same
/// texts again and again.
#include <QFont>
#include <QHash>
#include <QString>
#include <QTextLayout>

#include <memory>

class QFontMetrics;
class QPaintDevice;
class QPainter;
class QRect;

class CTextLayoutCache {
public:
    /// The texts are laid out in this font (the painter's); a new font drops
    /// every layout.
    void SetFont(const QFont& font);
    /// Draws text in the painter's pen, clipped to r where it does not fit.
    /// Texts with line breaks or tabs, and alignments other than left or
    /// right with vertical centring, go to QPainter::drawText.
    void DrawText(QPainter& painter, const QRect& r, const QString& text,
                  int flags = Qt::AlignLeft | Qt::AlignVCenter);
    /// metrics.elidedText(text, mode, width), kept; metrics must be of the
    /// cache's font.
    QString ElidedText(const QFontMetrics& metrics, const QString& text, Qt::TextElideMode mode, int width);
    int Size() const { return int(layouts_.size() + elided_.size()); }

private:
    const QTextLayout& LayoutOf(const QString& text, QPaintDevice* device);

    struct ElideKey {
        QString text;
        int mode, width;
        bool operator==(const ElideKey& o) const { return width == o.width && mode == o.mode && text == o.text; }
    };
    friend size_t qHash(const ElideKey& k, size_t seed) { return qHashMulti(seed, k.text, k.mode, k.width); }

    QFont font_;
    int dpi_ = 0;  ///< the logical resolution the layouts were made for
    QHash<QString, std::shared_ptr<QTextLayout>> layouts_;
    QHash<ElideKey, QString> elided_;
};
