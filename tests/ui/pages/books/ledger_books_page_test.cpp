// The ledger books against a real ledger file: loads over a month range, the general-ledger
// filters, the drill-down, the voucher preview and the workbook export read back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>

#include "../../../local/xlsx_readback.h"
#include "local/book_workbooks.h"
#include "ui/pages/books/ledger_books_page.h"
#include "ui/pages/books/ledger_books_tables.h"
#include "ui/pages/books/ledger_voucher_preview.h"
#include "ui/shell_fixture.h"
#include "widgets/file_picking.h"
#include "widgets/mac_button.h"
#include "widgets/period_pickers.h"
#include "widgets/sticky_header_table.h"
#include "widgets/top_toast.h"
#include "widgets/voucher_entries_table.h"
#include "ui/screens.h"

namespace tavrino {
namespace {

using test::runTask;
namespace fs = std::filesystem;

// Tax id of the seeded company, used for every voucher, every session selection and every direct
// ledger query, so the page's rows can be compared with what the ledger itself returns.
constexpr const char* kLedgerBooksPageTax = "91A";

// Installed as the FileDialogs in SetUp, it answers each save request with savePath and records
// the name the page suggested, so tests choose where exports land and can check the offered names;
// open requests get empty answers.
class SaveDialogs : public FileDialogs {
public:
    // Returned as is by saveFile; cleared, it makes an export behave as cancelled, and it may be
    // given with or without the .xlsx extension.
    QString savePath;
    // One entry per saveFile call, in call order, so tests can count whether the page asked for a
    // path and compare the suggested file names.
    std::vector<QString> suggested;
    QCoro::Task<QStringList> openFiles(QString, bool, std::optional<TypeGroup>) override { co_return QStringList(); }
    QCoro::Task<QString> openFolder(QString) override { co_return QString(); }
    QCoro::Task<QString> saveFile(QString, TypeGroup, QString suggestedName) override {
        suggested.push_back(suggestedName);
        QString out = savePath;
        co_return out;
    }
};

// Builds one voucher entry; side 0 is the debit side and 1 the credit side, as the balances
// checked below show, and the amount stays a decimal string.
LocalVoucherEntry line(const std::string& code, const std::string& name, int side, const std::string& amount,
                       const std::string& resume = {}) {
    LocalVoucherEntry e;
    e.class_id = code;
    e.class_name = name;
    e.class_side = side;
    e.amount = amount;
    e.resume = resume;
    return e;
}

// Each test seeds a ledger, shows a LedgerBooksPage in a themed window and drives it through its
// widgets or its model, comparing results with direct ledger reads.
class LedgerBooksTest : public test::ShellFixture {
protected:
    // The page reaches the dialogs through this global, so it must be installed before any export
    // is triggered.
    void SetUp() override { FileDialogs::install(&dialogs); }
    // Uninstalled so no later code reaches this fixture's member after it is destroyed.
    void TearDown() override { FileDialogs::install(nullptr); }

    // Inserts a manual voucher on the ledger's worker and blocks until it is stored, returning the
    // new voucher id.
    int64_t voucher(const std::string& taxId, const std::string& period, const std::string& date,
                    const std::string& resume, std::vector<LocalVoucherEntry> lines) {
        return runTask(ledger->run([=](LocalLedger& l) { return l._insertManualVoucher(taxId, period, date, resume, lines, 0); }));
    }

    // Three months of a small company: capital in January, office costs and a bank sub-account in
    // February, a sale in March.
    void seedBooks(const std::string& name = "甲公司") {
        // The company must exist before vouchers are filed under its tax id.
        addCompany(name, kLedgerBooksPageTax);
        voucher(kLedgerBooksPageTax, "2024-01", "2024-01-05", "收到投资款",
                {line("1002", "银行存款", 0, "10000"), line("3001", "实收资本", 1, "10000")});
        // The February voucher's id is kept for the drill-down and preview tests, which look its
        // row up by id rather than by position.
        febId = voucher(kLedgerBooksPageTax, "2024-02", "2024-02-10", "支付办公费",
                        {line("560201", "办公费", 0, "1200", "购买打印纸"), line("100201", "工商银行", 1, "1200")});
        // A half-unit amount, so the March figures exercise the two-decimal formatting.
        voucher(kLedgerBooksPageTax, "2024-03", "2024-03-20", "销售收入",
                {line("1002", "银行存款", 0, "0.5"), line("5001", "主营业务收入", 1, "0.5")});
        // Selected last, so the page's first load already finds all three months on file.
        selectCompany(name, kLedgerBooksPageTax);
    }

    // Only the name and tax id are filled; selecting through the session is what makes an open
    // page reload.
    void selectCompany(const std::string& name, const std::string& taxId) {
        CompanyItem c;
        c.company_name = name;
        c.tax_id = taxId;
        session.selectCompany(c);
    }

    // The page in a themed window, shown, after its first load.
    // The default size is what the page gets in the shell's 1200 × 780 window beside the
    // expanded sidebar and under the title bar.
    LedgerBooksPage* openPage(Brightness b = Brightness::light, QSize size = {967, 728}) {
        // Replacing root destroys any previous window and the page it owned.
        root = window(b);
        root->resize(size);
        // Zero margins let the page fill the window at exactly the requested size.
        auto* layout = new QVBoxLayout(root.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* page = new LedgerBooksPage(LedgerBooksDeps{*ledger, session}, root.get());
        layout->addWidget(page);
        root->show();
        // EXPECT rather than ASSERT because gtest's ASSERT macros need a void function; the wait
        // ends once at least one load has ended and none is running.
        EXPECT_TRUE(waitFor([&] { return page->model()->loadsEnded() > 0 && !page->model()->loading(); }));
        return page;
    }

    // Settled means no load is running and every load started has also ended, so a load queued
    // just after an earlier one finished is not mistaken for quiet.
    bool settle(LedgerBooksPage* page) {
        return waitFor([&] { return !page->model()->loading() && page->model()->loadsEnded() == page->model()->loadsStarted(); });
    }

    // Only the end field is submitted; that submission is what starts the load the tests then wait
    // for.
    static void setRange(LedgerBooksPage* page, const QString& from, const QString& to) {
        page->rangeBar()->startField()->setText(from);
        page->rangeBar()->endField()->setText(to);
        page->rangeBar()->endField()->submit();
    }

    // Scrolls first, since an index outside the viewport has a visual rectangle the click would
    // miss.
    static void clickCell(StickyHeaderTable* table, int row, int column) {
        QTableView* v = table->view();
        const QModelIndex i = v->model()->index(row, column);
        v->scrollTo(i);
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(i).center());
    }

    // Reads the display text from the view's model, that is, what the user sees in the cell.
    static QString cell(StickyHeaderTable* table, int row, int column) {
        return table->view()->model()->index(row, column).data().toString();
    }

    // Empty when no toast is currently shown.
    QString lastToast() const { return currentTopToast() ? currentTopToast()->message() : QString(); }

    // Returns the first visible widget of type T; a hidden dialog awaiting deletion does not
    // count, so a null result means the dialog is closed.
    template <typename T>
    T* findDialog() const {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* d = qobject_cast<T*>(w); d && d->isVisible()) return d;
        return nullptr;
    }

    // Owns the page through its layout; resetting it destroys the page.
    std::unique_ptr<QWidget> root;
    SaveDialogs dialogs;
    // Temporary folder for the exported workbooks.
    test::TempDir out;
    // Id of the February voucher, set by seedBooks.
    int64_t febId = 0;
};

TEST_F(LedgerBooksTest, AmountTextsAndClosingColumns) {
    EXPECT_EQ(LedgerBooksModel::fmt(0), "");
    EXPECT_EQ(LedgerBooksModel::fmt(-3), "-3.00");
    EXPECT_EQ(LedgerBooksModel::fmt(1234567.891), "1234567.89");
    using Cells = std::pair<std::string, std::string>;
    // closingCells gives a (debit, credit) pair; a magnitude as small as 5e-8 counts as zero on
    // either side, leaving both cells blank.
    EXPECT_EQ(LedgerBooksModel::closingCells(0.00000005), Cells("", ""));
    EXPECT_EQ(LedgerBooksModel::closingCells(-0.00000005), Cells("", ""));
    // A negative balance goes to the credit cell as its absolute value: -0.5 becomes "0.50".
    EXPECT_EQ(LedgerBooksModel::closingCells(-0.5), Cells("", "0.50"));
    EXPECT_EQ(LedgerBooksModel::closingCells(1200), Cells("1200.00", ""));
}

// With no range typed, the first load covers one month taken from the accounting period, here
// 2024-02, and shows the general ledger tab.
TEST_F(LedgerBooksTest, FirstLoadUsesTheAccountingPeriodAndShowsTheGeneralLedger) {
    seedBooks();
    LedgerBooksPage* page = openPage();
    LedgerBooksModel* m = page->model();
    EXPECT_EQ(page->rangeBar()->startText(), QStringLiteral("2024-02"));
    EXPECT_EQ(page->rangeBar()->endText(), QStringLiteral("2024-02"));
    EXPECT_FALSE(m->errorText().has_value());
    EXPECT_EQ(page->captionLabel()->text(),
              QStringLiteral("甲公司 · 总账 · 2024-02（2024-02 ~ 2024-02） · 上级含下级合计 · 点击科目可下钻明细账"));

    // The same query the page should run, made directly on the ledger, to compare row counts.
    const auto expected = runTask(ledger->run([](LocalLedger& l) { return l.generalLedgerSheet({"2024-02"}, kLedgerBooksPageTax); }));
    ASSERT_EQ(m->generalRows().size(), expected.size());
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(page->generalTable()->view()->model()->rowCount(), static_cast<int>(expected.size()));
    EXPECT_TRUE(page->panelMessage().isEmpty());
    EXPECT_TRUE(page->exportButton()->isEnabled());

    // 1002 opens February with 10000 on the debit side and ends it with 8800 after the sub-account paid 1200.
    ASSERT_EQ(expected[0].classId, "1002");
    // Row 0 is the opening line and row 1 the February line; the 1200 paid from 100201 counts
    // against 1002 because parents include their children, so 10000 - 1200 leaves 8800.
    StickyHeaderTable* t = page->generalTable();
    EXPECT_EQ(cell(t, 0, 3), QStringLiteral("期初余额"));
    EXPECT_EQ(cell(t, 0, 4), QStringLiteral("10000.00"));
    EXPECT_EQ(cell(t, 0, 6), QString());
    EXPECT_EQ(cell(t, 0, 8), QStringLiteral("10000.00"));
    EXPECT_EQ(cell(t, 1, 2), QStringLiteral("2024-02"));
    EXPECT_EQ(cell(t, 1, 7), QStringLiteral("1200.00"));
    EXPECT_EQ(cell(t, 1, 8), QStringLiteral("8800.00"));
    EXPECT_EQ(cell(t, 1, 9), QString());

    // A reversed pair covers the same months, ascending; the label names the earlier month first.
    setRange(page, QStringLiteral("2024-03"), QStringLiteral("2024/1"));
    ASSERT_TRUE(settle(page));
    EXPECT_EQ(m->periods(), (std::vector<std::string>{"2024-01", "2024-02", "2024-03"}));
    EXPECT_EQ(page->rangeBar()->endText(), QStringLiteral("2024-01"));
    EXPECT_EQ(page->captionLabel()->text(),
              QStringLiteral("甲公司 · 总账 · 2024-01 至 2024-03（2024-01 ~ 2024-03） · 上级含下级合计 · 点击科目可下钻明细账"));
    const auto quarter = runTask(ledger->run([](LocalLedger& l) {
        return l.generalLedgerSheet({"2024-01", "2024-02", "2024-03"}, kLedgerBooksPageTax);
    }));
    EXPECT_EQ(m->generalRows().size(), quarter.size());
}

// An invalid month clears the rows and disables export but keeps the subject list; a failed read
// keeps old rows; no company refuses every action.
TEST_F(LedgerBooksTest, InvalidMonthNoCompanyAndAClosedLedger) {
    seedBooks();
    LedgerBooksPage* page = openPage();
    LedgerBooksModel* m = page->model();
    // Recorded so the invalid-range step can show that the subject list survives it.
    const size_t subjects = m->subjects().size();
    ASSERT_GT(subjects, 0u);

    // Month 13 makes the range invalid.
    setRange(page, QStringLiteral("2024-13"), QStringLiteral("2024-02"));
    ASSERT_TRUE(settle(page));
    EXPECT_EQ(page->errorLabel()->text(), QStringLiteral("请输入有效的起止年月，如 2024-01"));
    EXPECT_FALSE(page->errorLabel()->isHidden());
    EXPECT_TRUE(m->generalRows().empty());
    EXPECT_EQ(page->panelMessage(), QStringLiteral("暂无数据"));
    EXPECT_FALSE(page->exportButton()->isEnabled());
    // The subject list is not reloaded or cleared by a bad range.
    EXPECT_EQ(m->subjects().size(), subjects);
    // With no valid range, the caption shows a dash where the months would be.
    EXPECT_EQ(page->captionLabel()->text(), QStringLiteral("甲公司 · 总账 · — · 上级含下级合计 · 点击科目可下钻明细账"));

    // A failing read keeps the rows already shown and says why.
    setRange(page, QStringLiteral("2024-02"), QStringLiteral("2024-02"));
    ASSERT_TRUE(settle(page));
    const size_t rows = m->generalRows().size();
    ASSERT_GT(rows, 0u);
    // Closing the database makes the next read fail.
    runTask(ledger->run([](LocalLedger& l) { l.closeDatabase(); }));
    page->refreshButton()->click();
    ASSERT_TRUE(settle(page));
    EXPECT_EQ(page->errorLabel()->text(), QStringLiteral("本地账本操作失败"));
    EXPECT_EQ(m->generalRows().size(), rows);
    // Reopened so the remaining steps and teardown can use the ledger again.
    runTask(ledger->run([](LocalLedger& l) { l.reopenDatabase(); }));

    // No company: the refusal, the plain caption, empty subjects, and export answers with a toast.
    session.selectCompany(std::nullopt);
    ASSERT_TRUE(waitFor([&] { return m->errorText() == std::optional<QString>(QStringLiteral("请先选择企业")); }));
    EXPECT_EQ(page->captionLabel()->text(), QStringLiteral("账簿查询"));
    EXPECT_TRUE(m->subjects().empty());
    EXPECT_FALSE(page->exportButton()->isEnabled());
    // Called on the model directly, bypassing the disabled button, to see that the refusal still
    // comes as a toast.
    runTask(m->exportExcel());
    EXPECT_EQ(lastToast(), QStringLiteral("请先选择企业"));
    // The detail tab has no subjects to choose from without a company.
    page->tabChip(LedgerTab::detail)->click();
    ASSERT_TRUE(settle(page));
    EXPECT_EQ(page->panelMessage(), QStringLiteral("暂无科目数据"));
}

// Search and level filtering work only on rows already loaded and never start a read.
TEST_F(LedgerBooksTest, SearchAndLevelFilterTheGeneralLedger) {
    seedBooks();
    LedgerBooksPage* page = openPage();
    LedgerBooksModel* m = page->model();
    const size_t loaded = m->generalRows().size();
    // Kept to show at the end that filtering started no load.
    const int loads = m->loadsStarted();

    // 0.00 finds every row with a zero debit or credit although those cells show empty (and
    // 10000.00 as well, which holds the text too); the balance is not searched.
    page->searchField()->setText(QStringLiteral(" 0.00 "));
    size_t zeroRows = 0;
    // Guards the premise: every loaded row holds "0.00" in a debit or credit cell, so all of them
    // should pass the search.
    for (const auto& r : m->generalRows()) {
        ASSERT_TRUE(r.debit == 0 || r.credit == 0 || r.debit == 10000 || r.credit == 10000) << r.classId;
        zeroRows += r.debit == 0 || r.credit == 0 ? 1 : 0;
    }
    size_t zeroShown = 0;
    for (const auto& r : m->shownGeneralRows()) zeroShown += r.debit == 0 || r.credit == 0 ? 1 : 0;
    EXPECT_EQ(zeroShown, zeroRows);
    EXPECT_EQ(m->shownGeneralRows().size(), m->generalRows().size());
    page->searchField()->setText(QStringLiteral("8800"));  // only a balance holds it
    EXPECT_TRUE(m->shownGeneralRows().empty());

    // Every remaining row has 1200 as its debit or its credit.
    page->searchField()->setText(QStringLiteral("1200"));
    ASSERT_FALSE(m->shownGeneralRows().empty());
    for (const auto& r : m->shownGeneralRows()) EXPECT_TRUE(r.debit == 1200 || r.credit == 1200) << r.classId;
    // The table shows exactly the filtered rows.
    EXPECT_EQ(page->generalTable()->view()->model()->rowCount(), static_cast<int>(m->shownGeneralRows().size()));

    // Names match case-insensitively through the lower-cased text; a level narrows further.
    page->searchField()->setText(QStringLiteral("办公"));
    // Level chip 2 narrows the name search to the child account only.
    page->levelChip(2)->click();
    ASSERT_EQ(m->level(), std::optional<int>(2));
    ASSERT_FALSE(m->shownGeneralRows().empty());
    for (const auto& r : m->shownGeneralRows()) {
        EXPECT_EQ(r.classId, "560201");
        EXPECT_EQ(r.effectiveLevel(), 2);
    }
    // The caption gains the level and a shown/loaded count, such as 1/N when one row of N passes.
    EXPECT_EQ(page->captionLabel()->text(),
              QStringLiteral("甲公司 · 总账 · 2024-02（2024-02 ~ 2024-02） · 2级 · 上级含下级合计 · 点击科目可下钻明细账 · 筛选 %1/%2")
                  .arg(m->shownGeneralRows().size())
                  .arg(loaded));
    EXPECT_TRUE(page->levelChip(2)->chosen());
    EXPECT_FALSE(page->levelChip(0)->chosen());

    // Chip 0 drops the level filter; clearing the search then brings back every loaded row.
    page->levelChip(0)->click();
    page->searchField()->clear();
    EXPECT_EQ(m->shownGeneralRows().size(), loaded);
    EXPECT_TRUE(page->levelChip(0)->chosen());
    EXPECT_EQ(m->loadsStarted(), loads);  // filtering never reads the books
}

// Drilling switches to the detail tab on the clicked subject; returning keeps the general tab's
// search text and level but not the selected subject.
TEST_F(LedgerBooksTest, DrillDownOpensTheSubjectAndGoingBackKeepsSearchAndLevel) {
    seedBooks();
    LedgerBooksPage* page = openPage();
    LedgerBooksModel* m = page->model();
    setRange(page, QStringLiteral("2024-01"), QStringLiteral("2024-03"));
    ASSERT_TRUE(settle(page));
    // Level 1 hides 100201, which also contains the text 1002.
    page->levelChip(1)->click();
    page->searchField()->setText(QStringLiteral("1002"));
    ASSERT_FALSE(m->shownGeneralRows().empty());
    // Row 0 of the subject is its opening line, so row 1 is a period line.
    ASSERT_EQ(m->shownGeneralRows()[1].classId, "1002");

    // Any cell of the row drills: here the period-total row's debit.
    clickCell(page->generalTable(), 1, 6);
    ASSERT_TRUE(settle(page));
    EXPECT_EQ(m->tab(), LedgerTab::detail);
    EXPECT_EQ(m->selectedSubject(), std::optional<std::string>("1002"));
    EXPECT_TRUE(page->tabChip(LedgerTab::detail)->chosen());
    // The search field belongs to the general tab and is hidden on the detail tab.
    EXPECT_FALSE(page->searchField()->isVisible());
    EXPECT_EQ(page->subjectBox()->currentText(), QStringLiteral("1002 银行存款"));
    EXPECT_EQ(page->captionLabel()->text(),
              QStringLiteral("甲公司 · 明细账 · 2024-01 至 2024-03 · 1002 银行存款（2024-01 ~ 2024-03） · 含下级科目分录"));
    // The detail ledger over the same three months, read directly for comparison.
    const auto expected = runTask(ledger->run([](LocalLedger& l) {
        return l.detailLedger("1002", {"2024-01", "2024-02", "2024-03"}, kLedgerBooksPageTax);
    }));
    ASSERT_EQ(m->detailRows().size(), expected.size());
    // Leaving the general tab drops its rows; returning reloads them.
    EXPECT_TRUE(m->generalRows().empty());
    // The child account's entry carries its code; the voucher number is a link.
    StickyHeaderTable* t = page->detailTable();
    int feb = -1;
    // Located by voucher id, since row order depends on the ledger's sort.
    for (int r = 0; r < static_cast<int>(expected.size()); ++r)
        if (expected[r].voucherId == febId) feb = r;
    ASSERT_GE(feb, 0);
    EXPECT_EQ(cell(t, feb, 0), QStringLiteral("2024-02-10"));
    EXPECT_EQ(cell(t, feb, 1), QStringLiteral("记-1"));
    // The detail book of a parent lists its children's entries, prefixed with the child code.
    EXPECT_TRUE(cell(t, feb, 2).startsWith(QStringLiteral("[100201] ")));
    EXPECT_EQ(cell(t, feb, 6), QStringLiteral("1200.00"));
    // The link role marks the voucher number as clickable; the preview test opens vouchers through
    // it.
    EXPECT_TRUE(t->view()->model()->index(feb, 1).data(ledger_cell::kLinkRole).toBool());

    // Another subject from the drop-down reloads on it.
    const int at = page->subjectBox()->findData(QStringLiteral("3001"));
    ASSERT_GE(at, 0);
    page->subjectBox()->setCurrentIndex(at);
    // setCurrentIndex alone does not emit activated, which Qt sends only for user choices, so the
    // signal is raised by hand.
    emit page->subjectBox()->activated(at);
    ASSERT_TRUE(settle(page));
    EXPECT_EQ(m->selectedSubject(), std::optional<std::string>("3001"));
    ASSERT_FALSE(m->detailRows().empty());

    // Back on the general tab, the previous search and level still apply and the detail selection
    // remains 3001.
    page->tabChip(LedgerTab::general)->click();
    ASSERT_TRUE(settle(page));
    EXPECT_EQ(m->tab(), LedgerTab::general);
    EXPECT_EQ(page->searchField()->text(), QStringLiteral("1002"));
    EXPECT_EQ(m->level(), std::optional<int>(1));
    EXPECT_TRUE(page->levelChip(1)->chosen());
    for (const auto& r : m->shownGeneralRows()) EXPECT_EQ(r.classId, "1002");
    EXPECT_EQ(m->selectedSubject(), std::optional<std::string>("3001"));
}

// A detail book over several months shows its first month at once and adds the rest below it;
// when a later month's entry is dated among the first month's, the table is laid out anew. Either
// way the rows end as the whole range's book, and nothing is exported from the first month alone.
TEST_F(LedgerBooksTest, DetailRangeShowsItsFirstMonthThenTheRest) {
    // Runs twice: once with vouchers in date order, once after adding a March voucher dated in
    // January.
    seedBooks();
    for (const bool earlyDated : {false, true}) {
        SCOPED_TRACE(earlyDated ? "a March voucher dated in January" : "in date order");
        if (earlyDated)
            voucher(kLedgerBooksPageTax, "2024-03", "2024-01-02", "补记利息",
                    {line("1002", "银行存款", 0, "3.21"), line("5111", "投资收益", 1, "3.21")});
        // The previous iteration's page was deleted; openPage also replaces its window.
        LedgerBooksPage* page = openPage();
        LedgerBooksModel* m = page->model();
        // Switched on the model directly, so the detail book of 1002 loads over the default month.
        m->switchTab(LedgerTab::detail);
        m->chooseSubject("1002");
        ASSERT_TRUE(settle(page));
        const std::vector<std::string> range{"2024-01", "2024-02", "2024-03"};
        const auto january = runTask(ledger->run([](LocalLedger& l) { return l.detailLedger("1002", {"2024-01"}, kLedgerBooksPageTax); }));
        const auto whole = runTask(ledger->run([&](LocalLedger& l) { return l.detailLedger("1002", range, kLedgerBooksPageTax); }));
        // The range must have more rows than January alone, or the partial stage could not be told
        // apart.
        ASSERT_GT(whole.size(), january.size());

        std::vector<size_t> partial;  // rows shown while the rest was read
        bool exportOffered = false;
        // Tied to root so the connection dies with the window at the next openPage, before the
        // locals it captures go out of scope.
        QObject::connect(m, &LedgerBooksModel::changed, root.get(), [&] {
            // Only changes made while the rest of the range is still pending are recorded.
            if (!m->restPending()) return;
            partial.push_back(m->detailRows().size());
            exportOffered = exportOffered || m->canExport();
        });
        QAbstractItemModel* table = page->detailTable()->view()->model();
        QSignalSpy resets(table, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(table, &QAbstractItemModel::rowsInserted);
        setRange(page, QStringLiteral("2024-01"), QStringLiteral("2024-03"));
        ASSERT_TRUE(settle(page));

        // Exactly one partial stage, holding January's rows.
        EXPECT_EQ(partial, std::vector<size_t>{january.size()});
        // Export must stay off until the whole range has arrived.
        EXPECT_FALSE(exportOffered);
        EXPECT_TRUE(m->canExport());
        ASSERT_EQ(m->detailRows().size(), whole.size());
        ASSERT_EQ(table->rowCount(), static_cast<int>(whole.size()));
        // Rows and their running balances match the whole range's book, and so do the shown
        // summaries.
        for (size_t r = 0; r < whole.size(); ++r) {
            EXPECT_EQ(m->detailRows()[r].summary, whole[r].summary) << r;
            EXPECT_EQ(m->detailRows()[r].balance, whole[r].balance) << r;
            EXPECT_EQ(cell(page->detailTable(), static_cast<int>(r), 2), QString::fromStdString(whole[r].summary)) << r;
        }
        // The first month once, then the rest added below it, or laid out anew.
        EXPECT_EQ(inserted.count(), earlyDated ? 0 : 1);
        EXPECT_EQ(resets.count(), earlyDated ? 2 : 1);
        delete page;
    }
}

// Only the last load's answer is applied; Enter drills like a click; a deleted page ignores its
// pending answer.
TEST_F(LedgerBooksTest, NewestLoadWinsEnterDrillsAndAClosedPageIgnoresItsAnswer) {
    seedBooks();
    LedgerBooksPage* page = openPage();
    LedgerBooksModel* m = page->model();

    // Two loads in flight: the January answer arrives first and is dropped.
    const int version = m->rowsVersion();
    m->setRange(QStringLiteral("2024-01"), QStringLiteral("2024-01"));
    m->load();
    m->setRange(QStringLiteral("2024-03"), QStringLiteral("2024-03"));
    m->load();
    ASSERT_TRUE(settle(page));
    EXPECT_EQ(m->rowsVersion(), version + 1);
    ASSERT_FALSE(m->generalRows().empty());
    // Row 0 is an opening line, so row 1 shows the period that was loaded last.
    EXPECT_EQ(m->generalRows()[1].period, "2024-03");

    // Enter on a row of the general ledger drills like a click.
    QTableView* v = page->generalTable()->view();
    // The key press reaches the view only when it has focus.
    v->setFocus();
    v->setCurrentIndex(v->model()->index(0, 0));
    QTest::keyClick(v, Qt::Key_Return);
    ASSERT_TRUE(settle(page));
    EXPECT_EQ(m->tab(), LedgerTab::detail);
    EXPECT_EQ(m->selectedSubject(), std::optional<std::string>("1002"));

    // The page goes away while its load runs. The worker answers in order: once this later call is
    // back, the load's answer has come and been dropped, and nothing was shown for it.
    QPointer<LedgerBooksModel> gone(m);
    page->refreshButton()->click();
    // The load must still be in flight when the page is deleted, or the test would prove nothing.
    ASSERT_TRUE(m->loading());
    delete page;
    EXPECT_TRUE(gone.isNull());
    // An empty job on the same worker, queued after the load, returns only after the load's answer
    // has been delivered.
    runTask(ledger->run([](LocalLedger&) {}));
    // No toast or error surfaced from the dropped answer.
    EXPECT_EQ(currentTopToast(), nullptr);
}

// The header's style sheet carries the palette's control fill and is rebuilt when the theme
// changes.
TEST_F(LedgerBooksTest, ThemeChangeRecoloursTheTableHeader) {
    seedBooks();
    LedgerBooksPage* page = openPage();
    const QString lightCss = page->generalTable()->view()->horizontalHeader()->styleSheet();
    EXPECT_TRUE(lightCss.contains(AppTheme::css(MacPalette::light().controlFill)));
    // The theme is applied to the window, not to the page, so the page must follow the change
    // itself.
    AppTheme::apply(root.get(), Brightness::dark, 1.0);
    const QString darkCss = page->generalTable()->view()->horizontalHeader()->styleSheet();
    EXPECT_TRUE(darkCss.contains(AppTheme::css(MacPalette::dark().controlFill))) << darkCss.toStdString();
}

TEST_F(LedgerBooksTest, CompanyChangeClearsTheSubjectAndPicksTheNewFirst) {
    seedBooks();
    // A second company whose lowest account code is 1001 and which has no 3001.
    addCompany("乙公司", "91B");
    voucher("91B", "2024-02", "2024-02-01", "借款", {line("2001", "短期借款", 1, "500"), line("1001", "库存现金", 0, "500")});
    LedgerBooksPage* page = openPage();
    LedgerBooksModel* m = page->model();
    page->tabChip(LedgerTab::detail)->click();
    ASSERT_TRUE(settle(page));
    // Opening the detail tab selects the first subject in the list.
    EXPECT_EQ(m->selectedSubject(), std::optional<std::string>(m->subjects().front().code));
    const int at = page->subjectBox()->findData(QStringLiteral("3001"));
    emit page->subjectBox()->activated(at);
    ASSERT_TRUE(settle(page));
    ASSERT_EQ(m->selectedSubject(), std::optional<std::string>("3001"));

    // Counted before the switch to show the switch starts a new load.
    const int loads = m->loadsStarted();
    selectCompany("乙公司", "91B");
    // The company change reaches the page asynchronously through the session.
    ASSERT_TRUE(waitFor([&] { return m->loadsStarted() > loads; }));
    ASSERT_TRUE(settle(page));
    // 3001 is not kept; the selection moves to the new company's first subject.
    EXPECT_EQ(m->selectedSubject(), std::optional<std::string>("1001"));
    EXPECT_EQ(m->subjects().front().code, "1001");
    // The same company again changes nothing.
    const int after = m->loadsStarted();
    selectCompany("乙公司", "91B");
    // Processes pending events so any reload the repeat would cause has a chance to start.
    drain();
    EXPECT_EQ(m->loadsStarted(), after);
}

// Exports hold only the filtered rows, and the suggested name drops spaces and turns characters
// such as ':' and '?' into '_'.
TEST_F(LedgerBooksTest, ExportWritesTheShownRowsUnderASafeName) {
    // Reading the workbook back needs openpyxl; without it the test is skipped.
    SKIP_WITHOUT_OPENPYXL();
    // The name holds a space, a colon and a question mark to exercise the file-name cleaning.
    seedBooks("杭州 岚舟:科技?有限公司");
    LedgerBooksPage* page = openPage();
    setRange(page, QStringLiteral("2024-01"), QStringLiteral("2024-03"));
    ASSERT_TRUE(settle(page));
    page->searchField()->setText(QStringLiteral("1002"));
    const auto shown = page->model()->shownGeneralRows();
    // The filter must hide some rows for the export to prove it writes only those shown.
    ASSERT_LT(shown.size(), page->model()->generalRows().size());

    // Given without an extension, so the written path gets .xlsx appended.
    dialogs.savePath = QString::fromStdString((out.path() / "books" / "总账").string());
    page->exportButton()->click();
    const QString written = dialogs.savePath + ".xlsx";
    // The button starts the export asynchronously; its toast names the path written.
    ASSERT_TRUE(waitFor([&] { return lastToast() == QStringLiteral("已导出到 ") + written; })) << lastToast().toStdString();
    ASSERT_EQ(dialogs.suggested.size(), 1u);
    EXPECT_EQ(dialogs.suggested[0], QStringLiteral("杭州岚舟_科技_有限公司_总账_2024-01至2024-03.xlsx"));

    std::ifstream in(written.toStdString(), std::ios::binary);
    const XlsxBytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto book = test::readXlsx(bytes);
    ASSERT_TRUE(book.has_value());
    EXPECT_EQ((*book)["sheets"], Json::array({"总账"}));
    // Inside the sheet the company name keeps its original characters.
    EXPECT_EQ(test::cellText(*book, "B1"), "杭州 岚舟:科技?有限公司");
    EXPECT_EQ(test::cellText(*book, "B3"), "2024-01 至 2024-03");
    // The header on row 5, then exactly the filtered rows.
    EXPECT_EQ(test::cellText(*book, "A5"), "科目编码");
    // Data rows start at row 6, in the order shown.
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(test::cellText(*book, "A" + std::to_string(6 + i)), shown[i].classId);
    // Nothing follows the last filtered row.
    EXPECT_EQ(test::cellText(*book, "A" + std::to_string(6 + shown.size())), "");

    // The detail ledger of 1002: the subject label, spaces dropped from the report name.
    clickCell(page->generalTable(), 0, 1);
    ASSERT_TRUE(settle(page));
    // Already ending in .xlsx, so the toast's path matches it unchanged.
    dialogs.savePath = QString::fromStdString((out.path() / "detail.xlsx").string());
    runTask(page->model()->exportExcel());
    ASSERT_EQ(dialogs.suggested.size(), 2u);
    EXPECT_EQ(dialogs.suggested[1], QStringLiteral("杭州岚舟_科技_有限公司_明细账_1002银行存款_2024-01至2024-03.xlsx"));
    EXPECT_EQ(lastToast(), QStringLiteral("已导出到 ") + dialogs.savePath);
    std::ifstream in2(dialogs.savePath.toStdString(), std::ios::binary);
    const XlsxBytes detailBytes{std::istreambuf_iterator<char>(in2), std::istreambuf_iterator<char>()};
    const auto detail = test::readXlsx(detailBytes);
    ASSERT_TRUE(detail.has_value());
    EXPECT_EQ((*detail)["sheets"], Json::array({"明细账"}));
    // The detail sheet names the subject in B4, puts its header on row 6 and starts with the
    // opening line on row 7.
    EXPECT_EQ(test::cellText(*detail, "B4"), "1002 银行存款");
    EXPECT_EQ(test::cellText(*detail, "A6"), "日期");
    EXPECT_EQ(test::cellText(*detail, "C7"), "期初余额");
}

// A cancelled dialog is silent; a failed write and an empty table each end in a toast.
TEST_F(LedgerBooksTest, ExportCancelledFailedOrEmpty) {
    seedBooks();
    LedgerBooksPage* page = openPage();
    QSignalSpy toasts(page->model(), &LedgerBooksModel::toast);

    // With an empty path the dialog was shown but no toast follows.
    dialogs.savePath.clear();  // cancelled
    runTask(page->model()->exportExcel());
    EXPECT_EQ(toasts.count(), 0);
    EXPECT_EQ(dialogs.suggested.size(), 1u);

    // A folder where the file should go: writing fails and says so.
    const fs::path blocker = out.path() / "taken";
    // A folder at the target path makes writing the file fail.
    fs::create_directories(blocker / "x.xlsx");
    dialogs.savePath = QString::fromStdString((blocker / "x.xlsx").string());
    runTask(page->model()->exportExcel());
    ASSERT_EQ(toasts.count(), 1);
    EXPECT_TRUE(toasts[0][0].toString().startsWith(QStringLiteral("导出失败："))) << toasts[0][0].toString().toStdString();

    // An empty table: nothing to export.
    page->searchField()->setText(QStringLiteral("没有这个科目"));
    EXPECT_EQ(page->panelMessage(), QStringLiteral("暂无数据"));
    EXPECT_FALSE(page->exportButton()->isEnabled());
    // Called directly, since the disabled button cannot be clicked.
    runTask(page->model()->exportExcel());
    ASSERT_EQ(toasts.count(), 2);
    EXPECT_EQ(toasts[1][0].toString(), QStringLiteral("暂无数据可导出"));
}

// The voucher number in the detail book opens a preview; trashed vouchers still preview, unknown
// ids get a missing-voucher dialog.
TEST_F(LedgerBooksTest, VoucherPreviewFromTheDetailLedgerAlsoForTrashedAndMissing) {
    seedBooks();
    LedgerBooksPage* page = openPage();
    LedgerBooksModel* m = page->model();
    // Any cell of the first row drills into 1002 over the default month, February.
    clickCell(page->generalTable(), 0, 0);  // 1002 over February
    ASSERT_TRUE(settle(page));
    int feb = -1;
    for (int r = 0; r < static_cast<int>(m->detailRows().size()); ++r)
        if (m->detailRows()[r].voucherId == febId) feb = r;
    ASSERT_GE(feb, 0);

    // Column 1 holds the voucher number link.
    clickCell(page->detailTable(), feb, 1);
    VoucherPreviewDialog* preview = nullptr;
    ASSERT_TRUE(waitFor([&] { return (preview = findDialog<VoucherPreviewDialog>()) != nullptr; }));
    EXPECT_EQ(preview->numberText(), QStringLiteral("记-1"));
    // Date, period and the review state, joined in one line.
    EXPECT_EQ(preview->metaText(), QStringLiteral("日期 2024-02-10 · 期间 2024-02 · 未审核"));
    EXPECT_EQ(preview->summaryText(), QStringLiteral("支付办公费"));
    ASSERT_EQ(preview->entriesTable()->entries().size(), 2u);
    // The line summaries appear because an entry has one.
    EXPECT_TRUE(preview->entriesTable()->withResume());
    EXPECT_EQ(VoucherEntriesTable::totalsOf(preview->entriesTable()->entries()).credit, 1200);
    // 80 % of the window, centred.
    EXPECT_EQ(preview->panelRect().width(), root->width() - 2 * (root->width() / 10));
    // A click outside the panel closes it.
    QTest::mouseClick(preview, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(waitFor([&] { return findDialog<VoucherPreviewDialog>() == nullptr; }));

    // Trashed: the ledger no longer lists it, the preview still opens.
    runTask(ledger->run([id = febId](LocalLedger& l) { l.moveVoucherToTrash(id, "测试"); }));
    page->openVoucherPreview(febId);
    ASSERT_TRUE(waitFor([&] { return (preview = findDialog<VoucherPreviewDialog>()) != nullptr; }));
    EXPECT_EQ(preview->numberText(), QStringLiteral("记-1"));
    preview->closeButton()->click();
    ASSERT_TRUE(waitFor([&] { return findDialog<VoucherPreviewDialog>() == nullptr; }));

    // No voucher has this id, so the missing-voucher dialog appears instead.
    page->openVoucherPreview(febId + 1000);
    VoucherMissingDialog* missing = nullptr;
    ASSERT_TRUE(waitFor([&] { return (missing = findDialog<VoucherMissingDialog>()) != nullptr; }));
    EXPECT_EQ(missing->windowTitle(), QStringLiteral("凭证"));
    EXPECT_EQ(missing->findChild<QLabel*>(QStringLiteral("message"))->text(), QStringLiteral("凭证不存在或已删除"));
    EXPECT_EQ(missing->closeButton()->label(), QStringLiteral("关闭"));
    missing->closeButton()->click();
    ASSERT_TRUE(waitFor([&] { return findDialog<VoucherMissingDialog>() == nullptr; }));
}

using LedgerBooksScreens = LedgerBooksTest;
// Saves screenshots of the general book, the detail book and the preview in both themes, plus a
// long voucher in light.
TEST_F(LedgerBooksScreens, BooksAndPreviewInBothThemes) {
    seedBooks("杭州岚舟科技有限公司");
    // Extra vouchers so the screenshots hold more than the seeded three.
    voucher(kLedgerBooksPageTax, "2024-02", "2024-02-18", "计提本月工资",
            {line("560202", "工资", 0, "23500.00", "管理人员工资"), line("2211", "应付职工薪酬", 1, "23500.00")});
    voucher(kLedgerBooksPageTax, "2024-03", "2024-03-25", "支付房租",
            {line("560203", "房租", 0, "6000"), line("100201", "工商银行", 1, "6000", "三月房租")});
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        const QString tag = b == Brightness::light ? QStringLiteral("light") : QStringLiteral("dark");
        LedgerBooksPage* page = openPage(b);
        setRange(page, QStringLiteral("2024-01"), QStringLiteral("2024-03"));
        ASSERT_TRUE(settle(page));
        // A short wait lets painting finish before the capture.
        QTest::qWait(50);
        EXPECT_TRUE(test::saveScreen(root.get(), "ledger_books_general_" + tag));
        clickCell(page->generalTable(), 0, 0);
        ASSERT_TRUE(settle(page));
        QTest::qWait(50);
        EXPECT_TRUE(test::saveScreen(root.get(), "ledger_books_detail_" + tag));
        // Widened to the full shell size so the preview's screenshot covers the whole window.
        root->resize(1200, 780);  // the preview covers the whole window, sidebar included
        page->openVoucherPreview(febId);
        QTest::qWait(50);
        EXPECT_TRUE(test::saveScreen(root.get(), "ledger_books_preview_" + tag));
        // Closed only if it actually opened, so a failed opening does not crash the loop.
        if (auto* d = findDialog<VoucherPreviewDialog>()) d->reject();
        QTest::qWait(20);
        if (b == Brightness::light) {  // a long voucher scrolls down inside the panel
            std::vector<LocalVoucherEntry> lines;
            // Twelve debit and credit pairs, 24 entries, enough to overflow the panel.
            for (int i = 1; i <= 12; ++i) {
                lines.push_back(line("560201", "办公费", 0, std::to_string(i * 100), "第" + std::to_string(i) + "笔采购"));
                lines.push_back(line("100201", "工商银行", 1, std::to_string(i * 100)));
            }
            const int64_t longId = voucher(kLedgerBooksPageTax, "2024-03", "2024-03-28", "汇总报销", lines);
            page->openVoucherPreview(longId);
            QTest::qWait(50);
            EXPECT_TRUE(test::saveScreen(root.get(), "ledger_books_preview_long_" + tag));
            if (auto* d = findDialog<VoucherPreviewDialog>()) d->reject();
            QTest::qWait(20);
        }
        // Destroys the window and its page before the other theme opens a new one.
        root.reset();
    }
}

}  // namespace
}  // namespace tavrino
