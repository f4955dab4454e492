// The per-month line sums kept beside the lines: every kind of write leaves them equal to what
// the lines give, and a file without them, without their stamp or with a missing trigger gets
// them rebuilt at open.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/ledger_fixture.h"
#include "core/ledger_seed.h"
#include "local/ledger_line_sums.h"
#include "local/local_data_backup.h"
#include "local/ledger_schema.h"
#include "local/ledger_statements_internal.h"
#include "models/posting_task.h"

namespace tavrino::test {
namespace {

using line_sums::Row;

// Every voucher here is written for this company. A second company, OTHER, appears only once raw
// SQL moves a voucher to it.
constexpr const char* kLineSumsTax = "91310000SUMS";

// The amount stays text, so forms like "12.345", which the single-line test counts as odd rather
// than as cents, reach the sums as written. Side 0 lands in debit cents, as that test checks.
LocalVoucherEntry sumsEntry(std::string code, std::string name, int64_t side, std::string amount) {
    LocalVoucherEntry e;
    e.class_id = std::move(code);
    e.class_name = std::move(name);
    e.class_side = side;
    e.amount = std::move(amount);
    return e;
}

// Renders rows one per line so a mismatch reads as a text diff. Each line holds tax id, month,
// class id/name, carry and audited flags, the line/nonzero/odd counts, then debit:credit cents.
std::string show(const std::vector<Row>& rows) {
    std::string s;
    for (const auto& r : rows)
        s += r.taxId + " " + r.period + " " + r.classId + "/" + r.className + " c" + std::to_string(r.carry) + " a" +
             std::to_string(r.audited) + " n" + std::to_string(r.lines) + "/" + std::to_string(r.nonzero) + "/" +
             std::to_string(r.odd) + " " + std::to_string(r.debitCents) + ":" + std::to_string(r.creditCents) + "\n";
    return s;
}

class LineSumsTest : public LedgerTest {
protected:
    sql::Database& d() { return ledger->db(); }
    // The kept sums must equal a recount from the lines, every line must still have its key, and
    // the kept cash flows must hold as well.
    void expectKept(const std::string& what) {
        const auto kept = line_sums::storedRows(d());
        const auto lines = line_sums::rowsFromLines(d());
        EXPECT_EQ(show(kept), show(lines)) << "after: " << what;
        EXPECT_TRUE(line_sums::lineKeysHold(d())) << "after: " << what;
        expectKeptCashFlows(what);
    }
    // Every kept month's cash flows are what its lines give now, and the statements read from
    // them are those of a pass over the lines; then every month of 2023 and 2024 is kept again,
    // so that the next write meets kept months.
    void expectKeptCashFlows(const std::string& what) {
        // Each kept month is recounted from the lines for that single period and compared with
        // what is stored.
        for (const auto& m : line_sums::storedCashFlows(d())) {
            const auto now = stmt::cashFlowsFromLines(d(), m.taxId, {m.period});
            EXPECT_EQ(now.front().flows, m.flows) << "after: " << what << ", " << m.taxId << " " << m.period;
        }
        // Deleting this company's kept months forces the second statement to read the lines. Equal
        // ytd and period amounts on every row then show that the kept months gave the same
        // statement.
        for (const std::string tax : {kLineSumsTax, "OTHER"}) {
            const auto kept = ledger->buildCashFlowStatement("2024-12", ReportGranularity::year, tax);
            d().prepare("DELETE FROM local_line_sums_cash_flows WHERE tax_id = ?").bind(1, tax).exec();
            const auto fromLines = ledger->buildCashFlowStatement("2024-12", ReportGranularity::year, tax);
            ASSERT_EQ(kept.lines.size(), fromLines.lines.size());
            for (size_t i = 0; i < kept.lines.size(); ++i) {
                EXPECT_EQ(kept.lines[i].ytdAmount, fromLines.lines[i].ytdAmount) << what << " " << tax << " row " << i;
                EXPECT_EQ(kept.lines[i].periodAmount, fromLines.lines[i].periodAmount) << what << " " << tax << " row " << i;
            }
        }
    }
    // Reads column 0 of the first row; here it only serves COUNT queries.
    int64_t scalar(const std::string& q) {
        auto st = d().prepare(q);
        st.step();
        return st.int64(0);
    }
    // Posts a manual voucher dated the 5th of the month. Later edits, trashing and raw updates
    // address the voucher by the returned id.
    int64_t manual(const std::string& period, std::vector<LocalVoucherEntry> lines, const std::string& summary = "业务") {
        return ledger->createManualVoucher(kLineSumsTax, period, period + "-05", summary, lines, "tester");
    }
};

TEST_F(LineSumsTest, EveryKindOfWriteKeepsTheSumsEqualToTheLines) {
    ledger->upsertCompany("测试公司", kLineSumsTax);
    int64_t a = 0, b = 0, c = 0;
    // The writes run in listed order, and each relies on the state the earlier ones left. a, b and
    // c come from create, restore needs the trash step, reopen follows close, and the raw SQL
    // writes act on whatever rows remain. The sums are checked after every write.
    const std::vector<std::pair<std::string, std::function<void()>>> writes = {
        {"create",
         [&] {
             a = manual("2024-01", {sumsEntry("1002", "银行存款", 0, "1000.00"), sumsEntry("6001", "主营业务收入", 1, "1,000")});
             // Both lines of b carry 12.345. The single-line test shows that three decimals count
             // as odd, not as cents, so this voucher feeds the odd counts.
             b = manual("2024-01", {sumsEntry("6602", "管理费用", 0, "12.345"), sumsEntry("1002", "银行存款", 1, "12.345")});
             c = manual("2024-02", {sumsEntry("6602", "管理费用", 0, "0.10"), sumsEntry("1001", "库存现金", 1, "0.1")});
         }},
        {"edit",
         [&] {
             ledger->updateVoucher(a, "2024-01-06", "改",
                                   {sumsEntry("1002", "银行存款-工行", 0, "800.5"), sumsEntry("6001", "主营业务收入", 1, "800.50")},
                                   "tester");
         }},
        {"audit", [&] { ledger->setVoucherAudit(a, 1, "tester"); }},
        {"unaudit", [&] { ledger->setVoucherAudit(a, 0, "tester"); }},
        {"trash", [&] { ledger->moveVoucherToTrash(b, "tester"); }},
        {"restore", [&] { ledger->restoreVoucherFromTrash(b, "tester"); }},
        {"purge",
         [&] {
             ledger->moveVoucherToTrash(c, "tester");
             ledger->permanentlyDeleteVoucher(c, "tester");
         }},
        {"close", [&] { ledger->runMonthClose("2024-01", kLineSumsTax, true); }},
        {"reopen", [&] { ledger->reopenPeriod(kLineSumsTax, "2024-01"); }},
        {"depreciation",
         [&] {
             FixedAssetUpsert in;
             in.taxId = kLineSumsTax;
             in.categoryId = "office";
             in.name = "电脑";
             in.startUseDate = "2023-12-01";
             in.originalValue = 6000;
             in.usefulYears = 3;
             ledger->upsertFixedAsset(in);
             ledger->runMonthlyDepreciation("2024-03", kLineSumsTax);
         }},
        {"write-off",
         [&] {
             seedBankFlow(d(), kLineSumsTax, {.amount = 100, .date = "2024-04-10"});
             seedOpenItem(d(), kLineSumsTax, {.remaining = 300, .period = "2024-03", .expect = "2024-04"});
             // Writes off the bank flow of 100 dated 2024-04-10 against the open item with 300
             // remaining from 2024-03. Whatever that posts must show up in the sums.
             ledger->writeOffBankFlow(ledger->listBankFlows("", kLineSumsTax).front(), ledger->listOpenItems(kLineSumsTax, true).front());
         }},
        {"import",
         [&] {
             PostingTaskDetail t;
             t.posting_id = "P1";
             t.tax_id = kLineSumsTax;
             t.status = kPostingSucceeded;
             t.summary = "采购";
             for (auto [code, name, side] : {std::tuple{"5602", "管理费用", 0}, std::tuple{"1002001", "银行存款-工商银行", 1}}) {
                 PostingEntry e;
                 e.class_id = code;
                 e.class_name = name;
                 e.class_side = side;
                 e.amount = "66.60";
                 e.date_record = "2024-05-10";
                 t.entries.push_back(e);
             }
             // Two 66.60 lines, 5602 on debit and 1002001 on credit, are imported into 2024-05.
             // The later raw delete of 2024-05 vouchers targets this one ahead of its lines.
             ASSERT_TRUE(ledger->materializeVoucherFromPosting(t, "2024-05").created);
         }},
        // Writers outside the ledger's own calls: any SQL on the tables.
        {"line amount and side", [&] { d().exec("UPDATE local_voucher_entries SET amount = '7.7', class_side = 1 - class_side WHERE line_no = 1"); }},
        {"line code and name", [&] { d().exec("UPDATE local_voucher_entries SET class_id = '1122', class_name = '' WHERE class_id = '6001'"); }},
        {"line moved to another voucher",
         [&] { d().prepare("UPDATE local_voucher_entries SET voucher_id = ? WHERE voucher_id = ?").bindAll(b, a).exec(); }},
        {"voucher month and company",
         [&] { d().prepare("UPDATE local_vouchers SET period = '2023-12', tax_id = 'OTHER' WHERE id = ?").bind(1, b).exec(); }},
        {"summary becomes a carry-over",
         [&] { d().exec("UPDATE local_vouchers SET resume = '月末损益结转（补）' WHERE tax_id = 'OTHER'"); }},
        {"odd amounts", [&] { d().exec("UPDATE local_voucher_entries SET amount = CASE id % 4 WHEN 0 THEN '+5' WHEN 1 THEN ' 3 ' WHEN 2 THEN 'abc' ELSE '-0.05' END"); }},
        {"line ids changed", [&] { d().exec("UPDATE local_voucher_entries SET id = id + 1000"); }},
        {"voided directly", [&] { d().exec("UPDATE local_vouchers SET voided = 1 WHERE tax_id = 'OTHER'"); }},
        {"live voucher deleted before its lines", [&] { d().exec("DELETE FROM local_vouchers WHERE period = '2024-05'"); }},
        {"lines deleted", [&] { d().exec("DELETE FROM local_voucher_entries WHERE line_no = 2"); }},
    };
    for (const auto& [what, write] : writes) {
        write();
        expectKept(what);
    }
    // Some sums rows survive the final deletes, so the last checks compared non-empty data.
    EXPECT_GT(scalar("SELECT COUNT(*) FROM local_line_sums"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM local_line_sums_cash_flows"), 48);  // two companies, 24 months
}

TEST_F(LineSumsTest, PlainCentsAreSummedExactlyAndEverythingElseIsLeftToTheReaders) {
    // The voucher has no lines. Each case inserts its one line directly, so only the triggers can
    // have filled the sums.
    const int64_t v = seedVoucher(d(), kLineSumsTax, SeedVoucher("2024-03", 1, "", "", {}));
    // Plain cents here means an optional '-', digits and at most two decimals, up to
    // 9999999999999.99, while 10000000000000 is not plain. So "-12.34" gives -1234 and "12.3"
    // gives 1230. "+5", " 5", "5.", ".5", "1e3", "1,000.00" and full-width digits count as odd.
    const std::vector<std::pair<std::string, std::optional<int64_t>>> amounts = {
        {"1000", 100000},   {"0.1", 10},        {"-12.34", -1234},     {"007.50", 750}, {"9999999999999.99", 999999999999999},
        {"0", 0},           {"-0.00", 0},       {"1,000.00", {}},      {"12.345", {}},  {"+5", {}},
        {" 5", {}},         {"5.", {}},         {".5", {}},            {"1e3", {}},     {"abc", {}},
        {"", {}},           {"-", {}},          {"10000000000000", {}}, {"１２", {}},    {"1.2.3", {}},
        {"12.3", 1230},     {"1-2", {}},        {"--5", {}},            {"-.5", {}},     {"5-", {}},
    };
    for (const auto& [text, cents] : amounts) {
        d().exec("DELETE FROM local_voucher_entries");
        d().prepare("INSERT INTO local_voucher_entries (voucher_id, tax_id, line_no, class_id, class_name, class_side, "
                    "amount) VALUES (?, ?, 1, '1002', '银行存款', 0, ?)")
            .bindAll(v, std::string(kLineSumsTax), text)
            .exec();
        // Reading storedRows right after a raw INSERT shows what the triggers alone left.
        const auto rows = line_sums::storedRows(d(), kLineSumsTax);
        ASSERT_EQ(rows.size(), 1u) << text;
        // Odd lines add no cents and are not nonzero. A plain zero such as "-0.00" is neither odd
        // nor nonzero.
        EXPECT_EQ(rows[0].odd, cents ? 0 : 1) << text;
        EXPECT_EQ(rows[0].debitCents, cents.value_or(0)) << text;
        EXPECT_EQ(rows[0].nonzero, cents.value_or(0) != 0 ? 1 : 0) << text;
        // The builders' reader takes the same texts as cents, and the rebuild sums with it.
        int64_t read = 0;
        // plainCents must agree with the triggers on which texts are cents and on their value.
        EXPECT_EQ(stmt::plainCents(text, read), cents.has_value()) << text;
        if (cents) {
            EXPECT_EQ(read, *cents) << text;
        }
        // The rebuild from the lines must produce exactly the row the triggers kept.
        EXPECT_EQ(line_sums::rowsFromLines(d(), kLineSumsTax), rows) << text;
    }
}

class LineSumsFileTest : public LedgerTest {
protected:
    // Adds three balanced vouchers, January to March 2024, of 10.01, 10.02 and 10.03, with 1002 on
    // debit and 6001 on credit.
    void seedSome() {
        for (int m = 1; m <= 3; ++m)
            seedVoucher(ledger->db(), kLineSumsTax,
                        SeedVoucher("2024-0" + std::to_string(m), 1, "", "业务",
                                    {SeedLine("1002", "银行存款", 0, "10.0" + std::to_string(m)),
                                     SeedLine("6001", "主营业务收入", 1, "10.0" + std::to_string(m))}));
    }
    // Opens the file outside the ledger, as another build would, and runs `sqlText` on it.
    void onFile(const std::string& sqlText) {
        // The ledger's connection closes first so the outside one works on the file alone, and the
        // reopen in expectRebuilt then sees its changes.
        ledger->closeDatabase();
        sql::Database d;
        d.open(ledger->databaseFilePath());
        d.exec(sqlText);
    }
    void expectRebuilt(const std::string& what) {
        // The reopen is where stale or missing sums must be noticed and rebuilt.
        ledger->reopenDatabase();
        // The first statement after the open keeps the months it reads, for the next damage.
        const auto shown = ledger->buildCashFlowStatement("2024-03", ReportGranularity::month, kLineSumsTax);
        for (const auto& m : line_sums::storedCashFlows(ledger->db()))
            EXPECT_EQ(stmt::cashFlowsFromLines(ledger->db(), m.taxId, {m.period}).front().flows, m.flows) << what;
        // The rebuild keeps every month that has lines, the statement the three it shows.
        auto later = ledger->db().prepare(
            "SELECT COUNT(*) FROM (SELECT DISTINCT tax_id, period FROM local_line_sums WHERE period > '2024-03')");
        ASSERT_TRUE(later.step());
        // Kept months are the three the statement showed plus every later month with sums. In the
        // first check, April's voucher makes that 3 + 1.
        EXPECT_EQ(line_sums::storedCashFlows(ledger->db()).size(), 3u + static_cast<size_t>(later.int64(0))) << what;
        EXPECT_TRUE(line_sums::isCurrent(ledger->db())) << what;
        const auto kept = line_sums::storedRows(ledger->db());
        EXPECT_EQ(show(kept), show(line_sums::rowsFromLines(ledger->db()))) << what;
        EXPECT_FALSE(kept.empty()) << what;
        EXPECT_TRUE(line_sums::lineKeysHold(ledger->db())) << what;
    }
};

TEST_F(LineSumsFileTest, AFileWithoutTrustworthySumsGetsThemRebuiltAtOpen) {
    seedSome();
    // An older build's file: no sums at all, and lines written after they went.
    ledger->closeDatabase();
    {
        sql::Database d;
        d.open(ledger->databaseFilePath());
        // strip drops the sums, yet the check below shows the schema version stays at 20. The open
        // therefore cannot rely on the version to find them missing.
        line_sums::strip(d);
        seedVoucher(d, kLineSumsTax, SeedVoucher("2024-04", 1, "", "", {SeedLine("1001", "库存现金", 0, "5")}));
        EXPECT_EQ(d.userVersion(), 20);
    }
    expectRebuilt("no sums");

    // Each damage either loses the stamp or its format, or breaks a table or trigger and then
    // writes, so the kept sums no longer match the lines. For example, "stamp gone" also sets
    // every debit_cents to 1. Each damage runs on the file the previous rebuild left.
    const std::vector<std::pair<std::string, std::string>> damages = {
        {"stamp gone", "DELETE FROM local_line_sums_stamp; UPDATE local_line_sums SET debit_cents = 1"},
        {"stamp of another format", "UPDATE local_line_sums_stamp SET format = 99; DELETE FROM local_line_sums"},
        // A build that makes the lines table anew loses its triggers; its writes then miss the sums.
        {"line table made anew",
         "CREATE TABLE t AS SELECT * FROM local_voucher_entries; DROP TABLE local_voucher_entries; "
         "CREATE TABLE local_voucher_entries AS SELECT * FROM t; DROP TABLE t; "
         "UPDATE local_voucher_entries SET amount = '1'"},
        {"trigger altered",
         "DROP TRIGGER local_line_sums_voucher_delete; CREATE TRIGGER local_line_sums_voucher_delete BEFORE DELETE ON "
         "local_vouchers BEGIN SELECT 1; END; DELETE FROM local_vouchers WHERE period = '2024-01'"},
        {"table made anew", "DROP TABLE local_line_sums; CREATE TABLE local_line_sums (x)"},
        {"cash-flow trigger gone, then a line changed under kept flows",
         "DROP TRIGGER local_line_sums_cash_flows_line_update; UPDATE local_voucher_entries SET amount = '2'"},
        {"line keys emptied", "DELETE FROM local_line_sums_stamp; DELETE FROM local_line_sums_line_keys"},
        {"line key trigger gone, then a line added",
         "DROP TRIGGER local_line_sums_line_keys_line_insert; INSERT INTO local_voucher_entries (voucher_id, tax_id, "
         "line_no, class_id, class_name, class_side, amount) SELECT id, tax_id, 9, '1001', '', 0, '1' FROM "
         "local_vouchers LIMIT 1"},
        {"kept cash flows made anew", "DROP TABLE local_line_sums_cash_flows; CREATE TABLE local_line_sums_cash_flows (x)"},
        {"sums of the first format, read through a view",
         "UPDATE local_line_sums_stamp SET format = 1; CREATE VIEW local_line_sum_rows AS SELECT 1"},
    };
    for (const auto& [what, sqlText] : damages) {
        onFile(sqlText);
        expectRebuilt(what);
    }
    // The file keeps the version every build of it expects, and nothing of the first format.
    EXPECT_EQ(ledger->db().userVersion(), LocalLedger::kSchemaVersion);
    // The view made by the last damage must be gone after its rebuild.
    auto views = ledger->db().prepare("SELECT COUNT(*) FROM sqlite_master WHERE type = 'view'");
    ASSERT_TRUE(views.step());
    EXPECT_EQ(views.int64(0), 0);
}

TEST_F(LineSumsFileTest, FillingTheSumsOfABigFileTellsHowFarItHasCome) {
    // A file of another build with 160,000 lines, written without triggers.
    ledger->closeDatabase();
    {
        sql::Database d;
        d.open(ledger->databaseFilePath());
        line_sums::strip(d);
        // Creates 40000 vouchers, spread over 2024-01 to 2024-09 by 1 + i % 9, each with four
        // lines. Two lines per voucher are debit and two credit, since class_side is k.no > 2, for
        // 160,000 lines in all.
        d.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
               "INSERT INTO local_vouchers (tax_id, period, voucher_no, date_record, created_at) "
               "SELECT '91310000SUMS', '2024-0' || (1 + i % 9), i, '2024-01-01', 'x' FROM n");
        d.exec("INSERT INTO local_voucher_entries (voucher_id, tax_id, line_no, class_id, class_name, class_side, amount) "
               "SELECT v.id, v.tax_id, k.no, k.code, '', k.no > 2, '1.00' FROM local_vouchers v, (SELECT 1 AS no, "
               "'1002' AS code UNION ALL SELECT 2, '6602' UNION ALL SELECT 3, '6001' UNION ALL SELECT 4, '2221') k");
    }
    std::vector<int> told;
    // The callback records every percentage the open reports, in order.
    ledger->setOpenProgress([&](int p) { told.push_back(p); });
    ledger->reopenDatabase();
    ASSERT_FALSE(told.empty());
    // The reports must never go back and must end at 100. At least one value must fall strictly
    // between 0 and 50 and another between 50 and 100.
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    EXPECT_EQ(told.back(), 100);
    EXPECT_TRUE(std::any_of(told.begin(), told.end(), [](int p) { return p > 0 && p < 50; })) << told.size();
    EXPECT_TRUE(std::any_of(told.begin(), told.end(), [](int p) { return p > 50 && p < 100; })) << told.size();
    EXPECT_TRUE(line_sums::lineKeysHold(ledger->db()));
    // A file whose sums are current is opened without a word.
    told.clear();
    ledger->closeDatabase();
    ledger->reopenDatabase();
    EXPECT_TRUE(told.empty());
}

TEST_F(LineSumsFileTest, ABackupLeavesWithoutTheSumsAndGetsThemBackWhenRestored) {
    seedSome();
    // The sums as they stand before the export are what the restore must bring back.
    const auto want = line_sums::storedRows(ledger->db());
    const std::string package = (dir / "all.tbak").string();
    LocalDataBackup(*ledger, dir / "work").exportBackup("", "", package);
    // Restored over books that lost their sums meanwhile.
    ledger->db().exec("DELETE FROM local_line_sums");
    LocalDataBackup(*ledger, dir / "work").restoreBackup(package);
    ASSERT_TRUE(ledger->isReady());
    EXPECT_TRUE(line_sums::isCurrent(ledger->db()));
    EXPECT_EQ(show(line_sums::storedRows(ledger->db())), show(want));
}

TEST_F(LineSumsFileTest, AnOlderBuildWritingIntoTheFileKeepsTheSumsThroughTheTriggersInIt) {
    seedSome();
    // No code of ours runs: plain SQL as any build or tool writes it.
    onFile("INSERT INTO local_vouchers (tax_id, period, voucher_no, date_record, created_at) "
           "VALUES ('91310000SUMS', '2024-02', 9, '2024-02-02', 'x');"
           "INSERT INTO local_voucher_entries (voucher_id, tax_id, line_no, class_id, class_name, class_side, amount) "
           "VALUES (last_insert_rowid(), '91310000SUMS', 1, '1002', '银行存款', 1, '3.30');"
           "UPDATE local_vouchers SET voided = 1 WHERE period = '2024-01'");
    // The raw writes add a February credit of 3.30 and void January's voucher. After the reopen,
    // the kept rows must equal a recount from the lines.
    ledger->reopenDatabase();
    const auto kept = line_sums::storedRows(ledger->db(), kLineSumsTax);
    EXPECT_EQ(show(kept), show(line_sums::rowsFromLines(ledger->db(), kLineSumsTax)));
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.front().period, "2024-02");  // January went with its voided voucher
}

// checkLineSums returns true when the sums agree. It returns false when it finds a disagreement
// and mends it, so the next call returns true.
TEST_F(LineSumsFileTest, TheHealthCheckFindsAndMendsSumsThatDisagreeWithTheLines) {
    seedSome();
    EXPECT_TRUE(ledger->checkLineSums());
    // Raising one February credit by a single cent is enough to make the check fail.
    ledger->db().exec("UPDATE local_line_sums SET credit_cents = credit_cents + 1 WHERE period = '2024-02'");
    EXPECT_FALSE(ledger->checkLineSums());
    EXPECT_EQ(show(line_sums::storedRows(ledger->db())), show(line_sums::rowsFromLines(ledger->db())));
    EXPECT_TRUE(ledger->checkLineSums());
    // A line's key lost: the book of its subject would miss the line.
    ledger->db().exec("DELETE FROM local_line_sums_line_keys WHERE period = '2024-03'");
    EXPECT_FALSE(ledger->checkLineSums());
    EXPECT_TRUE(line_sums::lineKeysHold(ledger->db()));
    // The book of 1002 for March is read through the mended keys before the check passes again.
    EXPECT_EQ(ledger->detailLedger("1002", {"2024-03"}, kLineSumsTax).size(), 4u);
    EXPECT_TRUE(ledger->checkLineSums());
}

}  // namespace
}  // namespace tavrino::test
