// Every amount in the books counts once, wherever it was booked: on a subject that has
// sub-subjects (1002 beside 1002001, 5602 beside 560201) as well as on the sub-subject, and a
// code rolls up into the code the subject balance sheet rolls it into (rollsUpInto): 560299 and
// 56029901, both outside the chart, are two parts of 5602, not parent and child.
//
// The places that once formed a leaf set are found again with
//   grep -rnE -i "leaf|hasChild|hasShownChild|SubSubjects|startsWith\(o(\.|->)classId" src
// and the users of the parts with  grep -rn "OwnParts(" src . This table runs these doors:
//   - subject balance page totals (SubjectBalanceModel::totals) and its XLSX
//     (buildSubjectBalanceExcel, src/local/book_workbooks.cpp; only this half needs openpyxl)
//   - balance sheet and income statement (ledger_statements_balance.cpp, _income.cpp)
//   - the declaration's statement payload (declare_reports.cpp)
//   - the simplified report of the mobile answers (buildFinancialReport)
//   - month close carry-over of every part (ledger_close.cpp)
//   - the ledger checks pl_zero, cash_bank and abnormal_balance (1002 overdrawn on itself)
//   - the agent answer of money by bank (_cashBalanceByBank)
// One fixture over two months; the table runs before and after both months are closed.
#include <gtest/gtest.h>

#include <QFile>

#include <cmath>
#include <functional>

#include "../../../local/xlsx_readback.h"
#include "api/posting_api.h"
#include "api/subject_api.h"
#include "core/ledger_seed.h"
#include "local/agent/agent_answer_tools.h"
#include "local/agent/local_agent_ledger_check.h"
#include "local/declare_reports.h"
#include "session/subject_sync_service.h"
#include "ui/answering_dialogs.h"
#include "ui/pages/books/subject_balance_page.h"
#include "ui/shell_fixture.h"
#include "widgets/file_picking.h"
#include "widgets/period_pickers.h"

namespace tavrino {
namespace {

using test::runTask;
using test::SeedLine;
using test::SeedVoucher;
constexpr const char* kOwnPartsTax = "91330100MA2OWN0001";
constexpr const char* kOwnPartsName = "杭州本分科技有限公司";

// The fixture's figures at the end of 2024-02, worked out by hand.
constexpr double kCash = 700 + 170542.13;  // 1001 and 1002
constexpr double kBank = 170542.13;
constexpr double kBankItself = 123456.78 - 1614.65 - 130000;  // 1002's own part, overdrawn
constexpr double kProfit = 50000 - 1614.65 - 300 - 200 - 100;  // 5602 itself carries 1,814.65

class OwnPartsDoorsTest;

// One door: what it shows against what the books hold; `closed` tells the run after the close.
struct Door {
    const char* name;
    std::function<void(OwnPartsDoorsTest&, bool closed)> check;
};

class OwnPartsDoorsTest : public test::ShellFixture {
protected:
    static const std::vector<Door>& doors();

    void SetUp() override { FileDialogs::install(&dialogs); }
    void TearDown() override { FileDialogs::install(nullptr); }

    void seedBooks() {
        addCompany(kOwnPartsName, kOwnPartsTax, "一般纳税人");
        runTask(ledger->run([](LocalLedger& l) {
            auto& db = l.db();
            auto seed = [&](SeedVoucher v) { test::seedVoucher(db, kOwnPartsTax, std::move(v)); };
            seed(SeedVoucher("2024-01", 1, "2024-01-05", "投资款", {SeedLine("1002", "银行存款", 0, "123456.78"), SeedLine("3001", "实收资本", 1, "123456.78")}));
            seed(SeedVoucher("2024-01", 2, "2024-01-10", "核销实发工资", {SeedLine("5602", "管理费用", 0, "1614.65"), SeedLine("1002", "银行存款", 1, "1614.65")}));
            seed(SeedVoucher("2024-01", 3, "2024-01-20", "收款", {SeedLine("1002001", "工商银行", 0, "50000"), SeedLine("5001", "主营业务收入", 1, "50000")}));
            seed(SeedVoucher("2024-01", 4, "2024-01-25", "提现", {SeedLine("1001", "库存现金", 0, "1000"), SeedLine("1002001", "工商银行", 1, "1000")}));
            // Two codes outside the chart, one beginning with the other.
            seed(SeedVoucher("2024-01", 5, "2024-01-26", "杂费", {SeedLine("560299", "其他", 0, "60"), SeedLine("56029901", "其他-零星", 0, "40"), SeedLine("1001", "库存现金", 1, "100")}));
            // Booked on 1002 itself and moved to its sub-account: 1002's own part is overdrawn.
            seed(SeedVoucher("2024-02", 3, "2024-02-15", "转存", {SeedLine("1002001", "工商银行", 0, "130000"), SeedLine("1002", "银行存款", 1, "130000")}));
            seed(SeedVoucher("2024-02", 1, "2024-02-10", "办公费", {SeedLine("560201", "办公费", 0, "300"), SeedLine("1002001", "工商银行", 1, "300")}));
            seed(SeedVoucher("2024-02", 2, "2024-02-12", "杂费", {SeedLine("5602", "管理费用", 0, "200"), SeedLine("1001", "库存现金", 1, "200")}));
            std::vector<SubjectItem> items;
            for (auto [code, name] : std::vector<std::pair<std::string, std::string>>{
                     {"1002", "银行存款"}, {"1002001", "工商银行"}, {"5602", "管理费用"}, {"560201", "办公费"},
                     {"3103", "本年利润"}}) {
                SubjectItem s;
                s.class_id = code;
                s.class_name_one = name;
                items.push_back(s);
            }
            l.replaceCompanySubjects(kOwnPartsTax, items);
        }));
        company.company_name = kOwnPartsName;
        company.tax_id = kOwnPartsTax;
        company.tax_type = "一般纳税人";
        CompanyItem c;
        c.company_name = kOwnPartsName;
        c.tax_id = kOwnPartsTax;
        session.selectCompany(c);
    }

    template <class F>
    auto onLedger(F f) {
        auto task = ledger->run(std::move(f));
        return runTask(std::move(task));
    }
    void closeMonths() {
        for (const char* month : {"2024-01", "2024-02"}) {
            const auto r = onLedger([m = std::string(month)](LocalLedger& l) { return l.runMonthClose(m, kOwnPartsTax, true); });
            ASSERT_TRUE(r.created) << month << " " << r.message;
        }
    }

    SubjectApi subjectApi{api};
    PostingApi posting{api};
    SubjectSyncService sync{subjectApi, auth, *ledger, prefs};
    test::AnsweringDialogs dialogs;
    test::TempDir exportDir;
    CompanyItem company;
};

double lineOf(const BalanceSheetReport& r, int no) {
    for (const auto& row : r.rows) {
        if (row.leftRowNo == no) return row.leftEnding;
        if (row.rightRowNo == no) return row.rightEnding;
    }
    ADD_FAILURE() << "no balance sheet line " << no;
    return 0;
}

double ytdOf(const IncomeStatementReport& r, std::string_view name) {
    for (const auto& line : r.lines)
        if (line.name.find(name) != std::string::npos) return line.ytdAmount;
    ADD_FAILURE() << "no income line " << name;
    return 0;
}

double endingNet(const std::vector<SubjectBalanceRow>& rows, std::string_view code) {
    for (const auto& r : rows)
        if (r.classId == code) return r.endingDebit - r.endingCredit;
    return 0;
}

void expectBalanced(const BalanceAmounts& t, const std::string& where) {
    EXPECT_NEAR(t[0], t[1], 0.005) << where << " opening";
    EXPECT_NEAR(t[2], t[3], 0.005) << where << " period";
    EXPECT_NEAR(t[4], t[5], 0.005) << where << " ending";
    EXPECT_GT(t[4], 0) << where;
}

const std::vector<Door>& OwnPartsDoorsTest::doors() {
    static const std::vector<Door> kDoors = {
        {"subject balance page totals and its XLSX",
         [](OwnPartsDoorsTest& t, bool) {
             auto page = std::make_unique<SubjectBalancePage>(
                 SubjectBalanceDeps{*t.ledger, t.session, t.sync, t.auth, t.posting});
             auto* m = page->model();
             ASSERT_TRUE(t.waitFor([&] { return m->loadsEnded() > 0 && !m->loading(); }));
             const int ended = m->loadsEnded();
             page->rangeBar()->startField()->setText("2024-02");
             page->rangeBar()->endField()->setText("2024-02");
             emit page->rangeBar()->changed();
             ASSERT_TRUE(t.waitFor([&] { return m->loadsEnded() > ended && !m->loading(); }));
             const BalanceAmounts totals = m->totals();
             expectBalanced(totals, "page");
             // 1002's overdrawn own part stands on the credit side, beside its sub-account's debit.
             EXPECT_NEAR(totals[4], kCash - kBankItself + endingNet(m->shownRows(), "5602"), 0.005);

             // Only reading the workbook back needs openpyxl: the totals above are checked regardless.
             if (!test::openpyxlAvailable()) return;
             t.dialogs.savePath = QString::fromStdString((t.exportDir / "余额").string());
             runTask(m->exportExcel());
             QFile file(t.dialogs.savePath + ".xlsx");
             ASSERT_TRUE(file.open(QIODevice::ReadOnly));
             const QByteArray raw = file.readAll();
             const auto book = test::readXlsx(XlsxBytes(raw.begin(), raw.end()));
             ASSERT_TRUE(book.has_value());
             const std::string last = std::to_string(4 + m->shownRows().size());
             ASSERT_EQ(test::cellText(*book, "C" + last), "合  计");
             BalanceAmounts cells{};
             for (int k = 0; k < 6; ++k) {
                 const std::string text = test::cellText(*book, std::string(1, char('D' + k)) + last);
                 cells[static_cast<size_t>(k)] = text.empty() ? 0 : std::stod(text);
                 EXPECT_NEAR(cells[static_cast<size_t>(k)], totals[static_cast<size_t>(k)], 0.005) << "XLSX column " << k;
             }
             expectBalanced(cells, "XLSX");
         }},
        {"balance sheet: cash, totals without a balancing figure",
         [](OwnPartsDoorsTest& t, bool) {
             const auto bs = t.onLedger([](LocalLedger& l) { return l.buildBalanceSheet("2024-02", ReportGranularity::month, kOwnPartsTax); });
             const auto rows = t.onLedger([](LocalLedger& l) { return l.subjectBalanceSheet({"2024-02"}, kOwnPartsTax); });
             EXPECT_NEAR(lineOf(bs, 1), endingNet(rows, "1001") + endingNet(rows, "1002") + endingNet(rows, "1012"), 0.005);
             EXPECT_NEAR(lineOf(bs, 1), kCash, 0.005);
             EXPECT_NEAR(lineOf(bs, 30), kCash, 0.005);
             EXPECT_NEAR(lineOf(bs, 53), lineOf(bs, 30), 0.005);
             EXPECT_NEAR(lineOf(bs, 51), kProfit, 0.005);  // the booked profit, no balancing figure
         }},
        {"income statement",
         [](OwnPartsDoorsTest& t, bool) {
             const auto is = t.onLedger([](LocalLedger& l) { return l.buildIncomeStatement("2024-02", ReportGranularity::month, kOwnPartsTax); });
             EXPECT_NEAR(ytdOf(is, "管理费用"), 1614.65 + 300 + 200 + 100, 0.005);
             EXPECT_NEAR(ytdOf(is, "净利润"), kProfit, 0.005);
         }},
        {"declaration payload equals the statements",
         [](OwnPartsDoorsTest& t, bool) {
             const auto [payload, bs, is] = t.onLedger([c = t.company](LocalLedger& l) {
                 return std::make_tuple(DeclareReportsBuilder::buildFromLedger(c, l, "2024-02", kOwnPartsTax),
                                        l.buildBalanceSheet("2024-02", ReportGranularity::month, kOwnPartsTax),
                                        l.buildIncomeStatement("2024-02", ReportGranularity::month, kOwnPartsTax));
             });
             ASSERT_EQ(payload.granularity, "month");
             ASSERT_FALSE(payload.balance.empty());
             for (const auto& row : payload.balance) {
                 if (row.rowNo <= 0) continue;
                 EXPECT_NEAR(row.ending, lineOf(bs, static_cast<int>(row.rowNo)), 0.005) << row.name;
                 if (row.rowNo == 1) {
                     EXPECT_NEAR(row.ending, kCash, 0.005);
                 }
                 if (row.rowNo == 51) {
                     EXPECT_NEAR(row.ending, kProfit, 0.005);
                 }
             }
             ASSERT_FALSE(payload.income.empty());
             for (const auto& line : payload.income) {
                 for (const auto& shown : is.lines) {
                     if (shown.rowNo != line.rowNo || shown.name != line.name) continue;
                     EXPECT_NEAR(line.ytdAmount, shown.ytdAmount, 0.005) << line.name;
                     EXPECT_NEAR(line.periodAmount, shown.periodAmount, 0.005) << line.name;
                 }
                 if (line.name.find("净利润") != std::string::npos) {
                     EXPECT_NEAR(line.ytdAmount, kProfit, 0.005);
                 }
             }
         }},
        {"simplified report of the mobile answers",
         [](OwnPartsDoorsTest& t, bool closed) {
             const auto [balance, income] = t.onLedger([](LocalLedger& l) {
                 return std::make_pair(l.buildFinancialReport("2024-02", kOwnPartsTax, FinancialReportType::balance),
                                       l.buildFinancialReport("2024-02", kOwnPartsTax, FinancialReportType::income));
             });
             EXPECT_NEAR(balance[0].amount, kCash, 0.005);
             // The month's expense counts 5602's own 200 beside 560201's 300 (nil once carried).
             EXPECT_NEAR(income[1].amount, closed ? 0 : 500, 0.005);
             if (closed) {
                 EXPECT_NEAR(balance[4].amount, 0, 0.005);
             }
         }},
        {"month close leaves no profit-and-loss balance",
         [](OwnPartsDoorsTest& t, bool closed) {
             if (!closed) return;
             // 2024-02's opening is what 2024-01's close left; its ending what 2024-02's close left.
             const auto rows = t.onLedger([](LocalLedger& l) { return l.subjectBalanceSheet({"2024-02"}, kOwnPartsTax); });
             for (const auto& r : rows)
                 if (r.classId.starts_with("5")) {
                     EXPECT_NEAR(r.openingDebit - r.openingCredit, 0, 0.005) << r.classId << " after 2024-01's close";
                     EXPECT_NEAR(r.endingDebit - r.endingCredit, 0, 0.005) << r.classId;
                 }
             EXPECT_NEAR(-endingNet(rows, "3103"), kProfit, 0.005);
         }},
        {"ledger checks",
         [](OwnPartsDoorsTest& t, bool closed) {
             const auto [plZero, cashBank, abnormal] = t.onLedger([c = t.company](LocalLedger& l) {
                 LocalAgentLedgerCheck tool(l, "");
                 return std::make_tuple(tool.run(Json{{"check", "pl_zero"}}, c, "2024-02").summary(),
                                        tool.run(Json{{"check", "cash_bank"}}, c, "2024-02").summary(),
                                        tool.run(Json{{"check", "abnormal_balance"}}, c, "2024-02").summary());
             });
             // Open before the close: 5001, 5602's own part, 560201, 560299 and 56029901.
             EXPECT_EQ(plZero["non_zero_count"], closed ? 0 : 5) << plZero.dump();
             EXPECT_NEAR(cashBank["subject_cash"].get<double>(), kCash, 0.005) << cashBank.dump();
             EXPECT_NEAR(cashBank["bs_cash"].get<double>(), kCash, 0.005) << cashBank.dump();
             // 1002 is judged by its own part, which its sound sub-account does not hide.
             ASSERT_TRUE(abnormal.contains("hits")) << abnormal.dump();
             ASSERT_GE(abnormal["hits"].size(), 1u) << abnormal.dump();
             EXPECT_EQ(abnormal["hits"][0]["class_id"], "1002") << abnormal.dump();
             EXPECT_NEAR(abnormal["hits"][0]["ending"].get<double>(), kBankItself, 0.005) << abnormal.dump();
             EXPECT_EQ(abnormal["hits"][0]["reason"], "资产类出现贷方余额") << abnormal.dump();
         }},
        {"agent answer: money by bank",
         [](OwnPartsDoorsTest& t, bool) {
             const Json s = t.onLedger([c = t.company](LocalLedger& l) {
                 return AgentAnswerTools(l, "")._cashBalanceByBank(c, "2024-02").summary();
             });
             EXPECT_NEAR(s["total"].get<double>(), kCash, 0.005) << s.dump();
             EXPECT_NEAR(s["bank"].get<double>(), kBank, 0.005) << s.dump();
             double details = 0, itself = 0;
             for (const auto& d : s["details"]) {
                 details += d["ending_balance"].get<double>();
                 if (d["class_id"] == "1002") itself = d["ending_balance"].get<double>();
             }
             EXPECT_NEAR(details, kCash, 0.005) << s.dump();
             EXPECT_NEAR(itself, kBankItself, 0.005) << s.dump();
         }},
    };
    return kDoors;
}

TEST_F(OwnPartsDoorsTest, EveryDoorCountsAParentsOwnAmountOnce) {
    seedBooks();
    for (const bool closed : {false, true}) {
        if (closed) closeMonths();
        for (const Door& door : doors()) {
            SCOPED_TRACE(std::string(door.name) + (closed ? " (closed)" : " (open)"));
            door.check(*this, closed);
        }
    }
}

}  // namespace
}  // namespace tavrino
