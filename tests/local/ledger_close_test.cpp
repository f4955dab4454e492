/*
 * Drives month-end and year-end closing of a LocalLedger and reading its results back. The
 * CloseTest fixture registers one company whose books start in 2023-01, seeds subjects and
 * vouchers straight into the database, then calls the preview, run and reopen methods and inspects
 * voucher lines, close rows and asset state. Months must close in order, so most tests call
 * closeBefore before closing the month they care about, and a year close needs its December closed
 * first. A refusal comes back either as a message on the result or as a thrown LedgerError, which
 * expectError compares exactly; several tests count table rows before and after to show that a
 * refusal writes nothing.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/ledger_fixture.h"
#include "local/ledger_company_month.h"
#include "util/errors.h"
#include "util/period_util.h"
#include "core/close_in_order.h"
#include "core/ledger_seed.h"

using namespace tavrino;
using test::SeedLine;

namespace {

// The fixture company's tax id; any other tax id passed to a close is refused as a company not in
// the books.
constexpr const char* kCloseTax = "91310000TEST";

// Builds one catalogue entry whose level is inferred from its code and which carries a single
// name.
SubjectItem closeSubject(const std::string& code, const std::string& name) {
    SubjectItem s;
    s.class_id = code;
    s.class_level = SubjectBalanceRow::inferSubjectLevel(code);
    s.class_name_one = name;
    return s;
}

// The part of a voucher entry the tests compare; side 0 is the debit and 1 the credit, as the
// year-close loss case shows.
struct Line {
    std::string classId, className;
    int64_t side;
    std::string amount, resume;
    bool operator==(const Line&) const = default;
};
// Lets gtest print a Line in failure output, field by field.
std::ostream& operator<<(std::ostream& os, const Line& l) {
    return os << l.classId << "/" << l.className << "/" << l.side << "/" << l.amount << "/" << l.resume;
}

class CloseTest : public test::LedgerTest {
protected:
    // Every test starts with the company's start month at 2023-01; startAt later moves it forward
    // so fewer months need closing.
    void SetUp() override {
        test::LedgerTest::SetUp();
        ledger->upsertCompany("测试公司", kCloseTax, {.enablePeriod = "2023-01"});
    }
    // The books start at `month`: no earlier month waits to be closed.
    void startAt(const std::string& month) { ledger->upsertCompany("测试公司", kCloseTax, {.enablePeriod = month}); }
    // Closes every month before `month` first: months close in order.
    void closeBefore(const std::string& month) { test::closeMonthsBefore(*ledger, kCloseTax, month); }
    // Each call passes the complete list, so in a test that calls it several times, each call
    // describes the whole catalogue in force from then on.
    void catalogue(const std::vector<std::pair<std::string, std::string>>& subjects) {
        std::vector<SubjectItem> items;
        for (const auto& [code, name] : subjects) items.push_back(closeSubject(code, name));
        ledger->replaceBaseSubjects(items);
    }
    // A live voucher of the month, audited unless told otherwise.
    int64_t post(const std::string& period, std::vector<SeedLine> lines, bool audited = true,
                 const std::string& resume = "业务") {
        // Next voucher number in the month: the highest existing number plus one, or 1 in an empty
        // month through IFNULL. After three posts to 2024-03, the close voucher is number 4.
        auto st = ledger->db().prepare(
            "SELECT IFNULL(MAX(voucher_no), 0) + 1 FROM local_vouchers WHERE tax_id = ? AND period = ?");
        st.bindAll(kCloseTax, period);
        st.step();
        const int64_t id =
            test::seedVoucher(ledger->db(), kCloseTax, test::SeedVoucher(period, st.int64(0), "", resume, std::move(lines)));
        // Audit status is set after seeding by a direct update, so an unaudited voucher is simply
        // one where this step is skipped.
        if (audited) ledger->db().prepare("UPDATE local_vouchers SET audit_status = 1 WHERE id = ?").bindAll(id).exec();
        return id;
    }
    // Entries are kept in the order listVoucherEntries returns them, so comparisons also fix the
    // line order.
    std::vector<Line> linesOf(int64_t voucherId) {
        std::vector<Line> out;
        for (const auto& e : ledger->listVoucherEntries(voucherId)) {
            out.push_back({e.class_id, e.class_name, e.class_side, e.amount, e.resume});
        }
        return out;
    }
    // Returns the first column of the first row; meant for single-value COUNT queries.
    int64_t count(const std::string& sqlText) {
        auto st = ledger->db().prepare(sqlText);
        st.step();
        return st.int64(0);
    }
    bool voided(int64_t voucherId) { return ledger->getVoucherById(voucherId)->voided; }
    // Only LedgerError is caught: a return without an exception is recorded as a failure, and any
    // other exception type leaves the test.
    void expectError(const std::function<void()>& fn, const std::string& message) {
        try {
            fn();
            ADD_FAILURE() << "no error, expected " << message;
        } catch (const LedgerError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
    // An electronics asset with the given cost, start date and useful years; the tests expect a
    // 3600 asset over 3 years to depreciate 95.00 a month.
    int64_t createAsset(const std::string& name, double value, const std::string& start, int years) {
        FixedAssetUpsert in;
        in.taxId = kCloseTax;
        in.categoryId = "electronics";
        in.name = name;
        in.startUseDate = start;
        in.originalValue = value;
        in.usefulYears = years;
        return ledger->upsertFixedAsset(in);
    }
};

}  // namespace

TEST_F(CloseTest, MonthCloseCarriesIncomeAndExpenseIntoProfit) {
    catalogue({{"1002", "银行存款"}, {"3103", "本年利润"}, {"5001", "主营业务收入"}, {"5401", "主营业务成本"},
               {"5602", "管理费用"}});
    post("2024-03", {{"1002", "银行存款", 0, "1,000"}, {"5001", "主营业务收入", 1, "1,000"}});
    post("2024-03", {{"5401", "主营业务成本", 0, "200"}, {"1002", "银行存款", 1, "200"}});
    post("2024-03", {{"5602", "管理费用", 0, "300"}, {"1002", "银行存款", 1, "300"}}, false);

    // Totals include the unaudited voucher: income is 1000 and expenses are 200 + 300 = 500, while
    // unauditedCount flags the one not audited.
    const auto preview = ledger->previewMonthClose(kCloseTax, "2024-03");
    EXPECT_EQ(preview.voucherCount, 3);
    EXPECT_EQ(preview.unauditedCount, 1);
    EXPECT_EQ(preview.incomeTotal, 1000.0);
    EXPECT_EQ(preview.expenseTotal, 500.0);
    EXPECT_FALSE(preview.closed);
    EXPECT_EQ(preview.activeAssetCount, 0);

    // Without closing 2023-01 through 2024-02 first, the run would be refused for order instead of
    // for audit.
    closeBefore("2024-03");
    // Without force, the unaudited voucher blocks the close: the message names the count and the
    // month stays open.
    const auto refused = ledger->runMonthClose("2024-03", kCloseTax);
    EXPECT_FALSE(refused.created);
    EXPECT_EQ(refused.message, "尚有 1 张未审核凭证（含折旧凭证），请先审核或勾选强制审核后结转");
    EXPECT_FALSE(ledger->getPeriodClose(kCloseTax, "2024-03").closed);

    // Force audits the outstanding voucher, so after the close no voucher in the table is
    // unaudited.
    const auto r = ledger->runMonthClose("2024-03", kCloseTax, true);
    EXPECT_TRUE(r.created);
    EXPECT_EQ(r.message, "已生成结转凭证并完成月结");
    EXPECT_EQ(r.postingId, "");
    EXPECT_EQ(r.vouchersCreated, 1);
    const auto v = *ledger->getVoucherById(r.voucherId);
    EXPECT_EQ(v.resume, "月末损益结转");
    EXPECT_EQ(v.date_record, "2024-03-31");
    EXPECT_EQ(v.audit_status, 1);
    EXPECT_EQ(v.voucher_no, 4);
    // Income 5001 is debited 1000 and each expense is credited, while 3103 is debited 500 and
    // credited 1000, leaving a net 500 profit there. Income lines come first, then the profit
    // debit, then expenses, then the profit credit.
    EXPECT_EQ(linesOf(r.voucherId), (std::vector<Line>{
                                        {"5001", "主营业务收入", 0, "1000.00", "月末结转本期收入"},
                                        {"3103", "本年利润", 0, "500.00", "月末结转本期费用"},
                                        {"5401", "主营业务成本", 1, "200.00", "月末结转本期费用"},
                                        {"5602", "管理费用", 1, "300.00", "月末结转本期费用"},
                                        {"3103", "本年利润", 1, "1000.00", "月末结转本期收入"},
                                    }));
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_vouchers WHERE audit_status = 0"), 0);
    const auto close = ledger->getPeriodClose(kCloseTax, "2024-03");
    EXPECT_TRUE(close.closed);
    EXPECT_EQ(close.carryVoucherId, r.voucherId);
    EXPECT_FALSE(close.closedAt.empty());

    // A repeat run writes nothing: it returns the existing carry voucher id, and the table still
    // holds the three posts plus one carry voucher.
    const auto again = ledger->runMonthClose("2024-03", kCloseTax, true);
    EXPECT_FALSE(again.created);
    EXPECT_EQ(again.voucherId, r.voucherId);
    EXPECT_EQ(again.message, "该期间已结账");
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_vouchers"), 4);
}

TEST_F(CloseTest, CarryOverBalancesToTheCentAndSkipsParentsAndTinyBalances) {
    catalogue({{"1002", "银行存款"}, {"5602", "管理费用"}, {"5602001", "办公费"}, {"5602002", "差旅费"},
               {"5602003", "招待费"}, {"5051", "其他业务收入"}, {"5301", "营业外收入"}});
    // The three expense leaves each round to 33.33, so the profit-subject debit is their rounded
    // sum 99.99, not 100.00; the parent 5602 gets no line of its own.
    post("2024-05", {{"5602001", "办公费", 0, "33.333"},
                     {"5602002", "差旅费", 0, "33.333"},
                     {"5602003", "招待费", 0, "33.334"},
                     {"1002", "银行存款", 1, "100"}});
    // An income balance of 0.000001 still yields a line, shown as 0.00.
    post("2024-05", {{"1002", "银行存款", 0, "0.000001"}, {"5051", "其他业务收入", 1, "0.000001"}});
    // A balance of 0.0000005 on 5301 yields no line at all, so it is skipped as too small.
    post("2024-05", {{"1002", "银行存款", 0, "0.0000005"}, {"5301", "营业外收入", 1, "0.0000005"}});

    closeBefore("2024-05");
    // The catalogue has no profit subject, so the carry uses the default 4103 that
    // ProfitSubjectResolution shows.
    const auto r = ledger->runMonthClose("2024-05", kCloseTax);
    ASSERT_TRUE(r.created) << r.message;
    EXPECT_EQ(linesOf(r.voucherId), (std::vector<Line>{
                                        {"5051", "其他业务收入", 0, "0.00", "月末结转本期收入"},
                                        {"4103", "本年利润", 0, "99.99", "月末结转本期费用"},
                                        {"5602001", "办公费", 1, "33.33", "月末结转本期费用"},
                                        {"5602002", "差旅费", 1, "33.33", "月末结转本期费用"},
                                        {"5602003", "招待费", 1, "33.33", "月末结转本期费用"},
                                        {"4103", "本年利润", 1, "0.00", "月末结转本期收入"},
                                    }));
}

TEST_F(CloseTest, MonthWithoutProfitAndLossClosesDirectly) {
    // Only balance-sheet subjects move, so no profit and loss balance exists to carry.
    post("2024-02", {{"1002", "银行存款", 0, "500"}, {"2001", "短期借款", 1, "500"}});
    closeBefore("2024-02");
    // The month closes with no voucher: voucherId is 0 and the close row has no carry id.
    const auto r = ledger->runMonthClose("2024-02", kCloseTax);
    EXPECT_FALSE(r.created);
    EXPECT_EQ(r.voucherId, 0);
    EXPECT_EQ(r.message, "本期损益科目已无余额，已直接结账");
    const auto close = ledger->getPeriodClose(kCloseTax, "2024-02");
    EXPECT_TRUE(close.closed);
    EXPECT_FALSE(close.carryVoucherId);
    // The repeat run reports the month as already closed and still returns voucher id 0.
    const auto again = ledger->runMonthClose("2024-02", kCloseTax);
    EXPECT_EQ(again.message, "该期间已结账");
    EXPECT_EQ(again.voucherId, 0);
}

TEST_F(CloseTest, MonthCloseRunsDueDepreciationFirst) {
    // The books start at the month under test, so no earlier month has to be closed first.
    startAt("2024-03");
    catalogue({{"1002", "银行存款"}, {"1602", "累计折旧"}, {"5602", "管理费用"}});
    createAsset("电脑", 3600, "2024-01-10", 3);  // 95.00 a month
    post("2024-03", {{"5602", "管理费用", 0, "5"}, {"1002", "银行存款", 1, "5"}});

    // The preview counts the asset as due for one month of depreciation, 95.00, before anything
    // has been posted.
    const auto preview = ledger->previewMonthClose(kCloseTax, "2024-03");
    EXPECT_EQ(preview.activeAssetCount, 1);
    EXPECT_EQ(preview.depreciationDueCount, 1);
    EXPECT_EQ(preview.depreciationDueAmount, 95.0);
    EXPECT_FALSE(preview.depreciationDone);

    // The close's own depreciation voucher is audited with it; the user's unaudited voucher still blocks.
    const int64_t draft = post("2024-03", {{"5602", "管理费用", 0, "0.5"}, {"1002", "银行存款", 1, "0.5"}}, false);
    // Depreciation is posted and audited first and survives the refusal that follows, so the
    // message reports both outcomes.
    const auto first = ledger->runMonthClose("2024-03", kCloseTax);
    EXPECT_FALSE(first.created);
    EXPECT_EQ(first.message, "已计提折旧 95.00；尚有 1 张未审核凭证（含折旧凭证），请先审核或勾选强制审核后结转");
    EXPECT_TRUE(ledger->hasDepreciationForPeriod(kCloseTax, "2024-03"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_vouchers WHERE resume = '计提固定资产折旧' AND audit_status = 1"), 1);

    ledger->setVoucherAudit(draft, 1, "tester");
    // The second run finds the month already depreciated and does not depreciate again: one
    // depreciation row in total.
    const auto second = ledger->runMonthClose("2024-03", kCloseTax);
    EXPECT_TRUE(second.created);
    EXPECT_EQ(second.message, "已生成结转凭证并完成月结");
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_asset_depreciations"), 1);
    // Management expense carried is 5 + 0.5 + 95 = 100.50, so the depreciation posted inside the
    // close is included.
    EXPECT_EQ(linesOf(second.voucherId), (std::vector<Line>{
                                             {"4103", "本年利润", 0, "100.50", "月末结转本期费用"},
                                             {"5602", "管理费用", 1, "100.50", "月末结转本期费用"},
                                         }));
    EXPECT_TRUE(ledger->previewMonthClose(kCloseTax, "2024-03").hasCarryVoucher);
}

TEST_F(CloseTest, MonthCloseAuditsItsOwnDepreciation) {
    startAt("2024-03");
    catalogue({{"1002", "银行存款"}, {"1602", "累计折旧"}, {"5602", "管理费用"}});
    createAsset("电脑", 3600, "2024-01-10", 3);
    // No force flag, yet the close succeeds, because the only unaudited voucher would have been
    // the close's own depreciation.
    const auto r = ledger->runMonthClose("2024-03", kCloseTax);
    EXPECT_EQ(r.message, "已计提折旧 95.00；已生成结转凭证并完成月结");
    EXPECT_TRUE(ledger->getPeriodClose(kCloseTax, "2024-03").closed);
}

TEST_F(CloseTest, ProfitSubjectResolution) {
    // With no catalogue, 4103 with its standard name is used.
    EXPECT_EQ(ledger->_resolveCurrentYearProfitSubject(kCloseTax).classId, "4103");
    EXPECT_EQ(ledger->_resolveCurrentYearProfitSubject(kCloseTax).className, "本年利润");
    catalogue({{"9901001", "本年利润明细"}, {"9902", "本年利润汇总"}, {"9901", "其他"}});
    // 9902 wins over the detail code 9901001, whose name also contains the phrase, and over 9901,
    // whose name does not.
    EXPECT_EQ(ledger->_resolveCurrentYearProfitSubject(kCloseTax).classId, "9902");
    catalogue({{"3103", ""}, {"9902", "本年利润汇总"}});
    // 3103 wins even with an empty catalogue name, and the returned name is filled with the
    // standard one.
    EXPECT_EQ(ledger->_resolveCurrentYearProfitSubject(kCloseTax).classId, "3103");
    EXPECT_EQ(ledger->_resolveCurrentYearProfitSubject(kCloseTax).className, "本年利润");
    catalogue({{"3103", "本年利润"}, {"4103", "本年利润（企业）"}});
    // When both 3103 and 4103 exist, 4103 is picked and keeps its own catalogue name.
    EXPECT_EQ(ledger->_resolveCurrentYearProfitSubject(kCloseTax).classId, "4103");
    EXPECT_EQ(ledger->_resolveCurrentYearProfitSubject(kCloseTax).className, "本年利润（企业）");

    // The code is trimmed and a 4103 sub-account qualifies; 3103 qualifies whatever its name, and
    // any code qualifies when its name is the standard one.
    EXPECT_TRUE(LocalLedger::_isCurrentYearProfitSubject(" 4103001 ", ""));
    EXPECT_TRUE(LocalLedger::_isCurrentYearProfitSubject("3103", "x"));
    EXPECT_TRUE(LocalLedger::_isCurrentYearProfitSubject("6999", "本年利润"));
    EXPECT_FALSE(LocalLedger::_isCurrentYearProfitSubject("5601", "销售费用"));
}

TEST_F(CloseTest, RetainedEarningsResolution) {
    // With no catalogue, 4104006 with its standard name is the default target.
    EXPECT_EQ(ledger->_resolveRetainedEarningsSubject(kCloseTax).classId, "4104006");
    EXPECT_EQ(ledger->_resolveRetainedEarningsSubject(kCloseTax).className, "利润分配-未分配利润");
    // Each later catalogue replaces the earlier one; these cases fix which entry wins in each mix,
    // ending with the bare 4104 and its own name.
    catalogue({{"310405", "未分配利润"}, {"3104006", "利润分配-未分配利润"}, {"310415", "其他"}});
    EXPECT_EQ(ledger->_resolveRetainedEarningsSubject(kCloseTax).classId, "3104006");
    catalogue({{"310415", "其他"}, {"4104", "利润分配"}});
    EXPECT_EQ(ledger->_resolveRetainedEarningsSubject(kCloseTax).classId, "310415");
    catalogue({{"4104", "利润分配"}});
    EXPECT_EQ(ledger->_resolveRetainedEarningsSubject(kCloseTax).classId, "4104");
    EXPECT_EQ(ledger->_resolveRetainedEarningsSubject(kCloseTax).className, "利润分配");
}

TEST_F(CloseTest, YearCloseMovesProfitOrLossIntoRetainedEarnings) {
    catalogue({{"1002", "银行存款"}, {"4103", "本年利润"}});
    post("2024-06", {{"1002", "银行存款", 0, "12000"}, {"4103", "本年利润", 1, "12000"}});

    // Before December is closed the year close is refused with a message, and no year-close row is
    // written.
    const auto early = ledger->runYearClose("2024-12", kCloseTax);
    EXPECT_FALSE(early.created);
    EXPECT_EQ(early.message, "请先完成 2024-12 月末结转并结账");
    EXPECT_FALSE(ledger->getYearClose(kCloseTax, 2024).closed);

    closeBefore("2024-12");
    ledger->runMonthClose("2024-12", kCloseTax);
    // Any month of the year names that year: 2024-07 previews year 2024, with 2025-01 as the month
    // to move on to.
    const auto preview = ledger->previewYearClose(kCloseTax, "2024-07");
    EXPECT_EQ(preview.year, 2024);
    EXPECT_TRUE(preview.decemberClosed);
    EXPECT_EQ(preview.yearProfit, 12000.0);
    EXPECT_EQ(preview.profitClassId, "4103");
    EXPECT_EQ(preview.targetClassId, "4104006");
    EXPECT_EQ(preview.nextYearFirstPeriod, "2025-01");
    EXPECT_FALSE(preview.nextYearHasVouchers);

    // A profit, a credit balance of 12000 on 4103, is moved by debiting 4103 and crediting the
    // target, dated on the last day of December.
    const auto r = ledger->runYearClose("2024-07", kCloseTax);
    EXPECT_TRUE(r.created);
    EXPECT_EQ(r.message, "已结转至 利润分配-未分配利润（4104006），本年利润已归零；请切换至 2025-01");
    const auto v = *ledger->getVoucherById(r.voucherId);
    EXPECT_EQ(v.period, "2024-12");
    EXPECT_EQ(v.date_record, "2024-12-31");
    EXPECT_EQ(v.resume, "年度利润结转");
    EXPECT_EQ(v.audit_status, 1);
    EXPECT_EQ(linesOf(r.voucherId), (std::vector<Line>{
                                        {"4103", "本年利润", 0, "12000.00", "年度结转本年利润"},
                                        {"4104006", "利润分配-未分配利润", 1, "12000.00", "年度结转本年利润"},
                                    }));
    EXPECT_EQ(ledger->getYearClose(kCloseTax, 2024).carryVoucherId, r.voucherId);
    // A bare year text is also accepted by the preview.
    EXPECT_TRUE(ledger->previewYearClose(kCloseTax, "2024").hasYearCloseVoucher);

    // A repeat run writes nothing and returns the voucher of the first year close.
    const auto again = ledger->runYearClose("2024-12", kCloseTax);
    EXPECT_FALSE(again.created);
    EXPECT_EQ(again.voucherId, r.voucherId);
    EXPECT_EQ(again.message, "2024 年度已完成年度结账");

    // A loss the year after: debit the target, credit the profit subject.
    post("2025-03", {{"4103", "本年利润", 0, "3000"}, {"1002", "银行存款", 1, "3000"}});
    closeBefore("2025-12");
    ledger->runMonthClose("2025-12", kCloseTax);
    // The year's net is signed, so a debit balance on the profit subject previews as a negative
    // profit.
    EXPECT_EQ(ledger->previewYearClose(kCloseTax, "2025-12").yearProfit, -3000.0);
    const auto loss = ledger->runYearClose("2025-12", kCloseTax);
    EXPECT_EQ(linesOf(loss.voucherId), (std::vector<Line>{
                                           {"4104006", "利润分配-未分配利润", 0, "3000.00", "年度结转本年亏损"},
                                           {"4103", "本年利润", 1, "3000.00", "年度结转本年亏损"},
                                       }));
}

TEST_F(CloseTest, YearCloseWithoutProfitAndWithRoundedLines) {
    // No 4103 row and no catalogue: the leaves named 本年利润 are carried one by one.
    // Nets that cancel: no voucher, the year closes.
    post("2023-05", {{"3103001", "本年利润-甲", 0, "500"}, {"3103002", "本年利润-乙", 1, "500"}});
    closeBefore("2023-12");
    ledger->runMonthClose("2023-12", kCloseTax);
    // Nets that cancel close the year without a voucher: voucherId is 0 and the year row has no
    // carry id.
    const auto zero = ledger->runYearClose("2023-12", kCloseTax);
    EXPECT_FALSE(zero.created);
    EXPECT_EQ(zero.voucherId, 0);
    EXPECT_EQ(zero.message, "2023 年本年利润为零，已完成年度结账；请切换至 2024-01");
    EXPECT_TRUE(ledger->getYearClose(kCloseTax, 2023).closed);
    EXPECT_FALSE(ledger->getYearClose(kCloseTax, 2023).carryVoucherId);

    // Each line is rounded first and the target takes their sum: the year-end nets are
    // 甲 +399.996 and 乙 -700.004 (the 2023 balances stay), so 400.00 and 700.00 give 300.00, not 300.01.
    post("2024-05", {{"1002", "银行存款", 0, "300.008"},
                     {"3103001", "本年利润-甲", 1, "100.004"},
                     {"3103002", "本年利润-乙", 1, "200.004"}});
    closeBefore("2024-12");
    ledger->runMonthClose("2024-12", kCloseTax);
    // This is a rounding example: 乙, with a debit net of 700.00, is debited and 甲, with a credit
    // net of 400.00, is credited, which leaves 300.00 for the target.
    const auto r = ledger->runYearClose("2024-12", kCloseTax);
    ASSERT_TRUE(r.created) << r.message;
    EXPECT_EQ(linesOf(r.voucherId), (std::vector<Line>{
                                        {"3103002", "本年利润-乙", 0, "700.00", "年度结转本年利润"},
                                        {"3103001", "本年利润-甲", 1, "400.00", "年度结转本年亏损"},
                                        {"4104006", "利润分配-未分配利润", 1, "300.00", "年度结转本年利润"},
                                    }));

    const int year = PeriodUtil::today().year;
    // Text that names no month falls back to the current year, for a two-digit text as well as for
    // a non-numeric year.
    EXPECT_EQ(ledger->previewYearClose(kCloseTax, "20").year, year);
    EXPECT_EQ(ledger->previewYearClose(kCloseTax, "abcd-12").decemberPeriod, std::to_string(year) + "-12");
}

TEST_F(CloseTest, ReopenMonthsNewestFirst) {
    startAt("2024-03");
    // Every month from 2024-03 through 2024-12 is closed, then 2025-01, and the year 2024 as well.
    closeBefore("2025-01");
    ledger->runMonthClose("2025-01", kCloseTax);
    ledger->runYearClose("2024-12", kCloseTax);

    // An empty list and a list of blanks are refused in the same way.
    expectError([&] { ledger->reopenPeriods(kCloseTax, {}); }, "请选择要反结账的月份");
    expectError([&] { ledger->reopenPeriods(kCloseTax, {" ", ""}); }, "请选择要反结账的月份");

    // Blanks are ignored, a duplicate is reopened once and padded text is trimmed; each named
    // month ends open with an empty closedAt.
    ledger->reopenPeriods(kCloseTax, {"2024-03", "2024-05", "", " 2024-04 ", "2024-05"});
    for (const char* p : {"2024-03", "2024-04", "2024-05"}) {
        const auto c = ledger->getPeriodClose(kCloseTax, p);
        EXPECT_FALSE(c.closed) << p;
        EXPECT_EQ(c.closedAt, "");
    }
    ledger->reopenPeriod(kCloseTax, "2024-04");  // already open: nothing happens

    // 2025-01 goes first and stays reopened; December of the closed year is refused.
    expectError([&] { ledger->reopenPeriods(kCloseTax, {"2024-12", "2025-01"}); },
                "该年度已完成年度结账，请先在「年度结账」中反结账后再反结账 12 月");
    EXPECT_FALSE(ledger->getPeriodClose(kCloseTax, "2025-01").closed);
    EXPECT_TRUE(ledger->getPeriodClose(kCloseTax, "2024-12").closed);
}

TEST_F(CloseTest, ReopeningADepreciatedMonthRevertsIt) {
    catalogue({{"1002", "银行存款"}, {"1602", "累计折旧"}, {"5602", "管理费用"}});
    startAt("2024-03");
    const int64_t ending = createAsset("电脑", 3600, "2024-01-10", 3);
    const int64_t disposedLater = createAsset("打印机", 1800, "2024-01-10", 3);
    const int64_t deletedLater = createAsset("键盘", 360, "2024-01-10", 3);
    // Setting accumulated depreciation directly leaves one month to go, so this close marks the
    // asset fully depreciated.
    ledger->db()
        .prepare("UPDATE local_fixed_assets SET accumulated_depreciation = 3325 WHERE id = ?")
        .bindAll(ending)
        .exec();  // 95.00 left: this month finishes it

    // Force is passed so that audit status cannot block the close; the test needs the depreciation
    // and the carry both posted.
    const auto close = ledger->runMonthClose("2024-03", kCloseTax, true);
    ASSERT_TRUE(close.created) << close.message;
    EXPECT_EQ(ledger->getFixedAsset(ending)->status, "fully_depreciated");
    // The month's single depreciation summary row gives the id of the depreciation voucher.
    const int64_t depVoucher = ledger->listAssetDepreciationSummaries(kCloseTax, "2024-03", std::nullopt, 10)[0].voucher_id.value();
    // After the close, one asset is disposed and another deleted, so reopening must cope with
    // assets that changed or disappeared.
    ledger->setFixedAssetStatus(disposedLater, "disposed");
    ledger->db().prepare("DELETE FROM local_fixed_assets WHERE id = ?").bindAll(deletedLater).exec();

    // Reopening voids both the carry and the depreciation voucher without trashing them, removes
    // the month's depreciation and restores the ending asset to 3325.00 and active.
    ledger->reopenPeriod(kCloseTax, "2024-03");
    EXPECT_FALSE(ledger->getPeriodClose(kCloseTax, "2024-03").closed);
    EXPECT_FALSE(ledger->getPeriodClose(kCloseTax, "2024-03").carryVoucherId);
    EXPECT_TRUE(voided(close.voucherId));
    EXPECT_TRUE(voided(depVoucher));
    EXPECT_EQ(ledger->getVoucherById(depVoucher)->deleted_at, "");
    EXPECT_FALSE(ledger->hasDepreciationForPeriod(kCloseTax, "2024-03"));
    EXPECT_EQ(ledger->getFixedAsset(ending)->accumulatedDepreciation, 3325.0);
    EXPECT_EQ(ledger->getFixedAsset(ending)->status, "active");
    // The disposed asset's depreciation for the month is taken back to 0 while it keeps its
    // disposed status.
    EXPECT_EQ(ledger->getFixedAsset(disposedLater)->accumulatedDepreciation, 0.0);
    EXPECT_EQ(ledger->getFixedAsset(disposedLater)->status, "disposed");

    // With the month open again, depreciation can be rerun and posts 95.00.
    const auto rerun = ledger->runMonthlyDepreciation("2024-03", kCloseTax);
    EXPECT_TRUE(rerun.ok);
    EXPECT_EQ(rerun.amount, 95.0);
}

TEST_F(CloseTest, ReopenYearVoidsItsTransferVouchers) {
    catalogue({{"1002", "银行存款"}, {"4103", "本年利润"}});
    // Reopening a year that was never closed throws.
    expectError([&] { ledger->reopenYearClose(kCloseTax, 2024); }, "该年度尚未年度结账");

    post("2024-06", {{"1002", "银行存款", 0, "800"}, {"4103", "本年利润", 1, "800"}});
    closeBefore("2024-12");
    ledger->runMonthClose("2024-12", kCloseTax);
    const auto first = ledger->runYearClose("2024-12", kCloseTax);
    // This December voucher is posted after the year close; the test later shows that reopening
    // the year voids it along with the close voucher.
    const int64_t manual = post("2024-12", {{"4103", "本年利润", 0, "1"}, {"1002", "银行存款", 1, "1"}}, true,
                                "补记年度利润结转");
    // A live voucher in the next year blocks the reopening and leaves the year and its voucher
    // untouched.
    const int64_t nextYear = post("2025-01", {{"1002", "银行存款", 0, "1"}, {"1002", "银行存款", 1, "1"}});

    expectError([&] { ledger->reopenYearClose(kCloseTax, 2024); },
                "下一年已有业务凭证，无法反结账；请先删除或作废下年凭证后再试");
    EXPECT_TRUE(ledger->getYearClose(kCloseTax, 2024).closed);
    EXPECT_FALSE(voided(first.voucherId));

    // Voiding the next-year voucher is enough to remove the block.
    ledger->db().prepare("UPDATE local_vouchers SET voided = 1 WHERE id = ?").bindAll(nextYear).exec();
    ledger->reopenYearClose(kCloseTax, 2024);
    EXPECT_TRUE(voided(first.voucherId));
    EXPECT_TRUE(voided(manual));
    const auto state = ledger->getYearClose(kCloseTax, 2024);
    EXPECT_FALSE(state.closed);
    EXPECT_FALSE(state.carryVoucherId);
    // Reopening the year leaves December itself closed.
    EXPECT_TRUE(ledger->getPeriodClose(kCloseTax, "2024-12").closed);

    // The year can be closed again and gets a fresh voucher, not the voided one.
    const auto again = ledger->runYearClose("2024-12", kCloseTax);
    EXPECT_TRUE(again.created);
    EXPECT_NE(again.voucherId, first.voucherId);
}

TEST_F(CloseTest, OnlyARealMonthOfACompanyInTheBooksIsClosed) {
    catalogue({{"1002", "银行存款"}, {"3103", "本年利润"}, {"5001", "主营业务收入"}});
    post("2024-05", {{"1002", "银行存款", 0, "1,800"}, {"5001", "主营业务收入", 1, "1,800"}});
    closeBefore("2024-05");
    // Both counts packed into one number, vouchers × 1000 + periods, so that one comparison
    // catches a write to either table while periods stay under 1000.
    const auto rowsOfBooks = [&] {
        return count("SELECT COUNT(*) FROM local_vouchers") * 1000 + count("SELECT COUNT(*) FROM local_periods");
    };
    const int64_t before = rowsOfBooks();
    struct Case {
        std::string taxId, period, reason;
    };
    // Malformed month texts, including trailing text or an embedded newline, a month before the
    // start month, and an unknown or empty tax id all throw before anything is written.
    const std::vector<Case> refused = {
        {kCloseTax, "2024-13", "属期不是有效的会计期间（应为 YYYY-MM）"},
        {kCloseTax, "", "属期不是有效的会计期间（应为 YYYY-MM）"},
        {kCloseTax, "2024", "属期不是有效的会计期间（应为 YYYY-MM）"},
        {kCloseTax, "24-05", "属期不是有效的会计期间（应为 YYYY-MM）"},
        {kCloseTax, "9999-99", "属期不是有效的会计期间（应为 YYYY-MM）"},
        {kCloseTax, "2024-05' OR '1'='1", "属期不是有效的会计期间（应为 YYYY-MM）"},
        {kCloseTax, "2024-05\n2024-06", "属期不是有效的会计期间（应为 YYYY-MM）"},
        {kCloseTax, "2022-12", "属期 2022-12 早于企业启用期间 2023-01"},
        {"91310000OTHER", "2024-05", "本地账本中没有该企业，未执行"},
        {"", "2024-05", "本地账本中没有该企业，未执行"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.taxId + " / " + c.period);
        expectError([&] { ledger->runMonthClose(c.period, c.taxId, true); }, c.reason);
        EXPECT_EQ(rowsOfBooks(), before) << "nothing written";
    }
    // Without the last flag a future month passes the check; with it, the month is refused as
    // later than the current month.
    EXPECT_EQ(checkedCompanyMonth(*ledger, kCloseTax, "2099-01"), "2099-01") << "a page may close ahead";
    expectError([&] { checkedCompanyMonth(*ledger, kCloseTax, "2099-01", true); },
                "属期 2099-01 晚于当前月份 " + PeriodUtil::currentMonth());

    // Any form PeriodUtil reads is the month it names.
    const auto r = ledger->runMonthClose(" 2024/5 ", kCloseTax);
    EXPECT_TRUE(r.created) << r.message;
    EXPECT_TRUE(ledger->getPeriodClose(kCloseTax, "2024-05").closed);
    EXPECT_EQ(ledger->getVoucherById(r.voucherId)->period, "2024-05");
}

// Year close and reopening are doors of their own: a text that names no month, a company not in
// the books, or a reopening that finds nothing closed is refused with a reason and writes nothing.
TEST_F(CloseTest, YearCloseAndReopeningRefuseWhatNamesNoMonthOfTheBooks) {
    catalogue({{"1002", "银行存款"}, {"4103", "本年利润"}});
    // The current year's December closed: a text read as "this year" would close it.
    const std::string year = std::to_string(PeriodUtil::today().year);
    post(year + "-06", {{"1002", "银行存款", 0, "800"}, {"4103", "本年利润", 1, "800"}});
    closeBefore(year + "-12");
    ledger->runMonthClose(year + "-12", kCloseTax);
    ASSERT_TRUE(ledger->getPeriodClose(kCloseTax, year + "-12").closed);
    // closeBefore has also closed 2024-03, which the reopen cases below rely on.
    ASSERT_TRUE(ledger->getPeriodClose(kCloseTax, "2024-03").closed);
    // Same packing as above, but counting live vouchers, year rows and closed months, so a void, a
    // year close or a reopening each change the total.
    const auto rowsOfBooks = [&] {
        return count("SELECT COUNT(*) FROM local_vouchers WHERE voided = 0") * 1000 +
               count("SELECT COUNT(*) FROM local_year_closes") * 100 +
               count("SELECT COUNT(*) FROM local_periods WHERE closed = 1");
    };
    const int64_t before = rowsOfBooks();
    const std::string invalid = kInvalidMonth;
    struct Case {
        std::string taxId, period, reason;
    };
    // Full-width digits and a month of 00 or 13 are invalid; 2022-06 is read as the year 2022, so
    // the message names its December.
    const std::vector<Case> yearCases = {
        {kCloseTax, year + "-13", invalid},
        {kCloseTax, year + "-00", invalid},
        {kCloseTax, "abc", invalid},
        {kCloseTax, "", invalid},
        {kCloseTax, "\n", invalid},
        {kCloseTax, "２０２４-１２", invalid},
        {kCloseTax, year + "-12\n" + year + "-11", invalid},
        {kCloseTax, "2022-06", "属期 2022-12 早于企业启用期间 2023-01"},
        {"91310000test", year + "-12", kCompanyNotInBooks},
        {"91310000OTHER", year + "-12", kCompanyNotInBooks},
    };
    for (const auto& c : yearCases) {
        SCOPED_TRACE("year close " + c.taxId + " / " + c.period);
        expectError([&] { ledger->runYearClose(c.period, c.taxId); }, c.reason);
        EXPECT_EQ(rowsOfBooks(), before) << "nothing written";
    }
    struct Reopen {
        std::string taxId;
        std::vector<std::string> periods;
        std::string reason;
    };
    // 2099 months parse but none is closed, which gives a message of their own; one bad text
    // refuses the whole list before any month is reopened.
    const std::vector<Reopen> reopenCases = {
        {kCloseTax, {"2024-13"}, invalid},
        {kCloseTax, {"abc"}, invalid},
        {kCloseTax, {"2024-03", "2024-3x"}, invalid},  // one bad text refuses the lot
        {kCloseTax, {"2099-04", "2099-05"}, "所选月份均未结账，没有月份被反结账"},
        {"91310000OTHER", {"2024-03"}, kCompanyNotInBooks},
        {"91310000test", {"2024-03"}, kCompanyNotInBooks},
    };
    for (const auto& c : reopenCases) {
        SCOPED_TRACE("reopen " + c.taxId + " / " + c.periods.back());
        expectError([&] { ledger->reopenPeriods(c.taxId, c.periods); }, c.reason);
        EXPECT_EQ(rowsOfBooks(), before) << "nothing reopened";
    }
    // A month written short is the month it names.
    ledger->reopenPeriods(kCloseTax, {"2024-3", "2024-04"});
    EXPECT_FALSE(ledger->getPeriodClose(kCloseTax, "2024-03").closed);
    // The single-month reopen applies the same month check.
    expectError([&] { ledger->reopenPeriod(kCloseTax, "2024-13"); }, invalid);

    // A padded slash form of the current December closes the current year.
    const auto closed = ledger->runYearClose(" " + year + "/12 ", kCloseTax);
    EXPECT_TRUE(closed.created) << closed.message;
    EXPECT_TRUE(ledger->getYearClose(kCloseTax, PeriodUtil::today().year).closed);
}

// For the service, a company without a start month begins where its live vouchers do; with none,
// no month is its.
TEST_F(CloseTest, ACompanyWithoutStartMonthIsBoundedByItsFirstVoucher) {
    constexpr const char* kBare = "91310000BARE";
    ledger->upsertCompany("无启用期公司", kBare);
    // With no start month and no vouchers, any month is refused with kNoStartMonth.
    for (const char* month : {"0000-01", "2024-05"}) {
        SCOPED_TRACE(month);
        expectError([&] { checkedCompanyMonth(*ledger, kBare, month, true); }, kNoStartMonth);
    }
    // The expected message below names 2024-03 as the first month, so the 2020-01 voucher seeded
    // here does not count.
    test::seedVoucher(ledger->db(), kBare, test::SeedVoucher("2020-01", 1, "", "作废", {}, 1));
    test::seedVoucher(ledger->db(), kBare, test::SeedVoucher("2024-03", 1, "", "业务", {}, 0, "", 1));
    for (const char* month : {"0000-01", "2020-01", "2024-02"}) {
        SCOPED_TRACE(month);
        expectError([&] { checkedCompanyMonth(*ledger, kBare, month, true); },
                    "属期 " + PeriodUtil::normalize(month) + " 早于企业最早记账月份 2024-03（未设置启用期间）");
    }
    // The first voucher month itself passes the check.
    EXPECT_EQ(checkedCompanyMonth(*ledger, kBare, "2024-03", true), "2024-03");
}

// Depreciation is a writer of its own (the assets page runs it): the same month check as the close.
TEST_F(CloseTest, DepreciationTakesOnlyARealMonthOfTheBooks) {
    catalogue({{"1002", "银行存款"}, {"1602", "累计折旧"}, {"5602", "管理费用"}});
    createAsset("电脑", 3600, "2024-01-10", 3);
    // Each invalid text throws kInvalidMonth, and the count below shows that neither a voucher nor
    // a depreciation row was written.
    const std::pair<std::string, std::string> refused[] = {
        {"2024-13", kInvalidMonth},  {"abc", kInvalidMonth},           {"", kInvalidMonth},
        {"9999-99", kInvalidMonth},  {"2024-03\n2024-04", kInvalidMonth},
    };
    for (const auto& [period, reason] : refused) {
        SCOPED_TRACE(period);
        expectError([&] { ledger->runMonthlyDepreciation(period, kCloseTax); }, reason);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_vouchers") + count("SELECT COUNT(*) FROM local_asset_depreciations"), 0);
    // A padded slash form of a valid month depreciates 2024-03.
    const auto r = ledger->runMonthlyDepreciation(" 2024/3 ", kCloseTax);
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_TRUE(ledger->hasDepreciationForPeriod(kCloseTax, "2024-03"));
}

// Months close in order from the company's first month: its start month, or its first month with
// vouchers when that is earlier (or when it has no start month). The earliest open month is named.
TEST_F(CloseTest, AMonthClosesOnlyAfterEveryEarlierMonthOfTheBooks) {
    constexpr const char* kOrdered = "91310000ORDER";
    // One scenario: the start month, the months holding a voucher, the months closed first, and
    // the month that closing 2024-06 must wait for.
    struct Case {
        const char* name;
        std::string startMonth;              // "" : none
        std::vector<std::string> vouchers;   // months with a voucher
        std::vector<std::string> closed;     // closed beforehand, in order
        std::string earliestOpen;            // what closing 2024-06 waits for; "" : it closes
        std::string refusal = "";            // "" : the order sentence naming earliestOpen
    };
    // Seven scenarios, from a missing start month to vouchers dated before the start, which
    // produce their own refusal naming the start month to correct.
    const std::vector<Case> cases = {
        {"start month, nothing closed", "2024-03", {"2024-06"}, {}, "2024-03"},
        {"a gap after the closed months", "2024-03", {"2024-06"}, {"2024-03"}, "2024-04"},
        {"every earlier month closed", "2024-03", {"2024-06"}, {"2024-03", "2024-04", "2024-05"}, ""},
        // Months before the start take no close: the start month is what to correct.
        {"vouchers before the start month", "2024-04", {"2024-02", "2024-06"}, {}, "2024-02",
         "账本中 2024-02 已有凭证，早于企业启用期间 2024-04：请先在企业管理中更正启用年月，再按月份顺序结账"},
        {"no start month: the first voucher", "", {"2024-05", "2024-06"}, {}, "2024-05"},
        {"no start month, no earlier voucher", "", {"2024-06"}, {}, ""},
        {"the first month itself", "2024-06", {"2024-06"}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from empty voucher and period tables and sets the company's start month
        // again.
        ledger->db().prepare("DELETE FROM local_vouchers").exec();
        ledger->db().prepare("DELETE FROM local_periods").exec();
        ledger->upsertCompany("顺序公司", kOrdered, {.enablePeriod = c.startMonth});
        for (const auto& m : c.vouchers)
            test::seedVoucher(ledger->db(), kOrdered, test::SeedVoucher(m, 1, "", "业务", {}, 0, "", 1));
        for (const auto& m : c.closed) ASSERT_TRUE(ledger->runMonthClose(m, kOrdered).message.ends_with("已直接结账"));
        // The preview names the same earliest open month that the run refuses on.
        EXPECT_EQ(ledger->previewMonthClose(kOrdered, "2024-06").earlierOpenPeriod, c.earliestOpen);
        const auto before = count("SELECT COUNT(*) FROM local_periods WHERE closed = 1");
        const auto r = ledger->runMonthClose("2024-06", kOrdered);
        if (c.earliestOpen.empty()) {
            EXPECT_EQ(r.message, "本期损益科目已无余额，已直接结账");
        } else {
            // A refused run repeats the preview's orderRefusal word for word and closes nothing.
            EXPECT_EQ(r.message, c.refusal.empty() ? "请先完成 " + c.earliestOpen + " 月末结转并结账（月份须按顺序结账）"
                                                   : c.refusal);
            EXPECT_EQ(ledger->previewMonthClose(kOrdered, "2024-06").orderRefusal, r.message);
            EXPECT_EQ(count("SELECT COUNT(*) FROM local_periods WHERE closed = 1"), before) << "nothing written";
        }
    }
}
