#pragma once
// LedgerWorker: owns the one LocalLedger of the window on a thread of its own and runs calls on it
// one at a time, in the order they were submitted. The ledger is synchronous and not thread-safe;
// going through here keeps the window responsive and makes "one transaction at a time" and
// "rebinds run one after another" hold by construction.
//
//   auto companies = co_await worker.run([](LocalLedger& l) { return l.listCompanies(); });
//
// The awaiting coroutine resumes on the thread that owns the worker (the UI thread). An exception
// thrown by the call is rethrown at the co_await (raw SQLite and file errors as a LedgerError
// with a Chinese sentence, see translateLedgerFailure); the calls queued after it still run.
#include <QObject>
#include <QPointer>
#include <QThread>

#include <QCoroTask>

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "local/ledger_failures.h"
#include "local/local_ledger.h"

namespace tavrino {

// Who the ledger belonged to when a piece of background work began: the owner's id and the
// number of binds made so far (the id alone misses a rebind of the same user).
struct LedgerOwnerGuard {
    int64_t uid = 0;
    uint64_t generation = 0;
    bool operator==(const LedgerOwnerGuard&) const = default;
};

class LedgerWorker : public QObject {
    Q_OBJECT
public:
    explicit LedgerWorker(std::unique_ptr<LocalLedger> ledger, QObject* parent = nullptr);
    // Lets the calls already queued finish, then closes the ledger on its own thread.
    ~LedgerWorker() override;

    template <typename F>
    using ResultOf = std::invoke_result_t<F&, LocalLedger&>;

    // Queues fn(ledger) behind every call submitted before it.
    template <typename F>
    QCoro::Task<ResultOf<F>> run(F fn);

    // Closes any open file and opens the owner's file (id < 1: stays closed); queued like any call.
    // Every bind counts one generation, whatever the owner.
    QCoro::Task<void> bindOwner(int64_t uid);

    // State of the ledger as of the last finished call; safe to read from the owning thread.
    bool isOpen() const { return open_.load(); }
    int64_t ownerUid() const { return owner_.load(); }
    uint64_t bindGeneration() const { return generation_.load(); }
    LedgerOwnerGuard ownerGuard() const { return {ownerUid(), bindGeneration()}; }
    // Whether the ledger is still bound as when the guard was taken. Inside a call (on the
    // ledger's thread) this is exact: a write tests it there, right before writing.
    bool holds(const LedgerOwnerGuard& guard) const { return ownerGuard() == guard; }

signals:
    // A call wrote to the books (LocalLedger::booksWrites moved), whoever made it: a page, the
    // agent, an import, a restore. Told before the caller's co_await resumes; pages that show the
    // books read them again (page_kit::followBooks).
    void booksChanged();
    // How far the one-time filling of an opening file's kept sums has come (0 to 100).
    void openProgress(int percent);
    // How far the whole-file check of a file not closed cleanly last time has come (0 to 100).
    void openCheckProgress(int percent);

private:
    template <typename R>
    struct CallState {
        std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
        bool done = false;
    };

    template <typename R>
    struct Awaiter {
        std::shared_ptr<CallState<R>> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
        R await_resume() {
            if (state->error) std::rethrow_exception(state->error);
            if constexpr (!std::is_void_v<R>) return std::move(*state->value);
        }
    };

    template <typename R>
    static QCoro::Task<R> awaitCall(std::shared_ptr<CallState<R>> state);

    // Runs job on the ledger thread; then finish on this object's thread.
    void post(std::function<void(LocalLedger&)> job, std::function<void()> finish);

    QThread thread_;
    QObject* executor_ = nullptr;  // lives on thread_
    std::unique_ptr<LocalLedger> ledger_;
    std::atomic<bool> open_{false};
    std::atomic<int64_t> owner_{0};
    std::atomic<uint64_t> generation_{0};
};

template <typename F>
QCoro::Task<LedgerWorker::ResultOf<F>> LedgerWorker::run(F fn) {
    // Not a coroutine itself: g++ 12 destroys capturing lambda temporaries inside coroutine bodies
    // twice, so the job and its completion are made here and only a named awaiter is awaited.
    using R = ResultOf<F>;
    auto state = std::make_shared<CallState<R>>();
    std::function<void(LocalLedger&)> job = [state, fn = std::make_shared<F>(std::move(fn))](LocalLedger& ledger) {
        try {
            if constexpr (std::is_void_v<R>) {
                (*fn)(ledger);
                state->value = true;
            } else {
                state->value.emplace((*fn)(ledger));
            }
        } catch (...) {
            // The one place where raw SQLite and file errors become sentences for the user.
            state->error = translateLedgerFailure(std::current_exception());
        }
    };
    std::function<void()> finish = [state] {
        state->done = true;
        if (state->waiter) std::exchange(state->waiter, nullptr).resume();
    };
    post(std::move(job), std::move(finish));
    return awaitCall<R>(std::move(state));
}

template <typename R>
QCoro::Task<R> LedgerWorker::awaitCall(std::shared_ptr<CallState<R>> state) {
    Awaiter<R> awaiter{std::move(state)};
    if constexpr (std::is_void_v<R>) {
        co_await awaiter;
    } else {
        co_return co_await awaiter;
    }
}

}  // namespace tavrino
