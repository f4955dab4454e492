/*
 * Tests the answers built from the local ledger for a mobile relay request. The fixture registers
 * one company, and answer() fills a MobileRelayRequest with that company's tax id, a period and a
 * kind, then hands it to buildRelayResult. One test checks that subject balances are capped at
 * eighty rows while the true total is still reported. The other checks that the voucher summary
 * counts every voucher and the unaudited ones, and lists the newest eight with long summaries
 * shortened.
 */
#include "local/agent/relay_answers.h"

#include <gtest/gtest.h>

#include "core/ledger_fixture.h"
#include "core/ledger_seed.h"
#include "local/local_ledger.h"
#include "util/errors.h"

namespace tavrino {
namespace {

constexpr const char* kRelayAnswersTax = "91110000RELAY";

class RelayAnswersTest : public test::LedgerTest {
protected:
    void SetUp() override {
        LedgerTest::SetUp();
        ledger->upsertCompany("甲公司", kRelayAnswersTax);
    }
    Json answer(const std::string& kind, Json args = Json::object(), const std::string& period = "2024-05") {
        MobileRelayRequest r;
        r.tax_id = kRelayAnswersTax;
        r.period = period;
        r.kind = kind;
        r.args = std::move(args);
        return buildRelayResult(*ledger, r);
    }
};

TEST_F(RelayAnswersTest, SubjectBalancesAreCutAtEightyRows) {
    // 65 vouchers of two new subjects each: 130 codes in the sheet.
    for (int i = 0; i < 65; ++i) {
        // Each iteration adds two fresh codes offset by i, so 65 vouchers give 130 distinct codes.
        // Parent rows the sheet may add make the total at least that, hence the GE check below.
        const std::string a = std::to_string(660200 + i), b = std::to_string(220200 + i);
        test::seedVoucher(ledger->db(), kRelayAnswersTax, {"2024-05", i + 1, "2024-05-03", "费用", {{a, "费用" + a, 0, "1"}, {b, "应付" + b, 1, "1"}}});
    }
    const size_t rows = ledger->subjectBalanceSheet({"2024-05"}, kRelayAnswersTax).size();
    const Json r = answer("subject_balance");
    // total_rows carries the full sheet size, while rows is cut to 80 entries of eight fields
    // each.
    EXPECT_EQ(r["total_rows"], rows);
    EXPECT_GE(rows, 130u);
    EXPECT_EQ(r["rows"].size(), 80u);
    EXPECT_EQ(r["rows"][0].size(), 8u);
}

TEST_F(RelayAnswersTest, VoucherSummaryCountsAllAndListsTheNewestEight) {
    const std::string long41(41, 'x');
    for (int i = 1; i <= 10; ++i)
        test::seedVoucher(ledger->db(), kRelayAnswersTax, {"2024-05", i, "2024-05-03", i == 10 ? long41 : "收款",
                                               {{"1002", "银行存款", 0, "5"}, {"5001", "主营业务收入", 1, "5"}}});
    // Marks vouchers 1 to 3 audited, leaving 7 of the 10 unaudited.
    ledger->db().exec("UPDATE local_vouchers SET audit_status = 1 WHERE voucher_no <= 3");
    const Json r = answer("voucher_summary");
    EXPECT_EQ(r["voucher_count"], 10);
    EXPECT_EQ(r["unaudited_count"], 7);
    ASSERT_EQ(r["recent"].size(), 8u);
    EXPECT_EQ(r["recent"][0]["voucher_no"], "记-10");
    // recent[0] is voucher 10, so the list runs newest first. Its 41-character summary is cut to
    // 40 characters plus an ellipsis.
    EXPECT_EQ(r["recent"][0]["resume"], std::string(40, 'x') + "…");

    // A month of 13 makes the builder throw LedgerError instead of returning an empty answer.
    EXPECT_THROW(answer("voucher_summary", Json::object(), "2024-13"), LedgerError);
}

}  // namespace
}  // namespace tavrino
