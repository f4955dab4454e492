// The cash-flow statement's kept monthly flows: kept only where the call may write and only
// when nothing changed the file since the lines were read; a kept month that disagrees with its
// lines is found by the health check, and an unreadable one is computed anew. The figures are
// those of a pass over the lines in every case.
#include <gtest/gtest.h>

#include "local/ledger_line_sums.h"
#include "local/ledger_statements_internal.h"
#include "statement_books.h"

namespace tavrino::test {
namespace {

class KeptCashFlowTest : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        for (const char* p : {"2024-01", "2024-02", "2024-03"}) {
            post("T1", p, {dr("1002", "银行存款", "1000"), cr("5001", "主营业务收入", "1000")});
            post("T1", p, {dr("5602", "管理费用", "300.10"), dr("2221", "应交税费", "30"), cr("1002", "银行存款", "330.10")});
        }
    }
    CashFlowStatementReport build() { return ledger->buildCashFlowStatement("2024-03", ReportGranularity::month, "T1"); }
    int64_t keptCount() {
        auto st = ledger->db().prepare("SELECT COUNT(*) FROM local_line_sums_cash_flows");
        st.step();
        return st.int64(0);
    }
    // The statement as a pass over the lines gives it: nothing kept.
    CashFlowStatementReport fromLines() {
        line_sums::dropCashFlows(ledger->db());
        auto r = build();
        line_sums::dropCashFlows(ledger->db());
        return r;
    }
    static void expectSame(const CashFlowStatementReport& a, const CashFlowStatementReport& b) {
        ASSERT_EQ(a.lines.size(), b.lines.size());
        for (size_t i = 0; i < a.lines.size(); ++i) {
            EXPECT_EQ(a.lines[i].ytdAmount, b.lines[i].ytdAmount) << "row " << i;
            EXPECT_EQ(a.lines[i].periodAmount, b.lines[i].periodAmount) << "row " << i;
        }
    }
    void postMarch() { post("T1", "2024-03", {dr("1002", "银行存款", "77"), cr("1601", "固定资产", "77")}); }
};

TEST_F(KeptCashFlowTest, MonthsAreKeptOnlyWhereTheCallMayWrite) {
    const auto want = fromLines();
    // Inside a caller's transaction: computed, not kept.
    {
        sql::Transaction tx(ledger->db());
        expectSame(build(), want);
        EXPECT_EQ(keptCount(), 0);
    }
    // Another connection holds the write lock: not kept, and not waited for.
    sql::Database other;
    other.open(ledger->databaseFilePath());
    other.exec("BEGIN IMMEDIATE");
    expectSame(build(), want);
    other.exec("ROLLBACK");
    EXPECT_EQ(keptCount(), 0);
    // The statement just built is remembered for this connection: a fresh one builds it again.
    ledger->closeDatabase();
    ledger->reopenDatabase();
    // Free to write: the three months are kept, and read from then on.
    expectSame(build(), want);
    EXPECT_EQ(keptCount(), 3);
    ledger->db().exec("UPDATE local_voucher_entries SET amount = amount");  // drops every kept month
    EXPECT_EQ(keptCount(), 0);
}

// A restored or older file gets its sums at open, and every month's flows with them: its first
// statement reads them, and they are what the lines give.
TEST_F(KeptCashFlowTest, AFileFilledAtOpenKeepsEveryMonthsFlows) {
    post("T2", "2023-12", {dr("1001", "库存现金", "12.5"), cr("5001", "主营业务收入", "12.5")});
    const auto want = fromLines();
    ledger->closeDatabase();
    {
        sql::Database d;
        d.open(ledger->databaseFilePath());
        line_sums::strip(d);
    }
    ledger->reopenDatabase();
    EXPECT_EQ(keptCount(), 4);
    EXPECT_TRUE(stmt::checkKeptCashFlows(ledger->db()));
    auto search = [&] { return ledger->listVouchers("T1", std::nullopt, std::nullopt, std::string("2024-03")).size(); };
    EXPECT_EQ(search(), 2u);
    expectSame(build(), want);
    EXPECT_EQ(keptCount(), 4);
    // Reading kept months leaves no statement open: a keyword search defines its function again after.
    EXPECT_EQ(search(), 2u);
}

TEST_F(KeptCashFlowTest, AMonthChangedByAnotherConnectionAfterItsLinesWereReadIsNotKept) {
    // The other window writes into March just before the statement would keep what it read.
    sql::Database other;
    other.open(ledger->databaseFilePath());
    sql::runBeforeNextBeginForTesting([&] {
        seedVoucher(other, "T1", SeedVoucher("2024-03", 9, "", "", {SeedLine("1002", "银行存款", 0, "77"), SeedLine("1601", "固定资产", 1, "77")}));
    });
    build();
    EXPECT_EQ(keptCount(), 0);
    const auto now = build();
    expectSame(now, fromLines());
    EXPECT_EQ(now.lines[11].rowNo, 10);
    EXPECT_EQ(now.lines[11].periodAmount, 77);  // the disposal the other window wrote
}

TEST_F(KeptCashFlowTest, KeptMonthsThatDisagreeWithTheLinesAreFoundOrReadAnew) {
    build();
    ASSERT_EQ(keptCount(), 3);
    EXPECT_TRUE(ledger->checkLineSums());
    const auto want = fromLines();
    build();
    // A changed figure: the statement would trust it, the health check does not.
    ledger->db().exec("UPDATE local_line_sums_cash_flows SET flows = REPLACE(flows, '1000', '1001') WHERE period = '2024-02'");
    EXPECT_FALSE(ledger->checkLineSums());
    EXPECT_EQ(keptCount(), 2);
    expectSame(build(), want);
    EXPECT_TRUE(ledger->checkLineSums());
    // Unreadable rows are no figures: the month is computed from its lines again.
    for (const char* flows : {"", "1 2 3", "x", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0,"}) {
        ledger->db().prepare("UPDATE local_line_sums_cash_flows SET flows = ? WHERE period = '2024-01'").bind(1, flows).exec();
        expectSame(build(), want);
    }
    // A write keeps nothing stale: March is computed anew with the new voucher.
    postMarch();
    expectSame(build(), fromLines());
}

}  // namespace
}  // namespace tavrino::test
