#pragma once
// Everything a page asks the user in a dialog goes through one small interface, found in the
// widget tree like the palette: the window carries the real dialogs, and a test attaches a
// scripted prompter to its root so that no test ever drives a nested modal loop.
//
// Dialogs are awaited, never exec()'d. A caller that awaits must check that it still exists
// afterwards (its QPointer), since the page may have been closed while the dialog was open.
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>
#include <string>
#include <vector>

#include "local/agent/agent_executor_steps.h"

class QDialog;
class QWidget;

namespace tavrino {

struct ConfirmRequest {
    QString title;
    QString message;
    QString confirmText = QStringLiteral("确定");
    QString cancelText = QStringLiteral("取消");
    bool destructive = false;
};

// A question with several answers besides cancelling, shown as buttons from left to right after
// the cancel button; the last one is the primary answer.
struct ChoiceRequest {
    QString title;
    QString message;
    QStringList choices;
    QString cancelText = QStringLiteral("取消");
};

class UiPrompter {
public:
    virtual ~UiPrompter() = default;

    // The year-and-month wheel dialog: "YYYY-MM", or none when cancelled.
    virtual QCoro::Task<std::optional<std::string>> pickYearMonth(QWidget* context, QString title,
                                                                  std::string initialPeriod) = 0;
    // A yes/no question: true only when the user confirmed.
    virtual QCoro::Task<bool> confirm(QWidget* context, ConfirmRequest request) = 0;
    // The chosen answer's text, or none when the user cancelled or closed the dialog.
    virtual QCoro::Task<std::optional<QString>> choose(QWidget* context, ChoiceRequest request) = 0;

    // The agent's dialogs: they end only through their buttons ("取消" first, then the primary one).
    // The write confirmation with its "确认要点" panel: true only for "确认执行".
    virtual QCoro::Task<bool> confirmFacts(QWidget* context, executor::ConfirmCopy copy,
                                           std::vector<std::string> facts) = 0;
    // A short answer (trimmed); none when cancelled.
    virtual QCoro::Task<std::optional<std::string>> askText(QWidget* context, std::string question) = 0;
    // The invoice form; a refusal shows under its field in the dialog, which stays open. None when
    // cancelled.
    virtual QCoro::Task<std::optional<executor::InvoiceForm>> invoiceForm(QWidget* context, std::string sellerName,
                                                                          executor::InvoiceForm prefill) = 0;

    // The prompter of the tree widget lives in, or the real dialogs when none is attached.
    static UiPrompter& of(const QWidget* widget);
    // Makes prompter (not owned; it must outlive root) the one of root's tree.
    static void attach(QWidget* root, UiPrompter* prompter);
};

// The real dialogs.
class DialogPrompter : public UiPrompter {
public:
    QCoro::Task<std::optional<std::string>> pickYearMonth(QWidget* context, QString title,
                                                          std::string initialPeriod) override;
    QCoro::Task<bool> confirm(QWidget* context, ConfirmRequest request) override;
    QCoro::Task<std::optional<QString>> choose(QWidget* context, ChoiceRequest request) override;
    QCoro::Task<bool> confirmFacts(QWidget* context, executor::ConfirmCopy copy,
                                   std::vector<std::string> facts) override;
    QCoro::Task<std::optional<std::string>> askText(QWidget* context, std::string question) override;
    QCoro::Task<std::optional<executor::InvoiceForm>> invoiceForm(QWidget* context, std::string sellerName,
                                                                  executor::InvoiceForm prefill) override;
};

// Opens dialog (window-modal, with open()) and completes with its result code when it finishes;
// a dialog destroyed before it finished counts as rejected.
QCoro::Task<int> awaitDialog(QDialog* dialog);

}  // namespace tavrino
