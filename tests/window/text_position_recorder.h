// A paint device that records where text is drawn on it (the start of each run of text, on its baseline)
// and draws nothing else, so a test can check a widget's or a delegate's own text placement exactly.
#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPointF>
#include <QString>
#include <vector>

namespace lumo::test {

// Text draws are collected here instead of painted. A QPainter opened on the device is given the
// nested engine, which maps each text item's position through the last transform it was told of
// and appends text and point to the device's list. The other draw calls are accepted and dropped.
// Nothing empties the list, so draws add up in paint order for as long as the device lives.
struct DrawnText {
    QString text;
    QPointF at;
};

class TextPositionRecorder : public QPaintDevice {
public:
    explicit TextPositionRecorder(QSize size) : size_(size), engine_(this) {}

    const std::vector<DrawnText>& Drawn() const { return drawn_; }
    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return size_.width();
        case PdmHeight:
            return size_.height();
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        // With all features claimed, QPainter leaves transforms to the engine, which is why
        // updateState has to track them.
        explicit Engine(TextPositionRecorder* owner) : QPaintEngine(AllFeatures), owner_(owner) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& changed) override {
            // Only the parts flagged here are meant to have changed, so the stored transform stays
            // in force until it is flagged again.
            if (changed.state() & DirtyTransform)
                transform_ = changed.transform();
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawTextItem(const QPointF& p, const QTextItem& textItem) override {
            owner_->drawn_.push_back({textItem.text(), transform_.map(p)});
        }
        void drawRects(const QRectF*, int) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        Type type() const override { return User; }

    private:
        TextPositionRecorder* owner_;
        QTransform transform_;
    };

    QSize size_;
    // Mutable because paintEngine() is const but returns a pointer through which the painter
    // changes the engine.
    mutable Engine engine_;
    std::vector<DrawnText> drawn_;
};

} // namespace lumo::test
