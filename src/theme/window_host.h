#pragma once
// The native window host: told the chosen theme so that the window frame can match, and asked to
// maximise or restore the window. Every failure is swallowed by the callers: the theme inside
// the window does not depend on it.
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>

namespace tavrino {

class WindowHost {
public:
    static constexpr const char* kChannel = "tavrino/window_theme";
    virtual ~WindowHost() = default;
    // "setTheme" {mode: "system"|"light"|"dark"} or "toggleZoom" {}. May throw at once or when
    // the answer comes; no answer is used.
    virtual QCoro::Task<void> invoke(const QString& method, const QVariantMap& args) = 0;
    // The top-level window the host acts on, given once the application root has made it.
    virtual void attach(QWidget* window) { (void)window; }
};

// A host that does nothing (tests of pages that only count the requests).
class NoopWindowHost final : public WindowHost {
public:
    QCoro::Task<void> invoke(const QString&, const QVariantMap&) override { co_return; }
};

// This machine's host: "toggleZoom" maximises or restores the attached window (the native
// window's own call on Windows, the toolkit's elsewhere, where the window manager draws the
// frame); "setTheme" is accepted and needs nothing here.
class SystemWindowHost final : public WindowHost {
public:
    QCoro::Task<void> invoke(const QString& method, const QVariantMap& args) override;
    void attach(QWidget* window) override { window_ = window; }

private:
    QPointer<QWidget> window_;
};

class WindowChrome {
public:
    static QCoro::Task<void> toggleZoom(WindowHost* host);
};

}  // namespace tavrino
