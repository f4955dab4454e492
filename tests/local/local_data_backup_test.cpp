/*
 * Tests exporting a ledger owner's books to a zip package (manifest, database copy, attachment
 * files) and restoring one, including refusal of broken or hostile packages and recovery when a
 * restore is cut short at each step of its file swap. Small helpers write zips with libzip, read
 * them back and hash whole folder trees, so "nothing changed" is one map comparison. BackupTest
 * gives each test a temporary folder holding owner 7's books (two companies, three attachment
 * files). RestoreKillTest adds a package and the expected old and new attachment trees, and kills
 * restores in forked children. The restore_swap step and move hooks are global, so each test
 * clears them after use.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <random>

#include <filesystem>
#include <fstream>
#include <map>

#include "core/fake_data_protector.h"
#include "core/temp_dir.h"
#include "local/local_data_backup.h"
#include "local/ledger_line_sums.h"
#include "local/ledger_restore_swap.h"
#include "local/local_ledger.h"
#include "util/errors.h"
#include "util/json.h"
#include "util/sha256.h"
#include "util/text.h"

using namespace tavrino;
using tavrino::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes; when the file cannot be opened the stream fails and the result is
// empty.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
// Parent folders are created first, and trunc makes the write replace any earlier contents.
void writeFile(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << s;
}

// Every file below a folder with the digest of its bytes, and every folder: "nothing changed" is one comparison.
std::map<std::string, std::string> treeOf(const fs::path& dir) {
    std::map<std::string, std::string> out;
    // A missing folder gives an empty map, so a tree that was removed compares equal to one that
    // never existed.
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        // Keys are generic paths relative to dir, such as "S9/p/s.pdf".
        const std::string rel = e.path().lexically_relative(dir).generic_string();
        // Folders map to "<dir>", regular files to the SHA-256 of their bytes, and anything else
        // (a fifo, a dangling link) to "<other>".
        out[rel] = e.is_directory() ? "<dir>" : e.is_regular_file() ? sha256Hex(readFile(e.path())) : "<other>";
    }
    return out;
}

// An entry to put in a hand-built zip: its name, its contents, and whether it is a file, a folder
// or a symbolic link whose contents are the link target.
struct ZEntry {
    std::string name;
    std::string bytes;
    enum Kind { File, Folder, Link } kind = File;
};

// Adds the entries in order; with store set, file entries are left uncompressed so their bytes
// appear literally in the archive and can be altered afterwards.
void writeZip(const fs::path& path, const std::vector<ZEntry>& entries, bool store = false) {
    int err = 0;
    // ZIP_TRUNCATE replaces an archive already at the path.
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    for (const auto& e : entries) {
        zip_int64_t idx = -1;
        if (e.kind == ZEntry::Folder) {
            idx = zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // libzip reads this buffer only when the archive is closed, and the entries outlive
            // the zip_close below.
            zip_source_t* src = zip_source_buffer(za, e.bytes.data(), e.bytes.size(), 0);
            idx = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
            // idx is used before the check below, so a failed add passes -1 here before the
            // assertion reports it.
            if (store) zip_set_file_compression(za, idx, ZIP_CM_STORE, 0);
        }
        ASSERT_GE(idx, 0) << e.name << " " << zip_strerror(za);
        // Unix file mode sits in the high 16 bits of the external attributes; S_IFLNK marks the
        // entry as a symbolic link.
        if (e.kind == ZEntry::Link)
            zip_file_set_external_attributes(za, idx, 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
    }
    // Nothing is written to disk before zip_close succeeds.
    ASSERT_EQ(zip_close(za), 0);
}

// Reads every entry into a map keyed by entry name, and expects each one to be deflated, as the
// exporter's packages are.
std::map<std::string, std::string> readZip(const fs::path& path) {
    std::map<std::string, std::string> out;
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
    EXPECT_NE(za, nullptr);
    if (!za) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, i, 0, &st);
        EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE) << st.name;
        // The buffer is sized from the uncompressed size the archive declares.
        std::string bytes(st.size, '\0');
        zip_file_t* f = zip_fopen_index(za, i, 0);
        zip_fread(f, bytes.data(), bytes.size());
        zip_fclose(f);
        out[zip_get_name(za, i, 0)] = bytes;
    }
    // Opened read-only, so the archive is discarded rather than closed.
    zip_discard(za);
    return out;
}

// The tables whose rows belong to one company through tax_id; the one-company export test expects
// each to hold T1's rows and nothing else.
const std::vector<std::string> kCompanyTables = {
    "local_companies",       "local_todos",           "local_posting_tasks",       "local_vouchers",
    "local_voucher_entries", "local_periods",         "local_bank_flows",          "local_audit_logs",
    "local_invoices",        "local_year_closes",     "local_fixed_assets",        "local_asset_depreciations",
    "local_bank_receipts",   "local_company_subjects", "local_open_items",         "local_opening_balances",
    "local_declare_reports", "local_iit_employees",   "local_declare_partners",
};

// Returns the first column of the first row; a query that yields no row fails the test.
int64_t scalar(sql::Database& d, const std::string& sqlText) {
    auto st = d.prepare(sqlText);
    EXPECT_TRUE(st.step()) << sqlText;
    return st.int64(0);
}
std::string scalarText(sql::Database& d, const std::string& sqlText) {
    auto st = d.prepare(sqlText);
    EXPECT_TRUE(st.step()) << sqlText;
    return st.text(0);
}

// A voucher with two lines that balance unless `credit` says otherwise.
void addVoucher(LocalLedger& l, const std::string& tax, int no, const std::string& attachment,
                const std::string& credit = "100") {
    // The voucher is in period 2024-01 and stores the attachment path as given.
    l.db()
        .prepare("INSERT INTO local_vouchers(tax_id, period, voucher_no, date_record, created_at, attachment_path) "
                 "VALUES(?,'2024-01',?,'2024-01-01','x',?)")
        .bindAll(tax, no, attachment)
        .exec();
    // The new voucher's row id ties both lines to it.
    const int64_t id = l.db().lastInsertRowId();
    auto line = l.db().prepare(
        "INSERT INTO local_voucher_entries(voucher_id, tax_id, line_no, class_id, class_name, class_side, amount, resume) "
        "VALUES(?,?,?,?,'',?,?,'')");
    line.bindAll(id, tax, 1, std::string("1001"), 0, std::string("100")).exec();
    // Reset before rebinding so the one statement inserts the second line.
    line.reset();
    line.bindAll(id, tax, 2, std::string("6001"), 1, credit).exec();
}

// Each test gets a fresh temporary folder: support holds the live books, work is the folder the
// backup stages in, and dir also receives the packages the tests build.
class BackupTest : public ::testing::Test {
protected:
    // work must exist and start empty, because several tests expect it empty again after an export
    // or restore.
    void SetUp() override {
        fs::create_directories(work);
        root = support / "attachments_u7";
        // The fixture's live ledger stays open through each BackupTest test.
        ledger = oldBooks(support);
    }

    // Owner 7's books: two companies, one document each and a picture.
    std::unique_ptr<LocalLedger> oldBooks(const fs::path& supportDir) {
        // Owner 7's files are named after the owner, as the attachments_u7 folder shows.
        auto l = makeLedger(supportDir, 7);
        l->upsertCompany("甲公司", "T1", CompanyFields{});
        l->upsertCompany("乙公司", "T2", CompanyFields{});
        const fs::path r = supportDir / "attachments_u7";
        // The stored paths are absolute paths under this computer's attachment root, which a
        // restore elsewhere must rewrite.
        addVoucher(*l, "T1", 1, (r / "T1/p1/a.pdf").string());
        addVoucher(*l, "T2", 1, (r / "T2/p2/b.pdf").string());
        writeFile(r / "T1/p1/a.pdf", "pdf-a");
        // Z.png is named by no voucher but lies in the company's folder, and exports still include
        // it.
        writeFile(r / "T1/p1/Z.png", "png-z");
        writeFile(r / "T2/p2/b.pdf", "pdf-b");
        return l;
    }

    // Every ledger the fixture makes shares the one fake protector; bindOwner picks the owner
    // whose books the ledger opens.
    std::unique_ptr<LocalLedger> makeLedger(const fs::path& dirPath, int64_t uid) {
        auto l = std::make_unique<LocalLedger>(dirPath.string());
        l->setDataProtector(protector);
        l->bindOwner(uid);
        return l;
    }

    // A package built from parts, with a manifest that lists the given files truthfully.
    fs::path package(Json manifest, const std::string& db, std::vector<ZEntry> files = {}, bool list = true) {
        // Each listed file gets its path, the SHA-256 of its bytes and its size.
        Json listed = Json::array();
        for (const auto& f : files)
            listed.push_back({{"path", f.name}, {"sha256", sha256Hex(f.bytes)}, {"size", f.bytes.size()}});
        // A manifest that already names its files keeps them, and list=false leaves the list out,
        // so a test can declare files that differ from the entries.
        if (list && !manifest.contains("files")) manifest["files"] = listed;
        // The manifest and the database always come first, then the given files in order.
        std::vector<ZEntry> entries = {{"manifest.json", manifest.dump(2)}, {"tavrino_ledger.db", db}};
        entries.insert(entries.end(), files.begin(), files.end());
        // The counter gives each package a new name, so earlier packages in the same test stay
        // untouched.
        const fs::path p = dir / ("pkg_" + std::to_string(++packages) + ".tbak");
        writeZip(p, entries);
        return p;
    }
    static Json manifestFor(const std::string& db) {
        // The fields a restore needs at minimum; the digest makes the package vouch for exactly
        // these database bytes.
        return Json{{"format", "tavrino_local_backup"}, {"version", 1}, {"scope", "all"}, {"dbSha256", sha256Hex(db)}};
    }
    // The database of another account's books, with one voucher whose document lies in that
    // account's own attachment folder on another computer.
    std::string sourceDb() {
        // The books are made under a separate folder dir/other for owner 9.
        const fs::path other = dir / "other";
        auto l = makeLedger(other, 9);
        l->upsertCompany("源企业", "S9", CompanyFields{});
        // One Windows-style and one Linux-style absolute path from another computer; a restore is
        // expected to move both under the local root, which is why remappedCount is 2.
        addVoucher(*l, "S9", 1, "C:\\Users\\x\\AppData\\Tavrino\\attachments_u9\\S9\\p\\s.pdf");
        addVoucher(*l, "S9", 2, "/home/x/.local/share/Tavrino/attachments/S9/p/t.pdf");
        // Closed so the database file is complete before it is read as bytes.
        l->closeDatabase();
        {
            // As an export leaves it: without the line sums' triggers and view.
            sql::Database d;
            d.open((other / "tavrino_ledger_u9.db").string());
            // Opened again separately to strip the triggers and view from the file itself.
            line_sums::strip(d);
        }
        return readFile(other / "tavrino_ledger_u9.db");
    }
    // Opens a database file, runs the given SQL on it, closes it, and returns the file's bytes.
    static std::string dbWith(const fs::path& file, const std::string& sqlText) {
        {
            sql::Database d;
            d.open(file.string());
            // As any other program may write the file: the schema itself too.
            sqlite3_db_config(d.handle(), SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
            d.exec(sqlText);
        }
        // The inner scope closes the database before the file is read.
        return readFile(file);
    }

    // Expects the restore to throw LedgerError with this message, or with a message starting with
    // it when prefixOnly is set, and the whole temporary folder to hash the same afterwards.
    void expectRefused(const fs::path& pkg, const std::string& message, bool prefixOnly = false,
                       LocalDataBackup* backup = nullptr) {
        // The snapshot covers the live books, the packages and the work folder.
        const auto before = treeOf(dir.path());
        try {
            LocalDataBackup plain(*ledger, work);
            (backup ? *backup : plain).restoreBackup(pkg.string());
            // Reaching this line means the package was accepted, which is the failure.
            ADD_FAILURE() << "restored: " << message;
        } catch (const LedgerError& e) {
            // Prefix matching serves messages that end with a name the case does not control.
            if (prefixOnly)
                EXPECT_TRUE(startsWith(e.what(), message)) << e.what();
            else
                EXPECT_EQ(std::string(e.what()), message);
        }
        ledger->checkpointWal();
        EXPECT_EQ(treeOf(dir.path()), before) << message;  // live books, package, nothing new anywhere
        EXPECT_TRUE(fs::is_empty(work));
        // The two companies of owner 7 are still there.
        EXPECT_EQ(ledger->listCompanies().size(), 2u);
    }

    TempDir dir;
    fs::path support = dir / "support";
    // The folder the backup unpacks into and stages in; several tests expect it empty afterwards.
    fs::path work = dir / "work";
    // Set in SetUp to owner 7's attachment root, support/attachments_u7.
    fs::path root;
    std::shared_ptr<test::FakeDataProtector> protector = std::make_shared<test::FakeDataProtector>();
    std::unique_ptr<LocalLedger> ledger;
    // Counts packages made in one test, so each gets its own file name.
    int packages = 0;
};

// Checks the package name helpers: the file stem is trimmed, cut to 40 UTF-16 units and cleaned of
// characters file names cannot hold, and the suggested name joins a prefix, a scope and the local
// time.
TEST(BackupNames, StemStampAndExtension) {
    const std::string forty(40, 'a');
    // 41 characters cut to 40: the trailing b is dropped.
    EXPECT_EQ(LocalDataBackup::fileStem(forty + "b"), forty);
    // Spaces at either end are trimmed before the length is counted.
    EXPECT_EQ(LocalDataBackup::fileStem(" " + forty + " "), forty);
    EXPECT_EQ(LocalDataBackup::fileStem(std::string(41, 'x')).size(), 40u);
    std::string cjk;
    for (int i = 0; i < 41; ++i) cjk += "账";
    // The limit counts UTF-16 units, so 41 CJK characters, each one unit, come back as 40.
    EXPECT_EQ(utf16Length(LocalDataBackup::fileStem(cjk)), 40u);
    // Each of the nine characters Windows forbids in file names becomes an underscore.
    EXPECT_EQ(LocalDataBackup::fileStem("\\/:*?\"<>|"), "_________");
    // A name that is blank after trimming becomes the default company word.
    EXPECT_EQ(LocalDataBackup::fileStem("  "), "企业");
    EXPECT_EQ(LocalDataBackup::fileStem("a.b-c 公司"), "a.b-c 公司");

    const TimePoint t = fromLocal({2024, 3, 5, 9, 7, 8, 0});
    // A blank tax id means all companies, so the scope reads "全部" and the name 甲 is not used;
    // 9:07:08 prints as 090708.
    EXPECT_EQ(LocalDataBackup::suggestedFileName("甲", "  ", t), "岚舟账套备份_全部_20240305_090708.tbak");
    // The trimmed name is used with "/" replaced by "_", giving 甲_乙.
    EXPECT_EQ(LocalDataBackup::suggestedFileName(" 甲/乙 ", " T1 ", t), "岚舟账套备份_甲_乙_20240305_090708.tbak");
    // With a blank name the tax id stands in for it.
    EXPECT_EQ(LocalDataBackup::suggestedFileName("  ", "T1", t), "岚舟账套备份_T1_20240305_090708.tbak");

    // .tbak is appended unless the name already ends in it, in any case; x.zip becomes x.zip.tbak.
    EXPECT_EQ(LocalDataBackup::withPackageExtension("/d/x"), "/d/x.tbak");
    EXPECT_EQ(LocalDataBackup::withPackageExtension("/d/x.TBAK"), "/d/x.TBAK");
    EXPECT_EQ(LocalDataBackup::withPackageExtension("/d/x.zip"), "/d/x.zip.tbak");
    // Either .zip or .tbak, in any case, counts as a package; only the last extension is
    // considered.
    EXPECT_TRUE(LocalDataBackup::isPackageFileName("/d/a.ZIP"));
    EXPECT_TRUE(LocalDataBackup::isPackageFileName("/d/a.Tbak"));
    EXPECT_FALSE(LocalDataBackup::isPackageFileName("/d/a.tbak.txt"));
}

// A full export of the two companies has every attachment, a manifest whose fields and digests
// agree, and a protected password; restored for account 3 in another folder, it rewrites the
// stored paths under that account's root.
TEST_F(BackupTest, ExportOfAllIsAManifestedPackageThatRestoresElsewhere) {
    // A password an earlier version stored in the clear.
    ledger->db().exec("UPDATE local_companies SET tax_login_password = 'secret-pw' WHERE tax_id = 'T1'");
    const fs::path target = dir / "out" / "all.tbak";
    // A tax id that is blank after trimming exports all companies; the call returns the path it
    // wrote.
    EXPECT_EQ(LocalDataBackup(*ledger, work).exportBackup("", "  ", target.string()), target.string());
    // Nothing staged for the export is left in work.
    EXPECT_TRUE(fs::is_empty(work));

    const auto entries = readZip(target);
    std::vector<std::string> names;
    for (const auto& [n, _] : entries) names.push_back(n);
    // Entry names come out of the map in byte order; attachments keep their company and period
    // folders under attachments/.
    EXPECT_EQ(names, (std::vector<std::string>{"attachments/T1/p1/Z.png", "attachments/T1/p1/a.pdf",
                                               "attachments/T2/p2/b.pdf", "manifest.json", "tavrino_ledger.db"}));
    const std::string text = entries.at("manifest.json");
    // The manifest text is fixed down to its order and indentation: format, version and createdAt
    // come first, with two-space indents.
    EXPECT_TRUE(startsWith(text, "{\n  \"format\": \"tavrino_local_backup\",\n  \"version\": 1,\n  \"createdAt\": \""));
    const Json m = *parseJson(text);
    std::vector<std::string> keys;
    for (const auto& [k, _] : m.items()) keys.push_back(k);
    // The keys must appear in exactly this order.
    EXPECT_EQ(keys, (std::vector<std::string>{"format", "version", "createdAt", "scope", "dbFile", "dbSha256", "dbSize",
                                              "attachmentsRoot", "files", "fileCount", "totalBytes"}));
    EXPECT_EQ(m["scope"], "all");
    const std::string db = entries.at("tavrino_ledger.db");
    EXPECT_EQ(m["dbSha256"], sha256Hex(db));
    EXPECT_EQ(m["dbSize"], db.size());
    // Sorted by code units: upper-case "Z" before "a".
    EXPECT_EQ(m["files"][0]["path"], "attachments/T1/p1/Z.png");
    EXPECT_EQ(m["files"][1]["sha256"], sha256Hex("pdf-a"));
    EXPECT_EQ(m["fileCount"], 3);
    // 15 is the three attachments of 5 bytes each ("pdf-a", "png-z", "pdf-b") added to the
    // database size.
    EXPECT_EQ(m["totalBytes"], db.size() + 15);
    EXPECT_EQ(db.find("secret-pw"), std::string::npos);  // protected in the copy, not lingering in free pages
    EXPECT_EQ(ledger->listCompanies().size(), 2u);        // the live books are as they were

    // Restored under another account on another computer.
    TempDir elsewhere;
    // Owner 3 in a separate folder, so its root is attachments_u3.
    auto other = makeLedger(elsewhere.path(), 3);
    const auto r = LocalDataBackup(*other, work).restoreBackup(target.string());
    EXPECT_EQ(r.scope, "all");
    // Both vouchers' absolute paths were rewritten.
    EXPECT_EQ(r.remappedCount, 2);
    EXPECT_EQ(readFile(elsewhere / "attachments_u3/T2/p2/b.pdf"), "pdf-b");
    const auto companies = other->listCompanies();
    ASSERT_EQ(companies.size(), 2u);
    auto st = other->db().prepare("SELECT attachment_path FROM local_vouchers ORDER BY tax_id");
    ASSERT_TRUE(st.step());
    // Ordered by tax id, T1's voucher comes first and now points under the new owner's root.
    EXPECT_EQ(st.text(0), (elsewhere / "attachments_u3/T1/p1/a.pdf").string());
    // The plain password from the package's live copy is stored in protected form after the
    // restore.
    EXPECT_TRUE(startsWith(scalarText(other->db(), "SELECT tax_login_password FROM local_companies WHERE tax_id='T1'"),
                           "tvp1:"));
}

// One row per table and tax id (NULL where the column allows it), every required column filled.
void seedEveryTable(sql::Database& d, const std::vector<std::optional<std::string>>& taxIds) {
    // A running counter gives every filled column a distinct value, so unique columns do not clash
    // between rows.
    int n = 1000;
    for (const auto& table : kCompanyTables) {
        std::vector<std::pair<std::string, std::string>> required;  // column, type
        bool taxNullable = true;
        {
            auto st = d.prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)");
            st.bind(1, table);
            while (st.step()) {
                if (st.text(0) == "tax_id") {
                    // tax_id is always bound separately, so it is only noted whether it may be
                    // NULL.
                    taxNullable = st.int64(2) == 0;
                    continue;
                }
                // Primary key columns other than id are filled in too.
                const bool key = st.int64(4) != 0 && st.text(0) != "id";
                // Filled: NOT NULL columns with no default that are not part of the key, and the
                // key columns from the line above.
                if ((st.int64(2) != 0 && st.isNull(3) && st.int64(4) == 0) || key)
                    required.emplace_back(st.text(0), st.text(1));
            }
        }
        for (const auto& tax : taxIds) {
            // The NULL tax id is skipped for tables whose tax_id is NOT NULL.
            if (!tax && !taxNullable) continue;
            std::string cols = "tax_id", marks = "?";
            for (const auto& [c, _] : required) {
                cols += ", " + c;
                marks += ", ?";
            }
            // OR IGNORE drops a row that would break some other constraint instead of failing the
            // seed.
            auto ins = d.prepare("INSERT OR IGNORE INTO " + table + "(" + cols + ") VALUES(" + marks + ")");
            ins.bind(1, tax);
            int i = 1;
            for (const auto& [c, type] : required) {
                ++n;
                // Columns whose type names INT or REAL get the counter as a number; any other type
                // gets text such as "v1001".
                if (contains(asciiUpper(type), "INT") || contains(asciiUpper(type), "REAL"))
                    ins.bind(++i, static_cast<int64_t>(n));
                else
                    ins.bind(++i, "v" + std::to_string(n));
            }
            ins.exec();
        }
    }
}

// Exporting T1 alone keeps only T1's rows in each company table, keeps the shared base subjects
// whole, and leaves T2 in the live books.
TEST_F(BackupTest, OneCompanyExportHoldsOnlyThatCompany) {
    // Every company table gets a row for T1, one for T2 and, where allowed, one with no tax id.
    seedEveryTable(ledger->db(), {std::string("T1"), std::string("T2"), std::nullopt});
    // local_base_subjects has no company column, so the export copies it whole.
    ledger->db().exec("INSERT INTO local_base_subjects(class_id, class_level) VALUES('1001', 1), ('1002', 1)");
    const int64_t baseSubjects = scalar(ledger->db(), "SELECT COUNT(*) FROM local_base_subjects");
    ASSERT_GT(baseSubjects, 0);
    const fs::path target = dir / "one";
    // Name and tax id are trimmed before use; withPackageExtension turns dir/one into
    // dir/one.tbak.
    LocalDataBackup(*ledger, work).exportBackup(" 甲公司 ", " T1 ", LocalDataBackup::withPackageExtension(target.string()));
    const auto entries = readZip(dir / "one.tbak");
    const Json m = *parseJson(entries.at("manifest.json"));
    EXPECT_EQ(m["scope"], "company");
    EXPECT_EQ(m["taxId"], "T1");
    EXPECT_EQ(m["companyName"], "甲公司");
    // T1's two files, Z.png and a.pdf, sorted so a.pdf comes second.
    ASSERT_EQ(m["files"].size(), 2u);
    EXPECT_EQ(m["files"][1]["path"], "attachments/T1/p1/a.pdf");
    EXPECT_EQ(entries.count("attachments/T2/p2/b.pdf"), 0u);
    // 10 is the two 5-byte files of T1.
    EXPECT_EQ(m["totalBytes"], m["dbSize"].get<int64_t>() + 10);

    writeFile(dir / "copy.db", entries.at("tavrino_ledger.db"));
    sql::Database copy;
    copy.openReadOnly((dir / "copy.db").string());
    for (const auto& table : kCompanyTables) {
        // Neither T2's rows nor the rows with NULL tax id may remain.
        EXPECT_EQ(scalar(copy, "SELECT COUNT(*) FROM " + table + " WHERE tax_id IS NULL OR tax_id <> 'T1'"), 0)
            << table;
        EXPECT_GE(scalar(copy, "SELECT COUNT(*) FROM " + table + " WHERE tax_id = 'T1'"), 1) << table;
    }
    EXPECT_EQ(scalar(copy, "SELECT COUNT(*) FROM local_base_subjects"), baseSubjects);
    // The live books are not reduced by a one-company export.
    EXPECT_TRUE(ledger->getLocalCompany("T2"));
}

// T3 has no attachment folder; ".." and "." would name the support folder or the root itself if
// joined to it, so all three export no files.
TEST_F(BackupTest, OneCompanyWithoutFolderAndADotTaxIdListNoFiles) {
    for (const char* tax : {"T3", "..", "."}) {
        // The package names are x3 for T3, x2 for ".." and x1 for ".".
        const fs::path target = dir / (std::string("x") + (tax[0] == 'T' ? "3" : tax[1] ? "2" : "1") + ".tbak");
        LocalDataBackup(*ledger, work).exportBackup("", tax, target.string());
        const auto entries = readZip(target);
        const Json m = *parseJson(entries.at("manifest.json"));
        EXPECT_EQ(m["files"], Json::array()) << tax;
        EXPECT_EQ(m["fileCount"], 0);
        EXPECT_EQ(m["totalBytes"], m["dbSize"]);
        // Only the manifest and the database: nothing above or at the root is picked up.
        EXPECT_EQ(entries.size(), 2u) << tax;  // never the support folder above the root
        EXPECT_NE(entries.at("manifest.json").find("\"files\": []"), std::string::npos);
    }
}

// A failure on the way keeps an existing file at the target and leaves nothing beside it.
class FailingCopy : public LocalDataBackup {
public:
    using LocalDataBackup::LocalDataBackup;
    // The destination at which copyTree fails; copies to any other place go through.
    fs::path failInto;

protected:
    // Leaves a partly made folder before throwing, so the export's own cleanup of half-written
    // output is what empties it.
    void copyTree(const fs::path& from, const fs::path& to) override {
        if (to == failInto) {
            fs::create_directories(to / "half");
            throw std::runtime_error("复制附件失败");
        }
        LocalDataBackup::copyTree(from, to);
    }
};

// An export whose attachment copy fails rethrows that error, keeps the old package at the target
// and leaves work empty; exporting with no books bound reports a missing database and writes no
// file.
TEST_F(BackupTest, FailedExportKeepsTheOldFileAndMissingDatabaseIsTold) {
    const fs::path target = dir / "keep" / "b.tbak";
    writeFile(target, "old package");
    try {
        // Every copy of attachments fails at once.
        struct EveryCopy : LocalDataBackup {
            using LocalDataBackup::LocalDataBackup;
            void copyTree(const fs::path&, const fs::path&) override { throw std::runtime_error("复制附件失败"); }
        } b(*ledger, work);
        b.exportBackup("", "", target.string());
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "复制附件失败");
    }
    // The old package is byte for byte the same and nothing lies beside it.
    EXPECT_EQ(treeOf(dir / "keep"), (std::map<std::string, std::string>{{"b.tbak", sha256Hex("old package")}}));
    EXPECT_TRUE(fs::is_empty(work));

    TempDir empty;
    // No owner is bound and the folder is empty, so there is no database to back up.
    LocalLedger unbound(empty.str());
    try {
        LocalDataBackup(unbound, work).exportBackup("", "", (empty / "x.tbak").string());
        FAIL();
    } catch (const LedgerError& e) {
        EXPECT_STREQ(e.what(), "本地账套库不存在，无法备份");
    }
    // The refusal comes before a package file is made.
    EXPECT_FALSE(fs::exists(empty / "x.tbak"));
}

// Packages that are damaged, or whose entry names could reach outside the attachments folder or
// collide there, are refused with a message naming the entry, and leave every file as it was.
TEST_F(BackupTest, HostilePackagesAreRefusedAndTouchNothing) {
    const std::string db = sourceDb();
    const Json good = manifestFor(db);
    const std::string ok = good.dump(2);
    // Builds a valid manifest and database with extra entries appended, as a .zip.
    const auto withDb = [&](std::vector<ZEntry> extra) {
        std::vector<ZEntry> e = {{"manifest.json", ok}, {"tavrino_ledger.db", db}};
        e.insert(e.end(), extra.begin(), extra.end());
        const fs::path p = dir / ("z" + std::to_string(++packages) + ".zip");
        writeZip(p, e);
        return p;
    };

    expectRefused(dir / "missing.tbak", "备份文件不存在");
    {
        const fs::path valid = package(good, db);
        const std::string bytes = readFile(valid);
        // Half the package's bytes: the zip cannot be read at all.
        writeFile(dir / "short.tbak", bytes.substr(0, bytes.size() / 2));
        expectRefused(dir / "short.tbak", "备份包已损坏，无法读取");
    }
    {
        // A stored entry whose bytes were changed after its CRC was written.
        const fs::path p = dir / "crc.zip";
        // Stored uncompressed so the marker text appears literally in the archive and can be
        // altered without fixing the CRC.
        writeZip(p, {{"manifest.json", ok}, {"tavrino_ledger.db", db}, {"attachments/n.txt", "MARKER-1234"}}, true);
        std::string bytes = readFile(p);
        // Same length, so only the checksum reveals the change.
        bytes.replace(bytes.find("MARKER-1234"), 11, "MARKER-9999");
        writeFile(p, bytes);
        expectRefused(p, "备份包已损坏，无法读取");
    }
    expectRefused(withDb({{"../x.txt", "x"}}), "备份包含非法路径：../x.txt");
    // Backslash traversal, an absolute path, a drive-relative path, a UNC path, a colon stream
    // name, Windows device names in either case, traversal hidden after a folder, and an empty
    // name.
    for (const char* name : {"a\\..\\..\\x", "/abs/x", "C:x", "//h/s/x", "a.pdf:x", "attachments/CON.txt",
                             "attachments/lpt1", "attachments/a/../../x", ""}) {
        expectRefused(withDb({{name, "x"}}), "备份包含非法路径：", true);
    }
    // A link entry is refused even when its name lies under attachments.
    expectRefused(withDb({{"attachments/link", "/etc/passwd", ZEntry::Link}}), "备份包含非法路径：attachments/link");
    // A backslash and a slash name of the same file.
    expectRefused(withDb({{"attachments\\d.txt", "1"}, {"attachments/d.txt", "2"}}), "备份包含非法路径：", true);
    {
        // A control character (the writer refuses one, so it is put in afterwards).
        const fs::path p = withDb({{"attachments/aQ.txt", "1"}});
        writeFile(p, replaceAll(readFile(p), "aQ.txt", "a\x01.txt"));
        // The message shows the control character as "?".
        expectRefused(p, "备份包含非法路径：attachments/a?.txt");
    }
    // Two names of one file, a file where a folder is, a file where the attachments folder goes:
    // refused by the entry's name, never as a local disk failure.
    for (const auto& [entries, shown] : std::vector<std::pair<std::vector<ZEntry>, std::string>>{
             {{{"attachments/x.txt", "1"}, {"attachments/./x.txt", "2"}}, "attachments/./x.txt"},
             {{{"attachments/x.txt", "1"}, {"attachments//x.txt", "2"}}, "attachments//x.txt"},
             {{{"attachments/a", "1"}, {"attachments/a/b", "2"}}, "attachments/a/b"},
             {{{"attachments/a/b", "2"}, {"attachments/a", "1"}}, "attachments/a"},
             {{{"attachments/f", "", ZEntry::Folder}, {"attachments/f/g/", "", ZEntry::Folder},
               {"attachments/f/g", "1"}},
              "attachments/f/g"},
             {{{"attachments", "1"}}, "attachments"}}) {
        // The message names the later entry of each pair, the one that collides.
        expectRefused(withDb(entries), "备份包含非法路径：" + shown);
    }
    {
        // The same name twice, byte for byte.
        const fs::path p = withDb({{"attachments/dupA.txt", "1"}, {"attachments/dupB.txt", "2"}});
        // Renamed after writing, since the writer refuses two entries with one name; both now read
        // dupA, with the same length.
        writeFile(p, replaceAll(readFile(p), "dupB", "dupA"));
        expectRefused(p, "备份包含非法路径：attachments/dupA.txt");
    }
}

// Refuses packages whose manifest is missing, of another format or version, or whose database
// fails its digest, its schema checks against the current book version, its integrity check or its
// voucher balance; a manifest that lists absent, changed or out-of-place files is refused too.
TEST_F(BackupTest, PackagesThatAreNotOursOrDoNotHoldUpAreRefused) {
    const std::string db = sourceDb();
    const Json good = manifestFor(db);
    // Returns the good manifest with one key set, or removed when the value is a discarded Json.
    auto with = [&](const char* key, Json value) {
        Json m = good;
        if (value.is_discarded())
            m.erase(key);
        else
            m[key] = value;
        return m;
    };
    const Json gone(Json::value_t::discarded);
    {
        const fs::path p = dir / "nomanifest.zip";
        writeZip(p, {{"tavrino_ledger.db", db}});
        expectRefused(p, "不是有效的岚舟备份包（缺少 manifest）");
    }
    expectRefused(package(with("format", "other"), db), "不是岚舟本地账套备份包");
    expectRefused(package(with("format", gone), db), "不是岚舟本地账套备份包");
    expectRefused(package(with("version", 2), db), "备份格式版本不受支持（v2）");
    // A missing version is reported as v0.
    expectRefused(package(with("version", gone), db), "备份格式版本不受支持（v0）");
    {
        const fs::path p = dir / "nodb.zip";
        writeZip(p, {{"manifest.json", good.dump(2)}});
        expectRefused(p, "备份包缺少账套数据库");
    }
    // The database itself is whole; only the manifest's digest disagrees.
    expectRefused(package(with("dbSha256", sha256Hex("other")), db), "账套数据库校验失败，备份可能已损坏");

    // Databases that must not reach the live folder.
    const auto variant = [&](const std::string& name, const std::string& sqlText) {
        writeFile(dir / name, db);
        return dbWith(dir / name, sqlText);
    };
    std::string broken = db;
    // Overwrites 4 KiB in the middle with one repeated byte, so the integrity check fails.
    broken.replace(broken.size() / 2, 4096, std::string(4096, '\x5a'));
    const std::string bad = "备份包中的账套数据校验失败：";
    for (const auto& [bytes, message] : std::vector<std::pair<std::string, std::string>>{
             {variant("t.db", "CREATE TRIGGER t AFTER INSERT ON local_todos BEGIN DELETE FROM local_companies; END"),
              bad + "含有不属于账套的视图或触发器 t"},
             {variant("v.db", "CREATE VIEW v AS SELECT 1"), bad + "含有不属于账套的视图或触发器 v"},
             {variant("x.db", "CREATE TABLE evil_extra(a)"), bad + "含有不属于账套的数据表 evil_extra"},
             {variant("nv.db", "DROP TABLE local_vouchers"), bad + "缺少数据表 local_vouchers"},
             {variant("nl.db", "DROP TABLE local_voucher_entries"), bad + "缺少数据表 local_voucher_entries"},
             {variant("c.db", "ALTER TABLE local_todos ADD COLUMN evil TEXT"),
              bad + "数据表 local_todos 的结构与账套版本不符"},
             {variant("ui.db", "CREATE UNIQUE INDEX evil_unique ON local_vouchers(attachment_path)"),
              bad + "含有不属于账套的索引 evil_unique"},
             {variant("ri.db", "DROP INDEX idx_vouchers_tax_period; "
                               "CREATE UNIQUE INDEX idx_vouchers_tax_period ON local_vouchers(tax_id, period, voucher_no)"),
              bad + "索引 idx_vouchers_tax_period 的定义与账套版本不符"},
             {variant("ck.db", "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = substr(sql, 1, length(sql) - 2) "
                               "|| ', CHECK (voucher_no < 3))' WHERE name = 'local_vouchers'; PRAGMA writable_schema = OFF"),
              bad + "数据表 local_vouchers 的结构与账套版本不符"},
             {variant("old.db", "DROP TABLE local_posting_tasks; PRAGMA user_version = 19"),
              bad + "缺少数据表 local_posting_tasks"},
             {variant("u.db", "UPDATE local_voucher_entries SET amount = '90' WHERE line_no = 2 AND voucher_id = "
                              "(SELECT id FROM local_vouchers WHERE voucher_no = 2)"),
              bad + "企业 S9 2024-01 记-2 号凭证：借贷不平衡：借 100.00 / 贷 90.00"},
             {variant("one.db", "DELETE FROM local_voucher_entries WHERE line_no = 2"),
              bad + "企业 S9 2024-01 记-1 号凭证：凭证须至少有一行借方和一行贷方"},
             {variant("z.db", "PRAGMA user_version = 0"), bad + "账套版本无效"},
             {broken, bad + "数据库文件已损坏（完整性检查未通过）"},
             {"not a database at all", bad + "不是有效的账套数据库"},
             {variant("n.db", "PRAGMA user_version = 21"), "备份账套版本较新，请升级客户端后再恢复"}}) {
        // The manifest is made for the changed bytes, so the digest passes and the refusal comes
        // from the database's own checks: stray triggers, views, tables or indexes, missing
        // tables, changed columns or index definitions, an added CHECK, an invalid or newer
        // version, an unbalanced voucher, a one-sided voucher, a damaged or non-database file.
        expectRefused(package(manifestFor(bytes), bytes), message);
    }

    const std::vector<ZEntry> file = {{"attachments/S9/p/s.pdf", "doc"}};
    // Listed paths that climb out, are absolute, name the attachments folder itself, lie outside
    // it or hold a colon.
    for (const char* bad : {"attachments/../x", "/x", "attachments/", "other/s.pdf", "attachments/a:b"}) {
        Json m = good;
        m["files"] = Json::array({{{"path", bad}, {"sha256", ""}}});
        expectRefused(package(m, db, file), "备份清单含非法路径");
    }
    {
        Json m = good;
        m["files"] = Json::array({{{"path", "attachments/S9/p/gone.pdf"}, {"sha256", ""}}});
        // The manifest lists a file the package does not hold.
        expectRefused(package(m, db, file), "备份缺少文件：attachments/S9/p/gone.pdf");
        m["files"] = Json::array({{{"path", "attachments/S9/p/s.pdf"}, {"sha256", sha256Hex("changed")}}});
        // The file is present, but its bytes do not match the listed digest.
        expectRefused(package(m, db, file), "文件校验失败：attachments/S9/p/s.pdf");
    }
    // A voucher in the trash is not part of the books: it need not balance.
    const std::string trashed = variant(
        "tr.db", "UPDATE local_voucher_entries SET amount = '90' WHERE line_no = 2; UPDATE local_vouchers SET voided = 1");
    // Both vouchers are voided and their second lines changed to 90, yet the restore passes.
    EXPECT_NO_THROW(LocalDataBackup(*ledger, work).restoreBackup(package(manifestFor(trashed), trashed).string()));
}

// A restore replaces owner 7's books and attachment folder with the package's contents, rewrites
// each voucher path under the local root, takes scope and company name from the manifest, and
// leaves the shared legacy folder and work untouched.
TEST_F(BackupTest, RestoreReplacesTheOwnersBooksAndRemapsTheirPaths) {
    const std::string db = sourceDb();
    Json m = manifestFor(db);
    m["dbSha256"] = "";  // skips the check
    m["scope"] = "company";
    m["companyName"] = "源企业";
    // A list item that is not an object is passed over; a backslash path is still matched to its
    // entry.
    m["files"] = Json::array({"not an object", {{"path", "attachments\\S9\\p\\s.pdf"}, {"sha256", sha256Hex("doc-s")}}});
    // list=false keeps the manifest's own list; the second entry is named with backslashes only
    // and is still unpacked as S9/p/t.pdf.
    const fs::path p = package(m, db, {{"attachments/S9/p/s.pdf", "doc-s"}, {"attachments\\S9\\p\\t.pdf", "doc-t"}}, false);
    writeFile(support / "attachments/legacy.txt", "shared");  // the legacy shared folder is not ours to replace

    const auto r = LocalDataBackup(*ledger, work).restoreBackup(p.string());
    EXPECT_EQ(r.scope, "company");
    EXPECT_EQ(r.companyName, "源企业");
    EXPECT_EQ(r.remappedCount, 2);
    // The old T1 and T2 folders are gone from the root; only the package's files remain.
    EXPECT_EQ(treeOf(root), (std::map<std::string, std::string>{{"S9", "<dir>"},
                                                                {"S9/p", "<dir>"},
                                                                {"S9/p/s.pdf", sha256Hex("doc-s")},
                                                                {"S9/p/t.pdf", sha256Hex("doc-t")}}));
    EXPECT_EQ(readFile(support / "attachments/legacy.txt"), "shared");
    // The package's single company replaces both old ones.
    ASSERT_EQ(ledger->listCompanies().size(), 1u);
    auto st = ledger->db().prepare("SELECT attachment_path FROM local_vouchers ORDER BY voucher_no");
    for (const char* name : {"s.pdf", "t.pdf"}) {
        ASSERT_TRUE(st.step());
        // Ordered by voucher number, s.pdf and t.pdf each point at a file that now exists under
        // root.
        EXPECT_EQ(st.text(0), (root / "S9" / "p" / name).string());
        EXPECT_TRUE(fs::is_regular_file(st.text(0)));
    }
    EXPECT_TRUE(fs::is_empty(work));
    // No rollback folder remains once the restore has finished.
    for (const auto& e : fs::directory_iterator(support))
        EXPECT_FALSE(startsWith(e.path().filename().string(), ".backup_rollback_"));

    // Without "scope" the package counts as all companies.
    Json bare = manifestFor(db);
    bare.erase("scope");
    EXPECT_EQ(LocalDataBackup(*ledger, work).restoreBackup(package(bare, db).string()).scope, "all");
    // A package with no attachments leaves the root without the earlier S9 folder.
    EXPECT_FALSE(fs::exists(root / "S9"));  // no attachments in the package: an empty root

    TempDir empty;
    LocalLedger unbound(empty.str());
    try {
        LocalDataBackup(unbound, work).restoreBackup(p.string());
        FAIL();
    } catch (const LedgerError& e) {
        // Restoring needs a bound owner to name the folders to replace.
        EXPECT_STREQ(e.what(), "未绑定登录账号，无法恢复");
    }
}

// A rename failing at any of the four swap steps propagates as that error and leaves the live
// books, the package and every folder exactly as before.
TEST_F(BackupTest, AFailureDuringTheSwapPutsThePreviousBooksBack) {
    const std::string db = sourceDb();
    const fs::path valid = package(manifestFor(db), db, {{"attachments/S9/p/s.pdf", "doc"}});
    // Each rename of the swap fails once in turn (as a full or failing disk would).
    std::vector<std::string> steps;
    // A fresh snapshot per step; each step's failure must leave the state it started from.
    for (const char* at : {"old database out", "old attachments out", "new database in", "new attachments in"}) {
        // Checkpointed so the database file's bytes are settled before hashing.
        ledger->checkpointWal();
        const auto before = treeOf(dir.path());
        // The hook throws as a full disk would, only at the step under test.
        restore_swap::setStepHook([&](const std::string& step) {
            if (step == at) throw std::system_error(ENOSPC, std::generic_category());
        });
        EXPECT_THROW(LocalDataBackup(*ledger, work).restoreBackup(valid.string()), std::system_error) << at;
        // Cleared at once so a later restore or test runs undisturbed.
        restore_swap::setStepHook({});
        ledger->checkpointWal();
        EXPECT_EQ(treeOf(dir.path()), before) << at;  // nothing staged, set aside or marked is left
        EXPECT_EQ(ledger->listCompanies().size(), 2u) << at;
    }
}


// Lowers the size the central directory declares for `name`; the packed bytes stay as they were.
void understate(const fs::path& zipPath, const std::string& name, uint32_t size) {
    std::string b = readFile(zipPath);
    // The four-byte signature that starts each central directory entry of a zip.
    const std::string sig("PK\x01\x02", 4);
    for (size_t at = b.find(sig); at != std::string::npos; at = b.find(sig, at + 4)) {
        // The entry's name length is stored little-endian at offset 28, and the name itself begins
        // at offset 46.
        const size_t nameLen = static_cast<unsigned char>(b[at + 28]) | static_cast<unsigned char>(b[at + 29]) << 8;
        if (b.compare(at + 46, nameLen, name) != 0) continue;
        // The uncompressed size is stored little-endian at offset 24; every central directory
        // entry with this name is changed.
        for (int i = 0; i < 4; ++i) b[at + 24 + i] = static_cast<char>((size >> (8 * i)) & 0xff);
    }
    writeFile(zipPath, b);
}

// Refusals that come before unpacking: an entry with an extreme compression ratio, and entries
// larger in total than the free disk space; an entry whose stream is longer than declared is
// stopped while reading.
TEST_F(BackupTest, PackagesThatWouldFillTheDiskAreRefusedBeforeAByteIsWritten) {
    const std::string db = sourceDb();
    // 16 MiB of one byte: deflate packs it about 1000:1.
    expectRefused(package(manifestFor(db), db, {{"attachments/zero.bin", std::string(16u << 20, '\0')}}),
                  "备份包中的文件压缩比异常，疑似恶意构造，已拒绝恢复：attachments/zero.bin");

    // A sound package on a disk with less room than its entries declare.
    struct SmallDisk : LocalDataBackup {
        using LocalDataBackup::LocalDataBackup;
        // Reports 8 MiB free whatever the folder.
        uintmax_t freeSpace(const fs::path&) const override { return 8u << 20; }
    } small(*ledger, work);
    // The required size in the message is what the package's entries declare; no file is written
    // and the books are unchanged.
    expectRefused(package(manifestFor(db), db), "磁盘空间不足，无法解开备份包（需要约 33 MB，可用 8 MB）。账套未做任何改动。",
                  false, &small);

    // An entry whose stream runs past the size its directory declares is stopped.
    std::string text;
    // About 200 KB of varied number text, which still deflates at a normal ratio.
    for (int i = 0; text.size() < 200000; ++i) text += std::to_string(i * 7919) + " ";
    const fs::path longer = package(manifestFor(db), db, {{"attachments/long.txt", text}}, false);
    // The stream now holds far more than the 1000 bytes declared, so the reader must stop and
    // refuse.
    understate(longer, "attachments/long.txt", 1000);
    expectRefused(longer, "备份包已损坏，无法读取");
}

// Restores the package in a child process killed by SIGKILL right after the restore's step number
// `killAt` (counted from 1); the parent holds no lock on the books meanwhile.
void restoreKilledAt(const std::function<std::unique_ptr<LocalLedger>()>& open, const fs::path& pkg,
                     const fs::path& work, size_t killAt) {
    // The fast style forks without re-executing the test binary, so the child runs this block with
    // the captured arguments directly.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            auto l = open();
            size_t n = 0;
            restore_swap::setStepHook([&](const std::string&) {
                // SIGKILL ends the child at once: no destructor, catch block or cleanup of the
                // restore runs after this step.
                if (++n == killAt) ::raise(SIGKILL);
            });
            LocalDataBackup(*l, work).restoreBackup(pkg.string());
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "")
        << "step " << killAt;
}

// Runs restores that are killed or disturbed partway, with owner 7's books in a separate folder
// per run; the next open of the books is then judged.
class RestoreKillTest : public BackupTest {
protected:
    void SetUp() override {
        BackupTest::SetUp();
        // The fixture's ledger is closed, so no test starts holding the books.
        ledger.reset();
        db = sourceDb();
        // Three documents in two folders, so a staged folder can be swapped or left short.
        pkg = package(manifestFor(db), db,
                      {{"attachments/S9/p/s.pdf", "doc-s"},
                       {"attachments/S9/p/t.pdf", "doc-t"},
                       {"attachments/S9/q/u.png", "png-u"}});
        {
            TempDir probe;
            // The comma expression builds the old books in probe, drops the ledger it returns and
            // hashes that attachment tree.
            oldTree = treeOf((oldBooks(probe.path()), probe / "attachments_u7"));
        }
        // The tree a finished restore of pkg leaves under owner 7's root.
        newTree = {{"S9", "<dir>"}, {"S9/p", "<dir>"}, {"S9/q", "<dir>"}, {"S9/p/s.pdf", sha256Hex("doc-s")},
                   {"S9/p/t.pdf", sha256Hex("doc-t")}, {"S9/q/u.png", sha256Hex("png-u")}};
    }

    // The books as the next open finds them: "old" or "new" when whole (every stored path
    // opening, nothing left beside them), anything else names what is mixed.
    std::string judgeAtOpen(const fs::path& supportDir, std::optional<std::string>* notice = nullptr) {
        auto l = makeLedger(supportDir, 7);
        // The notice the open left about an interrupted restore, taken once.
        if (notice) *notice = l->takeOpenNotice();
        const auto r = supportDir / "attachments_u7";
        std::vector<std::string> taxIds;
        for (const auto& c : l->listCompanies()) taxIds.push_back(c.tax_id);
        std::sort(taxIds.begin(), taxIds.end());
        auto st = l->db().prepare("SELECT attachment_path FROM local_vouchers");
        while (st.step())
            if (!fs::is_regular_file(st.text(0))) return "path does not open: " + st.text(0);
        for (const auto& e : fs::directory_iterator(supportDir)) {
            const std::string name = e.path().filename().string();
            // A staging or rollback folder, or the progress marker, left in the support folder
            // counts as not whole.
            if (startsWith(name, "tavrino_restore_") || startsWith(name, ".backup_rollback_") ||
                startsWith(name, ".restore_in_progress"))
                return "left beside the books: " + name;
        }
        // Whole old books: T1 and T2, with the old documents and nothing more.
        if (taxIds == std::vector<std::string>{"T1", "T2"} && treeOf(r) == oldTree) return "old";
        if (taxIds == std::vector<std::string>{"S9"} && treeOf(r) == newTree) return "new";
        // Anything else is reported with the number of companies found.
        return "mixed: " + std::to_string(taxIds.size()) + " companies";
    }

    static fs::path stagingOf(const fs::path& supportDir) { return folderOf(supportDir, restore_swap::stagingPrefix(7)); }
    static fs::path rollbackOf(const fs::path& supportDir) { return folderOf(supportDir, restore_swap::rollbackPrefix(7)); }
    // The first entry whose name starts with the prefix, or an empty path when there is none.
    static fs::path folderOf(const fs::path& supportDir, const std::string& prefix) {
        for (const auto& e : fs::directory_iterator(supportDir))
            if (startsWith(e.path().filename().string(), prefix)) return e.path();
        return {};
    }

    // Owner 7's old books in supportDir, and a restore of `package` over them killed right after `at`.
    void killAfter(const fs::path& supportDir, const std::string& at, const fs::path& package) {
        // The old books are written, then their ledger is closed at once.
        oldBooks(supportDir).reset();
        std::vector<std::string> steps;
        {
            TempDir probe;
            auto l = oldBooks(probe.path());
            restore_swap::setStepHook([&](const std::string& step) { steps.push_back(step); });
            LocalDataBackup(*l, work).restoreBackup(package.string());
            restore_swap::setStepHook({});
        }
        // k is the 1-based position of at; a name not found gives steps.size() + 1, which the
        // assertion stops.
        const size_t k = std::find(steps.begin(), steps.end(), at) - steps.begin() + 1;
        ASSERT_LE(k, steps.size()) << at;
        restoreKilledAt([&] { return makeLedger(supportDir, 7); }, package, work, k);
    }
    // The same with the fixture's package.
    void killAfter(const fs::path& supportDir, const std::string& at) { killAfter(supportDir, at, pkg); }

    std::string db;  // the package's database
    fs::path pkg;
    std::map<std::string, std::string> oldTree, newTree;
};

// A restore killed right after each of its steps in turn leaves, at the next open, the old books
// whole before the marker is written and the new books whole after it, with a notice exactly when
// the swap was under way.
TEST_F(RestoreKillTest, KilledAtAnyStepTheNextOpenFindsTheOldOrTheNewBooksWhole) {
    // The steps of one undisturbed restore.
    std::vector<std::string> steps;
    {
        TempDir probe;
        auto l = oldBooks(probe.path());
        restore_swap::setStepHook([&](const std::string& step) { steps.push_back(step); });
        LocalDataBackup(*l, work).restoreBackup(pkg.string());
        restore_swap::setStepHook({});
    }
    // These steps must occur in an undisturbed restore, so the loop below passes through each.
    for (const char* step : {"unpacked attachments/S9/p/s.pdf", "staged", "marker written", "old database out",
                             "old attachments out", "new database in", "new attachments in", "marker removed",
                             "cleaned up"})
        EXPECT_NE(std::find(steps.begin(), steps.end(), step), steps.end()) << step;

    // Each kill runs on a fresh copy of the old books.
    for (size_t k = 1; k <= steps.size(); ++k) {
        TempDir run;
        oldBooks(run.path()).reset();
        restoreKilledAt([&] { return makeLedger(run.path(), 7); }, pkg, work, k);
        std::optional<std::string> notice;
        const std::string state = judgeAtOpen(run.path(), &notice);
        const std::string& step = steps[k - 1];
        // Until the marker is down the old books stand; from the first rename on the swap is finished.
        const bool swapping = step != "marker removed" && step != "cleaned up" &&
                              std::find(steps.begin(), steps.begin() + k, "marker written") != steps.begin() + k;
        // True when the kill came before "marker written" completed.
        const bool before = std::find(steps.begin(), steps.begin() + k, "marker written") == steps.begin() + k;
        EXPECT_EQ(state, before ? "old" : "new") << "killed after " << step;
        // A kill after "marker removed" leaves nothing to report at open.
        EXPECT_EQ(notice.has_value(), swapping) << "killed after " << step;
        if (swapping && notice) {
            EXPECT_NE(notice->find("当前使用的是备份包中的账套"), std::string::npos) << *notice;
        }
    }
    EXPECT_TRUE(fs::is_empty(work));
}

// When a staged part is no longer whole at the next open, the open puts the old books back even
// though the swap had begun.
TEST_F(RestoreKillTest, AStagedPartNoLongerWholeIsRolledBackAtOpen) {
    {
        // The staged database cut short while the old books were half moved aside.
        TempDir run;
        killAfter(run.path(), "old attachments out");
        // The staged database is cut to 4096 bytes.
        fs::resize_file(stagingOf(run.path()) / "tavrino_ledger.db", 4096);
        std::optional<std::string> notice;
        EXPECT_EQ(judgeAtOpen(run.path(), &notice), "old");
        ASSERT_TRUE(notice);
        EXPECT_EQ(*notice, "上次从备份恢复时程序意外中断，恢复未完成，已还原为恢复前的账套：当前使用的是恢复前的账套，可重新从备份恢复。");
    }
    {
        // The new database already in place, a staged document gone: the new database goes back out.
        TempDir run;
        killAfter(run.path(), "new database in");
        // The kill came after the new database was moved in; without u.png the staged set fails,
        // so that database goes back out.
        fs::remove(stagingOf(run.path()) / "attachments/S9/q/u.png");
        EXPECT_EQ(judgeAtOpen(run.path()), "old");
    }
}

// A marker that cannot be read after the old books moved out: nothing is moved, and the refusal
// says so and names where each database of the books lies now, not that the books are untouched.
TEST_F(RestoreKillTest, AnUnreadableMarkerNamesWhereTheBooksAreNow) {
    // The marker's rewrite, and which databases then lie where, as the refusal must name them.
    struct Case {
        std::string what;
        std::string killedAfter;
        std::function<std::string(const std::string& marker)> rewrite;
        bool liveDb;  // a database stands in the live place
        bool stagedDb;  // the package's database is still staged
    };
    const std::vector<Case> cases = {
        {"cut short", "old database out", [](const std::string& m) { return m.substr(0, m.size() / 2); }, false, true},
        {"rollback folder named ../outside", "old database out",
         [](const std::string& m) {
             Json j = *parseJson(m);
             j["rollback"] = "../outside";
             return j.dump();
         },
         false, true},
        {"staging folder named ../outside, new database in", "new database in",
         [](const std::string& m) {
             Json j = *parseJson(m);
             j["staging"] = "../outside";
             return j.dump();
         },
         true, false},
    };
    for (const Case& c : cases) {
        TempDir run;
        killAfter(run.path(), c.killedAfter);
        const fs::path marker = restore_swap::markerPath(run.path(), 7);
        // The marker is replaced by its rewritten form after the kill.
        writeFile(marker, c.rewrite(readFile(marker)));
        const fs::path staging = stagingOf(run.path()), rollback = rollbackOf(run.path());
        const auto before = treeOf(run.path());
        std::string text;
        try {
            makeLedger(run.path(), 7);
            ADD_FAILURE() << "opened: " << c.what;
        } catch (const LedgerError& e) {
            text = e.what();
        }
        // The expected refusal: the live database only when the new one is already in, the staged
        // one only when it has not been moved, the rollback database always, then every folder and
        // the marker path.
        std::string at = "上次从备份恢复时程序意外中断，且恢复记录无法读取，为免丢失数据，本次没有打开账套，"
                         "也没有移动或删除任何文件。账套的数据库现在位于：";
        if (c.liveDb) at += "「" + (run.path() / "tavrino_ledger_u7.db").string() + "」（账套原位置）、";
        at += "「" + (rollback / "tavrino_ledger.db").string() + "」（恢复前的账套，已移出原位置）";
        if (c.stagedDb) at += "、「" + (staging / "tavrino_ledger.db").string() + "」（备份包中的账套，尚未移入）";
        EXPECT_EQ(text, at + "。请勿删除账套文件夹「" + run.path().string() + "」、「" + rollback.string() + "」、「" +
                            staging.string() + "」（恢复记录：" + marker.string() + "），并联系客服处理。")
            << c.what;
        // The refusal must not claim that nothing was changed.
        EXPECT_EQ(text.find("未做任何改动"), std::string::npos) << c.what;
        // The failed open left every file where it was.
        EXPECT_EQ(treeOf(run.path()), before) << c.what;
    }
}

// A swap cut short, then disturbed before the next open as a crashed machine, a foreign disk or a
// second program would: the open finds the old or the new books whole with every document, or
// opens nothing and moves nothing.
// Every finish at open passes the one check of the staged set (`grep -n "finish(p" src/local/
// ledger_restore_swap.cpp`: the open's finish follows stagedSetHolds, the swap's own follows its staging).
TEST_F(RestoreKillTest, ADisturbedSwapNeverFinishesWithPartsNobodyChecked) {
    // A package with fewer documents than the old books hold.
    const fs::path few = package(manifestFor(db), db, {{"attachments/S9/p/s.pdf", "doc-s"}});
    // The notice when the open returned the books to how they were before the restore.
    const std::string rolledBack =
        "上次从备份恢复时程序意外中断，恢复未完成，已还原为恢复前的账套：当前使用的是恢复前的账套，可重新从备份恢复。";
    // Rewrites the marker as the build before this one wrote it: without what was checked.
    const auto olderMarker = [](const fs::path& run) {
        const fs::path marker = restore_swap::markerPath(run, 7);
        Json m = *parseJson(readFile(marker));
        m.erase("checked");
        writeFile(marker, m.dump());
    };
    // The notice when the open completed the restore itself.
    const std::string finished = "上次从备份恢复时程序意外中断，已在本次打开时完成恢复：当前使用的是备份包中的账套。";
    // A folder beside the test's support folder: outside the books, not the restore's.
    const auto outside = [](const fs::path& run) {
        return run.parent_path() / (run.filename().string() + "_elsewhere");
    };
    // The staged copy of the package's S9 attachments.
    const auto staged = [&](const fs::path& run) { return stagingOf(run) / "attachments/S9"; };
    // Changes one letter, keeping the size, so only a check of the contents can catch it.
    const auto sameSizeChange = [](const fs::path& file) {
        ASSERT_EQ(readFile(file), "doc-s");
        writeFile(file, "doc-S");
    };
    // fewer picks the one-document package; books is the state the open should find, "old" unless
    // a case says otherwise.
    struct Case {
        std::string what;
        std::string killedAfter;
        bool fewer;
        std::function<void(const fs::path& run)> disturb;
        std::string notice;
        std::string books = "old";
    };
    const std::vector<Case> cases = {
        {"staged attachments gone, as many files as the old books", "marker written", false,
         [&](const fs::path& run) { fs::remove_all(stagingOf(run) / "attachments"); }, rolledBack},
        {"staged attachments gone, fewer files", "marker written", true,
         [&](const fs::path& run) { fs::remove_all(stagingOf(run) / "attachments"); }, rolledBack},
        {"staged attachments gone, old ones set aside", "old attachments out", false,
         [&](const fs::path& run) { fs::remove_all(stagingOf(run) / "attachments"); }, rolledBack},
        {"staged database changed after its check", "old attachments out", false,
         [&](const fs::path& run) {
             const fs::path staged = stagingOf(run) / "tavrino_ledger.db";
             const auto size = fs::file_size(staged);
             {
                 sql::Database d;
                 d.open(staged.string());
                 d.exec("UPDATE local_voucher_entries SET amount = '900' WHERE line_no = 2 AND voucher_id = "
                        "(SELECT MIN(id) FROM local_vouchers)");
             }
             // The size is unchanged, so the size alone cannot reveal the change.
             ASSERT_EQ(fs::file_size(staged), size);
         },
         rolledBack},
        {"staged document changed after its check, same size", "old attachments out", false,
         [&](const fs::path& run) { sameSizeChange(staged(run) / "p/s.pdf"); }, rolledBack},
        {"new document changed in its live place, same size", "new attachments in", false,
         [&](const fs::path& run) { sameSizeChange(run / "attachments_u7/S9/p/s.pdf"); }, rolledBack},
        {"manifest rewritten to vouch for a changed document", "old attachments out", false,
         [&](const fs::path& run) {
             sameSizeChange(staged(run) / "p/s.pdf");
             const fs::path manifest = stagingOf(run) / "manifest.json";
             Json m = *parseJson(readFile(manifest));
             for (Json& f : m["files"])
                 if (f["path"] == "attachments/S9/p/s.pdf") f["sha256"] = sha256Hex("doc-S");
             writeFile(manifest, m.dump(2));
         },
         rolledBack},
        {"link to a file outside added among the staged documents", "old attachments out", false,
         [&](const fs::path& run) {
             writeFile(outside(run) / "x.pdf", "outside");
             fs::create_symlink(outside(run) / "x.pdf", staged(run) / "p/x.pdf");
         },
         rolledBack},
        {"link to a folder outside added among the staged documents", "marker written", false,
         [&](const fs::path& run) {
             writeFile(outside(run) / "x.pdf", "outside");
             fs::create_directory_symlink(outside(run), staged(run) / "r");
         },
         rolledBack},
        {"staged sub-folder replaced by a link, the count made up with a dummy file", "old attachments out", false,
         [&](const fs::path& run) {
             fs::create_directories(outside(run));
             fs::rename(staged(run) / "q", outside(run) / "q");
             fs::create_directory_symlink(outside(run) / "q", staged(run) / "q");
             // The dummy file keeps the number of files the same as the count that was checked.
             writeFile(staged(run) / "p/dummy.pdf", "dummy");
         },
         rolledBack},
        // The same bytes through a link, nothing unlisted added: only "no link" refuses these.
        {"staged document replaced by a link to the same bytes outside", "old attachments out", false,
         [&](const fs::path& run) {
             fs::create_directories(outside(run));
             fs::rename(staged(run) / "p/s.pdf", outside(run) / "s.pdf");
             fs::create_symlink(outside(run) / "s.pdf", staged(run) / "p/s.pdf");
         },
         rolledBack},
        {"staged sub-folder replaced by a link to the same files outside", "old attachments out", false,
         [&](const fs::path& run) {
             fs::create_directories(outside(run));
             fs::rename(staged(run) / "q", outside(run) / "q");
             fs::create_directory_symlink(outside(run) / "q", staged(run) / "q");
         },
         rolledBack},
        {"staged database replaced by a link to the same bytes outside", "old attachments out", false,
         [&](const fs::path& run) {
             fs::create_directories(outside(run));
             fs::rename(stagingOf(run) / "tavrino_ledger.db", outside(run) / "tavrino_ledger.db");
             fs::create_symlink(outside(run) / "tavrino_ledger.db", stagingOf(run) / "tavrino_ledger.db");
         },
         rolledBack},
        {"a fifo among the staged documents", "marker written", false,
         [&](const fs::path& run) { ASSERT_EQ(::mkfifo((staged(run) / "p/pipe").c_str(), 0600), 0); }, rolledBack},
        {"a dummy file added among the staged documents", "old attachments out", false,
         [&](const fs::path& run) { writeFile(staged(run) / "p/extra.pdf", "extra"); }, rolledBack},
        {"staging folder replaced by a link", "old attachments out", false,
         [&](const fs::path& run) {
             const fs::path staging = stagingOf(run);
             fs::rename(staging, outside(run));
             fs::create_directory_symlink(outside(run), staging);
         },
         rolledBack},
        {"marker of the build before, staged attachments gone", "marker written", false,
         [&](const fs::path& run) {
             olderMarker(run);
             fs::remove_all(stagingOf(run) / "attachments");
         },
         rolledBack},
        {"marker of the build before, new database in", "new database in", false, olderMarker, rolledBack},
        {"staged set untouched", "old attachments out", false, [](const fs::path&) {}, finished, "new"},
        // A hard link is the same regular file with the same bytes: still the set that was checked.
        {"staged document hard-linked from outside", "old attachments out", false,
         [&](const fs::path& run) {
             fs::create_directories(outside(run));
             fs::create_hard_link(staged(run) / "p/s.pdf", outside(run) / "s.pdf");
         },
         finished, "new"},
    };
    for (const Case& c : cases) {
        TempDir run;
        // The kill leaves a swap under way, then the disturbance happens before the next open.
        killAfter(run.path(), c.killedAfter, c.fewer ? few : pkg);
        c.disturb(run.path());
        // Snapshot taken after the disturbance, so the open may not change what a link leads to.
        const auto outsideBefore = treeOf(outside(run.path()));
        std::optional<std::string> notice;
        EXPECT_EQ(judgeAtOpen(run.path(), &notice), c.books) << c.what;
        EXPECT_EQ(notice.value_or(""), c.notice) << c.what;
        // What a link led to is not ours to move or sweep.
        EXPECT_EQ(treeOf(outside(run.path())), outsideBefore) << c.what;
        // The outside folder lies beside the run folder, so it is removed by hand before the next
        // case.
        fs::remove_all(outside(run.path()));
    }

    {
        // Finishing fails (the staging folder on another disk): the old books are put back and opened.
        TempDir run;
        killAfter(run.path(), "old attachments out");
        // Only the move of the new database fails, with the cross-device error.
        restore_swap::setMoveHook([](const std::string& step) {
            if (step == "new database in") throw fs::filesystem_error("rename", std::make_error_code(std::errc::cross_device_link));
        });
        std::optional<std::string> notice;
        std::string state;
        try {
            // A thrown open records its message as the state, so the comparison shows it.
            state = judgeAtOpen(run.path(), &notice);
        } catch (const std::exception& e) {
            state = e.what();
        }
        restore_swap::setMoveHook({});
        EXPECT_EQ(state, "old");
        EXPECT_EQ(notice.value_or(""),
                  "上次从备份恢复时程序意外中断，本次打开时未能完成恢复（暂存文件夹与账套不在同一个磁盘上），已还原为恢复前的账套："
                  "当前使用的是恢复前的账套，可重新从备份恢复。");
    }
    {
        // The old books set aside and then cleaned away, a staged document gone: neither copy is
        // whole, so nothing opens, nothing moves, and the message names the folders.
        TempDir run;
        killAfter(run.path(), "old attachments out");
        fs::remove_all(rollbackOf(run.path()));
        // The old books have been cleared away and the staged set is missing u.png, so neither
        // copy is whole.
        fs::remove(stagingOf(run.path()) / "attachments/S9/q/u.png");
        const auto before = treeOf(run.path());
        // A second open must refuse the same way and still move nothing.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                makeLedger(run.path(), 7);
                ADD_FAILURE() << "opened";
            } catch (const LedgerError& e) {
                const std::string text = e.what();
                EXPECT_TRUE(startsWith(text, "上次从备份恢复时程序意外中断，恢复前的账套和备份包中的账套都已不完整，"
                                             "为免丢失数据，本次没有打开账套，也没有移动或删除任何文件。"))
                    << text;
                EXPECT_NE(text.find(stagingOf(run.path()).string()), std::string::npos) << text;
            }
            EXPECT_EQ(treeOf(run.path()), before);
        }
    }
}

// Putting the old books back fails after this open has moved parts of them: nothing opens, and
// the refusal says which copies are whole and where each moved part is now; the marker stays, so
// the open after goes on from there.
TEST_F(RestoreKillTest, ARefusedRollBackSaysWhatThisOpenMovedAndWhere) {
    // What this open is made to fail, the refusal up to the folders it names, and what the open
    // after finds.
    struct Case {
        std::string what;
        std::string killedAfter;
        std::function<void(const fs::path& run)> disturb;
        std::function<bool(const std::string& step)> fails;
        // The refusal up to the folders it names, from the books' folder and the rollback folder.
        std::function<std::string(const fs::path& run, const fs::path& rollback)> told;
        std::string next;  // the books the open after finds
    };
    const std::vector<Case> cases = {
        {"finishing and every step back fail", "marker written", [](const fs::path&) {},
         [](const std::string& step) { return step == "new database in" || endsWith(step, " back"); },
         [](const fs::path& run, const fs::path& rollback) {
             return "上次从备份恢复时程序意外中断，本次打开时未能完成恢复（暂存文件夹与账套不在同一个磁盘上），也未能还原为恢复前的账套，"
                    "为免丢失数据，本次没有打开账套。恢复前的账套和备份包中的账套都完整。本次打开时已将「" +
                    (run / "tavrino_ledger_u7.db").string() + "」移至「" + (rollback / "tavrino_ledger.db").string() +
                    "」、「" + (run / "attachments_u7").string() + "」移至「" + (rollback / "attachments").string() + "」。";
         },
         "new"},
        {"a changed staged document, the old documents do not come back", "old attachments out",
         [](const fs::path& run) { writeFile(stagingOf(run) / "attachments/S9/p/s.pdf", "doc-S"); },
         [](const std::string& step) { return step == "old attachments back"; },
         [](const fs::path& run, const fs::path& rollback) {
             return "上次从备份恢复时程序意外中断，恢复未完成，本次打开时也未能还原为恢复前的账套，为免丢失数据，本次没有打开账套。"
                    "恢复前的账套完整。本次打开时已将「" +
                    (rollback / "tavrino_ledger.db").string() + "」移至「" + (run / "tavrino_ledger_u7.db").string() + "」。";
         },
         "old"},
    };
    for (const Case& c : cases) {
        TempDir run;
        killAfter(run.path(), c.killedAfter);
        c.disturb(run.path());
        const fs::path staging = stagingOf(run.path()), rollback = rollbackOf(run.path());
        // The move hook fails the chosen steps during this open only.
        restore_swap::setMoveHook([&](const std::string& step) {
            if (c.fails(step)) throw fs::filesystem_error("rename", std::make_error_code(std::errc::cross_device_link));
        });
        std::string text;
        try {
            makeLedger(run.path(), 7);
            ADD_FAILURE() << "opened: " << c.what;
        } catch (const LedgerError& e) {
            text = e.what();
        }
        restore_swap::setMoveHook({});
        EXPECT_EQ(text, c.told(run.path(), rollback) + "请勿删除账套文件夹「" + run.path().string() + "」、「" +
                            staging.string() + "」、「" + rollback.string() + "」（恢复记录：" +
                            restore_swap::markerPath(run.path(), 7).string() + "），并联系客服处理。")
            << c.what;
        // The marker stayed, so the open after goes on from where this one stopped.
        EXPECT_EQ(judgeAtOpen(run.path()), c.next) << c.what;
    }
}

// Another window holds the books: a restore never swaps them, and a marker written meanwhile
// (by a program that did not see that window) is not followed once that window has written.
TEST_F(RestoreKillTest, BooksHeldByAnotherWindowAreNeverSwappedUnderIt) {
    TempDir run;
    oldBooks(run.path()).reset();
    // The lock file that marks the books as held by a window.
    const fs::path lockFile = run / "tavrino_ledger_u7.db.lock";
    {
        // The lock file removed under the first window, a second window takes a new one: the first
        // window's restore must not go on as if it still held the books.
        auto first = makeLedger(run.path(), 7);
        // With the lock file gone, the second window can take a new lock on the same books.
        fs::remove(lockFile);
        auto second = makeLedger(run.path(), 7);
        const auto before = treeOf(run.path());
        try {
            // The first window's restore is refused because its lock is no longer the one on disk.
            LocalDataBackup(*first, work).restoreBackup(pkg.string());
            ADD_FAILURE() << "restored under another window";
        } catch (const LedgerInUseError&) {
        }
        // The refusal moved nothing.
        EXPECT_EQ(treeOf(run.path()), before);
    }
    // The first window still has the books open when the second one's restore marks its swap and dies.
    auto first = makeLedger(run.path(), 7);
    // The lock removed again, so a child process can open the books and mark a swap while first
    // still has them open.
    fs::remove(lockFile);
    std::vector<std::string> steps;
    {
        TempDir probe;
        auto l = oldBooks(probe.path());
        restore_swap::setStepHook([&](const std::string& step) { steps.push_back(step); });
        LocalDataBackup(*l, work).restoreBackup(pkg.string());
        restore_swap::setStepHook({});
    }
    // The kill comes right after the marker is written.
    const size_t k = std::find(steps.begin(), steps.end(), "marker written") - steps.begin() + 1;
    restoreKilledAt([&] { return makeLedger(run.path(), 7); }, pkg, work, k);
    // A write by the window that did not see the marker; the next open must keep it.
    addVoucher(*first, "T1", 5, (run / "attachments_u7/T1/p1/a.pdf").string());
    // Closing the first window releases its hold on the books.
    first.reset();

    std::optional<std::string> notice;
    EXPECT_EQ(judgeAtOpen(run.path(), &notice), "old");
    EXPECT_EQ(notice.value_or(""),
              "上次从备份恢复时账套仍在另一个窗口中使用并有改动，为免丢失这些改动，恢复未完成，已还原为恢复前的账套："
              "当前使用的是恢复前的账套（含这些改动），可重新从备份恢复。");
    // T1 keeps its first voucher and the fifth one written during the interrupted restore.
    EXPECT_EQ(makeLedger(run.path(), 7)->listVouchers("T1").size(), 2u);
}

// A finished restore removes earlier rollback folders of its own owner and the unnamed form, and
// stale unpack folders in work, but keeps another owner's rollback folder and an export under way.
TEST_F(BackupTest, AFinishedRestoreSweepsWhatEarlierRestoresLeft) {
    const std::string db = sourceDb();
    const fs::path pkg = package(manifestFor(db), db);
    // The rollback folder named without an owner, made an hour old below.
    writeFile(support / ".backup_rollback_1700000000000/tavrino_ledger.db", "old-old");
    // Owner 7's own rollback folder, left recent.
    writeFile(support / ".backup_rollback_u7_1700000000001/attachments/x", "x");
    // Owner 8's rollback folder must survive.
    writeFile(support / ".backup_rollback_u8_1700000000002/tavrino_ledger.db", "another owner's");
    // An unpack folder from an earlier restore, made an hour old below.
    writeFile(work / "tavrino_restore_1a2b/tavrino_ledger.db", "unpacked copy of an earlier build");
    // An export's staging folder, which is not the restore's to remove.
    writeFile(work / "tavrino_backup_3c4d/manifest.json", "an export under way");
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const fs::path& p : {support / ".backup_rollback_1700000000000", work / "tavrino_restore_1a2b"})
        fs::last_write_time(p, old);
    // The restore succeeds before the folders are listed.
    LocalDataBackup(*ledger, work).restoreBackup(pkg.string());
    std::vector<std::string> left;
    // Attachment roots are skipped; only leftover folders are listed.
    for (const fs::path& d : {support, work})
        for (const auto& e : fs::directory_iterator(d))
            if (e.is_directory() && !startsWith(e.path().filename().string(), "attachments_u"))
                left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".backup_rollback_u8_1700000000002", "tavrino_backup_3c4d"}));
}

// When the disk fills while the package is written, the export reports it in Chinese, keeps the
// old package and leaves work empty.
TEST_F(BackupTest, AFullDiskDuringExportIsToldInChineseAndKeepsTheOldPackage) {
    // Documents that do not compress, so the package is larger than any file staged for it.
    std::mt19937 random(7);
    std::string noise(300000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    writeFile(root / "T1/p1/n1.bin", noise);
    // Shuffled so the second file differs from the first and does not compress against it either.
    std::shuffle(noise.begin(), noise.end(), random);
    writeFile(root / "T1/p1/n2.bin", noise);
    const fs::path target = dir / "keep" / "b.tbak";
    writeFile(target, "old package");

    rlimit saved{};
    // The current limit is saved so it can be put back before the assertions.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ makes writes past the limit fail with an error instead of killing the test
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 450000;  // each staged file fits, the package does not: the archive's write fails
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::string message;
    try {
        LocalDataBackup(*ledger, work).exportBackup("", "", target.string());
    } catch (const LedgerError& e) {
        message = e.what();
    }
    // The size limit and the signal handler are restored before anything else is checked.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(message, "磁盘空间已满，本次操作未能保存，已保存的账套数据没有丢失。请清理磁盘空间后重试。原有的备份包未被改动，仍在：" +
                           target.string());
    EXPECT_EQ(treeOf(dir / "keep"), (std::map<std::string, std::string>{{"b.tbak", sha256Hex("old package")}}));
    EXPECT_TRUE(fs::is_empty(work));
}

}  // namespace
