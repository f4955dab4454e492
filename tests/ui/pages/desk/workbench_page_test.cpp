// The workbench against a real ledger file and the loopback stand-in.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QLabel>

#include "api/company_api.h"
#include "api/posting_api.h"
#include "bridge/agent_apis.h"
#include "bridge/agent_dialog_host.h"
#include "bridge/desktop_bridge_service.h"
#include "qt/fake_scheduler.h"
#include "ui/shell_fixture.h"
#include "util/json.h"
#include "widgets/status_chip.h"
#include "widgets/top_toast.h"
#include "ui/screens.h"

namespace tavrino {
namespace {

using standin::Answer;
using test::runTask;
// The batch status endpoint. With eight companies a load sends two requests here: the first with
// include_upstream false, the second with true.
constexpr const char* kBatch = "/api/v1/declare/period_status/batch";

// Each page is built from the fixture's workbench deps. Its navigation callback appends the
// requested key to `navigated`, so tests can check both that a jump happened and how many
// happened.
class WorkbenchTest : public test::ShellFixture {
protected:
    std::unique_ptr<WorkbenchPage> openPage() {
        auto page = std::make_unique<WorkbenchPage>(workbenchDeps(), [this](const QString& key) { navigated.push_back(key); });
        // Waits until at least one load has started and none is running, so rows and widgets are
        // settled before the test looks at them.
        EXPECT_TRUE(waitFor([&] { return page->model()->loadsStarted() > 0 && !page->model()->loading(); }));
        return page;
    }
    // One element of a batch status answer, carrying only the tax id and the two declared flags
    // the workbench reads.
    static Json status(const std::string& taxId, bool tax, bool iit) {
        Json s = Json::object();
        s["tax_id"] = taxId;
        s["tax_declared"] = tax;
        s["iit_declared"] = iit;
        return s;
    }
    static QStringList texts(QWidget* row) {
        // Chip texts come first and button texts after, each in findChildren order, which is why
        // the expected lists put the chips before the to-do buttons.
        QStringList out;
        for (auto* chip : row->findChildren<StatusChip*>()) out << chip->text();
        for (auto* b : row->findChildren<QAbstractButton*>()) out << b->text();
        return out;
    }
    std::vector<QString> navigated;
};

// With no companies nothing is selected and no batch is asked. The label still shows the fixture's
// session period.
TEST_F(WorkbenchTest, NoCompaniesShowsTheHintAndSelectsNothing) {
    signIn();
    auto page = openPage();
    EXPECT_TRUE(page->showsEmptyText());
    EXPECT_TRUE(page->rowWidgets().isEmpty());
    EXPECT_FALSE(session.selectedCompany().has_value());
    EXPECT_TRUE(service.requestsTo(kBatch).empty());
    EXPECT_EQ(page->periodLabel()->text(), QStringLiteral("会计期间 2024-02"));
}

TEST_F(WorkbenchTest, RowsChipsLabelsAndFirstCompanySelected) {
    signIn();
    addCompany("乙小规模", "91B");
    addCompany("甲一般", "91A", "一般纳税人");
    // Each answer is used once. Both batches of the load get the same body, which names only 91B.
    service.script("POST", kBatch, Answer::envelope(Json::array({status("91B", false, true)})), 1);
    service.script("POST", kBatch, Answer::envelope(Json::array({status("91B", false, true)})), 1);
    auto page = openPage();

    const auto& rows = page->model()->rows();
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_TRUE(session.selectedCompany().has_value());
    EXPECT_EQ(session.selectedCompany()->tax_id, rows[0].company.tax_id);

    // Month 2: the small-scale company is out of season; IIT declared per the service.
    const auto widgets = page->rowWidgets();
    ASSERT_EQ(widgets.size(), 2);
    // Row order is not assumed here; only the selected row is checked against rows[0].
    const int small = rows[0].company.tax_id == "91B" ? 0 : 1;
    EXPECT_EQ(texts(widgets[small]), (QStringList{"企税·非征期", "个税·已申报", "小规模·季报", "待分录 0", "待审核 0", "申报完成"}));
    EXPECT_EQ(texts(widgets[1 - small]), (QStringList{"企税·未申报", "个税·未申报", "待分录 0", "待审核 0", "待申报 2"}));
    // Index 1 is the IIT chip. Its "declared" state, taken from the service, gives the positive
    // tone.
    EXPECT_EQ(WorkbenchModel::chipsFor(rows[small], "2024-02").at(1).tone, StatusChipTone::positive);

    // The small-scale label counts IIT only; the other to-dos jump after selecting the company.
    WorkbenchRow undeclared = rows[small];
    // With the status cleared, the small-scale label counts only IIT in an out-of-season month: 1,
    // against 2 for the general taxpayer.
    undeclared.status.reset();
    EXPECT_EQ(WorkbenchModel::declareTodoLabel(undeclared, false), QStringLiteral("待申报 1"));
    // openVouchers selects the row's company and then navigates to "vouchers". selectRow only
    // selects, so `navigated` stays at one entry.
    page->model()->openVouchers(1 - small);
    EXPECT_EQ(navigated, (std::vector<QString>{"vouchers"}));
    EXPECT_EQ(session.selectedCompany()->tax_id, rows[1 - small].company.tax_id);
    page->model()->selectRow(small);
    EXPECT_EQ(session.selectedCompany()->tax_id, "91B");
    EXPECT_EQ(navigated.size(), 1u);
}

// Eight companies: both batches carry all 8 tax ids, the period is sent as "202402" without the
// dash, and no single-company query is made. After the ninth company is added, one batch is sent
// without upstream, plus single period and IIT queries for the selected company.
TEST_F(WorkbenchTest, EightCompaniesTwoBatchesNineOneBatchAndTheSelectedCompany) {
    signIn();
    for (int i = 1; i <= 8; ++i) addCompany("公司" + std::to_string(i), "91" + std::to_string(i));
    auto page = openPage();
    auto batches = service.requestsTo(kBatch);
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].json()["include_upstream"], false);
    EXPECT_EQ(batches[1].json()["include_upstream"], true);
    EXPECT_EQ(batches[0].json()["period"], "202402");
    EXPECT_EQ(batches[0].json()["tax_ids"].size(), 8u);
    EXPECT_TRUE(service.requestsTo("/api/v1/declare/period_status").empty());

    addCompany("公司9", "919");
    CompanyItem chosen;
    chosen.company_name = "公司5";
    chosen.tax_id = "915";
    session.selectCompany(chosen);
    // Clearing the log makes the counts below cover only the second load.
    service.clearLog();
    service.script("GET", "/api/v1/declare/period_status", Answer::envelope(status("915", true, false)), 1);
    // The scripted GET answer marks only 915 as tax-declared. Every row still gets a status, and
    // only 915's flag comes out true.
    runTask(page->model()->load());
    batches = service.requestsTo(kBatch);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].json()["include_upstream"], false);
    ASSERT_EQ(service.requestsTo("/api/v1/declare/period_status").size(), 1u);
    ASSERT_EQ(service.requestsTo("/api/v1/declare/iit_status").size(), 1u);
    EXPECT_EQ(service.requestsTo("/api/v1/declare/iit_status")[0].param("tax_id"), std::optional<std::string>("915"));
    for (const WorkbenchRow& r : page->model()->rows()) {
        ASSERT_TRUE(r.status.has_value());
        EXPECT_EQ(r.status->taxDeclared, r.company.tax_id == "915") << r.company.tax_id;
    }
}

// A 502 on the upstream batch keeps the first batch's flags and sets no error text. Offline, the
// load asks nothing and drops the statuses, so the chips fall back to undeclared.
TEST_F(WorkbenchTest, FailingSecondBatchKeepsTheFirstAndOfflineAsksNothing) {
    signIn();
    addCompany("甲", "91A", "一般纳税人");
    service.script("POST", kBatch, Answer::envelope(Json::array({status("91A", true, false)})), 1);
    service.script("POST", kBatch, Answer::empty(502), 1);
    auto page = openPage();
    ASSERT_EQ(page->model()->rows().size(), 1u);
    EXPECT_TRUE(page->model()->rows()[0].status->taxDeclared);
    EXPECT_FALSE(page->model()->errorText().has_value());

    signInOffline();
    service.clearLog();
    runTask(page->model()->load());
    EXPECT_TRUE(service.requestsTo(kBatch).empty());
    EXPECT_FALSE(page->model()->rows()[0].status.has_value());
    EXPECT_EQ(texts(page->rowWidgets()[0]).mid(0, 2), (QStringList{"企税·未申报", "个税·未申报"}));
}

TEST_F(WorkbenchTest, PeriodChangeReloadsOnceCompanyChangeDoesNot) {
    signIn();
    addCompany("甲", "91A");
    auto page = openPage();
    // The count is pinned here so that a reload queued by the company change would show as an
    // extra start below.
    const int loads = page->model()->loadsStarted();
    CompanyItem other;
    other.company_name = "乙";
    other.tax_id = "91B";
    session.selectCompany(other);
    EXPECT_EQ(page->model()->loadsStarted(), loads);  // a reload would be queued: the count below pins it

    // The label follows the period at once. The reload it triggers must start exactly once and
    // leave the rows tagged with the new period.
    session.setPeriod("2024-04");
    EXPECT_EQ(page->periodLabel()->text(), QStringLiteral("会计期间 2024-04"));
    ASSERT_TRUE(waitFor([&] { return page->model()->rowsPeriod() == "2024-04" && !page->model()->loading(); }));
    EXPECT_EQ(page->model()->loadsStarted(), loads + 1);
    // April is a corporate-tax month for the small-scale company.
    EXPECT_EQ(texts(page->rowWidgets()[0]).at(0), QStringLiteral("企税·未申报"));
}

// The slow answer serves only the February load's first batch. Both April batches get the fast
// "nothing declared" answer, which is scripted for two uses.
TEST_F(WorkbenchTest, NewestLoadWinsWhenAnOlderOneFinishesLast) {
    signIn();
    addCompany("甲", "91A", "一般纳税人");
    auto page = openPage();
    service.clearLog();
    // The February load's first batch is slow; the April load answers first.
    Answer slow = Answer::envelope(Json::array({status("91A", true, true)}));
    slow.delay = std::chrono::milliseconds(400);
    service.script("POST", kBatch, slow, 1);
    service.script("POST", kBatch, Answer::envelope(Json::array({status("91A", false, false)})), 2);
    page->model()->load();
    // The April period is set only once February's first batch is in flight, so the two loads
    // overlap.
    ASSERT_TRUE(waitFor([&] { return service.requestsTo(kBatch).size() == 1; }));
    session.setPeriod("2024-04");
    // Captured after the period change, so the wait counts the February and April loads ending.
    const int ended = page->model()->loadsEnded();
    // Both loads end; the February one, stale after its first answer, asks no more.
    ASSERT_TRUE(waitFor([&] { return page->model()->loadsEnded() == ended + 2; }));
    // Three requests: February's first, then April's two. February stops after its stale answer,
    // so index 2 is April's upstream batch.
    ASSERT_EQ(service.requestsTo(kBatch).size(), 3u);
    EXPECT_EQ(service.requestsTo(kBatch)[2].json()["period"], "202404");
    ASSERT_FALSE(page->model()->loading());
    EXPECT_EQ(page->model()->rowsPeriod(), "2024-04");
    EXPECT_FALSE(page->model()->rows()[0].status->taxDeclared);
    EXPECT_EQ(texts(page->rowWidgets()[0]).at(0), QStringLiteral("企税·未申报"));
}

TEST_F(WorkbenchTest, ClosedPageIgnoresItsLateAnswerAndLedgerFailureKeepsRows) {
    signIn();
    addCompany("甲", "91A");
    auto page = openPage();
    ASSERT_EQ(page->model()->rows().size(), 1u);

    // With the database closed, a load fails with the ledger error text. The rows from the earlier
    // load stay, and the error label is shown.
    runTask(ledger->run([](LocalLedger& l) { l.closeDatabase(); }));
    runTask(page->model()->load());
    EXPECT_EQ(page->model()->errorText(), std::optional<QString>(QStringLiteral("本地账本操作失败")));
    EXPECT_EQ(page->model()->rows().size(), 1u);
    EXPECT_FALSE(page->errorLabel()->isHidden());
    // Reopened so the second half can load again.
    runTask(ledger->run([](LocalLedger& l) { l.reopenDatabase(); }));

    Answer slow = Answer::envelope(Json::array());
    slow.delay = std::chrono::milliseconds(200);
    service.clearLog();
    service.script("POST", kBatch, slow, 1);
    // Deselecting first means a late "select the first row" would show up in the check below.
    session.selectCompany(std::nullopt);
    page->model()->load();
    ASSERT_TRUE(waitFor([&] { return service.requestsTo(kBatch).size() == 1; }));
    // The page is destroyed while its batch request waits on the 200 ms delay.
    page.reset();
    // The answer arrives after the page is gone: the load stops there, so neither the second status
    // question is asked nor the first row selected, and nothing is shown.
    ASSERT_TRUE(waitForAnswers());
    drain();
    EXPECT_EQ(service.requestsTo(kBatch).size(), 1u);
    EXPECT_FALSE(session.selectedCompany());
    EXPECT_EQ(currentTopToast(), nullptr);
}

// A finished posting task from another device, for the bridge's sync poll.
Json syncItem(const std::string& id, const std::string& taxId, const std::string& period) {
    Json entries = Json::array({{{"class_id", "1002"}, {"class_name", "银行存款"}, {"class_side", 0}, {"amount", "100"},
                                 {"resume", "收款"}, {"date_record", "2024-02-03"}},
                                {{"class_id", "5001"}, {"class_name", "主营业务收入"}, {"class_side", 1}, {"amount", "100"},
                                 {"resume", "收款"}, {"date_record", "2024-02-03"}}});
    return {{"sync_id", id},    {"kind", "posting"},    {"tax_id", taxId},  {"period", period},
            {"posting_id", id}, {"upload_id", ""},      {"has_file", false},
            {"posting", {{"id", 7}, {"posting_id", id}, {"tax_id", taxId}, {"status", 2}, {"entries", entries}}}};
}

// Reports the window as always shown to the bridge.
class ShownWindow : public AgentDialogHost {
public:
    bool windowShown() const override { return true; }
};

// The workbench reading the held items of the real bridge, which polls the stand-in in virtual time.
TEST_F(WorkbenchTest, SyncItemsTheBridgeHoldsBackAreToDosWithTheirReason) {
    signIn();
    addCompany("甲一般", "91A", "一般纳税人");
    // One item names a tax id the books lack; the other names month 13. The bridge holds both
    // back, and each becomes a to-do with its own reason.
    service.addSyncItem(syncItem("foreign", "9199", "2024-02"));
    service.addSyncItem(syncItem("month", "91A", "2024-13"));
    AgentJobApi jobs{api};
    CompanyApi companies{api};
    DesktopSyncApi sync{api};
    PostingApi posting{api};
    MobileRelayApi relay{api};
    ShownWindow shown;
    // Virtual clock starting at 2024-02-20 09:00. It is given the condition that the bridge has no
    // I/O outstanding.
    test::FakeScheduler clock{fromLocal({2024, 2, 20, 9, 0, 0, 0})};
    DesktopBridgeService bridge{
        DesktopBridgeDeps{jobs, companies, declare, sync, *ledger, &shown, posting, relay, session, &clock}};
    clock.watch([&] { return !bridge.awaitingIo(); });

    WorkbenchDeps deps = workbenchDeps();
    deps.bridge = &bridge;
    auto root = window();
    root->resize(968, 728);
    // Parented to the root window, which owns it. No navigation callback is needed here.
    auto* page = new WorkbenchPage(deps, {}, root.get());
    page->resize(root->size());
    root->show();
    ASSERT_TRUE(waitFor([&] { return page->model()->loadsStarted() > 0 && !page->model()->loading(); }));
    // Before the bridge starts it holds nothing, so the workbench shows no sync to-dos.
    EXPECT_TRUE(page->syncTodoWidgets().isEmpty());

    bridge.start();
    // Runs the bridge's first poll in virtual time, which fetches both items and holds them.
    clock.settle();
    const std::vector<WorkbenchSyncTodo> expected = {
        {QStringLiteral("同步的分录 · 税号 9199 · 属期 2024-02"), QStringLiteral("本地没有该企业，同步的分录未导入")},
        {QStringLiteral("同步的分录 · 甲一般 · 属期 2024-13"), QStringLiteral("同步的分录属期无效，未导入")}};
    EXPECT_EQ(page->model()->syncTodos(), expected);
    // Reads back the "title" and "reason" labels of each shown to-do widget, in widget order.
    auto shownTexts = [&] {
        std::vector<WorkbenchSyncTodo> out;
        for (QWidget* w : page->syncTodoWidgets())
            out.push_back({w->findChild<QLabel*>(QStringLiteral("title"))->text(),
                           w->findChild<QLabel*>(QStringLiteral("reason"))->text()});
        return out;
    };
    EXPECT_EQ(shownTexts(), expected);

    // A refresh rebuilds the books' own to-dos; the held items stay.
    runTask(page->model()->load());
    EXPECT_EQ(shownTexts(), expected);
    // Lets queued layout work settle before the screenshot.
    QTest::qWait(30);
    EXPECT_TRUE(test::saveScreen(root.get(), QStringLiteral("workbench_sync_todos_light")));

    // Once the company is in the books, the next tick imports its item and its to-do goes.
    addCompany("乙公司", "9199");
    // Four virtual seconds give the bridge its next tick. It now finds company 9199, imports and
    // acknowledges that item, and only the invalid-period to-do remains.
    clock.advance(std::chrono::seconds(4));
    EXPECT_TRUE(service.syncAcked("foreign"));
    EXPECT_EQ(shownTexts(), std::vector<WorkbenchSyncTodo>{expected[1]});
    // Stops the bridge before the clock and APIs it was built on leave scope.
    bridge.stop();
}

}  // namespace
}  // namespace tavrino
