// Tax checks: payable balances, accruals, input certification, invoice rates and the estimates.
#include <gtest/gtest.h>

#include "check_fixture.h"
#include "models/invoice.h"

namespace tavrino {
namespace {

using test::FlowSeed;

// Describes one invoice. The defaults are a 2024-05 output invoice of 100 with 13 tax at rate
// 0.13, tied to voucher 1. Tests change single fields with designated initializers.
struct Inv {
    int64_t direction = kInvoiceOutput;
    double amount = 100;
    double tax = 13;
    double rate = 0.13;
    std::string status{};
    // A voucher id of 0 is what the input and unbilled checks below treat as not posted.
    std::optional<int64_t> voucherId = 1;
    std::string period = "2024-05";
    std::string no = "N1";
    std::string pdf{};
};

class TaxCheckTest : public LedgerCheckTest {
protected:
    // Copies an Inv into an InvoiceUpsert with the fixed counterpart 某某公司, which the expected
    // messages then print.
    void invoice(const Inv& i) {
        InvoiceUpsert u;
        u.tax_id = kTax;
        u.direction = i.direction;
        u.period = i.period;
        u.invoice_no = i.no;
        u.counterpart = "某某公司";
        u.amount = i.amount;
        u.tax_amount = i.tax;
        u.voucher_id = i.voucherId;
        u.tax_rate = i.rate;
        u.pdf_path = i.pdf;
        u.issue_status = i.status;
        ledger->upsertInvoice(u);
    }
    // Revenue credited in the period.
    void revenue(const std::string& period, const std::string& amount, int64_t no = 90) {
        // Debits bank and credits revenue with an empty date. The tax_accrual hit below shows such
        // a voucher dated on the 15th.
        seed({period, no, "", "销售收入", {{"1002", "银行存款", 0, amount}, {"5001", "主营业务收入", 1, amount}}});
    }
};

TEST_F(TaxCheckTest, TaxPayableViews) {
    // A subject debited and credited alike: a tax row with nothing left.
    seed({"2024-05", 1, "", "调整", {{"2221001", "应交税费-应交增值税", 0, "50"}, {"2221001", "应交税费-应交增值税", 1, "50"}}});
    auto a = check("tax_payable");
    EXPECT_EQ(a.message(), "2024年5月应交税费相关明细：\n（明细以本地科目余额为准，申报以税局口径为准。）");
    EXPECT_EQ(a.summary()["hit_count"], 0);
    EXPECT_TRUE(a.summary()["hits"].empty());

    // Children under the 2221 parent: only they are listed and summed.
    seed({"2024-05", 2, "", "采购", {{"222100101", "进项税额", 0, "130"}, {"1002", "银行存款", 1, "130"}}});
    // Input tax of 130 (debit) and output tax of 30 (credit) are posted. The credit estimate is
    // 130, and the payable stays 0 because output is below input.
    seed({"2024-05", 3, "", "销售", {{"1002", "银行存款", 0, "30"}, {"222100102", "销项税额", 1, "30"}}});
    a = checkArgs(Json{{"check", "tax_payable"}, {"focus", "payable"}});
    EXPECT_EQ(a.message(),
              "2024年5月应交税费相关明细：\n· 进项税额 借 130.00 元\n· 销项税额 贷 30.00 元\n进项留抵粗算约 130.00 元\n"
              "当前更像有留抵、暂无明显「要交的增值税」余额。\n（明细以本地科目余额为准，申报以税局口径为准。）");
    EXPECT_EQ(a.summary()["hit_count"], 2);
    EXPECT_EQ(a.summary()["vat_credit_estimate"], 130.0);
    EXPECT_EQ(a.summary()["vat_output_estimate"], 30.0);
    EXPECT_EQ(a.summary()["vat_payable_estimate"], 0.0);
    EXPECT_EQ(a.summary()["hits"][0]["class_id"], "222100101");

    // The focus is trimmed and lowercased. "credit" switches to a one-sentence view that counts
    // only the input-tax row.
    a = checkArgs(Json{{"check", "tax_payable"}, {"focus", " Credit "}});
    EXPECT_EQ(a.message(), "2024年5月增值税进项税额相关借方余额约 130.00 元，可理解为进项留抵粗算口径（未扣减转出/认证差异，"
                           "仅供本地参考）。 同期销项约 30.00 元。");
    EXPECT_EQ(a.summary().dump(), R"({"check":"tax_payable","focus":"credit","hit_count":1,)"
                                  R"("vat_credit_estimate":130.0,"vat_output_estimate":30.0})");

    // With focus "all", the sentence that leans toward carried-forward credit is left out.
    a = checkArgs(Json{{"check", "tax_payable"}, {"focus", " ALL "}});
    EXPECT_EQ(a.summary()["focus"], "all");
    EXPECT_FALSE(has(a.message(), "当前更像有留抵"));

    // Output above input: the payable falls back to output minus input.
    seed({"2024-05", 4, "", "销售", {{"1002", "银行存款", 0, "200"}, {"222100102", "销项税额", 1, "200"}}});
    a = check("tax_payable");
    EXPECT_TRUE(has(a.message(), "\n进项留抵粗算约 130.00 元；未交/应交增值税粗算约 100.00 元\n")) << a.message();
}

TEST_F(TaxCheckTest, TaxPayableWithoutTaxRows) {
    auto a = checkArgs(Json{{"check", "tax_payable"}, {"focus", "credit"}});
    // With no tax rows the no-data sentence is returned, and the summary still carries the focus.
    EXPECT_EQ(a.message(), "还没有相关数据。2024年5月账上暂无应交税费相关科目");
    EXPECT_EQ(a.summary().dump(), R"({"check":"tax_payable","hit_count":0,"focus":"credit"})");
}

TEST_F(TaxCheckTest, TaxAccrualIssuesAndClues) {
    // Revenue of exactly 1000 with no tax entries raises nothing.
    revenue("2024-05", "1000");
    auto a = check("tax_accrual");
    EXPECT_EQ(a.summary()["hit_count"], 0);
    EXPECT_EQ(a.message(),
              "2024年5月税费计提完整性：收入约 1000.00，税金及附加 0.00，应交税费本期贷方 0.00（期末约 0.00）；"
              "线索凭证 增值税0 / 附加0 / 企税0。未见明显漏提。\n余额明细可用「应交税费还有多少」另行查询。");

    // At 1000.01 both findings appear: revenue without surcharges, and no tax credits in the
    // period.
    revenue("2024-06", "1000.01");
    a = check("tax_accrual", "2024-06");
    EXPECT_EQ(a.summary()["hit_count"], 2);
    EXPECT_EQ(a.message(),
              "2024年6月税费计提完整性：收入约 1000.01，税金及附加 0.00，应交税费本期贷方 0.00（期末约 0.00）；"
              "线索凭证 增值税0 / 附加0 / 企税0。\n关注：\n· 有收入约 1000.01 元，但税金及附加未见发生/计提线索\n"
              "· 本期应交税费贷方发生额为 0，且未见税费计提凭证\n说明：小规模免税、无附加税情形可能误报，请结合纳税人身份判断。");

    // Classification: VAT wins over the surcharge it also names; income tax needs 计提 or 应交.
    seedSimple("2024-07", 1, "", "计提增值税及城建税", "10", "5403", "税金及附加");
    seedSimple("2024-07", 2, "", "缴纳企业所得税", "20", "6801", "所得税费用");
    seedSimple("2024-07", 3, "", "增值税\n计提", "5", "5602", "管理费用");
    a = check("tax_accrual", "2024-07");
    EXPECT_TRUE(has(a.message(), "线索凭证 增值税1 / 附加0 / 企税0。")) << a.message();
    ASSERT_EQ(a.summary()["hits"].size(), 1u);
    EXPECT_EQ(a.summary()["hits"][0].dump(),
              R"({"voucher":"记-1","date":"2024-07-15","kind":"增值税相关","amount":10.0,"resume":"计提增值税及城建税"})");

    // Twelve surcharge clues are counted in the text, but the hits list stops at 10.
    for (int i = 1; i <= 12; ++i) seedSimple("2024-08", i, "", "计提城建税", "1", "5403", "税金及附加");
    a = check("tax_accrual", "2024-08");
    EXPECT_TRUE(has(a.message(), "附加12 / 企税0。")) << a.message();
    EXPECT_EQ(a.summary()["hits"].size(), 10u);
    EXPECT_EQ(std::count(a.message().begin(), a.message().end(), '\n'), 11);
}

TEST_F(TaxCheckTest, InputCertStatusesAndPosting) {
    EXPECT_EQ(check("input_cert").summary().dump(), R"({"check":"input_cert","hit_count":0})");
    const struct {
        std::string status;
        bool uncertified;
    } statuses[] = {{" PENDING_CERT ", true}, {"pending_cert2", false}, {"尚未抵扣", true},
                    {"uncertified", true},    {"已认证", false},        {"待认证", true}};
    int month = 1;
    for (const auto& s : statuses) {
        const std::string period = "2023-0" + std::to_string(month++);
        invoice({.direction = 0, .status = s.status, .period = period});
        const auto a = check("input_cert", period);
        EXPECT_EQ(a.summary()["hit_count"], s.uncertified ? 1 : 0) << s.status;
        if (s.uncertified) {
            EXPECT_EQ(a.summary()["hits"][0]["status"], s.status);
        }
    }
    auto a = check("input_cert", "2023-02");
    // The 2023-02 invoice has a non-matching status and is posted to voucher 1, so it raises no
    // hit. The total of 13.00 is its tax.
    EXPECT_EQ(a.message(), "2023年2月进项发票 1 张均已关联凭证，台账未见「未认证/待认证」标记；进项税额合计 13.00 元。"
                           "说明：本地无税局认证状态接口时，以台账标记与是否入账为线索。");

    // Seven invoices are posted but marked 未认证. Eight have voucher id 0, and only the first of
    // them carries a padded pdf path. Each carries the default tax of 13.
    for (int i = 0; i < 7; ++i) invoice({.direction = kInvoiceInput, .status = "未认证", .no = "U" + std::to_string(i)});
    for (int i = 0; i < 8; ++i)
        invoice({.direction = kInvoiceInput, .voucherId = 0, .no = "P" + std::to_string(i), .pdf = i ? "" : " a.pdf "});
    invoice({.direction = kInvoiceOutput, .voucherId = 0});  // output: not scanned
    a = check("input_cert");
    const Json& s = a.summary();
    // All 15 input invoices are hits. The unposted tax is 8 × 13 = 104 and the total tax is 15 ×
    // 13 = 195. The output invoice is ignored.
    EXPECT_EQ(s["hit_count"], 15);
    EXPECT_EQ(s["input_count"], 15);
    EXPECT_EQ(s["unposted_count"], 8);
    EXPECT_EQ(s["uncert_count"], 7);
    EXPECT_EQ(s["unposted_tax"], 104.0);
    EXPECT_EQ(s["hits"].size(), 15u);
    EXPECT_TRUE(has(a.message(), "2024年5月进项认证/入账线索：进项共 15 张，税额 195.00 元。\n· 台账标记未认证/待认证 7 张\n"
                                 "· 未生成凭证（可能尚未入账/认证流程未完成） 8 张，税额合计 104.00 元\n样例：\n"));
    EXPECT_EQ(std::count(a.message().begin(), a.message().end(), '\n'), 2 + 1 + 12 + 1);
    int uncertShown = 0, unpostedShown = 0;
    for (size_t at = 0; (at = a.message().find("· 未认证 ", at)) != std::string::npos; ++at) ++uncertShown;
    for (size_t at = 0; (at = a.message().find("· 未入账 ", at)) != std::string::npos; ++at) ++unpostedShown;
    // The message shows six samples of each kind, while the summary's hits list keeps all 15.
    EXPECT_EQ(uncertShown, 6);
    EXPECT_EQ(unpostedShown, 6);
}

TEST_F(TaxCheckTest, TaxRateAnomalyReasons) {
    const struct {
        double rate, amount, tax;
        std::string reason;  // empty: no hit
        std::string bucket;
    } cases[] = {
        {13, 100, 13, "", "13.0"},
        {1, 100, 100, "税率 100.00% 不在常见档", "100.0"},
        {0, 100, 13, "", "13.0"},
        {0.13, 100, 6, "票面税率 13.00% 与税额/金额隐含 6.00% 不一致", "13.0"},
        {0.13, 100, 0, "票面税率 13.00% 与税额/金额隐含 0.00% 不一致；有税率但税额为 0", "13.0"},
        {0.125, 100, 12.5, "税率 12.50% 不在常见档", "12.5"},
        {0.1315, 100, 13.15, "", ""},
        {0, 0, 0, "", "0.0"},
    };
    int month = 1;
    for (const auto& c : cases) {
        // Zero-pads the month so the eight cases fall in 2023-01 to 2023-08.
        const std::string period = "2023-" + std::string(month < 10 ? "0" : "") + std::to_string(month);
        ++month;
        invoice({.amount = c.amount, .tax = c.tax, .rate = c.rate, .period = period});
        const auto a = check("tax_rate_anomaly", period);
        if (c.reason.empty()) {
            EXPECT_EQ(a.summary()["hit_count"], 0) << c.rate;
            if (!c.bucket.empty()) {
                EXPECT_EQ(a.summary()["rate_buckets"][c.bucket], 1) << c.rate;
            }
        } else {
            ASSERT_EQ(a.summary()["hit_count"], 1) << c.rate;
            EXPECT_EQ(a.summary()["hits"][0]["reason"], c.reason);
        }
    }
    // Adds a 6% invoice to January. The buckets list 6.0 before 13.0, and both pass.
    invoice({.tax = 6, .rate = 0.06, .period = "2023-01"});
    auto a = check("tax_rate_anomaly", "2023-01");
    EXPECT_EQ(a.message(), "2023年1月扫描 2 张发票，未见明显税率异常。税率分布：6.0%×1，13.0%×1。");
    EXPECT_EQ(a.summary().dump(),
              R"({"check":"tax_rate_anomaly","hit_count":0,"invoice_count":2,"rate_buckets":{"6.0":1,"13.0":1}})");

    a = check("tax_rate_anomaly", "2023-04");
    EXPECT_EQ(a.message(), "2023年4月税率异常线索 1 张（共扫描 1 张）：\n· 销项 N1 某某公司 金额 100.00 / 税额 6.00，"
                           "票面税率 13.00% 与税额/金额隐含 6.00% 不一致\n常见档参考：0/1%/3%/6%/9%/13% 等，具体以票面与税局口径为准。");

    // Twenty input invoices at 12.5%, all numbered N1, still count as 20 hits. The summary keeps
    // 15 of them and the message has 16 newlines.
    for (int i = 0; i < 20; ++i) invoice({.direction = kInvoiceInput, .tax = 12.5, .rate = 0.125});
    a = check("tax_rate_anomaly");
    EXPECT_EQ(a.summary()["hit_count"], 20);
    EXPECT_EQ(a.summary()["hits"].size(), 15u);
    EXPECT_EQ(a.summary()["hits"][0]["direction"], "进项");
    EXPECT_TRUE(has(a.message(), "税率异常线索 20 张（共扫描 20 张）"));
    EXPECT_EQ(std::count(a.message().begin(), a.message().end(), '\n'), 16);
    EXPECT_EQ(check("tax_rate_anomaly", "2022-01").message(), "还没有相关数据。2022年1月暂无发票可扫描税率");
}

TEST_F(TaxCheckTest, TaxIdentityRate) {
    // Rate 3 is in percent form. Invoices A, B and C are output invoices at 1%, 3% and 0; the
    // input invoice is never scanned.
    invoice({.tax = 1, .rate = 0.01, .no = "A"});
    invoice({.tax = 3, .rate = 3, .no = "B"});
    invoice({.tax = 0, .rate = 0, .no = "C"});
    invoice({.direction = kInvoiceInput, .tax = 6, .rate = 0.06, .no = "IN"});

    // With no taxpayer type, one hit asks for the type to be filled in. No rates are judged.
    company.tax_type = "";
    auto a = check("tax_identity_rate");
    EXPECT_EQ(a.summary().dump(), R"({"check":"tax_identity_rate","hit_count":1,"tax_type":"","output_count":3})");
    EXPECT_EQ(a.message(), "2024年5月企业未登记纳税人类型，已扫 3 张销项；请先在企业资料补全「小规模/一般纳税人」后再核对税率是否匹配身份。");

    // The type is trimmed before it is printed. 1%, 3% and 0 pass for small-scale taxpayers, while
    // D at 6% is flagged.
    company.tax_type = " 小规模纳税人 ";
    a = check("tax_identity_rate");
    EXPECT_EQ(a.message(), "2024年5月纳税人类型「小规模纳税人」，扫描销项 3 张，未见明显「税率与身份不符」。");
    invoice({.tax = 6, .rate = 0.06, .no = "D"});
    a = check("tax_identity_rate");
    EXPECT_EQ(a.summary()["hit_count"], 1);
    EXPECT_EQ(a.message(), "2024年5月纳税人类型「小规模纳税人」，发现 1 张销项税率与身份可能不符：\n"
                           "· D 某某公司 金额 100.00，小规模身份下出现 6.00% 税率，常见应为 1%/3%（或免税）\n"
                           "具体适用以税局政策与票面为准。");

    // For a general taxpayer, 13%, 6%, 3% and 0 pass. F at 7% and A at 1% are flagged, listed
    // newest first.
    company.tax_type = "一般纳税人";
    invoice({.tax = 13, .rate = 0.13, .no = "E"});
    invoice({.tax = 7, .rate = 0.07, .no = "F"});
    a = check("tax_identity_rate");
    ASSERT_EQ(a.summary()["hit_count"], 2);  // F at 7 %, A at 1 % (newest first)
    EXPECT_EQ(a.summary()["hits"][0]["reason"], "一般纳税人税率 7.00% 不在常见档");
    EXPECT_EQ(a.summary()["hits"][1]["reason"], "一般纳税人开出 1% 征收率，需确认是否误用小规模口径或特定优惠");

    // For 个体工商户 no output invoice is flagged.
    company.tax_type = "个体工商户";
    EXPECT_EQ(check("tax_identity_rate").summary()["hit_count"], 0);
    EXPECT_EQ(check("tax_identity_rate", "2024-06").message(),
              "还没有相关数据。2024年6月暂无销项发票可核对税率与身份（当前「个体工商户」）");
}

TEST_F(TaxCheckTest, UnbilledRevenueGapAndFlows) {
    const struct {
        std::string revenue;
        double output;
        std::string sentence;
        int hits;
    } cases[] = {
        {"1000.80", 1000, "账面收入与销项发票不含税金额大体接近（收入 1000.80 / 开票 1000.00）", 0},
        {"1001.01", 1000, "账面收入 1001.01 元，销项发票不含税合计 1000.00 元，收入高于开票约 1.01 元（可能含未开票收入，也可能是确认时点差异）", 1},
        {"999", 1000, "账面收入与销项发票不含税金额大体接近（收入 999.00 / 开票 1000.00）", 0},
        {"998", 1000, "销项发票不含税 1000.00 元高于账面收入 998.00 元，差额 2.00 元（可能跨期开票或收入未入账）", 1},
    };
    int month = 1;
    for (const auto& c : cases) {
        const std::string period = "2023-0" + std::to_string(month++);
        revenue(period, c.revenue);
        invoice({.amount = c.output, .period = period});
        const auto a = check("unbilled_revenue", period);
        EXPECT_EQ(a.message(), LocalAgentLedgerCheck::_periodZh(period) + "未开票收入线索：\n· " + c.sentence +
                                   "\n说明：本地粗比对，正式以税局口径与开票时点为准。");
        EXPECT_EQ(a.summary()["hit_count"], c.hits) << c.revenue;
    }

    // The padded " 待开票 " status still counts as pending issue.
    invoice({.amount = 0, .tax = 0, .status = " 待开票 "});
    // Fifteen inbound flows of 10 are added. Odd ones have no voucher and even ones have voucher
    // 0, and both kinds count as unmatched (150 in total).
    for (int i = 1; i <= 15; ++i)
        test::seedBankFlow(ledger->db(), kTax,
                           FlowSeed{.amount = 10, .date = "2024-05-10", .resume = " 货款 ", .direction = 1,
                                    .voucherId = i % 2 ? std::optional<int64_t>() : std::optional<int64_t>(0),
                                    .counterpart = i == 1 ? " 甲公司 " : ""});
    // The outbound flow and the inbound flow matched to voucher 3 are both left out.
    test::seedBankFlow(ledger->db(), kTax, FlowSeed{.amount = 99, .date = "2024-05-11", .direction = 2});
    test::seedBankFlow(ledger->db(), kTax, FlowSeed{.amount = 99, .date = "2024-05-11", .direction = 1, .voucherId = 3});
    const auto a = check("unbilled_revenue");
    const Json& s = a.summary();
    EXPECT_EQ(s["unmatched_in_count"], 15);
    EXPECT_EQ(s["unmatched_in_sum"], 150.0);
    EXPECT_EQ(s["pending_issue_count"], 1);
    // 16 = 15 unmatched flows + 1 pending invoice. The summary keeps 12 hits and the message shows
    // 8 samples.
    EXPECT_EQ(s["hit_count"], 16);
    EXPECT_EQ(s["hits"].size(), 12u);
    EXPECT_TRUE(has(a.message(), "· 销项台账中有 1 张状态偏「待开/未开」\n· 未匹配凭证的收款流水 15 笔、合计 150.00 元，可能对应未开票收款\n"
                                 "未匹配收款样例：\n"));
    EXPECT_EQ(std::count(a.message().begin(), a.message().end(), '\n'), 4 + 8 + 1);
    EXPECT_EQ(check("unbilled_revenue", "2022-01").summary().dump(), R"({"check":"unbilled_revenue","hit_count":0})");
}

TEST_F(TaxCheckTest, TaxBurdenShares) {
    seedSimple("2024-05", 1, "", "城建税", "7", "5403", "税金及附加");
    auto a = check("tax_burden");
    // With no revenue, both shares print as "-" and vat_burden_pct is 0.
    EXPECT_EQ(a.message(), "2024年5月税负粗算：营业收入 0.00 元；销项税额 0.00 元（占收入 -）；税金及附加 7.00 元（占收入 -）。"
                           "这是本地示意口径，正式税负率以申报表为准。");
    EXPECT_EQ(a.summary()["vat_burden_pct"], 0.0);

    const struct {
        double tax;
        std::string remark;
    } cases[] = {{5, "这是本地示意口径，正式税负率以申报表为准。"},
                 {0.5, "这是本地示意口径，正式税负率以申报表为准。"},
                 {5.01, "销项税额占收入偏高，建议结合开票结构与优惠政策再看。"},
                 {0.49, "销项税额占收入较低，注意是否存在未开票收入。"}};
    int month = 1;
    for (const auto& c : cases) {
        const std::string period = "2023-0" + std::to_string(month++);
        revenue(period, "100");
        invoice({.tax = c.tax, .period = period});
        a = check("tax_burden", period);
        EXPECT_TRUE(a.message().ends_with(c.remark)) << c.tax << a.message();
    }
    EXPECT_EQ(check("tax_burden", "2023-01").summary().dump(),
              R"({"check":"tax_burden","revenue":100.0,"output_tax":5.0,"tax_surcharge":0.0,"vat_burden_pct":5.0,)"
              R"("surcharge_burden_pct":0.0})");
}

TEST_F(TaxCheckTest, VatEstimate) {
    invoice({.tax = 13});
    invoice({.direction = kInvoiceInput, .tax = 13});
    company.tax_type = "一般纳税人";
    // Output and input are both 13, so the estimate and the possible credit are 0.
    auto a = check("vat_estimate");
    EXPECT_EQ(a.message(), "2024年5月增值税粗算（本地示意）：销项税额合计 13.00 元（1 张），进项税额合计 13.00 元（1 张）。"
                           "销项不足以覆盖进项，粗算本期应缴约 0（可能形成留抵 0.00 元）。纳税人类型「一般纳税人」。"
                           "未含进项转出、即征即退、小规模征收率优惠等，仅作沟通参考。");
    EXPECT_EQ(a.summary()["estimate"], 0);
    EXPECT_EQ(a.summary()["credit_like"], 0);

    // Crediting 222102 with 40 gives the book unpaid VAT. The added 20.5 output makes 33.5 - 13 =
    // 20.5 due.
    seed({"2024-05", 1, "", "转出未交", {{"1002", "银行存款", 0, "40"}, {"222102", "未交增值税", 1, "40"}}});
    invoice({.tax = 20.5});
    a = check("vat_estimate");
    EXPECT_TRUE(has(a.message(), "粗算本期应缴增值税约 20.50 元（销项减进项）。纳税人类型「一般纳税人」。账上未交增值税约 40.00 元，"));
    EXPECT_EQ(a.summary()["book_unpaid"], 40.0);
    EXPECT_EQ(check("vat_estimate", "2022-01").summary().dump(), R"({"check":"vat_estimate","hit_count":0})");
}

TEST_F(TaxCheckTest, CitEstimateRateAndBase) {
    company.tax_type = "一般纳税人";
    const struct {
        std::string period, profit;
        double rate, tax;
    } cases[] = {{"2021-05", "3000000", 0.05, 150000}, {"2022-05", "3000000.01", 0.25, 750000}};
    for (const auto& c : cases) {
        revenue(c.period, c.profit);
        const auto s = check("cit_estimate", c.period).summary();
        EXPECT_EQ(s["rate"], c.rate) << c.profit;
        EXPECT_EQ(s["tax_estimate"], c.tax) << c.profit;
    }

    seedSimple("2023-05", 1, "", "费用", "50000");
    // A loss of 50000 gives rate 0 and an estimate of 0. The base is the loss itself.
    auto a = check("cit_estimate", "2023-05");
    EXPECT_EQ(a.message(), "2023年5月企税预估（本地粗算）：本年累计利润约 -50000.00 元，本季利润约 -50000.00 元；"
                           "计税基数取 -50000.00 元。纳税人类型「一般纳税人」，示意税率 0%，预估所得税约 0.00 元"
                           "（亏损，预估为 0）。不含纳税调增调减、优惠资格核验，仅作沟通参考。");
    EXPECT_EQ(a.summary()["rate"], 0);

    // A first-quarter loss offsets the second quarter's profit over the year.
    seedSimple("2024-01", 1, "", "费用", "20000");
    revenue("2024-05", "20000");
    company.tax_type = "";
    a = check("cit_estimate", "2024-05");
    // January's 20000 loss cancels May's 20000 revenue over the year. The base still follows the
    // quarter's 20000, and an unregistered type gives 20000 × 5% = 1000.
    EXPECT_EQ(a.summary()["profit_base"], 20000.0);
    EXPECT_EQ(a.summary()["ytd_profit"], 0.0);
    EXPECT_TRUE(has(a.message(), "未登记纳税人类型，示意税率 5%，预估所得税约 1000.00 元。"));
    EXPECT_EQ(check("cit_estimate", "2020-05").summary().dump(), R"({"check":"cit_estimate","hit_count":0})");
}

TEST_F(TaxCheckTest, EntertainmentAdjustment) {
    EXPECT_EQ(check("entertainment_adjust").message(), "还没有相关数据。2024年暂无业务招待费相关记账");
    seedSimple("2024-03", 1, "", "请客户吃饭", "400", "560201", "管理费用-业务招待费");
    // The total of 1000 is 400 + 599.5 + 0.5. The 80 credit reversal and the 70 posted off the
    // expense subjects are left out, and so is the 2023 voucher.
    seedSimple("2024-05", 2, "", "业务招待", "599.5", "1002", "银行存款");  // a bank debit counts by the summary
    seed({"2024-05", 3, "", "冲回", {{"1002", "银行存款", 0, "80"}, {"560201", "管理费用-业务招待费", 1, "80"}}});
    seedSimple("2024-05", 4, "", "招待客户", "70", "6403", "其他支出");   // 招待 off the expense subjects
    seedSimple("2024-05", 5, "", "招待客户", "0.5", "5601", "销售费用");  // 招待 on a selling expense
    seedSimple("2023-05", 1, "", "业务招待", "999");                       // another year

    auto a = check("entertainment_adjust");
    // Without year revenue, 40% of 1000 is added back, so 600 stays deductible.
    EXPECT_EQ(a.message(), "2024年业务招待费累计约 1000.00 元（本月 600.00 元）。本年收入暂缺，仅按发生额 40% 不得扣除粗算调增。"
                           "汇算清缴可能纳税调增约 400.0 元（示意粗算，不含其他调整）。");
    EXPECT_EQ(a.summary()["deductible_estimate"], 600.0);

    revenue("2024-02", "100000");
    a = check("entertainment_adjust");
    // The limit is 100000 × 5‰ = 500, against 60% of 1000 = 600. The lower 500 is deductible,
    // leaving 1000 - 500 = 500 to adjust.
    EXPECT_EQ(a.message(), "2024年业务招待费累计约 1000.00 元（本月 600.00 元）。本年收入约 100000.00 元，收入 5‰ 限额约 "
                           "500.00 元；发生额 60% 为 600.00 元，可扣取低后约 500.00 元。汇算清缴可能纳税调增约 500.0 元"
                           "（示意粗算，不含其他调整）。");
    EXPECT_EQ(a.summary().dump(), R"({"check":"entertainment_adjust","ytd":1000.0,"period_amount":600.0,)"
                                  R"("ytd_revenue":100000.0,"deductible_estimate":500.0,"adjust_estimate":500.0})");
}

TEST_F(TaxCheckTest, EntertainmentReadsSubjectAndSummariesAsOneText) {
    // "招" ending the subject name and "待" opening the line summary make "招待" on an expense.
    seed({"2024-05", 1, "", "", {{"560299", "管理费用-招", 0, "30", "待客户"}, {"1002", "银行存款", 1, "30"}}});
    // Named only in the voucher summary: its debit line counts, its credit line never does.
    seed({"2024-05", 2, "", "餐费（业务招待）", {{"6602", "其他", 0, "12.5"}, {"1002", "银行存款", 1, "12.5"}}});
    seedSimple("2024-05", 3, "", "房租", "1000");
    const auto a = check("entertainment_adjust");
    // 30 + 12.5 = 42.5. The bank credit lines and the rent voucher add nothing.
    EXPECT_EQ(a.summary()["ytd"], 42.5) << a.message();
    EXPECT_EQ(a.summary()["period_amount"], 42.5);
}

TEST_F(TaxCheckTest, TaxPolicyIsFixedText) {
    const auto a = check("tax_policy");
    EXPECT_EQ(a.summary().dump(), R"({"check":"tax_policy","hit_count":1,"policy":"small_scale_hint"})");
    // The policy answer is a fixed text of six lines with hit_count 1.
    EXPECT_EQ(std::count(a.message().begin(), a.message().end(), '\n'), 5);
    EXPECT_TRUE(a.message().starts_with("小规模纳税人常见税收优惠"));
}

}  // namespace
}  // namespace tavrino
