/*
 * Exercises the local ledger's cache of posting tasks, the local_posting_tasks table that holds
 * one row per posting id while a document is being booked. PostingCacheTest writes rows straight
 * into that table with putRow and set, calls the ledger's save, mark-failed, discard, lookup and
 * listing methods, and reads single columns back with col. Each test therefore checks what those
 * methods leave in the table as well as what they return. The rows use status 0 as pending, 1 as
 * processing, 2 as succeeded and 3 as failed, as the test names show. Ids, tax ids and hashes are
 * mostly trimmed on the way in; the cases note where they are not.
 */
#include <gtest/gtest.h>

#include "core/ledger_fixture.h"
#include "local/ledger_posting_cache_internal.h"
#include "util/errors.h"
#include "util/json.h"

using namespace tavrino;

namespace {

// Builds save options positionally. A nullopt status leaves the stored status and error alone, and
// an empty hash or ask and a remote id of 0 leave the stored values in place, as the first two
// tests show.
PostingSourceFileOptions opts(std::string hash, int64_t remoteId = 0, std::optional<int64_t> status = std::nullopt,
                              std::string ask = "") {
    PostingSourceFileOptions o;
    o.fileHash = std::move(hash);
    o.remoteId = remoteId;
    o.status = status;
    o.userAsk = std::move(ask);
    return o;
}

// Adds raw-SQL helpers on top of test::LedgerTest, whose open ledger and its folder dir the tests
// use directly.
class PostingCacheTest : public test::LedgerTest {
protected:
    // A cache row written directly, as the import would leave it.
    void putRow(const std::string& postingId, const std::string& tax, int64_t status, std::optional<int64_t> voucherId,
                const std::string& updatedAt, const std::string& hash = "") {
        // remote_id is fixed at 0 here, and an empty voucherId binds as SQL NULL. Listing treats
        // the two link values differently: a succeeded row linked to 0 is purged, while one with
        // NULL stays listed.
        ledger->db()
            .prepare("INSERT INTO local_posting_tasks (posting_id, remote_id, tax_id, status, local_voucher_id, "
                     "file_hash, updated_at) VALUES (?, 0, ?, ?, ?, ?, ?)")
            .bindAll(postingId, tax, status, voucherId, hash, updatedAt)
            .exec();
    }
    // Returns the sentinels <no row> and <null> so an assertion can tell a deleted row or a NULL
    // column from empty text. The column name is pasted into the SQL, so only the literal names
    // written in these tests are passed.
    std::string col(const std::string& postingId, const std::string& column) {
        auto st = ledger->db().prepare("SELECT " + column + " FROM local_posting_tasks WHERE posting_id = ?");
        st.bind(1, postingId);
        if (!st.step()) return "<no row>";
        return st.isNull(0) ? "<null>" : st.text(0);
    }
    // Binds the value as text even for numeric columns such as local_voucher_id and balanced; the
    // later assertions show the readers accept "12" or "1" stored that way.
    void set(const std::string& postingId, const std::string& column, const std::string& value) {
        ledger->db()
            .prepare("UPDATE local_posting_tasks SET " + column + " = ? WHERE posting_id = ?")
            .bindAll(value, postingId)
            .exec();
    }
    // Keeps the listing's order so tests can assert the newest-first ordering.
    std::vector<std::string> ids(const std::vector<PostingTaskDetail>& tasks) {
        std::vector<std::string> out;
        for (const auto& t : tasks) out.push_back(t.posting_id);
        return out;
    }
};

}  // namespace

// A first save trims the posting id, tax id, hash and user ask, and lowercases the hash. It fills
// status 0, an empty entry list, an empty period and a NULL voucher link, while the file name is
// stored exactly as given.
TEST_F(PostingCacheTest, FirstSaveInsertsAndLaterSavesKeepWhatIsNotGiven) {
    ledger->savePostingSourceFile(" 发票.pdf", "/att/a.pdf", " P1 ", " 911 ",
                                  opts(" ABCDEF ", 77, std::nullopt, "  按月入账 "));
    EXPECT_EQ(col("P1", "tax_id"), "911");
    EXPECT_EQ(col("P1", "status"), "0");
    EXPECT_EQ(col("P1", "entries_json"), "[]");
    EXPECT_EQ(col("P1", "period"), "");
    EXPECT_EQ(col("P1", "local_voucher_id"), "<null>");
    EXPECT_EQ(col("P1", "source_file_name"), " 发票.pdf");  // not trimmed
    EXPECT_EQ(col("P1", "file_hash"), "abcdef");
    EXPECT_EQ(col("P1", "user_ask"), "按月入账");
    EXPECT_EQ(col("P1", "remote_id"), "77");

    // Empty name, path and default options leave every stored value. The row also keeps its tax id
    // even though another one is passed.
    ledger->savePostingSourceFile("", "", "P1", "other-tax", {});
    EXPECT_EQ(col("P1", "source_file_name"), " 发票.pdf");  // no document given: the stored one stays
    EXPECT_EQ(col("P1", "source_file_path"), "/att/a.pdf");
    EXPECT_EQ(col("P1", "file_hash"), "abcdef");
    EXPECT_EQ(col("P1", "remote_id"), "77");
    EXPECT_EQ(col("P1", "user_ask"), "按月入账");
    EXPECT_EQ(col("P1", "tax_id"), "911");
    EXPECT_EQ(col("P1", "status"), "0");

    // A save that carries a hash, remote id and ask overwrites all three, with the hash again
    // lowercased (FF01 becomes ff01).
    ledger->savePostingSourceFile("b.pdf", "/att/b.pdf", "P1", "911",
                                  opts("FF01", 78, std::nullopt, "新要求"));
    EXPECT_EQ(col("P1", "file_hash"), "ff01");
    EXPECT_EQ(col("P1", "remote_id"), "78");
    EXPECT_EQ(col("P1", "user_ask"), "新要求");
}

// The failure text is set by markPostingTaskFailedLocally, whose message argument comes before the
// posting id; the saves below decide whether that text survives.
TEST_F(PostingCacheTest, SaveStatusDecidesWhetherTheErrorStays) {
    ledger->savePostingSourceFile("a.pdf", "/a", "P1", "911", opts("", 0, 3));
    ledger->markPostingTaskFailedLocally("识别失败：格式不支持", "P1");
    EXPECT_EQ(col("P1", "status"), "3");

    ledger->savePostingSourceFile("a.pdf", "/a", "P1", "911", {});  // no status: both kept
    EXPECT_EQ(col("P1", "status"), "3");
    EXPECT_EQ(col("P1", "error_msg"), "识别失败：格式不支持");
    // Repeating the stored status 3 counts as no change and keeps the message.
    ledger->savePostingSourceFile("a.pdf", "/a", "P1", "911", opts("", 0, 3));
    EXPECT_EQ(col("P1", "error_msg"), "识别失败：格式不支持");
    // Status 1 differs from the stored 3, so the status is replaced and the error is cleared to
    // empty text rather than NULL.
    ledger->savePostingSourceFile("a.pdf", "/a", "P1", "911", opts("", 0, 1));
    EXPECT_EQ(col("P1", "status"), "1");
    EXPECT_EQ(col("P1", "error_msg"), "");
}

// When the cached row links to a voucher (local_voucher_id 12), a save with a document also copies
// its path and name onto that voucher's attachment columns.
TEST_F(PostingCacheTest, SaveOnALinkedRowUpdatesTheVoucherAttachment) {
    ledger->db().exec(
        "INSERT INTO local_vouchers (id, tax_id, period, voucher_no, date_record, created_at) "
        "VALUES (12, '911', '2024-03', 1, '2024-03-31', '2024-03-31T10:00:00.000')");
    putRow("P1", "911", 2, 12, "2024-03-31T10:00:00.000");
    ledger->savePostingSourceFile("回单.pdf", "/att/911/P1/回单.pdf", "P1", "911", {});
    auto st = ledger->db().prepare("SELECT attachment_path, attachment_name FROM local_vouchers WHERE id = 12");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(0), "/att/911/P1/回单.pdf");
    EXPECT_EQ(st.text(1), "回单.pdf");
}

// The period is trimmed on save, kept by a later save whose options carry none, and replaced by a
// later non-empty one.
TEST_F(PostingCacheTest, PeriodIsStoredWithTheTaskAndKeptByLaterSavesWithoutOne) {
    PostingSourceFileOptions o = opts("aa");
    o.period = " 2024-03 ";
    ledger->savePostingSourceFile("a.pdf", "/a", "P1", "911", o);
    EXPECT_EQ(col("P1", "period"), "2024-03");
    // An empty path with a name given still keeps the stored path /a, as the origin check below
    // shows.
    ledger->savePostingSourceFile("a.pdf", "", "P1", "911", opts("", 5, 1));
    EXPECT_EQ(col("P1", "period"), "2024-03");
    o.period = "2024-04";
    ledger->savePostingSourceFile("a.pdf", "", "P1", "911", o);
    EXPECT_EQ(col("P1", "period"), "2024-04");

    // localPostingTaskOrigin trims its argument, so " P1 " finds the row, and it yields nullopt
    // for an id with no row.
    const auto origin = ledger->localPostingTaskOrigin(" P1 ");
    ASSERT_TRUE(origin.has_value());
    EXPECT_EQ(origin->taxId, "911");
    EXPECT_EQ(origin->period, "2024-04");
    EXPECT_EQ(origin->sourceFilePath, "/a");
    EXPECT_EQ(origin->sourceFileName, "a.pdf");
    EXPECT_EQ(origin->fileHash, "aa");
    EXPECT_FALSE(ledger->localPostingTaskOrigin("P2").has_value());
}

// Status 3 with a link to voucher 12 stands for a task whose earlier import left a voucher. A
// retry save without a path leaves both the row's path and the voucher's attachment as they were,
// while still moving the status to 1.
TEST_F(PostingCacheTest, ARetrySaveWithoutDocumentKeepsTheVoucherAttachment) {
    ledger->db().exec(
        "INSERT INTO local_vouchers (id, tax_id, period, voucher_no, date_record, created_at, attachment_path, "
        "attachment_name) VALUES (12, '911', '2024-03', 1, '2024-03-31', '2024-03-31T10:00:00.000', '/att/a.pdf', "
        "'a.pdf')");
    putRow("P1", "911", 3, 12, "2024-03-31T10:00:00.000");
    set("P1", "source_file_path", "/att/a.pdf");
    set("P1", "source_file_name", "a.pdf");
    ledger->savePostingSourceFile("a.pdf", "", "P1", "911", opts("", 9, 1));
    EXPECT_EQ(col("P1", "source_file_path"), "/att/a.pdf");
    EXPECT_EQ(col("P1", "status"), "1");
    auto st = ledger->db().prepare("SELECT attachment_path, attachment_name FROM local_vouchers WHERE id = 12");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(0), "/att/a.pdf");
    EXPECT_EQ(st.text(1), "a.pdf");
}

// A second LocalLedger over the same folder is never opened. Calls with a blank posting id, hash
// or tax id return before touching the database, while calls with real ids throw StateError.
TEST_F(PostingCacheTest, BlankIdsNeedNoOpenLedgerButRealCallsDo) {
    LocalLedger closed(dir.str());
    EXPECT_NO_THROW(closed.savePostingSourceFile("a", "b", "  ", "911", {}));
    EXPECT_NO_THROW(closed.markPostingTaskFailedLocally("x", ""));
    EXPECT_NO_THROW(closed.discardLocalPostingTask(" "));
    EXPECT_FALSE(closed.existsPostingFileHash("", "911"));
    EXPECT_FALSE(closed.existsPostingFileHash("abc", " "));
    EXPECT_THROW(closed.savePostingSourceFile("a", "b", "P1", "911", {}), StateError);
    EXPECT_THROW(closed.existsPostingFileHash("abc", "911"), StateError);
    EXPECT_THROW(closed.listActiveLocalPostingTasks(), StateError);
    EXPECT_THROW(closed.localVoucherIdOf("P1"), StateError);
    EXPECT_THROW(closed.listLocalPostingTaskSummaries("911", 10), StateError);

    // On the open ledger a blank id likewise creates no row, so nothing is listed.
    ledger->savePostingSourceFile("a", "b", "  ", "911", {});
    EXPECT_TRUE(ledger->listActiveLocalPostingTasks().empty());
}

// Hashes are compared trimmed and lowercased on the stored side too, so Q1's " 1111 " matches
// "1111". Only rows of the same tax id in status 0 or 1 count, which means succeeded (2) and
// failed (3) rows never block a re-upload.
TEST_F(PostingCacheTest, FileHashBlocksOnlyPendingTasksOfTheSameCompany) {
    ledger->savePostingSourceFile("a.pdf", "/a", "P1", "911", opts("ABCDEF"));
    putRow("P3", "911", 3, std::nullopt, "2024-01-01T00:00:00.000", "3333");
    putRow("P2", "911", 2, std::nullopt, "2024-01-01T00:00:00.000", "2222");
    putRow("Q1", "922", 1, std::nullopt, "2024-01-01T00:00:00.000", " 1111 ");
    EXPECT_TRUE(ledger->existsPostingFileHash(" ABCDEF ", "911"));
    EXPECT_TRUE(ledger->existsPostingFileHash("1111", " 922 "));  // processing blocks too
    EXPECT_FALSE(ledger->existsPostingFileHash("abcdef", "922"));
    EXPECT_FALSE(ledger->existsPostingFileHash("3333", "911"));
    EXPECT_FALSE(ledger->existsPostingFileHash("2222", "911"));
    EXPECT_FALSE(ledger->existsPostingFileHash("  ", "911"));

    // Marking a task failed trims the id and clears its file hash, which lets the same document be
    // checked in again; an unknown id changes nothing.
    ledger->markPostingTaskFailedLocally("上传后归档失败", " P1 ");
    EXPECT_FALSE(ledger->existsPostingFileHash("abcdef", "911"));
    EXPECT_EQ(col("P1", "file_hash"), "");
    EXPECT_EQ(col("P1", "error_msg"), "上传后归档失败");
    ledger->markPostingTaskFailedLocally("x", "unknown");  // no row, no effect
}

// As a side effect, listing deletes succeeded rows that carry a voucher link, 0 included, and
// orders the rest by updated_at, newest first. A succeeded row with a NULL link stays listed.
TEST_F(PostingCacheTest, ListingDropsOnlyImportedSucceededTasks) {
    putRow("A-pending", "911", 0, std::nullopt, "2024-01-01T00:00:01.000");
    putRow("A-failed", "911", 3, std::nullopt, "2024-01-01T00:00:03.000");
    putRow("A-processing", "911", 1, std::nullopt, "2024-01-01T00:00:02.000");
    putRow("A-imported", "911", 2, 5, "2024-01-01T00:00:09.000");
    putRow("A-flows-only", "911", 2, 0, "2024-01-01T00:00:09.000");
    putRow("A-import-failed", "911", 2, std::nullopt, "2024-01-01T00:00:04.000");
    putRow("B-imported", "922", 2, 6, "2024-01-01T00:00:09.000");
    putRow("B-pending", "922", 0, std::nullopt, "2024-01-01T00:00:05.000");
    // _recordPostingImportFailure keeps status 2, stores the reason and moves updated_at past
    // every other row, so this row heads the list.
    ledger->_recordPostingImportFailure("A-import-failed", "科目不存在");  // also makes it the newest

    // The tax id filter is trimmed, and the purge is limited to that company, so B-imported
    // survives this call.
    const auto a = ledger->listActiveLocalPostingTasks(std::string(" 911 "));
    EXPECT_EQ(ids(a), (std::vector<std::string>{"A-import-failed", "A-failed", "A-processing", "A-pending"}));
    EXPECT_EQ(a.front().status, 2);
    EXPECT_EQ(a.front().error_msg, "科目不存在");
    EXPECT_EQ(col("A-imported", "status"), "<no row>");
    EXPECT_EQ(col("A-flows-only", "status"), "<no row>");
    EXPECT_EQ(col("B-imported", "status"), "2");  // another company's rows stay

    // A blank filter lists every company and also purges B-imported. B-pending (00:05) falls
    // between A-import-failed and A-failed (00:03).
    const auto all = ledger->listActiveLocalPostingTasks(std::string("  "));
    EXPECT_EQ(ids(all), (std::vector<std::string>{"A-import-failed", "B-pending", "A-failed", "A-processing", "A-pending"}));
    EXPECT_EQ(col("B-imported", "status"), "<no row>");

    // localVoucherIdOf gives nullopt both for a NULL link and for an unknown id, and it matches
    // the id exactly.
    EXPECT_EQ(ledger->localVoucherIdOf("A-import-failed"), std::nullopt);
    EXPECT_EQ(ledger->localVoucherIdOf("nope"), std::nullopt);
    set("A-failed", "local_voucher_id", "12");
    EXPECT_EQ(ledger->localVoucherIdOf("A-failed"), 12);
    EXPECT_EQ(ledger->localVoucherIdOf(" A-failed"), std::nullopt);  // the id is not trimmed here

    // Discarding trims the id and ignores ids with no row.
    ledger->discardLocalPostingTask(" A-failed ");
    ledger->discardLocalPostingTask("never-there");
    EXPECT_EQ(ids(ledger->listActiveLocalPostingTasks(std::string("911"))),
              (std::vector<std::string>{"A-import-failed", "A-processing", "A-pending"}));
}

// Rows read back as PostingTaskDetail: remote_id becomes id, and entries_json and bank_flows_json
// round-trip through the posting_cache writers.
TEST_F(PostingCacheTest, CachedRowsReadBackAsTasks) {
    std::vector<PostingEntry> entries{{"1002", "银行存款", 0, "1,200.00", "收款", "2024-03-18", "BF1"},
                                      {"1122", "应收账款", 1, "1200", "", "", ""}};
    BankFlowTxHint flow;
    flow.group = "BF1";
    flow.amount = 1200;
    flow.direction = 1;
    flow.skip_posting = true;
    putRow("P1", "911", 1, std::nullopt, "2024-01-01T00:00:01.000");
    set("P1", "entries_json", posting_cache::entriesJson(entries));
    set("P1", "bank_flows_json", posting_cache::bankFlowsJson({flow}));
    set("P1", "summary", "销售回款");
    ledger->db().exec("UPDATE local_posting_tasks SET remote_id = 31, balanced = 1 WHERE posting_id = 'P1'");

    const auto tasks = ledger->listActiveLocalPostingTasks();
    ASSERT_EQ(tasks.size(), 1u);
    const auto& t = tasks[0];
    EXPECT_EQ(t.id, 31);
    EXPECT_EQ(t.tax_id, "911");
    EXPECT_EQ(t.status, 1);
    EXPECT_TRUE(t.balanced);
    EXPECT_EQ(t.summary, "销售回款");
    EXPECT_EQ(t.entries, entries);
    ASSERT_EQ(t.bank_flows.size(), 1u);
    EXPECT_EQ(t.bank_flows[0], flow);
    // The stored bank flow makes isBankFlow true; no open items were stored, so that list reads
    // empty.
    EXPECT_TRUE(t.isBankFlow());
    EXPECT_EQ(t.docTypeLabel(), "其他");
    EXPECT_TRUE(t.open_items.empty());

    // Unusable stored text never throws. A non-array reads as empty and non-object elements are
    // skipped, so [1, {...}] gives one entry. An object with a wrong-typed field empties the whole
    // list, and only a balanced value equal to 1 (1 or 1.0) reads as true.
    struct Case {
        const char* entriesJson;
        const char* flowsJson;
        const char* balanced;
        size_t entries;
        size_t flows;
        bool isBalanced;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"not json", R"({"group":"BF1"})", "2", 0, 0, false},
             {R"([1, {"class_id":"1001"}])", R"([{"group":"BF1"}, "x"])", "1.0", 1, 1, true},
             {R"([{"class_id":"1001"}, {"class_side":"x"}])", R"([{"direction":"in"}])", "0", 0, 0, false},
             {"  ", "", "'x'", 0, 0, false},
             {" [] ", "[]", "NULL", 0, 0, false}}) {
        // balanced is spliced into the SQL as a literal so that integers, reals, text and NULL can
        // all be stored in that column.
        ledger->db()
            .prepare(std::string("UPDATE local_posting_tasks SET entries_json = ?, bank_flows_json = ?, balanced = ") +
                     c.balanced + " WHERE posting_id = 'P1'")
            .bindAll(c.entriesJson, c.flowsJson)
            .exec();
        const auto r = ledger->listActiveLocalPostingTasks();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].entries.size(), c.entries) << c.entriesJson;
        EXPECT_EQ(r[0].bank_flows.size(), c.flows) << c.flowsJson;
        EXPECT_EQ(r[0].balanced, c.isBalanced) << c.balanced;
    }
}

// Sixty rows T0 to T59, one minute apart, alternate status 0 and 3, which gives the limit, filter
// and keyword cases known counts.
TEST_F(PostingCacheTest, SummariesFilterClampAndMatchKeywordsLiterally) {
    for (int i = 0; i < 60; ++i) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2024-01-01T00:%02d:00.000", i);
        putRow("T" + std::to_string(i), "911", i % 2 == 0 ? 0 : 3, std::nullopt, stamp);
    }
    // The limit is clamped to the range 1 to 50. A limit of 0 returns one row, 500 returns 50 of
    // the 60, and status 3 keeps the 30 odd rows.
    EXPECT_EQ(ledger->listLocalPostingTaskSummaries("911", 0).size(), 1u);
    EXPECT_EQ(ledger->listLocalPostingTaskSummaries(" 911 ", 500).size(), 50u);
    EXPECT_EQ(ledger->listLocalPostingTaskSummaries("911", 50, std::nullopt, 3).size(), 30u);
    EXPECT_TRUE(ledger->listLocalPostingTaskSummaries("922", 50).empty());

    set("T1", "summary", "折扣50%");
    set("T2", "summary", "折扣500元");
    set("T3", "source_file_name", "a_b.pdf");
    set("T4", "source_file_name", "axb.pdf");
    set("T5", "error_msg", "无法识别");
    set("T5", "period", "2024-03");
    set("T5", "source_file_path", " /att/t5.pdf ");
    set("T5", "balanced", "1");
    // Searches summary, file name, error text and posting id with the keyword trimmed, returning
    // the posting ids in listing order.
    auto one = [&](const std::string& kw) {
        std::vector<std::string> out;
        for (const auto& m : ledger->listLocalPostingTaskSummaries("911", 50, std::nullopt, std::nullopt, kw))
            out.push_back(m["posting_id"].get<std::string>());
        return out;
    };
    // % and _ match only themselves: 50% finds T1 but not T2's 500, and a_b finds T3 but not axb.
    EXPECT_EQ(one("50%"), std::vector<std::string>{"T1"});
    EXPECT_EQ(one("a_b"), std::vector<std::string>{"T3"});
    EXPECT_EQ(one(" 识别 "), std::vector<std::string>{"T5"});
    EXPECT_EQ(one("T59"), std::vector<std::string>{"T59"});

    // The period filter is trimmed. The row's JSON omits the source path itself and reports
    // has_source_file true for T5's stored path.
    const auto rows = ledger->listLocalPostingTaskSummaries("911", 5, std::string(" 2024-03 "), 3, "");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(dumpCompact(rows[0]),
              R"({"posting_id":"T5","status":3,"summary":"","error_msg":"无法识别","balanced":true,"period":"2024-03",)"
              R"("source_file_name":"","has_source_file":true,"updated_at":"2024-01-01T00:05:00.000"})");
    // Status 0 with the same period matches nothing, since T5 has status 3.
    EXPECT_TRUE(ledger->listLocalPostingTaskSummaries("911", 5, std::string("2024-03"), 0, "").empty());
}
