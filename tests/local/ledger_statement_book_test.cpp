// The statements' fast amount reader gives what the general one gives.
#include <gtest/gtest.h>

#include "local/ledger_statements_internal.h"
#include "util/number_text.h"

namespace tavrino::test {
namespace {

TEST(StatementAmounts, FastReadMatchesTheGeneralOne) {
    for (const char* t : {"1000", "-200", "+5", "1,234.50", " 12 ", "1e3", "abc", "", "-", "+", "1e", "nan", "inf",
                          "0x10", ".5", "5.", "１２", "1 000", "1,00", ",1,,0,", "-1,234"})
        EXPECT_EQ(stmt::parseLineAmount(t), parseAmount(t)) << t;
}

}  // namespace
}  // namespace tavrino::test
