/*
 * Paints a pane's background, time axis, grid, marker lines with their labels, and the selection
 * or offset band from the state held in its PlotViewport. Each paint goes to an off-screen image
 * first, in an order where later layers cover earlier ones. Grid and axis count their divisions
 * from the cursor, so they move with it. Label boxes placed during a paint are kept in a file-wide
 * list that makes later labels give way. The viewport belongs to someone else and may be null, in
 * which case just the background is drawn.
 */
#include "plot_painter.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSplitterHandle>
#include <cmath>

#include "popup_menu.h"
#include "preference_colors.h"
#include "preference_fonts.h"

QList<int64_t> (*CPlotPainter::TimeReferences)() = nullptr;
int (*CPlotPainter::CursorLabelBits)() = nullptr;

namespace {
// The label boxes drawn so far in the current paint.
QList<QRect> PlacedLabelRects;
const QColor kCursorColor = QColor::fromRgba(0xff008080);
const QColor kOffsetColor = QColor::fromRgba(0xff003070);
}  // namespace

CPlotPainter::CPlotPainter(QWidget* parent) : QFrame(parent) { setMouseTracking(true); }

// The list is shared by all painters and restarted by each DrawMarkers call, so it describes the
// pane painted last.
const QList<QRect>& CPlotPainter::DrawnLabelBoxes() { return PlacedLabelRects; }

// Caches the digit width and line height that the margins and axis band are computed from. Setting
// the font through QWidget alone would leave these measures out of date.
void CPlotPainter::SetFont(const QFont& font) {
    QWidget::setFont(font);
    const QFontMetrics metrics(font);
    CharWidth = metrics.horizontalAdvance(QLatin1Char('0'));
    CharHeight = metrics.height();
    update();
}

void CPlotPainter::SetViewport(PlotViewport* viewport) { Viewport = viewport; }

QRect CPlotPainter::GetTimeAxisRect() const {
    const int w = width(), h = height();
    // Without an axis the bottom is one above the top, which makes the height 0 while top() still
    // gives h - 1, the value the line-drawing methods use as their lower end.
    if (!Viewport || Viewport->NoTimeAxis) return QRect(QPoint(0, h - 1), QPoint(w - 1, h - 2));
    // The band is 1.8 text lines high: for CharHeight 15 and h 300 it covers rows 273 to 299. It
    // is one pixel wider than the widget on each side, so its side borders fall out of view.
    const double band = CharHeight * 1.8;
    const int top = static_cast<int>(h - band);
    return QRect(QPoint(-1, top), QPoint(w, top + static_cast<int>(band) - 1));
}

QRect CPlotPainter::GetPlotRect() const {
    const int band = Viewport && !Viewport->NoTimeAxis ? GetTimeAxisRect().height() : 0;
    // The left margin of eight digit widths is repeated in the input handler's pixel-to-time
    // arithmetic; if one changes without the other, clicks land on the wrong time.
    return QRect(QPoint(8 * CharWidth, 3), QPoint(width() - 1, height() - band - 2));
}

// Maps a time and value to widget coordinates; Viewport must be set. A pixel size of 0 counts as
// 1.0 to avoid dividing by zero. Since y grows downwards, ViewportBottom maps to the lower edge of
// the plot and larger values go up.
QPointF CPlotPainter::MapToPixel(double time, double value) const {
    const QRectF plot(GetPlotRect());
    const double pw = Viewport->PixelWidth != 0 ? Viewport->PixelWidth : 1.0;
    const double ph = Viewport->PixelHeight != 0 ? Viewport->PixelHeight : 1.0;
    return QPointF((time - static_cast<double>(Viewport->ViewportLeft)) / pw + plot.left(),
                   plot.top() + plot.height() - (value - Viewport->ViewportBottom) / ph);
}

// The line shows in each pane while the pointer is over any plot pane or splitter handle below the
// common ancestor, two levels up, so the panes display the mouse time together. An open popup menu
// or a cursor drag hides it.
bool CPlotPainter::IsMouseLineVisible() const {
    if (!Viewport || Viewport->DataWidth == 0 || Viewport->DraggingCursor || CPopupMenu::IsMenuOpen()) return false;
    if (Viewport->MouseTime < Viewport->ViewportLeft || Viewport->MouseTime > Viewport->ViewportRight) return false;
    QWidget* root = parentWidget() && parentWidget()->parentWidget() ? parentWidget()->parentWidget()
                                                                       : const_cast<CPlotPainter*>(this);
    QWidget* under = root->childAt(root->mapFromGlobal(QCursor::pos()));
    if (!under && root->rect().contains(root->mapFromGlobal(QCursor::pos()))) under = root;
    return qobject_cast<CPlotPainter*>(under) || qobject_cast<QSplitterHandle*>(under);
}

// The size is relative to preference font 0, not to the painter's current font, so calls don't add
// up and a delta of 0 restores the normal size.
void CPlotPainter::SetFontSizeDelta(QPainter* painter, int n) {
    QFont font = painter->font();
    font.setPointSize(n + GuiUtil::GetFont(0).pointSize());
    painter->setFont(font);
}

// Returns the text extent padded by 5 pixels at the sides and 3 above and below: two lines of
// height 15 with a widest line of 40 give 50 by 36. No lines give a null rectangle of width 0.
QRect CPlotPainter::GetLabelBoxSize(QPainter* painter, const QStringList& lines) {
    if (lines.isEmpty()) return QRect();
    const QFontMetrics metrics(painter->font());
    int widest = 0;
    for (const QString& line : lines) widest = qMax(widest, metrics.horizontalAdvance(line));
    QRect box(QPoint(0, 0), QPoint(widest - 1, metrics.height() * lines.size() - 1));
    return box.adjusted(-5, -3, 5, 3);
}

QColor CPlotPainter::BackgroundColor() const { return hasFocus() ? QColor(250, 250, 255) : GuiUtil::GetBaseColor(); }

void CPlotPainter::paintEvent(QPaintEvent*) {
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    UpdateMouseCursor();
    {
        QPainter painter(&image);
        // A new QImage has undefined contents, so the whole area must be filled first. The inner
        // scope ends the painter before the image is drawn onto the widget.
        painter.fillRect(rect(), BackgroundColor());
        if (Viewport) {
            painter.setFont(font());
            painter.setPen(GuiUtil::GetTextColor(true));
            DrawFrameAndAxis(&painter);
            DrawTimeGrid(&painter);
            DrawMarkers(&painter);
            // Drawn last, so the translucent band tints everything below it. The two flags are
            // opposites: in offset mode the selection isn't shown.
            DrawBand(&painter, Viewport->OffsetMode, !Viewport->OffsetMode);
        }
    }
    QPainter widgetPainter(this);
    widgetPainter.drawImage(0, 0, image);
}

void CPlotPainter::DrawFrameAndAxis(QPainter* painter) {
    if (Viewport->NoTimeAxis) return;
    painter->save();
    painter->setPen(GuiUtil::ShiftColor(GuiUtil::GetTextColor(true), 110));
    painter->setBrush(palette().brush(QPalette::Window));
    painter->drawRect(GetTimeAxisRect());
    painter->restore();
    DrawTimeAxis(painter);
}

void CPlotPainter::DrawTimeAxis(QPainter* painter) {
    const PlotViewport& v = *Viewport;
    if (v.PixelWidth == 0 || v.NoTimeAxis || v.TimeGridStep == 0) return;
    const QRect band = GetTimeAxisRect();
    const double d = static_cast<double>(v.TimeGridStep) / v.PixelWidth;
    // Divisions are numbered from the cursor, and floor rounds towards the left for negative
    // numbers too. With ViewportLeft 0, cursor 2500, step 1000 and width 5000 the range is -3 to
    // 2, that is times -500 to 4500.
    const int64_t first = static_cast<int64_t>(
        std::floor(static_cast<double>(v.ViewportLeft - v.CursorTime) / static_cast<double>(v.TimeGridStep)));
    const int64_t last =
        first + static_cast<int64_t>(std::ceil(static_cast<double>(v.ViewportWidth) / static_cast<double>(v.TimeGridStep)));
    painter->save();
    painter->setPen(GuiUtil::ShiftColor(GuiUtil::GetTextColor(true), 110));
    const int bh = band.height();
    for (int64_t i = first; i <= last; ++i) {
        const int x0 = PlotPixelColumn(i * d + v.CursorColumn);
        painter->drawLine(x0, band.top(), x0, band.top() + static_cast<int>(0.33 * bh));
        // A shorter tick marks the middle between this division and the next.
        const int xh = PlotPixelColumn(x0 + d / 2);
        painter->drawLine(xh, band.top(), xh, band.top() + static_cast<int>(0.25 * bh));
    }
    const QFontMetrics metrics(painter->font());
    const int baseline = (band.top() + band.bottom()) / 2 + bh / 3;
    for (int64_t i = first; i <= last; ++i) {
        const int x = PlotPixelColumn(i * d + v.CursorColumn);
        QString text;
        // The cursor's own division stays unlabelled once there is data; an empty plot shows "0"
        // there.
        if (i == 0)
            text = v.DataWidth <= 0 ? QStringLiteral("0") : QString();
        else
            text = PlotAxisLabel(i, v.TimeGridStep);
        if (text.isEmpty()) continue;
        painter->drawText(static_cast<int>(x - metrics.horizontalAdvance(text) / 2.0 + 1), baseline, text);
    }
    painter->restore();
}

void CPlotPainter::DrawTimeGrid(QPainter* painter) {
    const PlotViewport& v = *Viewport;
    if (v.PixelWidth == 0 || v.TimeGridStep == 0) return;
    const double d = static_cast<double>(v.TimeGridStep) / v.PixelWidth;
    // Same numbering and origin as in DrawTimeAxis; the two must stay equal for grid lines to meet
    // their ticks. Lines that would cross the left margin are skipped.
    const int64_t first = static_cast<int64_t>(
        std::floor(static_cast<double>(v.ViewportLeft - v.CursorTime) / static_cast<double>(v.TimeGridStep)));
    const int64_t last =
        first + static_cast<int64_t>(std::ceil(static_cast<double>(v.ViewportWidth) / static_cast<double>(v.TimeGridStep)));
    const int bandTop = GetTimeAxisRect().top();
    painter->save();
    painter->setPen(GuiUtil::ShiftColor(GuiUtil::GetBaseColor(), 30));
    for (int64_t i = first; i <= last; ++i) {
        const int x = PlotPixelColumn(i * d + v.CursorColumn);
        if (x < 8 * CharWidth) continue;
        painter->drawLine(x, 0, x, bandTop);
    }
    painter->restore();
}

void CPlotPainter::DrawMarkerLine(QPainter* painter, int x, const QColor& colour) {
    const int bandTop = GetTimeAxisRect().top();
    // Drops lines whose column lies outside the painted area, such as a marker scrolled out of
    // view.
    if (!painter->window().contains(QPoint(x, bandTop))) return;
    painter->save();
    painter->setPen(colour);
    painter->drawLine(x, 0, x, bandTop);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    if (!Viewport->NoMarkerHeads) {
        const QPointF top[3] = {QPointF(x - 5, -1), QPointF(x + 5, -1), QPointF(x, 9)};
        painter->drawPolygon(top, 3);
    }
    if (!Viewport->NoTimeAxis) {
        const QPointF bottom[3] = {QPointF(x, bandTop - 1), QPointF(x - 5, bandTop - 9), QPointF(x + 5, bandTop - 9)};
        painter->drawPolygon(bottom, 3);
    }
    painter->restore();
}

void CPlotPainter::DrawMarkers(QPainter* painter) {
    // Must precede any label, or boxes from the previous paint would suppress the new ones.
    PlacedLabelRects.clear();
    const PlotViewport& v = *Viewport;
    const QList<int64_t> refs = TimeReferences ? TimeReferences() : QList<int64_t>();
    const double pw = v.PixelWidth != 0 ? v.PixelWidth : 1.0;
    auto inView = [&v](int64_t t) { return t >= v.ViewportLeft && t <= v.ViewportRight; };
    auto refX = [&](int64_t t) { return static_cast<int>((t - v.ViewportLeft) / pw + 8 * CharWidth); };
    const bool showRefs = v.DataWidth != 0 && !v.OffsetMode;
    if (showRefs)
        for (int64_t t : refs)
            if (inView(t)) DrawMarkerLine(painter, refX(t), kOffsetColor);
    const bool cursor = v.DataWidth != 0 && inView(v.CursorTime);
    if (cursor) DrawMarkerLine(painter, v.CursorX, kCursorColor);
    const bool mouse = IsMouseLineVisible();
    const QColor mouseColour = QApplication::palette().color(QPalette::Dark);
    if (mouse) DrawMarkerLine(painter, v.MouseX, mouseColour);
    if (v.OffsetMode) DrawMarkerLine(painter, v.OffsetX, kOffsetColor);
    if (v.NoMarkerHeads) return;
    // All lines are drawn before the labels so that none crosses a box. The label order sets
    // priority, because a box that would overlap an earlier one is left out: mouse, then cursor,
    // offset and references.
    if (mouse) DrawMarkerLabel(painter, 1, v.MouseTime, v.MouseX, mouseColour);
    if (cursor) DrawMarkerLabel(painter, 0, v.CursorTime, v.CursorX, kCursorColor);
    if (v.OffsetMode) DrawMarkerLabel(painter, 2, v.OffsetTime, v.OffsetX, kOffsetColor);
    if (showRefs)
        for (int n = 0; n < refs.size(); ++n)
            if (inView(refs[n])) DrawMarkerLabel(painter, 3 + n, refs[n], refX(refs[n]), kOffsetColor);
}

// Kind 0 is the cursor, 1 the mouse, 2 the offset marker and 3 + n reference n. Bits 1, 2 and 4 of
// the preference switch the cursor, mouse and reference labels; the offset label has no bit. In
// offset mode a cursor label gets no rows, so DrawLabelBox draws nothing for it.
void CPlotPainter::DrawMarkerLabel(QPainter* painter, int kind, int64_t time, int x, const QColor& lineColour) {
    const PlotViewport& v = *Viewport;
    const int bits = CursorLabelBits ? CursorLabelBits() : 7;
    if (kind == 0 && !(bits & 1)) return;
    if (kind == 1 && !(bits & 2)) return;
    if (kind >= 3 && !(bits & 4)) return;
    const bool fine = v.PixelWidth < 1000000;
    const QList<int64_t> refs = TimeReferences ? TimeReferences() : QList<int64_t>();
    QStringList titles, values;
    if (v.OffsetMode) {
        if (kind == 1 || kind == 2) {
            titles << QStringLiteral("Offset");
            values << FormatTimeText(v.CursorTime - time, fine, true);
        }
    } else {
        auto refTitle = [](int n) { return QStringLiteral("REF-%1").arg(n); };
        if (kind >= 3) {
            titles << refTitle(kind - 3);
            values << FormatTimeText(time, fine, false);
        } else {
            titles << QStringLiteral("Time");
            values << FormatTimeText(time, fine, true);
            if (kind == 1) {
                titles << QStringLiteral("Cursor");
                // Differences are other time minus this marker's time: cursor 1000 and mouse 1500
                // show -500.
                values << FormatTimeText(v.CursorTime - time, fine, true);
            }
            for (int n = 0; n < refs.size(); ++n) {
                titles << refTitle(n);
                values << FormatTimeText(refs[n] - time, fine, true);
            }
        }
    }
    QRect avoid;
    const QList<QWidget*> children = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // Keeps labels off the first direct child widget while it is visible, with 5 pixels of
    // clearance.
    if (!children.isEmpty() && children.first()->isVisible()) avoid = children.first()->geometry().adjusted(-5, -5, 5, 5);
    DrawLabelBox(painter, titles, values, x, lineColour, GuiUtil::ShiftColor(GuiUtil::GetBaseColor(), 5), avoid);
}

void CPlotPainter::DrawLabelBox(QPainter* painter, const QStringList& titles, const QStringList& values, int x,
                                const QColor& lineColour, const QColor& fillColour, const QRect& avoid) {
    if (values.isEmpty()) return;
    // The larger font must be set before measuring, since both box sizes come from the painter's
    // font. Each exit below puts it back.
    SetFontSizeDelta(painter, 1);
    const int lineHeight = QFontMetrics(painter->font()).height();
    QRect box = GetLabelBoxSize(painter, values);
    const QRect titleBox = GetLabelBoxSize(painter, titles);
    box.setWidth(box.width() + titleBox.width());
    box.moveTopLeft(QPoint(x + 12, 6));
    // A box that would leave the right edge flips to the other side of the line. In a pane 400
    // wide, a box of 100 at x 350 would end at 461, so its right edge moves to 337.
    if (box.right() > width() - 1) box.moveRight(x - 13);
    if (avoid.isValid() && box.intersects(avoid)) box.moveTop(avoid.bottom());
    // An overlapping label is dropped rather than moved, so crowded markers keep their lines but
    // lose their text.
    for (const QRect& placed : PlacedLabelRects)
        if (box.intersects(placed)) {
            SetFontSizeDelta(painter, 0);
            return;
        }
    painter->save();
    painter->setPen(lineColour);
    painter->setBrush(fillColour);
    painter->drawRoundedRect(box, 2, 2);
    painter->setPen(GuiUtil::GetTextColor(true));
    for (int row = 0; row < values.size(); ++row) {
        const QRect line(box.left() + 5, box.top() + 3 + row * lineHeight, box.width() - 10, lineHeight);
        painter->drawText(line, Qt::AlignRight | Qt::AlignVCenter, values[row]);
        if (row < titles.size()) painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter, titles[row]);
    }
    painter->restore();
    PlacedLabelRects.append(box);
    SetFontSizeDelta(painter, 0);
}

void CPlotPainter::DrawBand(QPainter* painter, bool offsetBand, bool selectionBand) {
    const PlotViewport& v = *Viewport;
    int left = 0, w = 0, top = 0;
    if (offsetBand) {
        // The marker may lie on either side of the cursor, hence the minimum and the absolute
        // distance. If both coincide, the width is 0 and nothing is filled.
        left = qMin(v.CursorX, v.OffsetX);
        w = qAbs(v.OffsetX - v.CursorX);
    } else if (selectionBand && v.SelectionWidthX != 0) {
        left = v.SelectionLeftX;
        w = v.SelectionWidthX;
        top = -1;
    }
    const int h = GetTimeAxisRect().top() - 1 - top;
    if (w <= 0 || h <= 0) return;
    QColor gray(Qt::gray);
    gray.setAlpha(80);
    painter->fillRect(QRect(left, top, w, h), gray);
}

// Shows in advance what a left press would do: a split arrow near a movable line, a closed hand
// while panning. DraggingCursor keeps the split shape when the pointer outruns the line. With
// Shift or another button held, the current shape stays.
void CPlotPainter::UpdateMouseCursor() {
    if (!Viewport) return;
    const PlotViewport& v = *Viewport;
    const Qt::MouseButtons buttons = QApplication::mouseButtons();
    const int mx = mapFromGlobal(QCursor::pos()).x();
    const bool nearOffset = v.OffsetMode && (qAbs(mx - v.OffsetX) <= 3 || v.DraggingCursor);
    const bool nearCursor = !v.OffsetMode && v.PinPercent < 0 && (qAbs(mx - v.CursorX) <= 3 || v.DraggingCursor);
    if (buttons == Qt::NoButton) {
        setCursor(nearOffset || nearCursor ? Qt::SplitHCursor : Qt::ArrowCursor);
    } else if (buttons == Qt::LeftButton) {
        if (nearOffset || nearCursor)
            setCursor(Qt::SplitHCursor);
        else if (!(QApplication::keyboardModifiers() & Qt::ShiftModifier))
            setCursor(Qt::ClosedHandCursor);
    }
}
