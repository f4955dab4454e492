// Reading vouchers: filters, keyword, states and line order.
#include <gtest/gtest.h>

#include "core/ledger_fixture.h"
#include "util/errors.h"
#include "util/text.h"

namespace tavrino::test {
namespace {

// Tests how the ledger reads vouchers back: which rows each list returns, in what order, how a
// keyword matches them, and how lines attach to their voucher. The fixture inserts voucher and
// entry rows straight into the tables, past the writer's checks. That lets it store odd values,
// such as a NULL word, real numbers, BLOB summaries, and voided rows with or without a deleted_at.
// The keyword test compares each list with a plain LIKE query run on the same table. labels turns
// a result into period/number strings, so an expected order can be written out directly.
class VoucherReadTest : public LedgerTest {
protected:
    // Stores a voucher row directly, the way any writer leaves it.
    int64_t raw(const std::string& tax, const std::string& period, int64_t no, const std::string& resume = "",
                int voided = 0, const std::string& deletedAt = "", const char* word = "记") {
        // posting_id is left empty and audit_status 0; date_record is the period's first day and
        // created_at a fixed time.
        auto st = ledger->db().prepare(
            "INSERT INTO local_vouchers (tax_id, period, voucher_word, voucher_no, date_record, resume, posting_id, "
            "audit_status, voided, created_at, deleted_at) VALUES (?,?,?,?,?,?,'',0,?,?,?)");
        st.bind(1, tax).bind(2, period);
        // A null word pointer binds SQL NULL, for the fallback-word check.
        if (word) st.bind(3, word); else st.bind(3, nullptr);
        st.bind(4, no).bind(5, period + "-01").bind(6, resume).bind(7, voided).bind(8, "2024-01-01T00:00:00.000")
            .bind(9, deletedAt);
        st.exec();
        // The rowid of this insert is the new voucher's id.
        return ledger->db().lastInsertRowId();
    }
    // Line numbers are stored as given, so tests can insert entries out of order; the class name
    // is fixed and the tax id is always T1.
    void line(int64_t vid, int64_t lineNo, const std::string& cls, int side, const std::string& amount) {
        ledger->db()
            .prepare("INSERT INTO local_voucher_entries (voucher_id, tax_id, line_no, class_id, class_name, class_side, "
                     "amount, resume) VALUES (?,?,?,?,?,?,?,'')")
            .bindAll(vid, std::string("T1"), lineNo, cls, std::string("名"), side, amount)
            .exec();
    }
    // Writes each voucher as period/number, e.g. "2024-03/2".
    static std::vector<std::string> labels(const std::vector<LocalVoucher>& vs) {
        std::vector<std::string> out;
        for (const auto& v : vs) out.push_back(v.period + "/" + std::to_string(v.voucher_no));
        return out;
    }
};

TEST_F(VoucherReadTest, PeriodFiltersAndOrder) {
    raw("T1", "2024-01", 1);
    raw("T1", "2024-03", 1);
    raw("T1", "2024-03", 2);
    raw("T2", "2024-03", 9);
    using V = std::vector<std::string>;
    // Default order is period descending, then number descending, and T2's voucher never appears.
    EXPECT_EQ(labels(ledger->listVouchers("T1")), (V{"2024-03/2", "2024-03/1", "2024-01/1"}));
    // A trimmed period wins over the list.
    EXPECT_EQ(labels(ledger->listVouchers("T1", std::string(" 2024-03 "), V{"2024-01"})),
              (V{"2024-03/2", "2024-03/1"}));
    // A blank period counts as none, so the list applies, and its item is trimmed too.
    EXPECT_EQ(labels(ledger->listVouchers("T1", std::string("  "), V{" 2024-01"})), (V{"2024-01/1"}));
    // A nullopt period with an empty list filters nothing.
    EXPECT_EQ(labels(ledger->listVouchers("T1", std::nullopt, V{})).size(), 3u);
    EXPECT_TRUE(ledger->listVouchers(" T1").empty());  // tax id is not trimmed
}

TEST_F(VoucherReadTest, KeywordMatchesNumbersAndTextLiterally) {
    for (int n : {3, 13, 30}) raw("T1", "2024-01", n);
    raw("T1", "2024-02", 1, "100% 收款");
    raw("T1", "2024-02", 2, "a_b");
    raw("T1", "2024-02", 4, "axb");
    using V = std::vector<std::string>;
    auto kw = [&](const std::string& k) { return labels(ledger->listVouchers("T1", std::nullopt, std::nullopt, k)); };
    // "记-3" matches the word, a dash and the number as text, so it finds 记-3 and 记-30 but not 13.
    EXPECT_EQ(kw("记-3"), (V{"2024-01/30", "2024-01/3"}));
    // The trimmed "3" matches every number that contains the digit.
    EXPECT_EQ(kw(" 3 "), (V{"2024-01/30", "2024-01/13", "2024-01/3"}));
    // "%" is literal, so it matches only the summary that holds a percent sign.
    EXPECT_EQ(kw("%"), (V{"2024-02/1"}));
    // "_" is literal too, so axb is not found.
    EXPECT_EQ(kw("a_b"), (V{"2024-02/2"}));
    // The period text matches all three February vouchers.
    EXPECT_EQ(kw("2024-02").size(), 3u);
}

// The keyword search answers as six LIKEs over the stored columns did, in the same order,
// whatever the columns hold: a real number, no word or an empty one, a BLOB summary, mixed case.
TEST_F(VoucherReadTest, KeywordAgreesWithLikeOnWhateverIsStored) {
    auto& db = ledger->db();
    // Splices SQL literals for the number, word and summary into the statement so SQLite stores
    // them with their own types (REAL, NULL, BLOB, text); the other values are bound. Each voucher
    // gets one entry line.
    auto odd = [&](const char* period, const char* noSql, const char* wordSql, const char* resumeSql,
                   const std::string& posting, int voided = 0, const char* deletedAt = "") {
        db.prepare(std::string("INSERT INTO local_vouchers (tax_id, period, voucher_word, voucher_no, date_record, "
                               "resume, posting_id, audit_status, voided, created_at, deleted_at) VALUES ('T1', ?, ") +
                   wordSql + ", " + noSql + ", ?, " + resumeSql + ", ?, 0, ?, '2024-01-01T00:00:00.000', ?)")
            .bindAll(std::string(period), std::string(period) + "-05", posting, voided, std::string(deletedAt))
            .exec();
        const int64_t id = db.lastInsertRowId();
        line(id, 1, "1001", 0, "1");
        return id;
    };
    odd("2024-01", "3", "'记'", "'Abc客户甲'", "P-100%");
    odd("2024-01", "3.5", "'记'", "'客户乙'", "");
    odd("2024-01", "'7'", "'记'", "'a_b'", "");  // stored as the integer 7
    odd("2024-01", "4", "NULL", "'无字'", "");
    odd("2024-01", "5", "''", "'空字'", "");
    // 1e20 is stored as a REAL, which SQLite renders as text as 1.0e+20, the form the keywords
    // below search for.
    odd("2024-02", "1e20", "'转'", "CAST('blob客户甲' AS BLOB)", "q\\1");
    odd("2024-02", "12", "'记'", "'ＡＢＣ 全角'", "");
    odd("2024-02", "9", "'记' || char(0) || 'x'", "'零'", "");  // LIKE reads the word up to its NUL
    // Two trashed vouchers, with deleted_at two days apart, to test the trash order.
    odd("2024-02", "2", "'记'", "'旧客户甲'", "", 1, "2024-02-01T00:00:00.000");
    odd("2024-02", "7", "'记'", "'再旧客户甲'", "", 1, "2024-02-03T00:00:00.000");

    // Reference query: escapes the trimmed keyword for LIKE and ORs six LIKEs. The live list takes
    // voided = 0 and the trash list voided = 1 with a deleted_at, each with the ledger's own
    // order.
    auto old = [&](const std::string& keyword, bool trash) {
        const std::string p = "%" + escapeLike(trim(keyword)) + "%";
        auto st = db.prepare(std::string("SELECT id FROM local_vouchers WHERE tax_id = 'T1' AND ") +
                             (trash ? "voided = 1 AND deleted_at != ''" : "voided = 0") +
                             " AND (resume LIKE ?1 ESCAPE '\\' OR date_record LIKE ?1 ESCAPE '\\' OR posting_id LIKE ?1 "
                             "ESCAPE '\\' OR period LIKE ?1 ESCAPE '\\' OR CAST(voucher_no AS TEXT) LIKE ?1 ESCAPE '\\' "
                             "OR (voucher_word || '-' || voucher_no) LIKE ?1 ESCAPE '\\') ORDER BY " +
                             (trash ? "deleted_at DESC, id DESC" : "period DESC, voucher_no DESC, id DESC"));
        st.bind(1, p);
        std::vector<int64_t> ids;
        while (st.step()) ids.push_back(st.int64(0));
        return ids;
    };
    auto ids = [](const std::vector<LocalVoucher>& vs) {
        std::vector<int64_t> out;
        for (const auto& v : vs) out.push_back(v.id);
        return out;
    };
    // Probes numbers as SQLite renders them, the LIKE wildcards and the escape character, and
    // case: SQLite's LIKE folds ASCII only, so ABC finds Abc but the full-width forms do not fold.
    // It also probes trimming and a bare dash.
    for (const std::string kw : {"3", "3.5", "记-3", "-3", "记-7", "-4", "记-", "-5", "转-1.0e+20", "1.0e+20", "e+",
                                 "ABC", "abc客户", "客户甲", "blob", "%", "_", "P-100%", "\\", "q\\1", "2024-01-0",
                                 " 2024-02 ", "ａｂｃ", "ＡＢＣ", "旧", "-", "记", "记-9", "x-9"}) {
        SCOPED_TRACE(kw);
        const auto want = old(kw, false);
        // All three reads must return the same ids in the same order as the reference.
        EXPECT_EQ(ids(ledger->listVouchers("T1", std::nullopt, std::nullopt, kw)), want);
        EXPECT_EQ(ids(*ledger->listVoucherHeads("T1", std::nullopt, std::nullopt, kw)), want);
        EXPECT_EQ(ids(ledger->listTrashedVouchers("T1", kw)), old(kw, true));
    }
    // Found by keyword, the vouchers still come with their lines; the heads without.
    for (const auto& v : ledger->listVouchers("T1", std::nullopt, std::nullopt, std::string("客户")))
        EXPECT_EQ(v.entries.size(), 1u);
    for (const auto& v : ledger->listTrashedVouchers("T1", std::string("客户"))) EXPECT_EQ(v.entries.size(), 1u);
    for (const auto& v : *ledger->listVoucherHeads("T1", std::nullopt, std::nullopt, std::string("客户")))
        EXPECT_TRUE(v.entries.empty());
    // Without a keyword the order of odd numbers is SQLite's too.
    EXPECT_EQ(ids(ledger->listVouchers("T1")), old("", false));
}

TEST_F(VoucherReadTest, StatesTrashAndSingleReads) {
    const int64_t live = raw("T1", "2024-01", 1);
    // Voided but with an empty deleted_at, so it is in neither the live list nor the trash list.
    const int64_t voided = raw("T1", "2024-01", 2, "", 1, "");
    const int64_t t1 = raw("T1", "2024-01", 3, "旧", 1, "2024-02-01T00:00:00.000");
    const int64_t t2 = raw("T1", "2024-01", 4, "新", 1, "2024-02-02T00:00:00.000");
    const int64_t noWord = raw("T1", "2024-01", 5, "", 0, "", nullptr);

    std::vector<int64_t> ids;
    for (const auto& v : ledger->listVouchers("T1")) ids.push_back(v.id);
    // Only voided = 0 rows are live; the NULL-word voucher, number 5, comes first.
    EXPECT_EQ(ids, (std::vector<int64_t>{noWord, live}));
    ids.clear();
    for (const auto& v : ledger->listTrashedVouchers("T1")) {
        ids.push_back(v.id);
        EXPECT_TRUE(v.voided);
    }
    // The trash list puts the newest deleted_at first.
    EXPECT_EQ(ids, (std::vector<int64_t>{t2, t1}));
    EXPECT_EQ(ledger->listTrashedVouchers("T1", std::string("旧")).size(), 1u);

    // A single read returns a voided voucher too, with deleted_at as stored.
    const auto v = ledger->getVoucherById(voided);
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->voided);
    EXPECT_EQ(v->deleted_at, "");
    // A NULL word comes back as 记, and a voucher with no entry rows has an empty entries list.
    EXPECT_EQ(ledger->getVoucherById(noWord)->voucher_word, "记");
    EXPECT_TRUE(ledger->getVoucherById(noWord)->entries.empty());
    // An unknown id gives an empty result.
    EXPECT_FALSE(ledger->getVoucherById(99999));
}

TEST_F(VoucherReadTest, LinesFollowLineNumbersAndBelongToTheirVoucher) {
    const int64_t a = raw("T1", "2024-01", 1);
    const int64_t b = raw("T1", "2024-01", 2);
    line(a, 2, "2202", 1, "100");
    line(b, 1, "1001", 0, "5");
    // Entries are inserted out of line order; reads sort them by line_no within their own voucher.
    line(a, 1, "1002", 0, "1,00");
    const auto vs = ledger->listVouchers("T1");
    ASSERT_EQ(vs.size(), 2u);
    // b has number 2, so it lists first and a is at index 1.
    ASSERT_EQ(vs[1].id, a);
    ASSERT_EQ(vs[1].entries.size(), 2u);
    EXPECT_EQ(vs[1].entries[0].class_id, "1002");
    // Amount text comes back exactly as stored, even "1,00", which the writer refuses.
    EXPECT_EQ(vs[1].entries[0].amount, "1,00");
    EXPECT_EQ(vs[1].entries[0].voucher_id, a);
    EXPECT_EQ(vs[1].entries[1].class_side, 1);
    EXPECT_EQ(vs[0].entries.size(), 1u);
    EXPECT_EQ(ledger->listVoucherEntries(a).size(), 2u);
}

TEST_F(VoucherReadTest, ClosedStoreIsAStateError) {
    // Once the database is closed, reads throw StateError rather than returning empty results.
    ledger->closeDatabase();
    EXPECT_THROW(ledger->listVouchers("T1"), StateError);
    EXPECT_THROW(ledger->getVoucherById(1), StateError);
}

}  // namespace
}  // namespace tavrino::test
