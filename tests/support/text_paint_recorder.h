/*
 * A QPainter opened on the recorder draws through its engine, which follows pen and transform
 * changes and appends one Piece to the device per text item. Pieces pile up in paint order across
 * painters, since nothing here clears them. Tests read that list directly or ask PiecesIn for one
 * row of it.
 */
#pragma once
// A paint device that keeps the text painted on it: each piece with its
// position on the device and its pen colour, for tests of what a delegate or a
// painter function draws. Everything else painted is dropped.

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>

#include <algorithm>
#include <climits>
#include <vector>

namespace kelvo::test {

class TextPaintRecorder : public QPaintDevice {
public:
    struct Piece {
        QString text;
        QPointF pos;
        QColor color;
    };

    explicit TextPaintRecorder(QSize size) : size_(size), engine_(this) {}
    QPaintEngine* paintEngine() const override { return &engine_; }

    /// The pieces whose base line lies inside [top, bottom), left to right.
    std::vector<Piece> PiecesIn(int top, int bottom) const {
        std::vector<Piece> out;
        for (const Piece& p : pieces)
            if (p.pos.y() >= top && p.pos.y() < bottom) out.push_back(p);
        // Stable, so pieces that start at the same x stay in paint order.
        std::stable_sort(out.begin(), out.end(), [](const Piece& a, const Piece& b) { return a.pos.x() < b.pos.x(); });
        return out;
    }

    std::vector<Piece> pieces;

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        // 25.4 mm per inch at 96 dpi in whole numbers, rounded down: 100 pixels give 25400 / 960 =
        // 26 mm.
        case PdmWidthMM: return size_.width() * 254 / 960;
        case PdmHeightMM: return size_.height() * 254 / 960;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmNumColors: return INT_MAX;
        case PdmDevicePixelRatio: return 1;
        // A ratio of 1 in Qt's fixed-point scale, matching the unscaled metric above.
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        // With AllFeatures claimed, QPainter leaves transforms to the engine instead of emulating
        // them, so drawTextItem has to map positions itself.
        explicit Engine(TextPaintRecorder* device) : QPaintEngine(AllFeatures), device_(device) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& state) override {
            // Only the fields flagged dirty are valid in this state, so pen and transform are kept
            // for later text items.
            if (state.state() & DirtyPen) pen_ = state.pen();
            if (state.state() & DirtyTransform) transform_ = state.transform();
        }
        void drawTextItem(const QPointF& p, const QTextItem& item) override {
            // The point is the base line's start in painter coordinates: after translate(10, 20),
            // text drawn at (5, 12) is recorded at (15, 32).
            device_->pieces.push_back({item.text(), transform_.map(p), pen_.color()});
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
        void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
        void drawRects(const QRect*, int) override {}
        void drawRects(const QRectF*, int) override {}
        void drawLines(const QLine*, int) override {}
        void drawLines(const QLineF*, int) override {}
        void drawEllipse(const QRectF&) override {}
        void drawPoints(const QPointF*, int) override {}
        Type type() const override { return User; }

    private:
        TextPaintRecorder* device_;
        QPen pen_;
        QTransform transform_;
    };

    QSize size_;
    // Mutable because the const paintEngine() must return a non-const pointer.
    mutable Engine engine_;
};

}  // namespace kelvo::test
