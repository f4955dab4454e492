// The close page against a real ledger file: what it lists for a company's months, month close
// with and without forced audit, reopening months through the dialog, year close and reopen, and
// screenshots in both themes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <map>

#include "../../app_fixture.h"
#include "core/close_in_order.h"
#include "local/local_ledger.h"
#include "session/ledger_worker.h"
#include "theme/app_theme.h"
#include "theme/theme_controller.h"
#include "ui/pages/desk/voucher_editor_dialog.h"
#include "ui/app_services.h"
#include "ui/pages/desk/month_close_page.h"
#include "ui/shell_fixture.h"
#include "widgets/mac_button.h"
#include "widgets/top_toast.h"
#include "ui/screens.h"
#include "ui/toast_text.h"

namespace tavrino {
namespace {

using test::runTask;
// The one company every test here works on: addCompany, selectCompany, post, closeMonths and the
// direct ledger calls all key on this tax id, so their data meets on the same books.
constexpr const char* kMonthClosePageTax = "91330100CLOSE01";

using test::toastText;

// Fixture for the page tests: each test seeds the ledger first (post, closeMonths, fixed assets),
// then calls open last so the page's first load reads what was seeded; later changes made behind
// the page's back need an explicit load() or an action to show.
class MonthCloseTest : public test::ShellFixture {
protected:
    MonthCloseTest() {
        // The company is only registered here, not selected; the session stays without a company
        // until a test calls selectCompany, which the no-company test depends on.
        addCompany("杭州岚舟科技有限公司", kMonthClosePageTax, "一般纳税人");
        runTask(ledger->run([](LocalLedger& l) {
            std::vector<SubjectItem> items;
            // Four base subjects, matching the codes post names: 1002 bank, 4103 the year's
            // profit, 6001 income and 6602 expense.
            for (auto [code, name] : std::vector<std::pair<std::string, std::string>>{
                     {"1002", "银行存款"}, {"4103", "本年利润"}, {"6001", "主营业务收入"}, {"6602", "管理费用"}}) {
                SubjectItem s;
                s.class_id = code;
                s.class_name_one = name;
                items.push_back(s);
            }
            l.replaceBaseSubjects(items);
        }));
        // The question before a month close is answered yes unless a test says otherwise.
        prompter.confirmAnswers.assign(32, true);
    }
    // The page is a Qt child of root, so resetting root deletes it; the raw pointer is cleared
    // first so it never dangles, then any toast left on screen is deleted.
    ~MonthCloseTest() override {
        page = nullptr;
        root.reset();
        delete currentTopToast();
    }

    // Same name and tax id as the company added in the constructor, so the session points at the
    // seeded books.
    void selectCompany() {
        CompanyItem c;
        c.company_name = "杭州岚舟科技有限公司";
        c.tax_id = kMonthClosePageTax;
        session.selectCompany(c);
    }

    // A voucher of two lines: debit `debit`, credit `credit`, audited unless told otherwise.
    void post(const std::string& period, const std::string& debit, const std::string& credit, const std::string& amount,
              bool audited = true) {
        // The lambda captures by value, so it holds its own copies of period, codes and amount
        // while the ledger runs it; runTask waits for it before post returns.
        runTask(ledger->run([=](LocalLedger& l) {
            // Side 0 is the debit line and 1 the credit line; any code other than 1002, 6001 or
            // 6602 is named 本年利润. For example post("2024-02", "6602", "1002", "300", false) debits
            // 管理费用 300 and credits 银行存款 300, left unaudited.
            auto line = [&](const std::string& code, int64_t side) {
                LocalVoucherEntry e;
                e.class_id = code;
                e.class_name = code == "1002" ? "银行存款" : code == "6001" ? "主营业务收入" : code == "6602" ? "管理费用" : "本年利润";
                e.class_side = side;
                e.amount = amount;
                return e;
            };
            // The voucher is dated the tenth of its period, e.g. "2024-02" gives "2024-02-10"; the
            // returned id is what the audit step needs.
            const int64_t id = l.createManualVoucher(kMonthClosePageTax, period, period + "-10", "业务", {line(debit, 0), line(credit, 1)}, "会计");
            // Unaudited vouchers are what a month close refuses without forced audit, as the
            // second test shows.
            if (audited) l.setVoucherAudit(id, 1, "会计");
        }));
    }
    // Each period first has its earlier months closed by test::closeMonthsBefore, because the
    // ledger refuses a close out of order; success is judged by getPeriodClose, not the message,
    // and a failed close throws its message so the test stops loudly instead of going on with the
    // wrong books.
    void closeMonths(std::vector<std::string> periods) {
        runTask(ledger->run([periods](LocalLedger& l) {
            for (const auto& p : periods) {
                test::closeMonthsBefore(l, kMonthClosePageTax, p);  // months close in order
                const auto r = l.runMonthClose(p, kMonthClosePageTax, true);
                if (!l.getPeriodClose(kMonthClosePageTax, p).closed) throw std::runtime_error(r.message);
            }
        }));
    }
    // Keeps the ledger's order; tests compare whole vectors, e.g. {"2024-01", "2024-02"}, so a
    // change of order fails them.
    std::vector<std::string> closedPeriods() {
        auto list = runTask(ledger->run([](LocalLedger& l) { return l.listClosedPeriods(kMonthClosePageTax); }));
        std::vector<std::string> out;
        for (const auto& c : list) out.push_back(c.period);
        return out;
    }

    // Each call builds a new window; assigning root deletes the previous window and its page,
    // which is why the close-while-asking test releases root before calling open again.
    MonthClosePage* open(Brightness b = Brightness::light) {
        root = window(b);
        root->resize(948, 668);
        auto* layout = new QVBoxLayout(root.get());
        layout->setContentsMargins(0, 0, 0, 0);
        page = new MonthClosePage(MonthCloseDeps{*ledger, session}, root.get());
        layout->addWidget(page);
        root->show();
        // Waits for the first load to end so callers see loaded rows; EXPECT rather than ASSERT
        // lets open still return the page after a timeout.
        EXPECT_TRUE(waitFor([&] { return page->model()->loadsEnded() >= 1 && !page->model()->loading(); }));
        return page;
    }
    // Presses the button and waits for its action (and the reload after it) to end; gives the toast.
    QString press(MacButton* button) {
        // The old toast is deleted first so toastText reports only this action's toast, or an
        // empty QString when none was shown, as after a declined question.
        delete currentTopToast();
        // The count is read before the click; waiting for it to grow covers the action and the
        // reload after it.
        const int ended = page->model()->actionsEnded();
        // A press on a hidden or disabled button would do nothing, so these expectations catch a
        // page state the test did not mean.
        EXPECT_TRUE(button->isVisibleTo(page)) << button->label().toStdString();
        EXPECT_TRUE(button->isEnabled()) << button->label().toStdString();
        button->click();
        EXPECT_TRUE(waitFor([&] { return page->model()->actionsEnded() > ended; }));
        return toastText();
    }
    // Runs a model action directly, skipping the button checks, so tests can reach the ledger's
    // own refusals for actions the page would not offer.
    QString run(QCoro::Task<void>&& task) {
        delete currentTopToast();
        runTask(std::move(task));
        return toastText();
    }
    // Waits for the reopen dialog, ticks exactly `periods` and answers.
    void answerDialog(const std::vector<std::string>& periods, bool confirm, QStringList* shown = nullptr,
                      QString* preselected = nullptr) {
        // The dialog is opened by a reopenMonths task already under way, so the test waits for it
        // while events run instead of awaiting the task first.
        ASSERT_TRUE(waitFor([&] { return page->openDialog() && page->openDialog()->isVisible(); }));
        ReopenMonthsDialog* d = page->openDialog();
        QStringList texts;
        // The first pass reads every label and the ticked one before anything is changed, giving
        // the dialog's preselection.
        for (auto* t : d->ticks()) {
            texts << t->text();
            if (preselected && t->isChecked()) *preselected = t->text();
        }
        if (shown) *shown = texts;
        // The second pass clicks only ticks whose state differs from the wanted one, so the result
        // is exactly `periods` whatever was preselected.
        for (auto* t : d->ticks()) {
            const bool want = std::find(periods.begin(), periods.end(), t->text().toStdString()) != periods.end();
            if (t->isChecked() != want) t->click();
        }
        if (confirm) {
            // The label counts the chosen months, e.g. two periods give "反结账 2 个月".
            EXPECT_EQ(d->confirmButton()->label(), QStringLiteral("反结账 %1 个月").arg(periods.size()));
            d->confirmButton()->click();
        } else {
            d->cancelButton()->click();
        }
    }
    // A missing label gives a default row, so an absent row fails as a value mismatch instead of
    // crashing.
    CloseValueRow row(const QString& label) const {
        for (const auto& r : page->shownRows())
            if (r.label == label) return r;
        return {};
    }

    std::unique_ptr<QWidget> root;
    MonthClosePage* page = nullptr;
};

// No company is selected here, so the page has nothing to load.
TEST_F(MonthCloseTest, WithoutCompanyAsksForOneAndTheActionsDoNothing) {
    open();
    EXPECT_EQ(page->model()->message(), std::optional<QString>(QStringLiteral("请先选择企业")));
    EXPECT_FALSE(page->messageLabel()->isHidden());
    EXPECT_FALSE(page->model()->monthPreview().has_value());
    EXPECT_TRUE(page->shownRows().empty());
    EXPECT_FALSE(page->monthCloseButton()->isVisibleTo(page));
    // Each action returns without a toast when no company is chosen, so each run gives an empty
    // QString.
    EXPECT_EQ(run(page->model()->runMonthClose()), QString());
    EXPECT_EQ(run(page->model()->reopenMonths()), QString());
    EXPECT_EQ(run(page->model()->runYearClose()), QString());
    // The shell's starting period "2024-02" is left as it was.
    EXPECT_EQ(session.period(), "2024-02");
}

// Income 1000 audited and expense 300 unaudited: the rows show two vouchers, one unaudited, and a
// profit of 1000 − 300 = 700.00.
TEST_F(MonthCloseTest, UnauditedVoucherRefusedThenForcedCloseMovesThePeriod) {
    selectCompany();
    post("2024-02", "1002", "6001", "1,000");
    post("2024-02", "6602", "1002", "300", false);
    open();
    EXPECT_EQ(page->shownRows(), (std::vector<CloseValueRow>{{"本期凭证", "2 张"},
                                                             {"未审核", "1 张"},
                                                             {"本期收入", "1000.00"},
                                                             {"本期费用", "300.00"},
                                                             {"预计利润", "700.00"}}));
    EXPECT_EQ(page->shownChips(), (QStringList{"未结账"}));
    EXPECT_TRUE(page->shownNotes().contains("会计期间 2024-02 · 审核完成 →（如有）计提折旧 → 损益结转 → 结账"));
    EXPECT_FALSE(page->reopenMonthsButton()->isVisibleTo(page));
    EXPECT_TRUE(page->forceAuditBox()->isEnabled());

    // Refused: the period stays and no month is recorded as closed.
    EXPECT_EQ(press(page->monthCloseButton()), "尚有 1 张未审核凭证（含折旧凭证），请先审核或勾选强制审核后结转");
    EXPECT_EQ(session.period(), "2024-02");
    EXPECT_TRUE(closedPeriods().empty());

    // Ticking the box sets the model's forceAudit, which the next close uses.
    page->forceAuditBox()->click();
    EXPECT_TRUE(page->model()->forceAudit());
    // While the close runs the buttons are busy; the navigation lock is not taken.
    delete currentTopToast();
    const int ended = page->model()->actionsEnded();
    // Clicked directly rather than through press so the busy state can be read while the close is
    // still running.
    page->monthCloseButton()->click();
    EXPECT_TRUE(page->model()->busy());
    EXPECT_TRUE(page->monthCloseButton()->loading());
    EXPECT_FALSE(session.navigationLocked());
    ASSERT_TRUE(waitFor([&] { return page->model()->actionsEnded() > ended; }));
    // The toast joins the ledger's message and the move to the next period.
    EXPECT_EQ(toastText(), "已生成结转凭证并完成月结；期间已切至 2024-03");
    EXPECT_EQ(session.period(), "2024-03");
    EXPECT_FALSE(page->model()->busy());
    EXPECT_EQ(closedPeriods(), (std::vector<std::string>{"2024-02"}));

    // Reloaded for March; the tick answered February's close only.
    EXPECT_EQ(row("本期凭证").value, "0 张");
    EXPECT_EQ(page->shownChips(), (QStringList{"未结账", "已结 1 月"}));
    EXPECT_TRUE(page->reopenMonthsButton()->isVisibleTo(page));
    // The tick is cleared after the reload, so a forced audit never carries on to March.
    EXPECT_FALSE(page->model()->forceAudit());
    EXPECT_FALSE(page->forceAuditBox()->isChecked());
    EXPECT_TRUE(page->shownNotes().contains("会计期间 2024-03 · 审核完成 →（如有）计提折旧 → 损益结转 → 结账"));
}

// The close asks first, naming the month and the carry-over voucher; a no changes nothing.
TEST_F(MonthCloseTest, MonthCloseAsksFirst) {
    // One audited income of 800 so the close has something to carry over.
    selectCompany();
    post("2024-02", "1002", "6001", "800");
    open();
    // The prompter's next answer is no; the declined close shows no toast.
    prompter.confirmAnswers = {false};
    EXPECT_EQ(press(page->monthCloseButton()), QString());
    // The prompter records each question, so its title, text and button can be checked.
    ASSERT_EQ(prompter.confirms.size(), 1u);
    EXPECT_EQ(prompter.confirms[0].title, QStringLiteral("月末结账"));
    EXPECT_EQ(prompter.confirms[0].message,
              QStringLiteral("确认对 2024年2月 执行月末损益结转并结账？\n将自动生成本月的损益结转凭证（损益科目有余额时），"
                             "结账后本月凭证不可再增改，会计期间切至下月。"));
    EXPECT_EQ(prompter.confirms[0].confirmText, QStringLiteral("结账"));
    EXPECT_TRUE(closedPeriods().empty());
    EXPECT_EQ(session.period(), "2024-02");

    prompter.confirmAnswers = {true};
    press(page->monthCloseButton());
    EXPECT_EQ(closedPeriods(), (std::vector<std::string>{"2024-02"}));
}

// A month with no vouchers has no profit and loss balance, so it closes without a carry-over
// voucher.
TEST_F(MonthCloseTest, EmptyMonthClosesDirectlyAndAStaleFigureGivesAlreadyClosed) {
    selectCompany();
    open();
    EXPECT_EQ(press(page->monthCloseButton()), "本期损益科目已无余额，已直接结账；期间已切至 2024-03");
    EXPECT_EQ(session.period(), "2024-03");

    // Back on February without a reload: the heading follows, the figures stay March's.
    session.setPeriod("2024-02");
    EXPECT_TRUE(page->shownNotes().contains("会计期间 2024-02 · 审核完成 →（如有）计提折旧 → 损益结转 → 结账"));
    // The figures still say February is open, so the button stays enabled; the ledger answers that
    // the month is closed and the page then reloads for February.
    EXPECT_EQ(press(page->monthCloseButton()), "该期间已结账");
    EXPECT_EQ(session.period(), "2024-02");
    // Now loaded for February: closed, so no close button and the tick box is disabled.
    EXPECT_EQ(page->shownChips(), (QStringList{"已结账", "已结 1 月"}));
    EXPECT_FALSE(page->monthCloseButton()->isVisibleTo(page));
    EXPECT_FALSE(page->forceAuditBox()->isEnabled());
    EXPECT_TRUE(page->reopenMonthsButton()->isVisibleTo(page));
}

// A fixed asset in use from January makes depreciation due in February; the 190.00 is the ledger's
// figure.
TEST_F(MonthCloseTest, DueDepreciationIsShownAndRunsBeforeTheAuditCheck) {
    selectCompany();
    runTask(ledger->run([](LocalLedger& l) {
        FixedAssetUpsert in;
        in.taxId = kMonthClosePageTax;
        in.categoryId = "electronics";
        in.name = "笔记本电脑";
        in.startUseDate = "2024-01-05";
        in.originalValue = 12000;
        in.usefulYears = 5;
        l.upsertFixedAsset(in);
    }));
    open();
    EXPECT_EQ(row("在用资产").value, "1 项");
    EXPECT_EQ(row("本期折旧").value, "待计提 1 项 / 190.00（结账时自动生成）");

    // The confirmed close posts its own depreciation audited: nothing to force.
    EXPECT_EQ(press(page->monthCloseButton()), "已计提折旧 190.00；已生成结转凭证并完成月结；期间已切至 2024-03");
    ASSERT_EQ(prompter.confirms.size(), 1u);
    EXPECT_TRUE(prompter.confirms[0].message.contains("将先计提本月折旧 190.00（1 项资产），折旧凭证随结账一并审核。"))
        << prompter.confirms[0].message.toStdString();
    EXPECT_EQ(closedPeriods(), (std::vector<std::string>{"2024-02"}));

    // The user's own unaudited voucher still blocks; the depreciation stays posted and audited.
    post("2024-03", "6602", "1002", "20", false);
    runTask(page->model()->load());
    EXPECT_EQ(press(page->monthCloseButton()),
              "已计提折旧 190.00；尚有 1 张未审核凭证（含折旧凭证），请先审核或勾选强制审核后结转");
    EXPECT_EQ(session.period(), "2024-03");
    EXPECT_EQ(row("本期折旧").value, "已计提 190.00");
    EXPECT_EQ(row("未审核").value, "1 张");
}

// After December's close the desk is in the next year; the year tab's close still closes the year it shows.
TEST_F(MonthCloseTest, YearCloseAfterDecemberClosesTheYearShownAndAsksFirst) {
    // June income of 3041.67, then every month through November closed, so December is the last
    // open month of 2026.
    selectCompany();
    post("2026-06", "1002", "6001", "3041.67");
    closeMonths({"2026-11"});  // 2026-06 to 2026-11, in order
    session.setPeriod("2026-12");
    open();
    // Closing December moves the desk into 2027, yet the year tab still shows 2026.
    EXPECT_EQ(press(page->monthCloseButton()), "本期损益科目已无余额，已直接结账；期间已切至 2027-01");
    page->yearTabChip()->click();
    EXPECT_EQ(row("结账年度").value, "2026 年");
    EXPECT_EQ(row("12 月状态").value, "已结账");

    prompter.confirms.clear();
    // A no to the year close leaves the period on 2027-01 and the year open.
    prompter.confirmAnswers = {false};
    EXPECT_EQ(press(page->yearCloseButton()), QString());
    ASSERT_EQ(prompter.confirms.size(), 1u);
    EXPECT_EQ(prompter.confirms[0].title, QStringLiteral("年度结账"));
    EXPECT_EQ(prompter.confirms[0].message,
              QStringLiteral("确认对 2026 年执行年度结账？\n将本年利润（4103 本年利润）3041.67 结转至 4104006 利润分配-未分配利润，"
                             "结转后本年利润余额为 0，科目余额滚入下年期初；会计期间切至 2027-01。"));
    EXPECT_EQ(session.period(), "2027-01");

    prompter.confirmAnswers = {true};
    EXPECT_EQ(press(page->yearCloseButton()),
              "已结转至 利润分配-未分配利润（4104006），本年利润已归零；期间已切至 2027-01");
    // The ledger itself confirms the year is closed, beyond the toast text.
    const auto year = runTask(ledger->run([](LocalLedger& l) { return l.previewYearClose(kMonthClosePageTax, "2026-12"); }));
    EXPECT_TRUE(year.yearClosed);
}

TEST_F(MonthCloseTest, ReopenMonthsThroughTheDialog) {
    // Three months are closed, so the dialog has three ticks, listed newest first.
    selectCompany();
    closeMonths({"2024-03", "2024-04", "2024-05"});
    session.setPeriod("2024-06");
    open();
    EXPECT_EQ(page->shownChips(), (QStringList{"未结账", "已结 3 月"}));

    // Cancel changes nothing; the latest closed month starts ticked; none ticked disables.
    QStringList shown;
    QString preselected;
    // The task is started before the dialog is answered and finished after, because the dialog
    // only appears while it runs.
    auto cancelled = page->model()->reopenMonths();
    answerDialog({}, false, &shown, &preselected);
    runTask(std::move(cancelled));
    EXPECT_EQ(shown, (QStringList{"2024-05", "2024-04", "2024-03"}));
    EXPECT_EQ(preselected, "2024-05");
    EXPECT_EQ(closedPeriods().size(), 3u);

    auto emptied = page->model()->reopenMonths();
    ASSERT_TRUE(waitFor([&] { return page->openDialog() && page->openDialog()->isVisible(); }));
    // Unticking the single preselected month leaves zero chosen, which disables the confirm
    // button; reject closes the dialog.
    page->openDialog()->ticks().front()->click();
    EXPECT_EQ(page->openDialog()->confirmButton()->label(), "反结账 0 个月");
    EXPECT_FALSE(page->openDialog()->confirmButton()->isEnabled());
    page->openDialog()->reject();
    runTask(std::move(emptied));

    // Two months: the earliest becomes the period.
    const int ended = page->model()->actionsEnded();
    page->reopenMonthsButton()->click();
    // Reopening 2024-03 and 2024-05 leaves 2024-04 the only closed month; the period moves to the
    // earliest reopened one.
    answerDialog({"2024-03", "2024-05"}, true);
    ASSERT_TRUE(waitFor([&] { return page->model()->actionsEnded() > ended; }));
    EXPECT_EQ(toastText(), "已反结账 2 个月（2024-03 至 2024-05）；期间已切至 2024-03");
    EXPECT_EQ(session.period(), "2024-03");
    EXPECT_EQ(closedPeriods(), (std::vector<std::string>{"2024-04"}));

    // One month: no " 至 " part; the closed month on the desk is preselected.
    session.setPeriod("2024-04");
    runTask(page->model()->load());
    auto one = page->model()->reopenMonths();
    answerDialog({"2024-04"}, true, nullptr, &preselected);
    delete currentTopToast();
    runTask(std::move(one));
    EXPECT_EQ(preselected, "2024-04");
    EXPECT_EQ(toastText(), "已反结账 1 个月（2024-04）；期间已切至 2024-04");
    EXPECT_TRUE(closedPeriods().empty());
    // With no closed months left, the ledger says so and no dialog is shown.
    EXPECT_EQ(run(page->model()->reopenMonths()), "没有已结账的月份可反结账");
}

TEST_F(MonthCloseTest, ReopenRereadsAnEmptyListAndShowsTheDecemberRefusal) {
    // The page loads with nothing closed; months are closed and the year closed afterwards without
    // a reload.
    selectCompany();
    session.setPeriod("2025-02");
    open();
    EXPECT_TRUE(page->model()->closedMonths().empty());
    // Closed behind the page's back: the list is read again and the dialog offers them.
    closeMonths({"2024-12", "2025-01"});
    // A closed year makes its December refuse to reopen.
    runTask(ledger->run([](LocalLedger& l) { l.runYearClose("2024-12", kMonthClosePageTax); }));
    QStringList shown;
    auto task = page->model()->reopenMonths();
    answerDialog({"2024-12", "2025-01"}, true, &shown);
    delete currentTopToast();
    runTask(std::move(task));
    // The dialog shows months read again from the ledger, not the empty list loaded at open.
    EXPECT_EQ(shown, (QStringList{"2025-01", "2024-12"}));
    EXPECT_EQ(toastText(), "该年度已完成年度结账，请先在「年度结账」中反结账后再反结账 12 月");
    EXPECT_EQ(session.period(), "2025-02");
    // January went before the refusal; the page shows that.
    EXPECT_EQ(closedPeriods(), (std::vector<std::string>{"2024-12"}));
    // January reopened before December's refusal, and the model's list shows only December left.
    EXPECT_EQ(page->model()->closedMonths().size(), 1u);
}

TEST_F(MonthCloseTest, YearTabShowsTheClosedPreviousYearAndReopensIt) {
    // A profit of 12000 in 2024, the months through December closed, and the year closed before
    // the page opens.
    selectCompany();
    post("2024-06", "1002", "6001", "12000");
    closeMonths({"2024-06", "2024-12"});
    runTask(ledger->run([](LocalLedger& l) { l.runYearClose("2024-12", kMonthClosePageTax); }));
    session.setPeriod("2025-02");
    open();
    page->yearTabChip()->click();
    EXPECT_EQ(page->model()->tab(), CloseTab::year);
    EXPECT_EQ(row("结账年度").value, "2024 年");
    EXPECT_EQ(row("12 月状态").value, "已结账");
    EXPECT_EQ(page->shownChips(), (QStringList{"已年结", "已有年结凭证"}));
    EXPECT_TRUE(page->shownNotes().contains("会计年度 2024 · 12 月结账后 → 本年利润结转 → 开启新年度"));
    EXPECT_TRUE(page->shownNotes().contains("反结账将作废「年度利润结转」凭证并恢复本年利润余额；期间切回 2024-12。"));
    EXPECT_FALSE(page->yearCloseButton()->isVisibleTo(page));

    // Reopening the year voids its carry-over voucher and moves the period back to December 2024.
    EXPECT_EQ(press(page->reopenYearButton()), "已反结账，年度结转凭证已作废；期间已切回 2024-12");
    EXPECT_EQ(session.period(), "2024-12");
    EXPECT_EQ(page->shownChips(), (QStringList{"未年结"}));
    EXPECT_EQ(row("本年利润").value, "4103 本年利润 · 12000.00（盈利）");

    // December closed but the year not closed, early in 2025: the year tab shows 2024, whose close can run.
    session.setPeriod("2025-02");
    // December is closed but the year is not, and the desk is in 2025, so the year tab still shows
    // 2024.
    runTask(page->model()->load());
    EXPECT_EQ(row("结账年度").value, "2024 年");
    EXPECT_EQ(row("12 月状态").value, "已结账");
    EXPECT_TRUE(page->yearCloseButton()->isVisibleTo(page));
    EXPECT_TRUE(page->yearCloseButton()->isEnabled());

    // December open again: the year tab shows 2025, whose close waits for its December.
    runTask(ledger->run([](LocalLedger& l) { l.reopenPeriods(kMonthClosePageTax, {"2024-12"}); }));
    runTask(page->model()->load());
    EXPECT_EQ(row("结账年度").value, "2025 年");
    EXPECT_TRUE(page->shownNotes().contains("请先完成 2025-12 的月末结转并结账，再执行年度结账。"));
    EXPECT_TRUE(page->yearCloseButton()->isVisibleTo(page));
    EXPECT_FALSE(page->yearCloseButton()->isEnabled());
    // The tab chips switch without a reload.
    const int loads = page->model()->loadsEnded();
    page->monthTabChip()->click();
    EXPECT_EQ(page->model()->tab(), CloseTab::month);
    EXPECT_EQ(page->model()->loadsEnded(), loads);
}

TEST_F(MonthCloseTest, YearCloseCarriesTheProfitAndMovesToTheNewYear) {
    // A year with a profit of 12000 to carry into 4104006.
    selectCompany();
    post("2024-06", "1002", "6001", "12000");
    closeMonths({"2024-06", "2024-12"});
    session.setPeriod("2024-12");
    open();
    page->yearTabChip()->click();
    EXPECT_TRUE(page->shownNotes().contains(
        "年度结账将生成「记」字凭证：将本年利润结转至利润分配-未分配利润，结转后本年利润余额为 "
        "0（科目余额滚入下年期初），完成后自动将会计期间切换为 2025-01。"));
    EXPECT_EQ(row("转入科目").value, "4104006 利润分配-未分配利润");
    EXPECT_EQ(press(page->yearCloseButton()), "已结转至 利润分配-未分配利润（4104006），本年利润已归零；期间已切至 2025-01");
    EXPECT_EQ(session.period(), "2025-01");
    // After the reload the closed 2024 is shown again, reopenable while 2025 has no vouchers.
    EXPECT_EQ(row("结账年度").value, "2024 年");
    EXPECT_TRUE(page->reopenYearButton()->isEnabled());

    // An expense in 2025 blocks reopening 2024; the page disables the button and says why.
    post("2025-01", "6602", "1002", "50");
    runTask(page->model()->load());
    EXPECT_EQ(page->shownChips(), (QStringList{"已年结", "已有年结凭证", "下年已有业务"}));
    EXPECT_TRUE(page->reopenYearButton()->isVisibleTo(page));
    EXPECT_FALSE(page->reopenYearButton()->isEnabled());
    EXPECT_TRUE(page->shownNotes().contains("下一年已有业务凭证，无法反结账。请先处理下年凭证后再试。"));
    // The ledger's own refusal, should the action run anyway.
    EXPECT_EQ(run(page->model()->reopenYear()), "下一年已有业务凭证，无法反结账；请先删除或作废下年凭证后再试");
    EXPECT_EQ(session.period(), "2025-01");
}

TEST_F(MonthCloseTest, ZeroProfitYearAndAnOpenDecember) {
    // The year 2023 has no vouchers, so its profit is zero.
    selectCompany();
    session.setPeriod("2023-12");
    open();
    // December open: the ledger refuses and the period stays.
    EXPECT_EQ(run(page->model()->runYearClose()), "请先完成 2023-12 月末结转并结账");
    EXPECT_EQ(session.period(), "2023-12");

    closeMonths({"2023-12"});
    runTask(page->model()->load());
    page->yearTabChip()->click();
    EXPECT_EQ(row("本年利润").value, "4103 本年利润 · 0.00");
    // A zero profit still closes the year and moves the period to 2024-01.
    EXPECT_EQ(press(page->yearCloseButton()), "2023 年本年利润为零，已完成年度结账；期间已切至 2024-01");
    EXPECT_EQ(session.period(), "2024-01");
    // Already closed: the message alone, no move.
    session.setPeriod("2023-12");
    // A second year close only reports the year is closed; the period is not moved.
    EXPECT_EQ(run(page->model()->runYearClose()), "2023 年度已完成年度结账");
    EXPECT_EQ(session.period(), "2023-12");
}

// The text size setting reaches every text of the page and of a dialog over it, also texts sized in
// the page's own style sheets, and going back restores them.
TEST_F(MonthCloseTest, TextScaleReachesEveryTextOfThePageAndItsDialog) {
    // The voucher editor is a child of root, so it is measured together with the page.
    selectCompany();
    post("2024-02", "1002", "6001", "800");
    open();
    auto* editor = new VoucherEditorDialog(root.get(), std::nullopt, "2024-02");
    editor->show();
    QApplication::processEvents();
    // Collects the pixel size of each visible label with text, in the page and in the editor.
    auto sizes = [&] {
        std::map<const QLabel*, int> out;
        for (QWidget* top : {static_cast<QWidget*>(page), static_cast<QWidget*>(editor)})
            for (const QLabel* l : top->findChildren<QLabel*>())
                if (l->isVisibleTo(top) && !l->text().isEmpty()) out[l] = QFontInfo(l->font()).pixelSize();
        return out;
    };
    const auto before = sizes();
    // More than ten labels, so the check covers a real spread of texts.
    ASSERT_GT(before.size(), 10u);
    AppTheme::apply(root.get(), Brightness::light, 1.25);
    QApplication::processEvents();
    const auto larger = sizes();
    for (const auto& [label, px] : before)
        EXPECT_EQ(larger.at(label), static_cast<int>(std::lround(px * 1.25))) << label->text().toStdString();
    AppTheme::apply(root.get(), Brightness::light, 1.0);
    QApplication::processEvents();
    // Back at scale 1.0 every label has exactly its first size again.
    EXPECT_EQ(sizes(), before);
    // Deleted before the fixture resets root.
    delete editor;
}

TEST_F(MonthCloseTest, ClosedPageDropsTheAnswerAndAFailedLoadKeepsTheFigures) {
    selectCompany();
    post("2024-02", "1002", "6001", "800");
    open();
    // With the database closed, the load fails and the action fails, yet the figures from the
    // first load stay shown.
    runTask(ledger->run([](LocalLedger& l) { l.closeDatabase(); }));
    runTask(page->model()->load());
    EXPECT_EQ(page->model()->message(), std::optional<QString>(QStringLiteral("本地账本操作失败")));
    EXPECT_EQ(row("本期收入").value, "800.00");
    EXPECT_EQ(run(page->model()->runMonthClose()), "本地账本操作失败");
    // Reopened so the rest of the test can write to the ledger again.
    runTask(ledger->run([](LocalLedger& l) { l.reopenDatabase(); }));

    // Closing the page while the reopen question is open answers it with no.
    closeMonths({"2024-01"});
    runTask(page->model()->load());
    {
        auto asking = page->model()->reopenMonths();
        ASSERT_TRUE(waitFor([&] { return page->openDialog() && page->openDialog()->isVisible(); }));
        // Released rather than reset so open's assignment does not delete the old window while its
        // dialog is still waiting; deleting it afterwards answers the dialog with no.
        auto* oldRoot = root.release();
        open();
        delete oldRoot;
        delete currentTopToast();
        runTask(std::move(asking));
        // The dropped answer shows no toast and reopens nothing.
        EXPECT_EQ(currentTopToast(), nullptr);
        EXPECT_EQ(closedPeriods(), (std::vector<std::string>{"2024-01"}));
    }

    delete currentTopToast();
    auto task = page->model()->runMonthClose();
    // The page goes before the close finishes: no toast and no period move, but the ledger still
    // closes February.
    root.reset();  // the page goes before the ledger answers
    page = nullptr;
    runTask(std::move(task));
    EXPECT_EQ(currentTopToast(), nullptr);
    EXPECT_EQ(session.period(), "2024-02");
    EXPECT_EQ(closedPeriods(), (std::vector<std::string>{"2024-01", "2024-02"}));  // the ledger still did it
}

TEST_F(MonthCloseTest, OnlyTheNewestOfOverlappingLoadsApplies) {
    selectCompany();
    post("2024-02", "1002", "6001", "100");
    post("2024-03", "1002", "6001", "300");
    open();
    // What the page showed whenever it was not loading.
    std::vector<double> settled;
    QObject::connect(page->model(), &MonthClosePageModel::changed, page, [&] {
        if (!page->model()->loading()) settled.push_back(page->model()->monthPreview()->incomeTotal);
    });
    // Two loads overlap: February's starts, then the period moves to March and a second load
    // starts.
    auto february = page->model()->load();
    session.setPeriod("2024-03");
    auto march = page->model()->load();
    // The February answer comes first, finds a newer load running and is dropped.
    runTask(std::move(february));
    runTask(std::move(march));
    // Three loads ended: the one open waited for, plus the two started here.
    EXPECT_EQ(page->model()->loadsEnded(), 3);
    // Only the March figure is ever shown after a settled load, since the February answer found a
    // newer load and was dropped.
    EXPECT_EQ(settled, (std::vector<double>{300}));
    EXPECT_EQ(row("本期收入").value, "300.00");
}

TEST(MonthCloseTexts, RowsChipsAndHints) {
    // The static text helpers, tested without a page or a ledger.
    YearClosePreview y;
    y.year = 2024;
    y.decemberPeriod = "2024-12";
    y.profitClassId = "4103";
    y.profitClassName = "本年利润";
    for (auto [profit, text] : std::vector<std::pair<double, QString>>{
             {-350.5, "4103 本年利润 · -350.50（亏损）"}, {0.001, "4103 本年利润 · 0.00"}, {20, "4103 本年利润 · 20.00（盈利）"}}) {
        y.yearProfit = profit;
        // Row 3 is the year's profit: a negative one is marked as a loss, 0.001 rounds to 0.00
        // with no mark, and a positive one is marked as a gain.
        EXPECT_EQ(MonthClosePageModel::yearRows(y).at(3).value, text);
    }
    MonthClosePreview m;
    m.incomeTotal = 100;
    m.expenseTotal = 100.001;
    m.activeAssetCount = 2;
    // Row 4 is the expected profit, 100 − 100.001 = −0.001, shown as "0.00".
    EXPECT_EQ(MonthClosePageModel::monthRows(m).at(4).value, "0.00");
    EXPECT_EQ(MonthClosePageModel::monthRows(m).at(6).value, "无应提（次月起提或已提足）");

    EXPECT_EQ(MonthClosePageModel::withoutSwitchHint("已结转至 利润分配（4104），本年利润已归零；请切换至 2025-01"),
              "已结转至 利润分配（4104），本年利润已归零");
    // Each "请切换至" part is removed with or without its leading "；", leaving only the text between
    // them.
    EXPECT_EQ(MonthClosePageModel::withoutSwitchHint("请切换至2025-01 与 ；请切换至  x"), " 与 ");
    // An ISO timestamp loses its T and its fraction of a second; text that is not a timestamp is
    // returned as given.
    EXPECT_EQ(MonthClosePageModel::closedAtText("2024-03-31T09:05:00.123"), "2024-03-31 09:05:00");
    EXPECT_EQ(MonthClosePageModel::closedAtText("昨天"), "昨天");
    // With no year preview, the heading takes its year from the period.
    EXPECT_EQ(MonthClosePageModel::yearHeadingYear(std::nullopt, "2026-04"), "2026");
}

// Screens for a person to look at, in both themes; only checks that they were written.
class MonthCloseScreens : public MonthCloseTest {
protected:
    // The short wait lets the window paint before it is saved; only the save result is checked.
    void save(const QString& name) {
        QTest::qWait(30);
        EXPECT_TRUE(test::saveScreen(root.get(), name)) << name.toStdString();
    }
    void shoot(Brightness b, const QString& name) {
        // One closed month, then February with an income, an unaudited expense and an asset, so
        // the page shows every kind of row.
        selectCompany();
        post("2024-01", "1002", "6001", "5,000");
        closeMonths({"2024-01"});
        post("2024-02", "1002", "6001", "12,800.50");
        post("2024-02", "6602", "1002", "3,260.18", false);
        runTask(ledger->run([](LocalLedger& l) {
            FixedAssetUpsert in;
            in.taxId = kMonthClosePageTax;
            in.categoryId = "electronics";
            in.name = "笔记本电脑";
            in.startUseDate = "2023-11-20";
            in.originalValue = 8999;
            in.usefulYears = 3;
            l.upsertFixedAsset(in);
        }));
        open(b);
        save(name + "_month");
        page->yearTabChip()->click();
        save(name + "_year");
        // The dialog is saved while open, then rejected so the task ends without reopening
        // anything.
        auto task = page->model()->reopenMonths();
        ASSERT_TRUE(waitFor([&] { return page->openDialog() && page->openDialog()->isVisible(); }));
        QTest::qWait(30);
        EXPECT_TRUE(test::saveScreen(page->openDialog(), name + "_reopen_dialog"));
        page->openDialog()->reject();
        runTask(std::move(task));
    }
};

// The sidebar entry of the real shell shows the page, which reads the application's ledger.
class MonthCloseInApp : public test::AppFixture {
protected:
    void shoot(const QString& name) {
        // Screens are skipped when no folder for them is set.
        if (test::screensDir().isEmpty()) return;
        QTest::qWait(400);  // the theme change eases in
        EXPECT_TRUE(test::saveScreen(app->window(), name)) << name.toStdString();
    }
};

TEST_F(MonthCloseInApp, SidebarEntryShowsThePage) {
    // A full-rights token lets the app open straight into the workspace.
    tokenStore().saveToken(service.issueToken(standin::StandinService::kFullUid));
    startApp();
    app->window()->resize(1180, 720);
    ASSERT_TRUE(waitForView(GateView::workspace));
    AppServices& s = app->services();
    // The data is seeded through the application's own ledger, which the page opened from the
    // sidebar reads.
    runTask(s.ledger.run([](LocalLedger& l) {
        l.upsertCompany("杭州岚舟科技有限公司", kMonthClosePageTax);
        LocalVoucherEntry a, b;
        a.class_id = "1002";
        a.class_name = "银行存款";
        a.amount = "2680.00";
        b.class_id = "6001";
        b.class_name = "主营业务收入";
        b.class_side = 1;
        b.amount = "2680.00";
        l.createManualVoucher(kMonthClosePageTax, "2024-02", "2024-02-08", "销售收入", {a, b}, "会计");
    }));
    CompanyItem c;
    c.company_name = "杭州岚舟科技有限公司";
    c.tax_id = kMonthClosePageTax;
    s.session.selectCompany(c);
    s.session.setPeriod("2024-02");
    auto* shell = app->window()->findChild<ShellPage*>();
    ASSERT_NE(shell, nullptr);
    shell->selectNav(QStringLiteral("month_close"));
    auto* page = qobject_cast<MonthClosePage*>(shell->currentPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitFor([&] { return page->model()->loadsEnded() >= 1 && !page->model()->loading(); }));
    // Row 2 is the month's income, 2680.00 from the single voucher.
    EXPECT_EQ(page->shownRows().at(2), (CloseValueRow{"本期收入", "2680.00"}));
    shoot(QStringLiteral("month_close_in_shell_light"));
    // The dark screen is saved after the theme preference changes.
    QCoro::waitFor(s.theme.setPreference(AppThemePreference::dark));
    shoot(QStringLiteral("month_close_in_shell_dark"));
}

TEST_F(MonthCloseScreens, Light) { shoot(Brightness::light, QStringLiteral("month_close_light")); }
TEST_F(MonthCloseScreens, Dark) { shoot(Brightness::dark, QStringLiteral("month_close_dark")); }
// A later month while an earlier one is open: the note names it and the close offers no press.
TEST_F(MonthCloseScreens, AnEarlierMonthOpen) {
    // January and February both have income and neither is closed, so February's close waits for
    // January.
    selectCompany();
    post("2024-01", "1002", "6001", "5,000");
    post("2024-02", "1002", "6001", "12,800.50");
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
        // Each theme opens a new window, which replaces the previous one.
        open(b);
        EXPECT_FALSE(page->monthCloseButton()->isEnabled());
        save(b == Brightness::light ? "month_close_earlier_open_light" : "month_close_earlier_open_dark");
    }
    // The larger text is applied to the window left by the loop, the dark one.
    AppTheme::apply(root.get(), Brightness::light, 1.25);
    QApplication::processEvents();
    save("month_close_earlier_open_larger");
}

}  // namespace
}  // namespace tavrino
