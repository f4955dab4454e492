// The check tool: dispatcher and id table, shared routines, voucher hygiene and closing checks,
// each against a real ledger file.
#include <gtest/gtest.h>

#include "check_fixture.h"
#include "local/agent/local_agent_ledger_check.h"
#include "util/json.h"

namespace tavrino {
namespace {

// Builds the refusal the dispatcher gives for an id it cannot match. The id is echoed after
// normalisation, so "Nonsense" comes back lower-cased and the number 42 comes back as its text.
std::string unsupported(const std::string& id) {
    return "暂不支持该核对类型「" + id + "」，请换一种说法，例如借贷平衡、毛利率、账龄等";
}

// The id is trimmed and lower-cased, so " Large_Amount " resolves to large_amount. A null "check"
// falls through to "type", and "kind" is read when it is the only key. The summary's "check" entry
// echoes the resolved id.
TEST_F(LedgerCheckTest, DispatcherReadsTheIdFromCheckThenTypeThenKind) {
    seedSimple("2024-05", 1, "2024-05-03", "房租", "60000");
    EXPECT_EQ(checkArgs(Json{{"check", " Large_Amount "}}).summary()["check"], "large_amount");
    EXPECT_EQ(checkArgs(Json{{"check", nullptr}, {"type", "pl_carry"}}).summary()["check"], "pl_carry");

    const struct {
        Json args;
        std::string message;
    } refusals[] = {
        {Json::object(), "请说明要核对的内容，例如借贷平衡、毛利率、红字凭证等"},
        {Json{{"check", "   "}}, "请说明要核对的内容，例如借贷平衡、毛利率、红字凭证等"},
        {Json{{"check", "借贷平衡"}}, unsupported("借贷平衡")},
        {Json{{"check", 42}}, unsupported("42")},
        {Json{{"kind", "Nonsense"}}, unsupported("nonsense")},
    };
    // Every refusal is a plain failure: no summary, no missing-field list and not cancelled. This
    // holds whether the id is absent, blank, a label in words, a number or unknown.
    for (const auto& r : refusals) {
        const auto a = checkArgs(r.args);
        EXPECT_FALSE(a.ok()) << r.args.dump();
        EXPECT_EQ(a.message(), r.message);
        EXPECT_TRUE(a.summary().empty());
        EXPECT_TRUE(a.missing().empty());
        EXPECT_FALSE(a.cancelled());
    }
}

}  // namespace
}  // namespace tavrino

namespace tavrino {
namespace {

// All eighty ids, once each, in dispatch order: a missing or misspelt registration fails here.
TEST_F(LedgerCheckTest, AllEightyIdsAnswerWithTheirOwnId) {
    const std::vector<std::string> ids = {
        "voucher_balance", "pl_zero", "bs_tie", "gross_margin", "cash_bank", "cost_no_invoice", "unpaid_salary",
        "red_voucher", "abnormal_balance", "fixed_asset", "tax_payable", "profit_plain", "non_operating",
        "bank_in_out", "private_transfer", "entertainment_adjust", "missing_attachment", "cit_estimate",
        "cash_earned", "expense_ratio", "risk_overview", "period_compare", "summary_norm", "three_reports",
        "revenue_cost", "dept_expense", "duplicate_voucher", "aging", "dual_hang", "prepaid_stuck", "inventory_out",
        "employee_loan", "cross_period", "tax_policy", "vat_estimate", "tax_burden", "large_amount",
        "profit_cash_gap", "depreciation_miss", "voided_voucher", "cash_on_hand", "unaudited_voucher",
        "weekend_voucher", "ar_concentration", "si_unpaid", "bank_unmatched", "consecutive_loss",
        "unbilled_revenue", "same_day_reverse", "roster_payroll", "inventory_turnover", "advance_stuck",
        "tax_rate_anomaly", "margin_breakdown", "expense_yoy", "close_blockers", "collection_days", "expense_share",
        "tax_identity_rate", "payment_days", "cash_cycle", "input_cert", "advance_progress", "related_party",
        "round_amount", "suspense_stuck", "cross_company", "bank_overdraft", "revenue_cutoff", "fixed_asset_tie",
        "empty_period", "deferred_amort", "note_due", "rev_cost_vol", "bad_debt", "payroll_complete", "bank_recon",
        "inv_impair", "tax_accrual", "pl_carry"};
    // Guards the expected list itself, so a dropped or duplicated entry fails here rather than in
    // the comparison below.
    ASSERT_EQ(ids.size(), 80u);
    std::vector<std::string> table;
    // allCheckIds must list exactly these ids in this order.
    for (const auto& id : allCheckIds()) table.emplace_back(id.id);
    EXPECT_EQ(table, ids);
    for (const auto& id : ids) {
        const auto a = check(id);
        EXPECT_TRUE(a.ok()) << id << ": " << a.message();
        EXPECT_EQ(a.summary()["check"], id);
    }
    // With the database closed, every check that reads the ledger must return a failed answer with
    // the generic ledger message rather than throw.
    ledger->closeDatabase();
    for (const auto& id : ids) {
        const auto a = check(id);
        if (id == "tax_policy") {
            EXPECT_TRUE(a.ok());  // it reads nothing
            continue;
        }
        EXPECT_FALSE(a.ok()) << id;
        EXPECT_EQ(a.message(), "账本核对失败：本地账本操作失败") << id;
    }
}

}  // namespace
}  // namespace tavrino
