// The check tool: dispatcher and id table, shared routines, voucher hygiene and closing checks,
// each against a real ledger file.
#include <gtest/gtest.h>

#include "check_fixture.h"
#include "local/agent/local_agent_ledger_check.h"
#include "util/json.h"

namespace tavrino {
namespace {

std::string unsupported(const std::string& id) {
    return "暂不支持该核对类型「" + id + "」，请换一种说法，例如借贷平衡、毛利率、账龄等";
}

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
    for (const auto& r : refusals) {
        const auto a = checkArgs(r.args);
        EXPECT_FALSE(a.ok()) << r.args.dump();
        EXPECT_EQ(a.message(), r.message);
        EXPECT_TRUE(a.summary().empty());
        EXPECT_TRUE(a.missing().empty());
        EXPECT_FALSE(a.cancelled());
    }
}

TEST_F(LedgerCheckTest, EveryIdIsRoutedAndHandledIdsAnswerWithTheirOwnId) {
    ASSERT_EQ(allCheckIds().size(), 80u);
    const CheckRegistry& registry = CheckRegistry::standard();
    // The composites answer only once their sub-checks are registered.
    const auto handledId = [&](const std::string& name) {
        if (!registry.find(name)) return false;
        if (name == "close_blockers")
            return registry.find("pl_zero") && registry.find("bank_unmatched") && registry.find("depreciation_miss");
        if (name == "risk_overview") return registry.find("tax_rate_anomaly") != nullptr;
        return true;
    };
    int handled = 0;
    for (const auto& id : allCheckIds()) {
        const std::string name(id.id);
        const auto a = check(name);
        if (!handledId(name)) {
            EXPECT_FALSE(a.ok()) << name;
            EXPECT_EQ(a.message(), unsupported(name));
            continue;
        }
        ++handled;
        EXPECT_TRUE(a.ok()) << name << ": " << a.message();
        EXPECT_EQ(a.summary()["check"], name);
    }
    EXPECT_GE(handled, 21);

    ledger->closeDatabase();
    for (const auto& id : allCheckIds()) {
        const std::string name(id.id);
        if (!handledId(name)) continue;
        const auto a = check(name);
        if (name == "tax_policy") {  // fixed text, reads no books
            EXPECT_TRUE(a.ok());
            continue;
        }
        EXPECT_FALSE(a.ok()) << name;
        EXPECT_EQ(a.message(), "账本核对失败：LocalLedger 未初始化") << name;
    }
}

TEST(CheckRegistryTest, RegisteringAnUnknownOrRepeatedIdIsRefused) {
    CheckRegistry r;
    const CheckHandler h = [](LocalAgentLedgerCheck&, const CheckCall&) {
        return AgentStepLocalResult::answer("x", Json::object());
    };
    EXPECT_THROW(r.add("no_such_check", h), std::logic_error);
    r.add("aging", h);
    EXPECT_THROW(r.add("aging", h), std::logic_error);
    EXPECT_THROW(registerVoucherHygieneChecks(r = CheckRegistry::withAllGroups()), std::logic_error);
}

TEST(CheckRoutinesTest, DateAndPeriodReaders) {
    using C = LocalAgentLedgerCheck;
    EXPECT_EQ(C::_weekdayOfDate("2024/06/01"), 6);
    EXPECT_EQ(C::_weekdayOfDate("2024年6月2日"), 7);
    EXPECT_EQ(C::_weekdayOfDate("2024-02-30"), 5);  // carried into 1 March
    EXPECT_EQ(C::_weekdayOfDate("2024-13-01"), 3);  // 1 January 2025
    EXPECT_EQ(C::_weekdayOfDate("2024.01.01"), 1);
    EXPECT_EQ(C::_weekdayOfDate("2024-00-10"), std::nullopt);
    EXPECT_EQ(C::_weekdayOfDate(""), std::nullopt);
    EXPECT_EQ(C::_monthDiff("2024-05", "2024-02"), -3);
    EXPECT_EQ(C::_monthDiff("2023-11", "2024-02"), 3);
    EXPECT_EQ(C::_monthDiff("2024-5", "2024-06"), 0);
    EXPECT_EQ(C::_lastDayOfPeriod("2024-13"), 31);
    EXPECT_EQ(C::_lastDayOfPeriod("2024"), 31);
    EXPECT_EQ(C::_lastDayOfPeriod("2024-02"), 29);
    EXPECT_EQ(C::_lastDayOfPeriod("2023-02"), 28);
    EXPECT_EQ(C::_lastDayOfPeriod("2024-04"), 30);
    EXPECT_EQ(C::_dayOfMonth("20240305"), 5);
    EXPECT_EQ(C::_dayOfMonth("2024年3月5日"), 5);
    EXPECT_EQ(C::_dayOfMonth("2024-03"), std::nullopt);
    EXPECT_EQ(C::_dateToYm("24-03-05"), "");
    EXPECT_EQ(C::_dateToYm("2024年3月5日"), "2024-03");
    EXPECT_EQ(C::_dateToYm("2024/3/5"), "2024-03");
    EXPECT_EQ(C::_periodZh(" 2024-03 "), "2024年3月");
    EXPECT_EQ(C::_periodZh("2024-3"), "2024-3");
    EXPECT_TRUE(C::_isPlClassId(" 6602"));
    EXPECT_FALSE(C::_isPlClassId("1002"));
}

TEST(CheckRoutinesTest, StatementLinesAndProfit) {
    using C = LocalAgentLedgerCheck;
    const std::vector<IncomeStatementLine> lines = {
        {"一、营业收入", 1, 900, 100, false},
        {"  主营业务收入", 2, 800, 80, false},
        {"二、利润总额", 3, 0.004, 0.004, false},
        {"三、净利润", 4, 70, 7, false},
    };
    // The first matching line in line order, not the first word.
    EXPECT_EQ(C::_lineAmount(lines, {"主营业务收入", "营业收入"}), 100);
    EXPECT_EQ(C::_lineAmount(lines, {"营业收入"}, true), 900);
    EXPECT_EQ(C::_lineAmount(lines, {"不存在"}), 0);
    EXPECT_EQ(C::_preferProfit(lines), 7);
    EXPECT_EQ(C::_preferProfit(lines, true), 70);
}

TEST_F(LedgerCheckTest, NoDataAnswersQuoteTheQuestion) {
    std::string q41;
    for (int i = 0; i < 41; ++i) q41 += i % 2 ? "问" : "题";
    const auto a = checkArgs(Json{{"check", "weekend_voucher"}}, "2024-05", q41);
    EXPECT_TRUE(a.ok());
    EXPECT_EQ(a.message(), "按您的问题「" + q41.substr(0, 40 * 3) + "…」，本地还没有相关数据。2024年5月还没有记账凭证");
    EXPECT_EQ(a.summary().dump(), R"({"check":"weekend_voucher","hit_count":0})");
}

TEST_F(LedgerCheckTest, LargeAndRoundAmounts) {
    seedSimple("2024-05", 1, "2024-05-03", "设备款", "49999.996");
    seedSimple("2024-05", 2, "2024-05-04", "房租", "30000.00");
    seedSimple("2024-05", 3, "2024-05-05", "", "30000.50");
    seedSimple("2024-05", 4, "2024-05-06", "", "30500.00");
    seedSimple("2024-05", 5, "2024-05-07", "", "9000.00");

    auto a = check("large_amount");
    EXPECT_EQ(a.summary()["hit_count"], 1);
    EXPECT_EQ(a.summary()["threshold"], 50000.0);
    EXPECT_EQ(a.message(), "2024年5月大额凭证（阈值 50000 元）共 1 张：\n· 记-1（2024-05-03）设备款 · 金额 50000.00 元");
    EXPECT_EQ(a.summary()["hits"][0]["amount"], 50000.0);
    EXPECT_EQ(checkArgs(Json{{"check", "large_amount"}, {"threshold", -20000}}).summary()["threshold"], 20000.0);
    EXPECT_EQ(checkArgs(Json{{"check", "large_amount"}, {"threshold", "abc"}}).summary()["threshold"], 50000.0);
    EXPECT_EQ(checkArgs(Json{{"check", "large_amount"}, {"threshold", "20000"}}).summary()["hit_count"], 4);

    // 49999.996 lies within 0.05 of a whole thousand and has no cents once rounded.
    a = check("round_amount");
    EXPECT_EQ(a.summary()["hit_count"], 2);
    EXPECT_EQ(a.message(),
              "2024年5月大额整数分录 2 张（阈值 ≥10000，按 1000 整数）：\n· 记-1（2024-05-03）设备款 · 金额 50000.00 元\n"
              "· 记-2（2024-05-04）房租 · 金额 30000.00 元\n提示：整数金额不一定错误，但异常高频凑整值得复核。");
    a = checkArgs(Json{{"check", "round_amount"}, {"round_unit", 0}});
    EXPECT_EQ(a.summary()["hit_count"], 0);
    EXPECT_EQ(a.message(), "2024年5月未发现 ≥10000 元且按 0 凑整的凭证。");
}

TEST_F(LedgerCheckTest, SameDayReversePairsRedAndBlue) {
    // Red of 800 against blues of 815 (pairs: 1.875 %) and, on another day, 830 (does not).
    seed({"2024-05", 1, "2024-05-10", "冲红", {{"5602", "管理费用", 0, "-800"}, {"1002", "银行存款", 1, "-800"}}});
    seedSimple("2024-05", 2, "2024-05-10", "办公费", "815");
    seed({"2024-05", 3, "2024-05-11", "冲红", {{"5602", "管理费用", 0, "-800"}, {"1002", "银行存款", 1, "-800"}}});
    seedSimple("2024-05", 4, "2024-05-11", "办公费", "830");
    // Two ordinary vouchers of equal amount never pair.
    seedSimple("2024-05", 5, "2024-05-12", "房租", "500");
    seedSimple("2024-05", 6, "2024-05-12", "房租", "500");
    // Two 对冲 vouchers pair through the all-red rule.
    seedSimple("2024-05", 7, "2024-05-13", "对冲调整", "500");
    seedSimple("2024-05", 8, "2024-05-13", "对冲调整", "500.5");

    const auto a = check("same_day_reverse");
    ASSERT_EQ(a.summary()["hit_count"], 2) << a.message();
    const Json& h = a.summary()["hits"];
    // Newest number first: the 13th's pair comes first.
    EXPECT_EQ(h[0]["voucher_a"], "记-8");
    EXPECT_EQ(h[0]["voucher_b"], "记-7");
    EXPECT_EQ(h[1].dump(),
              R"({"date":"2024-05-10","voucher_a":"记-2","voucher_b":"记-1","amount":800.0,"resume_a":"办公费","resume_b":"冲红"})");
}

TEST_F(LedgerCheckTest, WeekendCrossPeriodAndEmptyPeriod) {
    seedSimple("2024-06", 1, "2024-06-01", "办公费", "100");
    const int64_t undated = seedSimple("2024-06", 2, "", "", "100");
    ledger->db().prepare("UPDATE local_vouchers SET date_record = '' WHERE id = ?").bindAll(undated).exec();
    auto a = check("weekend_voucher", "2024-06");
    EXPECT_EQ(a.summary()["hit_count"], 1);
    EXPECT_EQ(a.summary()["hits"][0]["weekday"], "周六");

    seedSimple("2024-03", 1, "2024-03-10", "补提上月工资", "3000", "5602", "管理费用-工资");
    seedSimple("2024-03", 2, "2024-02-28", "办公费", "200");
    seedSimple("2024-03", 3, "2024-03-12", "发票号2019001 办公费", "300");
    seed({"2024-03", 4, "2024-03-13", "补记上月收入", {{"1002", "银行存款", 0, "50"}, {"5001", "主营业务收入", 1, "50"}}});
    a = check("cross_period", "2024-03");
    ASSERT_EQ(a.summary()["hit_count"], 3) << a.message();
    EXPECT_EQ(a.summary()["hits"][0]["reason"], "摘要跨期线索");  // 记-3, year clue
    EXPECT_EQ(a.summary()["hits"][1]["reason"], "凭证日期早于属期");
    EXPECT_EQ(a.summary()["hits"][2]["reason"], "摘要跨期线索");

    a = check("empty_period", "2024-08");
    EXPECT_EQ(a.message(), "2024年8月暂无有效记账凭证（空账关注）。本地亦未见同期发票/流水。若本月有业务，建议补录或上传票据做智能分录。");
    EXPECT_EQ(a.summary().dump(),
              R"({"check":"empty_period","hit_count":1,"voucher_count":0,"voided_count":0,"invoice_count":0,"bank_flow_count":0,"closed":false})");
    a = check("empty_period", "2024-06");
    EXPECT_EQ(a.message(), "2024年6月已有记账凭证 2 张；发票 0 张，银行流水 0 笔；本属期尚未结账。");
}

TEST_F(LedgerCheckTest, UnauditedAndVoidedVouchers) {
    audit(seedSimple("2024-05", 1, "2024-05-03", "房租", "100"));
    auto a = check("unaudited_voucher");
    EXPECT_EQ(a.message(), "2024年5月有效凭证均已审核（共 1 张）。");
    EXPECT_EQ(a.summary().dump(), R"({"check":"unaudited_voucher","hit_count":0,"voucher_count":1})");
    seedSimple("2024-05", 2, "2024-05-04", " 水费 ", "50.5");
    a = check("unaudited_voucher");
    EXPECT_EQ(a.message(), "2024年5月未审核凭证 1 张：\n· 记-2（2024-05-04）水费 · 借方 50.50 元");

    seed({"2024-05", 3, "2024-05-05", "", {{"5602", "管理费用", 0, "1"}, {"1002", "银行存款", 1, "1"}}, 1,
          "2024-05-06T10:00:00.000"});
    seed({"2024-04", 4, "2024-04-05", "四月", {{"5602", "管理费用", 0, "1"}, {"1002", "银行存款", 1, "1"}}, 1,
          "2024-05-06T10:00:00.000"});
    a = check("voided_voucher");
    EXPECT_EQ(a.message(), "2024年5月作废凭证 1 张：\n· 记-3（2024-05-05）（无摘要）");
}

TEST_F(LedgerCheckTest, PlCarryQuietAndIncomplete) {
    // Old P&L balance from April, nothing moved in May: the quiet sentence.
    seed({"2024-04", 1, "2024-04-03", "收入", {{"1002", "银行存款", 0, "1000"}, {"5001", "主营业务收入", 1, "1000"}}});
    auto a = check("pl_carry", "2024-05");
    EXPECT_EQ(a.message(), "2024年5月本期暂无明显损益发生额，也未见结转凭证（可视为无需结转或尚未记账）。");
    EXPECT_EQ(a.summary().dump(), R"({"check":"pl_carry","hit_count":0,"moved_leaf_count":0,"carry_count":0})");

    a = check("pl_carry", "2024-04");
    EXPECT_EQ(a.summary()["hit_count"], 2) << a.message();
    EXPECT_NE(a.message().find("\n关注：\n· 本期有 1 个损益叶子发生额"), std::string::npos);
    EXPECT_NE(a.message().find("\n提示：12 月"), std::string::npos);

    seed({"2024-04", 2, "2024-04-30", "月末损益结转",
          {{"5001", "主营业务收入", 0, "1000"}, {"4103", "本年利润", 1, "1000"}}});
    a = check("pl_carry", "2024-04");
    EXPECT_EQ(a.summary()["hit_count"], 0) << a.message();
    EXPECT_EQ(a.summary()["carry_count"], 1);
    EXPECT_EQ(a.message(),
              "2024年4月损益结转完整性：损益发生叶子 1 个，期末未清零 0 个，结转类凭证 1 张，本年利润有本期发生。"
              "结转过程未见明显缺口。\n· 记-2（2024-04-30）月末损益结转 1000.00 元\n"
              "期末是否已清零可用「损益科目是不是都为0」再确认。");
}

TEST_F(LedgerCheckTest, CloseBlockersRunsItsSubChecksThroughTheRegistry) {
    // Three unaudited vouchers that touch no P&L subject, so the real pl_zero finds nothing open.
    for (int i = 1; i <= 3; ++i)
        seedSimple("2024-05", i, "2024-05-0" + std::to_string(i), "预付", "10", "1123", "预付账款");
    // The real unaudited and pl_zero checks; stand-ins for the flow and depreciation sub-checks.
    CheckRegistry registry;
    registerVoucherHygieneChecks(registry);
    registerClosingChecks(registry);
    registerIntegrityChecks(registry);
    Json depreciation = {{"check", "depreciation_miss"}, {"hit_count", 0}, {"already_run", true}};
    const auto standIn = [](const Json* summary) {
        return [summary](LocalAgentLedgerCheck&, const CheckCall&) {
            return AgentStepLocalResult::answer("", *summary);
        };
    };
    static const Json unmatched = {{"check", "bank_unmatched"}, {"hit_count", 0}};
    registry.add("bank_unmatched", standIn(&unmatched));
    registry.add("depreciation_miss", standIn(&depreciation));

    LocalAgentLedgerCheck tool(*ledger, "", registry);
    auto a = tool.run(Json{{"check", "close_blockers"}}, company, "2024-05");
    EXPECT_EQ(a.message(), "2024年5月结账前还建议先处理：\n· 未审核凭证 3 张\n"
                           "处理完再结账更稳妥。也可分别追问「未审核凭证」「流水未匹配凭证」「漏提折旧」。");
    EXPECT_EQ(a.summary().dump(),
              R"({"check":"close_blockers","unaudited_count":3,"hit_count":1,"blocker_count":1})");

    depreciation = {{"check", "depreciation_miss"}, {"hit_count", 2}, {"already_run", false}, {"due_amount", 1200.0}};
    a = tool.run(Json{{"check", "close_blockers"}}, company, "2024-05");
    EXPECT_NE(a.message().find("· 疑似漏提折旧（应提约 1200.0）"), std::string::npos) << a.message();
    EXPECT_EQ(a.summary()["depreciation_miss"], 2);
    EXPECT_EQ(a.summary()["blocker_count"], 2);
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
    ASSERT_EQ(ids.size(), 80u);
    std::vector<std::string> table;
    for (const auto& id : allCheckIds()) table.emplace_back(id.id);
    EXPECT_EQ(table, ids);
    for (const auto& id : ids) {
        const auto a = check(id);
        EXPECT_TRUE(a.ok()) << id << ": " << a.message();
        EXPECT_EQ(a.summary()["check"], id);
    }
    ledger->closeDatabase();
    for (const auto& id : ids) {
        const auto a = check(id);
        if (id == "tax_policy") {
            EXPECT_TRUE(a.ok());  // it reads nothing
            continue;
        }
        EXPECT_FALSE(a.ok()) << id;
        EXPECT_EQ(a.message().rfind("账本核对失败：", 0), 0u) << id << ": " << a.message();
    }
}

}  // namespace
}  // namespace tavrino
