#include <gtest/gtest.h>

#include <functional>

#include "core/ledger_fixture.h"
#include "core/ledger_seed.h"
#include "local/sqlite.h"

using namespace tavrino;
using tavrino::test::SeedLine;
using tavrino::test::SeedVoucher;

namespace {

const std::string kResultCacheTax = "T1";

class ResultCacheTest : public tavrino::test::LedgerTest {
protected:
    void SetUp() override {
        LedgerTest::SetUp();
        add(ledger->db(), 1, "100");
    }
    // A voucher of March: cash debit, revenue credit.
    static void add(sql::Database& d, int64_t no, const std::string& amount) {
        tavrino::test::seedVoucher(d, kResultCacheTax,
                                   SeedVoucher("2024-03", no, "", "收入",
                                               {{"1001", "库存现金", 0, amount}, {"6001", "主营业务收入", 1, amount}}));
    }
    // Cash debited in March, as the subject balance sheet tells it.
    double cashDebit() {
        for (const auto& r : ledger->subjectBalanceSheet({"2024-03"}, kResultCacheTax))
            if (r.classId == "1001") return r.periodDebit;
        return -1;
    }
    int64_t builds() const { return ledger->resultCache().builds(); }
    int64_t hits() const { return ledger->resultCache().hits(); }
};

// Every builder the pages load: a repeat is answered from the kept result, other arguments
// and any write make it build again.
TEST_F(ResultCacheTest, RepeatsAreKeptPerCallAndArgumentsUntilAWrite) {
    const std::vector<std::pair<std::string, std::function<size_t(const std::string&)>>> calls = {
        {"subjects", [&](const std::string&) { return ledger->listSubjects(kResultCacheTax).size(); }},
        {"vouchers", [&](const std::string& m) { return ledger->listVouchers(kResultCacheTax, m).size(); }},
        {"heads", [&](const std::string& m) { return ledger->listVoucherHeads(kResultCacheTax, m)->size(); }},
        {"balance", [&](const std::string& m) { return ledger->subjectBalanceSheet({m}, kResultCacheTax).size(); }},
        {"general", [&](const std::string& m) { return ledger->generalLedgerSheet({m}, kResultCacheTax).size(); }},
        {"detail", [&](const std::string& m) { return ledger->detailLedger("1001", {m}, kResultCacheTax).size(); }},
        {"bs", [&](const std::string& m) { return ledger->buildBalanceSheet(m, ReportGranularity::month, kResultCacheTax).rows.size(); }},
        {"is", [&](const std::string& m) { return ledger->buildIncomeStatement(m, ReportGranularity::month, kResultCacheTax).lines.size(); }},
        {"cf", [&](const std::string& m) { return ledger->buildCashFlowStatement(m, ReportGranularity::month, kResultCacheTax).lines.size(); }},
    };
    int64_t no = 2;
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        const int64_t b0 = builds(), h0 = hits();
        const size_t first = call("2024-03");
        EXPECT_EQ(builds(), b0 + 1);
        EXPECT_EQ(call("2024-03"), first);
        EXPECT_EQ(builds(), b0 + 1);
        EXPECT_EQ(hits(), h0 + 1);
        if (name != "subjects") {
            call("2024-04");
            EXPECT_EQ(builds(), b0 + 2);
        }
        add(ledger->db(), no++, "1");
        call("2024-03");
        EXPECT_EQ(builds(), name == "subjects" ? b0 + 2 : b0 + 3) << builds() - b0;
    }
    // A different company is its own key too.
    const int64_t b0 = builds();
    ledger->subjectBalanceSheet({"2024-03"}, "T2");
    EXPECT_EQ(builds(), b0 + 1);
}

// The voucher heads are handed out shared: a repeat is the very same answer, a write a new one.
TEST_F(ResultCacheTest, VoucherHeadsAreSharedUntilAWrite) {
    const auto first = ledger->listVoucherHeads(kResultCacheTax, std::nullopt, std::vector<std::string>{"2024-03"});
    ASSERT_EQ(first->size(), 1u);
    EXPECT_TRUE(first->front().entries.empty());
    EXPECT_EQ(ledger->listVoucherHeads(kResultCacheTax, std::nullopt, std::vector<std::string>{"2024-03"}).get(), first.get());
    add(ledger->db(), 2, "5");
    const auto after = ledger->listVoucherHeads(kResultCacheTax, std::nullopt, std::vector<std::string>{"2024-03"});
    EXPECT_EQ(after->size(), 2u);
    EXPECT_EQ(first->size(), 1u);  // what was handed out stays as it was
}

// The listing with lines is shared the same way, one kept answer with the copying listing.
TEST_F(ResultCacheTest, VouchersWithLinesAreSharedUntilAWrite) {
    const auto first = ledger->listVouchersShared(kResultCacheTax, std::string("2024-03"));
    ASSERT_EQ(first->size(), 1u);
    EXPECT_FALSE(first->front().entries.empty());
    EXPECT_EQ(ledger->listVouchersShared(kResultCacheTax, std::string("2024-03")).get(), first.get());
    const int64_t b0 = builds();
    EXPECT_EQ(ledger->listVouchers(kResultCacheTax, std::string("2024-03")).front().entries.size(), first->front().entries.size());
    EXPECT_EQ(builds(), b0);
    add(ledger->db(), 2, "5");
    EXPECT_EQ(ledger->listVouchersShared(kResultCacheTax, std::string("2024-03"))->size(), 2u);
    EXPECT_EQ(first->size(), 1u);
}

TEST_F(ResultCacheTest, TheLeastRecentlyUsedAnswerGoesFirst) {
    auto month = [](size_t i) {  // distinct real months before 2024, as many as the cache keeps
        const size_t m = (i - 1) % 12 + 1;
        return std::to_string(2023 - (i - 1) / 12) + "-" + (m < 10 ? "0" : "") + std::to_string(m);
    };
    for (size_t i = 1; i <= LedgerResultCache::kCapacity; ++i) ledger->subjectBalanceSheet({month(i)}, kResultCacheTax);
    ledger->subjectBalanceSheet({month(1)}, kResultCacheTax);  // used again: now the newest
    ledger->subjectBalanceSheet({"2024-01"}, kResultCacheTax);  // one more than fits: month 2 goes
    EXPECT_EQ(ledger->resultCache().size(), LedgerResultCache::kCapacity);
    const int64_t b0 = builds();
    ledger->subjectBalanceSheet({month(1)}, kResultCacheTax);
    EXPECT_EQ(builds(), b0);
    ledger->subjectBalanceSheet({month(2)}, kResultCacheTax);
    EXPECT_EQ(builds(), b0 + 1);
}

// The cash-flow statement keeps the flows it derived in the file; that write changes no figure
// and so drops no answer, its own included.
TEST_F(ResultCacheTest, ABuilderKeepingWhatItDerivedDropsNoAnswer) {
    EXPECT_DOUBLE_EQ(cashDebit(), 100);
    const int64_t b0 = builds();
    ledger->buildCashFlowStatement("2024-03", ReportGranularity::month, kResultCacheTax);
    ledger->buildCashFlowStatement("2024-03", ReportGranularity::month, kResultCacheTax);
    EXPECT_DOUBLE_EQ(cashDebit(), 100);
    EXPECT_EQ(builds(), b0 + 1);
    add(ledger->db(), 2, "5");
    EXPECT_DOUBLE_EQ(cashDebit(), 105);
}

TEST_F(ResultCacheTest, AWriteByAnotherConnectionIsSeen) {
    EXPECT_DOUBLE_EQ(cashDebit(), 100);
    EXPECT_DOUBLE_EQ(cashDebit(), 100);
    {
        sql::Database other;
        other.open(ledger->databaseFilePath());
        add(other, 2, "5");
    }
    EXPECT_DOUBLE_EQ(cashDebit(), 105);
}

TEST_F(ResultCacheTest, AWriteThroughTheLedgerIsSeen) {
    EXPECT_DOUBLE_EQ(cashDebit(), 100);
    LocalVoucherEntry debit, credit;
    debit.class_id = "1001", debit.class_name = "库存现金", debit.class_side = 0, debit.amount = "7";
    credit.class_id = "6001", credit.class_name = "主营业务收入", credit.class_side = 1, credit.amount = "7";
    const int64_t id = ledger->createManualVoucher(kResultCacheTax, "2024-03", "2024-03-05", "收入", {debit, credit}, "tester");
    EXPECT_DOUBLE_EQ(cashDebit(), 107);
    ledger->moveVoucherToTrash(id, "tester");
    EXPECT_DOUBLE_EQ(cashDebit(), 100);
}

// The change counter does not go back on a rollback, so what was read inside the transaction
// must not outlive it.
TEST_F(ResultCacheTest, ARolledBackWriteIsNotRemembered) {
    EXPECT_DOUBLE_EQ(cashDebit(), 100);
    {
        sql::Transaction tx(ledger->db());
        EXPECT_DOUBLE_EQ(cashDebit(), 100);  // nothing written yet: the kept answer holds
        add(ledger->db(), 2, "5");
        EXPECT_DOUBLE_EQ(cashDebit(), 105);
        EXPECT_DOUBLE_EQ(cashDebit(), 105);
    }  // rolled back
    EXPECT_DOUBLE_EQ(cashDebit(), 100);
    {
        sql::Transaction tx(ledger->db());
        add(ledger->db(), 3, "9");
        EXPECT_DOUBLE_EQ(cashDebit(), 109);
        tx.commit();
    }
    EXPECT_DOUBLE_EQ(cashDebit(), 109);
}

TEST_F(ResultCacheTest, ChangingAnAnswerChangesNoLaterOne) {
    auto rows = ledger->subjectBalanceSheet({"2024-03"}, kResultCacheTax);
    ASSERT_FALSE(rows.empty());
    for (auto& r : rows) r.periodDebit = 999;
    rows.clear();
    auto report = ledger->buildIncomeStatement("2024-03", ReportGranularity::month, kResultCacheTax);
    const auto lines = report.lines.size();
    report.lines.clear();
    EXPECT_DOUBLE_EQ(cashDebit(), 100);
    EXPECT_EQ(ledger->buildIncomeStatement("2024-03", ReportGranularity::month, kResultCacheTax).lines.size(), lines);
}

// A reopened connection counts its changes from zero again: nothing kept may survive it.
TEST_F(ResultCacheTest, CloseAndReopenForgetTheKeptAnswers) {
    EXPECT_DOUBLE_EQ(cashDebit(), 100);
    ledger->closeDatabase();
    EXPECT_EQ(ledger->resultCache().size(), 0u);
    {
        sql::Database other;
        other.open(ledger->databaseFilePath());
        add(other, 2, "5");
    }
    ledger->reopenDatabase();
    EXPECT_DOUBLE_EQ(cashDebit(), 105);
}

}  // namespace
