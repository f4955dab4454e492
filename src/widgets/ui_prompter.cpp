/*
 * Implements the real dialog prompter and the lookup of the prompter a widget uses. awaitDialog
 * opens a window-modal QDialog and suspends the calling coroutine, then resumes it once with the
 * result code when the dialog finishes or is destroyed. confirm and choose build a QuestionDialog
 * on the context's window, let it delete itself on close, and map its index back to a bool or the
 * chosen text. UiPrompter::of climbs the parent chain looking for a pointer stored by attach, and
 * falls back to one shared DialogPrompter.
 */
#include "theme/app_theme.h"
#include "widgets/ui_prompter.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariant>

#include <coroutine>
#include <memory>

#include "widgets/dialog_fit.h"
#include "widgets/mac_button.h"
#include "widgets/period_pickers.h"
#include "widgets/whole_words.h"

namespace tavrino {
namespace {

// Dynamic property holding a raw UiPrompter pointer stored as void*; attach writes it and of reads
// it on each ancestor.
constexpr const char* kPrompterProperty = "tavrinoUiPrompter";

// Shared through shared_ptr by the awaiter and both connected lambdas, so the state outlives
// whichever of them ends first.
struct DialogWaitState {
    std::coroutine_handle<> waiter;
    int result = QDialog::Rejected;
    bool fired = false;
    QMetaObject::Connection finished;
    QMetaObject::Connection destroyed;
};

struct DialogAwaiter {
    QPointer<QDialog> dialog;
    std::shared_ptr<DialogWaitState> state;

    // A dialog already gone (the QPointer is null) skips suspension, and await_resume returns the
    // default QDialog::Rejected.
    bool await_ready() const noexcept { return !dialog; }
    void await_suspend(std::coroutine_handle<> h) {
        state->waiter = h;
        auto fire = [st = state](int result) {
            // Only the first of finished and destroyed counts; disconnecting both keeps the other
            // from reaching this again.
            if (st->fired) return;
            st->fired = true;
            st->result = result;
            QObject::disconnect(st->finished);
            QObject::disconnect(st->destroyed);
            // Resumed from the event loop, never from inside the dialog's own signal or destructor.
            QMetaObject::invokeMethod(qApp, [st] { st->waiter.resume(); }, Qt::QueuedConnection);
        };
        state->finished = QObject::connect(dialog, &QDialog::finished, fire);
        state->destroyed = QObject::connect(dialog, &QObject::destroyed, [fire] { fire(QDialog::Rejected); });
        // open() returns at once without a nested event loop, so the coroutine stays suspended
        // until fire queues its resumption.
        dialog->open();
    }
    int await_resume() const noexcept { return state->result; }
};

// Title, message and a row of answers; each answer button closes the dialog with its index + 1
// (0 is the cancel button, Esc and closing; a yes/no question's "yes" is 1, QDialog::Accepted).
class QuestionDialog : public QDialog {
public:
    // 420 px of content plus the 24 px left and right margins set below.
    static constexpr int kQuestionWidth = 420 + 48;

    QuestionDialog(QWidget* parent, const QString& titleText, const QString& messageText, const QString& cancelText,
                   const QStringList& answers, bool destructive)
        : QDialog(parent) {
        setWindowTitle(titleText);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 20, 24, 20);
        layout->setSpacing(14);
        auto* title = new QLabel(titleText, this);
        title->setProperty("macRole", QStringLiteral("dialogTitle"));
        // The message is what a yes stands on: shown whole, scrolled only on a screen too small.
        auto* body = new DialogBody(this);
        auto* message = new QLabel(keepWordsWhole(messageText), body->content());
        message->setWordWrap(true);
        message->setProperty("macRole", QStringLiteral("secondary"));
        body->column()->addWidget(message);
        layout->addWidget(title);
        layout->addWidget(body, 1);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        auto* cancel = new MacButton(cancelText, MacButtonStyle::secondary, this);
        cancel->setButtonHeight(36);
        // 0 equals QDialog::Rejected, so Esc and closing the window end with the same code as this
        // button.
        cancel->setOnPressed([this] { done(0); });
        buttons->addWidget(cancel);
        MacButton* last = nullptr;
        for (int i = 0; i < answers.size(); ++i) {
            // Only the last answer gets the primary style.
            const bool primary = i == answers.size() - 1;
            auto* b = new MacButton(answers[i], primary ? MacButtonStyle::primary : MacButtonStyle::secondary, this);
            b->setButtonHeight(36);
            b->setOnPressed([this, i] { done(i + 1); });
            buttons->addWidget(b);
            last = b;
        }
        layout->addLayout(buttons);
        setFixedWidth(kQuestionWidth);
        fitToText(this);
        // A destructive question starts on the safe answer.
        (destructive || !last ? static_cast<QWidget*>(cancel) : last)->setFocus();
    }
};

}  // namespace

// The QPointer lets a dialog deleted before the co_await read as ready and rejected, instead of
// leaving a dangling pointer.
QCoro::Task<int> awaitDialog(QDialog* dialog) {
    // A named awaiter: g++ 12 may destroy a temporary awaiter with a non-trivial destructor twice
    // when it is built inside the co_await expression.
    DialogAwaiter awaiter{QPointer<QDialog>(dialog), std::make_shared<DialogWaitState>()};
    const int result = co_await awaiter;
    co_return result;
}

UiPrompter& UiPrompter::of(const QWidget* widget) {
    // The nearest ancestor carrying a non-null pointer wins, so an attach on an inner widget
    // overrides one further up.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kPrompterProperty);
        if (v.isValid() && v.value<void*>()) return *static_cast<UiPrompter*>(v.value<void*>());
    }
    // One function-local DialogPrompter serves every tree that has none attached.
    static DialogPrompter real;
    return real;
}

void UiPrompter::attach(QWidget* root, UiPrompter* prompter) {
    // Passing nullptr stores a null pointer, which of skips, so the search goes on to the
    // ancestors or the real dialogs.
    root->setProperty(kPrompterProperty, QVariant::fromValue(static_cast<void*>(prompter)));
}

QCoro::Task<std::optional<std::string>> DialogPrompter::pickYearMonth(QWidget* context, QString title,
                                                                      std::string initialPeriod) {
    auto dialog = showYearMonthPeriodPicker(context, title, initialPeriod);
    auto chosen = co_await std::move(dialog);
    co_return chosen;
}

QCoro::Task<bool> DialogPrompter::confirm(QWidget* context, ConfirmRequest request) {
    // Parented to the context's window so the dialog is modal over that window; a null context
    // gives a dialog without a parent.
    auto* dialog = new QuestionDialog(context ? context->window() : nullptr, request.title, request.message,
                                      request.cancelText, {request.confirmText}, request.destructive);
    // Nothing else owns the dialog: it deletes itself once closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const int result = co_await awaitDialog(dialog);
    co_return result == QDialog::Accepted;
}

QCoro::Task<std::optional<QString>> DialogPrompter::choose(QWidget* context, ChoiceRequest request) {
    auto* dialog = new QuestionDialog(context ? context->window() : nullptr, request.title, request.message,
                                      request.cancelText, request.choices, false);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const int result = co_await awaitDialog(dialog);
    // 0 (cancel, Esc, closing, destruction) and any code outside 1..size give none; with choices
    // {A, B}, code 2 gives "B".
    if (result < 1 || result > request.choices.size()) co_return std::nullopt;
    co_return request.choices[result - 1];
}

}  // namespace tavrino
