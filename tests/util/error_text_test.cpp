#include "util/error_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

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
        {"sqlite", thrown(sql::SqliteError(11, "database disk image is malformed: /home/u/tavrino_ledger_u1.db")),
         "本地账本操作失败", "本地账本操作失败"},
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
