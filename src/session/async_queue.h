#pragma once
// A first-come, first-served turn for coroutines on one thread: each `co_await queue.turn()`
// waits until every turn taken before it has been handed back. The owner of a turn hands it back
// by destroying the returned Turn (also when it leaves by an exception).
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <deque>
#include <utility>

namespace tavrino {

class AsyncQueue : public QObject {
public:
    using QObject::QObject;

    class Turn {
    public:
        explicit Turn(AsyncQueue* q) : q_(q) {}
        Turn(Turn&& o) noexcept : q_(std::exchange(o.q_, nullptr)) {}
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        Turn& operator=(Turn&&) = delete;
        ~Turn() {
            if (q_) q_->release();
        }

    private:
        QPointer<AsyncQueue> q_;  // the queue may be gone when a late owner hands back
    };

    struct Awaiter {
        AsyncQueue* q;
        bool await_ready() noexcept {
            if (q->busy_) return false;
            q->busy_ = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> h) { q->waiters_.push_back(h); }
        Turn await_resume() noexcept { return Turn(q); }
    };

    Awaiter turn() { return Awaiter{this}; }
    bool busy() const { return busy_; }

private:
    void release() {
        if (waiters_.empty()) {
            busy_ = false;
            return;
        }
        // The turn passes straight to the next waiter; it resumes from the event loop, not from
        // inside the coroutine that is handing the turn back.
        auto next = waiters_.front();
        waiters_.pop_front();
        QMetaObject::invokeMethod(this, [next] { next.resume(); }, Qt::QueuedConnection);
    }

    bool busy_ = false;
    std::deque<std::coroutine_handle<>> waiters_;
};

}  // namespace tavrino
