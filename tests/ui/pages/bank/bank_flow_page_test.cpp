// The bank-flow page against a real ledger file: the period's flows and the open items, the
// write-off through the candidate dialog, its refusals, and the flow delete.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QTimer>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include "ui/pages/bank/bank_flow_page.h"
#include "ui/pages/page_kit.h"
#include "ui/page_loads.h"
#include "util/errors.h"
#include "widgets/mac_button.h"
#include "ui/screens.h"
#include "ui/shell_fixture.h"
#include "qt/test_waits.h"

namespace tavrino {
namespace {

using test::runTask;
// Tax id of the company each test opens. `item` and `flow` default to it, and rows given any other
// tax id belong to a different company.
constexpr const char* kBankFlowPageTax = "91330100MA2BANK001";

// Fixture over the shell fixture's ledger and session. Its helpers insert open items and bank
// flows straight into the ledger's tables, `open` builds the page over them, and every toast the
// model emits is kept in `toasts`.
class BankFlowPageTest : public test::ShellFixture {
protected:
    // Company and period are set before the page is built, so its first load reads this company's
    // April. The prompter and toast hook are attached before `settle` waits for that load.
    void open() {
        selectNewCompany("乙公司", kBankFlowPageTax);
        session.setPeriod("2024-04");
        page = std::make_unique<BankFlowPage>(BankFlowDeps{*ledger, session});
        UiPrompter::attach(page.get(), &prompter);
        QObject::connect(page->model(), &BankFlowPageModel::toast, [this](const QString& t) { toasts << t; });
        settle();
    }
    // Waits until the model has ended one more load than when called. The counter is read first,
    // so call it only after something (construction, a period change) has already started a load.
    void settle() {
        const int n = page->model()->loadsEnded();
        ASSERT_TRUE(test::waitForLoads(*page->model(), n + 1));
    }
    // Runs a load to its end directly; used after rows are inserted behind an open page.
    void reload() {
        runTask(page->model()->load());
    }
    // Inserts one payroll open item whose amount and remaining are both `remaining`, with status
    // 0, and returns its row id. `period` is the accrual month and `expectPay` the month it is
    // expected to be paid; by default it is accrued in March and paid in April.
    int64_t item(double remaining, const std::string& period = "2024-03", const std::string& tax = kBankFlowPageTax,
                 const std::string& expectPay = "2024-04") {
        // Captured by value because the lambda runs later inside the ledger's task.
        return runTask(ledger->run([=](LocalLedger& l) {
            l.db()
                .prepare("INSERT INTO local_open_items (tax_id, item_type, class_id, class_name, amount, remaining, "
                         "period, expect_pay_period, status, created_at, updated_at) VALUES (?, 'payroll_net', "
                         "'2211001', '应付职工薪酬-工资', ?, ?, ?, ?, 0, 'c', 'u')")
                .bindAll(tax, remaining, remaining, period, expectPay)
                .exec();
            // Read on the same connection right after the insert, so it is this row's id.
            return l.db().lastInsertRowId();
        }));
    }
    // Inserts one bank flow with an empty `match_type` and returns its row id. Direction 2 is the
    // default and the one the tests write off; the tests treat direction 1 as incoming, which the
    // write-off refuses.
    int64_t flow(double amount, int64_t direction = 2, const std::string& date = "2024-04-10",
                 const std::string& tax = kBankFlowPageTax) {
        return runTask(ledger->run([=](LocalLedger& l) {
            l.db()
                .prepare("INSERT INTO local_bank_flows (tax_id, trade_date, direction, amount, resume, counterpart, "
                         "match_type, created_at) VALUES (?, ?, ?, ?, '代发工资', '员工', '', 'c')")
                .bindAll(tax, date, direction, amount)
                .exec();
            return l.db().lastInsertRowId();
        }));
    }
    // Finds a flow in the model's current list by id. It throws when the flow is absent, so a test
    // expecting a listed flow fails instead of reading a bad reference.
    const BankFlowItem& shown(int64_t id) {
        for (const auto& f : page->model()->flows())
            if (f.id == id) return f;
        throw std::runtime_error("flow not listed");
    }
    // Steps the query once and returns the first column of its first row as an integer. It is used
    // both for counts and for remaining amounts read as whole numbers.
    int64_t count(const std::string& sqlText) {
        return runTask(ledger->run([sqlText](LocalLedger& l) {
            auto st = l.db().prepare(sqlText);
            st.step();
            return st.int64(0);
        }));
    }

    // Returns the first visible top-level dialog, or null while none is shown. The write-off
    // dialog opens inside the awaited task, so the timers below poll for it.
    static QDialog* openDialog() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) return d;
        return nullptr;
    }
    // Finds a `MacButton` among the widget's descendants by its label, or returns null.
    static MacButton* buttonLabelled(QWidget* w, const QString& label) {
        for (auto* b : w->findChildren<MacButton*>())
            if (b->label() == label) return b;
        return nullptr;
    }

    // Built by `open`; the screen test makes its own pages instead.
    std::unique_ptr<BankFlowPage> page;
    // Kept in emission order; tests read the last entry as the outcome of the latest action.
    QStringList toasts;
};

// Only a May flow exists, so April lists no flows. The two own items are still listed under the
// empty-state text, and the other company's item is neither counted nor listed here.
TEST_F(BankFlowPageTest, AMonthWithoutFlowsStillListsTheOpenItemsOfEveryPeriod) {
    item(1200, "2024-01");
    item(300, "2024-03");
    item(50, "2024-03", "91110000OTHER0000X");
    flow(99, 2, "2024-05-02");  // another month
    open();
    EXPECT_TRUE(page->model()->flows().empty());
    // Both own items default to expected payment in 2024-04, so both count for April. The other
    // company's item does not count, giving `待核销 2` beside 0 flows.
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

// The header counts, beside the month's flows, the open items of that month (accrued in it or
// expected to be paid in it); the box below still lists every open item.
TEST_F(BankFlowPageTest, TheHeaderCountsTheOpenItemsOfTheMonthShown) {
    // For April the header counts 2: the 300 item paid in April and the 450 item accrued in April.
    // The January item (paid in February) and the other company's 80 are left out. `openItems`
    // still holds all three of this company's items.
    item(300, "2024-03", kBankFlowPageTax, "2024-04");  // paid in April
    item(450, "2024-04", kBankFlowPageTax, "2024-05");  // accrued in April
    item(1200, "2024-01", kBankFlowPageTax, "2024-02");
    item(80, "2024-04", "91110000OTHER0000X", "2024-04");  // another company
    flow(300, 2, "2024-04-10");
    open();
    EXPECT_EQ(page->headerLabel()->text(), QStringLiteral("乙公司 · 2024-04 银行流水（1） · 待核销 2"));
    EXPECT_EQ(page->model()->openItems().size(), 3u);

    session.setPeriod("2024-06");
    settle();
    // In June no item is accrued or due, and the header drops the `待核销` part entirely instead of
    // showing 0.
    EXPECT_EQ(page->headerLabel()->text(), QStringLiteral("乙公司 · 2024-06 银行流水（0）"));
    EXPECT_EQ(page->model()->openItems().size(), 3u);
    EXPECT_EQ(page->texts().filter(QStringLiteral(" 1200.00（2024-01）")).size(), 1);
}

TEST_F(BankFlowPageTest, WriteOffRefusalsAndSuccessThroughTheRealDialog) {
    // The 300 item never matches the 500 flows; it is checked at the end to show it was left
    // untouched.
    const int64_t small = item(300);
    const int64_t incoming = flow(500, 1);
    const int64_t outgoing = flow(500);
    open();
    // Incoming flows are not for writing off; clicking their row does nothing.
    runTask(page->model()->writeOffFlow(shown(incoming)));
    EXPECT_EQ(toasts.last(), QStringLiteral("仅支出流水可核销"));
    // No open item of that amount: no dialog.
    int asked = 0;
    // This chooser counts its calls. It shows that, with no matching candidate, `writeOffFlow`
    // toasts and returns without asking.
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
    // The click starts the write-off asynchronously, so the toast is awaited.
    ASSERT_TRUE(waitFor([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts.last(), QStringLiteral("未找到金额匹配的待核销项（请确认工资计提已入库）"));
    // From here on, the real dialog chooses, parented to the page.
    page->model()->setCandidateChooser([p = page.get()](BankFlowItem f, std::vector<OpenItemMatchCandidate> c) {
        return chooseWriteOffCandidate(p, std::move(f), std::move(c));
    });

    // An exact 500 item is added, and `reload` makes the model see it before the next write-off.
    const int64_t exact = item(500);
    reload();
    // The real dialog: a click only selects; "核销" writes the selected candidate off.
    QStringList dialogTexts;
    // Starts true so the expectation fails if the timer never reaches the check.
    bool confirmBeforeSelection = true;
    bool closedOnClick = false;
    // `runTask` blocks on `writeOffFlow` while the dialog is up, so this timer drives the dialog
    // from the event loop. It polls every 10 ms until the dialog and its candidate rows exist.
    QTimer clicker;
    clicker.setInterval(10);
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        QDialog* d = openDialog();
        if (!d) return;
        const auto rows = d->findChildren<QWidget*>(QStringLiteral("writeOffCandidate"));
        if (rows.isEmpty()) return;
        // Stopped before clicking, so the nested waits below cannot re-enter this handler.
        clicker.stop();
        // Texts are captured now, while the dialog still exists.
        dialogTexts = page_kit::shownTexts(d);
        MacButton* confirm = buttonLabelled(d, QStringLiteral("核销"));
        if (!confirm) return;
        confirmBeforeSelection = confirm->isEnabled();
        // `QPointer` turns null if the dialog is deleted, so the wait and the check below never
        // touch a freed dialog.
        QPointer<QDialog> alive(d);
        QTest::mouseClick(rows.first(), Qt::LeftButton);
        // The click selects (the button comes on) and nothing more.
        (void)QTest::qWaitFor([&] { return !alive || !alive->isVisible() || confirm->isEnabled(); }, test::kWaitMs);
        if (!alive || !alive->isVisible()) {  // a click that wrote off at once
            closedOnClick = true;
            return;
        }
        // Only reached when the click left the dialog open; this confirms the selection.
        confirm->click();
    });
    clicker.start();
    runTask(page->model()->writeOffFlow(shown(outgoing)));
    EXPECT_FALSE(confirmBeforeSelection);
    EXPECT_FALSE(closedOnClick);
    // The candidate whole: remaining, periods, subject and counterpart, each reason on its own line, the score named.
    EXPECT_TRUE(dialogTexts.contains(QStringLiteral("实发工资  余额 500.00"))) << dialogTexts.join("|").toStdString();
    EXPECT_TRUE(dialogTexts.contains(QStringLiteral("期间 2024-03 · 预计付款 2024-04 · 计提 500.00")));
    EXPECT_TRUE(dialogTexts.contains(QStringLiteral("科目 应付职工薪酬-工资 · 对方 —")));
    EXPECT_TRUE(dialogTexts.contains(QStringLiteral("· 金额精确匹配")));
    EXPECT_TRUE(dialogTexts.contains(QStringLiteral("· 符合预计付款月(上月计提本月付)")));
    EXPECT_TRUE(dialogTexts.contains(QStringLiteral("匹配分")));
    // A successful write-off makes a voucher, and the toast names its number after `记-`.
    ASSERT_TRUE(toasts.last().startsWith(QStringLiteral("已核销并生成凭证 记-"))) << toasts.last().toStdString();
    const BankFlowItem& done = shown(outgoing);
    ASSERT_TRUE(done.isLinked());
    EXPECT_EQ(BankFlowPageModel::flowChip(done), QStringLiteral("已核销"));
    // Once linked, the subtitle names the voucher id and no longer offers `点击可核销`.
    EXPECT_NE(BankFlowPageModel::flowSubtitle(done).indexOf(QStringLiteral("已核销→凭证 #%1").arg(*done.voucher_id)), -1);
    EXPECT_EQ(BankFlowPageModel::flowSubtitle(done).indexOf(QStringLiteral("点击可核销")), -1);
    // What the row shows: the chip, the voucher, no write-off button; clicking it does nothing.
    ASSERT_TRUE(waitFor([&] { return page->texts().contains(QStringLiteral("已核销")); }));  // rows show queued
    const QStringList texts = page->texts();
    EXPECT_EQ(texts.filter(QStringLiteral("已核销→凭证 #%1").arg(*done.voucher_id)).size(), 1);
    const int told = toasts.size();
    // Neither row may carry a button tooltipped `核销`, and clicking either must add no toast.
    for (int row = 0; row < 2; ++row) {  // the written-off flow, then the incoming one
        QWidget* w = page->flowRow(row);
        ASSERT_NE(w, nullptr);
        for (auto* b : w->findChildren<QAbstractButton*>()) EXPECT_NE(b->toolTip(), QStringLiteral("核销")) << row;
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(20, 10));
    }
    // Pending events are processed so any write-off a click had started would already have
    // toasted.
    drain();
    EXPECT_EQ(toasts.size(), told);
    // Only the chosen candidate was drawn down: the exact item is at 0 while the 300 item keeps
    // its remaining.
    EXPECT_EQ(count("SELECT remaining FROM local_open_items WHERE id = " + std::to_string(exact)), 0);
    EXPECT_EQ(count("SELECT remaining FROM local_open_items WHERE id = " + std::to_string(small)), 300);
}

// The chooser takes the first candidate, so the 499.5 item is offered. Writing off 500 against it
// is refused by the ledger, with no voucher made and nothing changed.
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
    // Remaining times 10, cast to integer, keeps the half: 499.5 becomes 4995, whereas a
    // whole-number read would drop the .5.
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

    // A "no" answer keeps the flow listed, while the question's title and message are still
    // recorded.
    prompter.confirmAnswers = {false};
    runTask(page->model()->deleteFlow(shown(f)));
    EXPECT_EQ(page->model()->flows().size(), 1u);
    ASSERT_FALSE(prompter.confirms.empty());
    EXPECT_EQ(prompter.confirms.back().title, QStringLiteral("删除流水"));
    EXPECT_EQ(prompter.confirms.back().message, QStringLiteral("确认删除该流水？已生成的凭证不受影响。"));

    // With "yes" the flow goes, and the voucher it produced stays: there is still one voucher.
    prompter.confirmAnswers = {true};
    runTask(page->model()->deleteFlow(shown(f)));
    EXPECT_TRUE(page->model()->flows().empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_vouchers"), 1);

    // A failing delete says so.
    runTask(ledger->run([](LocalLedger& l) {
        // This trigger aborts every delete on bank flows, so the ledger's delete fails.
        l.db().exec("CREATE TRIGGER keep BEFORE DELETE ON local_bank_flows BEGIN SELECT RAISE(ABORT, '数据库只读'); END");
    }));
    const int64_t g = flow(20);
    // After the reload only `g` is listed, because `f` was deleted above.
    reload();
    prompter.confirmAnswers = {true};
    runTask(page->model()->deleteFlow(shown(g)));
    // The books' failure reaches the user, and the row stays.
    EXPECT_EQ(toasts.last(), QStringLiteral("本地账本操作失败"));
    EXPECT_EQ(page->model()->flows().size(), 1u);
}

// With the real dialog, a double click on a candidate writes it off without pressing `核销`.
TEST_F(BankFlowPageTest, ADoubleClickOnACandidateWritesItOff) {
    item(500);
    const int64_t f = flow(500);
    open();
    page->model()->setCandidateChooser([p = page.get()](BankFlowItem fl, std::vector<OpenItemMatchCandidate> c) {
        return chooseWriteOffCandidate(p, std::move(fl), std::move(c));
    });
    QTimer clicker;
    clicker.setInterval(10);
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        QDialog* d = openDialog();
        if (!d) return;
        const auto rows = d->findChildren<QWidget*>(QStringLiteral("writeOffCandidate"));
        if (rows.isEmpty()) return;
        clicker.stop();
        QTest::mouseDClick(rows.first(), Qt::LeftButton);
    });
    clicker.start();
    runTask(page->model()->writeOffFlow(shown(f)));
    EXPECT_TRUE(toasts.last().startsWith(QStringLiteral("已核销并生成凭证 记-"))) << toasts.last().toStdString();
    EXPECT_TRUE(shown(f).isLinked());
}

// The ranker throws; its message becomes the toast, and the chooser is never asked.
TEST_F(BankFlowPageTest, AFailedRankingIsToldAsAFailure) {
    item(500);
    const int64_t f = flow(500);
    open();
    int asked = 0;
    page->model()->setCandidateChooser([&asked](BankFlowItem, std::vector<OpenItemMatchCandidate>)
                                           -> QCoro::Task<std::optional<OpenItemMatchCandidate>> {
        ++asked;
        co_return std::nullopt;
    });
    page->model()->setRanker([](LocalLedger&, const BankFlowItem&, const std::vector<OpenItem>&)
                                 -> std::vector<OpenItemMatchCandidate> { throw LedgerError("开放项读取失败"); });
    runTask(page->model()->writeOffFlow(shown(f)));
    EXPECT_EQ(toasts.last(), QStringLiteral("开放项读取失败"));
    EXPECT_EQ(asked, 0);
}

// Only `match_type` codes the model has a label for add `类型:…`. `tax_fee`, a differently cased
// code and the empty string all leave the type out.
TEST_F(BankFlowPageTest, TheSubtitleNamesTheMatchTypeByItsLabelOnly) {
    struct Case {
        const char* code;
        QString shown;
    };
    const std::vector<Case> cases = {{"payroll_net", QStringLiteral("员工 · 类型:实发工资 · 点击可核销")},
                                     {"si_company", QStringLiteral("员工 · 类型:企业社保 · 点击可核销")},
                                     {"tax_fee", QStringLiteral("员工 · 点击可核销")},
                                     {"Payroll_net", QStringLiteral("员工 · 点击可核销")},
                                     {"", QStringLiteral("员工 · 点击可核销")}};
    for (const auto& c : cases) {
        BankFlowItem f;
        f.direction = 2;
        f.counterpart = "员工";
        f.match_type = c.code;
        EXPECT_EQ(BankFlowPageModel::flowSubtitle(f), c.shown) << c.code;
    }
}

// The flow was listed under 乙公司, and then the session switches to 丙公司 without a reload. The
// write-off no longer finds the 500 item, although it matches the listed flow.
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

// The page with open items and flows of every kind, and the write-off dialog over it; light and
// dark, in the page's room of the default window and of the minimum one (scripts/screens).
using BankFlowPageScreens = BankFlowPageTest;
// Four passes: light and dark at the default room and the minimum room. Each pass builds a page in
// a fresh window and saves it, then opens the write-off dialog for the wages flow, selects the
// first candidate and saves that too.
TEST_F(BankFlowPageScreens, FlowsAndTheWriteOffDialog) {
    item(8000, "2024-03");
    item(1260.5, "2024-03");
    item(300, "2024-02");
    const int64_t wages = flow(8000);
    flow(1200, 1, "2024-04-03");
    const int64_t linked = flow(300, 2, "2024-04-12");
    // The rows are given a match type, counterpart, remark and voucher id so the shot shows flows
    // beyond the plain inserted ones.
    runTask(ledger->run([=](LocalLedger& l) {
        l.db().exec("UPDATE local_bank_flows SET match_type = 'payroll_net', counterpart = '张三等 12 人' WHERE id = " +
                    std::to_string(wages));
        l.db().exec("UPDATE local_bank_flows SET match_type = 'tax_fee', resume = '实时缴税', voucher_id = 1 WHERE id = " +
                    std::to_string(linked));
    }));
    selectNewCompany("乙公司", kBankFlowPageTax);
    session.setPeriod("2024-04");
    for (const auto& [b, room] : {std::pair{Brightness::light, QSize(967, 728)}, std::pair{Brightness::dark, QSize(967, 728)},
                                  std::pair{Brightness::light, QSize(727, 588)}, std::pair{Brightness::dark, QSize(727, 588)}}) {
        // Width under 900 marks the minimum room: 967 gives `_light` or `_dark`, and 727 gives
        // `_light_min` or `_dark_min`.
        const QString suffix = (b == Brightness::dark ? QStringLiteral("_dark") : QStringLiteral("_light")) +
                               (room.width() < 900 ? QStringLiteral("_min") : QString());
        auto root = window(b);
        root->resize(room);
        auto* layout = new QVBoxLayout(root.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* shown = new BankFlowPage(BankFlowDeps{*ledger, session}, root.get());
        layout->addWidget(shown);
        root->show();
        // Waits for the page's first load, then 30 ms more before the shot.
        ASSERT_TRUE(test::waitForLoads(*shown->model()));
        QTest::qWait(30);
        EXPECT_TRUE(test::saveScreen(root.get(), "bank_flow" + suffix));

        QTimer shooter;
        shooter.setInterval(20);
        QObject::connect(&shooter, &QTimer::timeout, [&] {
            QDialog* d = openDialog();
            if (!d || d->findChildren<QWidget*>(QStringLiteral("writeOffCandidate")).isEmpty()) return;
            shooter.stop();
            QTest::mouseClick(d->findChildren<QWidget*>(QStringLiteral("writeOffCandidate")).first(), Qt::LeftButton);
            QTest::qWait(30);
            EXPECT_TRUE(test::saveScreen(d, "bank_flow_writeoff_dialog" + suffix));
            // Rejecting ends the write-off without choosing, so every pass starts from the same
            // data.
            d->reject();
        });
        shooter.start();
        // `runTask` blocks on the wages flow's write-off while `shooter` handles its dialog.
        for (const auto& f : shown->model()->flows())
            if (f.id == wages) runTask(shown->model()->writeOffFlow(f));
    }
}

}  // namespace
}  // namespace tavrino
