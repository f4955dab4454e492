// What opening the books refuses and holds: files that are not a sound ledger of ours, a second
// window on the same books, raw failures turned into sentences, the owner marker written whole.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "core/temp_dir.h"
#include "local/ledger_failures.h"
#include "local/ledger_instance_lock.h"
#include "local/ledger_schema.h"
#include "local/local_ledger.h"
#include "util/errors.h"

using namespace tavrino;
using tavrino::test::TempDir;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, since the failed stream's iterator is
// already at its end.
std::string readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
// The temporary stream creates or truncates the file and is flushed and closed at the end of the
// statement.
void writeBytes(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// A ledger of ours with a few pages of vouchers in it.
std::string soundLedgerBytes(const TempDir& dir) {
    // The inner block closes the database before the bytes are read, so the copy is of a finished
    // file.
    const fs::path path = dir / "sound.db";
    {
        sql::Database d;
        schema::openWithSchema(d, path.string());
        // 200 rows with 100-character resumes spread the data over several pages, so halving the
        // file cuts real content.
        for (int i = 1; i <= 200; ++i)
            d.exec("INSERT INTO local_vouchers (tax_id, period, voucher_no, date_record, resume, created_at) "
                   "VALUES ('T1', '2024-03', " + std::to_string(i) + ", '2024-03-01', '" + std::string(100, 'x') +
                   "', 'x')");
    }
    std::string bytes = readBytes(path);
    // Only the returned bytes remain; each case writes its own copy.
    fs::remove(path);
    return bytes;
}

// A sound SQLite file holding an unrelated table, stamped with the given user_version, so that the
// version alone does not make it ours.
std::string foreignSqlite(const TempDir& dir, int version) {
    const fs::path path = dir / "foreign.db";
    {
        sql::Database d;
        d.open(path.string());
        d.exec("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes (body) VALUES ('购物清单')");
        d.setUserVersion(version);
    }
    std::string bytes = readBytes(path);
    fs::remove(path);
    return bytes;
}

// Returns the what() of a thrown std::exception, or "(no error)", so a missing throw shows as a
// wrong message rather than a crash.
std::string errorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace

TEST(LedgerOpenGuard, FilesThatAreNotASoundLedgerAreRefusedAndLeftByteForByte) {
    TempDir dir;
    // The fixed seed gives the same random bytes on every run.
    std::mt19937 rng(7);
    std::string random(8192, '\0');
    for (auto& c : random) c = static_cast<char>(rng());
    const std::string sound = soundLedgerBytes(dir);
    std::string damagedHeader = sound;
    // The first 16 bytes are SQLite's header string, so the rest of the file stays intact while
    // the format mark is lost.
    damagedHeader.replace(0, 16, "NotOurFormat\0\0\0\0");
    std::string newer = sound;
    newer[63] = 21;  // user_version, big-endian at offset 60
    const std::string truncated = sound.substr(0, sound.size() / 2);

    const std::string damaged = "本地账套文件已损坏，无法打开。";
    const std::string foreign = "本地账套文件不是本程序的账套，无法打开。";
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;  // its beginning
    } cases[] = {
        {"random bytes", random, damaged},
        {"damaged header", damagedHeader, damaged},
        {"truncated", truncated, damaged},
        {"foreign SQLite at version 0", foreignSqlite(dir, 0), foreign},
        {"foreign SQLite at version 3", foreignSqlite(dir, 3), foreign},
        {"foreign SQLite at version 20", foreignSqlite(dir, 20), foreign},
        {"newer version", newer, "账套文件版本较新，请升级客户端后再打开"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory per case, so one case's file, journal or lock cannot affect the next.
        TempDir support;
        const fs::path file = support / LocalLedger::dbFileNameForUid(5);
        writeBytes(file, c.bytes);
        LocalLedger l(support.str());
        const std::string error = errorOf([&] { l.bindOwner(5); });
        // Only the start is compared; the damaged and foreign sentences go on with the path and a
        // hint.
        EXPECT_EQ(error.substr(0, c.message.size()), c.message) << error;
        EXPECT_FALSE(l.isReady());
        // A refused open must not touch the file: same bytes, and no rollback journal created
        // beside it.
        EXPECT_EQ(readBytes(file), c.bytes);
        EXPECT_FALSE(fs::exists(file.string() + "-journal"));
        // The newer-version sentence is not checked for a path or the restore hint.
        if (c.message != damaged && c.message != foreign) continue;
        // The sentence keeps the file where it is and says how to get the books back.
        EXPECT_NE(error.find(file.string()), std::string::npos);
        EXPECT_NE(error.find("从备份恢复"), std::string::npos);
    }
}

TEST(LedgerOpenGuard, SchemaGoesIntoANewOrEmptyFileAndASoundLedgerOpens) {
    TempDir dir;
    const fs::path file = dir / LocalLedger::dbFileNameForUid(5);
    writeBytes(file, "");  // left by a first start that stopped before writing anything
    {
        LocalLedger l(dir.str());
        l.bindOwner(5);
        // An empty file is treated as new: it gets the schema and the current version.
        EXPECT_EQ(l.db().userVersion(), LocalLedger::kSchemaVersion);
        l.upsertCompany("华北商贸", "T1");
    }
    // A second ledger on the same file sees the company, so the file now opens as ours.
    LocalLedger again(dir.str());
    again.bindOwner(5);
    EXPECT_EQ(again.listCompanies().size(), 1u);
}

TEST(LedgerOpenGuard, OnlyAFileAsOurCleanCloseLeftItSkipsTheWholeFileCheck) {
    TempDir dir;
    const fs::path file = dir / LocalLedger::dbFileNameForUid(5);
    const fs::path marker = file.string() + ".closed";
    auto fillAndClose = [&] {
        LocalLedger l(dir.str());
        l.bindOwner(5);
        EXPECT_FALSE(fs::exists(marker)) << "a session that crashes must leave no marker behind";
        for (int i = 1; i <= 300; ++i)
            l.db().exec("INSERT INTO local_vouchers (tax_id, period, voucher_no, date_record, resume, created_at) "
                        "VALUES ('T1', '2024-03', " + std::to_string(i) + ", '2024-03-01', '" +
                        std::string(100, 'x') + "', 'x')");
    };
    // The last page's b-tree header made unreadable: only the whole-file check reads that far at open.
    auto damageLastPage = [&] {
        std::string bytes = readBytes(file);
        // Page size is stored big-endian at header offsets 16 and 17; bytes 0x10 0x00, for
        // example, give 4096, and the last page then starts at size minus 4096.
        const std::size_t pageSize = (static_cast<unsigned char>(bytes[16]) << 8) | static_cast<unsigned char>(bytes[17]);
        bytes.replace(bytes.size() - pageSize, 8, std::string(8, '\xff'));
        writeBytes(file, bytes);
    };
    const std::string damaged = "本地账套文件已损坏，无法打开。";

    // The marker is there, but damaging the file changes its time, so the whole-file check runs
    // and finds the damage.
    fillAndClose();
    ASSERT_TRUE(fs::exists(marker));
    damageLastPage();  // written by someone else after our close
    {
        LocalLedger l(dir.str());
        EXPECT_EQ(errorOf([&] { l.bindOwner(5); }).substr(0, damaged.size()), damaged);
    }

    fs::remove(file);
    fillAndClose();
    const auto closedAt = fs::last_write_time(file);
    damageLastPage();
    // Restoring the time makes size, header and time match what the close recorded, so the damage
    // goes unread and the open succeeds.
    fs::last_write_time(file, closedAt);  // same size, header and time: taken as ours, unread
    {
        LocalLedger l(dir.str());
        l.bindOwner(5);
        EXPECT_TRUE(l.isReady());
    }
    // That open left a marker again at its close; with a journal beside the file it is not trusted.
    writeBytes(file.string() + "-journal", "");
    {
        LocalLedger l(dir.str());
        EXPECT_EQ(errorOf([&] { l.bindOwner(5); }).substr(0, damaged.size()), damaged);
    }
}

TEST(LedgerOpenGuard, SecondWindowIsToldTheBooksAreInUseUntilTheFirstLetsGo) {
    TempDir dir;
    LocalLedger first(dir.str());
    first.bindOwner(5);
    LocalLedger second(dir.str());
    EXPECT_THROW(second.bindOwner(5), LedgerInUseError);
    // The in-use error reads exactly this sentence, with nothing added.
    EXPECT_EQ(errorOf([&] { second.bindOwner(5); }), "账套正在其他窗口使用");
    EXPECT_FALSE(second.isReady());
    // The lock is per owner, so the same window can still bind another account.
    second.bindOwner(6);  // another account's books are free
    EXPECT_TRUE(second.isReady());

    // Closing for a restore keeps the books held; binding another owner lets them go.
    first.closeDatabase();
    EXPECT_THROW(second.bindOwner(5), LedgerInUseError);
    first.reopenDatabase();
    // Binding the first window to another owner releases owner 5's lock, which the second window
    // then takes.
    first.bindOwner(7);
    second.bindOwner(5);
    EXPECT_TRUE(second.isReady());
}

TEST(LedgerOpenGuard, LockOfAKilledProcessIsTakenOver) {
    TempDir dir;
    const std::string path = (dir / "books.db.lock").string();
    // The pipe makes the parent wait until the child reports that it holds the lock.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto lock = InstanceLock::tryAcquire(path);
        const char ok = lock ? '1' : '0';
        (void)!write(ready[1], &ok, 1);
        // pause keeps the child holding the lock until it is killed; _exit would skip exit
        // handlers and test teardown in the child.
        pause();
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');
    // While the child lives, the lock is refused.
    EXPECT_EQ(InstanceLock::tryAcquire(path), nullptr);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // SIGKILL gives the child no chance to clean up; once it is reaped, its stale lock can be
    // taken over.
    EXPECT_NE(InstanceLock::tryAcquire(path), nullptr);
    close(ready[0]);
    close(ready[1]);
}

TEST(LedgerOpenGuard, RawFailuresBecomeOneSentenceEach) {
    // Translated failures arrive as LedgerError; anything else comes back marked "untranslated",
    // so the test fails on it.
    auto text = [](std::exception_ptr raw) {
        try {
            std::rethrow_exception(translateLedgerFailure(std::move(raw)));
        } catch (const LedgerError& e) {
            return std::string(e.what());
        } catch (const std::exception& e) {
            return std::string("untranslated: ") + e.what();
        }
    };
    const std::string full = "磁盘空间已满，本次操作未能保存，已保存的账套数据没有丢失。请清理磁盘空间后重试。";
    const std::string failing =
        "磁盘读写出错（磁盘可能已满或出现故障），本次操作未能保存，已保存的账套数据没有丢失。请检查磁盘后重试。";
    // 13 is SQLite's full-disk code; 5 below is busy and 11 is corrupt.
    EXPECT_EQ(text(std::make_exception_ptr(sql::SqliteError(13, "database or disk is full"))), full);
    // An extended code, primary 10 (I/O error) in the low byte with a sub-code above it, still
    // maps to the disk-failure sentence.
    EXPECT_EQ(text(std::make_exception_ptr(sql::SqliteError(10 | (4 << 8), "disk I/O error"))), failing);
    EXPECT_EQ(text(std::make_exception_ptr(sql::SqliteError(5, "database is locked"))), "账套正在其他窗口使用");
    // Only the start is checked, since the corrupt sentence goes on.
    EXPECT_EQ(text(std::make_exception_ptr(sql::SqliteError(11, "database disk image is malformed")))
                  .find("本地账套文件已损坏"),
              0u);
    // A full disk reported by the filesystem library gives the same sentence as SQLite's full-disk
    // code.
    EXPECT_EQ(text(std::make_exception_ptr(fs::filesystem_error("copy", std::make_error_code(std::errc::no_space_on_device)))),
              full);
    EXPECT_EQ(text(std::make_exception_ptr(fs::filesystem_error("open", std::make_error_code(std::errc::filename_too_long)))),
              "文件路径过长，本次操作未能完成。请缩短文件夹或文件名后重试。");
    EXPECT_EQ(text(std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::io_error)))), failing);
    // The ledger's own sentences pass unchanged.
    EXPECT_EQ(text(std::make_exception_ptr(LedgerError("凭证不存在"))), "凭证不存在");

    // A real full disk: a file held to one page.
    TempDir dir;
    LocalLedger l(dir.str());
    l.bindOwner(5);
    // max_page_count is set to the current page count, so any write that needs a new page fails.
    l.db().exec("PRAGMA max_page_count = " + std::to_string([&] {
                    auto st = l.db().prepare("PRAGMA page_count");
                    st.step();
                    return st.int64(0);
                }()));
    std::exception_ptr raw;
    try {
        // A 20000-character name needs more pages than the cap allows.
        l.upsertCompany(std::string(20000, 'x'), "T1");
    } catch (...) {
        raw = std::current_exception();
    }
    ASSERT_TRUE(raw);
    EXPECT_EQ(text(raw), full);
    // The failed upsert left no company and the database still answers reads.
    EXPECT_TRUE(l.listCompanies().empty());
}

TEST(LedgerOpenGuard, OwnerMarkerIsReplacedWholeOrNotAtAll) {
    TempDir dir;
    const fs::path marker = dir / "tavrino_ledger_legacy_owner.txt";
    {
        LocalLedger l(dir.str());
        l.bindOwner(5);  // the first account to sign in owns the legacy attachments
    }
    // The marker holds the owner's uid as decimal text.
    EXPECT_EQ(readBytes(marker), "5");
    // The temporary file the marker is written through is gone once the write is done.
    EXPECT_FALSE(fs::exists(marker.string() + ".tmp"));

    // A write that cannot finish leaves the old marker as it was.
    {
        sql::Database d;
        schema::openWithSchema(d, (dir / "tavrino_ledger.db").string());
    }
    fs::remove(marker);
    // Any later write is measured against this old content.
    writeBytes(marker, "0");
    {
        // No byte may be written (as root, permissions would not stop it).
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // SIGXFSZ is ignored so that a write past the limit fails with an error instead of killing
        // the test.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = saved;
        none.rlim_cur = 0;
        // A file size limit of 0 makes any write that grows a file fail, even for root.
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
        LocalLedger other(dir.str());
        EXPECT_ANY_THROW(other.bindOwner(6));
        // Limits and handler are restored before the checks, so later writes work again.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
    }
    // The failed bind left the old marker byte for byte.
    EXPECT_EQ(readBytes(marker), "0");
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();  // nothing left beside it
}
