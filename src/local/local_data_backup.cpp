// The local backup package: export through SQLite's online backup and a private working folder;
// restore through refusal checks, a staged copy checked and made ready beside the live books, and
// a swap by renames (ledger_restore_swap.h).
#include "local/local_data_backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "local/ledger_clean_close.h"
#include "local/ledger_failures.h"
#include "local/ledger_line_sums.h"
#include "local/ledger_restore_swap.h"
#include "local/ledger_schema.h"
#include "local/local_ledger.h"
#include "local/sqlite.h"
#include "util/data_protector.h"
#include "util/errors.h"
#include "util/json.h"
#include "util/path_segment.h"
#include "util/sha256.h"
#include "util/small_file.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace tavrino {
namespace {

constexpr const char* kFormat = "tavrino_local_backup";
constexpr const char* kManifest = "manifest.json";
constexpr const char* kDbFile = "tavrino_ledger.db";
constexpr const char* kAttachments = "attachments";

const char* const kCompanyTables[] = {
    "local_companies",        "local_todos",           "local_posting_tasks",       "local_vouchers",
    "local_voucher_entries",  "local_periods",         "local_bank_flows",          "local_audit_logs",
    "local_invoices",         "local_year_closes",     "local_fixed_assets",        "local_asset_depreciations",
    "local_bank_receipts",    "local_company_subjects", "local_open_items",         "local_opening_balances",
    "local_declare_reports",  "local_iit_employees",   "local_declare_partners",
};

const std::string kCorrupt = "备份包已损坏，无法读取";
const std::string kBadDatabase = "账套数据库校验失败，备份可能已损坏";
const std::string kBadPath = "备份包含非法路径：";
// Said of the package's books, never of the live file: nothing live has been touched yet.
const std::string kStagedBad = "备份包中的账套数据校验失败：";

// Room beyond the unpacked bytes: the staged copy grows when it is brought up to date.
constexpr uintmax_t kUnpackHeadroom = 32ull << 20;
// An entry that unpacks to more than this many times its packed size (and more than a few
// megabytes) is not a ledger or a document: deflate reaches about 1000:1 only on runs of one byte.
constexpr uintmax_t kMaxRatio = 200;
constexpr uintmax_t kRatioFloor = 4ull << 20;

std::string randomSuffix() {
    std::random_device rd;
    std::ostringstream s;
    s << std::hex << rd() << rd();
    return s.str();
}

// A folder of our own under root, readable only by us, removed with everything in it when the
// operation ends, whatever the outcome.
class WorkingFolder {
public:
    WorkingFolder(const fs::path& root, const std::string& prefix) {
        fs::create_directories(root);
        for (int attempt = 0;; ++attempt) {
            path_ = root / (prefix + randomSuffix());
            if (fs::create_directory(path_)) break;
            if (attempt > 16) throw UserError("无法创建临时文件夹：" + path_.string());
        }
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::replace);
        path_ = fs::canonical(path_);
    }
    ~WorkingFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

bool isWithin(const fs::path& root, const fs::path& p) {
    const fs::path rel = p.lexically_relative(root);
    if (rel.empty()) return false;
    const auto first = *rel.begin();
    return first != ".." && !rel.is_absolute();
}

bool isDirectoryNotLink(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() == fs::file_type::directory;
}

bool existsNoFollow(const fs::path& p) {
    std::error_code ec;
    const auto t = fs::symlink_status(p, ec).type();
    return t != fs::file_type::not_found && t != fs::file_type::none;
}

// ---- entry names ----

bool hasControlCharacter(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

// The rules every name of a package (ZIP entry or manifest path, "\" already turned into "/")
// must pass: relative, no drive, UNC or stream prefix, no climbing, no control character, no
// device name, and written one way only (no empty or "." segment, which would make two names of
// one file).
bool isSafeRelativeName(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    if (contains(name, "..") || contains(name, ":") || hasControlCharacter(name)) return false;
    for (const auto& seg : split(name, '/'))
        if (seg.empty() || seg == "." || isReservedDeviceName(seg)) return false;
    return true;
}

// A name fit to put in a message: control characters shown as "?".
std::string shownName(std::string name) {
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return name;
}

// ---- ZIP reading ----

class ZipReader {
public:
    explicit ZipReader(const std::string& path) {
        int err = 0;
        // Without ZIP_CHECKCONS: a repeated name must reach the name checks and be refused as such.
        za_ = zip_open(path.c_str(), ZIP_RDONLY, &err);
        if (!za_) throw LedgerError(kCorrupt);
    }
    ~ZipReader() {
        if (za_) zip_discard(za_);
    }
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;
    zip_t* get() const { return za_; }

private:
    zip_t* za_ = nullptr;
};

struct Entry {
    zip_uint64_t index = 0;
    std::string name;  // "/" separators, no trailing "/"
    bool folder = false;
};

// Every entry is checked before anything is written.
std::vector<Entry> checkedEntries(zip_t* za, const fs::path& work) {
    const zip_int64_t count = zip_get_num_entries(za, 0);
    if (count < 0) throw LedgerError(kCorrupt);
    if (static_cast<zip_uint64_t>(count) > LocalDataBackup::kMaxEntries)
        throw LedgerError("备份包文件数量过多，无法恢复");
    std::vector<Entry> out;
    std::set<std::string> seen;
    // A name may not be a file in one entry and a folder in another (nor "attachments" a file).
    std::set<std::string> files, folders = {kAttachments};
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        const char* raw = zip_get_name(za, i, ZIP_FL_ENC_RAW);
        const char* guessed = zip_get_name(za, i, ZIP_FL_ENC_GUESS);
        if (!raw || !guessed) throw LedgerError(kCorrupt);
        const std::string original = guessed;
        const auto refuse = [&] { return LedgerError(kBadPath + shownName(raw)); };
        // Read as code page 437, a control byte turns into a printable sign: test the bytes.
        if (hasControlCharacter(raw)) throw refuse();
        std::string name = replaceAll(original, "\\", "/");
        bool folder = false;
        if (!name.empty() && name.back() == '/') {
            folder = true;
            name.pop_back();
        }
        if (!isSafeRelativeName(name)) throw refuse();

        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(za, i, 0, &opsys, &attributes) != 0) throw LedgerError(kCorrupt);
        if (opsys == ZIP_OPSYS_UNIX) {
            const mode_t mode = attributes >> 16;
            const mode_t type = mode & S_IFMT;
            if (type != 0 && type != (folder ? S_IFDIR : S_IFREG)) throw refuse();
        }
        if (!seen.insert(name).second) throw refuse();
        if (folder ? files.count(name) != 0 : folders.count(name) != 0) throw refuse();
        for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
            const std::string parent = name.substr(0, slash);
            if (files.count(parent)) throw refuse();
            folders.insert(parent);
        }
        (folder ? folders : files).insert(name);

        const fs::path target = fs::weakly_canonical(work / fs::path(name));
        if (target != work && !isWithin(work, target)) throw refuse();
        out.push_back({i, name, folder});
    }
    return out;
}

std::string megabytes(uintmax_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB"; }

// The declared sizes are checked before a byte is written: their sum against the free space, each
// against its packed size. While unpacking, an entry is stopped as soon as it runs past its size.
void unpack(const std::string& packagePath, const fs::path& work, uintmax_t available) {
    ZipReader zip(packagePath);
    const std::vector<Entry> entries = checkedEntries(zip.get(), work);
    std::vector<uintmax_t> declared(entries.size(), 0);
    uintmax_t total = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        if (e.folder) continue;
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip.get(), e.index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
            !(st.valid & ZIP_STAT_COMP_SIZE))
            throw LedgerError(kCorrupt);
        if (st.size > kRatioFloor && st.size / std::max<zip_uint64_t>(st.comp_size, 1) > kMaxRatio)
            throw LedgerError("备份包中的文件压缩比异常，疑似恶意构造，已拒绝恢复：" + shownName(e.name));
        declared[i] = st.size;
        total += st.size;
        if (total < st.size) throw LedgerError(kCorrupt);
    }
    if (total + kUnpackHeadroom > available)
        throw LedgerError("磁盘空间不足，无法解开备份包（需要约 " + megabytes(total + kUnpackHeadroom) + "，可用 " +
                          megabytes(available) + "）。账套未做任何改动。");
    std::vector<char> buf(1 << 16);
    try {
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            const fs::path target = work / fs::path(e.name);
            if (e.folder) {
                fs::create_directories(target);
                continue;
            }
            fs::create_directories(target.parent_path());
            // Created new, never through a link: nothing in the working folder was there before.
            const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) throw std::system_error(errno, std::generic_category());
            bool ok = true;
            int writeError = 0;
            uintmax_t written = 0;
            zip_file_t* zf = zip_fopen_index(zip.get(), e.index, 0);
            if (!zf) ok = false;
            while (ok) {
                const zip_int64_t n = zip_fread(zf, buf.data(), buf.size());
                if (n < 0) ok = false;
                if (n <= 0) break;
                written += static_cast<uintmax_t>(n);
                if (written > declared[i]) {  // more bytes than the package said: stop here
                    ok = false;
                    break;
                }
                for (zip_int64_t done = 0; done < n;) {
                    const ssize_t w = ::write(fd, buf.data() + done, static_cast<size_t>(n - done));
                    if (w < 0 && errno == EINTR) continue;
                    if (w <= 0) {
                        writeError = w < 0 ? errno : EIO;
                        ok = false;
                        break;
                    }
                    done += w;
                }
            }
            if (zf && zip_fclose(zf) != 0) ok = false;  // a bad CRC shows here at the latest
            if (ok && written != declared[i]) ok = false;
            if (::fsync(fd) != 0 && ok) writeError = errno, ok = false;
            if (::close(fd) != 0 && ok) writeError = errno, ok = false;
            if (writeError) throw std::system_error(writeError, std::generic_category());
            if (!ok) throw LedgerError(kCorrupt);
            restore_swap::noteStep("unpacked " + e.name);
        }
    } catch (const fs::filesystem_error& e) {
        // A file where a folder must go, or the like: the package does not fit together.
        if (e.code() == std::errc::no_space_on_device) throw;
        throw LedgerError(kCorrupt);
    }
}

// ---- the database ----

[[noreturn]] void refuseStaged(const std::string& why) { throw LedgerError(kStagedBad + why); }

// A failure of the disk, not of the package: told as such by the ledger's failure texts.
bool isDiskFailure(const sql::SqliteError& e) {
    switch (e.code() & 0xff) {
        case SQLITE_FULL:
        case SQLITE_IOERR:
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_CANTOPEN:
            return true;
        default:
            return false;
    }
}

// Read only: the whole file sound, at a version this build opens. Returns the version.
int64_t checkStagedFile(const fs::path& file) {
    sql::Database d;
    int64_t version = 0;
    try {
        d.openReadOnly(file.string());
        auto st = d.prepare("PRAGMA integrity_check");
        if (!st.step() || st.text(0) != "ok" || st.step()) refuseStaged("数据库文件已损坏（完整性检查未通过）");
        version = d.userVersion();
    } catch (const sql::SqliteError& e) {
        if ((e.code() & 0xff) == SQLITE_NOTADB) refuseStaged("不是有效的账套数据库");
        if (isDiskFailure(e)) throw;
        refuseStaged("数据库文件已损坏（完整性检查未通过）");
    }
    if (version > LocalLedger::kSchemaVersion) throw LedgerError("备份账套版本较新，请升级客户端后再恢复");
    if (version < 1) refuseStaged("账套版本无效");
    return version;
}

// A definition as SQLite keeps it, written one way: runs of blanks outside quotes become one
// blank, and none stays beside a bracket or comma. Text inside quotes is kept as it is.
std::string normalisedSql(std::string_view sqlText) {
    std::string out;
    char quote = 0;
    bool blank = false;
    const auto tight = [](char c) { return c == '(' || c == ')' || c == ','; };
    for (const char c : sqlText) {
        if (quote) {
            out += c;
            if (c == quote) quote = 0;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            blank = true;
            continue;
        }
        if (blank && !out.empty() && !tight(out.back()) && !tight(c)) out += ' ';
        blank = false;
        out += c;
        if (c == '\'' || c == '"' || c == '`') quote = c;
        if (c == '[') quote = ']';
    }
    return out;
}

struct SchemaObject {
    std::string type;
    std::string table;
    std::string sql;  // normalised; empty for SQLite's own indexes of a table's keys
};

// Every table, index, view and trigger, by name (SQLite's planner statistics left out).
std::map<std::string, SchemaObject> schemaOf(sql::Database& d) {
    std::map<std::string, SchemaObject> out;
    auto st = d.prepare(
        "SELECT type, name, IFNULL(CAST(tbl_name AS TEXT), ''), IFNULL(CAST(sql AS TEXT), '') FROM sqlite_master "
        "WHERE name NOT LIKE 'sqlite\\_stat%' ESCAPE '\\'");
    while (st.step()) out[st.text(1)] = {st.text(0), st.text(2), normalisedSql(st.text(3))};
    return out;
}

// Exactly the tables, indexes, views and triggers the schema steps make up to `version`, each
// defined as they define it (a CHECK or UNIQUE of the package's own would refuse the books' own
// writes later); the sums' own objects were dropped before (they are made anew at open).
void checkStagedStructure(sql::Database& d, int64_t version) {
    sql::Database fresh;
    fresh.open(":memory:");
    {
        sql::Transaction tx(fresh);
        for (int n = 1; n <= version; ++n) schema::runStep(fresh, n);
        tx.commit();
    }
    const auto want = schemaOf(fresh);
    const auto have = schemaOf(d);
    const auto kind = [](const std::string& type) {
        return type == "index" ? std::string("索引 ") : type == "table" ? std::string("数据表 ") : std::string();
    };
    // Tables before anything else: a table dropped or added is named as such, not by its indexes.
    static const char* const kTypes[] = {"table", "index", "view", "trigger"};
    for (const char* type : kTypes)
        for (const auto& [name, object] : want) {
            if (object.type != type) continue;
            const auto it = have.find(name);
            if (it == have.end()) refuseStaged("缺少" + kind(object.type) + name);
            if (it->second.type != object.type || it->second.table != object.table || it->second.sql != object.sql)
                refuseStaged(object.type == "table" ? "数据表 " + name + " 的结构与账套版本不符"
                                                    : kind(object.type) + name + " 的定义与账套版本不符");
        }
    for (const char* type : kTypes)
        for (const auto& [name, object] : have) {
            if (want.count(name) || object.type != type) continue;
            if (object.type == "table") refuseStaged("含有不属于账套的数据表 " + shownName(name));
            if (object.type == "index") refuseStaged("含有不属于账套的索引 " + shownName(name));
            refuseStaged("含有不属于账套的视图或触发器 " + shownName(name));
        }
}

// Every live voucher passes the rule every write of the books passes.
void checkStagedVouchers(sql::Database& d) {
    auto vouchers = d.prepare(
        "SELECT id, IFNULL(CAST(tax_id AS TEXT), ''), IFNULL(CAST(period AS TEXT), ''), "
        "IFNULL(CAST(voucher_word AS TEXT), ''), IFNULL(CAST(voucher_no AS TEXT), '') FROM local_vouchers "
        "WHERE IFNULL(voided, 0) = 0 ORDER BY id");
    auto lines = d.prepare(
        "SELECT id, IFNULL(CAST(tax_id AS TEXT), ''), IFNULL(line_no, 0), IFNULL(CAST(class_id AS TEXT), ''), "
        "IFNULL(CAST(class_name AS TEXT), ''), IFNULL(class_side, 0), IFNULL(CAST(amount AS TEXT), ''), "
        "IFNULL(CAST(resume AS TEXT), '') FROM local_voucher_entries WHERE voucher_id = ? ORDER BY line_no, id");
    while (vouchers.step()) {
        const int64_t id = vouchers.int64(0);
        const std::string shown = "企业 " + shownName(vouchers.text(1)) + " " + shownName(vouchers.text(2)) + " " +
                                  shownName(vouchers.text(3)) + "-" + shownName(vouchers.text(4)) + " 号凭证：";
        std::vector<LocalVoucherEntry> entries;
        try {
            lines.reset();
            lines.bind(1, id);
            while (lines.step()) entries.push_back(LocalVoucherEntry::fromRow(lines, id));
        } catch (const sql::SqliteError&) {
            throw;
        } catch (const std::exception&) {
            refuseStaged(shown + "分录数据格式无效");
        }
        try {
            LocalLedger::_assertVoucherLines(entries);
        } catch (const LedgerError& e) {
            refuseStaged(shown + e.what());
        }
    }
}

// On the staged copy, before anything live is touched: the package's books checked whole, brought
// up to this build's version with their sums, and their stored paths pointed at the attachment
// root they will have. Returns how many paths were re-pointed.
int prepareStagedDatabase(const fs::path& file, const fs::path& liveRoot) {
    const int64_t version = checkStagedFile(file);
    sql::Database d;
    try {
        d.open(file.string());
        sqlite3_db_config(d.handle(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(d.handle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        line_sums::strip(d);
        checkStagedStructure(d, version);
        d.close();
        schema::openWithSchema(d, file.string());
    } catch (const sql::SqliteError& e) {
        if (isDiskFailure(e)) throw;
        refuseStaged("无法升级到当前版本的账套结构");
    } catch (const LedgerError& e) {
        if (startsWith(e.what(), kStagedBad)) throw;
        refuseStaged("无法升级到当前版本的账套结构");
    }
    checkStagedVouchers(d);
    const int remapped = LocalLedger::remapAttachmentPathsIn(d, liveRoot.string());
    d.close();
    return remapped;
}

// A consistent copy of the open ledger through SQLite's online backup.
void copyLiveDatabase(LocalLedger& ledger, const std::string& livePath, const fs::path& target) {
    sql::Database source;
    sqlite3* from = nullptr;
    if (ledger.isReady()) {
        from = ledger.db().handle();
    } else {
        source.openReadOnly(livePath);
        from = source.handle();
    }
    sql::Database dest;
    dest.open(target.string());
    sqlite3_backup* b = sqlite3_backup_init(dest.handle(), "main", from, "main");
    if (!b) dest.throwError(sqlite3_errcode(dest.handle()));
    const int rc = sqlite3_backup_step(b, -1);
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) dest.throwError(rc);
}

// On the copy only: other companies' rows go, clear passwords of an earlier version are
// protected, and the file is rebuilt so that nothing deleted or replaced lingers in free pages.
void prepareCopy(const fs::path& file, const std::string& taxId, DataProtector* protector) {
    sql::Database d;
    d.open(file.string());
    d.exec("PRAGMA secure_delete = ON");
    d.exec("PRAGMA foreign_keys = OFF");
    // A package holds no triggers or views (a restore refuses them), and the sums are rebuilt
    // from the lines when the file is next opened.
    line_sums::strip(d);
    if (!taxId.empty()) {
        for (const char* table : kCompanyTables) {
            auto st = d.prepare(std::string("DELETE FROM ") + table + " WHERE tax_id IS NULL OR tax_id <> ?");
            st.bind(1, taxId).exec();
        }
    }
    if (protector) {
        static const char* const kSecrets[] = {"tax_login_password", "personal_tax_password",
                                               "business_login_password"};
        sql::Transaction tx(d);
        for (const char* column : kSecrets) {
            std::vector<std::pair<int64_t, std::string>> clear;
            {
                auto st = d.prepare(std::string("SELECT rowid, ") + column + " FROM local_companies");
                while (st.step()) {
                    std::string v = st.text(1);
                    if (!v.empty() && !DataProtector::isProtected(v)) clear.emplace_back(st.int64(0), std::move(v));
                }
            }
            auto upd = d.prepare(std::string("UPDATE local_companies SET ") + column + " = ? WHERE rowid = ?");
            for (const auto& [rowid, value] : clear) {
                upd.reset();
                upd.bindAll(protector->protect(value), rowid).exec();
            }
        }
        tx.commit();
    }
    d.exec("VACUUM");
}

// ---- manifest ----

struct FileRecord {
    std::string path;
    std::string sha256;
    uintmax_t size = 0;
};

std::vector<FileRecord> recordFiles(const fs::path& work) {
    std::vector<FileRecord> out;
    const fs::path dir = work / kAttachments;
    if (!isDirectoryNotLink(dir)) return out;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        if (it->symlink_status().type() != fs::file_type::regular) continue;
        const std::string rel = replaceAll(it->path().lexically_relative(work).generic_string(), "\\", "/");
        out.push_back({rel, sha256FileHex(it->path().string()), fs::file_size(it->path())});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const FileRecord& a, const FileRecord& b) { return toUtf16(a.path) < toUtf16(b.path); });
    return out;
}

// ---- ZIP writing ----

// A libzip failure as the system error behind it when there is one (a full disk reads as such).
[[noreturn]] void throwZipError(zip_error_t* error) {
    if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0)
        throw std::system_error(zip_error_code_system(error), std::generic_category());
    throw LedgerError("无法写入备份包（压缩库错误 " + std::to_string(zip_error_code_zip(error)) + "）");
}

void zipDirectory(const fs::path& work, const std::vector<std::string>& names, const fs::path& target) {
    int err = 0;
    zip_t* za = zip_open(target.c_str(), ZIP_CREATE | ZIP_EXCL, &err);
    if (!za) {
        zip_error_t error;
        zip_error_init_with_code(&error, err);
        const int sys = zip_error_system_type(&error) == ZIP_ET_SYS ? zip_error_code_system(&error) : 0;
        zip_error_fini(&error);
        throw std::system_error(sys ? sys : EIO, std::generic_category());
    }
    try {
        for (const std::string& name : names) {
            const fs::path file = work / fs::path(name);
            zip_source_t* src = zip_source_file(za, file.c_str(), 0, -1);
            if (!src) throwZipError(zip_get_error(za));
            const zip_int64_t idx = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
            if (idx < 0) {
                zip_source_free(src);
                throwZipError(zip_get_error(za));
            }
            // Level 6: the strongest level took most of an export's time for a few percent of size.
            if (zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 6) != 0)
                throwZipError(zip_get_error(za));
        }
        if (zip_close(za) != 0) throwZipError(zip_get_error(za));
    } catch (...) {
        zip_discard(za);
        throw;
    }
}

}  // namespace

uintmax_t LocalDataBackup::freeSpace(const fs::path& dir) const { return fs::space(dir).available; }

LocalDataBackup::LocalDataBackup(LocalLedger& ledger, fs::path workRoot)
    : ledger_(ledger), workRoot_(workRoot.empty() ? fs::temp_directory_path() : std::move(workRoot)) {}

fs::path LocalDataBackup::attachmentRoot() const {
    return fs::path(ledger_.supportDirectoryPath()) / LocalLedger::attachmentsDirNameForUid(ledger_.ownerUid());
}

std::string LocalDataBackup::fileStem(std::string_view label) {
    std::string s = trim(label);
    for (char& c : s)
        if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '_';
    if (s.empty()) return "企业";
    return utf16Length(s) > 40 ? utf16Left(s, 40) : s;
}

std::string LocalDataBackup::suggestedFileName(std::string_view companyName, std::string_view taxId, TimePoint now) {
    const LocalDateTime t = toLocal(now);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    const std::string tax = trim(taxId);
    if (tax.empty()) return std::string("岚舟账套备份_全部_") + stamp + kExtension;
    const std::string name = trim(companyName);
    return "岚舟账套备份_" + fileStem(name.empty() ? tax : name) + "_" + stamp + kExtension;
}

std::string LocalDataBackup::withPackageExtension(std::string path) {
    if (!endsWith(asciiLower(path), kExtension)) path += kExtension;
    return path;
}

bool LocalDataBackup::isPackageFileName(std::string_view path) {
    const std::string lower = asciiLower(path);
    return endsWith(lower, ".tbak") || endsWith(lower, ".zip");
}

void LocalDataBackup::copyTree(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
        const auto type = it->symlink_status().type();
        const fs::path dest = to / it->path().lexically_relative(from);
        if (type == fs::file_type::directory) {
            fs::create_directories(dest);
        } else if (type == fs::file_type::regular) {
            fs::copy_file(it->path(), dest);
        }
    }
}

std::string LocalDataBackup::exportBackup(std::string_view companyName, std::string_view taxIdIn,
                                          const std::string& target) {
    const std::string taxId = trim(taxIdIn);
    const std::string name = trim(companyName);
    const bool oneCompany = !taxId.empty();
    const fs::path targetPath(target);
    const fs::path partial = targetPath.string() + ".part-" + randomSuffix();
    std::error_code probe;
    const bool hadTarget = fs::is_regular_file(targetPath, probe);
    try {
        WorkingFolder work(workRoot_, "tavrino_backup_");
        ledger_.checkpointWal();
        const std::string livePath = ledger_.databaseFilePath();
        if (!fs::exists(livePath)) throw LedgerError("本地账套库不存在，无法备份");

        const fs::path db = work.path() / kDbFile;
        copyLiveDatabase(ledger_, livePath, db);
        prepareCopy(db, taxId, ledger_.dataProtector());

        const fs::path root = attachmentRoot();
        const fs::path attachments = work.path() / kAttachments;
        fs::create_directory(attachments);
        const bool haveRoot = isDirectoryNotLink(root);
        if (haveRoot) {
            if (!oneCompany) {
                copyTree(root, attachments);
            } else {
                const std::string segment = safePathSegment(taxId);
                const fs::path folder = root / segment;
                if (!isWithin(fs::weakly_canonical(root), fs::weakly_canonical(folder)))
                    throw LedgerError("企业附件目录无效");
                if (isDirectoryNotLink(folder)) copyTree(folder, attachments / segment);
            }
        }

        const uintmax_t dbSize = fs::file_size(db);
        const std::vector<FileRecord> files = haveRoot ? recordFiles(work.path()) : std::vector<FileRecord>{};
        uintmax_t total = dbSize;
        Json list = Json::array();
        for (const FileRecord& f : files) {
            total += f.size;
            Json item = Json::object();
            item["path"] = f.path;
            item["sha256"] = f.sha256;
            item["size"] = f.size;
            list.push_back(std::move(item));
        }
        Json m = Json::object();
        m["format"] = kFormat;
        m["version"] = 1;
        m["createdAt"] = nowIso();
        m["scope"] = oneCompany ? "company" : "all";
        if (oneCompany) m["taxId"] = taxId;
        if (oneCompany && !name.empty()) m["companyName"] = name;
        m["dbFile"] = kDbFile;
        m["dbSha256"] = sha256FileHex(db.string());
        m["dbSize"] = dbSize;
        m["attachmentsRoot"] = std::string(kAttachments) + "/";
        m["files"] = std::move(list);
        m["fileCount"] = files.size();
        m["totalBytes"] = total;
        writeSmallFile(work.path() / kManifest, m.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");

        std::vector<std::string> names = {kManifest, kDbFile};
        for (const FileRecord& f : files) names.push_back(f.path);
        if (!targetPath.parent_path().empty()) fs::create_directories(targetPath.parent_path());
        zipDirectory(work.path(), names, partial);
        // On the disk before it takes the old package's place: a power cut never leaves a
        // package with a name but without its bytes.
        if (!syncPath(partial)) throw std::system_error(EIO, std::generic_category());
        fs::rename(partial, targetPath);
        syncPath(targetPath.has_parent_path() ? targetPath.parent_path() : fs::path("."));
    } catch (...) {
        std::error_code ec;
        fs::remove(partial, ec);
        // Disk and library failures in the ledger's words, and where the old package still is.
        std::exception_ptr failure = translateLedgerFailure(std::current_exception());
        try {
            std::rethrow_exception(failure);
        } catch (const LedgerError& e) {
            if (hadTarget && dynamic_cast<const LedgerInUseError*>(&e) == nullptr)
                throw LedgerError(std::string(e.what()) + "原有的备份包未被改动，仍在：" + target);
            throw;
        }
    }
    return target;
}

LocalBackupRestoreResult LocalDataBackup::restoreBackup(const std::string& packagePath) {
    std::error_code ec;
    if (packagePath.empty() || !fs::is_regular_file(packagePath, ec)) throw LedgerError("备份文件不存在");
    const int64_t owner = ledger_.ownerUid();
    if (owner < 1) throw LedgerError("未绑定登录账号，无法恢复");
    const auto started = fs::file_time_type::clock::now();

    // Staged beside the live books, on the same disk: the swap below is renames only.
    const fs::path supportDir = ledger_.supportDirectoryPath();
    WorkingFolder work(supportDir, restore_swap::stagingPrefix(owner));
    unpack(packagePath, work.path(), freeSpace(work.path()));

    const fs::path manifestFile = work.path() / kManifest;
    if (!fs::is_regular_file(manifestFile, ec)) throw LedgerError("不是有效的岚舟备份包（缺少 manifest）");
    const std::optional<Json> parsed = parseJson(readSmallFile(manifestFile));
    if (!parsed || !parsed->is_object()) throw LedgerError("不是有效的岚舟备份包（manifest 无法解析）");
    const Json& m = *parsed;

    if (!m.contains("format") || jsonText(m, "format") != kFormat) throw LedgerError("不是岚舟本地账套备份包");
    int64_t version = 0;
    if (m.contains("version") && m["version"].is_number()) {
        const double v = m["version"].get<double>();
        version = v > -1e15 && v < 1e15 ? static_cast<int64_t>(v) : 0;
    }
    if (version != 1) throw LedgerError("备份格式版本不受支持（v" + std::to_string(version) + "）");

    const fs::path db = work.path() / kDbFile;
    if (!fs::is_regular_file(db, ec)) throw LedgerError("备份包缺少账套数据库");
    if (m.contains("dbSha256") && m["dbSha256"].is_string()) {
        const std::string want = m["dbSha256"].get<std::string>();
        if (!want.empty() && sha256FileHex(db.string()) != want) throw LedgerError(kBadDatabase);
    }

    if (m.contains("files") && !m["files"].is_null()) {
        if (!m["files"].is_array()) throw LedgerError("备份清单含非法路径");
        for (const Json& f : m["files"]) {
            if (!f.is_object()) continue;
            const std::string path = replaceAll(f.contains("path") && f["path"].is_string() ? f["path"].get<std::string>() : "",
                                                "\\", "/");
            if (!startsWith(path, std::string(kAttachments) + "/") || endsWith(path, "/") || !isSafeRelativeName(path))
                throw LedgerError("备份清单含非法路径");
            const fs::path file = work.path() / fs::path(path);
            if (fs::symlink_status(file, ec).type() != fs::file_type::regular) throw LedgerError("备份缺少文件：" + path);
            const std::string want = f.contains("sha256") && f["sha256"].is_string() ? f["sha256"].get<std::string>() : "";
            if (!want.empty() && sha256FileHex(file.string()) != want) throw LedgerError("文件校验失败：" + path);
        }
    }

    // Nothing above touched the live books; the staged ones are checked and made ready first.
    const fs::path root = attachmentRoot();
    const fs::path unpacked = work.path() / kAttachments;
    if (existsNoFollow(unpacked) && !isDirectoryNotLink(unpacked)) throw LedgerError(kCorrupt);
    fs::create_directories(unpacked);
    LocalBackupRestoreResult result;
    result.remappedCount = prepareStagedDatabase(db, root);
    restore_swap::noteStep("staged");
    result.scope = m.contains("scope") && !m["scope"].is_null() ? jsonText(m, "scope") : "all";
    result.companyName = jsonText(m, "companyName");
    // What the swap's marker records as checked: an open after a cut-short swap finishes it only
    // with these very parts.
    const restore_swap::Staged staged{work.path(), fs::file_size(db), restore_swap::countFiles(unpacked),
                                      sha256FileHex(db.string()), sha256FileHex(manifestFile.string())};

    const std::string livePath = ledger_.databaseFilePath();
    // Before the marker: no other window may hold the books while they are swapped.
    ledger_.holdInstanceLock();
    ledger_.closeDatabase();
    try {
        restore_swap::swapIn(supportDir, owner, staged);
    } catch (...) {
        // The old books are back in place; when even that failed the marker stays and the
        // ledger stays closed, so nothing is written until the next open puts them back.
        try {
            if (!existsNoFollow(restore_swap::markerPath(supportDir, owner))) ledger_.reopenDatabase();
        } catch (...) {
        }
        throw;
    }
    // Checked whole a moment ago: the first open need not read every page again.
    clean_close::record(livePath);
    ledger_.reopenDatabase();
    restore_swap::sweep(supportDir, owner, started, workRoot_);
    return result;
}

}  // namespace tavrino
