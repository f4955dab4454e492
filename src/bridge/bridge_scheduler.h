#pragma once
// Time for the desktop bridge: periodic timers and awaitable sleeps on the UI thread. QTimer in
// the program; tests drive the bridge in virtual time through a fake of the same interface.
#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace tavrino {

class BridgeScheduler {
public:
    // Stops its timer when destroyed.
    class Periodic {
    public:
        virtual ~Periodic() = default;
    };

    virtual ~BridgeScheduler() = default;
    // Calls fire every `every`, first after one period; a firing never waits for the one before.
    virtual std::unique_ptr<Periodic> startPeriodic(std::chrono::milliseconds every, std::function<void()> fire) = 0;
    virtual QCoro::Task<void> sleep(std::chrono::milliseconds duration) = 0;

    // The QTimer scheduler of the program.
    static BridgeScheduler& qt();
};

}  // namespace tavrino
