/*
 * Tests the answer tools' overview-style queries on the AnswerToolsTest fixture. Each test seeds
 * the local ledger through the fixture helpers (seedItem, seedSimple, seedInvoice, seedFlow,
 * move), calls one underscore tool for a company and period, and checks both the Chinese message
 * and the JSON summary. tools() may take a question text, which the no-data wording then quotes.
 * Some tests break the store, by dropping a table or closing the database, and check that each
 * tool answers with its own fixed failure line instead of store text. The last test checks how
 * _inspectBatch joins six answers and merges their summaries.
 */
#include <gtest/gtest.h>

#include "answer_fixture.h"
#include "local/local_ledger.h"
#include "models/declare_data.h"
#include "models/fixed_asset.h"

namespace tavrino {
namespace {

using OverviewTest = AnswerToolsTest;

// Only vouchers, invoices and bank flows of the asked month make has_activity true. Open items are
// counted but never count as activity.
TEST_F(OverviewTest, LedgerOverviewCountsThePeriodAndIgnoresOpenItemsForActivity) {
    // An empty ledger still answers ok, with every count at zero and the same sentence shape as a
    // busy month.
    const auto empty = tools()._ledgerOverview(company, "2024-05");
    EXPECT_TRUE(empty.ok());
    EXPECT_EQ(empty.message(),
              "这个月大概情况：记了 0 笔账（还有 0 笔没审核），发票 0 张（进项0 / 销项0），银行流水 0 笔，"
              "还没收清或付清的往来 0 笔。");
    EXPECT_EQ(empty.summary()["has_activity"], false);

    // One open item for 2024-05, expected in 2024-06: open_item_count becomes 1 while has_activity
    // stays false.
    seedItem({.period = "2024-05", .expect = "2024-06"});
    const auto itemsOnly = tools()._ledgerOverview(company, "2024-05");
    EXPECT_EQ(itemsOnly.summary()["open_item_count"], 1);
    EXPECT_EQ(itemsOnly.summary()["has_activity"], false);

    // Two vouchers and only the first is audited, so unaudited_count ends at 1.
    audit(seedSimple("2024-05", 1, "", "办公费", "10"));
    seedSimple("2024-05", 2, "", "差旅", "20");
    seedInvoice(0, 100, 13);  // neither output nor the usual input code: counts as input
    // The second invoice counts as output, so the month has one input invoice and one output
    // invoice.
    seedInvoice(1, 200, 26);
    seedFlow({.date = "2024-05-03"});
    const auto busy = tools()._ledgerOverview(company, "2024-05");
    // Comparing the dump also fixes the order of the summary keys, not only their values.
    EXPECT_EQ(busy.summary().dump(),
              R"({"voucher_count":2,"unaudited_count":1,"invoice_count":2,"invoice_in_count":1,"invoice_out_count":1,)"
              R"("bank_flow_count":1,"open_item_count":1,"has_activity":true})");

    // The invoice amounts include tax: 100 + 13 = 113.00 on the input side and 200 + 26 = 226.00
    // on the output side.
    const auto invoices = tools()._invoiceSummary(company, "2024-05");
    EXPECT_EQ(invoices.message(), "这个月发票：收到进项 1 张（约 113.00 元），开出销项 1 张（约 226.00 元）");
    EXPECT_EQ(invoices.summary()["in_amount"], 113.0);
}

// A missing company gives a fixed message and a missing list. A store failure gives the tool's own
// prefix followed by a generic ledger-failure text.
TEST_F(OverviewTest, FailuresAndMissingCompanyAnswerWithoutLeakingStoreText) {
    const auto none = tools()._voucherSummary(std::nullopt, "2024-05");
    EXPECT_EQ(none.message(), "未选择企业");
    EXPECT_EQ(none.missing(), std::vector<std::string>{"企业"});

    // A store failure (here a missing table) is answered without the SQLite text.
    ledger->db().prepare("DROP TABLE local_bank_flows").exec();
    const auto broken = tools()._bankFlowSummary(company, "2024-05");
    EXPECT_FALSE(broken.ok());
    EXPECT_EQ(broken.message(), "流水摘要失败：本地账本操作失败");

    // With the database closed the overview fails, and both its summary and its error code stay
    // empty.
    ledger->closeDatabase();
    const auto closed = tools()._ledgerOverview(company, "2024-05");
    EXPECT_FALSE(closed.ok());
    EXPECT_EQ(closed.message(), "账本概览失败：本地账本操作失败");
    EXPECT_TRUE(closed.summary().empty());
    EXPECT_TRUE(closed.errorCode().empty());
}

// Thirty vouchers are seeded. The count covers all 30, while recent keeps only 8, with the newest
// number first.
TEST_F(OverviewTest, VoucherSummaryListsEightRecentWithCutSummaries) {
    const std::string long41 = std::string("甲") + std::string(40, 'x');
    for (int no = 1; no <= 30; ++no) seedSimple("2024-05", no, "", no == 30 ? long41 : "办公费", "10");
    const auto r = tools()._voucherSummary(company, "2024-05");
    EXPECT_EQ(r.message(), "这个月一共记了 30 笔账");
    EXPECT_EQ(r.summary()["voucher_count"], 30);
    ASSERT_EQ(r.summary()["recent"].size(), 8u);
    // The 41-character summary (one Chinese character plus 40 x) is cut to its first 40 characters
    // plus an ellipsis, so the cut counts characters, not UTF-8 bytes.
    EXPECT_EQ(r.summary()["recent"][0].dump(),
              R"({"voucher_no":"记-30","resume":"甲)" + std::string(39, 'x') + R"(…","audit_status":0})");
    // A month without vouchers answers with the no-voucher line instead of a count.
    EXPECT_EQ(tools()._voucherSummary(company, "2024-06").message(), "这个月还没有记账凭证");
}

// Three items remain open: 10.5 + 20 + 1 = 31.50. The settled item (status 2) is left out, the
// item of 2024-04 expected in 2024-05 still counts, and the blank type is grouped as "other".
TEST_F(OverviewTest, OpenItemSummaryGroupsByTypeInFirstSeenOrder) {
    seedItem({.type = "tax", .remaining = 10.5, .period = "2024-05"});
    seedItem({.type = " ", .remaining = 20, .period = "2024-05"});
    seedItem({.type = "tax", .remaining = 30, .period = "2024-05", .status = 2});  // settled
    seedItem({.type = "tax", .remaining = 1, .period = "2024-04", .expect = "2024-05"});
    const auto r = tools()._openItemSummary(company, "2024-05");
    EXPECT_EQ(r.message(), "还有 3 笔往来没结清，合计约 31.50 元");
    // Types in the order the ledger lists the items (newest first).
    EXPECT_EQ(r.summary()["by_type"].dump(), R"({"other":1,"tax":2})");
}

// Only money subjects whose code is at level 1 or 2 are kept. 100201001, at level 3, is dropped,
// and 1012, which here has only a credit, is shown with a negative balance of -7.
TEST_F(OverviewTest, SubjectBalanceHintKeepsMoneySubjectsOfTheFirstTwoLevels) {
    move(1, "1001", "库存现金", "4001", "实收资本", "100");
    move(2, "100201", "银行存款-工行", "4001", "实收资本", "50");
    move(3, "100201001", "银行存款-工行-活期", "4001", "实收资本", "20");  // level 3
    move(4, "6602", "管理费用", "1012", "其他货币资金-银行汇票", "7");      // credit balance
    const auto r = tools()._subjectBalanceHint(company, "2024-05");
    const Json& hints = r.summary()["hints"];
    std::vector<std::string> codes;
    for (const auto& h : hints) codes.push_back(h["class_id"]);
    EXPECT_EQ(codes, (std::vector<std::string>{"1001", "100201", "1012"}))
        << hints.dump();
    EXPECT_EQ(hints.back()["ending_balance"], -7.0);

    // Ten more level-2 bank codes (100210 to 100219) raise the candidates to 13, and hint_count
    // caps the list at 8.
    for (int i = 0; i < 10; ++i) move(10 + i, "1002" + std::to_string(10 + i), "银行存款-户" + std::to_string(i),
                                      "4001", "实收资本", "1");
    EXPECT_EQ(tools()._subjectBalanceHint(company, "2024-05").summary()["hint_count"], 8);
    // A month with no movements gives the no-balance line.
    EXPECT_EQ(tools()._subjectBalanceHint(company, "2023-01").message(), "重点货币资金科目无明显余额");
}

TEST_F(OverviewTest, FixedAssetHintTellsWhenTheMonthsDepreciationRan) {
    // With no asset, the answer quotes the question given to tools() before its own hint.
    EXPECT_EQ(tools("有哪些资产")._fixedAssetHint(company, "2024-05").message(),
              "按您的问题「有哪些资产」，本地还没有相关数据。本地暂无在用固定资产。");
    FixedAssetUpsert in;
    in.taxId = kTax;
    in.categoryId = "electronics";
    in.name = "电脑";
    in.startUseDate = "2024-03-15";
    in.originalValue = 12000;
    ledger->upsertFixedAsset(in);
    // An asset put in use in March is due for 2024-05. Before the run, the message lacks the
    // already-run clause.
    const auto before = tools()._fixedAssetHint(company, "2024-05");
    EXPECT_EQ(before.message().find("，本期已计提"), std::string::npos) << before.message();
    EXPECT_EQ(before.summary()["due_count"], 1) << before.message();
    ASSERT_TRUE(ledger->runMonthlyDepreciation("2024-05", kTax).ok);
    // After runMonthlyDepreciation for the same month, the message ends with that clause and the
    // net value falls below the original 12000.
    const auto after = tools()._fixedAssetHint(company, "2024-05");
    EXPECT_TRUE(after.message().ends_with("，本期已计提")) << after.message();
    EXPECT_EQ(after.summary()["already_run"], true);
    EXPECT_LT(after.summary()["net_value"].get<double>(), 12000.0);
}

TEST_F(OverviewTest, EmployeeCountNamesTwelveAndSkipsBlankNames) {
    // The empty answer words the period as 2024年5月 and sends only the period and a zero count.
    const auto empty = tools()._employeeCountQuery(company, "2024-05");
    EXPECT_EQ(empty.message(), "还没有相关数据。2024年5月本地花名册还没有员工。可在电脑端「智能申报」维护本月花名册。");
    EXPECT_EQ(empty.summary().dump(), R"({"period":"2024-05","employee_count":0})");

    // add replaces one period's roster with n rows. Each row gets a distinct ID suffix (1000 + i),
    // and when named is false the names are blank.
    const auto add = [&](const std::string& period, int n, bool named) {
        std::vector<IitEmployeeRow> rows;
        for (int i = 0; i < n; ++i) {
            IitEmployeeRow row;
            row.xm = named ? "员工" + std::to_string(i + 1) : " ";
            row.zzhm = "11010119900101" + std::to_string(1000 + i);
            rows.push_back(row);
        }
        ledger->replaceIitEmployees(rows, period, kTax);
    };
    add("2024-05", 15, true);
    // Fifteen named employees: the message names the first 12 and ends with 等.
    const auto named = tools()._employeeCountQuery(company, "2024-05");
    EXPECT_EQ(named.message(),
              "属期 2024-05 花名册共 15 名员工，例如：员工1、员工2、员工3、员工4、员工5、员工6、员工7、员工8、员工9、"
              "员工10、员工11、员工12 等。");
    // Two rows with blank names give the count alone, with no example names.
    add("2024-06", 2, false);
    EXPECT_EQ(tools()._employeeCountQuery(company, "2024-06").message(), "属期 2024-06 花名册共 2 名员工。");
}

// The six lines come in this order: overview, vouchers, invoices, bank flows, open items and the
// month-close check, joined by newlines.
TEST_F(OverviewTest, InspectBatchJoinsSixAnswersAndMergesSummaries) {
    const auto r = tools()._inspectBatch(company, "2024-05");
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.message(),
              "这个月大概情况：记了 0 笔账（还有 0 笔没审核），发票 0 张（进项0 / 销项0），银行流水 0 笔，"
              "还没收清或付清的往来 0 笔。\n这个月还没有记账凭证\n这个月发票台账还是空的\n这个月还没有导入银行流水\n"
              "这个月没有还没收清或付清的往来款项\n这个月还没结账：目前有 0 笔记账，其中 0 笔还没审核");
    std::vector<std::string> keys;
    for (const auto& [key, value] : r.summary().items()) keys.push_back(key);
    ASSERT_GE(keys.size(), 3u);
    // The merged summary starts with batch, and a key sent by several tools keeps the place it
    // first took.
    EXPECT_EQ(keys[0], "batch");
    EXPECT_EQ(keys[1], "voucher_count") << "a key sent by three tools keeps its first place";
    EXPECT_EQ(r.summary()["hint_only"], true);

    const auto none = tools()._inspectBatch(std::nullopt, "2024-05");
    // Without a company the batch itself answers with the missing_context code.
    EXPECT_EQ(none.errorCode(), "missing_context");

    // The six answer their own failures: a closed ledger gives their failure lines, ok.
    ledger->closeDatabase();
    const auto closed = tools()._inspectBatch(company, "2024-05");
    EXPECT_TRUE(closed.ok());
    EXPECT_EQ(closed.message(),
              "账本概览失败：本地账本操作失败\n凭证摘要失败：本地账本操作失败\n"
              "发票摘要失败：本地账本操作失败\n流水摘要失败：本地账本操作失败\n"
              "开放项摘要失败：本地账本操作失败\n月结检查跳过：本地账本操作失败");
    // With every tool failed, the only keys left are batch and the skipped flag that goes with the
    // month-close skip line.
    EXPECT_EQ(closed.summary().dump(), R"({"batch":true,"skipped":true})");
}

}  // namespace
}  // namespace tavrino
