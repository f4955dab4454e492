#pragma once
// The native window host: told the chosen theme so that the window frame can match, and asked to
// maximise or restore the window. Every failure is swallowed by the callers: the theme inside
// the window does not depend on it.
#include <QCoroTask>
#include <QString>
#include <QVariantMap>

namespace tavrino {

class WindowHost {
public:
    static constexpr const char* kChannel = "tavrino/window_theme";
    virtual ~WindowHost() = default;
    // "setTheme" {mode: "system"|"light"|"dark"} or "toggleZoom" {}. May throw at once or when
    // the answer comes; no answer is used.
    virtual QCoro::Task<void> invoke(const QString& method, const QVariantMap& args) = 0;
};

// Linux has no host of its own: the window frame is the window manager's.
class NoopWindowHost final : public WindowHost {
public:
    QCoro::Task<void> invoke(const QString&, const QVariantMap&) override { co_return; }
};

class WindowChrome {
public:
    static QCoro::Task<void> toggleZoom(WindowHost* host);
};

}  // namespace tavrino
