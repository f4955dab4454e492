// The voucher grid: digit placement, totals and the layout rules a reader relies on.
#include <gtest/gtest.h>

#include <QScrollBar>

#include <cmath>

#include "widgets/voucher_entries_table.h"

namespace tavrino {
namespace {

// Digits as one text, "." for an empty cell, so a whole row reads at a glance.
std::string cells(const AmountDigits& d) {
    std::string out;
    for (const std::string& c : d) out += c.empty() ? "." : c;
    return out;
}

std::string cells(const std::array<QString, 11>& d) {
    std::string out;
    for (const QString& c : d) out += c.isEmpty() ? "." : c.toStdString();
    return out;
}

LocalVoucherEntry tableLine(int side, const char* code, const char* name, const char* amount, const char* resume = "") {
    LocalVoucherEntry e;
    e.class_side = side;
    e.class_id = code;
    e.class_name = name;
    e.amount = amount;
    e.resume = resume;
    return e;
}

// An amount's cells as one text: "-" for the sign cell, or "overflow" for the marker.
std::string shown(const AmountCells& a) {
    if (a.overflow) return "overflow";
    std::string out = cells(a.digits);
    if (a.negative) out[out.find_first_not_of('.') - 1] = '-';
    return out;
}

TEST(VoucherEntriesTableTest, AmountCells) {
    struct Case {
        const char* text;
        const char* shown;  // 亿千百十万千百十元角分
    };
    const Case cases[] = {
        {"", "..........."},
        {"   ", "..........."},
        {"abc", "..........."},
        {"12abc", "..........."},
        {"0", "........000"},
        {"0.00", "........000"},
        {"-0", "........000"},
        {"-0.004", "........000"},         // no cents left: no sign either
        {"0.004", "........000"},          // rounds to no cents at all
        {"0.05", "..........5"},           // 元 and 角 stay empty
        {"0.5", ".........50"},
        {"1.00", "........100"},
        {"1,234.5", ".....123450"},
        {"12,345.67", "....1234567"},
        {"1,00", "..........."},           // a misplaced comma: no amount, as the books read it
        {",1,,0,", "..........."},
        {"￥100", "......10000"},
        {"¥ 100", "......10000"},
        {"\u3000100\u3000", "......10000"},  // ideographic spaces around
        {"-50", "......-5000"},            // red ink: the sign before the digits
        {"-0.05", ".........-5"},
        {"+7", "........700"},
        {"1e3", ".....100000"},
        {"2.345", "........235"},          // cents half away from zero
        {"999999999.99", "99999999999"},   // the largest amount that fits
        {"999999999.995", "overflow"},     // rounds past it
        {"1000000000", "overflow"},        // never a false row of nines
        {"-99999999.99", "-9999999999"},   // the sign takes the first cell
        {"-100000000", "overflow"},
        {"-123456789012", "overflow"},
        {"1e400", "..........."},          // beyond a double: unreadable
        {"inf", "..........."},
        {"nan", "..........."},
    };
    for (const Case& c : cases) EXPECT_EQ(shown(VoucherEntriesTable::amountCells(c.text)), c.shown) << c.text;
}

TEST(VoucherEntriesTableTest, TotalsAreSignedSumsBySideAndUnreadableCountsZero) {
    struct Case {
        std::vector<LocalVoucherEntry> entries;
        double debit;
        double credit;
        const char* debitDigits;
        const char* creditDigits;
    };
    const Case cases[] = {
        {{}, 0, 0, "........000", "........000"},
        {{tableLine(0, "6602", "管理费用", "-50"), tableLine(0, "6602", "管理费用", "50")}, 0, 0, "........000", "........000"},
        {{tableLine(0, "6602", "管理费用", "-50"), tableLine(1, "1001", "库存现金", "-50")}, -50, -50, "......−5000",
         "......−5000"},
        {{tableLine(0, "1002", "银行存款", "600000000"), tableLine(0, "1002", "银行存款", "600000000"),
          tableLine(1, "4001", "实收资本", "999999999.99")},
         1.2e9, 999999999.99, "...........", "99999999999"},  // the debit total overflows
        {{tableLine(0, "1001", "库存现金", "1,000.10"), tableLine(1, "1002", "银行存款", "abc"), tableLine(1, "1002", "银行存款", "0.1")},
         1000.10, 0.1, ".....100010", ".........10"},
        {{tableLine(0, "1001", "库存现金", "0.1"), tableLine(0, "1001", "库存现金", "0.2"), tableLine(1, "1002", "银行存款", "0.3")},
         0.3, 0.3, ".........30", ".........30"},
        {{tableLine(2, "1002", "银行存款", "5")}, 0, 5, "........000", "........500"},  // any side but 0 is credit
    };
    for (const Case& c : cases) {
        const auto t = VoucherEntriesTable::totalsOf(c.entries);
        EXPECT_NEAR(t.debit, c.debit, 1e-9);
        EXPECT_NEAR(t.credit, c.credit, 1e-9);
        VoucherEntriesTable table(c.entries, false);
        const int last = table.canvas()->rowCount() - 1;
        EXPECT_EQ(cells(table.canvas()->digitRow(last, false)), c.debitDigits);
        EXPECT_EQ(cells(table.canvas()->digitRow(last, true)), c.creditDigits);
        EXPECT_EQ(table.canvas()->cellsAt(last, false).overflow, std::abs(c.debit) >= 1e9);
    }
}

TEST(VoucherEntriesTableTest, EmptyVoucherShowsTitlesLabelsAndZeroTotals) {
    VoucherEntriesTable table({}, false);
    auto* canvas = table.canvas();
    EXPECT_EQ(canvas->rowCount(), 3);
    EXPECT_EQ(cells(canvas->digitRow(1, false)), "亿千百十万千百十元角分");
    EXPECT_EQ(cells(canvas->digitRow(2, false)), "........000");
    EXPECT_EQ(cells(canvas->digitRow(2, true)), "........000");
}

TEST(VoucherEntriesTableTest, EachAmountStandsOnlyInItsSideColumn) {
    VoucherEntriesTable table({tableLine(0, "6602", "管理费用", "1,234.5"), tableLine(1, "1002", "银行存款", "1234.50")}, false);
    auto* c = table.canvas();
    EXPECT_EQ(cells(c->digitRow(2, false)), ".....123450");
    EXPECT_EQ(cells(c->digitRow(2, true)), "...........");
    EXPECT_EQ(cells(c->digitRow(3, false)), "...........");
    EXPECT_EQ(cells(c->digitRow(3, true)), ".....123450");
    EXPECT_EQ(cells(c->digitRow(4, false)), ".....123450");
}

TEST(VoucherEntriesTableTest, WidthsAndIndentation) {
    struct Case {
        bool withResume;
        int minWidth;
        int columns;
    };
    for (const Case& c : {Case{false, 596, 3}, Case{true, 756, 4}}) {
        VoucherEntriesTable table({tableLine(0, "6602", "管理费用", "10"), tableLine(1, "1002", "银行存款", "10")}, c.withResume);
        EXPECT_EQ(table.minimumTableWidth(), c.minWidth);
        auto* canvas = table.canvas();
        // Never narrower than the minimum; wider space is taken by the text columns only.
        const auto narrow = canvas->geometryFor(300);
        EXPECT_EQ(narrow.width, c.minWidth);
        const auto wide = canvas->geometryFor(1000);
        ASSERT_EQ(static_cast<int>(wide.columnWidth.size()), c.columns);
        EXPECT_EQ(wide.columnWidth[static_cast<size_t>(wide.debitColumn())], 198);
        EXPECT_EQ(wide.columnWidth[static_cast<size_t>(wide.creditColumn())], 198);
        int sum = 0;
        for (int w : wide.columnWidth) sum += w;
        EXPECT_EQ(sum, 1000);
        if (c.withResume) {
            EXPECT_GT(wide.columnWidth[0], wide.columnWidth[1]);  // 2.2 : 1.6
        }

        table.resize(1000, table.heightForWidth(1000));
        table.show();
        ASSERT_EQ(canvas->width(), 1000);
        // The credit line's subject stands 20 further right than the debit line's.
        EXPECT_EQ(canvas->subjectTextRect(1).left() - canvas->subjectTextRect(0).left(), 20);
        // Eleven equal digit cells; the 元 cell starts eight cells in.
        const QRect yuan = canvas->digitCellRect(2, false, VoucherEntriesTable::kYuanCell);
        EXPECT_EQ(yuan.left(), wide.columnLeft[static_cast<size_t>(wide.debitColumn())] + 8 * 18);
        EXPECT_EQ(yuan.height(), VoucherEntriesTable::kDigitRowHeight);
        EXPECT_EQ(canvas->digitCellRect(1, true, 0).height(), VoucherEntriesTable::kLabelRowHeight);
    }
}

TEST(VoucherEntriesTableTest, NarrowViewScrollsSidewaysAndLongNamesWrap) {
    VoucherEntriesTable table({tableLine(0, "660201", "管理费用-办公费-打印耗材-硒鼓与墨盒及其他消耗品的采购与更换", "10"),
                               tableLine(1, "1002", "银行存款", "10")},
                              false);
    const int wide = table.heightForWidth(900);
    const int narrow = table.heightForWidth(400);
    EXPECT_EQ(narrow, table.canvas()->heightFor(596) + table.horizontalScrollBar()->sizeHint().height());
    // The long name wraps into a taller row than the 34 of a plain line.
    const auto g = table.canvas()->geometryFor(596);
    EXPECT_GT(g.rowHeight[2], VoucherEntriesTable::kDigitRowHeight);
    EXPECT_EQ(g.rowHeight[3], VoucherEntriesTable::kDigitRowHeight);
    EXPECT_LE(wide, table.canvas()->heightFor(596));
}

}  // namespace
}  // namespace tavrino
