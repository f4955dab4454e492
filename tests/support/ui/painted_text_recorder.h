#pragma once
// What a delegate or a widget really paints: the text drawn and its font, read back from a paint
// device of its own, so that a test sees a cut ("…") where a person would.
#include <QFont>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QString>
#include <QTableView>

#include <utility>

namespace tavrino::test {

// A paint device that keeps the text drawn on it and the font it was drawn in (a text broken into
// runs of several fonts, as a fallback glyph may be, comes back joined).
class PaintedTextRecorder : public QPaintDevice {
public:
    QString text() const { return engine_.text; }
    QFont font() const { return engine_.font; }
    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: return 800;
        case PdmHeight: return 200;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
        default: return 1;
        }
    }

private:
    struct Engine : QPaintEngine {
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawRects(const QRectF*, int) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF&, const QTextItem& item) override {
            if (text.isEmpty()) font = item.font();
            text += item.text();
        }
        Type type() const override { return QPaintEngine::User; }
        QString text;
        QFont font;
    };
    mutable Engine engine_;
};

// The text a table's delegate paints in the cell at `index`, and its font.
inline std::pair<QString, QFont> paintedCell(const QTableView* view, const QModelIndex& index) {
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.widget = view;
    option.font = view->font();
    option.rect = view->visualRect(index);
    PaintedTextRecorder device;
    QPainter p(&device);
    view->itemDelegate()->paint(&p, option, index);
    p.end();
    return {device.text(), device.font()};
}

}  // namespace tavrino::test
