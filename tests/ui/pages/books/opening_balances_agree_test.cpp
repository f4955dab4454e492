// A company that brought its previous books' balances: every page, export and payload starts
// from the same stored opening balances as 科目余额.
//
// The readers of stored balances are found with
//   grep -rn "_openingBalancesApplicable" src
// 科目余额 and the two ledgers (ledger_books.cpp), the balance sheet (ledger_statements_balance.cpp)
// and the cash-flow statement's cash (ledger_statements_cashflow.cpp). What is built on them:
//   - the reports page and its XLSX (financial_reports_page_model.cpp, statement_workbooks.cpp)
//   - the declaration's statements payload (DeclareReportsBuilder::buildFromLedger)
//   - the simplified report of the mobile answers (buildFinancialReport through relay_answers.cpp)
//   - the checks that set a statement beside the balances (cash_bank, bs_tie)
// One fixture; the table runs with the month open and again after it is closed.
#include <gtest/gtest.h>

#include <QFile>

#include <cmath>
#include <functional>
#include <map>

#include "../../../local/xlsx_readback.h"
#include "api/posting_api.h"
#include "api/subject_api.h"
#include "local/agent/local_agent_ledger_check.h"
#include "local/agent/relay_answers.h"
#include "local/declare_reports.h"
#include "session/subject_sync_service.h"
#include "ui/answering_dialogs.h"
#include "ui/pages/books/financial_reports_page.h"
#include "ui/pages/books/subject_balance_page.h"
#include "ui/shell_fixture.h"
#include "widgets/file_picking.h"
#include "widgets/period_pickers.h"

namespace tavrino {
namespace {

using test::runTask;
constexpr const char* kObAgreeTax = "91330100MA2OBA0001";
constexpr const char* kObAgreeName = "杭州期初科技有限公司";
constexpr const char* kObAgreeMonth = "2024-02";

// Balance-sheet lines by number: (ending, start of year).
using ObSheet = std::map<int64_t, std::pair<double, double>>;

ObSheet obSheetOf(const BalanceSheetReport& r) {
    ObSheet out;
    for (const auto& row : r.rows) {
        if (row.leftRowNo > 0) out[row.leftRowNo] = {row.leftEnding, row.leftOpening};
        if (row.rightRowNo > 0) out[row.rightRowNo] = {row.rightEnding, row.rightOpening};
    }
    return out;
}

class OpeningBalancesAgreeTest;

struct ObAgreeDoor {
    const char* name;
    std::function<void(OpeningBalancesAgreeTest&, bool closed)> check;
};

class OpeningBalancesAgreeTest : public test::ShellFixture {
protected:
    static const std::vector<ObAgreeDoor>& doors();

    void SetUp() override { FileDialogs::install(&dialogs); }
    void TearDown() override { FileDialogs::install(nullptr); }

    template <class F>
    auto onLedger(F f) {
        auto task = ledger->run(std::move(f));
        return runTask(std::move(task));
    }
    // The previous books' balances through 初始化期初余额's writer, then one expense.
    void seedBooks() {
        // Registering the company first gives the ledger writes below a company to attach to; the
        // fixture's own `company` and the session are set only after the task returns.
        addCompany(kObAgreeName, kObAgreeTax, "一般纳税人");
        // All writes go through one ledger task, so the stored balances and the voucher are both
        // in place before any door reads them.
        onLedger([](LocalLedger& l) {
            PostingTaskDetail task;
            task.posting_id = "OB-AGREE";
            task.status = kPostingSucceeded;
            task.doc_type = "opening_balance";
            // Debits (cash 2,000, bank 120,000, receivables 30,000) sum to 152,000, the same as
            // the credits (payables 52,000, capital 100,000), so the stored balances tie before
            // the expense.
            for (auto [code, name, side, amount] :
                 std::vector<std::tuple<const char*, const char*, int64_t, const char*>>{
                     {"1001", "库存现金", 0, "2,000.00"}, {"1002", "银行存款", 0, "120000"},
                     {"1122", "应收账款", 0, "30000"},     {"2202", "应付账款", 1, "52000"},
                     {"3001", "实收资本", 1, "100000"}}) {
                PostingEntry e;
                e.class_id = code;
                e.class_name = name;
                e.class_side = side;
                e.amount = amount;
                task.entries.push_back(e);
            }
            // One stored row per entry, so five entries must give 5.
            EXPECT_EQ(l.replaceOpeningBalancesFromPosting(kObAgreeMonth, task, kObAgreeTax), 5);
            LocalVoucherEntry expense;
            expense.class_id = "5602";
            expense.class_name = "管理费用";
            expense.class_side = 0;
            expense.amount = "100";
            // Copying the expense line keeps the 100 amount, and only the code, name and side
            // change, so the voucher is one debit of 100 against one credit of 100.
            LocalVoucherEntry bank = expense;
            bank.class_id = "1002";
            bank.class_name = "银行存款";
            bank.class_side = 1;
            l._insertManualVoucher(kObAgreeTax, kObAgreeMonth, "2024-02-20", "办公费", {expense, bank}, 0);
            return 0;
        });
        // These fields are what the declaration and check doors pass on; they must match the
        // seeded tax id and name.
        company.company_name = kObAgreeName;
        company.tax_id = kObAgreeTax;
        company.tax_type = "一般纳税人";
        // The period is set before the company is selected, so the pages open on 2024-02.
        session.setPeriod(kObAgreeMonth);
        session.selectCompany(company);
    }

    BalanceSheetReport balanceSheet() {
        // The reference sheet every door compares against, built straight from the ledger for the
        // month.
        return onLedger([](LocalLedger& l) { return l.buildBalanceSheet(kObAgreeMonth, ReportGranularity::month, kObAgreeTax); });
    }
    // 科目余额 of the month as its page shows it: per code, the ending net (debit positive) and the opening net.
    std::map<std::string, std::pair<double, double>> subjectBalances() {
        // A fresh page is built for each call, so each read sees the books as they stand after any
        // close.
        auto page = std::make_unique<SubjectBalancePage>(SubjectBalanceDeps{*ledger, session, sync, auth, posting});
        auto* m = page->model();
        EXPECT_TRUE(waitFor([&] { return m->loadsEnded() > 0 && !m->loading(); }));
        // The count is taken after the first load so the next wait can only end on the reload for
        // the chosen range, not on the stale first load.
        const int ended = m->loadsEnded();
        page->rangeBar()->startField()->setText(kObAgreeMonth);
        page->rangeBar()->endField()->setText(kObAgreeMonth);
        emit page->rangeBar()->changed();
        EXPECT_TRUE(waitFor([&] { return m->loadsEnded() > ended && !m->loading(); }));
        std::map<std::string, std::pair<double, double>> out;
        for (const auto& r : m->shownRows())
            out[r.classId] = {r.endingDebit - r.endingCredit, r.openingDebit - r.openingCredit};
        return out;
    }

    SubjectApi subjectApi{api};
    PostingApi posting{api};
    SubjectSyncService sync{subjectApi, auth, *ledger, prefs};
    test::AnsweringDialogs dialogs;
    test::TempDir exportDir;
    CompanyItem company;
};

const std::vector<ObAgreeDoor>& OpeningBalancesAgreeTest::doors() {
    static const std::vector<ObAgreeDoor> kDoors = {
        {"科目余额 against the balance sheet, line for line",
         [](OpeningBalancesAgreeTest& t, bool closed) {
             const auto balances = t.subjectBalances();
             auto ending = [&](const char* code) {
                 const auto it = balances.find(code);
                 return it == balances.end() ? 0.0 : it->second.first;
             };
             // 120,000 stored minus the 100 expense paid from the bank.
             EXPECT_NEAR(ending("1002"), 119900, 0.005);
             const ObSheet bs = obSheetOf(t.balanceSheet());
             // Each entry pairs a sheet line number with the figure that line should show, worked
             // from the page's per-code balances.
             const struct {
                 int no;
                 double shown;
             } lines[] = {
                 {1, ending("1001") + ending("1002")},
                 {4, ending("1122")},
                 {30, ending("1001") + ending("1002") + ending("1122")},
                 {33, -ending("2202")},
                 {47, -ending("2202")},
                 {48, -ending("3001")},
                 // Unclosed, the expense is the sheet's retained earnings; closed, 本年利润 holds it
                 // (4103 in books without a catalogue).
                 {51, closed ? -(ending("3103") + ending("4103")) : -ending("5602")},
             };
             // `at` fails loudly if the sheet lacks one of these line numbers.
             for (const auto& l : lines) EXPECT_NEAR(bs.at(l.no).first, l.shown, 0.005) << "line " << l.no;
             // 2,000 + 119,900 + 30,000.
             EXPECT_NEAR(bs.at(30).first, 151900, 0.005);
             EXPECT_NEAR(bs.at(53).first, bs.at(30).first, 0.005);
             // 52,000 of payables plus 99,900 of equity (100,000 capital less the 100 expense)
             // gives 151,900.
             EXPECT_NEAR(bs.at(47).first + bs.at(52).first, bs.at(30).first, 0.005);
         }},
        {"reports page and its XLSX",
         [](OpeningBalancesAgreeTest& t, bool) {
             // The chooser answers the export's period question at once with the fixture month, so
             // no dialog is needed.
             auto chooser = [](ReportExportSeed) -> QCoro::Task<std::optional<ReportPeriodChoice>> {
                 co_return ReportPeriodChoice{kObAgreeMonth, ReportGranularity::month};
             };
             ReportsPageModel m(ReportsDeps{*t.ledger, t.session}, chooser);
             m.start();
             m.selectType(FinancialReportType::balance);
             ASSERT_TRUE(t.waitFor([&] { return m.balanceSheet().has_value() && !m.loading(); }));
             const BalanceSheetReport shown = *m.balanceSheet();
             const ObSheet expected = obSheetOf(t.balanceSheet());
             // Whole-map equality checks both the ending and the start-of-year column of every
             // line against the ledger.
             EXPECT_EQ(obSheetOf(shown), expected);

             // The path is given without an extension; the export adds ".xlsx", which the next
             // line relies on.
             t.dialogs.savePath = QString::fromStdString((t.exportDir / "资产负债表").string());
             runTask(m.exportExcel());
             QFile file(t.dialogs.savePath + ".xlsx");
             ASSERT_TRUE(file.open(QIODevice::ReadOnly));
             const QByteArray raw = file.readAll();
             const auto book = test::readXlsx(XlsxBytes(raw.begin(), raw.end()));
             ASSERT_TRUE(book.has_value());
             int checked = 0;
             for (size_t i = 0; i < shown.rows.size(); ++i) {
                 // Report row i sits on worksheet row 5+i, with the left half in C/D and the right
                 // half in G/H.
                 const std::string r = std::to_string(5 + i);
                 const auto& row = shown.rows[i];
                 for (auto [no, col, amount] : {std::tuple{row.leftRowNo, "C", row.leftEnding},
                                                std::tuple{row.leftRowNo, "D", row.leftOpening},
                                                std::tuple{row.rightRowNo, "G", row.rightEnding},
                                                std::tuple{row.rightRowNo, "H", row.rightOpening}}) {
                     // A half with no line number is padding and has no cell to check.
                     if (no <= 0) continue;
                     const std::string text = test::cellText(*book, col + r);
                     // An empty cell stands for 0.
                     EXPECT_NEAR(text.empty() ? 0 : std::stod(text), amount, 0.005) << col << r;
                     ++checked;
                 }
             }
             // 53 numbered lines, each with an ending and an opening cell, give 106 cells.
             EXPECT_EQ(checked, 2 * 53);
         }},
        {"cash-flow statement's cash",
         [](OpeningBalancesAgreeTest& t, bool) {
             const auto balances = t.subjectBalances();
             const auto cf = t.onLedger([](LocalLedger& l) {
                 return l.buildCashFlowStatement(kObAgreeMonth, ReportGranularity::month, kObAgreeTax);
             });
             const ObSheet bs = obSheetOf(t.balanceSheet());
             // The page's opening net, not its ending: 2,000 + 120,000.
             const double openingCash = balances.at("1001").second + balances.at("1002").second;
             EXPECT_NEAR(openingCash, 122000, 0.005);
             for (const auto& line : cf.lines) {
                 if (line.rowNo == 22) {
                     EXPECT_NEAR(line.periodAmount, bs.at(1).first, 0.005);
                     EXPECT_NEAR(line.ytdAmount, bs.at(1).first, 0.005);
                 }
                 if (line.rowNo == 21) {
                     // Opening cash must come from the stored balances, 122,000, not from zero.
                     EXPECT_NEAR(line.periodAmount, openingCash, 0.005);
                     EXPECT_NEAR(line.ytdAmount, openingCash, 0.005);
                 }
                 // The stored balances are no flow: only the expense moved cash.
                 if (line.rowNo == 2) {
                     EXPECT_NEAR(line.periodAmount, 0, 0.005);
                 }
                 if (line.rowNo == 6) {
                     EXPECT_NEAR(line.periodAmount, 100, 0.005);
                 }
             }
         }},
        {"declaration's balance-sheet rows",
         [](OpeningBalancesAgreeTest& t, bool) {
             // The company is copied into the lambda because the builder runs inside the ledger
             // task.
             const auto payload = t.onLedger([c = t.company](LocalLedger& l) {
                 return DeclareReportsBuilder::buildFromLedger(c, l, kObAgreeMonth, kObAgreeTax);
             });
             const ObSheet bs = obSheetOf(t.balanceSheet());
             ASSERT_EQ(payload.granularity, "month");
             // One payload row per balance-sheet line, each compared on both ending and opening.
             ASSERT_EQ(payload.balance.size(), 53u);
             for (const auto& row : payload.balance) {
                 EXPECT_NEAR(row.ending, bs.at(row.rowNo).first, 0.005) << row.name;
                 EXPECT_NEAR(row.opening, bs.at(row.rowNo).second, 0.005) << row.name;
             }
         }},
        {"simplified report of the mobile answers",
         [](OpeningBalancesAgreeTest& t, bool closed) {
             MobileRelayRequest req;
             req.kind = "reports";
             req.tax_id = kObAgreeTax;
             req.period = kObAgreeMonth;
             // Asks for the balance-sheet form of the simplified report.
             req.args = Json{{"report_type", "balance"}};
             const Json r = t.onLedger([req](LocalLedger& l) { return buildRelayResult(l, req); });
             const ObSheet bs = obSheetOf(t.balanceSheet());
             const Json& lines = r["lines"];
             ASSERT_EQ(lines.size(), 5u) << r.dump();
             EXPECT_NEAR(lines[0]["amount"].get<double>(), bs.at(30).first, 0.005) << r.dump();
             EXPECT_NEAR(lines[1]["amount"].get<double>(), bs.at(47).first, 0.005) << r.dump();
             // It leaves profit not yet carried over out of equity; once closed, nothing is left over.
             EXPECT_NEAR(lines[2]["amount"].get<double>(), bs.at(52).first - (closed ? 0 : bs.at(51).first), 0.005);
             // Open, this is the -100 not yet carried over; once closed it is 0.
             EXPECT_NEAR(lines[4]["amount"].get<double>(), closed ? 0 : bs.at(51).first, 0.005) << r.dump();
         }},
        {"checks that set a statement beside the balances",
         [](OpeningBalancesAgreeTest& t, bool) {
             // Both checks run in one ledger task against the same state of the books.
             const auto [cashBank, bsTie] = t.onLedger([c = t.company](LocalLedger& l) {
                 LocalAgentLedgerCheck tool(l, "");
                 return std::make_pair(tool.run(Json{{"check", "cash_bank"}}, c, kObAgreeMonth),
                                       tool.run(Json{{"check", "bs_tie"}}, c, kObAgreeMonth));
             });
             const Json s = cashBank.summary();
             // 2,000 + 119,900, the same figure whether read from the subjects, the balance sheet
             // or the cash-flow ending.
             EXPECT_NEAR(s["subject_cash"].get<double>(), 121900, 0.005) << s.dump();
             EXPECT_NEAR(s["bs_cash"].get<double>(), 121900, 0.005) << s.dump();
             EXPECT_NEAR(s["cf_ending"].get<double>(), 121900, 0.005) << s.dump();
             EXPECT_EQ(s["matched_cf_bs"], true) << s.dump();
             // The message must state the subject total to two decimals and say that it agrees
             // with the statements.
             EXPECT_NE(cashBank.message().find("科目余额（现金/银行/其他货币资金合计）约 121900.00 元，与报表货币资金基本一致"),
                       std::string::npos)
                 << cashBank.message();
             EXPECT_EQ(bsTie.summary()["balanced"], true) << bsTie.summary().dump();
         }},
    };
    return kDoors;
}

TEST_F(OpeningBalancesAgreeTest, EveryDoorStartsFromTheStoredOpeningBalances) {
    // The XLSX door reads its workbook back with openpyxl, so the whole table is skipped when it
    // is absent.
    SKIP_WITHOUT_OPENPYXL();
    seedBooks();
    // The first pass runs with 2024-02 open. The second closes it once and reruns every door on
    // the same books, so the order matters.
    for (const bool closed : {false, true}) {
        if (closed) {
            const auto r = onLedger([](LocalLedger& l) { return l.runMonthClose(kObAgreeMonth, kObAgreeTax, true); });
            // Without a created close, the closed pass would only repeat the open one.
            ASSERT_TRUE(r.created) << r.message;
        }
        for (const ObAgreeDoor& door : doors()) {
            // The trace names the door and the pass, so a failure inside a shared lambda shows
            // where it came from.
            SCOPED_TRACE(std::string(door.name) + (closed ? " (closed)" : " (open)"));
            door.check(*this, closed);
        }
    }
}

}  // namespace
}  // namespace tavrino
