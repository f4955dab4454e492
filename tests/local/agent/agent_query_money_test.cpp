// Invoice, bank-flow, bank-receipt and open-item kinds of the query tool.
#include "agent_query_fixture.h"
#include "local/agent/agent_common.h"

namespace tavrino::test {
namespace {

// Helpers write rows straight into the ledger under tax id "T1", the id the fixture's company
// uses, so the query tool finds them.
class AgentMoneyQueryTest : public AgentQueryTest {
protected:
    // Every invoice lands in 2024-03. voucherId stays null unless given, which is what the
    // has_voucher filter later tells apart.
    void invoice(int64_t direction, const std::string& no, const std::string& counterpart, double amount, double tax,
                 const std::string& issueStatus = "", std::optional<int64_t> voucherId = std::nullopt) {
        InvoiceUpsert in;
        in.tax_id = "T1";
        in.direction = direction;
        in.period = "2024-03";
        in.invoice_no = no;
        in.counterpart = counterpart;
        in.amount = amount;
        in.tax_amount = tax;
        in.voucher_id = voucherId;
        in.issue_status = issueStatus;
        ledger->upsertInvoice(in);
    }
    // In the answers below, direction 2 reads back as 支出 and 1 as income. created_at is only a
    // placeholder.
    void flow(const std::string& date, int64_t direction, double amount, const std::string& counterpart,
              const std::string& resume) {
        ledger->db()
            .prepare("INSERT INTO local_bank_flows (tax_id, trade_date, direction, amount, counterpart, resume, created_at) "
                     "VALUES ('T1',?,?,?,?,?,'x')")
            .bindAll(date, direction, amount, counterpart, resume)
            .exec();
    }
    // Receipts are fixed to 2024-03-01. A blank name with an empty path is what the listing
    // renders as 未命名回单（无文件）.
    void receipt(int64_t direction, double amount, const std::string& fileName, const std::string& filePath,
                 std::optional<int64_t> voucherId) {
        ledger->db()
            .prepare("INSERT INTO local_bank_receipts (tax_id, period, trade_date, direction, amount, resume, file_path, "
                     "file_name, voucher_id, created_at) VALUES ('T1','2024-03','2024-03-01',?,?,'回单',?,?,?,'x')")
            .bindAll(direction, amount, filePath, fileName, voucherId)
            .exec();
    }
    // The stored amount is remaining + 100 (40.25 is stored as 140.25), so only `remaining` feeds
    // the totals checked below. The subject is fixed to 2211.
    void item(const std::string& type, const std::string& period, const std::string& expect, double remaining,
              int64_t status, const std::string& counterpart) {
        ledger->db()
            .prepare("INSERT INTO local_open_items (tax_id, item_type, class_id, class_name, amount, remaining, period, "
                     "expect_pay_period, status, counterpart, created_at, updated_at) "
                     "VALUES ('T1',?,'2211','应付职工薪酬',?,?,?,?,?,?,'x','x')")
            .bindAll(type, remaining + 100, remaining, period, expect, status, counterpart)
            .exec();
    }
};

// Per these cases, the word 工资 flags even a company. With 货款, a two-character name flags. A one-
// or five-character name, Latin letters, a bank or an empty name does not. Surrounding spaces are
// trimmed.
TEST(AgentPrivateTransfer, WordsThenAPersonLikeName) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"张三", "报销差旅", true},        {"某某科技有限公司", "货款", false},
        {"某某科技有限公司", "工资", true}, {"李四", "货款", true},
        {"中国银行", "手续费", false},     {"欧阳娜娜娜", "货款", false},
        {"", "货款", false},               {"Tom", "货款", false},
        {"王", "货款", false},             {" 赵六 ", "", true},
    };
    // The counterpart and summary are streamed so that a failing case names itself.
    for (const auto& [counterpart, resume, expected] : cases)
        EXPECT_EQ(agent::_looksLikePrivateTransfer(counterpart, resume), expected) << counterpart << resume;
}

TEST_F(AgentMoneyQueryTest, InvoicesByDirectionAndTotals) {
    invoice(1, "N1", "甲公司", 100, 13, "已开票", 7);
    invoice(-1, "N2", "乙公司", 200, 26);
    invoice(-1, "N3", "丙公司", 50, 6.5, "pending");
    // The numbers 2 and -1 and the string "2" all select the two 进项 invoices, N2 and N3. N1, with
    // direction 1, is left out.
    for (const Json& direction : {Json(2), Json(-1), Json("2")}) {
        const auto r = ask(Json{{"entity", "invoice"}, {"filters", {{"direction", direction}}}}, "2024-03");
        EXPECT_EQ(r.message(), "2024年3月发票 2 张：\n· 进项 N3 丙公司 金额 50.00\n· 进项 N2 乙公司 金额 200.00");
    }
    // Gross totals include tax: 113 + 226 + 56.5 = 395.5. Limit 1 keeps one row, but hit_count and
    // the headline still cover all 3. The plural entity name is accepted.
    const auto capped = ask(Json{{"entity", "invoices"}, {"agg", "sum"}, {"limit", 1}}, "2024-03");
    EXPECT_EQ(capped.message(), "2024年3月发票 3 张，价税合计约 395.50 元（摘要列 1 张）。");
    EXPECT_EQ(capped.summary().at("hit_count"), 3);
    EXPECT_EQ(capped.summary().at("sum"), 395.5);
    // All three rows fit in the summary, so the 摘要列 note is left out.
    EXPECT_EQ(ask(Json{{"entity", "invoices"}, {"agg", "count"}}, "2024-03").message(),
              "2024年3月发票 3 张，价税合计约 395.50 元。");
    // Issue status, voucher link and the gross amount bounds.
    const auto count = [&](const Json& filters) {
        return ask(Json{{"entity", "invoice"}, {"agg", "count"}, {"filters", filters}}, "2024-03").summary().at("hit_count");
    };
    // Status matches on partial text: 已开 hits 已开票, 未开票 counts the blank and "pending" rows, and
    // PEND hits "pending" regardless of case.
    EXPECT_EQ(count({{"issue_status", "已开"}}), 1);
    EXPECT_EQ(count({{"issue_status", "未开票"}}), 2);
    EXPECT_EQ(count({{"issue_status", "PEND"}}), 1);
    EXPECT_EQ(count({{"has_voucher", true}}), 1);
    // Bounds apply to the gross amount and include both ends: 113 and 226 pass, 56.5 does not. A
    // string bound is read as a number.
    EXPECT_EQ(count({{"amount_min", 113}, {"amount_max", "226"}}), 2);
    // An unreadable bound is ignored, so all 3 invoices stay.
    EXPECT_EQ(count({{"amount_min", "abc"}}), 3);
    // The keyword is literal, so % matches no invoice text.
    EXPECT_EQ(count({{"keyword", "%"}}), 0);

    // In the existence shape the keyword does not narrow a month that has invoices, so the answer
    // reports all 3.
    const Json existence = {{"answer_shape", "existence"}, {"keyword", "无此"}};
    EXPECT_EQ(ask(Json{{"entity", "invoice"}, {"agg", "count"}, {"filters", existence}}, "2024-03").message(),
              "2024年3月已有发票 3 张。");
    // For an empty month the existence wording names the period, and the summary still carries the
    // keyword.
    const auto none = ask(Json{{"entity", "invoice"}, {"filters", existence}}, "2024-05");
    EXPECT_EQ(none.message(), "2024年5月还没有发票（尚未导入/上传）。");
    EXPECT_EQ(none.summary().at("keyword"), "无此");
}

TEST_F(AgentMoneyQueryTest, BankFlowsKeywordRawCountAndPrivatePayees) {
    flow("2024-03-05", 2, 800, "张三", "报销差旅");
    flow("2024-03-06", 2, 5000, "某某科技有限公司", "货款");
    flow("2024-03-07", 1, 1200.5, "乙公司", "收款");
    flow("2024-04-01", 1, 9, "丁", "下月");
    // A keyword that misses still reports how many flows the month held (raw_count 3). The 2024-04
    // flow falls outside the period.
    const auto miss = ask(Json{{"entity", "bank_flow"}, {"filters", {{"keyword", "房租"}}}}, "2024-03");
    EXPECT_EQ(miss.message(), "2024年3月有 3 笔银行流水，但没有匹配「房租」的记录。");
    EXPECT_EQ(miss.summary().at("raw_count"), 3);
    EXPECT_EQ(miss.summary().at("keyword"), "房租");
    // In the existence shape the keyword is dropped from both the count and the summary.
    const auto exists = ask(Json{{"entity", "bank_flows"}, {"agg", "count"},
                                 {"filters", {{"keyword", "房租"}, {"answer_shape", "existence"}}}},
                            "2024-03");
    EXPECT_EQ(exists.message(), "2024年3月已有银行流水 3 笔。");
    EXPECT_FALSE(exists.summary().contains("keyword"));

    // Only the 张三 reimbursement counts as private-like. The string "true" is read as true.
    EXPECT_EQ(ask(Json{{"entity", "bank_flow"}, {"filters", {{"private_like", "true"}}}}, "2024-03").message(),
              "2024年3月银行流水 1 笔：\n· 2024-03-05 支出 800.00 元 张三 报销差旅");
    // false does not select non-private rows. No filter applies, so all 3 March flows hit.
    EXPECT_EQ(ask(Json{{"entity", "bank_flow"}, {"agg", "sum"}, {"filters", {{"private_like", false}}}}, "2024-03")
                  .summary().at("hit_count"), 3);
    // March expenses: 800 + 5000 = 5800, with one row listed.
    EXPECT_EQ(ask(Json{{"entity", "bank_flow"}, {"agg", "sum"}, {"filters", {{"direction", 2}}}, {"limit", 1}}, "2024-03")
                  .message(), "2024年3月银行流水支出 2 笔，金额合计约 5800.00 元（摘要列 1 笔）。");
    // An empty period reads every month and the headline starts with the noun.
    EXPECT_EQ(ask(Json{{"entity", "bank_flow"}, {"agg", "count"}}, "").message(), "银行流水 4 笔，金额合计约 7009.50 元。");
}

TEST_F(AgentMoneyQueryTest, BankFlowFiltersEachKeepTheirRowsOnly) {
    const auto add = [&](const char* date, int64_t direction, double amount, const char* account, const char* match,
                         int64_t needAccrue, std::optional<int64_t> voucherId) {
        ledger->db()
            .prepare("INSERT INTO local_bank_flows (tax_id, trade_date, direction, amount, account_no, match_type, "
                     "need_accrue, voucher_id, created_at) VALUES ('T1',?,?,?,?,?,?,?,'x')")
            .bindAll(std::string(date), direction, amount, std::string(account), std::string(match), needAccrue, voucherId)
            .exec();
    };
    // Row A is an 800 expense on 6222001, matched as payroll, with voucher 5. Row B is a 5000
    // expense on 6222002 that needs accrual. Row C is 1200.5 income on 6222001.
    add("2024-03-05", 2, 800, "6222001", "payroll_net", 0, 5);
    add("2024-03-06", 2, 5000, "6222002", "supplier_payment", 1, std::nullopt);
    add("2024-03-07", 1, 1200.5, "6222001", "", 0, std::nullopt);
    // Each subset of the three amounts has its own total: the headline names the rows kept.
    const struct {
        Json filters;
        const char* kept;
    } cases[] = {
        {{{"need_accrue", true}}, "1 笔，金额合计约 5000.00"},
        {{{"need_accrue", "1"}}, "1 笔，金额合计约 5000.00"},
        {{{"need_accrue", false}}, "2 笔，金额合计约 2000.50"},
        {{{"match_type", "payroll"}}, "1 笔，金额合计约 800.00"},
        {{{"account_no", "6222001"}}, "2 笔，金额合计约 2000.50"},
        {{{"account_no", "002"}}, "1 笔，金额合计约 5000.00"},
        {{{"has_voucher", true}}, "1 笔，金额合计约 800.00"},
        {{{"has_voucher", "false"}}, "2 笔，金额合计约 6200.50"},
        {{{"amount_min", 1000}}, "2 笔，金额合计约 6200.50"},
        {{{"amount_max", "1200.5"}}, "2 笔，金额合计约 2000.50"},
        {{{"amount_min", 800}, {"amount_max", 1200.5}}, "2 笔，金额合计约 2000.50"},
        {{{"amount_min", 800.01}, {"need_accrue", false}}, "1 笔，金额合计约 1200.50"},
    };
    // "002" keeps only B, since only 6222002 contains it. payroll keeps A through payroll_net.
    // Bounds are inclusive, so 800 to 1200.5 keeps A and C (2000.50). 800.01 with need_accrue
    // false leaves only C.
    for (const auto& c : cases)
        EXPECT_EQ(ask(Json{{"entity", "bank_flow"}, {"agg", "sum"}, {"filters", c.filters}}, "2024-03").message(),
                  std::string("2024年3月银行流水 ") + c.kept + " 元。")
            << c.filters.dump();
}

TEST_F(AgentMoneyQueryTest, BankReceiptLines) {
    receipt(3, 10, " ", "", std::nullopt);
    receipt(1, 20, "回单A.pdf", "/r/a.pdf", 4);
    // The direction-3 receipt is labelled 往来 and, having a blank name and no path, renders as
    // unnamed and fileless. The linked receipt shows 〔已入账〕. The later receipt is listed first.
    const auto r = ask(Json{{"entity", "bank_receipts"}, {"fields", "period display_name direction_label has_file has_voucher"}},
                       "2024-03");
    EXPECT_EQ(r.message(), "2024年3月银行回单 2 份：\n· 2024-03 回单A.pdf〔已入账〕\n· 2024-03 未命名回单（无文件）");
    EXPECT_EQ(r.summary().at("rows")[1].at("direction_label"), "往来");
    // has_file false keeps only the fileless receipt, so the sum is 10.
    EXPECT_EQ(ask(Json{{"entity", "bank_receipt"}, {"agg", "sum"}, {"filters", {{"has_file", false}}}}, "2024-03").message(),
              "2024年3月银行回单 1 笔，金额合计约 10.00 元。");
}

TEST_F(AgentMoneyQueryTest, OpenItemsAgeOverdueAndSettled) {
    // Item A is payroll due 2024-02, B is part-settled tax due 2024-04, C is settled with nothing
    // left, and D was raised in 2023-12 and is due 2024-03.
    item("payroll_net", "2024-03", "2024-02", 300, 0, "");
    item("iit", "2024-03", "2024-04", 40.25, 1, "税务局");
    item("vat", "2024-03", "2024-04", 0, 2, "");
    item("vat", "2023-12", "2024-03", 60, 0, "");
    // By default A, B and D stay, while settled C needs only_open turned off. Limit 2 shows B then
    // A, summing 40.25 + 300.
    const auto listed = ask(Json{{"entity", "open_items"}, {"limit", 2}}, "2024-03");
    // The headline counts and totals the listed rows only.
    EXPECT_EQ(listed.message(), "2024年3月开放项 2 笔，剩余合计约 340.25 元：\n· 个人所得税 税务局 剩余 40.25 元（部分核销）"
                                "\n· 实发工资  剩余 300.00 元（待核销·逾期）");
    EXPECT_EQ(listed.summary().at("sum"), 340.25);
    // Without a counterpart the line names the subject, when the fields bring it.
    const auto overdue = ask(Json{{"entity", "open_item"}, {"fields", "type_label class_name remaining status_label overdue age_months"},
                                  {"filters", {{"overdue", true}}}},
                             "2024-03");
    // Only A is overdue, because its due month 2024-02 is before the asked month; D, due 2024-03,
    // is not. A was raised in the asked month, so age_months is 0.
    EXPECT_EQ(rowsOf(overdue),
              R"([{"type_label":"实发工资","class_name":"应付职工薪酬","remaining":300.0,"status_label":"待核销","overdue":true,"age_months":0}])");
    EXPECT_EQ(overdue.message(), "2024年3月开放项 1 笔，剩余合计约 300.00 元：\n· 实发工资 应付职工薪酬 剩余 300.00 元（待核销·逾期）");
    // Settled rows appear once only_open is turned off, and "no" reads as false.
    const auto settled = ask(Json{{"entity", "open_item"}, {"filters", {{"only_open", "no"}, {"status", 2}}}}, "2024-03");
    EXPECT_EQ(settled.summary().at("rows")[0].at("status_label"), "已核销");
    // Age counts months from the item's period to the asked one. 2023-12 to 2024-03 is 3, so only
    // D meets the minimum.
    EXPECT_EQ(ask(Json{{"entity", "open_item"}, {"agg", "count"}, {"filters", {{"age_months_min", 3}}}}, "2024-03").message(),
              "2024年3月开放项 1 笔，剩余合计约 60.00 元。");
    // As with private_like, false leaves the rows unfiltered, so the 3 open items hit.
    EXPECT_EQ(ask(Json{{"entity", "open_item"}, {"agg", "count"}, {"filters", {{"overdue", "false"}}}}, "2024-03")
                  .summary().at("hit_count"), 3);
}

}  // namespace
}  // namespace tavrino::test
