#include <gtest/gtest.h>

#include <QCoroTask>
#include <QThread>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/temp_dir.h"
#include "session/ledger_worker.h"
#include "util/errors.h"

namespace tavrino {
namespace {

struct LedgerWorkerTest : ::testing::Test {
    test::TempDir dir;
    LedgerWorker worker{std::make_unique<LocalLedger>(dir.str())};
};

TEST_F(LedgerWorkerTest, CallsFromSeveralCoroutinesCompleteInSubmissionOrderOffTheUiThread) {
    std::vector<int> ran;        // touched only on the ledger thread, one call at a time
    std::vector<int> completed;  // touched only on this thread
    QThread* uiThread = QThread::currentThread();
    bool allOffUi = true;
    int pending = 0;
    auto caller = [&](int id) -> QCoro::Task<void> {
        ++pending;
        const int got = co_await worker.run([&, id](LocalLedger&) {
            if (QThread::currentThread() == uiThread) allOffUi = false;
            // Early calls take longer, so a pool or a reordering would show.
            QThread::usleep(static_cast<unsigned long>((10 - id) * 300));
            ran.push_back(id);
            return id;
        });
        completed.push_back(got);
        --pending;
    };
    for (int i = 0; i < 10; ++i) caller(i);
    QCoro::waitFor(worker.run([](LocalLedger&) {}));  // queued last: the others are done
    while (pending > 0) QCoreApplication::processEvents();
    const std::vector<int> expected{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(ran, expected);
    EXPECT_EQ(completed, expected);
    EXPECT_TRUE(allOffUi);
}

TEST_F(LedgerWorkerTest, AnExceptionReachesItsCallerAndTheNextCallStillRuns) {
    auto scenario = [&]() -> QCoro::Task<std::string> {
        std::string log;
        try {
            co_await worker.run([](LocalLedger& l) { l.db(); });  // not open yet
            log += "no-throw;";
        } catch (const StateError& e) {
            log += std::string("state:") + e.what() + ";";
        }
        try {
            co_await worker.run([](LocalLedger&) -> int { throw LedgerError("凭证不存在"); });
        } catch (const LedgerError& e) {
            log += std::string("ledger:") + e.what() + ";";
        }
        try {
            // A raw SQLite failure reaches the page as a sentence, not as "database or disk is full".
            co_await worker.run([](LocalLedger&) { throw sql::SqliteError(13, "database or disk is full"); });
        } catch (const LedgerError& e) {
            log += std::string("full:") + e.what() + ";";
        }
        co_await worker.bindOwner(7);
        const bool ready = co_await worker.run([](LocalLedger& l) { return l.isReady(); });
        log += ready ? "ready" : "closed";
        co_return log;
    };
    EXPECT_EQ(QCoro::waitFor(scenario()),
              "state:LocalLedger 未初始化;ledger:凭证不存在;"
              "full:磁盘空间已满，本次操作未能保存，已保存的账套数据没有丢失。请清理磁盘空间后重试。;ready");
    EXPECT_TRUE(worker.isOpen());
    EXPECT_EQ(worker.ownerUid(), 7);
}

TEST_F(LedgerWorkerTest, RebindWaitsForWorkQueuedBeforeIt) {
    QCoro::waitFor(worker.bindOwner(1));
    std::vector<std::string> seen;
    auto first = [&]() -> QCoro::Task<void> {
        const auto owner = co_await worker.run([](LocalLedger& l) {
            QThread::msleep(20);
            l.db();  // still the first owner's open file
            return l.ownerUid();
        });
        seen.push_back("call saw owner " + std::to_string(owner));
    };
    first();
    QCoro::waitFor(worker.bindOwner(2));
    seen.push_back("rebound to " + std::to_string(worker.ownerUid()));
    EXPECT_EQ(seen, (std::vector<std::string>{"call saw owner 1", "rebound to 2"}));
    QCoro::waitFor(worker.bindOwner(0));
    EXPECT_FALSE(worker.isOpen());
    EXPECT_EQ(worker.ownerUid(), 0);
}

}  // namespace
}  // namespace tavrino
