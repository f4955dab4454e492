// The list load the pages share, on a real ledger worker: overlapping loads apply only the newest,
// a refused load outdates the one still running, and a load outliving its model touches nothing;
// the session key that asks for a reload; and how an action ends (toast, then reload).
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <future>
#include <memory>
#include <stdexcept>

#include "ui/pages/page_load.h"
#include "ui/shell_fixture.h"
#include "util/errors.h"

namespace tavrino {
namespace {

using test::runTask;

// A model holding its load state, as the pages' models do.
class ListModel : public QObject {
public:
    page_kit::NewestLoad loads;
};

class NewestLoadTest : public test::ShellFixture {
protected:
    // A load whose read waits on the ledger's thread until `gate` opens, then answers `text`.
    QCoro::Task<void> load(ListModel* model, std::shared_future<void> gate, QString text) {
        return model->loads.run(
            model, *ledger,
            [gate, text](LocalLedger&) {
                gate.wait();
                return text;
            },
            [this](QString rows) { applied << rows; }, [this] { ++changes; });
    }
    QCoro::Task<void> failing(ListModel* model) {
        return model->loads.run(
            model, *ledger, [](LocalLedger&) -> QString { throw UserError("读取失败"); },
            [this](QString rows) { applied << rows; }, [this] { ++changes; });
    }

    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    QStringList applied;
    int changes = 0;
};

TEST_F(NewestLoadTest, AnOlderLoadEndingLateIsDroppedAndOnlyTheNewestApplies) {
    ListModel model;
    EXPECT_TRUE(model.loads.loading());  // nothing shown before the first load
    auto older = load(&model, gate, QStringLiteral("older"));
    auto newer = load(&model, gate, QStringLiteral("newer"));
    EXPECT_TRUE(model.loads.loading());
    open.set_value();
    runTask(std::move(older));
    runTask(std::move(newer));
    EXPECT_EQ(applied, QStringList{QStringLiteral("newer")});
    EXPECT_FALSE(model.loads.loading());
    EXPECT_EQ(model.loads.ended(), 1);
    EXPECT_EQ(changes, 3);  // two starts, one end

    // A failure is the error until the next load, which clears it.
    runTask(failing(&model));
    EXPECT_EQ(model.loads.error(), QStringLiteral("读取失败"));
    EXPECT_EQ(model.loads.ended(), 2);
    runTask(load(&model, gate, QStringLiteral("again")));
    EXPECT_FALSE(model.loads.error().has_value());
    EXPECT_EQ(applied.last(), QStringLiteral("again"));
}

TEST_F(NewestLoadTest, ARefusalOutdatesTheLoadStillRunning) {
    ListModel model;
    auto running = load(&model, gate, QStringLiteral("rows"));
    model.loads.refuse(QStringLiteral("请先选择企业"));
    EXPECT_FALSE(model.loads.loading());
    EXPECT_EQ(model.loads.error(), QStringLiteral("请先选择企业"));
    open.set_value();
    runTask(std::move(running));
    EXPECT_TRUE(applied.isEmpty());
    EXPECT_FALSE(model.loads.loading());
    EXPECT_EQ(model.loads.error(), QStringLiteral("请先选择企业"));
    EXPECT_EQ(model.loads.ended(), 1);
}

TEST_F(NewestLoadTest, ALoadEndingAfterItsModelIsGoneTouchesNothing) {
    auto model = std::make_unique<ListModel>();
    auto running = load(model.get(), gate, QStringLiteral("rows"));
    auto failingRun = failing(model.get());
    const int started = changes;
    model.reset();
    open.set_value();
    runTask(std::move(running));
    runTask(std::move(failingRun));
    EXPECT_TRUE(applied.isEmpty());
    EXPECT_EQ(changes, started);
}

TEST(LoadedForTest, TheFirstKeyIsTakenAsItIsAndEveryOtherAsksForOneReload) {
    QObject context;
    page_kit::LoadedFor<std::pair<std::optional<std::string>, std::string>> loadedFor;
    int reloads = 0;
    const auto follow = [&](std::optional<std::string> taxId, std::string period) {
        return loadedFor.follow({std::move(taxId), std::move(period)}, &context, [&] { ++reloads; });
    };
    EXPECT_TRUE(follow(std::nullopt, "2024-04"));
    EXPECT_FALSE(follow(std::nullopt, "2024-04"));
    EXPECT_TRUE(follow("A", "2024-04"));
    EXPECT_TRUE(follow("A", "2024-05"));
    EXPECT_FALSE(follow("A", "2024-05"));
    EXPECT_EQ(reloads, 0);  // after the current frame
    QCoreApplication::processEvents();
    EXPECT_EQ(reloads, 2);
}

// A page model as runThenReload sees it: what it toasts and how often it was read again.
class ActionModel : public QObject {
public:
    void toast(const QString& text) { toasts << text; }
    QCoro::Task<void> load() {
        ++loads;
        co_return;
    }
    QStringList toasts;
    int loads = 0;
};

class RunThenReloadTest : public test::ShellFixture {};

TEST_F(RunThenReloadTest, ToastsTheOutcomeThenReloadsOnSuccessAndOnAFailureOnlyWhenAsked) {
    ActionModel model;
    EXPECT_TRUE(runTask(page_kit::runThenReload(
        &model, *ledger, [](LocalLedger&) { return 7; }, [](int n) { return QStringLiteral("已完成 %1").arg(n); })));
    EXPECT_TRUE(runTask(page_kit::runThenReload(
        &model, *ledger, [](LocalLedger&) {}, [] { return QStringLiteral("已保存"); })));
    EXPECT_EQ(model.toasts, (QStringList{QStringLiteral("已完成 7"), QStringLiteral("已保存")}));
    EXPECT_EQ(model.loads, 2);

    const auto fail = [](LocalLedger&) -> int { throw UserError("写入失败"); };
    const auto never = [](int) { return QStringLiteral("不应出现"); };
    for (const bool reloadOnFailure : {false, true}) {
        SCOPED_TRACE(reloadOnFailure);
        model.toasts.clear();
        model.loads = 0;
        EXPECT_TRUE(runTask(page_kit::runThenReload(&model, *ledger, fail, never, reloadOnFailure)));
        EXPECT_EQ(model.toasts, QStringList{QStringLiteral("写入失败")});
        EXPECT_EQ(model.loads, reloadOnFailure ? 1 : 0);
    }

    // A failure inside `done` (after the work succeeded) is told like the work's own.
    model.toasts.clear();
    model.loads = 0;
    EXPECT_TRUE(runTask(page_kit::runThenReload(&model, *ledger, [](LocalLedger&) {}, []() -> QString {
        throw UserError("期间无效");
    })));
    EXPECT_EQ(model.toasts, QStringList{QStringLiteral("期间无效")});
    EXPECT_EQ(model.loads, 0);
}

TEST_F(RunThenReloadTest, AModelGoneWhileTheWorkRunsIsNeitherToastedNorReloaded) {
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        auto model = std::make_unique<ActionModel>();
        ActionModel* seen = model.get();
        bool done = false;
        auto running = page_kit::runThenReload(
            seen, *ledger,
            [gate, fails](LocalLedger&) {
                gate.wait();
                if (fails) throw UserError("写入失败");
            },
            [&done] {
                done = true;
                return QString();
            },
            true);
        model.reset();
        if (!fails) open.set_value();
        EXPECT_FALSE(runTask(std::move(running)));
        EXPECT_FALSE(done);
    }
}

}  // namespace
}  // namespace tavrino
