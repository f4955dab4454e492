// Statements payload of a corporate-tax declaration: granularity, the declared period it is
// anchored at, and which statement lines it carries.
#include <gtest/gtest.h>

#include "local/declare_reports.h"
#include "models/company.h"
#include "statement_books.h"
#include "util/errors.h"
#include "util/json.h"
#include "util/period_util.h"
#include "util/text.h"

namespace tavrino::test {
namespace {

// Every company uses tax id T1, matching the postings in the fixture; only the tax type and name
// vary.
CompanyItem company(std::string taxType, std::string name = "测试有限公司") {
    CompanyItem c;
    c.company_name = std::move(name);
    c.tax_id = "T1";
    c.tax_type = std::move(taxType);
    return c;
}

// The tax type decides when it is set: a general taxpayer files monthly and a small-scale one
// quarterly. With no type, a name containing either phrase decides. With neither, quarter-end
// months (March, December) resolve to quarter and others (April) to month.
TEST(DeclareReportsBuilderTest, GranularityByTypeThenNameThenMonth) {
    using G = ReportGranularity;
    struct Case {
        CompanyItem c;
        const char* period;
        G want;
    };
    const Case cases[] = {
        {company("一般纳税人"), "2024-03", G::month},
        {company("一般纳税人"), "2024-04", G::month},
        {company("小规模纳税人"), "2024-03", G::quarter},
        {company("小规模纳税人"), "2024-05", G::quarter},
        {company(""), "2024-03", G::quarter},
        {company(""), "2024-12", G::quarter},
        {company(""), "2024-04", G::month},
        {company("", "某一般纳税公司"), "2024-03", G::month},
        {company("", "某小规模商店"), "2024-05", G::quarter},
    };
    for (const Case& k : cases)
        EXPECT_EQ(DeclareReportsBuilder::resolveGranularity(k.c, k.period), k.want)
            << k.c.tax_type << "|" << k.c.company_name << " " << k.period;
}

class DeclareReportsTest : public StatementTest {};

// A declaration made in a quarter's filing month reports the quarter that has just ended.
TEST_F(DeclareReportsTest, FilingMonthAnchorsAtTheDeclaredQuarter) {
    // The November posting serves the January filing. February 10 plus March 20 make the first
    // quarter's 30. April's 400 is seen only by the monthly filer.
    post("T1", "2023-11", {dr("1002", "银行存款", "7"), cr("6001", "主营业务收入", "7")});
    post("T1", "2024-02", {dr("1002", "银行存款", "10"), cr("6001", "主营业务收入", "10")});
    post("T1", "2024-03", {dr("1002", "银行存款", "20"), cr("6001", "主营业务收入", "20")});
    post("T1", "2024-04", {dr("1002", "银行存款", "400"), cr("6001", "主营业务收入", "400")});

    struct Case {
        CompanyItem c;
        const char* period;
        const char* anchor;
        const char* granularity;
        double revenue;  // income line 1, period column
    };
    // A small-scale April filing anchors at March with revenue 10 + 20 = 30, and the "2024/4" form
    // behaves the same. January reaches back to the previous December, whose quarter holds only 7.
    // The untyped company filing in April is treated as quarterly here, although
    // resolveGranularity alone gives month for April.
    const Case cases[] = {
        {company("小规模纳税人"), "2024-04", "2024-03", "quarter", 30},
        {company("小规模纳税人"), "2024/4", "2024-03", "quarter", 30},
        {company("小规模纳税人"), "2024-01", "2023-12", "quarter", 7},
        {company("小规模纳税人"), "2024/3", "2024-03", "quarter", 30},
        {company(""), "2024-04", "2024-03", "quarter", 30},
        {company("一般纳税人"), "2024-04", "2024-04", "month", 400},
    };
    for (const Case& k : cases) {
        const DeclareReportsPayload p = DeclareReportsBuilder::buildFromLedger(k.c, *ledger, k.period, "T1");
        EXPECT_EQ(p.anchor, k.anchor) << k.period;
        EXPECT_EQ(p.granularity, k.granularity) << k.period;
        ASSERT_FALSE(p.income.empty());
        EXPECT_EQ(p.income.front().rowNo, 1);
        EXPECT_DOUBLE_EQ(p.income.front().periodAmount, k.revenue) << k.c.tax_type << " " << k.period;
    }
}

// Every month of a year: a small-scale company files January, April, July and October for the
// quarter just ended; a general taxpayer's payload is always its own month.
TEST_F(DeclareReportsTest, AnchorOfEveryFilingMonth) {
    // Posts 10 of revenue in every period from makePeriod(2024, 0) through December, so each
    // anchor has a voucher.
    for (int m = 0; m <= 12; ++m)
        post("T1", PeriodUtil::makePeriod(2024, m), {dr("1002", "银行存款", "10"), cr("6001", "主营业务收入", "10")});
    // A filing month right after a quarter end (January, April, July, October) anchors at that
    // quarter's last month. Every other month anchors at itself, for example May at May and June
    // at June.
    const char* smallScale[12] = {"2023-12", "2024-02", "2024-03", "2024-03", "2024-05", "2024-06",
                                  "2024-06", "2024-08", "2024-09", "2024-09", "2024-11", "2024-12"};
    for (int m = 1; m <= 12; ++m) {
        const std::string filing = PeriodUtil::makePeriod(2024, m);
        const auto small = DeclareReportsBuilder::buildFromLedger(company("小规模纳税人"), *ledger, filing, "T1");
        EXPECT_EQ(small.anchor, smallScale[m - 1]) << filing;
        EXPECT_EQ(small.granularity, "quarter") << filing;
        const auto general = DeclareReportsBuilder::buildFromLedger(company("一般纳税人"), *ledger, filing, "T1");
        EXPECT_EQ(general.anchor, filing);
        EXPECT_EQ(general.granularity, "month") << filing;
    }
}

TEST_F(DeclareReportsTest, CarriesNumberedNamedLinesAsTheStatementsHoldThem) {
    post("T1", "2024-03", {dr("1002", "银行存款", "100"), cr("6001", "主营业务收入", "100")});
    const CompanyItem c = company("小规模纳税人");
    const DeclareReportsPayload p = DeclareReportsBuilder::buildFromLedger(c, *ledger, "2024-03", "T1");

    // The expected order comes from the statement itself. Each report row yields its left (asset)
    // entry and then its right (liability) entry, each only when it has a row number and a name.
    const BalanceSheetReport bs = ledger->buildBalanceSheet("2024-03", ReportGranularity::quarter, "T1");
    std::vector<DeclareBalanceRowPayload> want;
    for (const auto& r : bs.rows) {
        if (r.leftRowNo > 0 && !r.leftName.empty()) want.push_back({"asset", r.leftName, r.leftRowNo, r.leftEnding, r.leftOpening});
        if (r.rightRowNo > 0 && !r.rightName.empty())
            want.push_back({"liability", r.rightName, r.rightRowNo, r.rightEnding, r.rightOpening});
    }
    ASSERT_EQ(p.balance.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(p.balance[i].side, want[i].side) << i;
        EXPECT_EQ(p.balance[i].rowNo, want[i].rowNo) << i;
        EXPECT_EQ(p.balance[i].name, want[i].name) << i;
    }
    for (const auto& b : p.balance) {
        EXPECT_GT(b.rowNo, 0);
        // Names keep leading blanks, so the cash line is found by its trimmed name. Its ending of
        // 100 comes from the March posting.
        if (trim(b.name) == "货币资金") {
            EXPECT_DOUBLE_EQ(b.ending, 100);
        }
    }
    // Cash-flow section headings (row 0) stay out; names keep their leading blanks.
    for (const auto& l : p.cashFlow) EXPECT_GT(l.rowNo, 0) << l.name;
    const IncomeStatementReport inc = ledger->buildIncomeStatement("2024-03", ReportGranularity::quarter, "T1");
    ASSERT_EQ(p.income.size(), inc.lines.size());
    // The fourth income line's name begins with two spaces, which the payload keeps unchanged.
    EXPECT_EQ(p.income[3].name, inc.lines[3].name);
    EXPECT_EQ(p.income[3].name.rfind("  ", 0), 0u);

    const Json j = p.toJson();
    // An income line serialises as name, row_no, period_amount and ytd_amount in that order. Both
    // amounts are 100 because March holds the only posting.
    EXPECT_EQ(dumpCompact(j.at("income").at(0)),
              R"({"name":")" + inc.lines[0].name + R"(","row_no":1,"period_amount":100.0,"ytd_amount":100.0})");
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    // The top-level keys come out in this fixed order.
    EXPECT_EQ(keys, (std::vector<std::string>{"granularity", "anchor", "income", "cash_flow", "balance"}));
    EXPECT_EQ(j.at("balance").at(0).at("side"), "asset");
    EXPECT_FALSE(p.isEmpty());
    // A default-constructed payload counts as empty.
    EXPECT_TRUE(DeclareReportsPayload{}.isEmpty());
}

// The statements always have their lines: a declared period without one live voucher has
// nothing to declare with flows, whatever its opening balances.
TEST_F(DeclareReportsTest, ADeclaredPeriodWithoutVouchersHasNoStatements) {
    post("T1", "2024-02", {dr("1002", "银行存款", "10"), cr("6001", "主营业务收入", "10")});
    // The May voucher is voided, so it yields no statement.
    post("T1", "2024-05", {dr("1002", "银行存款", "10"), cr("6001", "主营业务收入", "10")}, Opts{.voided = 1});
    struct Case {
        CompanyItem c;
        const char* period;
        bool built;
    };
    // A general taxpayer has nothing for March and only a voided voucher for May. A small-scale
    // April filing anchors at the quarter holding February. July anchors at the quarter holding
    // only the voided May voucher, and an October 2023 filing anchors where nothing was posted.
    const Case cases[] = {
        {company("一般纳税人"), "2024-02", true},
        {company("一般纳税人"), "2024-03", false},
        {company("一般纳税人"), "2024-05", false},   // only a voided voucher
        {company("小规模纳税人"), "2024-04", true},  // Q1 holds February
        {company("小规模纳税人"), "2024-07", false},
        {company("小规模纳税人"), "2023-10", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.c.tax_type + " " + k.period);
        if (k.built) {
            EXPECT_FALSE(DeclareReportsBuilder::buildFromLedger(k.c, *ledger, k.period, "T1").isEmpty());
            continue;
        }
        try {
            DeclareReportsBuilder::buildFromLedger(k.c, *ledger, k.period, "T1");
            ADD_FAILURE() << "built";
        } catch (const LedgerError& e) {
            EXPECT_STREQ(e.what(), "账本暂无可用报表数据，请先录入凭证后再申报");
        }
    }
}

TEST_F(DeclareReportsTest, InvalidPeriodFailsBeforeAnyStatement) {
    ledger->closeDatabase();  // a statement read would fail with the ledger's state error
    const CompanyItem c = company("小规模纳税人");
    // Each malformed period is rejected with the period message. The closed database would
    // otherwise throw StateError, which shows the check comes first.
    for (const char* bad : {"2024-13", "", "abc"}) {
        try {
            DeclareReportsBuilder::buildFromLedger(c, *ledger, bad, "T1");
            FAIL() << bad;
        } catch (const LedgerError& e) {
            EXPECT_STREQ(e.what(), "属期无效") << bad;
        }
    }
    // A valid period gets past validation and hits the closed database.
    EXPECT_THROW(DeclareReportsBuilder::buildFromLedger(c, *ledger, "2024-03", "T1"), StateError);
}

}  // namespace
}  // namespace tavrino::test
