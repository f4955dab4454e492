#pragma once
// The window as the agent executor's dialog host: dialogs open over it through its UiPrompter, and
// only while it is shown (a hidden window answers as a cancel).
#include <QPointer>
#include <QWidget>

#include "bridge/agent_dialog_host.h"

namespace tavrino {

class WindowDialogHost : public AgentDialogHost {
public:
    explicit WindowDialogHost(QWidget* window) : window_(window) {}
    bool windowShown() const override { return window_ && window_->isVisible(); }
    QCoro::Task<bool> confirmFacts(executor::ConfirmCopy copy, std::vector<std::string> facts) override;
    QCoro::Task<std::optional<std::string>> askText(std::string question) override;
    QCoro::Task<std::optional<executor::InvoiceForm>> invoiceForm(std::string sellerName,
                                                                   executor::InvoiceForm prefill) override;
    QCoro::Task<bool> confirm(std::string title, std::string body, std::string confirmText) override;
    void tell(std::string sentence) override;
    QWidget* window() const { return window_; }

private:
    QPointer<QWidget> window_;
};

}  // namespace tavrino
