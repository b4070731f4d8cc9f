// The memory usage window's picture: region boxes in their type's colour,
// nested boxes over their containers, labels (a breakpoint's icon in front),
// address labels with clip markers where the view cuts a box, miniatures of
// small regions painted at three times their size and scaled down, the boxes
// of merged groups, the selection frame and the rubber band.
#include <QApplication>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <utility>

#include "breakpoint_window.h"
#include "elfw_sym_queries.h"
#include "elfw_sym_search.h"
#include "memory_usage_window.h"
#include "preference_colors.h"

namespace {
const QColor kSegmentColour(0xF2, 0xF2, 0xF7), kSymbolColour(0xFF, 0xFD, 0xF7);

QColor FaintText() { return GuiUtil::ShiftColor(GuiUtil::GetTextColor(true), 30); }
QPen PenOf(const QColor& colour, qreal width = 1) { return colour.alpha() == 0 ? QPen(Qt::NoPen) : QPen(colour, width); }
Qt::Alignment LabelAlignment(int type) {
    return type == REGION_SYMBOL ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter;
}
}  // namespace

// Right of the boxes nested inside, which are drawn narrower from the column's left edge.
double CMemoryUsageWindow::NestedIndent(const MemMapRegion& r, int column) const {
    return double(r.SubtreeDepth) * layout_.ColumnWidth[size_t(column)] / (MemoryMap::MaxDepth(r.Type) + 1);
}

QColor CMemoryUsageWindow::RegionColour(int type) const {
    switch (type) {
        case REGION_SEGMENT: return kSegmentColour;
        case REGION_SECTION: return GuiUtil::GetShiftedBaseColor(0);
        case REGION_SYMBOL: return kSymbolColour;
        default: return GuiUtil::GetBaseColor();
    }
}

QString CMemoryUsageWindow::LabelText(const MemMapRegion& r) const {
    if (r.Type == REGION_SYMBOL) {
        // The program's own symbol at the start names it as the other windows do; looked up once.
        auto it = symbolHandles_.find(r.NameIndex);
        if (it == symbolHandles_.end()) {
            const QList<ELF_SYM_HANDLE> found = ELFW_FindSymsByAddr(r.Start, 1, 1, 1);
            it = symbolHandles_.insert(r.NameIndex, found.isEmpty() ? 0 : found.first());
        }
        if (it.value() != 0) {
            const QString name = ELFW_GetSymDisplayName(it.value());
            if (!name.isEmpty()) return name;
        }
    }
    QString text = MemoryMap::RegionName(r);
    if (r.AliasIndex != 0 && r.Type != REGION_SEGMENT) {
        MemMapRegion alias = r;
        alias.NameIndex = uint32_t(r.AliasIndex);
        const QString other = MemoryMap::RegionName(alias);
        if (!other.isEmpty()) text += QLatin1Char('\n') + other;
    }
    return text;
}

// The box cut to the canvas and its margins, moved in from the column's edges;
// tall boxes keep room for their address labels; nested ones are indented.
QRectF CMemoryUsageWindow::LabelRect(const MemMapRegion& r, const QRectF& clipped) const {
    const int lh = layout_.LineHeight, cw = layout_.CharWidth;
    QRectF label = clipped.adjusted(cw, 0, -(cw - 1), 0);
    if (r.Type != REGION_SYMBOL && label.height() > 4 * lh) {
        const double top = layout_.IsTopClipped(r) ? UsageLayout::kMargin - lh / 2 : lh / 2;
        const double bottom = layout_.IsBottomClipped(r) ? UsageLayout::kMargin - lh / 2 : lh / 2;
        label.adjust(0, top, 0, -bottom);
    }
    if (r.Depth != 0 || r.SubtreeDepth != 0) {
        const int c = layout_.ColumnOfType(r.Type);
        if (c >= 0) label.adjust(NestedIndent(r, c), 0, 0, 0);
    }
    return label;
}

// The lowest and highest address in view at the box's bottom and top edge, with a
// short dark line beside an edge the view cuts.
void CMemoryUsageWindow::PaintAddressLabels(QPainter& p, const MemMapRegion& r, const QRectF& label, int minHeightLines) {
    if (label.height() <= minHeightLines * layout_.LineHeight) return;
    uint64_t low = 0, high = 0;
    layout_.VisibleRange(r, &low, &high);
    p.setPen(FaintText());
    p.drawText(label, Qt::AlignBottom | Qt::AlignHCenter, AddressText(low));
    p.drawText(label, Qt::AlignTop | Qt::AlignHCenter, AddressText(high));
    const double marker = std::trunc(layout_.CharWidth - 1.0);
    p.setPen(QPen(Qt::darkGray, 1));
    if (layout_.IsTopClipped(r)) {
        const double y = label.top() + layout_.LineHeight / 2;
        p.drawLine(QPointF(label.right() - marker, y), QPointF(label.right(), y));
    }
    if (layout_.IsBottomClipped(r)) {
        const double y = label.bottom() - layout_.LineHeight / 2;
        p.drawLine(QPointF(label.right() - marker, y), QPointF(label.right(), y));
    }
}

void CMemoryUsageWindow::PaintRegion(QPainter& p, const MemMapRegion& r) {
    const QRectF clipped = layout_.ClippedPixelBox(layout_.Box(r));
    p.setPen(PenOf(GuiUtil::ShiftColor(FaintText(), 150)));
    p.setBrush(RegionColour(r.Type));
    p.drawRect(clipped);
    QFont font = canvas_->font();
    if (clipped.height() < layout_.LineHeight) font.setPixelSize(std::max(1, int(0.8 * clipped.height())));
    p.setFont(font);
    QRectF label = LabelRect(r, clipped);
    if (r.Type != REGION_SYMBOL && clipped.height() > 5 * layout_.LineHeight) PaintAddressLabels(p, r, label, 4);
    // A breakpoint on the region's start shows its icon in front of the label.
    if (const CBreakpointWindow* breakpoints = CBreakpointWindow::Existing()) {
        const QPixmap icon = breakpoints->GetBreakpointIcon(r.Start, true).value<QPixmap>();
        if (!icon.isNull()) {
            const double h = icon.height() / icon.devicePixelRatio(), w = icon.width() / icon.devicePixelRatio();
            p.drawPixmap(QPointF(label.left(), label.center().y() - h / 2), icon);
            label.setLeft(label.left() + w + 4);
        }
    }
    p.setPen(GuiUtil::GetTextColor(true));
    p.drawText(label, LabelAlignment(r.Type), LabelText(r));
}

// Small boxes are painted at three times their size and scaled down smoothly, so
// that their labels stay legible.
void CMemoryUsageWindow::PaintMiniature(QPainter& p, const MemMapRegion& r) {
    const QRectF clipped = layout_.ClippedPixelBox(layout_.Box(r));
    const int w = int(std::trunc(3 * clipped.width())), h = int(std::trunc(3 * clipped.height()));
    if (h <= 0 || w <= 0) return;
    QPixmap pixmap(w, h);
    pixmap.fill(GuiUtil::GetBaseColor());
    {
        QPainter m(&pixmap);
        m.setRenderHint(QPainter::Antialiasing);
        m.setPen(PenOf(GuiUtil::ShiftColor(FaintText(), 150), r.Type == REGION_SYMBOL ? 2 : 5));
        m.setBrush(RegionColour(r.Type));
        m.drawRect(QRectF(0, 0, w, h));
        QFont font = canvas_->font();
        font.setPixelSize(std::max(1, int(std::trunc(h * 0.698 / (r.AliasIndex != 0 ? 2 : 1)))));
        m.setFont(font);
        m.setPen(FaintText());
        QRectF text(0, 0, w, h);
        if (r.Type == REGION_SYMBOL) {
            text.adjust(3 * layout_.CharWidth, 0, 0, 0);
            const int c = layout_.ColumnOfType(r.Type);
            if ((r.Depth != 0 || r.SubtreeDepth != 0) && c >= 0) text.adjust(3 * NestedIndent(r, c), 0, 0, 0);
        }
        m.drawText(text, LabelAlignment(r.Type), LabelText(r));
    }
    const QPixmap small = pixmap.scaled(int(std::trunc(clipped.width() + 1)), int(std::trunc(clipped.height())),
                                        Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(clipped.topLeft(), small);
    p.restore();
}

void CMemoryUsageWindow::PaintGroup(QPainter& p, const UsageLayoutItem& item) {
    const QRectF group = layout_.ClippedPixelBox(GroupBox(item));
    p.setPen(PenOf(GuiUtil::ShiftColor(FaintText(), 180)));
    p.setBrush(RegionColour(item.First->Type));
    p.drawRect(group);
    QFont font = canvas_->font();
    if (group.height() < layout_.LineHeight) font.setPixelSize(std::max(1, int(0.8 * group.height())));
    p.setFont(font);
    if (group.height() > 3 * layout_.LineHeight) PaintAddressLabels(p, *item.First, LabelRect(*item.First, group), 3);
    p.setPen(FaintText());
    p.drawText(group.adjusted(layout_.CharWidth, 0, 0, 0), LabelAlignment(item.First->Type),
               QString::number(item.Last->ListIndex - item.First->ListIndex + 1) + QStringLiteral(" ") + tr("regions"));
}

// A region in full or as a miniature, then the regions nested in it, shallow levels first.
void CMemoryUsageWindow::PaintItem(QPainter& p, const UsageLayoutItem& item) {
    if (!item.First || !item.Last) return;
    if (item.SizeClass == 2 && item.First != item.Last) {
        PaintGroup(p, item);
        return;
    }
    const int t = item.First->Type;
    std::vector<MemMapRegion*> regions = {item.First};
    bool deepest = false;  // one region stands for all at the deepest level the map tells apart
    for (uint32_t i = item.First->ListIndex + 1; i < MemoryMap::GetRegionCount(t); ++i) {
        MemMapRegion* inner = nullptr;
        if (MemoryMap::GetRegion(t, i, &inner) != 0 || inner->Depth == 0) break;
        if (inner->Depth == kMaxRegionDepth && std::exchange(deepest, true)) continue;
        regions.push_back(inner);
    }
    std::stable_sort(regions.begin() + 1, regions.end(),
                     [](const MemMapRegion* a, const MemMapRegion* b) { return a->Depth < b->Depth; });
    for (const MemMapRegion* r : regions) {
        if (item.SizeClass == 0 && layout_.PixelBox(*r).height() >= std::max(1, layout_.LineHeight / 3)) PaintRegion(p, *r);
        else PaintMiniature(p, *r);
    }
}

bool CMemoryUsageWindow::OnPaint(QWidget* widget) {
    if (widget != canvas_) return false;
    QPainter p(canvas_);
    p.fillRect(canvas_->rect(), GuiUtil::GetBaseColor());
    for (int t : layout_.ColumnTypes)
        for (const UsageLayoutItem& item : std::as_const(layout_.Items[t])) PaintItem(p, item);
    const UsageLayoutItem& s = layout_.Selection;
    if (s.First && s.Last) {
        const int first = layout_.ColumnOfType(s.First->Type), last = layout_.ColumnOfType(s.Last->Type);
        if (first >= 0 && last >= 0) {
            const QRectF plot(layout_.ColumnLeft(first), layout_.PlotYOf(s.First->DisplayStart),
                              layout_.ColumnWidth[size_t(last)],
                              double(s.Last->DisplayStart + s.Last->Size - s.First->DisplayStart));
            const QColor colour = HasFocus() ? GuiUtil::GetPreferenceColor(COLOR_SELECTION_HIGHLIGHT)
                                             : QApplication::palette().color(QPalette::Inactive, QPalette::Highlight).darker(200);
            p.setPen(QPen(colour, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRect(layout_.PlotToPixel.mapRect(plot));
        }
    }
    // The rubber band while the mouse draws it.
    const QRectF band = layout_.PlotToPixel.mapRect(QRectF(nav_.BandStart, nav_.BandEnd).normalized())
                            .intersected(QRectF(layout_.PlotRect).adjusted(0, 0, -1, 0));
    if ((nav_.BandStart != nav_.BandEnd) && band.width() > 0 && band.height() > 0) {
        QColor gray(Qt::gray);
        gray.setAlpha(80);
        p.setPen(QPen(GuiUtil::GetPreferenceColor(COLOR_SELECTION_HIGHLIGHT), 1));
        p.setBrush(gray);
        p.drawRect(band);
    }
    return true;
}
