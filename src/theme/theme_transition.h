#pragma once
// A theme change eases in: the window's old look is laid over it as a still picture that fades
// out while the new theme is already in place underneath.
#include <chrono>
#include <functional>

class QWidget;

namespace tavrino {

// Runs `change` (which restyles `window`) and fades the old look out over `duration`. A window
// that is not shown, or a zero duration, just changes. A change during a fade replaces the
// running fade, starting from the look of that moment.
void crossFadeTheme(QWidget* window, std::chrono::milliseconds duration, const std::function<void()>& change);

// The picture that fades out, while it does (for tests); null otherwise.
QWidget* runningThemeFade(QWidget* window);

}  // namespace tavrino
