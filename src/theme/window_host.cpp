#include "theme/window_host.h"

namespace tavrino {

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
