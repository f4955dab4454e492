#include <gtest/gtest.h>

#include "local/local_ledger.h"
#include "local/own_parts.h"

using namespace tavrino;

TEST(PlKind, ClassificationTable) {
    struct Case {
        const char* code;
        const char* name;
        int64_t type;
        PlKind want;
    };
    const PlKind I = PlKind::income, E = PlKind::expense, O = PlKind::other;
    const Case cases[] = {
        {"", "", 0, O},
        {"  ", " ", 5, O},
        {"", "利息收入", 0, I},
        {"", "办公费用", 0, E},
        {"6602", "管理费用", 0, E},
        {"5602", "管理费用", 0, E},
        {"5401", "主营业务成本", 0, E},
        {"6711", "营业外支出", 0, E},
        {"6801", "所得税费用", 0, E},
        {"6001", "随便", 0, I},
        {"5051", "", 0, I},
        {"6111", "x", 0, I},
        {"5301", "y", 0, I},
        {" 5001 ", " 主营业务收入 ", 0, I},
        {"5001", "生产成本", 0, O},      // a non-profit-and-loss word wins over an income prefix
        {"6001", "应收款", 0, O},
        {"6001", "主营业务收入", 3, O},  // catalogue types 1 to 4 are balance-sheet classes
        {"6001", "主营业务收入", 1, O},
        {"2221001", "应交税费-增值税", 0, O},
        {"1001", "收入", 0, O},
        {"4103", "本年利润", 0, O},
        {"3001", "", 0, O},
        {"", "杂项", 5, E},              // type 5 makes an unmatched subject an expense
        {"7001", "杂项", 5, E},
        {"", "应交所得税", 0, O},
        {"5712", "应交所得税", 0, E},    // not expense by name, but by its 5 prefix
        {"", "所得税", 0, E},
        {"", "递延所得税", 0, E},
        {"", "收入成本", 0, E},
        {"6901", "其他", 0, E},
        {"5999", "", 0, E},
        {"7001", "杂项", 0, O},
        {"8001", "", 0, O},
        {"9001", "其他", 0, O},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalLedger::_plKind(c.code, c.name, c.type), c.want) << c.code << " " << c.name << " " << c.type;
}

TEST(PlKind, OwnPartsOfRolledRows) {
    // Rows as the sheet rolls them up: the period debit of each code with its descendants'.
    auto rows = [](std::vector<std::pair<std::string, double>> codes) {
        std::vector<SubjectBalanceRow> out;
        for (auto& [c, debit] : codes) {
            SubjectBalanceRow r;
            r.classId = c;
            r.periodDebit = debit;
            out.push_back(r);
        }
        return out;
    };
    auto parts = [](const std::vector<SubjectBalanceRow>& rs) {
        std::vector<std::pair<std::string, double>> out;
        for (const auto* r : OwnParts(rs)) out.emplace_back(r->classId, r->periodDebit);
        return out;
    };
    using V = std::vector<std::pair<std::string, double>>;
    // Nothing booked on a parent: exactly the rows no other row extends.
    EXPECT_EQ(parts(rows({{"1002", 3}, {"1002001", 1}, {"1002002", 2}, {"6602", 5}, {"6602001", 5}})),
              (V{{"1002001", 1}, {"1002002", 2}, {"6602001", 5}}));
    EXPECT_EQ(parts(rows({{"1002", 0}})), (V{{"1002", 0}}));
    // Purely textual prefixes; codes are not trimmed; a blank code extends nothing.
    EXPECT_EQ(parts(rows({{"10021", 1}, {"1002", 1}, {"1001", 2}, {" 1001", 3}})),
              (V{{"10021", 1}, {"1001", 2}, {" 1001", 3}}));
    EXPECT_EQ(parts(rows({{"", 4}, {"6602", 1}})), (V{{"", 4}, {"6602", 1}}));
    // A parent's own part is its row less its direct children's rows, once, in the rows' order.
    EXPECT_EQ(parts(rows({{"6602001", 5}, {"1002001", 7}, {"6602", 8}, {"1002", 7}})),
              (V{{"6602001", 5}, {"1002001", 7}, {"6602", 3}}));
    EXPECT_EQ(parts(rows({{"1002", 10}, {"1002001", 6}, {"1002001001", 4}})),
              (V{{"1002", 4}, {"1002001", 2}, {"1002001001", 4}}));
}
