#pragma once
// Where the agent executor's dialogs open: the window's prompter, reached through this small
// interface so that the bridge and the executor need no widgets (the window implements it over
// its UiPrompter; tests script it). The executor asks the user only through here. A host that
// cannot ask answers every question as a cancel.
#include <QCoroTask>

#include <optional>
#include <string>
#include <vector>

#include "local/agent/agent_executor_steps.h"

namespace tavrino {

class AgentDialogHost {
public:
    virtual ~AgentDialogHost() = default;
    // False once the window is closed or hidden: a drive then opens no further dialog.
    virtual bool windowShown() const = 0;

    // The write confirmation: the body lines and the "确认要点" facts; true only for "确认执行".
    virtual QCoro::Task<bool> confirmFacts(executor::ConfirmCopy /*copy*/, std::vector<std::string> /*facts*/) {
        co_return false;
    }
    // A short answer to a question; none when cancelled.
    virtual QCoro::Task<std::optional<std::string>> askText(std::string /*question*/) { co_return std::nullopt; }
    // The invoice form over its prefill; the validated form, or none when cancelled.
    virtual QCoro::Task<std::optional<executor::InvoiceForm>> invoiceForm(std::string /*sellerName*/,
                                                                           executor::InvoiceForm /*prefill*/) {
        co_return std::nullopt;
    }
    // A yes/no question; true only when the user chose confirmText.
    virtual QCoro::Task<bool> confirm(std::string /*title*/, std::string /*body*/, std::string /*confirmText*/) {
        co_return false;
    }
    // One sentence telling the user what happened to a job without asking anything.
    virtual void tell(std::string /*sentence*/) {}
};

}  // namespace tavrino
