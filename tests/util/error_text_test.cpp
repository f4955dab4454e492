#include "util/error_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "local/ledger_failures.h"
#include "local/sqlite.h"
#include "util/errors.h"

using namespace tavrino;

namespace {
template <typename E>
std::exception_ptr thrown(E e) {
    return std::make_exception_ptr(std::move(e));
}
}  // namespace

// The one rule of what the user reads of a failure, as the agent's answers (shortErrorText) and
// the window (userFacingText) tell it: only the program's own user-facing sentences pass. Its
// callers are found by `grep -rn "shortErrorText\|userFacingText\|failureText" src`; the agent's
// tools that reach it have their table in tests/bridge/agent_failure_text_test.cpp, the window's
// in FailureTextTest (tests/ui/pages/page_kit_test.cpp).
TEST(ErrorText, OnlyTheProgramsOwnSentencesReachTheUser) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        const char* agent;   // shortErrorText
        const char* window;  // userFacingText with its default sentence
    };
    const Case cases[] = {
        {"ledger", thrown(LedgerError("凭证借贷不平衡")), "凭证借贷不平衡", "凭证借贷不平衡"},
        {"user sentence", thrown(UserError("所选文件格式不支持")), "所选文件格式不支持", "所选文件格式不支持"},
        {"record format", thrown(RecordFormatError("字段 srze 不是数字")), "字段 srze 不是数字", "字段 srze 不是数字"},
        {"ledger not open", thrown(StateError("LocalLedger 未初始化")), "本地账本操作失败", "本地账本操作失败"},
        {"ledger misused", thrown(StateError("LocalLedger.bindOwner(uid) must be called before init")), "本地账本操作失败",
         "本地账本操作失败"},
        {"sqlite", thrown(sql::SqliteError(1, "no such table: local_vouchers")), "本地账本操作失败", "本地账本操作失败"},
        {"invalid argument", thrown(std::invalid_argument("AgentStepLocalResult: summary must be a map")),
         "本地账本操作失败", "操作失败，请稍后重试"},
        {"invalid argument, Chinese", thrown(std::invalid_argument("属期无效")), "本地账本操作失败", "操作失败，请稍后重试"},
        {"runtime error", thrown(std::runtime_error("unable to open database file /home/u/tavrino_ledger_u1.db")),
         "本地账本操作失败", "操作失败，请稍后重试"},
        {"file system",
         thrown(std::filesystem::filesystem_error("cannot create", std::filesystem::path("/home/张三/x"),
                                                  std::make_error_code(std::errc::io_error))),
         "本地账本操作失败", "操作失败，请稍后重试"},
        {"json", thrown(std::runtime_error("[json.exception.type_error.302] type must be string")), "本地账本操作失败",
         "操作失败，请稍后重试"},
        {"empty own text", thrown(LedgerError("")), "本地账本操作失败", "操作失败，请稍后重试"},
        {"not an exception", thrown(42), "本地账本操作失败", "操作失败，请稍后重试"},
        {"nothing", nullptr, "本地账本操作失败", "操作失败，请稍后重试"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shortErrorText(c.error), c.agent) << c.name;
        EXPECT_EQ(userFacingText(c.error), c.window) << c.name;
    }
}

// One failure of the books, one sentence: what the ledger worker makes of an SQLite failure
// (translateLedgerFailure) is what the window and the agent's answers say of it when they catch it
// themselves, and a code without a sentence of its own reads as a closed ledger does.
TEST(ErrorText, AnSqliteFailureReadsTheSameWhereverItIsCaught) {
    struct Case {
        int code;
        const char* sentence;
    };
    const Case cases[] = {
        {1, "本地账本操作失败"},  // SQLITE_ERROR: no such table, a bad statement
        {19 | (7 << 8), "本地账本操作失败"},  // a constraint, raised by a trigger
        {13, "磁盘空间已满，本次操作未能保存，已保存的账套数据没有丢失。请清理磁盘空间后重试。"},
        {10 | (4 << 8), "磁盘读写出错（磁盘可能已满或出现故障），本次操作未能保存，已保存的账套数据没有丢失。请检查磁盘后重试。"},
        {5, "账套正在其他窗口使用"},
        {8, "没有权限写入本地文件（文件只读或权限不足），本次操作未能保存，已保存的账套数据没有丢失。"},
        {14, "无法打开本地账套文件（文件夹不可用或没有权限），请检查后重试。"},
        {11, "本地账套文件已损坏，本次操作未能完成。请到「设置 → 本地数据 → 从备份恢复 / 迁移」恢复备份。"},
    };
    for (const Case& c : cases) {
        const std::exception_ptr raw = thrown(sql::SqliteError(c.code, "sqlite says: /home/u/tavrino_ledger_u1.db"));
        std::string fromWorker;
        try {
            std::rethrow_exception(translateLedgerFailure(raw));
        } catch (const LedgerError& e) {
            fromWorker = e.what();
        } catch (...) {
        }
        EXPECT_EQ(fromWorker, c.sentence) << c.code;
        EXPECT_EQ(userFacingText(raw), c.sentence) << c.code;
        EXPECT_EQ(shortErrorText(raw), c.sentence) << c.code;
    }
    EXPECT_EQ(userFacingText(thrown(StateError("LocalLedger 未初始化"))), cases[0].sentence);
}
