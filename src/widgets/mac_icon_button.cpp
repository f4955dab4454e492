/*
 * A square button that paints one glyph centred in its box, with a veil on hover or press and a
 * ring when focused. A caller-supplied function picks the glyph colour from the palette at paint
 * time, so a theme change shows on the next repaint. box_ sets the size hint, and the glyph size
 * is fixed when the button is built.
 */
#include "widgets/mac_icon_button.h"
#include "widgets/focus_ring.h"

#include <QPainter>

namespace tavrino {

MacIconButton::MacIconButton(MacGlyph glyph, const QString& tooltip, int glyphPx, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph), glyphPx_(glyphPx),
      colorOf_([](const MacPalette& m) { return m.secondaryLabel; }) {
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover, true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void MacIconButton::setGlyph(MacGlyph glyph) {
    glyph_ = glyph;
    update();
}

void MacIconButton::setGlyphColor(std::function<QColor(const MacPalette&)> colorOf) {
    colorOf_ = std::move(colorOf);
    update();
}

void MacIconButton::setBoxSize(int px) {
    box_ = px;
    // Only the geometry is refreshed; the new box takes effect when the layout next asks for
    // sizeHint.
    updateGeometry();
}

void MacIconButton::paintEvent(QPaintEvent*) {
    const MacPalette& m = MacColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (isEnabled() && (underMouse() || isDown())) {
        QColor veil = m.primaryLabel;
        // The pressed veil, 0.14, is twice the hover veil of 0.07.
        veil.setAlphaF(isDown() ? 0.14 : 0.07);
        p.setPen(Qt::NoPen);
        p.setBrush(veil);
        p.drawRoundedRect(box, 7, 7);
    }
    if (showsFocusRing(this)) {
        QColor ring = m.primaryLabel;
        ring.setAlphaF(0.45);
        p.setPen(QPen(ring, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, 7, 7);
    }
    QColor c = colorOf_(m);
    // A disabled button ignores whatever colorOf_ returns.
    if (!isEnabled()) c = m.quaternaryLabel;
    const QRectF g(width() / 2.0 - glyphPx_ / 2.0, height() / 2.0 - glyphPx_ / 2.0, glyphPx_, glyphPx_);
    paintGlyph(p, glyph_, g, c);
}

}  // namespace tavrino
