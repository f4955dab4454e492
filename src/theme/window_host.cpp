#include "theme/window_host.h"

namespace tavrino {

QCoro::Task<void> WindowChrome::toggleZoom(WindowHost* host) {
    if (!host) co_return;
    try {
        co_await host->invoke(QStringLiteral("toggleZoom"), {});
    } catch (...) {
    }
}

}  // namespace tavrino
