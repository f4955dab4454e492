/*
 * Exercises turning a posting task into local ledger rows through materializeVoucherFromPosting
 * and syncPostingTask, plus the static helpers they use for periods, dates, grouping and derived
 * items. A posting task holds the entries, bank flows, open items and fixed-asset hints a service
 * returned for a document. syncPostingTask also drives the cache row seeded by cacheFile: it keeps
 * unfinished tasks, stores the reason for a refused import on the row, and deletes the row once an
 * import succeeds. materializeVoucherFromPosting does the writing and links an existing cache row
 * to its voucher without deleting it. Imports are all-or-nothing: a bad voucher, an over-limit
 * amount or a failing insert leaves no voucher, flow, item or asset behind.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/ledger_fixture.h"
#include "core/ledger_seed.h"
#include "util/errors.h"
#include "util/json.h"
#include "util/period_util.h"

using namespace tavrino;

namespace {

// One tax id for every task, so vouchers(), cacheFile and the counts all see the same company.
const std::string kPostingImportTax = "91330100MA2XXXXX1";

// Builds an entry positionally. Side 0 is debit and 1 credit in these tests, and the amount stays
// text so formatted amounts such as 1,200.00 reach the parser unchanged.
PostingEntry line(std::string classId, std::string className, int64_t side, std::string amount,
                  std::string resume = "", std::string date = "", std::string group = "") {
    PostingEntry e;
    e.class_id = std::move(classId);
    e.class_name = std::move(className);
    e.class_side = side;
    e.amount = std::move(amount);
    e.resume = std::move(resume);
    e.date_record = std::move(date);
    e.voucher_group = std::move(group);
    return e;
}

// Builds a bank flow hint with direction 2 rather than the inflow direction 1, and a fixed
// counterpart and resume. skip sets skip_posting, the mark that lets the automatic write-off run
// and keeps the flow from linking to a voucher.
BankFlowTxHint flow(double amount, std::string group = "", bool skip = false, std::string tradeDate = "") {
    BankFlowTxHint h;
    h.amount = amount;
    h.group = std::move(group);
    h.skip_posting = skip;
    h.trade_date = std::move(tradeDate);
    h.direction = 2;
    h.counterpart = "某某公司";
    h.resume = "付款";
    return h;
}

// Defaults to a succeeded task for kPostingImportTax, the only status under which the import
// writes.
PostingTaskDetail importTask(std::string postingId, std::vector<PostingEntry> entries, std::string summary = "采购",
                       int64_t status = kPostingSucceeded) {
    PostingTaskDetail t;
    t.posting_id = std::move(postingId);
    t.tax_id = kPostingImportTax;
    t.status = status;
    t.entries = std::move(entries);
    t.summary = std::move(summary);
    return t;
}

// A small balanced purchase: debit 5602, credit 1002001.
std::vector<PostingEntry> purchase(const std::string& amount = "100.00", const std::string& group = "") {
    // Both lines are dated 2024-03-10, so an ungrouped import into another book month lands on day
    // 10 of that month.
    return {line("5602", "管理费用", 0, amount, "办公用品", "2024-03-10", group),
            line("1002001", "银行存款-工商银行", 1, amount, "办公用品", "2024-03-10", group)};
}

// Queries the ledger's database directly so tests can assert row counts and cache columns after
// each import.
class PostingImportTest : public test::LedgerTest {
protected:
    sql::Database& d() { return ledger->db(); }
    // Returns the first column of the first row as an integer. It serves COUNT queries and single
    // values such as a status or an amount in cents.
    int64_t count(const std::string& sqlText) {
        auto st = d().prepare(sqlText);
        st.step();
        return st.int64(0);
    }
    std::string cacheCol(const std::string& postingId, const std::string& column) {
        auto st = d().prepare("SELECT " + column + " FROM local_posting_tasks WHERE posting_id = ?");
        st.bind(1, postingId);
        if (!st.step()) return "<no row>";
        return st.isNull(0) ? "<null>" : st.text(0);
    }
    // Lists the period's vouchers highest number first, which the grouped test relies on when
    // indexing.
    std::vector<LocalVoucher> vouchers(const std::string& period) { return ledger->listVouchers(kPostingImportTax, period); }
    // Seeds the cache row the way a document check-in would: status processing, the user's request
    // and the path /att/<id>.pdf. That path later shows up as the voucher attachment.
    void cacheFile(const std::string& postingId, const std::string& hash, const std::string& tax = kPostingImportTax) {
        PostingSourceFileOptions o;
        o.fileHash = hash;
        o.status = kPostingProcessing;
        o.userAsk = "按月入账";
        ledger->savePostingSourceFile("单据.pdf", "/att/" + postingId + ".pdf", postingId, tax, o);
    }
};

}  // namespace

// ---- periods, dates and groups ----

TEST_F(PostingImportTest, BookPeriodAndDatesFollowTheGivenPeriodOrTheEntries) {
    // A readable given period is normalised, so 2024/5 becomes 2024-05. An empty one takes the
    // month of the first non-blank entry date, skipping the blank date here.
    const auto t = importTask("P", {line("5602", "x", 0, "1", "", "  "), line("5602", "x", 0, "1", "", "2024-03-18")});
    EXPECT_EQ(LocalLedger::_resolveBookPeriod("2024-05", t), "2024-05");
    EXPECT_EQ(LocalLedger::_resolveBookPeriod(" 2024/5 ", t), "2024-05");
    EXPECT_EQ(LocalLedger::_resolveBookPeriod("", t), "2024-03");
    // An unreadable given period means the current month, not the entries' month.
    EXPECT_EQ(LocalLedger::_resolveBookPeriod("2024-13", t), PeriodUtil::currentMonth());
    // With neither a period nor entries there is nothing to read, so the current month is used.
    EXPECT_EQ(LocalLedger::_resolveBookPeriod("", importTask("P", {})), PeriodUtil::currentMonth());
    // The entries' month in any plain spelling of a day or a month.
    for (const char* date : {"20240518", "2024/5/18", "2024年5月18日", "2024-5"})
        EXPECT_EQ(LocalLedger::_resolveBookPeriod("", importTask("P", {line("5602", "x", 0, "1", "", date)})), "2024-05")
            << date;

    // The first non-blank date wins, and a month-only date becomes the last day of that month:
    // 2024-02 gives 2024-02-29 in a leap year.
    EXPECT_EQ(LocalLedger::_dateFromEntries(t), "2024-03-18");
    EXPECT_EQ(LocalLedger::_dateFromEntries(importTask("P", {line("1", "x", 0, "1", "", "2024-02")})), "2024-02-29");
    // A first date that names neither a day nor a month is kept for the voucher writer to refuse.
    EXPECT_EQ(LocalLedger::_dateFromEntries(importTask("P", {line("1", "x", 0, "1", "", "abcdefg"),
                                                       line("1", "x", 0, "1", "", "2024-04")})),
              "abcdefg");
    // A bare year is kept as it stands; only all-blank dates give nullopt.
    EXPECT_EQ(LocalLedger::_dateFromEntries(importTask("P", {line("1", "x", 0, "1", "", "2024")})), "2024");
    EXPECT_FALSE(LocalLedger::_dateFromEntries(importTask("P", {line("1", "x", 0, "1", "", " ")})).has_value());
}

// Group keys are trimmed, so " A " and A merge, and the literal _default joins the blank group.
// Groups keep first-seen order, and each takes its first entry's resume and its first non-blank
// date. There a month-only date becomes day 01, so 2024-03 gives 2024-03-01, unlike
// _dateFromEntries.
TEST_F(PostingImportTest, GroupsKeepFirstSeenOrderAndTheirOwnDates) {
    const auto groups = LocalLedger::_groupEntriesForVouchers(
        {line("1", "a", 0, "1", "r1", "", " A "), line("2", "b", 0, "1", "r2", "2024-03", ""),
         line("3", "c", 0, "1", "r3", "2024-03-09", "A"), line("4", "d", 0, "1", "r4", "", "B"),
         line("5", "e", 0, "1", "r5", "", "_default")});
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].group, "A");
    EXPECT_EQ(groups[0].entries.size(), 2u);
    EXPECT_EQ(groups[0].date, "2024-03-09");
    EXPECT_EQ(groups[0].resume, "r1");
    EXPECT_EQ(groups[1].group, "");
    EXPECT_EQ(groups[1].entries.size(), 2u);  // the literal "_default" joins the blank group
    EXPECT_EQ(groups[1].date, "2024-03-01");
    EXPECT_EQ(groups[2].group, "B");
    EXPECT_EQ(groups[2].date, "");

    // With only the blank group the date stays empty, and the caller falls back to the task's
    // posting date.
    const auto one = LocalLedger::_groupEntriesForVouchers({line("1", "a", 0, "1", "r", "2024-03-05")});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].group, "");
    EXPECT_EQ(one[0].date, "");  // an ungrouped task takes the posting date
}

// ---- vouchers ----

TEST_F(PostingImportTest, GroupedTaskWritesOneNumberedVoucherPerGroupInTaskOrder) {
    // A seeded voucher numbered 3 in 2024-05 makes the new ones continue at 4, 5 and 6. The
    // numbers go to the groups in first-seen order A, blank, B, with posting ids P#A, P and P#B.
    test::seedVoucher(d(), kPostingImportTax, {"2024-05", 3, "2024-05-02", "先有", {{"5602", "管理费用", 0, "1"}}});
    auto t = importTask("P", {line("1002001", "银行存款-工商银行", 1, "50", "", "2024-03-18", "A"),
                        line("5602", "管理费用", 0, "80", "", "", ""),
                        line("5602", "管理费用", 0, "50", "付房租", "", "A"),
                        line("1002001", "银行存款-工商银行", 1, "80", "报销", "2024-03", ""),
                        line("6001", "主营业务收入", 1, "1,200.00", "销售", "", "B"),
                        line("1122", "应收账款", 0, "1,200.00", "销售", "", "B")},
                  "");
    const auto r = ledger->materializeVoucherFromPosting(t, "2024-05");
    EXPECT_TRUE(r.created);
    EXPECT_EQ(r.vouchersCreated, 3);
    EXPECT_EQ(r.postingId, "P");
    EXPECT_EQ(r.message, "已入库：共 3 张");

    auto vs = vouchers("2024-05");  // highest number first
    ASSERT_EQ(vs.size(), 4u);
    const LocalVoucher& a = vs[2];
    const LocalVoucher& def = vs[1];
    const LocalVoucher& b = vs[0];
    // The result's voucherId is the first voucher written, group A's.
    EXPECT_EQ(r.voucherId, a.id);
    EXPECT_EQ(a.voucher_no, 4);
    EXPECT_EQ(def.voucher_no, 5);
    EXPECT_EQ(b.voucher_no, 6);
    EXPECT_EQ(a.posting_id, "P#A");
    EXPECT_EQ(def.posting_id, "P");
    EXPECT_EQ(b.posting_id, "P#B");
    EXPECT_EQ(a.date_record, "2024-05-18");    // the day of the group's date, in the book month
    EXPECT_EQ(def.date_record, "2024-05-01");  // a month-only group date is day 01
    EXPECT_EQ(b.date_record, "2024-05-18");    // no group date: the task's posting date
    EXPECT_EQ(a.audit_status, 0);

    // Debit lines first; an empty line summary takes the voucher's, an empty voucher summary the
    // task's first entry resume or the fallback.
    ASSERT_EQ(a.entries.size(), 2u);
    EXPECT_EQ(a.entries[0].class_id, "5602");
    EXPECT_EQ(a.entries[0].line_no, 1);
    EXPECT_EQ(a.entries[1].class_id, "1002001");
    // Group A's first line has no resume and neither has the task's first entry, so the voucher
    // takes the fallback summary, which its blank-resume credit line inherits in turn.
    EXPECT_EQ(a.resume, "智能分录");
    EXPECT_EQ(a.entries[1].resume, "智能分录");
    EXPECT_EQ(def.resume, "智能分录");
    EXPECT_EQ(def.entries[1].resume, "报销");
    EXPECT_EQ(b.entries[0].class_id, "1122");
    EXPECT_EQ(b.entries[0].amount, "1,200.00");  // the amount text as received
    // All vouchers of one import share a single created_at.
    EXPECT_EQ(count("SELECT COUNT(DISTINCT created_at) FROM local_vouchers WHERE posting_id LIKE 'P%'"), 1);
}

TEST_F(PostingImportTest, SingleVoucherLinesAndSummaries) {
    // Ungrouped lines form one voucher. Its date is day 18 from the first dated line moved into
    // the book month, and its summary is the task's.
    auto t = importTask("P", {line("1002", "银行存款", 1, "10"), line("5602", "管理费用", 0, "6", "", "2024-03-18"),
                        line("2221", "应交税费", 1, "5"), line("5602", "管理费用", 0, "9")},
                  "三月费用");
    const auto r = ledger->materializeVoucherFromPosting(t, "2024-05");
    EXPECT_EQ(r.message, "已入库：记-1");
    const auto v = ledger->getVoucherById(r.voucherId);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->date_record, "2024-05-18");
    EXPECT_EQ(v->resume, "三月费用");
    const auto lines = ledger->listVoucherEntries(v->id);
    // Debit lines come first in their given order (6 then 9), then credits (10 then 5), and
    // line_no is renumbered 1 to 4 in that order.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].amount, "6");
    EXPECT_EQ(lines[1].amount, "9");
    EXPECT_EQ(lines[2].amount, "10");
    EXPECT_EQ(lines[3].amount, "5");
    EXPECT_EQ(lines[3].line_no, 4);

    // A month-only entry date in an ungrouped task means the last day of the book month.
    const auto r2 = ledger->materializeVoucherFromPosting(
        importTask("Q", {line("5602", "x", 0, "1", "", "2024-03"), line("1001", "y", 1, "1")}), "2024-02");
    EXPECT_EQ(ledger->getVoucherById(r2.voucherId)->date_record, "2024-02-29");
}

// Refusals that need only the task itself return a message: a status other than succeeded, a
// succeeded task with nothing to book, and a blank tax id. None of them writes a voucher or a
// cache row.
TEST_F(PostingImportTest, RefusalsWriteNothing) {
    EXPECT_EQ(ledger->materializeVoucherFromPosting(importTask("P", purchase(), "x", kPostingProcessing), "2024-03").message,
              "仅成功且含分录/待核销流水的任务可入库");
    EXPECT_EQ(ledger->materializeVoucherFromPosting(importTask("P", {}), "2024-03").message,
              "仅成功且含分录/待核销流水的任务可入库");
    auto blank = importTask("P", purchase());
    blank.tax_id = "  ";
    EXPECT_EQ(ledger->materializeVoucherFromPosting(blank, "2024-03").message, "缺少税号，无法入库");
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_vouchers"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_posting_tasks"), 0);
}

// Every voucher and every flow, item and asset amount is checked before anything is written, so
// one bad part refuses the whole task. The message names the 1-based voucher or hint; for a
// voucher it adds a label from its first line's resume or else the task summary. syncPostingTask
// both throws that message and stores it on the cache row.
TEST_F(PostingImportTest, HostileTasksAreRefusedWholeAndTheReasonStaysOnTheTask) {
    // Puts a sound voucher in group A first and the bad lines in group B, so the refusal comes
    // from the second voucher.
    auto grouped = [](std::vector<PostingEntry> bad) {
        auto lines = purchase("100.00", "A");
        for (auto& e : bad) {
            e.voucher_group = "B";
            lines.push_back(std::move(e));
        }
        return lines;
    };
    auto withFlow = [](double amount) {
        auto t = importTask("", purchase());
        t.bank_flows = {flow(amount)};
        return t;
    };
    auto withItem = [](double amount) {
        auto t = importTask("", purchase());
        PostingOpenItemHint h;
        h.item_type = "payroll_net";
        h.class_id = "2211001";
        h.amount = amount;
        t.open_items = {h};
        return t;
    };
    auto withAsset = [](double value) {
        auto t = importTask("", purchase());
        PostingFixedAssetHint h;
        h.name = "服务器";
        h.original_value = value;
        t.fixed_assets = {h};
        return t;
    };
    // The amount limit is strict: 1000000000000 is refused for not being below 1e12, and NaN also
    // counts as over the limit.
    const std::string tail = "；整单未入库";
    struct Case {
        PostingTaskDetail task;
        std::string error;
    } cases[] = {
        {importTask("", {line("5602", "管理费用", 0, "100", "采购纸张"), line("1002", "银行存款", 1, "60")}),
         "智能记账结果第 1 张凭证（采购纸张）有误：借贷不平衡：借 100.00 / 贷 60.00" + tail},
        {importTask("", {line("5602", "管理费用", 0, "100")}, "单行"),
         "智能记账结果第 1 张凭证（单行）有误：凭证须至少有一行借方和一行贷方" + tail},
        {importTask("", {line("5602", "管理费用", 0, "abc"), line("1002", "银行存款", 1, "abc")}, "乱码"),
         "智能记账结果第 1 张凭证（乱码）有误：第 1 行金额「abc」不是有效数字" + tail},
        {importTask("", {line("", "", 0, "100"), line("1002", "银行存款", 1, "100")}, "无科目"),
         "智能记账结果第 1 张凭证（无科目）有误：第 1 行缺少科目" + tail},
        {importTask("", {line("5602", "管理费用", 0, "1000000000000"), line("1002", "银行存款", 1, "1000000000000")}, "巨额"),
         "智能记账结果第 1 张凭证（巨额）有误：第 1 行金额超出上限（须小于 1 万亿元）" + tail},
        // The second voucher is bad: the sound first one is not written either.
        {importTask("", grouped({line("6001", "收入", 1, "5", "销售")})),
         "智能记账结果第 2 张凭证（销售）有误：凭证须至少有一行借方和一行贷方" + tail},
        {withFlow(1e15), "智能记账结果第 1 条银行流水金额超出上限（须小于 1 万亿元）" + tail},
        {withFlow(std::nan("")), "智能记账结果第 1 条银行流水金额超出上限（须小于 1 万亿元）" + tail},
        {withItem(2e12), "智能记账结果第 1 条待核销开放项金额超出上限（须小于 1 万亿元）" + tail},
        {withAsset(1e13), "智能记账结果第 1 条固定资产金额超出上限（须小于 1 万亿元）" + tail},
    };
    // Each case gets its own posting id, H1, H2 and so on, cached first so that its stored error
    // can be read back.
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.error);
        const std::string id = "H" + std::to_string(++n);
        c.task.posting_id = id;
        cacheFile(id, "");
        try {
            ledger->syncPostingTask(c.task, std::nullopt, "2024-03");
            ADD_FAILURE() << "imported";
        } catch (const LedgerError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
        EXPECT_EQ(cacheCol(id, "error_msg"), c.error);
        EXPECT_EQ(cacheCol(id, "local_voucher_id"), "<null>");
    }
    // No case reached any of the import tables.
    for (const char* table : {"local_vouchers", "local_voucher_entries", "local_bank_flows", "local_open_items",
                              "local_fixed_assets"})
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
    // Every refused task stays listed, one per case.
    EXPECT_EQ(ledger->listActiveLocalPostingTasks(kPostingImportTax).size(), std::size(cases));
}

// A closed period in local_periods refuses the import with its own message, which also lands on
// the cache row.
TEST_F(PostingImportTest, TaskForAClosedMonthIsRefused) {
    d().exec("INSERT INTO local_periods (tax_id, period, closed, closed_at) VALUES ('" + kPostingImportTax +
             "', '2024-03', 1, '2024-04-01T00:00:00.000')");
    cacheFile("P", "");
    try {
        ledger->syncPostingTask(importTask("P", purchase()), std::nullopt, "2024-03");
        ADD_FAILURE() << "imported";
    } catch (const LedgerError& e) {
        EXPECT_EQ(std::string(e.what()), "期间 2024-03 已结账，不可增改凭证");
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_vouchers"), 0);
    EXPECT_EQ(cacheCol("P", "error_msg"), "期间 2024-03 已结账，不可增改凭证");
}

// ---- the cache and the guards against a second import ----

TEST_F(PostingImportTest, SyncCachesUnfinishedTasksAndDropsEmptySuccesses) {
    // A task still processing is cached, not imported. Its period, status, entries and flows are
    // written to the row, while the path, hash and request set by cacheFile stay.
    cacheFile("P1", "h1");
    auto pending = importTask("P1", purchase(), "采购", kPostingProcessing);
    pending.bank_flows = {flow(20)};
    auto r = ledger->syncPostingTask(pending, std::nullopt, "2024-03");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->created);
    EXPECT_EQ(r->message, "任务未成功，仅缓存状态");
    EXPECT_EQ(cacheCol("P1", "period"), "2024-03");
    EXPECT_EQ(cacheCol("P1", "status"), "1");
    EXPECT_NE(cacheCol("P1", "entries_json"), "[]");
    EXPECT_NE(cacheCol("P1", "bank_flows_json"), "[]");
    EXPECT_EQ(cacheCol("P1", "source_file_path"), "/att/P1.pdf");
    EXPECT_EQ(cacheCol("P1", "file_hash"), "h1");
    EXPECT_EQ(cacheCol("P1", "user_ask"), "按月入账");  // the refresh keeps the user's request
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_vouchers"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_bank_flows"), 0);

    // A succeeded task with nothing to book only reports so, and a blank company name registers no
    // company.
    r = ledger->syncPostingTask(importTask("P1", {}), std::string("  "), "2024-03");
    EXPECT_EQ(r->message, "成功但无分录/待核销流水");
    EXPECT_FALSE(ledger->getLocalCompany(kPostingImportTax));  // a blank name registers nothing
    ledger->upsertCompany("甲公司", kPostingImportTax);
    // Once the company is known, a different name given later does not rename it.
    ledger->syncPostingTask(importTask("P1", {}, "", kPostingPending), std::string("别名"), "2024-03");
    EXPECT_EQ(jsonText(*ledger->getLocalCompany(kPostingImportTax), "company_name"), "甲公司");  // a known company stays
    ledger->discardLocalPostingTask("P1");
    EXPECT_EQ(cacheCol("P1", "posting_id"), "<no row>");

    // A blank tax id is refused before any cache row is made.
    auto noTax = importTask("P2", purchase());
    noTax.tax_id = "";
    r = ledger->syncPostingTask(noTax, std::nullopt, "2024-03");
    EXPECT_EQ(r->message, "缺少税号，无法入库");
    EXPECT_EQ(r->vouchersCreated, 1);
    EXPECT_EQ(cacheCol("P2", "posting_id"), "<no row>");

    // A task with neither a posting id nor a numeric id gives no result. With id 15, "15" is used
    // as the posting id.
    PostingTaskDetail anonymous = importTask("", purchase());
    EXPECT_FALSE(ledger->syncPostingTask(anonymous, std::nullopt, "2024-03").has_value());
    anonymous.id = 15;
    EXPECT_EQ(ledger->syncPostingTask(anonymous, std::nullopt, "2024-03")->postingId, "15");
}

// A successful import deletes the cache row. A second import finds the task's vouchers (P#A and
// P#B) and reports the lowest id instead of writing again, until all of them are in the trash.
TEST_F(PostingImportTest, SecondImportFindsTheTasksVouchersUntilTheyAreTrashed) {
    cacheFile("P", "h");
    auto t = importTask("P", {line("5602", "管理费用", 0, "30", "", "", "A"), line("1001", "库存现金", 1, "30", "", "", "A"),
                        line("5602", "管理费用", 0, "20", "", "", "B"), line("1001", "库存现金", 1, "20", "", "", "B")});
    auto r = ledger->syncPostingTask(t, std::nullopt, "2024-03");
    EXPECT_TRUE(r->created);
    EXPECT_EQ(cacheCol("P", "posting_id"), "<no row>");
    const auto first = vouchers("2024-03");
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].attachment_path, "/att/P.pdf");

    r = ledger->syncPostingTask(t, std::nullopt, "2024-03");
    EXPECT_FALSE(r->created);
    EXPECT_EQ(r->message, "已入库（凭证已存在）");
    EXPECT_EQ(r->voucherId, std::min(first[0].id, first[1].id));  // the lowest id of the task's vouchers
    EXPECT_EQ(vouchers("2024-03").size(), 2u);

    for (const auto& v : first) ledger->moveVoucherToTrash(v.id, "测试");
    // Trashed vouchers 1 and 2 keep their numbers, so the new pair is 3 and 4, listed 4 first.
    r = ledger->syncPostingTask(t, std::nullopt, "2024-03");
    EXPECT_TRUE(r->created);
    const auto again = vouchers("2024-03");
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].voucher_no, 4);  // numbering counts the trashed ones
}

// Ids 12, 1a#B and 1_x would match LIKE patterns built from 1_, yet none counts as task 1_'s
// voucher. The first import therefore writes 记-4 after the three seeded numbers.
TEST_F(PostingImportTest, PostingIdLookupTakesWildcardsLiterally) {
    // Vouchers of other tasks whose ids a LIKE pattern "1_" or "1_#%" would match.
    auto other = [&](const std::string& id, int64_t no) {
        const int64_t vid = test::seedVoucher(d(), kPostingImportTax, {"2024-03", no, "", "x", {{"5602", "x", 0, "1"}}});
        d().prepare("UPDATE local_vouchers SET posting_id = ? WHERE id = ?").bindAll(id, vid).exec();
    };
    other("12", 1);
    other("1a#B", 2);
    other("1_x", 3);
    auto r = ledger->materializeVoucherFromPosting(importTask("1_", purchase()), "2024-03");
    EXPECT_TRUE(r.created);
    EXPECT_EQ(r.message, "已入库：记-4");
    // The lookup goes by the vouchers' posting ids rather than the cache, so after the discard the
    // second import still finds 1_'s own voucher.
    ledger->discardLocalPostingTask("1_");
    r = ledger->materializeVoucherFromPosting(importTask("1_", purchase()), "2024-03");
    EXPECT_EQ(r.message, "已入库（凭证已存在）");
}

// materializeVoucherFromPosting links T1's cache row to the new voucher and keeps the row, along
// with its hash and request.
TEST_F(PostingImportTest, SameDocumentUnderAnotherLinkedTaskIsSkipped) {
    // T1's import went through but its cached row was not dropped (a later step failed).
    cacheFile("T1", "ABC");
    const auto r1 = ledger->materializeVoucherFromPosting(importTask("T1", purchase()), "2024-03");
    ASSERT_TRUE(r1.created);
    EXPECT_EQ(cacheCol("T1", "local_voucher_id"), std::to_string(r1.voucherId));
    EXPECT_EQ(cacheCol("T1", "user_ask"), "按月入账");  // the binding keeps the user's request

    // T2's hash matches T1's after trimming and lowercasing, and T1's row is linked and live, so
    // T2 is skipped and points at T1's voucher.
    cacheFile("T2", " abc ");
    auto r2 = ledger->syncPostingTask(importTask("T2", purchase()), std::nullopt, "2024-03");
    EXPECT_FALSE(r2->created);
    EXPECT_EQ(r2->voucherId, r1.voucherId);
    EXPECT_EQ(r2->message, "文件重复，已跳过入库（已有凭证 #" + std::to_string(r1.voucherId) + "）");
    EXPECT_EQ(vouchers("2024-03").size(), 1u);

    // Another company's task from the same file imports normally.
    cacheFile("T3", "abc", "OTHER");
    auto t3 = importTask("T3", purchase());
    t3.tax_id = "OTHER";
    EXPECT_TRUE(ledger->materializeVoucherFromPosting(t3, "2024-03").created);

    // Once T1's row has gone, the same file imports again.
    ledger->discardLocalPostingTask("T1");
    cacheFile("T4", "abc");
    EXPECT_TRUE(ledger->syncPostingTask(importTask("T4", purchase()), std::nullopt, "2024-03")->created);
}

// The first import makes P's voucher. Its attachment is then cleared, and a cache row with a path
// is added afterwards.
TEST_F(PostingImportTest, LinkedLiveVoucherIsReportedAndGetsTheAttachment) {
    const auto r1 = ledger->materializeVoucherFromPosting(importTask("P", purchase()), "2024-03");
    // The task row stayed linked (as after a failure past the transaction) and the file came later.
    cacheFile("P", "h");
    d().prepare("UPDATE local_vouchers SET attachment_path = '' WHERE id = ?").bind(1, r1.voucherId).exec();
    auto t = importTask("P", purchase(), "3月工资");
    t.entries.push_back(line("2211001", "应付职工薪酬-工资", 1, "500"));
    // The sync finds P's live voucher and writes no second one. It fills the empty attachment from
    // the cached path, creates one open item from the added wage credit line, and drops the cache
    // row.
    const auto r = ledger->syncPostingTask(t, std::nullopt, "2024-03");
    EXPECT_FALSE(r->created);
    EXPECT_EQ(r->voucherId, r1.voucherId);
    EXPECT_EQ(r->message, "已入库，并补建 1 条待核销");
    EXPECT_EQ(ledger->getVoucherById(r1.voucherId)->attachment_path, "/att/P.pdf");
    EXPECT_EQ(cacheCol("P", "posting_id"), "<no row>");
}

// A trigger makes the open-item insert fail inside the import's transaction, so the voucher, its
// entries and the flow roll back with it.
TEST_F(PostingImportTest, FailureInsideTheTransactionWritesNothingAndKeepsTheTaskListed) {
    cacheFile("P", "h");
    d().exec("CREATE TRIGGER no_items BEFORE INSERT ON local_open_items BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    auto t = importTask("P", purchase(), "3月工资");
    t.entries.push_back(line("5602", "管理费用-工资", 0, "500"));
    t.entries.push_back(line("2211001", "应付职工薪酬-工资", 1, "500"));
    t.bank_flows = {flow(100, "", true)};
    EXPECT_THROW(ledger->syncPostingTask(t, std::nullopt, "2024-03"), std::exception);
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_vouchers"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_voucher_entries"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_bank_flows"), 0);
    EXPECT_EQ(cacheCol("P", "local_voucher_id"), "<null>");
    // The reason the task shows is the program's own: the store's text stays home.
    EXPECT_EQ(cacheCol("P", "error_msg"), "本地账本操作失败");
    ASSERT_EQ(ledger->listActiveLocalPostingTasks(kPostingImportTax).size(), 1u);

    // With the trigger gone the same task imports, and its row leaves the list.
    d().exec("DROP TRIGGER no_items");
    EXPECT_TRUE(ledger->syncPostingTask(t, std::nullopt, "2024-03")->created);
    EXPECT_TRUE(ledger->listActiveLocalPostingTasks(kPostingImportTax).empty());
}

// A task like this goes to local_opening_balances, one row per line, with no voucher and nothing
// left listed.
TEST_F(PostingImportTest, TrialBalanceTaskBecomesOpeningBalances) {
    // Books with data refuse it: opening_balance_doors_test.cpp.
    auto t = importTask("OB", {line("1001", "库存现金", 0, "500"), line("4001", "实收资本", 1, "500")}, "科目余额表导入");
    const auto r = ledger->syncPostingTask(t, std::nullopt, "2024-01");
    EXPECT_FALSE(r->created);
    EXPECT_EQ(r->message, "已写入 2 条期初余额（未生成凭证）");
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_opening_balances"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_vouchers"), 0);
    EXPECT_TRUE(ledger->listActiveLocalPostingTasks(kPostingImportTax).empty());
}

// ---- bank flows ----

TEST_F(PostingImportTest, BankFlowRowsLinkOnlyToNamedGroupsTheServiceBooked) {
    // Zero and negative flows are not written, so six hints give four rows. Only the BF1 flow,
    // whose group the task's vouchers booked, links to the voucher. The skipped flow and the one
    // in unknown group BF9 stay unlinked, which makes the 3 flows to write off in the message.
    auto t = importTask("BF", purchase("100", "BF1"), "银行流水");
    BankFlowTxHint noResume = flow(7, "");
    noResume.resume.clear();
    noResume.need_accrue = true;
    noResume.match_type = "tax_fee";
    // Inflows: the automatic write-off (outflows only) leaves these rows as written.
    noResume.direction = 1;
    BankFlowTxHint skipped = flow(100, "BF1", true);
    skipped.direction = 1;
    BankFlowTxHint unknownGroup = flow(5, "BF9");
    unknownGroup.direction = 1;
    t.bank_flows = {flow(100, "BF1", false, "2024-04-30"), skipped, flow(0), flow(-3), unknownGroup, noResume};
    // The book month is 2024-02, so trade date 2024-04-30 clamps to 2024-02-29, and a flow without
    // one takes posting date 2024-03-10 moved to 2024-02-10.
    const auto r = ledger->materializeVoucherFromPosting(t, "2024-02");
    EXPECT_EQ(r.message, "已入库：记-1，待核销流水 3 笔");

    auto st = d().prepare(
        "SELECT trade_date, voucher_id, resume, need_accrue, match_type, source_posting_id, amount, created_at "
        "FROM local_bank_flows ORDER BY id");
    std::vector<std::vector<std::string>> rows;
    while (st.step()) {
        std::vector<std::string> row;
        for (int c = 0; c < 8; ++c) row.push_back(st.isNull(c) ? "<null>" : st.text(c));
        rows.push_back(row);
    }
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0][0], "2024-02-29");
    EXPECT_EQ(rows[0][1], std::to_string(r.voucherId));
    EXPECT_EQ(rows[1][1], "<null>");  // skip_posting never links
    EXPECT_EQ(rows[1][0], "2024-02-10");  // no trade date: the posting date
    EXPECT_EQ(rows[2][1], "<null>");
    EXPECT_EQ(rows[3][2], "银行流水");  // no resume nor type: the task's summary
    EXPECT_EQ(rows[3][3], "1");
    EXPECT_EQ(rows[3][4], "tax_fee");
    EXPECT_EQ(rows[3][5], "BF");
    auto created = d().prepare("SELECT created_at FROM local_vouchers WHERE id = ?");
    created.bind(1, r.voucherId);
    ASSERT_TRUE(created.step());
    EXPECT_EQ(rows[0][7], created.text(0));  // one time stamp for the whole import
    EXPECT_EQ(rows[3][7], created.text(0));
}

// With flows but no entries the import still counts as created, with voucherId 0 and no voucher;
// each flow keeps its own resume.
TEST_F(PostingImportTest, BankOnlyTaskWritesFlowsWithoutVoucher) {
    PostingTaskDetail t = importTask("B", {}, "");
    t.bank_flows = {flow(10, "", true), flow(20)};
    const auto r = ledger->syncPostingTask(t, std::nullopt, "2024-03");
    EXPECT_TRUE(r->created);
    EXPECT_EQ(r->voucherId, 0);
    EXPECT_EQ(r->vouchersCreated, 0);
    EXPECT_EQ(r->message, "已入库：无直接入账分录，待核销流水 2 笔");
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_bank_flows"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_fixed_assets"), 0);
    auto st = d().prepare("SELECT resume FROM local_bank_flows ORDER BY id");
    st.step();
    EXPECT_EQ(st.text(0), "付款");
}

// The repeat writes no second set of the task's flows and reports the same count.
TEST_F(PostingImportTest, BankOnlyTaskImportedAgainDoesNotDuplicateItsFlows) {
    PostingTaskDetail t = importTask("B", {}, "");
    t.bank_flows = {flow(10, "", true), flow(20)};
    ledger->syncPostingTask(t, std::nullopt, "2024-03");
    // The cached row is gone after the first import; the task arrives again.
    const auto again = ledger->syncPostingTask(t, std::nullopt, "2024-03");
    EXPECT_EQ(again->message, "已入库：无直接入账分录，待核销流水 2 笔");
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_bank_flows"), 2);
}

// ---- open items ----

TEST_F(PostingImportTest, PayrollCreditLinesBecomeOpenItemsOnce) {
    // Credit lines on the wage, withheld social security, personal tax and company social security
    // subjects each give one open item. Each item has remaining equal to amount, status 0 and the
    // voucher as its source, while the debit 2211001 line gives none.
    auto t = importTask("PAY",
                  {line("5602", "管理费用-工资", 0, "9,019.50"), line("2211001", "应付职工薪酬-工资", 1, "8,000.00"),
                   line("2221011", "应交税费-应交个人所得税", 1, "120.50"),
                   line("1221002", "其他应收款-社保", 1, "300"), line("2211003", "应付职工薪酬-社保", 1, "600"),
                   line("2211001", "应付职工薪酬-工资", 0, "1")},
                  "3月工资");
    const auto r = ledger->materializeVoucherFromPosting(t, "2024-03");
    EXPECT_EQ(r.message, "已入库：记-1，并生成 4 条待核销开放项");

    auto st = d().prepare(
        "SELECT item_type, class_id, amount, remaining, period, expect_pay_period, resume, source_voucher_id, "
        "source_posting_id, status FROM local_open_items ORDER BY id");
    std::vector<std::string> types, expects, resumes;
    while (st.step()) {
        types.push_back(st.text(0));
        expects.push_back(st.text(5));
        resumes.push_back(st.text(6));
        EXPECT_EQ(st.real(2), st.real(3));
        EXPECT_EQ(st.text(4), "2024-03");
        EXPECT_EQ(st.int64(7), r.voucherId);
        EXPECT_EQ(st.text(8), "PAY");
        EXPECT_EQ(st.int64(9), 0);
    }
    EXPECT_EQ(types, (std::vector<std::string>{"payroll_net", "si_personal", "iit", "si_company"}));
    // Net wages and personal tax are due the month after (2024-04), social security in the same
    // month.
    EXPECT_EQ(expects, (std::vector<std::string>{"2024-04", "2024-03", "2024-04", "2024-03"}));
    EXPECT_EQ(resumes[0], "3月工资（实发）");
    // 8,000.00 is stored as 8000, which is 800000 in cents.
    EXPECT_EQ(count("SELECT CAST(amount * 100 AS INTEGER) FROM local_open_items WHERE item_type = 'payroll_net'"),
              800000);

    // Through the cache once the voucher exists: no second set.
    EXPECT_EQ(ledger->_ensureOpenItemsForPosting(t, "2024-03", r.voucherId), 0);
    ledger->discardLocalPostingTask("PAY");
    EXPECT_EQ(ledger->syncPostingTask(t, std::nullopt, "2024-03")->message, "已入库（凭证已存在）");
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_open_items"), 4);
}

// Tax items come from credit lines of at least 0.01 with a readable amount. The code decides for
// 2221005 (cit), 2221011 (iit) and a trimmed 2221013 (surcharge); otherwise the name does. A name
// matching neither known spelling, like the bracketed one, gives none.
TEST_F(PostingImportTest, DerivedOpenItemRules) {
    struct Case {
        PostingEntry entry;
        std::string expectType;  // empty: no item
    };
    const std::vector<Case> cases = {
        {line("2221011", "x", 1, "0.009"), ""},
        {line("2221011", "x", 1, "0.01"), "iit"},
        {line("2221005", "x", 1, "5"), "cit"},
        {line("2221099", "应交税费-应交个人所得税", 1, "5"), "iit"},
        {line("2221099", "应交所得税（个人）", 1, "5"), ""},
        {line("2221099", "应交税费-应交所得税", 1, "5"), "cit"},
        {line("2211001", "应付职工薪酬-工资", 0, "5"), ""},
        {line(" 2221013 ", "x", 1, "5"), "surcharge"},
        {line("2221099", "应交税费-城建税", 1, "5"), "urban"},
        {line("2221002", "x", 1, "abc"), ""},
        {line("2221002", "x", 2, "5"), ""},  // only class_side 1 is a credit line here
    };
    // Each hint carries the book period and a resume that starts with the fixed accrual prefix.
    for (const auto& c : cases) {
        const auto hints = LocalLedger::_deriveOpenItemHintsFromEntries(importTask("P", {c.entry}, ""), "2024-03");
        SCOPED_TRACE(c.entry.class_name + " " + c.entry.amount);
        if (c.expectType.empty()) {
            EXPECT_TRUE(hints.empty());
        } else {
            ASSERT_EQ(hints.size(), 1u);
            EXPECT_EQ(hints[0].item_type, c.expectType);
            EXPECT_EQ(hints[0].period, "2024-03");
            EXPECT_EQ(hints[0].resume.rfind("计提待核销（", 0), 0u);
        }
    }
}

TEST_F(PostingImportTest, ServiceOpenItemHintsAreTakenAsGiven) {
    auto t = importTask("H", purchase(), "社保缴纳");
    PostingOpenItemHint a{"si_company", " 2211003", "应付职工薪酬-社保", 600, "2023-11", ""};
    PostingOpenItemHint tiny{"iit", "2221011", "个税", 0.009, "", "x"};
    PostingOpenItemHint noCode{"iit", "  ", "个税", 50, "", "x"};
    PostingOpenItemHint vat{"vat", "2221002", "增值税", 30, "", "自填"};
    t.open_items = {a, tiny, noCode, vat};
    // No usable book period: each hint's own period counts.
    EXPECT_EQ(ledger->_ensureOpenItemsForPosting(t, "", 0), 2);
    auto st = d().prepare("SELECT class_id, period, expect_pay_period, resume, source_voucher_id FROM local_open_items "
                          "ORDER BY id");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(0), " 2211003");
    // The company social security item is due in its own month, so expect_pay_period is also
    // 2023-11.
    EXPECT_EQ(st.text(1), "2023-11");
    EXPECT_EQ(st.text(2), "2023-11");
    // A hint without a resume takes the task summary.
    EXPECT_EQ(st.text(3), "社保缴纳");
    EXPECT_EQ(st.int64(4), 0);
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(1), "");
    EXPECT_EQ(st.text(2), "");  // an unreadable period has no month after it
    EXPECT_EQ(st.text(3), "自填");
}

// ---- bank sub-accounts ----

TEST_F(PostingImportTest, BankSubAccountsJoinTheChartAsDebitSubjects) {
    // Debit entries on 1002 sub-codes become level-2 bank subjects named by what follows 银行存款 and
    // a dash, trimmed, with a bare 银行存款 falling back to the code. The code 1002 itself and other
    // subjects are skipped. The existing 1002009 keeps its name, the later credit line does not
    // rename 1002001, and the tax id is trimmed.
    d().prepare("INSERT INTO local_company_subjects (tax_id, class_id, class_level, class_name_one, class_name_two, "
                "class_side, class_type, status) VALUES (?, '1002009', 2, '银行存款', '已有', 0, 1, 0)")
        .bind(1, kPostingImportTax)
        .exec();
    ledger->_ensureCompanyBankSubjectsFromEntries(
        " " + kPostingImportTax + " ", {line("1002001", "银行存款-工商银行-基本户", 0, "1"), line("1002002", " 招商银行 ", 0, "1"),
                           line("1002003", "银行存款", 0, "1"), line("1002", "银行存款", 0, "1"),
                           line("1002004", "-农业银行", 0, "1"), line("1002005", "银行存款建行", 0, "1"),
                           line("1002009", "银行存款-改名", 0, "1"), line("1002001", "银行存款-别名", 1, "1"),
                           line("2202001", "应付账款-甲", 0, "1")});
    auto st = d().prepare("SELECT class_id, class_level, class_name_one, class_name_two, class_side, class_type, status "
                          "FROM local_company_subjects WHERE tax_id = ? ORDER BY class_id");
    st.bind(1, kPostingImportTax);
    std::vector<std::string> rows;
    while (st.step())
        rows.push_back(st.text(0) + "|" + st.text(1) + "|" + st.text(2) + "|" + st.text(3) + "|" + st.text(4) + "|" +
                       st.text(5) + "|" + st.text(6));
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "1002001|2|银行存款|工商银行-基本户|0|1|0", "1002002|2|银行存款|招商银行|0|1|0",
                        "1002003|2|银行存款|1002003|0|1|0", "1002004|2|银行存款|农业银行|0|1|0",
                        "1002005|2|银行存款|建行|0|1|0", "1002009|2|银行存款|已有|0|1|0"}));
}

// ---- fixed assets ----

TEST_F(PostingImportTest, FixedAssetLineBecomesAnAssetOnce) {
    // A debit on a 1601 subject registers one asset. Its category comes from words in the line and
    // its name from the resume. Its start of use is the end of the book month, and its expense
    // subject is 5602.
    auto t = importTask("1024",
                  {line("1601001", "固定资产-电脑", 0, "6,999.00", "购入笔记本电脑"),
                   line("1002001", "银行存款-工商银行", 1, "6,999.00", "购入笔记本电脑")},
                  "");
    const auto r = ledger->materializeVoucherFromPosting(t, "2024-05");
    EXPECT_EQ(r.message, "已入库：记-1，已登记固定资产 1 项");
    const auto assets = ledger->listFixedAssets(kPostingImportTax, true);
    ASSERT_EQ(assets.size(), 1u);
    EXPECT_EQ(assets[0].categoryId, "electronics");
    EXPECT_EQ(assets[0].name, "购入笔记本电脑");
    EXPECT_DOUBLE_EQ(assets[0].originalValue, 6999);
    EXPECT_EQ(assets[0].usefulYears, 3);
    EXPECT_EQ(assets[0].startUseDate, "2024-05-31");
    EXPECT_EQ(assets[0].remark, "智能分录:1024 凭证#" + std::to_string(r.voucherId) + " 购入笔记本电脑");
    EXPECT_EQ(assets[0].expenseClassId, "5602");

    // The remark tag keeps a second registration away.
    EXPECT_EQ(ledger->_createFixedAssetsFromPosting(t, "2024-05", "1024", kPostingImportTax, r.voucherId), 0);
    // Another task: the same name and value in the same month is the same asset; 0.05 apart is not.
    EXPECT_EQ(ledger->_createFixedAssetsFromPosting(t, "2024-05", "2048", kPostingImportTax, 9), 0);
    // 6999.015 is within the matching tolerance of 6999 and counts as the same asset, while
    // 6999.05 does not.
    EXPECT_EQ(ledger->_createFixedAssetsFromPosting(importTask("2048", {line("1601", "固定资产", 0, "6999.015", "购入笔记本电脑")}),
                                                    "2024-05", "2048", kPostingImportTax, 9),
              0);
    EXPECT_EQ(ledger->_createFixedAssetsFromPosting(importTask("2048", {line("1601", "固定资产", 0, "6999.05", "购入笔记本电脑")}),
                                                    "2024-05", "2048", kPostingImportTax, 9),
              1);
    // Two identical lines of one task are two assets.
    EXPECT_EQ(ledger->_createFixedAssetsFromPosting(
                  importTask("4096", {line("1601", "固定资产-椅子", 0, "300"), line("1601", "固定资产-椅子", 0, "300")}),
                  "2024-06", "4096", kPostingImportTax, 10),
              2);
}

TEST_F(PostingImportTest, AssetProposalsFromLines) {
    struct Case {
        PostingEntry entry;
        std::string summary;
        std::string name;  // empty: no proposal
        std::string category;
    };
    // Repeats one three-byte UTF-8 character 45 and 40 times, so the cut is checked in characters,
    // not bytes.
    std::string cjk45;
    for (int i = 0; i < 45; ++i) cjk45 += "购";
    std::string cjk40;
    for (int i = 0; i < 40; ++i) cjk40 += "购";
    const std::vector<Case> cases = {
        {line("1606", "固定资产清理", 0, "100"), "", "", ""},
        {line("1601", "固定资产", 1, "100"), "", "", ""},
        {line("1601", "固定资产", 0, "0.004"), "", "", ""},
        {line("1601", "固定资产", 0, "0.005", "x"), "", "x", "other"},
        {line("1699", "在建工程转固定资产", 0, "10", "厂房"), "", "厂房", "building"},
        {line("1601", "固定资产-办公桌椅", 0, "10", "购入固定资产"), "", "办公桌椅", "furniture"},
        {line("1601", "固定资产", 0, "10", "固定资产"), "", "固定资产", "other"},
        {line("1601", "固定资产", 0, "10", ""), cjk45, cjk40, "other"},
        {line("1601", "x", 0, "10", "电脑桌"), "", "电脑桌", "electronics"},
        {line("1601", "x", 0, "10", "车床"), "", "车床", "vehicle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.class_name + "/" + c.entry.resume + "/" + c.entry.amount);
        auto t = importTask("P", {c.entry}, c.summary);
        const auto props = LocalLedger::_fixedAssetHintsFromDetail(t);
        if (c.name.empty()) {
            EXPECT_TRUE(props.empty());
            continue;
        }
        ASSERT_EQ(props.size(), 1u);
        EXPECT_EQ(props[0].name, c.name);
        EXPECT_EQ(props[0].categoryId, c.category);
        EXPECT_EQ(props[0].usefulYears, FixedAssetCategory::byIdOrOther(c.category).defaultYears);
    }
}

// Explicit hints replace proposals from the lines, so the 1601 line adds no asset of its own. They
// register in order until one fails: good is filed under other with the default years, and bad's
// zero value stops the rest. The failure only extends the message of an import that still
// succeeds.
TEST_F(PostingImportTest, AssetHintFailureOnlyExtendsTheMessage) {
    auto t = importTask("FA", {line("1601", "固定资产", 0, "5000", "设备"), line("1002", "银行存款", 1, "5000")});
    PostingFixedAssetHint good;
    good.name = "车床";
    good.category_id = "computer";  // unknown: the register files it under other
    good.original_value = 5000;
    good.useful_years = 0;  // the category's default
    PostingFixedAssetHint bad = good;
    bad.name = "坏的";
    bad.original_value = 0;
    PostingFixedAssetHint never = good;
    never.name = "之后";
    t.fixed_assets = {good, bad, never};
    const auto r = ledger->materializeVoucherFromPosting(t, "2024-05");
    EXPECT_TRUE(r.created);
    EXPECT_EQ(r.message, "已入库：记-1，固定资产登记失败：原值必须大于 0");
    const auto assets = ledger->listFixedAssets(kPostingImportTax, true);
    ASSERT_EQ(assets.size(), 1u);
    EXPECT_EQ(assets[0].name, "车床");
    EXPECT_EQ(assets[0].categoryId, "other");
    EXPECT_EQ(assets[0].usefulYears, FixedAssetCategory::byIdOrOther("other").defaultYears);
}

// ---- end to end ----

TEST_F(PostingImportTest, RealisticTaskIntoEmptyCompanyKeepsTheBooksBalanced) {
    // A parsed service reply, with amounts both as text and as numbers, imports into an empty
    // company. Groups INV1, BF1 and SAL give three vouchers and the wage lines give three open
    // items. The skip_posting wage payment is settled by a fourth, write-off voucher, which lists
    // first.
    const auto json = parseJson(R"({
      "id": 5531, "posting_id": "PT-5531", "tax_id": "91330100MA2XXXXX1", "status": 2, "balanced": true,
      "understand": {"summary": "2024年3月业务", "biz_type": "综合", "doc_type": "mixed"},
      "entries": [
        {"class_id": "1122", "class_name": "应收账款-杭州甲公司", "class_side": 0, "amount": "11,300.00",
         "resume": "销售商品", "date_record": "2024-03-05", "voucher_group": "INV1"},
        {"class_id": "5001", "class_name": "主营业务收入", "class_side": 1, "amount": "10,000.00",
         "resume": "销售商品", "date_record": "2024-03-05", "voucher_group": "INV1"},
        {"class_id": "2221001001", "class_name": "应交税费-应交增值税-销项税额", "class_side": 1, "amount": 1300,
         "resume": "销项税额", "date_record": "2024-03-05", "voucher_group": "INV1"},
        {"class_id": "1002001", "class_name": "银行存款-工商银行-基本户", "class_side": 0, "amount": "11300",
         "resume": "收到货款", "date_record": "2024-03-12", "voucher_group": "BF1"},
        {"class_id": "1122", "class_name": "应收账款-杭州甲公司", "class_side": 1, "amount": "11300",
         "resume": "收到货款", "date_record": "2024-03-12", "voucher_group": "BF1"},
        {"class_id": "5602001", "class_name": "管理费用-工资", "class_side": 0, "amount": "9,500.00",
         "resume": "计提3月工资", "date_record": "2024-03-31", "voucher_group": "SAL"},
        {"class_id": "2211001", "class_name": "应付职工薪酬-工资", "class_side": 1, "amount": "8,600.00",
         "resume": "计提3月工资", "voucher_group": "SAL"},
        {"class_id": "2221011", "class_name": "应交税费-应交个人所得税", "class_side": 1, "amount": "200.00",
         "voucher_group": "SAL"},
        {"class_id": "1221002", "class_name": "其他应收款-社保", "class_side": 1, "amount": "700.00",
         "voucher_group": "SAL"}
      ],
      "bank_flows": [
        {"group": "BF1", "trade_date": "2024-03-12", "direction": 1, "amount": "11300", "counterpart": "杭州甲公司",
         "resume": "货款", "account_no": "6222000011112222"},
        {"group": "", "trade_date": "2024-03-15", "direction": 2, "amount": 8600, "counterpart": "工资代发",
         "resume": "代发工资", "account_no": "6222000011112222", "match_type": "payroll_net", "skip_posting": 1}
      ]
    })");
    ASSERT_TRUE(json);
    const PostingTaskDetail t = PostingTaskDetail::fromJson(*json);
    cacheFile("PT-5531", "e3b0c442");
    // Giving a company name registers the unknown company along the way.
    const auto r = ledger->syncPostingTask(t, std::string("杭州乙科技有限公司"), "2024-03");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->created);
    EXPECT_EQ(r->vouchersCreated, 3);
    const auto company = ledger->getLocalCompany(kPostingImportTax);  // registered with its name on the way
    ASSERT_TRUE(company);
    EXPECT_EQ(jsonText(*company, "company_name"), "杭州乙科技有限公司");
    // The wage payment the service left to write-off settles the net wages right away.
    EXPECT_EQ(r->message, "已入库：共 3 张，并生成 3 条待核销开放项，待核销流水 1 笔，已自动核销 1 笔");

    const auto vs = vouchers("2024-03");
    ASSERT_EQ(vs.size(), 4u);
    // Each voucher, the write-off included, passes _assertBalanced.
    for (const auto& v : vs) LocalLedger::_assertBalanced(v.entries);
    EXPECT_EQ(vs[0].resume, "核销实发工资：代发工资");
    // Two flows end up linked: BF1 by its voucher and the wage payment by the write-off.
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_bank_flows WHERE voucher_id IS NOT NULL"), 2);
    // Reads the status of the single payroll_net item, which is 2 after the write-off.
    EXPECT_EQ(count("SELECT status FROM local_open_items WHERE item_type = 'payroll_net'"), 2);
    // The bank sub-account used on a debit line joined the chart.
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_company_subjects WHERE class_id = '1002001' AND class_side = 0"), 1);

    // The subject balance sheet agrees with the vouchers and balances on every level-one subject.
    const auto rows = ledger->subjectBalanceSheet({"2024-03"}, kPostingImportTax);
    double debit = 0, credit = 0, endDebit = 0, endCredit = 0;
    for (const auto& row : rows) {
        // Only four-character codes are level-one, so summing just those avoids counting children
        // twice.
        if (row.classId.size() != 4) continue;
        debit += row.periodDebit;
        credit += row.periodCredit;
        endDebit += row.endingDebit;
        endCredit += row.endingCredit;
    }
    // 11300 + 11300 + 9500 + 8600 = 40700 of period debit across the four vouchers.
    EXPECT_NEAR(debit, 11300 + 11300 + 9500 + 8600, 0.005);
    EXPECT_NEAR(credit, debit, 0.005);
    EXPECT_NEAR(endDebit - endCredit, 0, 0.005);
    // The balance sheet balances on the books alone: no plug into the "other" lines, and
    // retained earnings are the month's profit (10,000.00 income less 9,500.00 wages). Assets:
    // bank 11,300.00 - 8,600.00, less 700.00 of social security withheld.
    const auto bs = ledger->buildBalanceSheet("2024-03", ReportGranularity::month, kPostingImportTax);
    auto left = [&](int64_t no) {
        for (const auto& row : bs.rows)
            if (row.leftRowNo == no) return row.leftEnding;
        return -1.0;
    };
    auto right = [&](int64_t no) {
        for (const auto& row : bs.rows)
            if (row.rightRowNo == no) return row.rightEnding;
        return -1.0;
    };
    EXPECT_NEAR(left(30), 2000, 0.005);
    EXPECT_NEAR(right(53), left(30), 0.005);
    EXPECT_NEAR(right(47), 1500, 0.005);
    EXPECT_NEAR(right(51), 500, 0.005);
    EXPECT_NEAR(left(14), 0, 0.005);
    EXPECT_NEAR(right(40), 0, 0.005);

    for (const auto& row : rows) {
        if (row.classId == "1002") {
            // The bank ends at 11300 received less 8600 paid, which is 2700.
            EXPECT_NEAR(row.endingDebit, 2700, 0.005);
        }
    }
}

// ---- automatic write-off ----

TEST_F(PostingImportTest, FlowsMarkedForWriteOffAreSettledAndFailuresReported) {
    // A write-off voucher for the flow saying 坏账 cannot be written.
    d().exec("CREATE TRIGGER refuse BEFORE INSERT ON local_vouchers WHEN NEW.resume LIKE '%坏账%' "
             "BEGIN SELECT RAISE(ABORT, '写入失败'); END");
    // Two flows are marked for write-off and the trigger refuses the write-off voucher whose
    // resume holds 坏账, so the message counts one done and one failed.
    auto lateFee = [](double amount, std::string resume, bool skip) {
        BankFlowTxHint h = flow(amount, "", skip, "2024-03-20");
        h.match_type = "late_fee";
        h.resume = std::move(resume);
        return h;
    };
    PostingTaskDetail both = importTask("W1", {}, "");
    both.bank_flows = {lateFee(10, "滞纳金", true), lateFee(20, "坏账滞纳金", true)};
    auto r = ledger->syncPostingTask(both, std::nullopt, "2024-03");
    EXPECT_EQ(r->message, "已入库：无直接入账分录，待核销流水 2 笔，已自动核销 1 笔（部分失败 1）");

    PostingTaskDetail failing = importTask("W2", {}, "");
    failing.bank_flows = {lateFee(30, "坏账罚金", true)};
    r = ledger->syncPostingTask(failing, std::nullopt, "2024-04");
    // Alone, the failing flow gives a message naming the flow and the program's generic failure
    // text instead of the store's own.
    const std::string head = "已入库：无直接入账分录，待核销流水 1 笔；自动核销未成功：流水#";
    EXPECT_EQ(r->message.rfind(head, 0), 0u) << r->message;
    EXPECT_NE(r->message.find("本地账本操作失败"), std::string::npos) << r->message;
    EXPECT_EQ(r->message.find("写入失败"), std::string::npos) << "the store's own text stays home";

    // Without a flow marked skip_posting no write-off runs, even for flows it could settle.
    PostingTaskDetail unmarked = importTask("W3", {}, "");
    // The unmarked flow stays unlinked, and the message reports no write-off.
    unmarked.bank_flows = {lateFee(40, "滞纳金", false)};
    r = ledger->syncPostingTask(unmarked, std::nullopt, "2024-05");
    EXPECT_EQ(r->message, "已入库：无直接入账分录，待核销流水 1 笔");
    EXPECT_EQ(count("SELECT COUNT(*) FROM local_bank_flows WHERE source_posting_id = 'W3' AND voucher_id IS NULL"), 1);
}

// With the database closed, the blank-tax and nothing-to-book refusals still return their messages
// because they need no query, while a task that would write throws StateError.
TEST_F(PostingImportTest, ClosedLedgerFailsAfterTheChecksThatNeedNoDatabase) {
    ledger->closeDatabase();
    auto noTax = importTask("P", purchase());
    noTax.tax_id = "";
    EXPECT_EQ(ledger->syncPostingTask(noTax, std::nullopt, "2024-03")->message, "缺少税号，无法入库");
    EXPECT_EQ(ledger->materializeVoucherFromPosting(importTask("P", {}), "2024-03").message,
              "仅成功且含分录/待核销流水的任务可入库");
    EXPECT_THROW(ledger->syncPostingTask(importTask("P", purchase()), std::nullopt, "2024-03"), StateError);
    EXPECT_THROW(ledger->materializeVoucherFromPosting(importTask("P", purchase()), "2024-03"), StateError);
}
