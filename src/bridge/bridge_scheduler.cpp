/*
 * Supplies the program's scheduler. Each periodic timer is a QTimer owned by the returned handle,
 * so destroying the handle stops the firing. Sleeps are QCoro timer waits.
 */
#include "bridge/bridge_scheduler.h"

#include <QTimer>

#include <QCoroTimer>

namespace tavrino {
namespace {

class QtPeriodic : public BridgeScheduler::Periodic {
public:
    // A QTimer's first timeout comes one interval after start(), which gives the interface's
    // "first after one period".
    QtPeriodic(std::chrono::milliseconds every, std::function<void()> fire) {
        timer_.setInterval(every);
        QObject::connect(&timer_, &QTimer::timeout, [fire = std::move(fire)] { fire(); });
        timer_.start();
    }

private:
    QTimer timer_;
};

class QtScheduler : public BridgeScheduler {
public:
    std::unique_ptr<Periodic> startPeriodic(std::chrono::milliseconds every, std::function<void()> fire) override {
        return std::make_unique<QtPeriodic>(every, std::move(fire));
    }
    QCoro::Task<void> sleep(std::chrono::milliseconds duration) override { return QCoro::sleepFor(duration); }
};

}  // namespace

BridgeScheduler& BridgeScheduler::qt() {
    // A function-local static, built on the first call and shared by every caller afterwards.
    static QtScheduler scheduler;
    return scheduler;
}

}  // namespace tavrino
