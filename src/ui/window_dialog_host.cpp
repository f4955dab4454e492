/*
 * Each asking method first checks windowShown() and answers as a cancel when the window is hidden
 * or gone: false for the yes/no forms, none for text and invoice. Otherwise it builds the task
 * from the window's UiPrompter and passes that task's answer through unchanged. confirm alone
 * turns its three texts into a ConfirmRequest. tell waits for nothing.
 */
#include "ui/window_dialog_host.h"

#include "widgets/top_toast.h"
#include "widgets/ui_prompter.h"

namespace tavrino {

QCoro::Task<bool> WindowDialogHost::confirmFacts(executor::ConfirmCopy copy, std::vector<std::string> facts) {
    // A caller gets the same false for a hidden window as for a user who declined, so it cannot
    // tell the two apart.
    if (!windowShown()) co_return false;
    auto asking = UiPrompter::of(window_).confirmFacts(window_, std::move(copy), std::move(facts));
    co_return co_await std::move(asking);
}

QCoro::Task<std::optional<std::string>> WindowDialogHost::askText(std::string question) {
    if (!windowShown()) co_return std::nullopt;
    auto asking = UiPrompter::of(window_).askText(window_, std::move(question));
    co_return co_await std::move(asking);
}

QCoro::Task<std::optional<executor::InvoiceForm>> WindowDialogHost::invoiceForm(std::string sellerName,
                                                                                 executor::InvoiceForm prefill) {
    if (!windowShown()) co_return std::nullopt;
    auto asking = UiPrompter::of(window_).invoiceForm(window_, std::move(sellerName), std::move(prefill));
    co_return co_await std::move(asking);
}

QCoro::Task<bool> WindowDialogHost::confirm(std::string title, std::string body, std::string confirmText) {
    if (!windowShown()) co_return false;
    ConfirmRequest request;
    request.title = QString::fromStdString(title);
    request.message = QString::fromStdString(body);
    request.confirmText = QString::fromStdString(confirmText);
    auto asking = UiPrompter::of(window_).confirm(window_, request);
    co_return co_await std::move(asking);
}

// On a hidden or destroyed window the sentence is dropped without any other sign.
void WindowDialogHost::tell(std::string sentence) {
    if (windowShown()) showTopToast(window_, QString::fromStdString(sentence));
}

}  // namespace tavrino
