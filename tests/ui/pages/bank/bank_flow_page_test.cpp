// The bank-flow page against a real ledger file: the period's flows and the open items, the
// write-off through the candidate dialog, its refusals, and the flow delete.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include "ui/pages/bank/bank_flow_page.h"
#include "ui/page_loads.h"
#include "ui/shell_fixture.h"

namespace tavrino {
namespace {

using test::runTask;
constexpr const char* kTax = "91330100MA2BANK001";

class BankFlowPageTest : public test::ShellFixture {
protected:
    void open() {
        selectNewCompany("乙公司", kTax);
        session.setPeriod("2024-04");
        page = std::make_unique<BankFlowPage>(BankFlowDeps{*ledger, session});
        UiPrompter::attach(page.get(), &prompter);
        QObject::connect(page->model(), &BankFlowPageModel::toast, [this](const QString& t) { toasts << t; });
        settle();
    }
    void settle() {
        const int n = page->model()->loadsEnded();
        ASSERT_TRUE(test::waitForLoads(*page->model(), n + 1));
    }
    void reload() {
        runTask(page->model()->load());
    }
    int64_t item(double remaining, const std::string& period = "2024-03", const std::string& tax = kTax) {
        return runTask(ledger->run([=](LocalLedger& l) {
            l.db()
                .prepare("INSERT INTO local_open_items (tax_id, item_type, class_id, class_name, amount, remaining, "
                         "period, expect_pay_period, status, created_at, updated_at) VALUES (?, 'payroll_net', "
                         "'2211001', '应付职工薪酬-工资', ?, ?, ?, '2024-04', 0, 'c', 'u')")
                .bindAll(tax, remaining, remaining, period)
                .exec();
            return l.db().lastInsertRowId();
        }));
    }
    int64_t flow(double amount, int64_t direction = 2, const std::string& date = "2024-04-10",
                 const std::string& tax = kTax) {
        return runTask(ledger->run([=](LocalLedger& l) {
            l.db()
                .prepare("INSERT INTO local_bank_flows (tax_id, trade_date, direction, amount, resume, counterpart, "
                         "match_type, created_at) VALUES (?, ?, ?, ?, '代发工资', '员工', '', 'c')")
                .bindAll(tax, date, direction, amount)
                .exec();
            return l.db().lastInsertRowId();
        }));
    }
    const BankFlowItem& shown(int64_t id) {
        for (const auto& f : page->model()->flows())
            if (f.id == id) return f;
        throw std::runtime_error("flow not listed");
    }
    int64_t count(const std::string& sqlText) {
        return runTask(ledger->run([sqlText](LocalLedger& l) {
            auto st = l.db().prepare(sqlText);
            st.step();
            return st.int64(0);
        }));
    }

    std::unique_ptr<BankFlowPage> page;
    QStringList toasts;
};

TEST_F(BankFlowPageTest, AMonthWithoutFlowsStillListsTheOpenItemsOfEveryPeriod) {
    item(1200, "2024-01");
    item(300, "2024-03");
    item(50, "2024-03", "91110000OTHER0000X");
    flow(99, 2, "2024-05-02");  // another month
    open();
    EXPECT_TRUE(page->model()->flows().empty());
    EXPECT_EQ(page->headerLabel()->text(), QStringLiteral("乙公司 · 2024-04 银行流水（0） · 待核销 2"));
    const QStringList texts = page->texts();
    EXPECT_TRUE(texts.contains(QStringLiteral("暂无银行流水\n请先在智能分录入库银行流水（税费/发薪会进入待核销）")));
    EXPECT_EQ(texts.filter(QStringLiteral(" 300.00（2024-03）")).size(), 1);
    EXPECT_EQ(texts.filter(QStringLiteral(" 1200.00（2024-01）")).size(), 1);

    // The period moves on: the page follows.
    flow(10, 2, "2024-05-02");
    session.setPeriod("2024-05");
    settle();
    EXPECT_EQ(page->model()->flows().size(), 2u);
}

TEST_F(BankFlowPageTest, WriteOffRefusalsAndSuccessThroughTheRealDialog) {
    const int64_t small = item(300);
    const int64_t incoming = flow(500, 1);
    const int64_t outgoing = flow(500);
    open();
    // Incoming flows are not for writing off; clicking their row does nothing.
    runTask(page->model()->writeOffFlow(shown(incoming)));
    EXPECT_EQ(toasts.last(), QStringLiteral("仅支出流水可核销"));
    // No open item of that amount: no dialog.
    int asked = 0;
    page->model()->setCandidateChooser([&asked](BankFlowItem, std::vector<OpenItemMatchCandidate>)
                                           -> QCoro::Task<std::optional<OpenItemMatchCandidate>> {
        ++asked;
        co_return std::nullopt;
    });
    runTask(page->model()->writeOffFlow(shown(outgoing)));
    EXPECT_EQ(toasts.last(), QStringLiteral("未找到金额匹配的待核销项（请确认工资计提已入库）"));
    EXPECT_EQ(asked, 0);
    // Clicking the row of a flow that can be written off starts the same write-off.
    page->show();
    toasts.clear();
    QTest::mouseClick(page->flowRow(0), Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_TRUE(waitFor([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts.last(), QStringLiteral("未找到金额匹配的待核销项（请确认工资计提已入库）"));
    page->model()->setCandidateChooser([p = page.get()](BankFlowItem f, std::vector<OpenItemMatchCandidate> c) {
        return chooseWriteOffCandidate(p, std::move(f), std::move(c));
    });

    const int64_t exact = item(500);
    reload();
    // The real dialog: pick the first candidate row.
    QTimer clicker;
    clicker.setInterval(10);
    QObject::connect(&clicker, &QTimer::timeout, [&clicker] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<QDialog*>(w);
            if (!d || !d->isVisible()) continue;
            const auto rows = d->findChildren<QWidget*>(QStringLiteral("writeOffCandidate"));
            if (rows.isEmpty()) continue;
            clicker.stop();
            QTest::mouseClick(rows.first(), Qt::LeftButton);
            return;
        }
    });
    clicker.start();
    runTask(page->model()->writeOffFlow(shown(outgoing)));
    ASSERT_TRUE(toasts.last().startsWith(QStringLiteral("已核销并生成凭证 记-"))) << toasts.last().toStdString();
    const BankFlowItem& done = shown(outgoing);
    ASSERT_TRUE(done.isLinked());
    EXPECT_EQ(BankFlowPageModel::flowChip(done), QStringLiteral("已核销"));
    EXPECT_NE(BankFlowPageModel::flowSubtitle(done).indexOf(QStringLiteral("已核销→凭证 #%1").arg(*done.voucher_id)), -1);
    EXPECT_EQ(BankFlowPageModel::flowSubtitle(done).indexOf(QStringLiteral("点击可核销")), -1);
    // What the row shows: the chip, the voucher, no write-off button; clicking it does nothing.
    ASSERT_TRUE(waitFor([&] { return page->texts().contains(QStringLiteral("已核销")); }));  // rows show queued
    const QStringList texts = page->texts();
    EXPECT_EQ(texts.filter(QStringLiteral("已核销→凭证 #%1").arg(*done.voucher_id)).size(), 1);
    const int told = toasts.size();
    for (int row = 0; row < 2; ++row) {  // the written-off flow, then the incoming one
        QWidget* w = page->flowRow(row);
        ASSERT_NE(w, nullptr);
        for (auto* b : w->findChildren<QAbstractButton*>()) EXPECT_NE(b->toolTip(), QStringLiteral("核销")) << row;
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(20, 10));
    }
    EXPECT_EQ(toasts.size(), told);
    EXPECT_EQ(count("SELECT remaining FROM local_open_items WHERE id = " + std::to_string(exact)), 0);
    EXPECT_EQ(count("SELECT remaining FROM local_open_items WHERE id = " + std::to_string(small)), 300);
}

TEST_F(BankFlowPageTest, ACandidateShortOfTheAmountIsRefusedByTheBooks) {
    const int64_t short_ = item(499.5);
    const int64_t f = flow(500);
    open();
    page->model()->setCandidateChooser([](BankFlowItem, std::vector<OpenItemMatchCandidate> c)
                                           -> QCoro::Task<std::optional<OpenItemMatchCandidate>> { co_return c.front(); });
    runTask(page->model()->writeOffFlow(shown(f)));
    EXPECT_NE(toasts.last().indexOf(QStringLiteral("超过待核销余额")), -1) << toasts.last().toStdString();
    EXPECT_FALSE(shown(f).isLinked());
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_vouchers"), 0);
    EXPECT_EQ(count("SELECT CAST(remaining * 10 AS INTEGER) FROM local_open_items WHERE id = " + std::to_string(short_)), 4995);
}

TEST_F(BankFlowPageTest, DeleteAsksFirstAndKeepsTheWriteOffVoucher) {
    item(500);
    const int64_t f = flow(500);
    open();
    page->model()->setCandidateChooser([](BankFlowItem, std::vector<OpenItemMatchCandidate> c)
                                           -> QCoro::Task<std::optional<OpenItemMatchCandidate>> { co_return c.front(); });
    runTask(page->model()->writeOffFlow(shown(f)));
    ASSERT_TRUE(shown(f).isLinked());

    prompter.confirmAnswers = {false};
    runTask(page->model()->deleteFlow(shown(f)));
    EXPECT_EQ(page->model()->flows().size(), 1u);
    ASSERT_FALSE(prompter.confirms.empty());
    EXPECT_EQ(prompter.confirms.back().title, QStringLiteral("删除流水"));
    EXPECT_EQ(prompter.confirms.back().message, QStringLiteral("确认删除该流水？已生成的凭证不受影响。"));

    prompter.confirmAnswers = {true};
    runTask(page->model()->deleteFlow(shown(f)));
    EXPECT_TRUE(page->model()->flows().empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_vouchers"), 1);

    // A failing delete says so.
    runTask(ledger->run([](LocalLedger& l) {
        l.db().exec("CREATE TRIGGER keep BEFORE DELETE ON local_bank_flows BEGIN SELECT RAISE(ABORT, '数据库只读'); END");
    }));
    const int64_t g = flow(20);
    reload();
    prompter.confirmAnswers = {true};
    runTask(page->model()->deleteFlow(shown(g)));
    // The books' failure reaches the user in the ledger's own words after the action's prefix.
    EXPECT_TRUE(toasts.last().startsWith(QStringLiteral("删除失败："))) << toasts.last().toStdString();
    EXPECT_GT(toasts.last().size(), 5);
}

TEST_F(BankFlowPageTest, WriteOffRanksOnlyTheItemsOfTheCompanyShown) {
    item(500);
    const int64_t f = flow(500);
    open();
    const BankFlowItem listed = shown(f);
    // Another company is chosen; its reload has not run yet.
    addCompany("丙公司", "91110000OTHER0000X");
    CompanyItem other;
    other.company_name = "丙公司";
    other.tax_id = "91110000OTHER0000X";
    session.selectCompany(other);
    runTask(page->model()->writeOffFlow(listed));
    EXPECT_EQ(toasts.last(), QStringLiteral("未找到金额匹配的待核销项（请确认工资计提已入库）"));
}

}  // namespace
}  // namespace tavrino
