// The local backup package: export through SQLite's online backup and a private working folder,
// restore through refusal checks, a read-only look at the database and a rollback snapshot.
#include "local/local_data_backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "local/ledger_line_sums.h"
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
constexpr const char* kDbCompanions[] = {"", "-wal", "-shm", "-journal"};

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
            if (attempt > 16) throw std::runtime_error("无法创建临时文件夹：" + path_.string());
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

// A file-system failure in Chinese, naming the file; any other keeps its own message.
std::string describe(const std::exception& e) {
    if (const auto* f = dynamic_cast<const fs::filesystem_error*>(&e))
        return "文件操作失败：" + (f->path1().empty() ? std::string(f->code().message()) : f->path1().string());
    return e.what();
}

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
// device name.
bool isSafeRelativeName(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    if (contains(name, "..") || contains(name, ":") || hasControlCharacter(name)) return false;
    for (const auto& seg : split(name, '/'))
        if (isReservedDeviceName(seg)) return false;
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

        const fs::path target = fs::weakly_canonical(work / fs::path(name));
        if (target != work && !isWithin(work, target)) throw refuse();
        out.push_back({i, name, folder});
    }
    return out;
}

void unpack(const std::string& packagePath, const fs::path& work) {
    ZipReader zip(packagePath);
    const std::vector<Entry> entries = checkedEntries(zip.get(), work);
    const uintmax_t available = fs::space(work).available;
    uintmax_t written = 0;
    std::vector<char> buf(1 << 16);
    try {
        for (const Entry& e : entries) {
            const fs::path target = work / fs::path(e.name);
            if (e.folder) {
                fs::create_directories(target);
                continue;
            }
            fs::create_directories(target.parent_path());
            // Created new, never through a link: nothing in the working folder was there before.
            const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) throw LedgerError(kCorrupt);
            bool ok = true;
            zip_file_t* zf = zip_fopen_index(zip.get(), e.index, 0);
            if (!zf) ok = false;
            while (ok) {
                const zip_int64_t n = zip_fread(zf, buf.data(), buf.size());
                if (n < 0) ok = false;
                if (n <= 0) break;
                written += static_cast<uintmax_t>(n);
                if (written > available) {
                    if (zf) zip_fclose(zf);
                    ::close(fd);
                    throw LedgerError("磁盘空间不足，无法解开备份包");
                }
                for (zip_int64_t done = 0; done < n;) {
                    const ssize_t w = ::write(fd, buf.data() + done, static_cast<size_t>(n - done));
                    if (w <= 0) {
                        ok = false;
                        break;
                    }
                    done += w;
                }
            }
            if (zf && zip_fclose(zf) != 0) ok = false;  // a bad CRC shows here at the latest
            if (::fsync(fd) != 0) ok = false;
            if (::close(fd) != 0) ok = false;
            if (!ok) throw LedgerError(kCorrupt);
        }
    } catch (const fs::filesystem_error&) {
        // A file where a folder must go, or the like: the package does not fit together.
        throw LedgerError(kCorrupt);
    }
}

// ---- the database ----

void checkUnpackedDatabase(const fs::path& file) {
    sql::Database d;
    try {
        d.openReadOnly(file.string());
        {
            auto st = d.prepare("PRAGMA quick_check");
            if (!st.step() || st.text(0) != "ok" || st.step()) throw LedgerError(kBadDatabase);
        }
        const int64_t version = d.userVersion();
        if (version > LocalLedger::kSchemaVersion) throw LedgerError("备份账套版本较新，请升级客户端后再恢复");
        if (version < 1) throw LedgerError(kBadDatabase);
        auto st = d.prepare(
            "SELECT (SELECT COUNT(*) FROM sqlite_master WHERE type IN ('trigger','view')),"
            " (SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('local_companies','local_vouchers'))");
        if (!st.step() || st.int64(0) != 0 || st.int64(1) != 2) throw LedgerError(kBadDatabase);
    } catch (const LedgerError&) {
        throw;
    } catch (const std::exception&) {
        throw LedgerError(kBadDatabase);
    }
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

void zipDirectory(const fs::path& work, const std::vector<std::string>& names, const fs::path& target) {
    int err = 0;
    zip_t* za = zip_open(target.c_str(), ZIP_CREATE | ZIP_EXCL, &err);
    if (!za) throw std::runtime_error("无法写入备份包：" + target.string());
    try {
        for (const std::string& name : names) {
            const fs::path file = work / fs::path(name);
            zip_source_t* src = zip_source_file(za, file.c_str(), 0, -1);
            if (!src) throw std::runtime_error(zip_strerror(za));
            const zip_int64_t idx = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
            if (idx < 0) {
                zip_source_free(src);
                throw std::runtime_error(zip_strerror(za));
            }
            if (zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 0) != 0)
                throw std::runtime_error(zip_strerror(za));
        }
        if (zip_close(za) != 0) throw std::runtime_error(std::string("无法写入备份包：") + zip_strerror(za));
    } catch (...) {
        zip_discard(za);
        throw;
    }
}

// ---- rollback snapshot ----

// The live files moved aside (renames on the same disk) and, on failure, moved back.
class Snapshot {
public:
    Snapshot(const fs::path& supportDir, const std::string& livePath, const fs::path& attachmentRoot)
        : livePath_(livePath), root_(attachmentRoot) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
        dir_ = supportDir / (".backup_rollback_" + std::to_string(ms));
        while (!fs::create_directory(dir_)) dir_ = supportDir / (".backup_rollback_" + std::to_string(ms) + "_" + randomSuffix());
        try {
            for (const char* suffix : kDbCompanions) {
                const fs::path live = livePath_ + suffix;
                if (!existsNoFollow(live)) continue;
                fs::rename(live, dir_ / (std::string(kDbFile) + suffix));
                moved_.emplace_back(live, dir_ / (std::string(kDbFile) + suffix));
            }
            if (existsNoFollow(root_)) {
                fs::rename(root_, dir_ / kAttachments);
                moved_.emplace_back(root_, dir_ / kAttachments);
            }
        } catch (...) {
            putBack();
            throw;
        }
    }
    const fs::path& path() const { return dir_; }

    // Deletes what was written in place of the live files and moves the snapshot back; true when
    // everything went back (the snapshot folder is then removed).
    bool putBack() {
        bool ok = true;
        std::error_code ec;
        for (const char* suffix : kDbCompanions) {
            const fs::path live = livePath_ + suffix;
            if (existsNoFollow(live) && !fs::remove(live, ec)) ok = false;
        }
        if (existsNoFollow(root_)) {
            fs::remove_all(root_, ec);
            if (ec) ok = false;
        }
        for (const auto& [live, kept] : moved_) {
            fs::rename(kept, live, ec);
            if (ec) ok = false;
        }
        if (ok) fs::remove_all(dir_, ec);
        return ok;
    }
    void discard() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

private:
    std::string livePath_;
    fs::path root_;
    fs::path dir_;
    std::vector<std::pair<fs::path, fs::path>> moved_;
};

}  // namespace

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
        fs::rename(partial, targetPath);
    } catch (const fs::filesystem_error& e) {
        std::error_code ec;
        fs::remove(partial, ec);
        throw LedgerError(describe(e));
    } catch (...) {
        std::error_code ec;
        fs::remove(partial, ec);
        throw;
    }
    return target;
}

LocalBackupRestoreResult LocalDataBackup::restoreBackup(const std::string& packagePath) {
    std::error_code ec;
    if (packagePath.empty() || !fs::is_regular_file(packagePath, ec)) throw LedgerError("备份文件不存在");
    const int64_t owner = ledger_.ownerUid();
    if (owner < 1) throw LedgerError("未绑定登录账号，无法恢复");

    WorkingFolder work(workRoot_, "tavrino_restore_");
    unpack(packagePath, work.path());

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
    checkUnpackedDatabase(db);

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

    // The replacement: nothing above touched the live books.
    const fs::path supportDir = ledger_.supportDirectoryPath();
    const std::string livePath = ledger_.databaseFilePath();
    const fs::path root = attachmentRoot();
    ledger_.closeDatabase();
    std::optional<Snapshot> snapshot;
    try {
        snapshot.emplace(supportDir, livePath, root);
        fs::copy_file(db, livePath);
        const fs::path unpacked = work.path() / kAttachments;
        if (isDirectoryNotLink(unpacked)) {
            copyTree(unpacked, root);
        } else {
            fs::create_directories(root);
        }
        ledger_.reopenDatabase();
        LocalBackupRestoreResult result;
        result.remappedCount = ledger_.remapAttachmentAbsolutePaths(root.string());
        snapshot->discard();
        result.scope = m.contains("scope") && !m["scope"].is_null() ? jsonText(m, "scope") : "all";
        result.companyName = jsonText(m, "companyName");
        return result;
    } catch (const std::exception& e) {
        ledger_.closeDatabase();
        const bool complete = !snapshot || snapshot->putBack();
        try {
            ledger_.reopenDatabase();
        } catch (...) {
        }
        std::string message = describe(e);
        if (!complete) message += "；原账套数据保留在：" + snapshot->path().string();
        throw LedgerError(message);
    }
}

}  // namespace tavrino
