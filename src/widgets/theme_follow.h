#pragma once
// Following the window's look from a widget: a callback run again on every theme switch, and texts
// kept at their designed size at the text size setting. The widget kit and the pages use these
// alike (the pages through page_kit).
#include <QFont>
#include <QString>

#include <functional>

class QLabel;
class QWidget;

namespace tavrino {

struct MacPalette;

// Calls `apply` now and again whenever `owner`'s style or palette changes or it moves to another window
// (a theme switch), with the palette of its tree. A page says what it shows, not when to recolour it.
void onThemeChange(QWidget* owner, std::function<void(const MacPalette&)> apply);
// Keeps `widget`'s font at the designed pixel size and weight at the text scale, now and after the
// setting changes.
void keepTextSize(QWidget* widget, int px, QFont::Weight weight);
// A label of the given pixel size and weight; `role` sets the theme's macRole when not empty.
QLabel* textLabel(const QString& text, int px, QFont::Weight weight, const QString& role, QWidget* parent);
// An error line: small text in the theme's danger colour (`muted`: in the secondary label colour).
QLabel* errorLine(QWidget* parent, bool muted = false);

}  // namespace tavrino
