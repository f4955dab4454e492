#pragma once
// The thirteen named colours of the one look, in a light and a dark variant. Pages and controls
// name their colours by these names and read them through MacColors::of, never as fixed values,
// so that both brightnesses follow from the palette.
#include <QColor>

#include <array>

class QWidget;

namespace tavrino {

enum class Brightness { light, dark };

struct MacPalette {
    QColor primaryLabel;
    QColor labelMuted;
    QColor secondaryLabel;
    QColor tertiaryLabel;
    QColor quaternaryLabel;
    QColor outline;
    QColor separator;
    QColor controlFill;
    QColor windowBackground;
    QColor sidebarBackground;
    QColor surface;
    QColor selectedFill;
    QColor danger;

    static const MacPalette& light();
    static const MacPalette& dark();
    static const MacPalette& of(Brightness b) { return b == Brightness::dark ? dark() : light(); }

    // Colour by colour blend towards other with ratio t (0 gives this palette, 1 gives other).
    MacPalette lerp(const MacPalette& other, double t) const;

    // The colours in their documented order, with their names.
    static constexpr std::array<const char*, 13> kNames = {
        "primaryLabel", "labelMuted", "secondaryLabel", "tertiaryLabel", "quaternaryLabel",
        "outline", "separator", "controlFill", "windowBackground", "sidebarBackground",
        "surface", "selectedFill", "danger"};
    std::array<QColor, 13> colors() const;

    bool operator==(const MacPalette&) const = default;
};

class MacColors {
public:
    // The palette of the themed tree the widget lives in; the light palette for a widget outside
    // it (for example a dialog built without a parent).
    static const MacPalette& of(const QWidget* widget);
    static Brightness brightnessOf(const QWidget* widget);
    // Marks widget (usually the window) as the root of a themed tree of the given brightness.
    static void attach(QWidget* root, Brightness brightness);
};

}  // namespace tavrino
