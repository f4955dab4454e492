/*
 * Exercises LocalLedger's owner binding and file housekeeping, with a fresh TempDir as the support
 * folder. Binding a positive uid opens that owner's own database file, and zero or a negative uid
 * closes it. The first owner bound over an unsuffixed legacy book takes over its file and
 * attachments folder, and a marker text file records that owner. Other tests cover wiping and
 * reopening the book, checkpoints on a closed book, and mapping stored attachment paths onto a new
 * root.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/temp_dir.h"
#include "local/ledger_schema.h"
#include "local/local_ledger.h"
#include "util/errors.h"

using namespace tavrino;
using tavrino::test::TempDir;
namespace fs = std::filesystem;

namespace {
// Binary mode writes the text byte for byte, so a marker holds exactly "5" or "abc" with no line
// ending added.
void writeText(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
std::string readText(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
// The extra table and its single 'legacy' row let a later test prove the data reached the new
// owner's file by a move rather than by a fresh schema.
void makeLegacyDb(const fs::path& p) {
    sql::Database d;
    schema::openWithSchema(d, p.string());
    d.exec("CREATE TABLE marker(x TEXT); INSERT INTO marker VALUES('legacy')");
}
}  // namespace

// Before any owner is bound, both db() and init() throw StateError; binding uid 42 opens
// tavrino_ledger_u42.db at schema version 20.
TEST(LedgerLifecycle, BindingOpensPerOwnerFileAndZeroCloses) {
    TempDir dir;
    LocalLedger l(dir.str());
    EXPECT_THROW(l.db(), StateError);
    EXPECT_THROW(l.init(), StateError);
    l.bindOwner(42);
    EXPECT_TRUE(l.isReady());
    EXPECT_TRUE(fs::exists(dir / "tavrino_ledger_u42.db"));
    EXPECT_EQ(l.db().userVersion(), 20);
    for (int64_t uid : {0, -3}) {
        // Rebinding 42 first means 0 and -3 are each tested against an open book. Each must leave
        // the ledger unready, reset ownerUid to 0 and make db() throw with the exact
        // not-initialized message.
        l.bindOwner(42);
        l.bindOwner(uid);
        EXPECT_FALSE(l.isReady());
        EXPECT_EQ(l.ownerUid(), 0);
        try {
            l.db();
            FAIL();
        } catch (const StateError& e) {
            EXPECT_STREQ(e.what(), "LocalLedger 未初始化");
        }
    }
    EXPECT_EQ(LocalLedger::dbFileNameForUid(0), "tavrino_ledger.db");
    EXPECT_EQ(LocalLedger::attachmentsDirNameForUid(5), "attachments_u5");
}

TEST(LedgerLifecycle, FirstBindCreatesAMissingSupportFolder) {
    TempDir dir;
    // Neither folder level exists yet. The first bind must create both and write the owner marker
    // even though there is no legacy book to take.
    LocalLedger l((dir / "not" / "yet").string());
    l.bindOwner(3);
    EXPECT_TRUE(l.isReady());
    EXPECT_TRUE(fs::exists(dir / "not" / "yet" / "tavrino_ledger_legacy_owner.txt"));
}

TEST(LedgerLifecycle, RebindSameOwnerKeepsConnectionAndFailedBindRetries) {
    TempDir dir;
    LocalLedger l(dir.str());
    l.bindOwner(7);
    auto* before = &l.db();
    l.bindOwner(7);
    EXPECT_EQ(before, &l.db());

    // A directory where the database file should be makes the open fail.
    fs::create_directories(dir / "tavrino_ledger_u9.db");
    EXPECT_ANY_THROW(l.bindOwner(9));
    EXPECT_FALSE(l.isReady());
    // A failed open still records uid 9 as owner but leaves the ledger unready, so the next
    // bindOwner(9) really opens instead of counting as a same-owner rebind.
    EXPECT_EQ(l.ownerUid(), 9);
    fs::remove_all(dir / "tavrino_ledger_u9.db");
    l.bindOwner(9);  // the same uid tries again
    EXPECT_TRUE(l.isReady());
}

TEST(LedgerLifecycle, LegacyTakeOverByFirstAccountOnly) {
    TempDir dir;
    makeLegacyDb(dir / "tavrino_ledger.db");
    writeText(dir / "tavrino_ledger.db-wal", "");
    fs::create_directories(dir / "attachments" / "corp");
    {
        LocalLedger l(dir.str());
        l.bindOwner(5);
        // After uid 5's bind the marker names 5, the unsuffixed file is gone, and the attachments
        // tree lives on as attachments_u5. The 'legacy' row is read back through uid 5's
        // connection.
        EXPECT_EQ(readText(dir / "tavrino_ledger_legacy_owner.txt"), "5");
        EXPECT_FALSE(fs::exists(dir / "tavrino_ledger.db"));
        EXPECT_TRUE(fs::exists(dir / "attachments_u5" / "corp"));
        auto st = l.db().prepare("SELECT x FROM marker");
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.text(0), "legacy");
        // Uid 6 later: nothing left to move, a new empty book.
        l.bindOwner(6);
        EXPECT_FALSE(fs::exists(dir / "attachments_u6"));
        EXPECT_EQ(readText(dir / "tavrino_ledger_legacy_owner.txt"), "5");
    }
}

TEST(LedgerLifecycle, MarkerNamingAnotherAccountBlocksTakeOver) {
    TempDir dir;
    makeLegacyDb(dir / "tavrino_ledger.db");
    fs::create_directories(dir / "attachments");
    writeText(dir / "tavrino_ledger_legacy_owner.txt", "5");
    LocalLedger l(dir.str());
    l.bindOwner(6);
    EXPECT_TRUE(fs::exists(dir / "tavrino_ledger.db"));
    EXPECT_TRUE(fs::exists(dir / "attachments"));
    EXPECT_FALSE(fs::exists(dir / "attachments_u6"));
    // An unreadable marker counts as no owner: uid 6 may then claim it.
    writeText(dir / "tavrino_ledger_legacy_owner.txt", "abc");
    // The test removes uid 6's file and closes the connection so the next bind is a real open.
    // Without closeDatabase, rebinding the same uid would keep the current connection and not look
    // at the legacy book again.
    fs::remove(dir / "tavrino_ledger_u6.db");
    l.closeDatabase();
    l.bindOwner(6);
    EXPECT_FALSE(fs::exists(dir / "tavrino_ledger.db"));
    EXPECT_EQ(readText(dir / "tavrino_ledger_legacy_owner.txt"), "6");
}

TEST(LedgerLifecycle, ClearAllLocalDataWipesAndReopensEmpty) {
    TempDir dir;
    LocalLedger l(dir.str());
    EXPECT_THROW(l.clearAllLocalData(), LedgerError);
    l.bindOwner(3);
    l.db().exec("INSERT INTO local_companies(tax_id, company_name, created_at) VALUES('T1','A','x')");
    l.clearAllLocalData();
    auto st = l.db().prepare("SELECT COUNT(*) FROM local_companies");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.int64(0), 0);
    l.checkpointWal();
    l.closeDatabase();
    l.checkpointWal();  // closed: nothing, no error
    l.reopenDatabase();
    EXPECT_TRUE(l.isReady());
}

TEST(LedgerLifecycle, RemapAttachmentPaths) {
    struct Case {
        const char* path;
        const char* root;
        std::optional<std::string> want;
    };
    // The folder match ignores case and accepts "attachments" or "attachments_u" plus digits. What
    // follows it is appended to the root with '/' separators, and '.' and empty parts are dropped.
    // For example, "C:\\old\\Attachments\\corp\\p1\\a.pdf" with "/new" gives "/new/corp/p1/a.pdf",
    // and a trailing folder alone gives the root. Blank input, "attachments_u" without digits or
    // with trailing letters, and any '..' give nullopt.
    const Case cases[] = {
        {"C:\\old\\Attachments\\corp\\p1\\a.pdf", "/new", "/new/corp/p1/a.pdf"},
        {"/x/attachments/", "/new", "/new"},
        {"/x/attachments_u5/corp/a.pdf", "/new", "/new/corp/a.pdf"},
        {"C:\\Users\\a\\ATTACHMENTS_U12\\corp\\a.pdf", "/new", "/new/corp/a.pdf"},
        {"/x/attachments_u/corp/a.pdf", "/new", std::nullopt},
        {"/x/attachments_u5x/corp/a.pdf", "/new", std::nullopt},
        {"/x/attachments_backup/attachments_u7/corp/a.pdf", "/new", "/new/corp/a.pdf"},
        {"  ", "/new", std::nullopt},
        {"/x/attachments/corp//./a.pdf", "/new", "/new/corp/a.pdf"},
        {"/x/attachments/../../etc/passwd", "/new", std::nullopt},
        {"/x/attachments/corp/../a.pdf", "/new", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(LocalLedger::remapAttachmentsPath(c.path, c.root), c.want) << c.path;
}

TEST(LedgerLifecycle, RemapStoredPathsCountsRewrittenRows) {
    TempDir dir;
    LocalLedger l(dir.str());
    l.bindOwner(1);
    auto& d = l.db();
    d.exec("INSERT INTO local_vouchers(tax_id, period, voucher_no, date_record, created_at, attachment_path) VALUES"
           "('T','2024-01',1,'2024-01-01','x','D:\\old\\attachments\\T\\a.pdf'),"
           "('T','2024-01',2,'2024-01-01','x','/new/T/b.pdf'),"
           "('T','2024-01',3,'2024-01-01','x','')");
    d.exec("INSERT INTO local_invoices(tax_id, direction, period, invoice_date, invoice_no, created_at, pdf_path) "
           "VALUES('T',1,'2024-01','2024-01-01','N1','x','/a/attachments/T/inv.pdf')");
    // A blank root rewrites nothing. With "/new", one voucher path and the invoice pdf_path
    // change, giving 2; the voucher already under /new and the empty one are not counted, and a
    // second run returns 0.
    EXPECT_EQ(l.remapAttachmentAbsolutePaths("   "), 0);
    EXPECT_EQ(l.remapAttachmentAbsolutePaths("/new"), 2);
    auto st = d.prepare("SELECT attachment_path FROM local_vouchers ORDER BY id");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(0), "/new/T/a.pdf");
    EXPECT_EQ(l.remapAttachmentAbsolutePaths("/new"), 0);
}
