#pragma once
// The window's look in one brightness, built from the palette: the Qt palette, the base font
// and the style sheet every page relies on. Applied to the window; dialogs parented to it inherit.
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include "theme/mac_palette.h"

class QWidget;

namespace tavrino {

class AppTheme {
public:
    static constexpr int kBodyPx = 14;

    // Text on a primaryLabel fill (filled buttons).
    static QColor onPrimary(Brightness b);
    // The top toast: background and text.
    static QColor notificationBackground(Brightness b);
    static QColor notificationText(Brightness b);

    static QPalette palette(Brightness b);
    // The base font at the given text scale: the system face list and a 14 px body size.
    static QFont font(double textScale);
    static QString styleSheet(Brightness b, double textScale);
    // The palette of the wheel-style pickers: primary and background from the palette.
    static QPalette companion(Brightness b);

    // Sets palette, font, style sheet and the themed-tree mark on the window.
    static void apply(QWidget* window, Brightness b, double textScale);

    static QString css(const QColor& c);  // "#rrggbb" or "rgba(...)"
};

}  // namespace tavrino
