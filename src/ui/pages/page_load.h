#pragma once
// What the list pages' models share: following the session (a reload when the selected company, or
// whatever else the list reads, changed) and the list load, of which only the newest applies.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "ui/pages/page_kit.h"

namespace tavrino {

class AppSession;
class LedgerWorker;

namespace page_kit {

// The selected company's tax id; none while no company is selected.
std::optional<std::string> selectedTaxId(const AppSession& session);
// The accounting period as a month, this month when it is none.
std::string accountingMonth(const AppSession& session);

// A page that shows the books reads them again after every write to them, whoever made it (another
// page, the agent, an import, a restore): `load` (the page's newest-load) runs after the current
// frame, once however many writes the frame saw, and only while `owner` exists. Not while a load is
// running then (`loading`): the worker runs calls in order, so it reads the books as the write left
// them (a page's own action reloads so after its write); nor while `companyOf` is given and has no
// company selected: the page then shows nothing of the books.
void followBooks(QObject* owner, LedgerWorker& ledger, std::function<bool()> loading, std::function<void()> load,
                 const AppSession* companyOf = nullptr);
// The same for a page model with loading() and load().
template <class Model>
void followBooks(Model* model, LedgerWorker& ledger, const AppSession* companyOf = nullptr) {
    followBooks(model, ledger, [model] { return model->loading(); }, [model] { model->load(); }, companyOf);
}

// What a list was last loaded for: the selected company, and whatever else its load reads.
template <class Key>
class LoadedFor {
public:
    // False when the list is for `key` already. Otherwise remembers `key` and asks for `reload`
    // after the current frame, except the first time: the page's own first load comes after its
    // first frame.
    bool follow(Key key, QObject* context, std::function<void()> reload) {
        if (last_ && *last_ == key) return false;
        const bool first = !last_;
        last_ = std::move(key);
        if (!first) QTimer::singleShot(0, context, std::move(reload));
        return true;
    }

private:
    std::optional<Key> last_;
};

// The state of a page's list load. Loads may overlap: only the newest one applies its rows or its
// failure, and one that ends after its model is gone touches nothing.
class NewestLoad {
public:
    bool loading() const { return loading_; }
    const std::optional<QString>& error() const { return error_; }
    int ended() const { return ended_; }

    // Ends a load that cannot read (no company, say) with `error`; any load still running is outdated.
    void refuse(QString error) {
        ++seq_;
        loading_ = false;
        error_ = std::move(error);
        ++ended_;
    }

    // Runs `read` on the ledger (a LedgerWorker) and hands its result to `apply`; `changed` is called when the state
    // changes (at the start and at the end). `owner` holds this state: once it is gone, nothing runs.
    template <class Ledger, class Read, class Apply, class Changed>
    QCoro::Task<void> run(QObject* owner, Ledger& ledger, Read read, Apply apply, Changed changed) {
        QPointer<QObject> alive(owner);
        const int seq = ++seq_;
        loading_ = true;
        error_.reset();
        changed();
        try {
            auto task = ledger.run(std::move(read));
            auto result = co_await std::move(task);
            if (!alive) co_return;
            if (seq == seq_) apply(std::move(result));
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            if (!alive) co_return;
            if (seq == seq_) error_ = failureText(error);
        }
        if (seq != seq_) co_return;
        loading_ = false;
        ++ended_;
        changed();
    }

private:
    bool loading_ = true;
    std::optional<QString> error_;
    int seq_ = 0;
    int ended_ = 0;
};

// How a page's action ends: runs `work` on the ledger (a LedgerWorker) and toasts what `done` makes of its
// result (done() for work that answers nothing), or else the failure's text; then reads the page again, after a
// failure too when `reloadOnFailure` (work that may have partly happened). `model` is the page's model, with a
// `toast` signal and a `load()` coroutine. False once the model is gone: its caller touches nothing more.
template <class Model, class Ledger, class Work, class Done>
QCoro::Task<bool> runThenReload(Model* model, Ledger& ledger, Work work, Done done, bool reloadOnFailure = false) {
    using Result = typename Ledger::template ResultOf<Work>;
    QPointer<Model> alive(model);
    bool reload = false;
    try {
        auto run = ledger.run(std::move(work));
        if constexpr (std::is_void_v<Result>) {
            co_await std::move(run);
            if (!alive) co_return false;
            emit model->toast(done());
        } else {
            Result result = co_await std::move(run);
            if (!alive) co_return false;
            emit model->toast(done(std::move(result)));
        }
        reload = true;
    } catch (...) {
        if (!alive) co_return false;
        emit model->toast(failureText(std::current_exception()));
        reload = reloadOnFailure;
    }
    if (reload) {
        auto again = model->load();
        co_await std::move(again);
        if (!alive) co_return false;
    }
    co_return true;
}

}  // namespace page_kit
}  // namespace tavrino
