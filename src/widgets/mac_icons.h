#pragma once
// Line glyphs drawn with the painter, so that every icon takes its colour from the palette and
// stays sharp at any scale; no icon font or picture file is needed.
#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace tavrino {

enum class MacGlyph {
    grid,          // 2×2 squares
    building,
    document,
    bulletList,
    cube,
    calendar,
    table,
    book,
    barChart,
    creditCard,
    richDocument,
    clipboard,
    paperPlane,
    gear,
    person,
    sun,
    moon,
    wifiOff,
    eye,
    eyeOff,
    chevronLeft,
    chevronRight,
    chevronDown,
    refresh,
    close,         // a cross
    plus,
};

// Draws the glyph centred in box with a stroke proportional to the box.
void paintGlyph(QPainter& p, MacGlyph glyph, const QRectF& box, const QColor& color);
// The glyph as an icon of size px (drawn at twice the density for sharp high-DPI output).
QIcon macIcon(MacGlyph glyph, const QColor& color, int px);

}  // namespace tavrino
