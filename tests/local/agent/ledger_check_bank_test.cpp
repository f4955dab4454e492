// Bank flows, cash and bank balances, related parties and the other local companies.
#include <gtest/gtest.h>

#include "check_fixture.h"
#include "local/agent/agent_common.h"

namespace tavrino {
namespace {

using test::FlowSeed;

class BankCheckTest : public LedgerCheckTest {
protected:
    void flow(FlowSeed f) { test::seedBankFlow(ledger->db(), kTax, f); }
};

TEST_F(BankCheckTest, InOutAndUnmatchedFlows) {
    EXPECT_EQ(check("bank_in_out").message(), "还没有相关数据。2024年5月暂无银行流水");
    flow({.amount = 100, .date = "2024-05-03", .resume = "货款", .direction = 1, .voucherId = 7});
    flow({.amount = 40.5, .date = "2024-05-04", .resume = "", .direction = 3, .voucherId = 8});
    // Direction 1 counts as income and 3 as outgoing: 100 - 40.50 = 59.50 net over 2 flows.
    auto a = check("bank_in_out");
    EXPECT_EQ(a.message(), "2024年5月对公账户（银行流水）共收入 100.00 元、支出 40.50 元，净流入 59.50 元（2 笔）。");
    EXPECT_EQ(a.summary()["net"], 59.5);
    // Both flows carry a voucher id, so none is unmatched, and the summary holds only these three
    // keys.
    a = check("bank_unmatched");
    EXPECT_EQ(a.message(), "2024年5月银行流水 2 笔均已关联凭证。");
    EXPECT_EQ(a.summary().dump(), R"({"check":"bank_unmatched","hit_count":0,"flow_count":2})");

    // Eighteen June flows with direction 2 and voucher id 0. The dates run 06-01 to 06-09 through
    // i % 9 + 1, two flows per date.
    for (int i = 1; i <= 18; ++i) flow({.amount = 10, .date = "2024-06-0" + std::to_string(i % 9 + 1), .resume = "",
                                        .direction = 2, .voucherId = 0});
    // Marks the two 06-09 flows as needing accrual, so the listing tags them 需暂估.
    ledger->db().exec("UPDATE local_bank_flows SET need_accrue = 1 WHERE trade_date = '2024-06-09'");
    a = check("bank_unmatched", "2024-06");
    // All 18 are counted and total 18 × 10 = 180 outgoing, but only 15 are listed in hits.
    EXPECT_EQ(a.summary()["hit_count"], 18);
    EXPECT_EQ(a.summary()["unmatched_out"], 180.0);
    EXPECT_EQ(a.summary()["hits"].size(), 15u);
    EXPECT_TRUE(has(a.message(), "2024年6月未匹配凭证的流水 18 笔（收入 0.00 / 支出 180.00）：\n"));
    EXPECT_TRUE(has(a.message(), "支出 10.00 元（需暂估）"));
    EXPECT_TRUE(has(a.message(), "支出 10.00 元\n"));
}

TEST_F(BankCheckTest, PrivateTransfers) {
    const struct {
        std::string counterpart, resume;
        bool privateLike;
    } names[] = {
        {"张三", "", true},           {"张三丰有限", "", false}, {"北京某某科技有限公司", "", false},
        {"", "差旅报销", true},       {"欧阳某某某", "", false}, {"某某科技有限公司", "工资", true},
    };
    // 张三 is flagged, and so are the summaries 差旅报销 and 工资, even with a company as counterpart.
    // 张三丰有限, a full company name and 欧阳某某某 are not flagged.
    for (const auto& n : names)
        EXPECT_EQ(agent::_looksLikePrivateTransfer(n.counterpart, n.resume), n.privateLike) << n.counterpart;

    flow({.amount = 5000, .date = "2024-05-03", .resume = "", .direction = 2, .counterpart = "张三"});
    flow({.amount = 4999.99, .date = "2024-05-04", .resume = "", .direction = 2, .counterpart = "李四"});
    flow({.amount = 9000, .date = "2024-05-05", .resume = "", .direction = 1, .counterpart = "王五"});
    const struct {
        Json args;
        double threshold;
        int hits;
    } cases[] = {
        {Json{{"check", "private_transfer"}, {"threshold", "5000"}}, 5000, 1},
        {Json{{"check", "private_transfer"}, {"threshold", 0}}, 10000, 0},
        {Json{{"check", "private_transfer"}, {"threshold", -5}}, 10000, 0},
        {Json{{"check", "private_transfer"}, {"amount_min", 3000}}, 3000, 2},
    };
    // The threshold "5000" is read as 5000 and catches only 张三's payment of 5000, so the limit is
    // inclusive and 4999.99 misses. Thresholds of 0 and -5 fall back to 10000 and catch nothing.
    // amount_min 3000 acts the same way and catches both outgoing flows, never 王五's incoming 9000.
    for (const auto& cse : cases) {
        const auto a = checkArgs(cse.args);
        EXPECT_EQ(a.summary()["threshold"], cse.threshold) << cse.args.dump();
        EXPECT_EQ(a.summary()["hit_count"], cse.hits) << cse.args.dump();
    }
    // With the default of 10000, no flow qualifies, and the message names that default.
    EXPECT_EQ(checkArgs(Json{{"check", "private_transfer"}}).message(),
              "还没有相关数据。2024年5月暂无识别到大额公转私流水（阈值 10000 元）");
    // Unlike bank_unmatched, which counts all 18 and lists 15, this check's hit_count stops at 15
    // for twenty qualifying payments.
    for (int i = 0; i < 20; ++i) flow({.amount = 20000, .date = "2024-06-02", .resume = "", .direction = 2, .counterpart = "赵六"});
    const auto a = check("private_transfer", "2024-06");
    EXPECT_EQ(a.summary()["hit_count"], 15);
    EXPECT_EQ(a.summary()["hits"].size(), 15u);
}

TEST_F(BankCheckTest, CashOnHandAndOverdraft) {
    // Without any cash account, the summary has only the check id and a zero count.
    EXPECT_EQ(check("cash_on_hand").summary().dump(), R"({"check":"cash_on_hand","hit_count":0})");
    // Cash is read from the 100101 child, because the 1001 parent line is 0. Its 50000 equals the
    // default threshold and already counts as high.
    seed({"2024-05", 1, "2024-05-02", "",
          {{"1001", "库存现金", 0, "0"}, {"100101", "库存现金-人民币", 0, "50000"}, {"3001", "实收资本", 1, "50000"}}});
    auto a = check("cash_on_hand");
    EXPECT_EQ(a.summary()["cash"], 50000.0);
    EXPECT_EQ(a.summary()["high"], true);
    EXPECT_EQ(a.message(), "2024年5月库存现金期末约 50000.00 元。已超过关注阈值 50000 元，现金留存偏多，注意坐支与安全保管。");
    // A negative threshold is taken by its size: -100000 becomes 100000, and 50000 is then not
    // high.
    a = checkArgs(Json{{"check", "cash_on_hand"}, {"threshold", "-100000"}});
    EXPECT_EQ(a.summary()["threshold"], 100000.0);
    EXPECT_EQ(a.summary()["high"], false);
    seed({"2024-05", 2, "2024-05-03", "销售", {{"1002", "银行存款", 0, "100000"}, {"5001", "主营业务收入", 1, "100000"}}});
    a = checkArgs(Json{{"check", "cash_on_hand"}, {"threshold", 100000}});
    // Cash divided by the period's revenue: 50000 / 100000 = 0.5, shown as 50.0% and called high.
    EXPECT_EQ(a.summary()["vs_revenue"], 0.5);
    EXPECT_TRUE(has(a.message(), "未超过关注阈值 100000 元。约为本期收入的 50.0%，占比偏高。"));

    a = check("bank_overdraft");
    EXPECT_EQ(a.message(), "2024年5月银行存款科目未见贷方余额/透支。");
    seed({"2024-06", 1, "2024-06-02", "",
          {{"3001", "实收资本", 0, "0.01"}, {"100201", "银行存款-工行", 1, "0.006"}, {"100202", "银行存款-建行", 1, "0.004"}}});
    // Only 100201 is reported: its 0.006 credit counts as an overdraft, while 100202's 0.004 does
    // not.
    a = check("bank_overdraft", "2024-06");
    EXPECT_EQ(a.summary()["hit_count"], 1) << a.message();
    EXPECT_EQ(a.summary()["hits"][0]["class_id"], "100201");
}

TEST_F(BankCheckTest, RoughReconciliation) {
    EXPECT_EQ(check("bank_recon").message(), "还没有相关数据。2024年5月暂无银行存款科目/流水可做未达粗扫");
    seed({"2024-05", 1, "2024-05-02", "", {{"1002", "银行存款", 0, "1000"}, {"5001", "主营业务收入", 1, "1000"}}});
    flow({.amount = 998.5, .date = "2024-05-02", .resume = "货款", .direction = 1, .voucherId = 1, .counterpart = "甲"});
    seed({"2024-05", 2, "2024-05-03", "", {{"6602", "管理费用", 0, "5", "银行调节"}, {"1002", "银行存款", 1, "5"}}});
    auto a = check("bank_recon");
    // The account net is the 1000 debit minus the 5 credit = 995, and the flow net is 998.50 of
    // income. The gap is 998.50 - 995 = 3.50.
    EXPECT_TRUE(has(a.message(), "· 本期科目借贷净发生 995.00，流水净额 998.50（差额 3.50）")) << a.message();
    // Voucher 2 carries the line summary 银行调节 and is listed under the related vouchers.
    EXPECT_TRUE(has(a.message(), "相关凭证：\n· 记-2（2024-05-03） 5.00 元"));
    EXPECT_EQ(a.summary()["hit_count"], 2);
}

TEST_F(BankCheckTest, RelatedParties) {
    EXPECT_EQ(check("related_party").summary().dump(), R"({"check":"related_party","hit_count":0})");
    // The change reaches the check because check passes this company object on every call; the
    // legal person's name becomes the single party name.
    company.company_person = "王法人";
    flow({.amount = 100, .date = "2024-05-02", .resume = "股东分红", .direction = 2});
    flow({.amount = 200, .date = "2024-05-03", .resume = "关联方借款", .direction = 2});
    flow({.amount = 300, .date = "2024-05-04", .resume = "", .direction = 2, .counterpart = "王法人"});
    seedSimple("2024-05", 1, "2024-05-06", "股东借款", "50", "1221", "其他应收款");
    const auto a = check("related_party");
    EXPECT_EQ(a.summary()["hit_count"], 3) << a.message();
    EXPECT_EQ(a.summary()["party_names"].dump(), R"(["王法人"])");
    EXPECT_TRUE(has(a.message(), "· [voucher] 记-1 2024-05-06  凭证 50.00 元 股东借款"));
}

TEST_F(BankCheckTest, CrossCompany) {
    // With no other local companies, there are no peers and no hits.
    EXPECT_EQ(check("cross_company").summary().dump(), R"({"check":"cross_company","hit_count":0,"peer_count":0})");
    // Adds another company row straight into local_companies.
    const auto add = [&](const std::string& name, const std::string& tax) {
        ledger->db().prepare("INSERT INTO local_companies (company_name, tax_id, created_at) VALUES (?, ?, 'c')").bindAll(name, tax).exec();
    };
    add("北京星河科技有限公司", "12345678901234");
    add("星河集团", "123456789012345");
    flow({.amount = 700, .date = "2024-05-02", .resume = "", .direction = 2, .counterpart = "北京星河科技"});
    flow({.amount = 10, .date = "2024-05-03", .resume = "", .direction = 2, .counterpart = "星河"});
    flow({.amount = 20, .date = "2024-05-04", .resume = "付 12345678901234", .direction = 2});
    flow({.amount = 30, .date = "2024-05-05", .resume = "付 123456789012345", .direction = 2});
    // The peers have tax ids of 14 and 15 digits. The flows reach for them by a partial name, a
    // short name and each tax id in a summary. Two are matched, one to each peer, in the order the
    // asserts give.
    const auto a = check("cross_company");
    EXPECT_EQ(a.summary()["hit_count"], 2) << a.message();
    EXPECT_EQ(a.summary()["hits"][0]["peer"], "北京星河科技有限公司");
    EXPECT_EQ(a.summary()["hits"][1]["peer"], "星河集团");
    // July has no flows, yet the summary still lists both peers.
    EXPECT_EQ(check("cross_company", "2024-07").summary()["peers"].size(), 2u);
}

}  // namespace
}  // namespace tavrino
