// The invoice page against a real ledger file and the stand-in service: the range and its
// totals, edit and delete in the books, issuing through the real form with its checks, an issue
// outliving the task wait kept as pending, the sign-in lock, and screenshots.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "../../app_fixture.h"
#include "local/local_ledger.h"
#include "ui/pages/page_kit.h"
#include "ui/pages/tax/invoices_page.h"
#include "ui/page_loads.h"
#include "ui/shell_fixture.h"
#include "ui/mac_shell_scaffold.h"
#include "util/clock.h"
#include "util/json.h"
#include "util/period_util.h"
#include "widgets/chip_button.h"
#include "widgets/mac_button.h"
#include "widgets/mac_icon_button.h"
#include "widgets/mac_text_field.h"
#include "widgets/status_chip.h"
#include "widgets/top_toast.h"
#include "ui/screens.h"
#include "ui/toast_text.h"

namespace tavrino {
namespace {

using namespace std::chrono_literals;
using standin::Answer;
using test::runTask;
using RangeMode = InvoicesPageModel::RangeMode;

constexpr const char* kInvoicesPageTax = "91330100MA2INVOICE";
constexpr const char* kIssue = "/api/v1/declare/invoice/blue";
// A unified social credit code whose check character agrees.
constexpr const char* kBuyer = "91330100MA2CFG8B7X";

using test::toastText;

// An edit form that answers at once with `fields`.
QCoro::Task<std::optional<InvoiceEditFields>> answered(InvoiceEditFields fields) { co_return fields; }

// A clock reading the given local day and time.
void pinClock(int year, int month, int day) {
    const TimePoint at = fromLocal(LocalDateTime{year, month, day, 10, 0, 0, 0});
    Clock::setForTesting([at] { return at; });
}

class InvoicesPageTest : public test::ShellFixture {
protected:
    InvoicesPageTest() { signIn(); }
    ~InvoicesPageTest() override {
        page = nullptr;
        root.reset();
        delete currentTopToast();
        Clock::setForTesting({});
    }

    // Today, with the accounting period (where the page starts) in today's month.
    void pinToday(int year, int month, int day) {
        pinClock(year, month, day);
        session.setPeriod(PeriodUtil::makePeriod(year, month));
    }
    void selectCompany(const std::string& type = "一般纳税人") { selectNewCompany("岚舟科技有限公司", kInvoicesPageTax, type); }
    int64_t invoice(const std::string& no, const std::string& period, int64_t direction, double amount, double tax,
                    const std::string& counterpart = "", const std::string& remark = "") {
        InvoiceUpsert i;
        i.tax_id = kInvoicesPageTax;
        i.invoice_no = no;
        i.period = period;
        i.direction = direction;
        i.amount = amount;
        i.tax_amount = tax;
        i.counterpart = counterpart;
        i.resume = remark;
        return runTask(ledger->run([i](LocalLedger& l) { return l.upsertInvoice(i); }));
    }
    std::optional<LocalInvoice> stored(int64_t id) {
        for (const LocalInvoice& i : runTask(ledger->run([](LocalLedger& l) { return l.listInvoices(kInvoicesPageTax); })))
            if (i.id == id) return i;
        return std::nullopt;
    }

    InvoicesPage* open(Brightness b = Brightness::light, DeclareApi* declareApi = nullptr) {
        root = window(b);
        root->resize(1100, 720);
        auto* layout = new QVBoxLayout(root.get());
        layout->setContentsMargins(0, 0, 0, 0);
        page = new InvoicesPage(InvoicesDeps{*ledger, session, auth, declareApi ? *declareApi : declareFast, prefs},
                                root.get());
        layout->addWidget(page);
        root->show();
        idle(1);
        return page;
    }
    void idle(int loads) {
        EXPECT_TRUE(test::waitForLoads(*page->model(), loads));
        QCoreApplication::processEvents();
    }
    // Clicks and waits for the load it starts.
    void clickAndLoad(QAbstractButton* b) {
        const int before = page->model()->loadsEnded();
        b->click();
        idle(before + 1);
    }
    QStringList listedNumbers() {
        QStringList out;
        for (const LocalInvoice& i : page->model()->invoices()) out << QString::fromStdString(i.invoice_no);
        return out;
    }
    // Runs an action to its end and gives the toast it left.
    QString act(QCoro::Task<void> task) {
        delete currentTopToast();
        runTask(std::move(task));
        QCoreApplication::processEvents();
        return toastText();
    }

    // Real time between reads is kept short; the wait's deadline is measured on the Clock.
    DeclareApi declareFast{api, 1ms};
    std::unique_ptr<QWidget> root;
    InvoicesPage* page = nullptr;
};

TEST_F(InvoicesPageTest, RangeShiftsByMonthQuarterAndYear) {
    pinToday(2025, 2, 14);
    selectCompany();
    for (const char* p : {"2024-09", "2024-10", "2024-11", "2024-12", "2025-01", "2025-02", "2027-02"})
        invoice(std::string("N") + p, p, kInvoiceOutput, 100, 13);
    open();
    EXPECT_EQ(page->rangeLabel()->text(), "2025-02");
    EXPECT_EQ(listedNumbers(), QStringList{"N2025-02"});

    struct Step {
        QAbstractButton* button;
        const char* label;
        QStringList listed;
        int month;
        int quarter;
    };
    auto* monthChip = page->modeChip(RangeMode::month);
    auto* quarterChip = page->modeChip(RangeMode::quarter);
    auto* yearChip = page->modeChip(RangeMode::year);
    auto* previous = page->previousButton();
    auto* next = page->nextButton();
    const Step steps[] = {
        {quarterChip, "2025年Q1", {"N2025-02", "N2025-01"}, 2, 1},
        // Back over the year's start: the fourth quarter of the year before, from its first month.
        {previous, "2024年Q4", {"N2024-12", "N2024-11", "N2024-10"}, 10, 4},
        {next, "2025年Q1", {"N2025-02", "N2025-01"}, 1, 1},
        {monthChip, "2025-01", {"N2025-01"}, 1, 1},
        // January back is December of the year before, and the quarter follows.
        {previous, "2024-12", {"N2024-12"}, 12, 4},
        {next, "2025-01", {"N2025-01"}, 1, 1},
        {next, "2025-02", {"N2025-02"}, 2, 1},
        {yearChip, "2025年", {"N2025-02", "N2025-01"}, 2, 1},
        {next, "2026年", {}, 2, 1},
        {next, "2027年", {"N2027-02"}, 2, 1},
        // Back to months: the same month number in the new year.
        {monthChip, "2027-02", {"N2027-02"}, 2, 1},
    };
    for (const Step& s : steps) {
        clickAndLoad(s.button);
        EXPECT_EQ(page->rangeLabel()->text(), QString::fromUtf8(s.label));
        EXPECT_EQ(listedNumbers(), s.listed) << s.label;
        EXPECT_EQ(page->model()->month(), s.month) << s.label;
        EXPECT_EQ(page->model()->quarter(), s.quarter) << s.label;
    }
    EXPECT_TRUE(monthChip->selected());
    EXPECT_FALSE(yearChip->selected());
    EXPECT_TRUE(page->listTexts().contains(QStringLiteral("所属期 2027-02 · 开票 2027-02-01")));

    // A tap on the chip already chosen loads nothing.
    const int loads = page->model()->loadsEnded();
    monthChip->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(page->model()->loadsEnded(), loads);
}

TEST_F(InvoicesPageTest, ListsTheRangeWithItsTotalsAndSearch) {
    pinToday(2025, 3, 1);
    open();
    EXPECT_EQ(page->listTexts(), QStringList{"请先选择企业"});
    EXPECT_FALSE(page->issueButton()->isVisible());

    invoice("OUT1", "2025-03", kInvoiceOutput, 1000, 130, "甲公司", "三月服务费");
    invoice("IN1", "2025-03", kInvoiceInput, 200.5, 26.07);
    invoice("ODD1", "2025-03", 0, 50, 0, "", "");
    invoice("OUT2", "2025-04", kInvoiceOutput, 999, 0);
    selectCompany();
    idle(2);
    EXPECT_TRUE(page->issueButton()->isVisible());
    // A direction other than 1 or -1 counts in neither total but in the number, shown "进项".
    EXPECT_EQ(page->totalsLabel()->text(), "进项合计 226.57 · 销项合计 1130.00 · 共 3 张");
    const QStringList texts = page->listTexts();
    QStringList chips;
    for (const StatusChip* chip : page->findChildren<StatusChip*>()) chips << chip->text();
    chips.sort();
    EXPECT_EQ(chips, (QStringList{"进项", "进项", "销项"}));
    for (const char* shown : {"OUT1", "1130.00", "税额 130.00", "甲公司", "三月服务费", "对方单位 —"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(shown))) << shown;

    // The keyword is matched against number, counterpart, remark and period within the range.
    struct Search {
        const char* keyword;
        QStringList listed;
    };
    const Search searches[] = {{"甲公司", {"OUT1"}}, {"三月", {"OUT1"}}, {"IN", {"IN1"}}, {"2025-04", {}}, {"%", {}}};
    for (const Search& s : searches) {
        page->searchField()->setText(QString::fromUtf8(s.keyword));
        const int before = page->model()->loadsEnded();
        QTest::keyClick(page->searchField(), Qt::Key_Return);
        idle(before + 1);
        EXPECT_EQ(listedNumbers(), s.listed) << s.keyword;
    }
    EXPECT_EQ(page->listTexts(), QStringList{"该期间暂无发票"});

    // The field's clear button (no Enter) brings back the whole range and its totals.
    const int before = page->model()->loadsEnded();
    page->searchField()->clear();
    idle(before + 1);
    EXPECT_EQ(listedNumbers().size(), 3);
    EXPECT_EQ(page->totalsLabel()->text(), "进项合计 226.57 · 销项合计 1130.00 · 共 3 张");
}

// The range opens on the accounting period the other pages work in, not on the calendar month.
TEST_F(InvoicesPageTest, OpensOnTheAccountingPeriod) {
    pinClock(2025, 3, 1);
    session.setPeriod("2024-11");
    selectCompany();
    invoice("NOV", "2024-11", kInvoiceOutput, 100, 13);
    invoice("MAR", "2025-03", kInvoiceOutput, 100, 13);
    open();
    EXPECT_EQ(page->rangeLabel()->text(), "2024-11");
    EXPECT_EQ(listedNumbers(), QStringList{"NOV"});
    EXPECT_EQ(page->model()->quarter(), 4);
}

TEST_F(InvoicesPageTest, EditStoresTheFormAndKeepsWhatItDoesNotShow) {
    pinToday(2024, 3, 10);
    selectCompany();
    // An issued invoice with its voucher link and issue data.
    InvoiceUpsert issued;
    issued.tax_id = kInvoicesPageTax;
    issued.invoice_no = "2403001";
    issued.period = "2024-03";
    issued.invoice_date = "2024-03-08";
    issued.amount = 100;
    issued.tax_amount = 13;
    issued.voucher_id = 42;
    issued.buyer_tax_id = "91B";
    issued.goods_name = "咨询费";
    issued.tax_rate = 0.13;
    issued.pdf_path = "/tmp/a.pdf";
    issued.issue_status = "issued";
    const int64_t id = runTask(ledger->run([issued](LocalLedger& l) { return l.upsertInvoice(issued); }));
    open();
    ASSERT_NE(page->invoiceRow(0), nullptr);

    // The form starts with the stored values.
    auto editing = page->model()->edit(page->model()->invoices().at(0));
    ASSERT_TRUE(waitFor([&] { return page->editDialog() && page->editDialog()->isVisible(); }));
    InvoiceEditDialog* d = page->editDialog();
    EXPECT_EQ(d->windowTitle(), "编辑发票");
    EXPECT_TRUE(d->outputChip()->selected());
    EXPECT_EQ(d->amountField()->text(), "100.00");
    EXPECT_EQ(d->taxField()->text(), "13.00");
    EXPECT_EQ(d->dateField()->text(), "2024-03-08");
    d->cancelButton()->click();
    runTask(std::move(editing));

    struct Case {
        const char* number;
        const char* period;
        const char* amount;
        const char* toast;
        const char* storedPeriod;  // null: unchanged
        double storedAmount;
    };
    const Case cases[] = {
        {"2403001", "2024/3", "1,234.50", "发票已更新", "2024-03", 1234.5},
        {"2403001", "2024/3", "１２３４．５", "发票已更新", "2024-03", 1234.5},
        {"2403001", "2024.4", "", "发票已更新", "2024-04", 0},
    };
    for (const Case& c : cases) {
        const LocalInvoice before = stored(id).value();
        // A tap on the row opens the form.
        QTest::mouseClick(page->invoiceRow(0), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return page->editDialog() && page->editDialog()->isVisible(); })) << c.toast;
        d = page->editDialog();
        d->numberField()->setText(QString::fromUtf8(c.number));
        d->periodField()->setText(QString::fromUtf8(c.period));
        d->amountField()->setText(QString::fromUtf8(c.amount));
        d->inputChip()->click();
        delete currentTopToast();
        const int actions = page->model()->actionsEnded();
        d->saveButton()->click();
        ASSERT_TRUE(waitFor([&] { return page->model()->actionsEnded() > actions; })) << c.toast;
        EXPECT_EQ(toastText(), QString::fromUtf8(c.toast));
        const LocalInvoice after = stored(id).value();
        if (!c.storedPeriod) {
            EXPECT_EQ(after.period, before.period) << c.toast;
            EXPECT_EQ(after.amount, before.amount) << c.toast;
            EXPECT_EQ(after.direction, before.direction) << c.toast;
            continue;
        }
        EXPECT_EQ(after.period, c.storedPeriod);
        EXPECT_EQ(after.amount, c.storedAmount);
        EXPECT_EQ(after.direction, kInvoiceInput);
        // The voucher link and the issue data stay.
        EXPECT_EQ(after.voucher_id, std::optional<int64_t>(42));
        EXPECT_EQ(after.buyer_tax_id, "91B");
        EXPECT_EQ(after.goods_name, "咨询费");
        EXPECT_EQ(after.tax_rate, 0.13);
        EXPECT_EQ(after.pdf_path, "/tmp/a.pdf");
        EXPECT_EQ(after.issue_status, "issued");
        if (std::string(c.storedPeriod) == "2024-04") break;
        // Shown again after the reload.
        ASSERT_NE(page->invoiceRow(0), nullptr);
    }
    // Stored in April, it left the March list.
    EXPECT_EQ(page->listTexts(), QStringList{"该期间暂无发票"});
}

// The edit form refuses what the issuing form refuses, and more of what an invoice holds: the
// dialog stays open with every typed field and the reason under the one to correct, and the
// books keep the invoice as it was.
TEST_F(InvoicesPageTest, EditRefusalsKeepTheDialogAndEveryField) {
    pinToday(2024, 3, 10);
    selectCompany();
    const int64_t id = invoice("2403001", "2024-03", kInvoiceOutput, 100, 13);
    open();
    struct Case {
        InvoiceEditFields form;
        EditField field;
        const char* refusal;
    };
    const auto typed = [](const char* amount, const char* tax, const char* date = "2024-03-08",
                          const char* period = "2024-03", int64_t direction = kInvoiceInput, const char* no = "2403001") {
        return InvoiceEditFields{direction, no, "", date, period, "甲公司", amount, tax, "备注"};
    };
    const Case cases[] = {
        {typed("-100", "13"), EditField::amount, "不含税金额不能为负数"},
        {typed("12.305", "13"), EditField::amount, "不含税金额最多两位小数"},
        {typed("4,950.505", "13"), EditField::amount, "不含税金额最多两位小数"},
        {typed("2e12", "13"), EditField::amount, "不含税金额不是有效金额"},
        {typed("2000000000000", "13"), EditField::amount, "不含税金额须小于 1 万亿元"},
        {typed("1,00", "13"), EditField::amount, "不含税金额不是有效金额"},
        {typed("100", "-13"), EditField::taxAmount, "税额不能为负数"},
        {typed("100", "0.001"), EditField::taxAmount, "税额最多两位小数"},
        {typed("100", "13", "2024-13-45"), EditField::invoiceDate, "开票日期须为有效日期（YYYY-MM-DD）"},
        {typed("100", "13", "明天"), EditField::invoiceDate, "开票日期须为有效日期（YYYY-MM-DD）"},
        {typed("100", "13", "2024-03-08", "2024-13"), EditField::period, "所属期格式应为 YYYY-MM"},
        {typed("100", "13", "2024-03-08", " "), EditField::period, "请填写所属期"},
        {typed("100", "13", "2024-03-08", "2024-03", 7), EditField::direction, "请选择进项或销项"},
        {typed("100", "13", "2024-03-08", "2024-03", kInvoiceInput, "  "), EditField::invoiceNo, "请填写发票号码"},
    };
    const LocalInvoice before = stored(id).value();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        LocalInvoice shown = page->model()->invoices().at(0);
        shown.direction = c.form.direction;  // a direction the books hold, neither chip chosen
        auto editing = page->model()->edit(shown);
        ASSERT_TRUE(waitFor([&] { return page->editDialog() && page->editDialog()->isVisible(); }));
        InvoiceEditDialog* d = page->editDialog();
        if (c.form.direction == kInvoiceInput) d->inputChip()->click();
        d->numberField()->setText(c.form.invoiceNo);
        d->dateField()->setText(c.form.invoiceDate);
        d->periodField()->setText(c.form.period);
        d->counterpartField()->setText(c.form.counterpart);
        d->amountField()->setText(c.form.amount);
        d->taxField()->setText(c.form.taxAmount);
        d->remarkField()->setText(c.form.remark);
        const int actions = page->model()->actionsEnded();
        d->saveButton()->click();
        QCoreApplication::processEvents();
        ASSERT_EQ(page->editDialog(), d);
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->refusalOf(c.field), QString::fromUtf8(c.refusal));
        const InvoiceEditFields kept = d->fields();
        EXPECT_EQ(std::tie(kept.direction, kept.invoiceNo, kept.invoiceDate, kept.period, kept.amount, kept.taxAmount),
                  std::tie(c.form.direction, c.form.invoiceNo, c.form.invoiceDate, c.form.period, c.form.amount,
                           c.form.taxAmount));
        EXPECT_EQ(page->model()->actionsEnded(), actions);
        d->cancelButton()->click();
        runTask(std::move(editing));
        const LocalInvoice after = stored(id).value();
        EXPECT_EQ(std::tie(after.amount, after.tax_amount, after.period, after.direction, after.invoice_date),
                  std::tie(before.amount, before.tax_amount, before.period, before.direction, before.invoice_date));
    }

    // Corrected in the open form, the edit is stored as typed.
    auto editing = page->model()->edit(page->model()->invoices().at(0));
    ASSERT_TRUE(waitFor([&] { return page->editDialog() && page->editDialog()->isVisible(); }));
    InvoiceEditDialog* d = page->editDialog();
    d->amountField()->setText("4,950.505");
    d->saveButton()->click();
    EXPECT_EQ(d->refusalOf(EditField::amount), "不含税金额最多两位小数");
    d->amountField()->setText("4,950.50");
    d->taxField()->setText("49.51");
    const int actions = page->model()->actionsEnded();
    d->saveButton()->click();
    ASSERT_TRUE(waitFor([&] { return page->model()->actionsEnded() > actions; }));
    runTask(std::move(editing));
    EXPECT_EQ(stored(id)->amount, 4950.5);
    EXPECT_EQ(stored(id)->tax_amount, 49.51);
    // The model refuses the same values should they come by another form, and stores nothing.
    for (const Case& c : cases) {
        page->model()->setEditForm([form = c.form](LocalInvoice, QString) { return answered(form); });
        QSignalSpy told(page->model(), &InvoicesPageModel::toast);
        runTask(page->model()->edit(page->model()->invoices().at(0)));
        ASSERT_EQ(told.size(), 1) << c.refusal;
        EXPECT_EQ(told[0][0].toString(), QString::fromUtf8(c.refusal));
        EXPECT_EQ(stored(id)->amount, 4950.5) << c.refusal;
        EXPECT_EQ(stored(id)->period, "2024-03") << c.refusal;
    }
}

TEST_F(InvoicesPageTest, DeleteAsksFirst) {
    pinToday(2024, 3, 10);
    selectCompany();
    const int64_t id = invoice("2403009", "2024-03", kInvoiceInput, 10, 0);
    open();
    prompter.confirmAnswers = {false};
    EXPECT_EQ(act(page->model()->deleteInvoice(page->model()->invoices().at(0))), "");
    ASSERT_EQ(prompter.confirms.size(), 1u);
    EXPECT_EQ(prompter.confirms[0].title, "删除发票");
    EXPECT_EQ(prompter.confirms[0].message, "确认删除发票「2403009」？");
    EXPECT_EQ(prompter.confirms[0].confirmText, "删除");
    EXPECT_TRUE(stored(id));

    prompter.confirmAnswers = {true};
    EXPECT_EQ(act(page->model()->deleteInvoice(page->model()->invoices().at(0))), "已删除");
    EXPECT_FALSE(stored(id));
    EXPECT_TRUE(page->model()->invoices().empty());
}

class IssueTest : public InvoicesPageTest {
protected:
    // Starts an issue through the button, answers "选择开票对象" and waits for the form.
    IssueInvoiceDialog* startIssue(const char* buyer) {
        prompter.choiceAnswers = {QString::fromUtf8(buyer)};
        page->issueButton()->click();
        EXPECT_TRUE(waitFor([&] { return page->issueDialog() && page->issueDialog()->isVisible(); }));
        return page->issueDialog();
    }
    // Fills the form and submits it.
    void submitWithoutWaiting(IssueInvoiceDialog* d, const IssueFormFields& f) {
        d->buyerNameField()->setText(f.buyerName);
        if (d->buyerTaxIdField()) d->buyerTaxIdField()->setText(f.buyerTaxId);
        d->goodsField()->setText(f.goodsName);
        d->amountField()->setText(f.amount);
        d->rateField()->setText(f.rate);
        delete currentTopToast();
        d->submitButton()->click();
    }
    // The same, then waits until the issue is over; gives its toast.
    QString submit(IssueInvoiceDialog* d, const IssueFormFields& f) {
        const int actions = page->model()->actionsEnded();
        submitWithoutWaiting(d, f);
        EXPECT_TRUE(waitFor([&] { return page->model()->actionsEnded() > actions; }));
        QCoreApplication::processEvents();
        return toastText();
    }
};

TEST_F(IssueTest, TheFormIsCheckedThenSentAsTheServiceReadsIt) {
    selectCompany("小规模纳税人");
    open();
    IssueInvoiceDialog* d = startIssue("开给个人");
    ASSERT_EQ(prompter.choices.size(), 1u);
    EXPECT_EQ(prompter.choices[0].title, "选择开票对象");
    EXPECT_EQ(prompter.choices[0].choices, (QStringList{"开给企业", "开给个人"}));
    EXPECT_EQ(d->windowTitle(), "开具发票 · 个人");
    EXPECT_EQ(d->buyerTaxIdField(), nullptr);
    EXPECT_EQ(d->goodsField()->text(), "技术服务费");
    EXPECT_EQ(d->rateField()->text(), "1");  // a small-scale taxpayer
    d->cancelButton()->click();
    ASSERT_TRUE(waitFor([&] { return !page->issueDialog(); }));

    // Sound values go out exactly as they always did.
    struct Sent {
        const char* buyer;
        IssueFormFields form;
        const char* body;
    };
    const Sent sent[] = {
        {"开给个人", {" 张三 ", "", "  ", "100", "1"},
         R"({"tax_id":"91330100MA2INVOICE","gmf_nsrmc":"张三","gmf_nsrsbh":"","gmf_lx":"1","amount":100.0,)"
         R"("tax_rate":0.01,"goods_name":"技术服务费","fplxdm":"030"})"},
        {"开给企业", {"乙公司", " 91330100MA2CFG8B7X ", "咨询费", "2000.5", "13"},
         R"({"tax_id":"91330100MA2INVOICE","gmf_nsrmc":"乙公司","gmf_nsrsbh":"91330100MA2CFG8B7X","gmf_lx":"0",)"
         R"("amount":2000.5,"tax_rate":0.13,"goods_name":"咨询费","fplxdm":"030"})"},
        {"开给个人", {"张三", "", "x", "10", "0.06"}, R"("tax_rate":0.06,)"},
        {"开给个人", {"张三", "", "x", "10", "0"}, R"("tax_rate":0.0,)"},
        {"开给个人", {"张三", "", "x", "10", "13%"}, R"("tax_rate":0.13,)"},
        {"开给个人", {"张三", "", "x", "0.01", "3"}, R"("amount":0.01,"tax_rate":0.03,)"},
        {"开给个人", {"张三", "", "x", "99,999,999.99", "1"}, R"("amount":99999999.99,)"},
        // Full-width digits as a Chinese input method types them.
        {"开给个人", {"张三", "", "x", "１００", "１３"}, R"("amount":100.0,"tax_rate":0.13,)"},
        {"开给个人", {"张三", "", "x", "１，０００．５", "０.０６"}, R"("amount":1000.5,"tax_rate":0.06,)"},
    };
    for (const Sent& c : sent) {
        service.clearLog();
        EXPECT_EQ(submit(startIssue(c.buyer), c.form), "开票成功") << c.body;
        const auto requests = service.requestsTo(kIssue);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_NE(dumpCompact(requests[0].json()).find(c.body), std::string::npos) << dumpCompact(requests[0].json());
    }

    // A refusal keeps the form open with every typed field and the reason under the field to
    // correct; nothing is sent.
    struct Refused {
        const char* buyer;
        IssueFormFields form;
        IssueField field;
        const char* refusal;
    };
    const Refused refused[] = {
        {"开给个人", {"  ", "", "x", "10", "1"}, IssueField::buyerName, "请填写购方名称"},
        {"开给企业", {"乙公司", " ", "x", "10", "1"}, IssueField::buyerTaxId, "开给企业须填写购方税号"},
        {"开给企业", {"乙公司", "abc", "x", "10", "1"}, IssueField::buyerTaxId, "购方税号格式不正确"},
        {"开给企业", {"乙公司", "1", "x", "10", "1"}, IssueField::buyerTaxId, "购方税号格式不正确"},
        {"开给企业", {"乙公司", "91330100MA2CFG8B7Y", "x", "10", "1"}, IssueField::buyerTaxId, "购方税号格式不正确"},
        {"开给企业", {"乙公司", "91330100 MA2CFG8B7X", "x", "10", "1"}, IssueField::buyerTaxId, "购方税号格式不正确"},
        {"开给个人", {"张三", "", "x", "0", "1"}, IssueField::amount, "不含税金额须大于 0"},
        {"开给个人", {"张三", "", "x", "-5", "1"}, IssueField::amount, "不含税金额须大于 0"},
        {"开给个人", {"张三", "", "x", " ", "1"}, IssueField::amount, "不含税金额须大于 0"},
        // Typed text that is no amount is refused as such, never taken for 0.
        {"开给个人", {"张三", "", "x", "abc", "1"}, IssueField::amount, "不含税金额不是有效金额"},
        {"开给个人", {"张三", "", "x", "inf", "1"}, IssueField::amount, "不含税金额不是有效金额"},
        {"开给个人", {"张三", "", "x", "1e15", "1"}, IssueField::amount, "不含税金额不是有效金额"},
        {"开给个人", {"张三", "", "x", "1000000000000000", "1"}, IssueField::amount, "不含税金额须小于 1 万亿元"},
        {"开给个人", {"张三", "", "x", "100.005", "1"}, IssueField::amount, "不含税金额最多两位小数"},
        {"开给个人", {"张三", "", "x", "0.001", "1"}, IssueField::amount, "不含税金额最多两位小数"},
        {"开给个人", {"张三", "", "x", "1,00", "1"}, IssueField::amount, "不含税金额不是有效金额"},
        {"开给个人", {"张三", "", "x", "10", "1000"}, IssueField::rate, "请填写正确的税率"},
        {"开给个人", {"张三", "", "x", "10", "50"}, IssueField::rate, "请填写正确的税率"},
        {"开给个人", {"张三", "", "x", "10", "7"}, IssueField::rate, "请填写正确的税率"},
        {"开给个人", {"张三", "", "x", "10", ""}, IssueField::rate, "请填写正确的税率"},
        {"开给个人", {"张三", "", "x", "10", "-1"}, IssueField::rate, "请填写正确的税率"},
    };
    service.clearLog();
    for (const Refused& c : refused) {
        IssueInvoiceDialog* form = startIssue(c.buyer);
        const int actions = page->model()->actionsEnded();
        submitWithoutWaiting(form, c.form);
        QCoreApplication::processEvents();
        ASSERT_EQ(page->issueDialog(), form) << c.refusal;
        EXPECT_TRUE(form->isVisible()) << c.refusal;
        EXPECT_EQ(form->refusalOf(c.field), QString::fromUtf8(c.refusal));
        EXPECT_EQ(form->amountField()->text(), c.form.amount) << c.refusal;
        EXPECT_EQ(page->model()->actionsEnded(), actions) << c.refusal;
        form->cancelButton()->click();
        ASSERT_TRUE(waitFor([&] { return !page->issueDialog() && page->model()->actionsEnded() > actions; }));
    }
    EXPECT_TRUE(service.requestsTo(kIssue).empty());

    // Corrected in the open form, the same issue goes out once.
    IssueInvoiceDialog* form = startIssue("开给个人");
    submitWithoutWaiting(form, {"张三", "", "x", "100.005", "1"});
    EXPECT_EQ(form->refusalOf(IssueField::amount), "不含税金额最多两位小数");
    QTest::keyClicks(form->amountField()->lineEdit(), QStringLiteral("x"));
    EXPECT_EQ(form->refusalOf(IssueField::amount), "");
    const int actions = page->model()->actionsEnded();
    form->amountField()->setText(QStringLiteral("100.01"));
    form->submitButton()->click();
    ASSERT_TRUE(waitFor([&] { return page->model()->actionsEnded() > actions; }));
    ASSERT_EQ(service.requestsTo(kIssue).size(), 1u);
    EXPECT_NE(dumpCompact(service.requestsTo(kIssue)[0].json()).find(R"("amount":100.01,)"), std::string::npos);
    EXPECT_EQ(page->issueButton()->label(), "开具发票");
    EXPECT_TRUE(page->issueButton()->isEnabled());
}

TEST_F(IssueTest, FailuresSayWhatWentWrong) {
    selectCompany();
    open();
    EXPECT_EQ(startIssue("开给企业")->rateField()->text(), "13");

    const std::string id = service.nextDeclareTaskId();
    Json failed = Json::object();
    failed["status"] = "failed";
    failed["message"] = "  购方税号有误  ";
    service.setDeclareTaskScript(id, {failed});
    EXPECT_EQ(submit(page->issueDialog(), {"乙公司", kBuyer, "", "10", "13"}), "购方税号有误");

    const std::string quiet = service.nextDeclareTaskId();
    service.setDeclareTaskScript(quiet, {"paused"});
    EXPECT_EQ(submit(startIssue("开给企业"), {"乙公司", kBuyer, "", "10", "13"}), "开票失败");

    service.script("POST", kIssue, Answer::dropped(), 1);
    EXPECT_EQ(submit(startIssue("开给企业"), {"乙公司", kBuyer, "", "10", "13"}), "需要联网才能使用开票");
    // None of them left an issue pending.
    EXPECT_EQ(page->issueButton()->label(), "开具发票");

    // A connection lost during the wait: the invoice may still be issued, so its id is kept.
    const std::string lost = service.nextDeclareTaskId();
    service.script("GET", "/api/v1/declare/tasks/" + lost, Answer::dropped(), 1);
    EXPECT_EQ(submit(startIssue("开给企业"), {"乙公司", kBuyer, "", "10", "13"}), "需要联网才能使用开票");
    EXPECT_EQ(prefs.getString(std::string(InvoicesPageModel::kPendingIssuePrefix) + kInvoicesPageTax), lost);
    EXPECT_EQ(page->issueButton()->label(), "查询开票结果");
}

// The wait gives up while the task still runs: the id is kept for the company, the button reads
// the task instead of issuing again, and the result is told once the service ends it.
TEST_F(IssueTest, AnIssueOutlivingTheWaitIsKeptAndReadLater) {
    selectCompany();
    open();
    const std::string id = service.nextDeclareTaskId();
    const std::string taskPath = "/api/v1/declare/tasks/" + id;
    const TimePoint base = Clock::now();
    Clock::setForTesting([&] { return base + 2s * static_cast<int>(service.requestsTo(taskPath).size()); });
    service.setDeclareTaskScript(id, {"running"});

    const int actions = page->model()->actionsEnded();
    submitWithoutWaiting(startIssue("开给企业"), {"乙公司", kBuyer, "", "10", "13"});
    // While it runs the button is busy.
    ASSERT_TRUE(waitFor([&] { return page->model()->issuing(); }));
    EXPECT_EQ(page->issueButton()->label(), "开具中…");
    EXPECT_FALSE(page->issueButton()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return page->model()->actionsEnded() > actions; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(toastText(), QString::fromStdString("开票任务仍在处理，请稍后查看：" + id));
    EXPECT_EQ(prefs.getString(std::string(InvoicesPageModel::kPendingIssuePrefix) + kInvoicesPageTax), id);
    EXPECT_EQ(page->issueButton()->label(), "查询开票结果");

    // Still running: one read, the same toast, no second issue and no buyer question.
    service.clearLog();
    prompter.choices.clear();
    EXPECT_EQ(act(page->model()->startIssue()), QString::fromStdString("开票任务仍在处理，请稍后查看：" + id));
    EXPECT_EQ(service.requestsTo(taskPath).size(), 1u);
    EXPECT_TRUE(service.requestsTo(kIssue).empty());
    EXPECT_TRUE(prompter.choices.empty());

    // Leaving the page loses nothing; another company has nothing pending.
    root.reset();
    page = nullptr;
    open();
    EXPECT_EQ(page->issueButton()->label(), "查询开票结果");
    addCompany("丙公司", "91OTHER");
    CompanyItem other;
    other.tax_id = "91OTHER";
    session.selectCompany(other);
    idle(2);
    EXPECT_EQ(page->issueButton()->label(), "开具发票");
    selectCompany();
    idle(3);

    // The service ends it: told once, forgotten, and the button issues again.
    Json done = Json::object();
    done["status"] = "success";
    done["message"] = "";
    service.setDeclareTaskScript(id, {done});
    service.clearLog();
    page->issueButton()->click();
    ASSERT_TRUE(waitFor([&] { return !page->model()->issuing() && toastText() == "开票成功"; }));
    EXPECT_EQ(service.requestsTo(taskPath).size(), 1u);
    EXPECT_FALSE(prefs.contains(std::string(InvoicesPageModel::kPendingIssuePrefix) + kInvoicesPageTax));
    EXPECT_EQ(page->issueButton()->label(), "开具发票");
    EXPECT_TRUE(service.requestsTo(kIssue).empty());
}

// The id is kept from the moment the service has the task: leaving the page while the issue
// waits does not open the way to a second issue, and the wait's end forgets it.
TEST_F(IssueTest, LeavingThePageWhileTheIssueWaitsKeepsItPending) {
    DeclareApi patient{api, 1ms, std::chrono::hours(1)};
    selectCompany();
    open(Brightness::light, &patient);
    const std::string id = service.nextDeclareTaskId();
    const std::string key = std::string(InvoicesPageModel::kPendingIssuePrefix) + kInvoicesPageTax;
    service.setDeclareTaskScript(id, {"running"});
    submitWithoutWaiting(startIssue("开给个人"), {"张三", "", "", "10", "1"});
    ASSERT_TRUE(waitFor([&] { return prefs.contains(key); }));
    EXPECT_EQ(prefs.getString(key), id);
    EXPECT_EQ(page->issueButton()->label(), "开具中…");

    root.reset();
    page = nullptr;
    open(Brightness::light, &patient);
    EXPECT_EQ(page->issueButton()->label(), "查询开票结果");
    prompter.choices.clear();
    EXPECT_EQ(act(page->model()->startIssue()), QString::fromStdString("开票任务仍在处理，请稍后查看：" + id));
    EXPECT_TRUE(prompter.choices.empty());
    EXPECT_EQ(service.requestsTo(kIssue).size(), 1u);

    // The first page's wait sees the end and forgets the id.
    service.setDeclareTaskScript(id, {"success"});
    ASSERT_TRUE(waitFor([&] { return !prefs.contains(key); }));
}

TEST_F(InvoicesPageTest, LockedUntilSignedInAndOnline) {
    selectCompany();
    open();
    EXPECT_FALSE(page->signInLock()->covering());
    signInOffline();
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->signInLock()->covering());
    EXPECT_FALSE(page->issueButton()->isEnabled());
    runTask(auth.tryGoOnline());
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->signInLock()->covering());
}

// Pictures of the page for a person to look at: rows, empty and locked, light and dark; at the
// narrowest the totals keep their whole text.
using InvoicesPageLayout = InvoicesPageTest;
TEST_F(InvoicesPageLayout, RowsFormsEmptyAndLocked) {
    pinToday(2025, 3, 20);
    selectCompany();
    invoice("25332000000012345678", "2025-03", kInvoiceOutput, 12000, 720, "杭州云栖信息技术有限公司", "三月技术服务费");
    invoice("25332000000087654321", "2025-03", kInvoiceInput, 3500, 455, "杭州办公用品商贸有限公司");
    invoice("25332000000011112222", "2025-03", kInvoiceOutput, 800, 0, "");
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        const QString suffix = b == Brightness::dark ? QStringLiteral("_dark") : QStringLiteral("_light");
        signIn();
        open(b);
        QTest::qWait(80);
        EXPECT_TRUE(test::saveScreen(root.get(), "invoices_rows" + suffix));
        // As narrow as the smallest window leaves it beside the sidebar.
        root->resize(720, 560);
        QTest::qWait(80);
        EXPECT_TRUE(test::saveScreen(root.get(), "invoices_narrow" + suffix));
        EXPECT_GE(page->totalsLabel()->width(), page->totalsLabel()->sizeHint().width());
        root->resize(1100, 720);
        // The two forms.
        prompter.choiceAnswers = {QStringLiteral("开给企业")};
        auto issuing = page->model()->startIssue();
        ASSERT_TRUE(waitFor([&] { return page->issueDialog() && page->issueDialog()->isVisible(); }));
        QTest::qWait(80);
        EXPECT_TRUE(test::saveScreen(page->issueDialog(), "invoices_issue" + suffix));
        page->issueDialog()->cancelButton()->click();
        runTask(std::move(issuing));
        auto editing = page->model()->edit(page->model()->invoices().at(0));
        ASSERT_TRUE(waitFor([&] { return page->editDialog() && page->editDialog()->isVisible(); }));
        QTest::qWait(80);
        EXPECT_TRUE(test::saveScreen(page->editDialog(), "invoices_edit" + suffix));
        // A refusal under its field: the form grows to show it, nothing is cut.
        page->editDialog()->taxField()->setText(QStringLiteral("0.001"));
        page->editDialog()->saveButton()->click();
        QTest::qWait(80);
        EXPECT_EQ(page->editDialog()->refusalOf(EditField::taxAmount), "税额最多两位小数");
        EXPECT_TRUE(test::saveScreen(page->editDialog(), "invoices_edit_refused" + suffix));
        page->editDialog()->cancelButton()->click();
        runTask(std::move(editing));
        page->searchField()->setText(QStringLiteral("无此发票"));
        QTest::keyClick(page->searchField(), Qt::Key_Return);
        idle(2);
        QTest::qWait(80);
        EXPECT_TRUE(test::saveScreen(root.get(), "invoices_empty" + suffix));
        signInOffline();
        QTest::qWait(80);
        EXPECT_TRUE(test::saveScreen(root.get(), "invoices_locked" + suffix));
    }
}

// The shell's entry "智能开票" opens this page in the running application.
class InvoicesInShell : public test::AppFixture {};

TEST_F(InvoicesInShell, TheNavigationKeyOpensThePage) {
    tokenStore().saveToken(service.issueToken(standin::StandinService::kFullUid));
    startApp();
    ASSERT_TRUE(waitForView(GateView::workspace));
    ShellPage* shell = qobject_cast<WorkspacePage*>(gate().page())->shell();
    shell->scaffold()->setAnimated(false);
    shell->scaffold()->tile(QStringLiteral("invoices"))->click();
    auto* page = qobject_cast<InvoicesPage*>(shell->currentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(waitFor([&] { return page->model()->loadsEnded() > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(page->listTexts(), QStringList{"请先选择企业"});
}

}  // namespace
}  // namespace tavrino
