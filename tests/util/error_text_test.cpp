#include "util/error_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "util/errors.h"

using namespace tavrino;

namespace {
template <typename E>
std::exception_ptr thrown(E e) {
    return std::make_exception_ptr(std::move(e));
}
}  // namespace

TEST(ErrorText, OwnErrorsKeepTheirMessageOthersBecomeAShortText) {
    EXPECT_EQ(shortErrorText(thrown(LedgerError("凭证借贷不平衡"))), "凭证借贷不平衡");
    EXPECT_EQ(shortErrorText(thrown(StateError("LocalLedger 未初始化"))), "LocalLedger 未初始化");
    EXPECT_EQ(shortErrorText(thrown(std::invalid_argument("属期无效"))), "属期无效");
    EXPECT_EQ(shortErrorText(thrown(RecordFormatError("字段 id 不是数字"))), "字段 id 不是数字");
    // Texts of the database and the file system name files: they never leave the desktop.
    EXPECT_EQ(shortErrorText(thrown(std::runtime_error("unable to open database file /home/u/tavrino_ledger_u1.db"))),
              "本地账本操作失败");
    EXPECT_EQ(shortErrorText(thrown(std::filesystem::filesystem_error(
                  "cannot create", std::filesystem::path("/home/u/x"), std::make_error_code(std::errc::io_error)))),
              "本地账本操作失败");
    EXPECT_EQ(shortErrorText(thrown(42)), "本地账本操作失败");
    EXPECT_EQ(shortErrorText(nullptr), "本地账本操作失败");
}
