#pragma once
// The window as the agent executor's dialog host: dialogs open over it, and only while it is shown.
#include <QPointer>
#include <QWidget>

#include "bridge/agent_dialog_host.h"

namespace tavrino {

class WindowDialogHost : public AgentDialogHost {
public:
    explicit WindowDialogHost(QWidget* window) : window_(window) {}
    bool windowShown() const override { return window_ && window_->isVisible(); }
    QWidget* window() const { return window_; }

private:
    QPointer<QWidget> window_;
};

}  // namespace tavrino
