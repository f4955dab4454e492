// Width arithmetic of the sticky-header table and its layout on the offscreen platform.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>

#include <cmath>
#include <limits>
#include <numeric>

#include "widgets/sticky_header_table.h"

namespace tavrino {
namespace {

const ColumnWidths kThree = {{0, ColumnWidth::fixed(100)}, {1, ColumnWidth::flex()}, {2, ColumnWidth::fixed(90)}};

TEST(StickyWidthTest, EstimateAndTotal) {
    EXPECT_EQ(fixedColumnsWidth(kThree), 254);
    EXPECT_EQ(fixedColumnsWidth({{0, ColumnWidth::intrinsic()}, {3, ColumnWidth::flex(2)}}), 144);
    EXPECT_EQ(fixedColumnsWidth({}), 0);

    struct Case {
        double available;
        double minWidth;
        double total;
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (const Case& c : {Case{800, 980, 980}, Case{1200, 980, 1200}, Case{200, 300, 300}, Case{240, 0, 254},
                          Case{inf, 720, 720}, Case{std::nan(""), 0, 254}, Case{-5, 0, 254}}) {
        EXPECT_EQ(stickyTableWidth(c.available, c.minWidth, kThree), c.total) << c.available << " " << c.minWidth;
    }
}

TEST(StickyWidthTest, ColumnsFillTheTotal) {
    EXPECT_EQ(resolveColumnWidths(kThree, 3, 980), (std::vector<int>{100, 790, 90}));
    // Unlisted columns take one share each; the last flexible column takes the rounding.
    const std::vector<int> w = resolveColumnWidths({{0, ColumnWidth::fixed(101)}}, 4, 1000);
    EXPECT_EQ(w, (std::vector<int>{101, 299, 299, 301}));
    // No room left: flexible columns get nothing rather than a negative width.
    EXPECT_EQ(resolveColumnWidths(kThree, 3, 150), (std::vector<int>{100, 0, 90}));
    EXPECT_EQ(resolveColumnWidths({{0, ColumnWidth::intrinsic()}, {1, ColumnWidth::flex()}}, 2, 500, {120, 0}),
              (std::vector<int>{120, 380}));
}

TEST(StickyWidthTest, AmountColumnWidth) {
    EXPECT_EQ(measureAmountColumnWidth({}, 13, 96), 96);
    EXPECT_EQ(measureAmountColumnWidth({"", "   ", "\u3000"}, 13, 120), 120);

    QFont f(QStringLiteral("Consolas"));
    f.setStyleHint(QFont::Monospace);
    f.setWeight(QFont::Bold);
    f.setPixelSize(13);
    const int wide = static_cast<int>(std::ceil(QFontMetricsF(f).horizontalAdvance(QStringLiteral("-1234567.89"))));
    EXPECT_EQ(measureAmountColumnWidth({" 12.00 ", "-1234567.89", ""}, 13, 80), wide + 24);
    EXPECT_EQ(measureAmountColumnWidth({"-1234567.89"}, 13, 80, 16), wide + 16) << "a narrower cell margin";
    EXPECT_EQ(measureAmountColumnWidth({"1"}, 13, 400), 400);
    const ColumnWidth c = amountColumnWidthFor({"-1234567.89"}, 80);
    EXPECT_EQ(c.kind, ColumnWidth::Kind::fixed);
    EXPECT_EQ(c.value, wide + 24);
}

TEST(StickyHeaderTableTest, NarrowSpaceScrollsSidewaysAndHeaderStandsAlone) {
    QStandardItemModel model(0, 3);
    model.setHorizontalHeaderLabels({QStringLiteral("科目编码"), QStringLiteral("科目名称"), QStringLiteral("借方")});
    StickyHeaderTable table;
    table.setColumnWidths(kThree);
    table.setMinWidth(980);
    table.setModel(&model);
    table.resize(800 + table.view()->verticalScrollBar()->sizeHint().width() + 2, 400);
    table.show();
    const int viewport = table.view()->viewport()->width();
    ASSERT_LE(viewport, 800);
    EXPECT_EQ(table.totalWidth(), 980);
    QHeaderView* header = table.view()->horizontalHeader();
    EXPECT_EQ(header->sectionSize(0) + header->sectionSize(1) + header->sectionSize(2), 980);
    EXPECT_GT(table.view()->horizontalScrollBar()->maximum(), 0);
    EXPECT_TRUE(header->isVisible());
    EXPECT_EQ(model.rowCount(), 0);

    // Rows arriving later keep the widths and the scroll position.
    table.view()->horizontalScrollBar()->setValue(50);
    model.appendRow({new QStandardItem("1001"), new QStandardItem(QStringLiteral("库存现金")), new QStandardItem("1.00")});
    EXPECT_EQ(table.view()->horizontalScrollBar()->value(), 50);
    EXPECT_EQ(table.totalWidth(), 980);

    // Wider space than the minimum: the flexible column takes the rest.
    table.resize(1400, 400);
    EXPECT_EQ(table.totalWidth(), table.view()->viewport()->width());
    EXPECT_EQ(table.view()->horizontalScrollBar()->maximum(), 0);
}

}  // namespace
}  // namespace tavrino
