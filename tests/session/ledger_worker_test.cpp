#include <gtest/gtest.h>

#include <QCoroTask>
#include <QThread>

#include <functional>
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

// A call that wrote to the books is told (booksChanged) before its caller resumes, whoever made it;
// a read is not, nor the workbench's own refresh of its to-do counts (its page would read again
// for ever), nor a failed call that wrote nothing. Opening the books counts as a change.
TEST_F(LedgerWorkerTest, ACallThatWroteTheBooksIsToldBeforeItsCallerResumes) {
    int told = 0;
    QObject::connect(&worker, &LedgerWorker::booksChanged, [&] { ++told; });
    QCoro::waitFor(worker.bindOwner(1));
    EXPECT_EQ(told, 1);
    struct Case {
        const char* what;
        std::function<void(LocalLedger&)> call;
        int told;
    };
    const std::vector<Case> cases = {
        {"a company added", [](LocalLedger& l) { l.upsertCompany("甲公司", "T1"); }, 1},
        {"a read", [](LocalLedger& l) { l.listCompanies(); }, 0},
        {"a voucher written",
         [](LocalLedger& l) {
             LocalVoucherEntry d, c;
             d.class_id = "1001", d.amount = "10";
             c.class_id = "6001", c.class_side = 1, c.amount = "10";
             l.createManualVoucher("T1", "2024-03", "2024-03-15", "摘要", {d, c}, "张三");
         },
         1},
        {"the to-do counts refreshed (one unaudited voucher)", [](LocalLedger& l) { l.refreshWorkbenchTodos(); }, 0},
        {"a month closed", [](LocalLedger& l) { l.runMonthClose("2024-03", "T1", true); }, 1},
        {"a refused write", [](LocalLedger& l) { l.createManualVoucher("T1", "2024-03", "", "", {}, ""); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        told = 0;
        int toldWhenResumed = -1;
        auto caller = [&]() -> QCoro::Task<void> {
            try {
                co_await worker.run(c.call);
            } catch (const std::exception&) {
            }
            toldWhenResumed = told;
        };
        QCoro::waitFor(caller());
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(toldWhenResumed, c.told);
    }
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
