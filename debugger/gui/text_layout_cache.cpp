#include "text_layout_cache.h"

#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>
#include <QRect>
#include <QTextLine>

namespace {

// Held without bound, a trace of many distinct lines would keep them all (a
// layout with its glyphs takes some kilobytes); a screen shows a few hundred.
constexpr int kMaxLayouts = 2048;

// drawText turns these into other characters or lines before laying out.
bool PlainLine(const QString& text) {
    for (QChar c : text)
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar(0x9c) || c == QChar::LineSeparator) return false;
    return true;
}

bool CachedAlignment(int flags) {
    const int horizontal = flags & Qt::AlignHorizontal_Mask, vertical = flags & Qt::AlignVertical_Mask;
    return (horizontal == Qt::AlignLeft || horizontal == Qt::AlignRight) && vertical == Qt::AlignVCenter &&
           (flags & ~(Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask)) == 0;
}

}  // namespace

void CTextLayoutCache::SetFont(const QFont& font) {
    if (font == font_ && font.resolveMask() == font_.resolveMask()) return;
    font_ = font;
    layouts_.clear();
    elided_.clear();
}

const QTextLayout& CTextLayoutCache::LayoutOf(const QString& text, QPaintDevice* device) {
    if (const auto it = layouts_.constFind(text); it != layouts_.cend()) return **it;
    if (layouts_.size() >= kMaxLayouts) layouts_.clear();
    // As drawText lays out a line that does not wrap: trailing blanks count,
    // the line as wide as it likes.
    auto layout = std::make_shared<QTextLayout>(text, font_, device);
    QTextOption option;
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    line.setLineWidth(0x01000000);
    line.setPosition(QPointF(0, 0));
    layout->endLayout();
    return *layouts_.insert(text, std::move(layout)).value();
}

void CTextLayoutCache::DrawText(QPainter& painter, const QRect& r, const QString& text, int flags) {
    if (text.isEmpty()) return;
    const int dpi = painter.device() ? painter.device()->logicalDpiY() : 0;
    if (!PlainLine(text) || !CachedAlignment(flags) || painter.font() != font_ || dpi == 0) {
        painter.drawText(r, flags, text);
        return;
    }
    if (dpi != dpi_) {
        layouts_.clear();
        dpi_ = dpi;
    }
    const QTextLine line = LayoutOf(text, painter.device()).lineAt(0);
    // drawText centres the line's ascent and descent, not its height rounded up
    // to whole pixels: a box one pixel higher or lower than the font moves it.
    const qreal height = line.ascent() + line.descent();
    const bool right = flags & Qt::AlignRight;
    const qreal x = right ? r.x() + r.width() - line.horizontalAdvance() : r.x();
    const QPointF at(x, r.y() + (r.height() - height) / 2);
    // drawText clips when the text's bounds leave the box, and it places those
    // bounds by the natural width, which can be wider than the advance the
    // line is placed by (a glyph reaching past its advance): placed by the
    // advance, such a line would be clipped where drawText draws it whole.
    const qreal width = line.naturalTextWidth();
    const QRectF bounds(right ? r.x() + r.width() - width : x, at.y(), width, height);
    const bool clip = !QRectF(r).contains(bounds);
    if (clip) {
        painter.save();
        painter.setClipRect(r, Qt::IntersectClip);
    }
    line.draw(&painter, at);
    if (clip) painter.restore();
}

QString CTextLayoutCache::ElidedText(const QFontMetrics& metrics, const QString& text, Qt::TextElideMode mode,
                                     int width) {
    ElideKey key{text, int(mode), width};
    if (const auto it = elided_.constFind(key); it != elided_.cend()) return *it;
    if (elided_.size() >= kMaxLayouts) elided_.clear();
    const QString elided = metrics.elidedText(text, mode, width);
    elided_.insert(std::move(key), elided);
    return elided;
}
