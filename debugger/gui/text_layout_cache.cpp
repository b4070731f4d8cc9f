#include "text_layout_cache.h"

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

}  // namespace

void CTextLayoutCache::SetFont(const QFont& font) {
    if (font == font_ && font.resolveMask() == font_.resolveMask()) return;
    font_ = font;
    layouts_.clear();
}

const QTextLayout& CTextLayoutCache::LayoutOf(const QString& text) {
    if (const auto it = layouts_.constFind(text); it != layouts_.cend()) return **it;
    if (layouts_.size() >= kMaxLayouts) layouts_.clear();
    // As drawText lays out a line that does not wrap: trailing blanks count,
    // the line as wide as it likes.
    auto layout = std::make_shared<QTextLayout>(text, font_);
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

void CTextLayoutCache::DrawText(QPainter& painter, const QRect& r, const QString& text) {
    if (text.isEmpty()) return;
    if (!PlainLine(text) || painter.font() != font_) {
        painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text);
        return;
    }
    const QTextLine line = LayoutOf(text).lineAt(0);
    const qreal height = line.height();
    const QPointF at(r.x(), r.y() + (r.height() - height) / 2);
    const bool clip = !QRectF(r).contains(QRectF(at, QSizeF(line.naturalTextWidth(), height)));
    if (clip) {
        painter.save();
        painter.setClipRect(r, Qt::IntersectClip);
    }
    line.draw(&painter, at);
    if (clip) painter.restore();
}
