// Voucher hygiene checks: same-day red/blue pairs, the month's trash, and how many findings are shown.
#include <gtest/gtest.h>

#include <algorithm>

#include "check_fixture.h"

namespace tavrino {
namespace {

using test::SeedVoucher;

TEST_F(LedgerCheckTest, SameDayReversePairs) {
    // 05-02: one red against two blues pairs with the nearer blue.
    seedSimple("2024-05", 1, "2024-05-02", "付房租", "1000");
    seedSimple("2024-05", 2, "2024-05-02", "付水费", "300");
    seedSimple("2024-05", 3, "2024-05-02", "冲红房租", "-990");
    // 05-03: only red vouchers: every two of close size pair up, in list order (newest first).
    seedSimple("2024-05", 4, "2024-05-03", "冲销甲", "500");
    seedSimple("2024-05", 5, "2024-05-03", "冲销乙", "505");
    seedSimple("2024-05", 6, "2024-05-03", "冲销丙", "800");
    // 05-04: only blue vouchers of the same size make no pair; an undated voucher is never grouped.
    seedSimple("2024-05", 7, "2024-05-04", "采购", "700");
    seedSimple("2024-05", 8, "2024-05-04", "采购", "700");
    seedSimple("2024-05", 9, " ", "冲红采购", "700");

    const auto a = check("same_day_reverse");
    ASSERT_EQ(a.summary()["hit_count"], 2) << a.message();
    EXPECT_EQ(a.message(),
              "2024年5月疑似同日红蓝对冲 2 组：\n"
              "· 2024-05-03：记-5 ↔ 记-4，金额约 505.00 元（冲销乙 / 冲销甲）\n"
              "· 2024-05-02：记-1 ↔ 记-3，金额约 990.00 元（付房租 / 冲红房租）\n"
              "提示：同日对冲不一定错误，但需确认是否误操作或人为调账。");
    EXPECT_EQ(a.summary()["hits"][1].dump(),
              R"({"date":"2024-05-02","voucher_a":"记-1","voucher_b":"记-3","amount":990.0,)"
              R"("resume_a":"付房租","resume_b":"冲红房租"})");

    EXPECT_EQ(check("same_day_reverse", "2024-06").message(), "还没有相关数据。2024年6月还没有记账凭证");
}

TEST_F(LedgerCheckTest, ListingChecksCountEveryFindingAndShowFifteen) {
    // Seventeen unaudited vouchers of at least 50,000 on a Saturday.
    for (int i = 1; i <= 17; ++i) seedSimple("2024-05", i, "2024-05-04", "采购", std::to_string(50001 + i * 1000));
    const struct {
        const char* id;
        const char* headline;
    } cases[] = {
        {"large_amount", "2024年5月大额凭证（阈值 50000 元）共 17 张：\n"},
        {"weekend_voucher", "2024年5月周末入账凭证 17 张（仅按日历周六日判断，不含法定节假日调休）：\n"},
        {"unaudited_voucher", "2024年5月未审核凭证 17 张：\n"},
    };
    for (const auto& cse : cases) {
        const auto a = check(cse.id);
        EXPECT_EQ(a.summary()["hit_count"], 17) << cse.id;
        EXPECT_EQ(a.summary()["hits"].size(), 15u) << cse.id;
        EXPECT_TRUE(a.message().starts_with(cse.headline)) << a.message();
        EXPECT_EQ(std::count(a.message().begin(), a.message().end(), '\n'), 15) << cse.id;
    }
    // Largest first; the newest voucher heads the others.
    EXPECT_EQ(check("large_amount").summary()["hits"][0]["amount"], 67001.0);
    EXPECT_EQ(check("unaudited_voucher").summary()["hits"][14]["voucher"], "记-3");
}

TEST_F(LedgerCheckTest, VoidedAndEmptyPeriodReadOnlyTheMonthsTrash) {
    seedSimple("2024-05", 1, "2024-05-02", "房租", "100");
    seed(SeedVoucher("2024-05", 2, "2024-05-03", "旧水费", {{"5602", "管理费用", 0, "5"}}, 1, "2024-05-20T10:00:00"));
    seed(SeedVoucher("2024-05", 3, "2024-05-04", "", {{"5602", "管理费用", 0, "6"}}, 1, "2024-05-21T10:00:00"));
    // Voided by reopening (no trash date) and another month's trash are not the month's trash.
    seed(SeedVoucher("2024-05", 4, "2024-05-05", "重开作废", {}, 1));
    seed(SeedVoucher("2024-04", 1, "2024-04-05", "四月", {}, 1, "2024-05-22T10:00:00"));

    auto a = check("voided_voucher");
    EXPECT_EQ(a.message(), "2024年5月作废凭证 2 张：\n· 记-3（2024-05-04）（无摘要）\n· 记-2（2024-05-03）旧水费");
    EXPECT_EQ(a.summary()["hits"][0]["deleted_at"], "2024-05-21T10:00:00");
    a = check("empty_period");
    EXPECT_EQ(a.summary()["voided_count"], 2);
    EXPECT_EQ(a.message(), "2024年5月已有记账凭证 1 张（另有作废 2 张）；发票 0 张，银行流水 0 笔；本属期尚未结账。");

    a = check("empty_period", "2024-04");
    EXPECT_EQ(a.summary()["voucher_count"], 0);
    EXPECT_EQ(a.message(), "2024年4月暂无有效记账凭证（空账关注）。回收站/作废凭证 1 张。若本月有业务，建议补录或上传票据做智能分录。");
    EXPECT_EQ(check("voided_voucher", "2024-06").message(), "2024年6月没有作废凭证。");
}

}  // namespace
}  // namespace tavrino
