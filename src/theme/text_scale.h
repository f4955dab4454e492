#pragma once
// The text size setting, for every text of the pages and dialogs. AppTheme::apply sets it with the
// window's look; fixed text sizes then go through textPx (painted and font-set texts) or through the
// watch over style sheets that AppTheme installs (texts sized in a widget's own style sheet).
#include <QString>

namespace tavrino {

// The scale last applied (1 before any).
double textScale();
void setTextScale(double scale);
// A designed pixel size at the text scale.
int textPx(double designPx);
// The style sheet with every "font-size: Npx" at the text scale.
QString scaledCss(const QString& css);
// A widget whose style sheet is built at the text scale already (the window's own, a popup given the
// window's sheet): the watch leaves it as it is.
inline constexpr const char* kTextScaledProperty = "tavrinoTextScaled";
// Keeps every widget's own style sheet at the text scale (installed once, on the application).
void watchStyleSheetsForTextScale();

}  // namespace tavrino
