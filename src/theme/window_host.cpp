/*
 * SystemWindowHost acts only on toggleZoom and ignores every other method and all arguments.
 * WindowChrome::toggleZoom forwards the request to any host and drops its errors.
 */
#include "theme/window_host.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tavrino {

QCoro::Task<void> SystemWindowHost::invoke(const QString& method, const QVariantMap& args) {
    (void)args;
    // Does nothing before attach, or once the attached widget is destroyed, since the QPointer
    // then reads null.
    if (method != QLatin1String("toggleZoom") || !window_) co_return;
#ifdef _WIN32
    // window() climbs to the top-level widget, so any attached child widget works.
    const HWND hwnd = reinterpret_cast<HWND>(window_->window()->winId());
    ::ShowWindow(hwnd, ::IsZoomed(hwnd) ? SW_RESTORE : SW_MAXIMIZE);
#else
    QWidget* top = window_->window();
    if (top->isMaximized()) top->showNormal();
    else top->showMaximized();
#endif
    co_return;
}

QCoro::Task<void> WindowChrome::toggleZoom(WindowHost* host) {
    if (!host) co_return;
    try {
        const QString method = QStringLiteral("toggleZoom");
        const QVariantMap noArgs;
        co_await host->invoke(method, noArgs);
    } catch (...) {
    }
}

}  // namespace tavrino
