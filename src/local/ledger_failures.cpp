/*
 * Turns low-level failures into the one Chinese sentence the pages show for each.
 * sqliteFailureText maps an SQLite result code and systemFailureText maps a std::error_code. Both
 * share the disk-full, disk-failing and no-permission sentences, which say the saved books were
 * not lost. translateLedgerFailure rethrows a captured failure, chooses the mapper by exception
 * type and wraps the sentence in a LedgerError.
 */
#include "local/ledger_failures.h"

#include <sqlite3.h>

#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "local/sqlite.h"
#include "util/error_text.h"
#include "util/errors.h"

namespace tavrino {
namespace {

// Shared middle of the disk and permission sentences, placed after the sentence's cause.
constexpr const char* kNothingLost = "本次操作未能保存，已保存的账套数据没有丢失。";

std::string diskFull() { return std::string("磁盘空间已满，") + kNothingLost + "请清理磁盘空间后重试。"; }
std::string diskFailing() {
    return std::string("磁盘读写出错（磁盘可能已满或出现故障），") + kNothingLost + "请检查磁盘后重试。";
}
std::string noPermission() {
    return std::string("没有权限写入本地文件（文件只读或权限不足），") + kNothingLost;
}

}  // namespace

std::string sqliteFailureText(int code) {
    // Extended result codes keep the primary code in the low byte, so masking with 0xff maps e.g.
    // SQLITE_IOERR_WRITE (10 | 3<<8 = 778) to SQLITE_IOERR (10) and one sentence covers the whole
    // family.
    switch (code & 0xff) {
        case SQLITE_FULL:
            return diskFull();
        case SQLITE_IOERR:
            return diskFailing();
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            // Busy and locked read as LedgerInUseError's message, the same error the ledger throws
            // when another holder has its instance lock.
            return LedgerInUseError::kMessage;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return noPermission();
        case SQLITE_CANTOPEN:
            return "无法打开本地账套文件（文件夹不可用或没有权限），请检查后重试。";
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return "本地账套文件已损坏，本次操作未能完成。请到「设置 → 本地数据 → 从备份恢复 / 迁移」恢复备份。";
        default:
            return kTextLocalLedgerFailed;
    }
}

std::string systemFailureText(const std::error_code& code) {
    // A file grown past its size limit reads as a full disk.
    if (code == std::errc::no_space_on_device || code == std::errc::file_too_large) return diskFull();
    if (code == std::errc::io_error) return diskFailing();
    if (code == std::errc::filename_too_long) return "文件路径过长，本次操作未能完成。请缩短文件夹或文件名后重试。";
    if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted ||
        code == std::errc::read_only_file_system)
        return noPermission();
    if (code == std::errc::no_such_file_or_directory) return "找不到所需的文件或文件夹，本次操作未能完成。";
    // Codes without a sentence of their own keep their raw number in the text so the user can
    // still report it.
    return "本地文件操作失败（系统错误 " + std::to_string(code.value()) + "），本次操作未能完成。";
}

std::exception_ptr translateLedgerFailure(std::exception_ptr failure) {
    // A null pointer comes back as it is.
    if (!failure) return failure;
    try {
        std::rethrow_exception(failure);
    } catch (const sql::SqliteError& e) {
        return std::make_exception_ptr(LedgerError(sqliteFailureText(e.code())));
    } catch (const std::filesystem::filesystem_error& e) {
        return std::make_exception_ptr(LedgerError(systemFailureText(e.code())));
    } catch (const std::system_error& e) {
        return std::make_exception_ptr(LedgerError(systemFailureText(e.code())));
    } catch (const std::bad_alloc&) {
        return std::make_exception_ptr(LedgerError("内存不足，本次操作未能完成。请关闭其他程序后重试。"));
    } catch (...) {
    }
    // Anything unmatched falls through the empty catch-all and the original pointer is returned,
    // so LedgerError, StateError and the like keep their type.
    return failure;
}

}  // namespace tavrino
