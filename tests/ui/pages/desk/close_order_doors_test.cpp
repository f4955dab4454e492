// Months close in order: a month closes only when every earlier month from the company's first
// month is closed; otherwise the close is refused naming the earliest open month, and nothing is
// written. Closed in order, the profit and loss is carried once.
//
// The doors are the callers of the ledger's close and of its preview; find them again with
//   grep -rnE "runMonthClose\(|previewMonthClose\(" src
// (the close page's model, the agent's month_close_run step and the agent's month-close hint).
// The order check sits in LocalLedger::runMonthClose and previewMonthClose, which all of them
// pass through; the table runs each door on the same books.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QVBoxLayout>

#include "api/posting_api.h"
#include "bridge/agent_dialog_host.h"
#include "bridge/local_agent_executor.h"
#include "core/ledger_seed.h"
#include "ui/pages/desk/month_close_page.h"
#include "ui/shell_fixture.h"
#include "ui/toast_text.h"
#include "widgets/mac_button.h"
#include "widgets/top_toast.h"

namespace tavrino {
namespace {

using test::runTask;
using test::SeedLine;
using test::SeedVoucher;

constexpr const char* kOrderTax = "91330100MA2ORDER01";
constexpr const char* kOrderRefusal = "请先完成 2026-09 月末结转并结账（月份须按顺序结账）";

// Says yes to the agent's own question before a close, and counts the questions.
class YesToTheClose : public AgentDialogHost {
public:
    bool windowShown() const override { return true; }
    QCoro::Task<bool> confirm(std::string, std::string, std::string) override {
        ++asked;
        co_return true;
    }
    QCoro::Task<bool> confirmFacts(executor::ConfirmCopy, std::vector<std::string>) override {
        ++asked;
        co_return true;
    }
    int asked = 0;
};

class CloseOrderDoorsTest;

struct OrderDoor {
    const char* name;
    std::function<void(CloseOrderDoorsTest&)> tryLaterMonth;  // tries to close 2026-11 and checks the refusal
};

class CloseOrderDoorsTest : public test::ShellFixture {
protected:
    static const std::vector<OrderDoor>& doors();

    CloseOrderDoorsTest() {
        // Started 2026-09: an income in September, nothing in October, an expense in November.
        runTask(ledger->run([](LocalLedger& l) {
            l.upsertCompany("杭州顺结科技有限公司", kOrderTax, {.enablePeriod = "2026-09"});
            auto& db = l.db();
            test::seedVoucher(db, kOrderTax, SeedVoucher("2026-09", 1, "", "收款", {SeedLine("1002", "银行存款", 0, "1000"), SeedLine("5001", "主营业务收入", 1, "1000")}, 0, "", 1));
            test::seedVoucher(db, kOrderTax, SeedVoucher("2026-11", 1, "", "办公费", {SeedLine("5602", "管理费用", 0, "300"), SeedLine("1002", "银行存款", 1, "300")}, 0, "", 1));
        }));
        company.company_name = "杭州顺结科技有限公司";
        company.tax_id = kOrderTax;
        session.selectCompany(company);
        session.setPeriod("2026-11");
        prompter.confirmAnswers.assign(8, true);
    }
    ~CloseOrderDoorsTest() override { delete currentTopToast(); }

    template <class F>
    auto onLedger(F f) {
        auto task = ledger->run(std::move(f));
        return runTask(std::move(task));
    }
    // Vouchers and closed months: what a refused close must leave as it was.
    std::string books() {
        return onLedger([](LocalLedger& l) {
            auto st = l.db().prepare("SELECT (SELECT COUNT(*) FROM local_vouchers) || '/' || "
                                     "(SELECT COUNT(*) FROM local_periods) || '/' || "
                                     "(SELECT COUNT(*) FROM local_asset_depreciations)");
            st.step();
            return st.text(0);
        });
    }

    CompanyItem company;
    PostingApi posting{api};
};

const std::vector<OrderDoor>& CloseOrderDoorsTest::doors() {
    static const std::vector<OrderDoor> kDoors = {
        {"ledger close",
         [](CloseOrderDoorsTest& t) {
             const auto r = t.onLedger([](LocalLedger& l) { return l.runMonthClose("2026-11", kOrderTax, true); });
             EXPECT_FALSE(r.created);
             EXPECT_EQ(r.voucherId, 0);
             EXPECT_EQ(r.message, kOrderRefusal);
         }},
        {"preview",
         [](CloseOrderDoorsTest& t) {
             const auto p = t.onLedger([](LocalLedger& l) { return l.previewMonthClose(kOrderTax, "2026-11"); });
             EXPECT_EQ(p.earlierOpenPeriod, "2026-09");
         }},
        {"close page",
         [](CloseOrderDoorsTest& t) {
             auto root = t.window();
             auto* layout = new QVBoxLayout(root.get());
             auto* page = new MonthClosePage(MonthCloseDeps{*t.ledger, t.session}, root.get());
             layout->addWidget(page);
             root->show();
             ASSERT_TRUE(t.waitFor([&] { return page->model()->loadsEnded() >= 1 && !page->model()->loading(); }));
             EXPECT_TRUE(page->shownNotes().contains(QString::fromUtf8(kOrderRefusal) + QStringLiteral("。")))
                 << page->shownNotes().join(" | ").toStdString();
             EXPECT_FALSE(page->monthCloseButton()->isEnabled());
             // Figures loaded before an earlier month was reopened: the ledger still refuses.
             delete currentTopToast();
             runTask(page->model()->runMonthClose());
             EXPECT_EQ(test::toastText(), kOrderRefusal);
             EXPECT_EQ(t.session.period(), "2026-11");
         }},
        {"agent month_close_run",
         [](CloseOrderDoorsTest& t) {
             LocalAgentExecutor executor(*t.ledger, t.posting, t.declare, "把这个月的账结了");
             YesToTheClose host;
             AgentJobStep step;
             step.step_no = 1;
             step.tool = "month_close_run";
             step.step_type = "local.month_close_run";
             const auto r = runTask(executor.run(t.company, &host, "2026-11", "agent", {}, step));
             EXPECT_FALSE(r.ok());
             EXPECT_EQ(r.message(), std::string("月末结账失败：") + kOrderRefusal);
             EXPECT_EQ(r.errorCode(), "exec_failed");
             EXPECT_EQ(host.asked, 0) << "a close that cannot run is not offered";
         }},
    };
    return kDoors;
}

TEST_F(CloseOrderDoorsTest, ALaterMonthWaitsForEveryEarlierOneAndTheLossIsCarriedOnce) {
    const std::string before = books();
    for (const OrderDoor& door : doors()) {
        SCOPED_TRACE(door.name);
        door.tryLaterMonth(*this);
        EXPECT_EQ(books(), before) << "nothing written";
    }

    // In order: September carries its income, October has nothing to carry and still closes.
    const auto [sep, oct, octPreview] = onLedger([](LocalLedger& l) {
        auto s = l.runMonthClose("2026-09", kOrderTax);
        auto o = l.runMonthClose("2026-10", kOrderTax);
        return std::make_tuple(s, o, l.previewMonthClose(kOrderTax, "2026-11"));
    });
    EXPECT_EQ(sep.message, "已生成结转凭证并完成月结");
    EXPECT_EQ(oct.message, "本期损益科目已无余额，已直接结账");
    EXPECT_EQ(octPreview.earlierOpenPeriod, "");
    const auto [nov, rows] = onLedger([](LocalLedger& l) {
        auto n = l.runMonthClose("2026-11", kOrderTax);
        return std::make_pair(n, l.subjectBalanceSheet({"2026-11"}, kOrderTax));
    });
    EXPECT_EQ(nov.message, "已生成结转凭证并完成月结");
    for (const auto& r : rows) {
        if (r.classId.starts_with("5")) {
            EXPECT_NEAR(r.endingDebit - r.endingCredit, 0, 0.005) << r.classId;
        }
        if (r.classId == "4103") {
            EXPECT_NEAR(r.endingCredit - r.endingDebit, 700, 0.005) << "the year's profit, once";
        }
    }
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const auto& r) { return r.classId == "4103"; }));
}

}  // namespace
}  // namespace tavrino
