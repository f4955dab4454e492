// The financial reports page and its export against a real ledger file: which statement is built
// for the chosen period, the search, the load states, overlapping loads, and the workbook written
// where the (stand-in) save dialog says, read back with openpyxl.
#include <gtest/gtest.h>

#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QScrollBar>
#include <QVBoxLayout>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "../../../local/xlsx_readback.h"
#include "ui/pages/books/financial_reports_page.h"
#include "ui/pages/books/report_export_dialog.h"
#include "ui/shell_fixture.h"
#include "widgets/file_picking.h"
#include "widgets/mac_button.h"
#include "widgets/mac_icon_button.h"
#include "widgets/sticky_header_table.h"
#include "ui/screens.h"

namespace tavrino {
namespace {

namespace fs = std::filesystem;
using test::runTask;

constexpr const char* kFinancialReportsPageTax = "91330100MA2RPT0001";

// File dialogs installed for the whole fixture. The open calls answer with nothing, and a save
// answers with whatever `savePath` holds at the moment of the call, so a test can change it
// between exports. `suggested` keeps every name the page proposed, in call order.
class ReportSavingDialogs : public FileDialogs {
public:
    QString savePath;  // empty: the user cancels
    std::vector<QString> suggested;
    QCoro::Task<QStringList> openFiles(QString, bool, std::optional<TypeGroup>) override { co_return QStringList(); }
    QCoro::Task<QString> openFolder(QString) override { co_return QString(); }
    // Each save records the proposed file name first. An empty `savePath` then sends the page down
    // its cancelled-save path, after the name was already recorded.
    QCoro::Task<QString> saveFile(QString, TypeGroup, QString suggestedName) override {
        suggested.push_back(suggestedName);
        QString out = savePath;
        co_return out;
    }
};

// One voucher line. In the postings below, side 0 marks the lines whose amounts together equal the
// side-1 lines of the same voucher; for example, 11300 = 10000 + 1300 in the May sale.
LocalVoucherEntry reportLine(const std::string& code, const std::string& name, int side, const std::string& amount) {
    LocalVoucherEntry e;
    e.class_id = code;
    e.class_name = name;
    e.class_side = side;
    e.amount = amount;
    return e;
}

// Each test gets a fresh ledger with the same postings. The company is added but left unselected,
// so a test chooses whether a company is selected before the page opens.
class ReportsPageTest : public test::ShellFixture {
protected:
    // The dialogs go in before any page exists, so every export reaches them. The session period
    // 2024-05 is where the page's month, quarter 2 and year 2024 start.
    void SetUp() override {
        FileDialogs::install(&dialogs);
        session.setPeriod("2024-05");
        addCompany("杭州岚舟科技有限公司", kFinancialReportsPageTax, "一般纳税人");
        // A small year of books: capital, a loan, sales, costs and expenses.
        post("2023-12", "2023-12-20", "收到投资款", {reportLine("1002", "银行存款", 0, "200000"), reportLine("4001", "实收资本", 1, "200000")});
        // This December 2023 revenue of 5000 is what the year statement later shows in its
        // previous-year column.
        post("2023-12", "2023-12-28", "确认收入", {reportLine("1002", "银行存款", 0, "5000"), reportLine("5001", "主营业务收入", 1, "5000")});
        post("2024-02", "2024-02-10", "取得短期借款", {reportLine("1002", "银行存款", 0, "50000"), reportLine("2001", "短期借款", 1, "50000")});
        // The sale credits 10000 of revenue and 1300 of output tax against 11300 receivable. The
        // 10000 is the only 2024 revenue, so the May year-to-date revenue is 10000.00.
        post("2024-05", "2024-05-08", "销售商品", {reportLine("1122", "应收账款", 0, "11300"), reportLine("5001", "主营业务收入", 1, "10000"),
                                                   reportLine("2221001", "应交税费-销项税额", 1, "1300")});
        post("2024-05", "2024-05-12", "收回货款", {reportLine("1002", "银行存款", 0, "11300"), reportLine("1122", "应收账款", 1, "11300")});
        post("2024-05", "2024-05-20", "结转成本", {reportLine("5401", "主营业务成本", 0, "6000"), reportLine("1405", "库存商品", 1, "6000")});
        // 1234.56 is the one amount that contains no "0.00", which the search test relies on.
        post("2024-05", "2024-05-25", "支付办公费", {reportLine("5602001", "管理费用-办公费", 0, "1234.56"), reportLine("1002", "银行存款", 1, "1234.56")});
    }
    // Uninstalling keeps later code from reaching `dialogs` after the fixture that owns it is
    // destroyed.
    void TearDown() override { FileDialogs::install(nullptr); }

    // The insert runs through the ledger's `run` and `runTask` waits for it. The lambda captures
    // copies of the arguments because it is handed to the ledger rather than called here.
    void post(const std::string& period, const std::string& date, const std::string& summary, std::vector<LocalVoucherEntry> lines) {
        runTask(ledger->run([=](LocalLedger& l) { l._insertManualVoucher(kFinancialReportsPageTax, period, date, summary, lines, 0); }));
    }
    void selectCompany() {
        CompanyItem c;
        c.company_name = "杭州岚舟科技有限公司";
        c.tax_id = kFinancialReportsPageTax;
        session.selectCompany(c);
    }
    // The page in a themed window, after its first loads.
    std::unique_ptr<ReportsPage> openPage(QWidget* root) {
        // The page is parented to `root` and also returned owned by a unique_ptr. Resetting that
        // pointer deletes the page early, which the export test uses to close a page while its
        // dialog is open.
        auto page = std::make_unique<ReportsPage>(ReportsDeps{*ledger, session}, root);
        root->layout()->addWidget(page.get());
        root->show();
        // Toast recording is connected before the first loads settle, so toasts from those loads
        // are kept too.
        connect(page.get());
        // A page with a company already selected starts two loads and one without a company starts
        // one, as the tests below count.
        EXPECT_TRUE(settled(page.get(), session.selectedCompany() ? 2 : 1));
        return page;
    }
    std::unique_ptr<QWidget> themedRoot(Brightness b = Brightness::light) {
        auto root = window(b);
        root->resize(968, 728);
        auto* layout = new QVBoxLayout(root.get());
        layout->setContentsMargins(0, 0, 0, 0);
        return root;
    }
    // The connection's context is the page, so recording stops when that page is deleted.
    void connect(ReportsPage* page) {
        QObject::connect(page->model(), &ReportsPageModel::toast, page, [this](const QString& m) { toasts.push_back(m); });
    }
    // Every load started so far (at least `started`) has ended.
    bool settled(ReportsPage* page, int started = 0) {
        // The page has settled once the counter has reached `started`, every started load has
        // ended and none is running. `waitFor` polls this until it holds or gives up.
        return waitFor([&] {
            const ReportsPageModel* m = page->model();
            return m->loadsStarted() >= started && m->loadsEnded() == m->loadsStarted() && !m->loading();
        });
    }
    // The count taken before the click only sets the floor, so a click that starts no load settles
    // at once. Tests that need a new load check `loadsStarted` themselves.
    bool clickAndSettle(ReportsPage* page, QAbstractButton* b) {
        const int before = page->model()->loadsStarted();
        b->click();
        return settled(page, before);
    }
    // Both helpers read the view's model, so they see the rows on screen after the search filter
    // and not the statement's full line list.
    static QString header(ReportsPage* page, int column) {
        return page->table()->view()->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    static QString cell(ReportsPage* page, int row, int column) {
        auto* m = page->table()->view()->model();
        return m->data(m->index(row, column)).toString();
    }
    // The lookup is by printed row number, not by position. It throws when no line has that
    // number, so a missing line fails the test instead of reading past the list.
    static const IncomeStatementLine& lineNo(const std::vector<IncomeStatementLine>& lines, int no) {
        for (const auto& l : lines)
            if (l.rowNo == no) return l;
        throw std::runtime_error("no line");
    }

    ReportSavingDialogs dialogs;
    std::vector<QString> toasts;
    // `out` is a temporary folder for exported workbooks and for the unwritable path in the
    // failing export.
    test::TempDir out;
};

TEST_F(ReportsPageTest, PeriodFromTheSessionAndTheStatementOfEachGranularity) {
    selectCompany();
    auto root = themedRoot();
    auto page = openPage(root.get());
    ReportsPageModel* m = page->model();
    // A company already selected loads twice after the first frame.
    EXPECT_EQ(m->loadsStarted(), 2);
    EXPECT_EQ(m->month(), "2024-05");
    EXPECT_EQ(m->year(), 2024);
    EXPECT_EQ(m->quarter(), 2);
    EXPECT_EQ(m->anchor(), "2024-05");
    ASSERT_TRUE(m->incomeStatement());
    EXPECT_EQ(m->incomeStatement()->title, "利润表月报");
    EXPECT_EQ(page->subtitleLabel()->text(), QStringLiteral("杭州岚舟科技有限公司 · 利润表月报 · 2024年5月"));
    EXPECT_TRUE(page->showsTable());
    EXPECT_EQ(page->captionForm()->text(), QStringLiteral("会小企02表"));
    EXPECT_EQ(page->captionPeriod()->text(), QStringLiteral("2024年5月 · 单位：元"));
    EXPECT_EQ(header(page.get(), 3), QStringLiteral("本月金额"));
    EXPECT_EQ(cell(page.get(), 0, 2), QStringLiteral("10000.00"));  // year to date: May only in 2024
    // The income statement keeps a minimum table width of 560, whereas the balance sheet below
    // gives 0 and lets its names shrink.
    EXPECT_EQ(page->table()->minWidth(), 560);
    EXPECT_TRUE(page->exportButton()->isEnabled());

    // A month chosen in month mode moves neither the year nor the quarter.
    prompter.pickAnswers.push_back("2023-11");
    runTask(page->monthField()->openPicker());
    ASSERT_TRUE(settled(page.get()));
    EXPECT_EQ(prompter.picks.back().title, QStringLiteral("选择年月"));
    EXPECT_EQ(prompter.picks.back().initialPeriod, "2024-05");
    EXPECT_EQ(m->incomeStatement()->periodLabel, "2023年11月");

    // Quarter mode keeps quarter 2 taken from May, so the anchor becomes that quarter's last
    // month, 2024-06.
    ASSERT_TRUE(clickAndSettle(page.get(), page->granularityChip(ReportGranularity::quarter)));
    EXPECT_EQ(m->anchor(), "2024-06");
    EXPECT_EQ(m->incomeStatement()->title, "利润表季报");
    EXPECT_EQ(m->incomeStatement()->periodLabel, "2024年第2季度");
    EXPECT_TRUE(page->quarterChip(2)->selected());
    EXPECT_FALSE(page->monthField()->isVisibleTo(page.get()));

    // Year mode anchors on December of 2024. The period column then holds the previous year
    // instead of the current month.
    ASSERT_TRUE(clickAndSettle(page.get(), page->granularityChip(ReportGranularity::year)));
    EXPECT_EQ(m->anchor(), "2024-12");
    EXPECT_EQ(m->incomeStatement()->title, "利润表年报");
    EXPECT_EQ(header(page.get(), 3), QStringLiteral("上年金额"));
    // The previous year's sales in the period column.
    EXPECT_EQ(cell(page.get(), 0, 3), QStringLiteral("5000.00"));

    // Clicking the current granularity or type builds nothing; a quarter chip always builds.
    const int loads = m->loadsStarted();
    page->granularityChip(ReportGranularity::year)->click();
    page->typeChip(FinancialReportType::income)->click();
    EXPECT_EQ(m->loadsStarted(), loads);  // a load would be queued: the exact count below pins it
    // The two clicks start one load each (the granularity change and the quarter chip), although
    // quarter 2 was already selected, hence `loads + 2`.
    ASSERT_TRUE(clickAndSettle(page.get(), page->granularityChip(ReportGranularity::quarter)));
    ASSERT_TRUE(clickAndSettle(page.get(), page->quarterChip(2)));
    EXPECT_EQ(m->loadsStarted(), loads + 2);
    // The stepper moves the year from 2024 to 2023 while quarter 2 stays, giving the second
    // quarter of 2023.
    ASSERT_TRUE(clickAndSettle(page.get(), page->yearStepper()->previousButton()));
    EXPECT_EQ(m->incomeStatement()->periodLabel, "2023年第2季度");

    // The model keeps a single statement, so building the cash-flow statement drops the income
    // statement.
    ASSERT_TRUE(clickAndSettle(page.get(), page->typeChip(FinancialReportType::cashFlow)));
    ASSERT_TRUE(m->cashFlowStatement());
    EXPECT_FALSE(m->incomeStatement());
    EXPECT_EQ(m->cashFlowStatement()->title, "现金流量表季报");
    EXPECT_EQ(page->captionForm()->text(), QStringLiteral("会小企03表"));
    // Month mode still holds 2023-11 from the picker above. That is why the balance sheet built
    // next ends on 2023-11-30.
    ASSERT_TRUE(clickAndSettle(page.get(), page->granularityChip(ReportGranularity::month)));
    EXPECT_EQ(m->cashFlowStatement()->title, "现金流量表");
    EXPECT_EQ(header(page.get(), 3), QStringLiteral("本期金额"));

    ASSERT_TRUE(clickAndSettle(page.get(), page->typeChip(FinancialReportType::balance)));
    ASSERT_TRUE(m->balanceSheet());
    EXPECT_EQ(m->balanceSheet()->endDate, "2023-11-30");
    EXPECT_EQ(page->subtitleLabel()->text(), QStringLiteral("杭州岚舟科技有限公司 · 资产负债表 · 2023-11-30"));
    EXPECT_EQ(page->table()->view()->model()->columnCount(), 8);
    EXPECT_EQ(page->table()->minWidth(), 0);  // the names give way before the table scrolls sideways
    EXPECT_EQ(page->captionPeriod()->text(), QStringLiteral("2023-11-30 · 单位：元"));

    // Amount columns share one width, and amounts sit on the right.
    const auto& w = page->table()->columnWidths();
    // Columns 2 and 7 are the amount columns of the left and right halves of the balance sheet.
    EXPECT_EQ(w.at(2).value, w.at(7).value);
    EXPECT_GE(w.at(2).value, 80);
    auto* tm = page->table()->view()->model();
    // The role may carry vertical flags as well, so only the horizontal bit is compared.
    EXPECT_EQ(tm->data(tm->index(1, 2), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight, Qt::AlignRight);
}

TEST_F(ReportsPageTest, SearchNarrowsTheRowsOnScreen) {
    selectCompany();
    auto root = themedRoot();
    auto page = openPage(root.get());
    ReportsPageModel* m = page->model();
    const size_t all = m->incomeStatement()->lines.size();

    // A substring of the amounts as shown: 0.00 matches zero lines and 10000.00 alike, not 1234.56.
    page->searchField()->setText(QStringLiteral(" 0.00 "));
    // The surrounding spaces in the search text do not stop it from matching, so fewer lines show
    // than the statement holds but the first line still does.
    EXPECT_LT(m->shownLines().size(), all);
    EXPECT_EQ(m->shownLines().at(0).rowNo, 1);
    for (const auto& l : m->shownLines()) EXPECT_NE(l.rowNo, 14);
    page->searchField()->setText(QStringLiteral("1234.56"));
    ASSERT_FALSE(m->shownLines().empty());
    // The exact comparison with 1234.56 holds because the posted amount and this literal are the
    // same decimal.
    for (const auto& l : m->shownLines()) EXPECT_TRUE(l.ytdAmount == 1234.56 || l.periodAmount == 1234.56) << l.name;
    page->searchField()->setText(QStringLiteral("一、营业收入"));
    ASSERT_EQ(m->shownLines().size(), 1u);
    EXPECT_EQ(m->shownLines()[0].rowNo, 1);
    page->searchField()->setText(QStringLiteral("没有这一行"));
    // A search that matches nothing shows the empty text but leaves export enabled, since the
    // export writes the whole statement anyway.
    EXPECT_TRUE(page->showsEmptyText());
    EXPECT_TRUE(page->exportButton()->isEnabled());

    // The search stays across loads and type changes; the cash-flow headings (row 0, zero
    // amounts) match "0.00".
    page->searchField()->setText(QStringLiteral("0.00"));
    ASSERT_TRUE(clickAndSettle(page.get(), page->typeChip(FinancialReportType::cashFlow)));
    bool heading = false;
    for (const auto& l : m->shownLines()) heading = heading || l.rowNo == 0;
    EXPECT_TRUE(heading);
    // The heading's index among the shown lines is found first, because the cell helper reads
    // on-screen rows.
    const int headingRow = [&] {
        for (int i = 0; i < static_cast<int>(m->shownLines().size()); ++i)
            if (m->shownLines()[i].rowNo == 0) return i;
        return -1;
    }();
    // The heading's cell stays blank even though its zero amounts matched "0.00" in the search.
    EXPECT_EQ(cell(page.get(), headingRow, 2), QString());

    // Balance sheet: names and row numbers only.
    page->searchField()->setText(QStringLiteral("1"));
    ASSERT_TRUE(clickAndSettle(page.get(), page->typeChip(FinancialReportType::balance)));
    ASSERT_FALSE(m->shownRows().empty());
    EXPECT_LT(m->shownRows().size(), m->balanceSheet()->rows.size());
    for (const auto& r : m->shownRows()) {
        // Each shown row must contain a "1" in one of its two row numbers or two names.
        // `std::to_string` turns the row numbers into digits for that check.
        const bool hit = std::to_string(r.leftRowNo).find('1') != std::string::npos ||
                         std::to_string(r.rightRowNo).find('1') != std::string::npos ||
                         r.leftName.find('1') != std::string::npos || r.rightName.find('1') != std::string::npos;
        EXPECT_TRUE(hit) << r.leftName << " / " << r.rightName;
    }
    page->searchButton()->click();
    page->searchField()->setText(QStringLiteral("250000.00"));
    // Amounts are not searched in the balance sheet, so this figure finds no row.
    EXPECT_TRUE(m->shownRows().empty());
    EXPECT_TRUE(page->showsEmptyText());
    EXPECT_TRUE(page->exportButton()->isEnabled());
    page->searchField()->clear();
    // Clearing the search brings back every row of the sheet.
    EXPECT_EQ(m->shownRows().size(), m->balanceSheet()->rows.size());
}

TEST_F(ReportsPageTest, NoCompanyThenAnotherCompanyThenTheSameOne) {
    auto root = themedRoot();
    auto page = openPage(root.get());
    ReportsPageModel* m = page->model();
    EXPECT_EQ(m->loadsStarted(), 1);
    EXPECT_EQ(page->subtitleLabel()->text(), QStringLiteral("财务报表"));
    EXPECT_EQ(page->errorLabel()->text(), QStringLiteral("请先选择企业"));
    EXPECT_FALSE(page->errorLabel()->isHidden());
    EXPECT_TRUE(page->showsEmptyText());
    EXPECT_FALSE(page->exportButton()->isEnabled());

    selectCompany();
    ASSERT_TRUE(settled(page.get(), 2));
    EXPECT_EQ(m->loadsStarted(), 2);
    EXPECT_TRUE(page->errorLabel()->isHidden());
    EXPECT_TRUE(page->showsTable());
    // Selecting the same company again starts no load, so the count stays at two.
    selectCompany();
    EXPECT_EQ(m->loadsStarted(), 2);

    // Deselecting clears every statement, in the one load after the two above.
    session.selectCompany(std::nullopt);
    ASSERT_TRUE(settled(page.get(), 3));
    EXPECT_EQ(m->loadsStarted(), 3);
    EXPECT_FALSE(m->incomeStatement());
    EXPECT_EQ(page->errorLabel()->text(), QStringLiteral("请先选择企业"));
    // Exporting without a company only toasts; no dialog is opened.
    runTask(m->exportExcel());
    EXPECT_EQ(toasts, (std::vector<QString>{"请先选择企业"}));
    EXPECT_EQ(page->exportDialog(), nullptr);
}

TEST_F(ReportsPageTest, FailedLoadsKeepTheStatementUnderTheErrorLine) {
    selectCompany();
    auto root = themedRoot();
    auto page = openPage(root.get());
    ReportsPageModel* m = page->model();
    ASSERT_TRUE(clickAndSettle(page.get(), page->typeChip(FinancialReportType::balance)));
    const std::string endDate = m->balanceSheet()->endDate;

    // After closing the database the next load fails. Once that load fails, the error line appears
    // while the previously built balance sheet stays in the table.
    runTask(ledger->run([](LocalLedger& l) { l.closeDatabase(); }));
    prompter.pickAnswers.push_back("2024-03");
    runTask(page->monthField()->openPicker());
    ASSERT_TRUE(settled(page.get()));
    EXPECT_EQ(m->errorText(), std::optional<QString>(QStringLiteral("本地账本操作失败")));
    EXPECT_FALSE(page->errorLabel()->isHidden());
    ASSERT_TRUE(m->balanceSheet());
    EXPECT_EQ(m->balanceSheet()->endDate, endDate);
    EXPECT_TRUE(page->showsTable());
    // Reopening lets the rest of the test and the fixture's teardown use the ledger again.
    runTask(ledger->run([](LocalLedger& l) { l.reopenDatabase(); }));

    // A year before 1000 reaches the builder, which refuses it.
    ASSERT_TRUE(clickAndSettle(page.get(), page->granularityChip(ReportGranularity::year)));
    EXPECT_FALSE(m->errorText());
    // Setting year 1000 directly is accepted and built, ending on 1000-12-31. Stepping back to 999
    // is refused and keeps that sheet.
    m->setYear(1000);
    ASSERT_TRUE(settled(page.get()));
    EXPECT_EQ(m->balanceSheet()->endDate, "1000-12-31");
    ASSERT_TRUE(clickAndSettle(page.get(), page->yearStepper()->previousButton()));
    EXPECT_EQ(m->year(), 999);
    EXPECT_EQ(m->errorText(), std::optional<QString>(QStringLiteral("请选择有效的会计期间")));
    EXPECT_EQ(m->balanceSheet()->endDate, "1000-12-31");
}

TEST_F(ReportsPageTest, NewestLoadWins) {
    selectCompany();
    auto root = themedRoot();
    auto page = openPage(root.get());
    ReportsPageModel* m = page->model();

    // Hold the ledger so that two loads queue behind each other, the older one finishing first.
    std::atomic<bool> release{false};
    // The queued task spins on the ledger's side until `release`, so both loads started below wait
    // behind it.
    auto hold = ledger->run([&release](LocalLedger&) {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    const int before = m->loadsStarted();
    m->setMonth("2024-03");                                 // income, 2024-03
    page->typeChip(FinancialReportType::balance)->click();  // balance, 2024-03
    bool staleShown = false;
    bool spinnerGap = false;
    // This is connected after both loads were queued. It flags any change that shows the older
    // income statement for March, or any moment with no load running and no balance sheet.
    QObject::connect(m, &ReportsPageModel::changed, page.get(), [&] {
        if (m->incomeStatement() && m->incomeStatement()->periodLabel == "2024年3月") staleShown = true;
        if (!m->loading() && !m->balanceSheet()) spinnerGap = true;
    });
    EXPECT_TRUE(page->showsSpinner());
    EXPECT_FALSE(page->exportButton()->isEnabled());
    release = true;
    // `runTask` waits for the holding task to finish once it is released.
    runTask(std::move(hold));
    // Both queued loads must have ended before the flags are read.
    ASSERT_TRUE(settled(page.get(), before + 2));
    EXPECT_FALSE(staleShown);
    EXPECT_FALSE(spinnerGap);
    ASSERT_TRUE(m->balanceSheet());
    EXPECT_EQ(m->balanceSheet()->endDate, "2024-03-31");
    EXPECT_TRUE(page->showsTable());
}

TEST_F(ReportsPageTest, ExportByYearWritesTheWorkbookAndShowsItsPeriod) {
    // The workbook is read back through openpyxl, so the test is skipped where that is not
    // available.
    SKIP_WITHOUT_OPENPYXL();
    selectCompany();
    auto root = themedRoot();
    auto page = openPage(root.get());
    ReportsPageModel* m = page->model();
    // The search is set before exporting, to show that the workbook holds the whole statement and
    // that the search survives the export.
    page->searchField()->setText(QStringLiteral("营业"));
    dialogs.savePath = QString::fromStdString((out / "导出" / "利润表").string());  // no extension, folder missing

    page->exportButton()->click();
    ASSERT_TRUE(waitFor([&] { return page->exportDialog() != nullptr; }));
    ReportExportDialog* d = page->exportDialog();
    EXPECT_EQ(d->titleLabel()->text(), QStringLiteral("导出利润表"));
    EXPECT_TRUE(d->granularityChip(ReportGranularity::month)->selected());
    EXPECT_EQ(d->month(), "2024-05");
    EXPECT_EQ(d->previewLabel()->text(), QStringLiteral("将导出：利润表 · 2024年5月"));
    d->granularityChip(ReportGranularity::quarter)->click();
    EXPECT_EQ(d->previewLabel()->text(), QStringLiteral("将导出：利润表 · 2024年第2季度"));
    d->granularityChip(ReportGranularity::year)->click();
    // Year mode starts at the page's 2024, and one step back gives 2023.
    d->yearStepper()->previousButton()->click();
    EXPECT_EQ(d->previewLabel()->text(), QStringLiteral("将导出：利润表 · 2023年度"));
    // Nothing on the page moved yet.
    EXPECT_EQ(m->granularity(), ReportGranularity::month);
    d->exportButton()->click();

    ASSERT_TRUE(waitFor([&] { return !toasts.empty(); }));
    // The page appends ".xlsx" to the chosen path and creates the missing folder. The toast names
    // the full written path.
    const QString written = dialogs.savePath + ".xlsx";
    EXPECT_EQ(toasts, (std::vector<QString>{QStringLiteral("已导出到 ") + written}));
    // The proposed file name joins the company, the yearly title and the chosen year.
    EXPECT_EQ(dialogs.suggested, (std::vector<QString>{QStringLiteral("杭州岚舟科技有限公司_利润表年报_2023年度.xlsx")}));

    std::ifstream in(written.toStdString(), std::ios::binary);
    const XlsxBytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto book = test::readXlsx(bytes);
    ASSERT_TRUE(book);
    EXPECT_EQ((*book)["sheets"], Json::array({"利润表年报"}));
    std::string all;
    // Cell texts are joined with "|" so that a search cannot match across two neighbouring cells.
    for (const auto& [ref, c] : (*book)["cells"].items()) all += test::cellText(*book, ref) + "|";
    EXPECT_NE(all.find("杭州岚舟科技有限公司"), std::string::npos);
    EXPECT_NE(all.find("上年金额"), std::string::npos);
    EXPECT_NE(all.find("2023年度"), std::string::npos);
    EXPECT_NE(all.find("营业外支出"), std::string::npos);  // the whole statement, whatever the search

    // The page shows the exported statement and period; the search still filters it.
    EXPECT_EQ(m->granularity(), ReportGranularity::year);
    EXPECT_EQ(m->year(), 2023);
    EXPECT_EQ(m->month(), "2024-05");
    EXPECT_EQ(m->quarter(), 2);
    EXPECT_EQ(m->incomeStatement()->periodLabel, "2023年度");
    EXPECT_EQ(header(page.get(), 3), QStringLiteral("上年金额"));
    EXPECT_LT(m->shownLines().size(), m->incomeStatement()->lines.size());
    EXPECT_EQ(page->searchField()->text(), QStringLiteral("营业"));
}

TEST_F(ReportsPageTest, ExportBalanceByQuarterCancelledAndFailing) {
    selectCompany();
    auto root = themedRoot();
    auto page = openPage(root.get());
    ReportsPageModel* m = page->model();
    ASSERT_TRUE(clickAndSettle(page.get(), page->typeChip(FinancialReportType::balance)));

    // The ASSERT inside the lambda only returns from the lambda, so a missing dialog fails the
    // test without stopping it.
    auto chooseFirstQuarter = [&] {
        page->exportButton()->click();
        ASSERT_TRUE(waitFor([&] { return page->exportDialog() != nullptr; }));
        ReportExportDialog* d = page->exportDialog();
        d->granularityChip(ReportGranularity::quarter)->click();
        d->quarterChip(1)->click();
        EXPECT_EQ(d->previewLabel()->text(), QStringLiteral("将导出：资产负债表 · 2024年第1季度"));
        d->exportButton()->click();
    };

    // Closing the page while its dialog is open: the export ends without a word.
    {
        // A second page on the same root. Resetting it deletes the page, and its open dialog goes
        // with it.
        auto other = openPage(root.get());
        other->exportButton()->click();
        ASSERT_TRUE(waitFor([&] { return other->exportDialog() != nullptr; }));
        QPointer<ReportExportDialog> open = other->exportDialog();
        other.reset();
        EXPECT_TRUE(open.isNull());
        drain();
        EXPECT_TRUE(toasts.empty());
        EXPECT_TRUE(dialogs.suggested.empty());
    }

    // "取消" in the dialog: nothing changes, no toast.
    const int exports = m->exportsEnded();
    page->exportButton()->click();
    ASSERT_TRUE(waitFor([&] { return page->exportDialog() != nullptr; }));
    page->exportDialog()->cancelButton()->click();
    ASSERT_TRUE(waitFor([&] { return page->exportDialog() == nullptr && m->exportsEnded() == exports + 1; }));
    EXPECT_TRUE(toasts.empty());
    EXPECT_EQ(m->granularity(), ReportGranularity::month);
    EXPECT_EQ(m->balanceSheet()->endDate, "2024-05-31");

    // Cancelling the save: no toast, but the page already shows the chosen period.
    chooseFirstQuarter();
    // `savePath` is still empty here, so the save is cancelled after the name was proposed. The
    // page has already switched to quarter 1 by then.
    ASSERT_TRUE(waitFor([&] { return dialogs.suggested.size() == 1 && m->exportsEnded() == exports + 2; }));
    EXPECT_TRUE(toasts.empty());
    // A balance sheet's proposed file name uses its end date instead of a period label.
    EXPECT_EQ(dialogs.suggested[0], QStringLiteral("杭州岚舟科技有限公司_资产负债表_2024-03-31.xlsx"));
    EXPECT_EQ(m->granularity(), ReportGranularity::quarter);
    EXPECT_EQ(m->quarter(), 1);
    EXPECT_EQ(m->balanceSheet()->endDate, "2024-03-31");
    EXPECT_EQ(page->captionPeriod()->text(), QStringLiteral("2024-03-31 · 单位：元"));

    // A file that cannot be written: the failure in a toast, the statement stays shown.
    const fs::path blocker = out / "blocker";
    // `blocker` is a regular file, so no folder can be created under it and the write fails.
    std::ofstream(blocker) << "x";
    dialogs.savePath = QString::fromStdString((blocker / "报表.xlsx").string());
    chooseFirstQuarter();
    ASSERT_TRUE(waitFor([&] { return !toasts.empty(); }));
    EXPECT_TRUE(toasts[0].startsWith(QStringLiteral("导出失败："))) << toasts[0].toStdString();

    // A ledger that is not open: the failure, and the page keeps what it showed.
    toasts.clear();
    // Moving to quarter 2 first shows that a failed export for quarter 1 leaves the page on
    // quarter 2.
    ASSERT_TRUE(clickAndSettle(page.get(), page->quarterChip(2)));
    runTask(ledger->run([](LocalLedger& l) { l.closeDatabase(); }));
    chooseFirstQuarter();
    ASSERT_TRUE(waitFor([&] { return !toasts.empty(); }));
    EXPECT_EQ(toasts, (std::vector<QString>{QStringLiteral("导出失败：本地账本操作失败")}));
    EXPECT_EQ(m->quarter(), 2);
    EXPECT_EQ(m->balanceSheet()->endDate, "2024-06-30");
    runTask(ledger->run([](LocalLedger& l) { l.reopenDatabase(); }));
}

TEST_F(ReportsPageTest, ExportDialogRefusesAnInvalidYear) {
    ReportExportSeed seed;
    seed.type = FinancialReportType::cashFlow;
    seed.granularity = ReportGranularity::year;
    seed.month = "2024-05";
    seed.year = 1000;
    seed.quarter = 3;
    auto root = themedRoot();
    // The dialog is built from a seed without any page, with year 1000 in year mode.
    auto* d = new ReportExportDialog(seed, root.get());
    EXPECT_EQ(d->previewLabel()->text(), QStringLiteral("将导出：现金流量表 · 1000年度"));
    d->yearStepper()->previousButton()->click();
    // Year 999 is refused, so the preview shows a dash, and Return then yields no choice.
    EXPECT_EQ(d->previewLabel()->text(), QStringLiteral("将导出：现金流量表 · —"));
    QTest::keyClick(d, Qt::Key_Return);
    EXPECT_FALSE(d->choice());
    // Each mode keeps its own value.
    d->granularityChip(ReportGranularity::quarter)->click();
    EXPECT_TRUE(d->quarterChip(3)->selected());
    d->granularityChip(ReportGranularity::month)->click();
    EXPECT_EQ(d->previewLabel()->text(), QStringLiteral("将导出：现金流量表 · 2024年5月"));
    // The keypad Enter accepts like Return. The month mode kept 2024-05 from the seed, so the
    // choice is that month.
    QTest::keyClick(d, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(d->choice(), (std::optional<ReportPeriodChoice>(ReportPeriodChoice{"2024-05", ReportGranularity::month})));
}

TEST(ReportsAnchor, AnchorsAndAmountTexts) {
    // In month mode only the month text counts, so "2024/3" becomes 2024-03 whatever the year and
    // quarter.
    EXPECT_EQ(reportAnchor(ReportGranularity::month, "2024/3", 1999, 1), "2024-03");
    EXPECT_EQ(reportAnchor(ReportGranularity::month, "word", 2024, 1), "");
    // Quarter 3 anchors on its last month, September. Year mode anchors on December, and year 999
    // is not padded.
    EXPECT_EQ(reportAnchor(ReportGranularity::quarter, "", 2024, 3), "2024-09");
    EXPECT_EQ(reportAnchor(ReportGranularity::year, "", 999, 1), "999-12");
    EXPECT_EQ(reportAmountText(0), "0.00");
    // Negative zero prints as 0.00, and every amount gets two decimals.
    EXPECT_EQ(reportAmountText(-0.0), "0.00");
    EXPECT_EQ(reportAmountText(-1234567.5), "-1234567.50");
}

// The page with filled statements in both brightnesses, for a person to look at; the balance
// sheet never scrolls sideways.
using ReportsPageLayout = ReportsPageTest;
TEST_F(ReportsPageLayout, StatementsInBothThemes) {
    {
        auto root = themedRoot();
        auto page = openPage(root.get());
        // The short wait lets the page paint before the screenshot is taken.
        QTest::qWait(30);
        EXPECT_TRUE(test::saveScreen(root.get(), QStringLiteral("reports_no_company_light")));
    }
    // The company is selected only after the first scope has destroyed its page, so that
    // screenshot shows the no-company state.
    selectCompany();
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        auto root = themedRoot(b);
        auto page = openPage(root.get());
        const QString suffix = b == Brightness::dark ? QStringLiteral("_dark") : QStringLiteral("_light");
        QTest::qWait(30);
        EXPECT_TRUE(test::saveScreen(root.get(), "reports_income" + suffix));
        ASSERT_TRUE(clickAndSettle(page.get(), page->typeChip(FinancialReportType::balance)));
        QTest::qWait(30);
        EXPECT_TRUE(test::saveScreen(root.get(), "reports_balance" + suffix));
        // At the default window size both halves of the balance sheet fit: nothing scrolls sideways.
        EXPECT_EQ(page->table()->view()->horizontalScrollBar()->maximum(), 0);
        ASSERT_TRUE(clickAndSettle(page.get(), page->granularityChip(ReportGranularity::quarter)));
        ASSERT_TRUE(clickAndSettle(page.get(), page->typeChip(FinancialReportType::cashFlow)));
        QTest::qWait(30);
        EXPECT_TRUE(test::saveScreen(root.get(), "reports_cashflow" + suffix));
        page->exportButton()->click();
        ASSERT_TRUE(waitFor([&] { return page->exportDialog() != nullptr; }));
        QTest::qWait(30);
        EXPECT_TRUE(test::saveScreen(page->exportDialog(), "reports_export" + suffix));
        // Rejecting closes the dialog, and the wait lasts until the page no longer holds it.
        page->exportDialog()->reject();
        ASSERT_TRUE(waitFor([&] { return page->exportDialog() == nullptr; }));
    }
}

}  // namespace
}  // namespace tavrino
