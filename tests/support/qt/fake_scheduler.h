#pragma once
// Virtual time for the desktop bridge: advance(ms) fires due timers and resumes sleepers in time
// order (ties in the order they were scheduled), and after each lets the event loop run until the
// watched work waits for nothing but time or the user. The clock (Clock::now) reads virtual time
// while the scheduler lives.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

#include "bridge/bridge_scheduler.h"
#include "util/clock.h"

namespace tavrino::test {

class FakeScheduler : public BridgeScheduler {
public:
    using ms = std::chrono::milliseconds;

    explicit FakeScheduler(TimePoint start) : base_(start) {
        Clock::setForTesting([this] { return now(); });
    }
    ~FakeScheduler() override { Clock::setForTesting({}); }

    TimePoint now() const { return base_ + elapsed_; }
    ms elapsed() const { return elapsed_; }
    // What settle() waits for; without it the loop runs once.
    void watch(std::function<bool()> idle) { idle_ = std::move(idle); }
    size_t liveTimers() const {
        size_t n = 0;
        for (const auto& t : timers_)
            if (*t.alive) ++n;
        return n;
    }

    std::unique_ptr<Periodic> startPeriodic(ms every, std::function<void()> fire) override {
        auto alive = std::make_shared<bool>(true);
        timers_.push_back({every, elapsed_ + every, seq_++, std::move(fire), alive});
        return std::make_unique<Handle>(alive);
    }

    QCoro::Task<void> sleep(ms duration) override { co_await Sleep{this, elapsed_ + duration}; }

    void advance(ms by) {
        const ms target = elapsed_ + by;
        settle();
        for (;;) {
            Timer* timer = nullptr;
            size_t sleeper = sleepers_.size();
            ms due = target + ms(1);
            uint64_t seq = UINT64_MAX;
            for (auto& t : timers_)
                if (*t.alive && (t.due < due || (t.due == due && t.seq < seq)) && t.due <= target)
                    timer = &t, due = t.due, seq = t.seq;
            for (size_t i = 0; i < sleepers_.size(); ++i) {
                const auto& s = sleepers_[i];
                if (s.due <= target && (s.due < due || (s.due == due && s.seq < seq)))
                    timer = nullptr, sleeper = i, due = s.due, seq = s.seq;
            }
            if (!timer && sleeper == sleepers_.size()) break;
            elapsed_ = due;
            if (timer) {
                timer->due += timer->every;
                timer->seq = seq_++;
                auto fire = timer->fire;  // firing may start timers (and move the vector)
                fire();
            } else {
                auto h = sleepers_[sleeper].handle;
                sleepers_.erase(sleepers_.begin() + static_cast<long>(sleeper));
                h.resume();
            }
            settle();
        }
        elapsed_ = target;
    }

    // Runs the event loop until the watched work is idle.
    void settle() {
        QElapsedTimer guard;
        guard.start();
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (!idle_ || idle_()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                if (!idle_ || idle_()) return;
            }
            if (guard.elapsed() > 30000) {
                ADD_FAILURE() << "work never settled";
                return;
            }
            QThread::msleep(1);
        }
    }

private:
    struct Timer {
        ms every;
        ms due;
        uint64_t seq;
        std::function<void()> fire;
        std::shared_ptr<bool> alive;
    };
    struct Sleeper {
        ms due;
        uint64_t seq;
        std::coroutine_handle<> handle;
    };
    class Handle : public Periodic {
    public:
        explicit Handle(std::shared_ptr<bool> alive) : alive_(std::move(alive)) {}
        ~Handle() override { *alive_ = false; }

    private:
        std::shared_ptr<bool> alive_;
    };
    struct Sleep {
        FakeScheduler* s;
        ms due;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { s->sleepers_.push_back({due, s->seq_++, h}); }
        void await_resume() const noexcept {}
    };

    TimePoint base_;
    ms elapsed_{0};
    uint64_t seq_ = 0;
    std::vector<Timer> timers_;
    std::vector<Sleeper> sleepers_;
    std::function<bool()> idle_;
};

}  // namespace tavrino::test
