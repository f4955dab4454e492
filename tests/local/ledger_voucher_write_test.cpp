// Writing vouchers: line order, balance, numbering, period guard, edits and system vouchers.
#include <gtest/gtest.h>

#include "core/ledger_fixture.h"
#include "util/errors.h"

namespace tavrino::test {
namespace {

// Tests the voucher writers: createManualVoucher, updateVoucher, and the low-level system writers
// that run inside a caller's transaction. Every path stores debit lines before credit lines,
// numbered from 1, and checks the classes, the amounts, the balance, the period and the date. Each
// numbers vouchers per period and writes nothing, neither voucher nor lines nor log row, when a
// check or the log insert fails. Test lines come from ln, and numbered gives a line an explicit
// line_no, as a form's lines carry. The fixture can close a month, count a table's rows and read
// the newest log row.
LocalVoucherEntry ln(const std::string& cls, int side, const std::string& amount, const std::string& resume = "") {
    LocalVoucherEntry e;
    e.class_id = cls;
    e.class_name = "科目" + cls;
    e.class_side = side;
    e.amount = amount;
    e.resume = resume;
    return e;
}

// Takes the entry by value and returns the copy with the given line number set.
LocalVoucherEntry numbered(LocalVoucherEntry e, int64_t lineNo) {
    e.line_no = lineNo;
    return e;
}

// A balanced pair: debit 100 on 1001 and credit 100 on 6001.
std::vector<LocalVoucherEntry> pair100() { return {ln("1001", 0, "100"), ln("6001", 1, "100")}; }

class VoucherWriteTest : public LedgerTest {
protected:
    int64_t create(const std::string& period, const std::vector<LocalVoucherEntry>& lines = pair100(),
                   const std::string& date = "2024-03-15") {
        return ledger->createManualVoucher("T1", period, date, "摘要", lines, "张三");
    }
    // Marks the period closed with no carry-over voucher.
    void closeMonth(const std::string& period) {
        ledger->db()
            .prepare("INSERT OR REPLACE INTO local_periods (tax_id, period, closed, carry_voucher_id, closed_at) VALUES (?,?,1,NULL,'2024-01-01T00:00:00.000')")
            .bindAll(std::string("T1"), period)
            .exec();
    }
    // The table name is spliced into the SQL; it is only called with fixed names here.
    int64_t count(const std::string& table) {
        auto st = ledger->db().prepare("SELECT COUNT(*) FROM " + table);
        st.step();
        return st.int64(0);
    }
    // Joins the newest log row's summary and detail_json with '|'.
    std::string lastAuditDetail() {
        auto st = ledger->db().prepare("SELECT summary || '|' || detail_json FROM local_audit_logs ORDER BY id DESC LIMIT 1");
        return st.step() ? st.text(0) : "";
    }
};

TEST_F(VoucherWriteTest, LinesAreStoredDebitFirstAndAuditedWithTheVoucher) {
    // Given credit first; the stored order puts both debits first, in their given order, then the
    // credit.
    const std::vector<LocalVoucherEntry> given = {ln("2202", 1, "100"), ln("6602", 0, "60", "办公"), ln("6601", 0, "40")};
    const int64_t id = ledger->createManualVoucher("T1", "2024-03", "2024-03-15", "报销", given, "张三");
    EXPECT_EQ(given[0].line_no, 0);  // the caller's list is untouched
    const auto v = ledger->getVoucherById(id);
    ASSERT_TRUE(v);
    ASSERT_EQ(v->entries.size(), 3u);
    EXPECT_EQ(v->entries[0].class_id, "6602");
    // line_no is renumbered from 1 in stored order.
    EXPECT_EQ(v->entries[0].line_no, 1);
    EXPECT_EQ(v->entries[0].resume, "办公");
    EXPECT_EQ(v->entries[1].class_id, "6601");
    EXPECT_EQ(v->entries[1].resume, "报销");  // empty line summary takes the voucher's
    EXPECT_EQ(v->entries[2].class_id, "2202");
    EXPECT_EQ(v->entries[2].line_no, 3);
    EXPECT_EQ(v->voucher_word, "记");
    EXPECT_EQ(v->voucher_no, 1);
    EXPECT_EQ(v->audit_status, 0);
    // The log detail lists the entries in stored order, with side as 0 or 1 and no line summaries.
    EXPECT_EQ(lastAuditDetail(),
              "新增 记-1（2024-03）|{\"date_record\":\"2024-03-15\",\"resume\":\"报销\",\"entries\":["
              "{\"class_id\":\"6602\",\"class_name\":\"科目6602\",\"side\":0,\"amount\":\"60\"},"
              "{\"class_id\":\"6601\",\"class_name\":\"科目6601\",\"side\":0,\"amount\":\"40\"},"
              "{\"class_id\":\"2202\",\"class_name\":\"科目2202\",\"side\":1,\"amount\":\"100\"}]}");
    const auto logs = ledger->listAuditLogs(30, std::string("voucher"), "T1", std::to_string(id));
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].operator_name, "张三");
    EXPECT_EQ(logs[0].action, "voucher_create");
}

TEST_F(VoucherWriteTest, BalanceRule) {
    // A voucher balances when the difference is at most 0.005. For example, 100.004 against 100
    // passes and 100.006 against 100 fails. The message shows both totals at two decimals unless
    // they read the same there: 100.0049 and 99.9998 both round to 100.00, so every digit is
    // shown.
    struct Case {
        std::string debit, credit, error;
    } cases[] = {
        {"100.004", "100", ""},
        {"100.006", "100", "借贷不平衡：借 100.01 / 贷 100.00"},  // money with two decimals
        {"12345678.9", "12345678", "借贷不平衡：借 12345678.90 / 贷 12345678.00"},
        {"100.0049", "99.9998", "借贷不平衡：借 100.0049 / 贷 99.9998"},  // the same at two decimals: every digit
        {"1,000", "1000", ""},            // commas never count
        {" 1,000.50 ", "1000.5", ""},
        {"abc", "0", "第 1 行金额「abc」不是有效数字"},  // unreadable text is refused, not read as 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.debit + " vs " + c.credit);
        // failure() returns "(no error)" when the call succeeds, which the comparison on the next
        // line expects.
        const std::string err = failure([&] { create("2024-03", {ln("1001", 0, c.debit), ln("6001", 1, c.credit)}); });
        EXPECT_EQ(err, c.error.empty() ? "(no error)" : c.error);
    }
    // The text is stored as entered.
    const auto vs = ledger->listVouchers("T1", std::string("2024-03"), std::nullopt, std::string("记-3"));
    ASSERT_EQ(vs.size(), 1u);
    EXPECT_EQ(vs[0].entries[0].amount, " 1,000.50 ");
    // A single line is refused with the two-line minimum message.
    EXPECT_EQ(failure([&] { create("2024-03", {ln("1001", 0, "0")}); }), "至少需要两行分录");
    // Exactly 0.005 apart still counts as balanced.
    EXPECT_NO_THROW(LocalLedger::_assertBalanced({ln("1", 0, "100.005"), ln("2", 1, "100")}));
}

TEST_F(VoucherWriteTest, HostileLinesAreRefusedAndNothingIsStored) {
    // Amounts must be plain decimals: an optional leading minus, digits with commas only in groups
    // of three, and at most one point, with spaces allowed only around the amount. Exponents,
    // full-width digits, NaN and inf are refused. An unreadable amount longer than 24 characters
    // is quoted as its first 24 characters and an ellipsis. Each amount must be below one
    // trillion, written with or without commas.
    struct Case {
        std::vector<LocalVoucherEntry> lines;
        std::string error;
    } cases[] = {
        {{ln("1001", 0, ""), ln("6001", 1, "0")}, "第 1 行缺少金额"},
        {{ln("1001", 0, "NaN"), ln("6001", 1, "0")}, "第 1 行金额「NaN」不是有效数字"},
        {{ln("1001", 0, "inf"), ln("6001", 1, "0")}, "第 1 行金额「inf」不是有效数字"},
        {{ln("1001", 0, "1e400"), ln("6001", 1, "1e400")}, "第 1 行金额「1e400」不是有效数字"},
        {{ln("1001", 0, "1e3"), ln("6001", 1, "1000")}, "第 1 行金额「1e3」不是有效数字"},
        {{ln("1001", 0, "１００"), ln("6001", 1, "100")}, "第 1 行金额「１００」不是有效数字"},
        {{ln("1001", 0, "1.2.3"), ln("6001", 1, "1")}, "第 1 行金额「1.2.3」不是有效数字"},
        {{ln("1001", 0, "100"), ln("6001", 1, "1,00")}, "第 2 行金额「1,00」不是有效数字"},  // no thousands separator
        {{ln("1001", 0, ",1,,0,"), ln("6001", 1, "10")}, "第 1 行金额「,1,,0,」不是有效数字"},
        {{ln("1001", 0, "-"), ln("6001", 1, "1")}, "第 1 行金额「-」不是有效数字"},
        {{ln("1001", 0, "100"), ln("6001", 1, "10 0")}, "第 2 行金额「10 0」不是有效数字"},
        {{ln("1001", 0, std::string(40, '9') + "x"), ln("6001", 1, "1")},
         "第 1 行金额「" + std::string(24, '9') + "…」不是有效数字"},
        {{ln("1001", 0, "1000000000000000"), ln("6001", 1, "1000000000000000")}, "第 1 行金额超出上限（须小于 1 万亿元）"},
        {{ln("1001", 0, "1,000,000,000,000"), ln("6001", 1, "1,000,000,000,000")},
         "第 1 行金额超出上限（须小于 1 万亿元）"},
        {{ln("1001", 0, "50"), ln("1002", 0, "50")}, "凭证须至少有一行借方和一行贷方"},
        {{ln("1001", 1, "50"), ln("1002", 1, "50")}, "凭证须至少有一行借方和一行贷方"},
        {{ln("1001", 0, "50"), ln(" ", 1, "50")}, "第 2 行缺少科目"},
        // Named as the writer gave them, before the debits are put first; by their own numbers
        // where they carry one (a form's lines, some left blank).
        {{ln("6001", 1, "50"), ln("", 0, "50")}, "第 2 行缺少科目"},
        {{numbered(ln("6001", 1, "50"), 1), numbered(ln("1001", 0, "40"), 2), numbered(ln("", 0, "10"), 4)},
         "第 4 行缺少科目"},
        {{ln("1001", 0, "0"), ln("6001", 1, "0.00")}, "凭证金额不能全为 0"},
        {{ln("1001", 0, "0"), ln("1002", 0, "-0"), ln("6001", 1, "0,000")}, "凭证金额不能全为 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(failure([&] { create("2024-03", c.lines); }), c.error);
    }
    // None of the refused cases left a voucher or an entry.
    EXPECT_EQ(count("local_vouchers"), 0);
    EXPECT_EQ(count("local_voucher_entries"), 0);

    // Just below the bound, negative (red) amounts and commas are sound.
    EXPECT_NO_THROW(create("2024-03", {ln("1001", 0, "999,999,999,999.99"), ln("6001", 1, "999999999999.99")}));
    EXPECT_NO_THROW(create("2024-03", {ln("1001", 0, "-5"), ln("6001", 1, "-5.00")}));

    // An edit is held to the same rule, and the stored lines stay.
    const int64_t id = create("2024-03");
    EXPECT_EQ(failure([&] { ledger->updateVoucher(id, "2024-03-01", "x", {ln("1001", 0, "abc"), ln("6001", 1, "0")}, "李四"); }),
              "第 1 行金额「abc」不是有效数字");
    // The stored first line is still the original 100.
    EXPECT_EQ(ledger->getVoucherById(id)->entries[0].amount, "100");
}

TEST_F(VoucherWriteTest, SystemWritersKeepTheSameRule) {
    // The low-level writer used by imports, write-offs, closes and depreciation checks under the lock.
    auto& db = ledger->db();
    // Runs the low-level writer in its own transaction and returns failure()'s message; commit is
    // reached only when the write succeeds.
    auto write = [&](const std::vector<LocalVoucherEntry>& lines, const std::string& period = "2024-03") {
        return failure([&] {
            sql::Transaction tx(db);
            LocalVoucher v;
            v.tax_id = "T1";
            v.period = period;
            v.date_record = period + "-01";
            v.entries = lines;
            LocalLedger::_writeVoucherInTransaction(db, v);
            tx.commit();
        });
    };
    // The same line, sign, balance and class checks as the manual path.
    EXPECT_EQ(write({ln("1001", 0, "1")}), "凭证须至少有一行借方和一行贷方");
    EXPECT_EQ(write({ln("1001", 0, "0"), ln("6001", 1, "0")}), "凭证金额不能全为 0");
    EXPECT_EQ(write({ln("1001", 0, "10"), ln("6001", 1, "9")}), "借贷不平衡：借 10.00 / 贷 9.00");
    EXPECT_EQ(write({ln("", 0, "1"), ln("6001", 1, "1")}), "第 1 行缺少科目");
    closeMonth("2024-02");
    // The closed-period check applies to this writer as well.
    EXPECT_EQ(write(pair100(), "2024-02"), "期间 2024-02 已结账，不可增改凭证");
    EXPECT_EQ(failure([&] { ledger->_insertManualVoucher("T1", "2024-02", "2024-02-29", "计提固定资产折旧", pair100(), 0); }),
              "期间 2024-02 已结账，不可增改凭证");
    // Neither refused write left a row.
    EXPECT_EQ(count("local_vouchers"), 0);
    // Only the year-end carry-over goes into its closed December.
    closeMonth("2024-12");
    {
        sql::Transaction tx(db);
        // The trailing true lets this write into a closed period, and the count below shows it was
        // stored.
        EXPECT_NO_THROW(LocalLedger::_insertManualVoucherInTransaction(db, "T1", "2024-12", "2024-12-31", "年度利润结转",
                                                                       pair100(), 1, true));
        tx.commit();
    }
    EXPECT_EQ(count("local_vouchers"), 1);
}

// A date outside the period moves to the period's last day; for example May 31 in February 2024
// gives the 29th, 2024 being a leap year. An empty date also takes the last day, and a date before
// the period takes its first day. The forms 2024/2 and 2024年4月 normalise to YYYY-MM.
TEST_F(VoucherWriteTest, PeriodAndDateNormalisation) {
    struct Case {
        std::string period, date, storedPeriod, storedDate;
    } cases[] = {
        {"2024-02", "2024-05-31", "2024-02", "2024-02-29"},
        {"2024-02", "", "2024-02", "2024-02-29"},
        {"2024/2", "2023-01-01", "2024-02", "2024-02-01"},
        {"2024年4月", "2024-04-09", "2024-04", "2024-04-09"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period + " " + c.date);
        const auto v = ledger->getVoucherById(create(c.period, pair100(), c.date));
        EXPECT_EQ(v->period, c.storedPeriod);
        EXPECT_EQ(v->date_record, c.storedDate);
    }
    const auto v = ledger->getVoucherById(create("不是期间", pair100(), "2024-01-05"));
    // An unreadable period falls back to the current month.
    EXPECT_EQ(v->period, PeriodUtil::currentMonth());
    // A typed date that names no day is refused, not moved into the month.
    EXPECT_EQ(failure([&] { create("2024-02", pair100(), "2023-01-00"); }), "凭证日期须为有效日期（YYYY-MM-DD）");
}

TEST_F(VoucherWriteTest, NumbersCountEveryStateAndStayPerPeriod) {
    for (int i = 0; i < 5; ++i) create("2024-03");
    // Trashing number 5 directly does not free it.
    ledger->db().exec("UPDATE local_vouchers SET voided = 1, deleted_at = '2024-04-01T00:00:00.000' WHERE voucher_no = 5");
    const auto six = ledger->getVoucherById(create("2024-03"));
    EXPECT_EQ(six->voucher_no, 6);
    // April starts its own count at 1.
    EXPECT_EQ(ledger->getVoucherById(create("2024-04"))->voucher_no, 1);
    // Deleting the highest row outright frees its number, so 6 is used again.
    ledger->db().exec("DELETE FROM local_vouchers WHERE voucher_no = 6 AND period = '2024-03'");
    EXPECT_EQ(ledger->getVoucherById(create("2024-03"))->voucher_no, 6);
}

TEST_F(VoucherWriteTest, ClosedMonthRefusesWritesAndStoresNothing) {
    const int64_t id = create("2024-02");
    closeMonth("2024-02");
    // Counts are taken after the first write, so the refused calls are shown to add neither
    // vouchers nor log rows.
    const int64_t vouchers = count("local_vouchers"), logs = count("local_audit_logs");
    EXPECT_EQ(failure([&] { create("2024-02"); }), "期间 2024-02 已结账，不可增改凭证");
    EXPECT_EQ(failure([&] { ledger->updateVoucher(id, "2024-02-01", "x", pair100(), "张三"); }),
              "期间 2024-02 已结账，不可增改凭证");
    EXPECT_EQ(count("local_vouchers"), vouchers);
    EXPECT_EQ(count("local_audit_logs"), logs);
    // Only the closed month is blocked.
    EXPECT_NO_THROW(create("2024-03"));
}

TEST_F(VoucherWriteTest, FailedAuditRowLeavesNoVoucherBehind) {
    // Every log insert now aborts, and the voucher and its lines are rolled back with it.
    ledger->db().exec("CREATE TRIGGER no_audit BEFORE INSERT ON local_audit_logs BEGIN SELECT RAISE(ABORT, 'disk'); END");
    EXPECT_ANY_THROW(create("2024-03"));
    EXPECT_EQ(count("local_vouchers"), 0);
    EXPECT_EQ(count("local_voucher_entries"), 0);
}

TEST_F(VoucherWriteTest, UpdateReplacesLinesAndChecksState) {
    const int64_t id = create("2024-02");
    // The date and summary are trimmed. A date outside the voucher's period moves to its last day
    // (2024-02-29), and the period stays February.
    ledger->updateVoucher(id, " 2024-05-31 ", "  新摘要 ",
                          {ln("2202", 1, "50"), ln("6602", 0, "50", "行")}, "李四");
    const auto v = ledger->getVoucherById(id);
    EXPECT_EQ(v->date_record, "2024-02-29");  // kept in the voucher's period
    EXPECT_EQ(v->resume, "新摘要");
    ASSERT_EQ(v->entries.size(), 2u);
    EXPECT_EQ(v->entries[0].class_id, "6602");
    // An empty line summary takes the new voucher summary.
    EXPECT_EQ(v->entries[1].resume, "新摘要");
    EXPECT_EQ(v->voucher_no, 1);
    // The old lines are replaced rather than added to, leaving two rows in all.
    EXPECT_EQ(count("local_voucher_entries"), 2);
    // The log keeps the before and after states, each in stored order.
    EXPECT_EQ(lastAuditDetail(),
              "修改 记-1（2024-02）|{\"before\":{\"date_record\":\"2024-02-15\",\"resume\":\"摘要\",\"entries\":["
              "{\"class_id\":\"1001\",\"class_name\":\"科目1001\",\"side\":0,\"amount\":\"100\"},"
              "{\"class_id\":\"6001\",\"class_name\":\"科目6001\",\"side\":1,\"amount\":\"100\"}]},"
              "\"after\":{\"date_record\":\"2024-02-29\",\"resume\":\"新摘要\",\"entries\":["
              "{\"class_id\":\"6602\",\"class_name\":\"科目6602\",\"side\":0,\"amount\":\"50\"},"
              "{\"class_id\":\"2202\",\"class_name\":\"科目2202\",\"side\":1,\"amount\":\"50\"}]}}");

    // An invalid day, an empty date, month 13 and a non-date are all refused on update; unlike
    // create, an empty date is not given a default.
    for (const std::string bad : {"2024-02-30", "", "2024-13-01", "abc"})
        EXPECT_EQ(failure([&] { ledger->updateVoucher(id, bad, "x", pair100(), "李四"); }),
                  "凭证日期须为有效日期（YYYY-MM-DD）")
            << bad;
    EXPECT_EQ(failure([&] { ledger->updateVoucher(999, "2024-02-01", "x", pair100(), "李四"); }), "凭证不存在");
    EXPECT_EQ(failure([&] { ledger->updateVoucher(id, "2024-02-01", "x", {ln("1", 0, "1")}, "李四"); }), "至少需要两行分录");
    // An audited voucher cannot be edited.
    ledger->db().exec("UPDATE local_vouchers SET audit_status = 1");
    EXPECT_EQ(failure([&] { ledger->updateVoucher(id, "2024-02-01", "x", pair100(), "李四"); }),
              "已审核凭证请先反审核再修改");
    // The audit flag is reset to 0, so the voided check is the one hit here.
    ledger->db().exec("UPDATE local_vouchers SET audit_status = 0, voided = 1, deleted_at = '2024-03-01T00:00:00.000'");
    EXPECT_EQ(failure([&] { ledger->updateVoucher(id, "2024-02-01", "x", pair100(), "李四"); }), "已作废凭证不可修改");
}

TEST_F(VoucherWriteTest, SystemVouchersOwnOrJoinATransaction) {
    create("2024-12");
    // Numbered after the existing voucher (2), it takes audit_status from its last argument, puts
    // the debit line first and writes no log row.
    const int64_t id = ledger->_insertManualVoucher("T1", "2024-12", "2024-12-31", "月末损益结转",
                                                    {ln("3103", 1, "10"), ln("6001", 0, "10")}, 1);
    auto v = ledger->getVoucherById(id);
    EXPECT_EQ(v->voucher_no, 2);
    EXPECT_EQ(v->audit_status, 1);
    EXPECT_EQ(v->entries[0].class_id, "6001");
    EXPECT_EQ(v->entries[0].resume, "");  // no fallback for system vouchers
    EXPECT_EQ(count("local_audit_logs"), 1);  // only the manual one

    auto& db = ledger->db();
    // Outside a transaction the in-transaction writer throws StateError.
    EXPECT_THROW(LocalLedger::_insertManualVoucherInTransaction(db, "T1", "2024-12", "2024-12-31", "x", pair100(), 0),
                 StateError);
    {
        sql::Transaction tx(db);
        // Inside an open transaction the self-owning writer throws StateError instead of joining
        // it.
        EXPECT_THROW(ledger->_insertManualVoucher("T1", "2024-12", "2024-12-31", "x", pair100(), 0), StateError);
        const int64_t inner =
            LocalLedger::_insertManualVoucherInTransaction(db, "T1", "2024-12", "2024-12-31", "计提固定资产折旧", pair100(), 0);
        // The joined writer sees the uncommitted state and takes number 3.
        EXPECT_EQ(ledger->getVoucherById(inner)->voucher_no, 3);
        // no commit: the caller's failure takes the voucher with it
    }
    // With no commit, leaving the scope drops voucher 3, and two vouchers remain.
    EXPECT_EQ(count("local_vouchers"), 2);
    {
        sql::Transaction tx(db);
        // The writer fills id, voucher_no and each entry's line_no and voucher_id back into w.
        LocalVoucher w;
        w.tax_id = "T1";
        w.period = "2024-12";
        w.date_record = "2024-12-31";
        w.posting_id = "P1";
        w.attachment_path = "/a/b.pdf";
        w.entries = {ln("1002", 0, "5"), ln("6001", 1, "5")};
        LocalLedger::_writeVoucherInTransaction(db, w);
        tx.commit();
        // Number 3 again, freed when the earlier transaction was dropped.
        EXPECT_EQ(w.voucher_no, 3);
        EXPECT_EQ(w.entries[1].line_no, 2);
        EXPECT_EQ(w.entries[1].voucher_id, w.id);
        const auto back = ledger->getVoucherById(w.id);
        // posting_id and attachment_path are stored as given, and the voucher's tax_id is copied
        // onto each entry.
        EXPECT_EQ(back->posting_id, "P1");
        EXPECT_EQ(back->attachment_path, "/a/b.pdf");
        EXPECT_EQ(back->entries[0].tax_id, "T1");
    }
}

}  // namespace
}  // namespace tavrino::test
