/*
 * Supplies two fixed palettes, blends between them, and finds a widget's brightness from a dynamic
 * property set on the root of its widget tree. attach stores 1 for dark and 0 for light on a
 * widget. brightnessOf walks up the parents to the nearest widget that carries the property, so a
 * marked subtree overrides its ancestors. of then picks the matching fixed palette.
 */
#include "theme/mac_palette.h"

#include <QVariant>
#include <QWidget>

namespace tavrino {
namespace {

// Dynamic property written by attach and read by brightnessOf; it holds an int, where 1 means
// dark.
constexpr const char* kBrightnessProperty = "tavrinoBrightness";

QColor argb(unsigned int v) { return QColor::fromRgba(v); }

QColor blend(const QColor& a, const QColor& b, double t) {
    // Linear mix per channel, rounded to nearest by adding 0.5 before truncation: red 0 towards
    // 255 at t 0.5 gives 0 + 127.5 + 0.5, truncated to 128.
    auto mix = [t](int x, int y) { return static_cast<int>(x + (y - x) * t + 0.5); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()),
                  mix(a.alpha(), b.alpha()));
}

}  // namespace

const MacPalette& MacPalette::light() {
    // Built once on first call and handed out by reference. The thirteen values bind by position
    // to the fields of MacPalette, so a new or moved field must be matched here, in dark(),
    // colors() and lerp().
    static const MacPalette p{
        argb(0xFF1D1D1F), argb(0xFF2C2C2E), argb(0xFF3A3A3C), argb(0xFF8E8E93), argb(0xFFAEAEB2),
        argb(0xFFD1D1D6), argb(0xFFE5E5EA), argb(0xFFF2F2F7), argb(0xFFF5F5F7), argb(0xFFECECEF),
        argb(0xFFFFFFFF), argb(0xFFFFFFFF), argb(0xFF3A3A3C)};
    return p;
}

const MacPalette& MacPalette::dark() {
    static const MacPalette p{
        argb(0xFFF5F5F7), argb(0xFFE5E5EA), argb(0xFFC7C7CC), argb(0xFF8E8E93), argb(0xFF636366),
        argb(0xFF48484A), argb(0xFF38383A), argb(0xFF3A3A3C), argb(0xFF1C1C1E), argb(0xFF2C2C2E),
        argb(0xFF2C2C2E), argb(0xFF3A3A3C), argb(0xFFFF453A)};
    return p;
}

// Same order as kNames, so index i here is the colour named kNames[i].
std::array<QColor, 13> MacPalette::colors() const {
    return {primaryLabel, labelMuted, secondaryLabel, tertiaryLabel, quaternaryLabel, outline, separator,
            controlFill,  windowBackground, sidebarBackground, surface, selectedFill, danger};
}

// Returns a new palette and leaves both operands unchanged.
MacPalette MacPalette::lerp(const MacPalette& o, double t) const {
    return MacPalette{blend(primaryLabel, o.primaryLabel, t),       blend(labelMuted, o.labelMuted, t),
                      blend(secondaryLabel, o.secondaryLabel, t),   blend(tertiaryLabel, o.tertiaryLabel, t),
                      blend(quaternaryLabel, o.quaternaryLabel, t), blend(outline, o.outline, t),
                      blend(separator, o.separator, t),             blend(controlFill, o.controlFill, t),
                      blend(windowBackground, o.windowBackground, t),
                      blend(sidebarBackground, o.sidebarBackground, t),
                      blend(surface, o.surface, t),                 blend(selectedFill, o.selectedFill, t),
                      blend(danger, o.danger, t)};
}

Brightness MacColors::brightnessOf(const QWidget* w) {
    // A null widget, or a chain with no marked ancestor, ends the loop and falls through to light.
    for (; w; w = w->parentWidget()) {
        const QVariant v = w->property(kBrightnessProperty);
        // Any stored value other than 1 reads as light.
        if (v.isValid()) return v.toInt() == 1 ? Brightness::dark : Brightness::light;
    }
    return Brightness::light;
}

const MacPalette& MacColors::of(const QWidget* w) { return MacPalette::of(brightnessOf(w)); }

void MacColors::attach(QWidget* root, Brightness b) {
    root->setProperty(kBrightnessProperty, b == Brightness::dark ? 1 : 0);
}

}  // namespace tavrino
