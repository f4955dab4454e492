#pragma once
// The text size setting, for every text of the pages and dialogs. AppTheme::apply sets it with the
// window's look. Texts sized in a style sheet take their size from a role of the theme's one sheet,
// which is built at the scale; painted and font-set texts go through textPx and are set again when
// the window's look changes (a style change reaches every widget then).
namespace tavrino {

// The scale last applied (1 before any).
double textScale();
void setTextScale(double scale);
// A designed pixel size at the text scale.
int textPx(double designPx);

}  // namespace tavrino
