/*
 * Holds one process-wide text scale in a function-local static and rounds designed pixel sizes by
 * it.
 */
#include "theme/text_scale.h"

#include <cmath>

namespace tavrino {
namespace {

double& currentScale() {
    static double scale = 1.0;
    return scale;
}

}  // namespace

double textScale() { return currentScale(); }

// Zero, negative, NaN or infinite scales reset to 1.0.
void setTextScale(double scale) { currentScale() = scale > 0 && std::isfinite(scale) ? scale : 1.0; }

// Rounds half away from zero: 13 px at scale 1.12 is 14.56, giving 15.
int textPx(double designPx) { return static_cast<int>(std::lround(designPx * currentScale())); }

}  // namespace tavrino
