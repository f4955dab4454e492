/*
 * Draws each MacGlyph as vector strokes on a 24-unit grid, scaled into the largest square centred
 * in the given box, and turns a glyph into an icon. paintGlyph saves the painter, maps the grid
 * onto that square, strokes with a round-capped pen 1.8 units wide, then restores the painter, so
 * the caller's pen, brush and transform come back unchanged. macIcon renders at twice the
 * requested size and marks the pixmap as 2×, so the icon stays sharp on high-density screens.
 */
#include "widgets/mac_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <numbers>

namespace tavrino {
namespace {

// Glyphs are designed on a 24-unit grid.
constexpr double kGrid = 24.0;

}  // namespace

void paintGlyph(QPainter& p, MacGlyph glyph, const QRectF& box, const QColor& color) {
    // A box that is not square uses its shorter side, so glyphs keep their proportions: a 30×12
    // box gives a side of 12 and a scale of 0.5.
    const double side = std::min(box.width(), box.height());
    const double s = side / kGrid;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // Centres the square in the box: for a 30×12 box at the origin the grid starts at x 9, y 0.
    p.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    p.scale(s, s);
    // The pen width is in grid units, so it scales with the glyph: 1.8 units at 12 px draws 0.9 px
    // wide.
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    auto line = [&](double x1, double y1, double x2, double y2) { p.drawLine(QPointF(x1, y1), QPointF(x2, y2)); };
    auto rrect = [&](double x, double y, double w, double h, double r) { p.drawRoundedRect(QRectF(x, y, w, h), r, r); };
    switch (glyph) {
    case MacGlyph::grid:
        rrect(4, 4, 7, 7, 1.5);
        rrect(13, 4, 7, 7, 1.5);
        rrect(4, 13, 7, 7, 1.5);
        rrect(13, 13, 7, 7, 1.5);
        break;
    case MacGlyph::building:
        rrect(5, 3.5, 14, 17, 1.5);
        // Three rows of windows, each with a left and a right pane, and a door along the bottom
        // edge.
        for (double y : {7.5, 11.0, 14.5}) {
            line(8.5, y, 10, y);
            line(14, y, 15.5, y);
        }
        line(10.5, 20.5, 10.5, 17.5);
        line(13.5, 17.5, 13.5, 20.5);
        line(10.5, 17.5, 13.5, 17.5);
        break;
    case MacGlyph::document: {
        QPainterPath path;
        // The outline runs from the top of the fold round three rounded corners, and closing the
        // path draws the diagonal back to the fold. The two lines that follow draw the fold's
        // inner edges.
        path.moveTo(14, 3.5);
        path.lineTo(6.5, 3.5);
        path.quadTo(5, 3.5, 5, 5);
        path.lineTo(5, 19);
        path.quadTo(5, 20.5, 6.5, 20.5);
        path.lineTo(17.5, 20.5);
        path.quadTo(19, 20.5, 19, 19);
        path.lineTo(19, 8.5);
        path.closeSubpath();
        p.drawPath(path);
        line(14, 3.5, 14, 8.5);
        line(14, 8.5, 19, 8.5);
        line(8.5, 12.5, 15.5, 12.5);
        line(8.5, 16, 15.5, 16);
        break;
    }
    case MacGlyph::bulletList:
        for (double y : {6.5, 12.0, 17.5}) {
            // The brush is set for the filled dot and cleared before the line, so the shapes drawn
            // later stay unfilled.
            p.setBrush(color);
            p.drawEllipse(QPointF(5.5, y), 1.2, 1.2);
            p.setBrush(Qt::NoBrush);
            line(9.5, y, 19.5, y);
        }
        break;
    case MacGlyph::cube: {
        QPainterPath path;
        path.moveTo(12, 3);
        path.lineTo(20, 7.5);
        path.lineTo(20, 16.5);
        path.lineTo(12, 21);
        path.lineTo(4, 16.5);
        path.lineTo(4, 7.5);
        path.closeSubpath();
        p.drawPath(path);
        line(4, 7.5, 12, 12);
        line(20, 7.5, 12, 12);
        line(12, 12, 12, 21);
        break;
    }
    case MacGlyph::calendar:
        rrect(3.5, 5, 17, 15.5, 2.5);
        line(3.5, 10, 20.5, 10);
        line(8, 3, 8, 7);
        line(16, 3, 16, 7);
        // The brush stays set for the three date dots; restore() resets it after the switch.
        p.setBrush(color);
        for (double x : {8.0, 12.0, 16.0}) p.drawEllipse(QPointF(x, 14.5), 0.9, 0.9);
        break;
    case MacGlyph::table:
        rrect(3.5, 4.5, 17, 15, 2);
        line(3.5, 9.5, 20.5, 9.5);
        line(3.5, 14.5, 20.5, 14.5);
        line(9.5, 4.5, 9.5, 19.5);
        break;
    case MacGlyph::book: {
        QPainterPath path;
        path.moveTo(12, 6);
        // Two pages meet at the spine on x 12; each page's top and bottom edges curve down towards
        // the spine.
        path.cubicTo(10, 4.5, 6.5, 4, 3.5, 4.5);
        path.lineTo(3.5, 18.5);
        path.cubicTo(6.5, 18, 10, 18.5, 12, 20);
        path.cubicTo(14, 18.5, 17.5, 18, 20.5, 18.5);
        path.lineTo(20.5, 4.5);
        path.cubicTo(17.5, 4, 14, 4.5, 12, 6);
        p.drawPath(path);
        line(12, 6, 12, 20);
        break;
    }
    case MacGlyph::barChart:
        line(4, 20, 20, 20);
        rrect(5.5, 12, 3, 8, 0.8);
        rrect(10.5, 6, 3, 14, 0.8);
        rrect(15.5, 9.5, 3, 10.5, 0.8);
        break;
    case MacGlyph::creditCard:
        rrect(3, 5.5, 18, 13, 2.2);
        line(3, 9.5, 21, 9.5);
        line(6.5, 15, 10, 15);
        break;
    case MacGlyph::richDocument:
        rrect(4.5, 3.5, 15, 17, 2);
        rrect(7.5, 6.5, 4, 4, 0.8);
        line(13.5, 7.5, 16.5, 7.5);
        line(13.5, 10, 16.5, 10);
        line(7.5, 13.5, 16.5, 13.5);
        line(7.5, 16.5, 14, 16.5);
        break;
    case MacGlyph::clipboard:
        rrect(5, 5, 14, 16, 2);
        rrect(9, 3, 6, 3.5, 1);
        line(8.5, 11, 15.5, 11);
        line(8.5, 14.5, 15.5, 14.5);
        line(8.5, 18, 12.5, 18);
        break;
    case MacGlyph::paperPlane: {
        QPainterPath path;
        path.moveTo(21, 3);
        path.lineTo(3, 10.5);
        path.lineTo(10, 13.5);
        path.lineTo(13.5, 21);
        path.closeSubpath();
        p.drawPath(path);
        // The fold line runs from the nose to the inner corner of the plane.
        line(21, 3, 10, 13.5);
        break;
    }
    case MacGlyph::gear: {
        p.drawEllipse(QPointF(12, 12), 3, 3);
        QPainterPath path;
        // Sixteen steps of 22.5 degrees alternate between radius 8.6 for teeth and 6.6 for gaps.
        // Each step draws a flat segment at its radius, and the join to the next radius forms a
        // tooth flank.
        const int teeth = 8;
        for (int i = 0; i < teeth * 2; ++i) {
            // Starting half a step back centres the first tooth on the right: i 0 spans −11.25° to
            // 11.25°.
            const double a = i * std::numbers::pi / teeth - std::numbers::pi / (teeth * 2);
            const double r = (i % 2 == 0) ? 8.6 : 6.6;
            const double a2 = a + std::numbers::pi / teeth;
            const QPointF p1(12 + r * std::cos(a), 12 + r * std::sin(a));
            const QPointF p2(12 + r * std::cos(a2), 12 + r * std::sin(a2));
            if (i == 0) path.moveTo(p1);
            else path.lineTo(p1);
            path.lineTo(p2);
        }
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case MacGlyph::person:
        p.drawEllipse(QPointF(12, 8.5), 3.8, 3.8);
        {
            QPainterPath path;
            path.moveTo(4.5, 20.5);
            path.cubicTo(5.5, 15.5, 8.5, 14, 12, 14);
            path.cubicTo(15.5, 14, 18.5, 15.5, 19.5, 20.5);
            p.drawPath(path);
        }
        break;
    case MacGlyph::sun:
        p.drawEllipse(QPointF(12, 12), 4, 4);
        for (int i = 0; i < 8; ++i) {
            const double a = i * std::numbers::pi / 4;
            // Eight rays 45 degrees apart, each from radius 6.8 to 9, leave a gap around the disc
            // of radius 4.
            line(12 + 6.8 * std::cos(a), 12 + 6.8 * std::sin(a), 12 + 9 * std::cos(a), 12 + 9 * std::sin(a));
        }
        break;
    case MacGlyph::moon: {
        QPainterPath outer;
        outer.addEllipse(QPointF(11.5, 12.5), 8, 8);
        QPainterPath bite;
        bite.addEllipse(QPointF(16, 8), 6.5, 6.5);
        // The crescent is the disc minus a smaller disc shifted up and to the right, stroked as
        // one outline.
        p.drawPath(outer.subtracted(bite));
        break;
    }
    case MacGlyph::wifiOff: {
        // Both arcs share the centre (12, 15) and span 40 to 140 degrees, the tops of two circles;
        // a dot and a slash follow.
        p.drawArc(QRectF(2.5, 5.5, 19, 19), 40 * 16, 100 * 16);
        p.drawArc(QRectF(6, 9, 12, 12), 40 * 16, 100 * 16);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 18), 1.3, 1.3);
        p.setBrush(Qt::NoBrush);
        line(4, 4, 20, 20);
        break;
    }
    case MacGlyph::eye:
    case MacGlyph::eyeOff: {
        QPainterPath path;
        path.moveTo(2.5, 12);
        path.cubicTo(5.5, 6.5, 9, 5, 12, 5);
        path.cubicTo(15, 5, 18.5, 6.5, 21.5, 12);
        path.cubicTo(18.5, 17.5, 15, 19, 12, 19);
        path.cubicTo(9, 19, 5.5, 17.5, 2.5, 12);
        p.drawPath(path);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        // The eyeOff glyph shares the eye drawing and adds the slash.
        if (glyph == MacGlyph::eyeOff) line(4, 4, 20, 20);
        break;
    }
    case MacGlyph::chevronLeft:
        line(14.5, 6, 8.5, 12);
        line(8.5, 12, 14.5, 18);
        break;
    case MacGlyph::chevronRight:
        line(9.5, 6, 15.5, 12);
        line(15.5, 12, 9.5, 18);
        break;
    case MacGlyph::chevronDown:
        line(6, 9.5, 12, 15.5);
        line(12, 15.5, 18, 9.5);
        break;
    case MacGlyph::refresh: {
        // The arc starts at 60 degrees and runs 280 degrees counter-clockwise, leaving an
        // 80-degree gap.
        p.drawArc(QRectF(4.5, 4.5, 15, 15), 60 * 16, 280 * 16);
        // The arrowhead sits on the arc's start point, radius 7.5 at 60 degrees; y is subtracted
        // because screen y grows downwards.
        const QPointF tip(12 + 7.5 * std::cos(std::numbers::pi / 3), 12 - 7.5 * std::sin(std::numbers::pi / 3));
        line(tip.x(), tip.y(), tip.x() - 3.5, tip.y() - 0.5);
        line(tip.x(), tip.y(), tip.x() + 0.5, tip.y() + 3.5);
        break;
    }
    case MacGlyph::close:
        line(7, 7, 17, 17);
        line(17, 7, 7, 17);
        break;
    case MacGlyph::plus:
        line(12, 5.5, 12, 18.5);
        line(5.5, 12, 18.5, 12);
        break;
    }
    p.restore();
}

QIcon macIcon(MacGlyph glyph, const QColor& color, int px) {
    // Drawn at double size; a device pixel ratio of 2 makes the pixmap report px×px in logical
    // units, so px 16 paints into 32×32 pixels.
    QPixmap pm(px * 2, px * 2);
    pm.fill(Qt::transparent);
    {
        // The painter is scoped so that it ends before the ratio is set and the pixmap goes into
        // the icon.
        QPainter p(&pm);
        paintGlyph(p, glyph, QRectF(0, 0, px * 2, px * 2), color);
    }
    pm.setDevicePixelRatio(2.0);
    return QIcon(pm);
}

}  // namespace tavrino
