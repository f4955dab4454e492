// Width arithmetic of the sticky-header table and its layout on the offscreen platform.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QPicture>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>

#include <cmath>
#include <limits>
#include <numeric>

#include "theme/app_theme.h"
#include "ui/pages/page_kit.h"
#include "widgets/sticky_header_table.h"

namespace tavrino {
namespace {

// Column 0 is fixed at 100, column 1 is flexible, and column 2 is fixed at 90, so 190 is fixed in
// all.
const ColumnWidths kThree = {{0, ColumnWidth::fixed(100)}, {1, ColumnWidth::flex()}, {2, ColumnWidth::fixed(90)}};

// 254 exceeds the fixed 190, so the flexible column adds a width of its own to the estimate. An
// intrinsic and a flex(2) column estimate 144 together, and an empty list gives 0.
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
    // For a finite, positive available width, the total is the largest of the available width, the
    // minimum and the estimate: 800 against 980 gives 980, 1200 gives 1200, and 240 with no
    // minimum gives the estimate of 254. Infinite available space falls back to the minimum, 720.
    // NaN and negative widths fall back to the estimate.
    for (const Case& c : {Case{800, 980, 980}, Case{1200, 980, 1200}, Case{200, 300, 300}, Case{240, 0, 254},
                          Case{inf, 720, 720}, Case{std::nan(""), 0, 254}, Case{-5, 0, 254}}) {
        EXPECT_EQ(stickyTableWidth(c.available, c.minWidth, kThree), c.total) << c.available << " " << c.minWidth;
    }
}

TEST(StickyWidthTest, ColumnsFillTheTotal) {
    // 980 less the fixed 190 leaves 790 for the single flexible column.
    EXPECT_EQ(resolveColumnWidths(kThree, 3, 980), (std::vector<int>{100, 790, 90}));
    // Unlisted columns take one share each; the last flexible column takes the rounding.
    const std::vector<int> w = resolveColumnWidths({{0, ColumnWidth::fixed(101)}}, 4, 1000);
    // 1000 less 101 leaves 899 for three unlisted columns. 899 / 3 truncates to 299 twice, and the
    // last column takes 899 - 598 = 301.
    EXPECT_EQ(w, (std::vector<int>{101, 299, 299, 301}));
    // No room left: flexible columns get nothing rather than a negative width.
    EXPECT_EQ(resolveColumnWidths(kThree, 3, 150), (std::vector<int>{100, 0, 90}));
    // An intrinsic column takes its measured width from the last argument, 120, and the flexible
    // column takes the remaining 380.
    EXPECT_EQ(resolveColumnWidths({{0, ColumnWidth::intrinsic()}, {1, ColumnWidth::flex()}}, 2, 500, {120, 0}),
              (std::vector<int>{120, 380}));
}

// An empty list, or texts of only spaces or ideographic spaces, give the floor. Otherwise the
// widest text is measured in a bold, 13 px monospace font, rounded up, and given a cell margin of
// 24 by default; a floor of 400 still wins over "1".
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
    // amountColumnWidthFor turns the same measurement, with the default margin, into a fixed
    // column.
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
    // The width leaves room for the vertical scroll bar, so the viewport comes to at most 800
    // (asserted next), below the 980 minimum.
    table.resize(800 + table.view()->verticalScrollBar()->sizeHint().width() + 2, 400);
    table.show();
    const int viewport = table.view()->viewport()->width();
    ASSERT_LE(viewport, 800);
    // The minimum outweighs the viewport, so the sections sum to 980 and the view scrolls
    // sideways. The header still shows with no rows at all.
    EXPECT_EQ(table.totalWidth(), 980);
    QHeaderView* header = table.view()->horizontalHeader();
    EXPECT_EQ(header->sectionSize(0) + header->sectionSize(1) + header->sectionSize(2), 980);
    EXPECT_GT(table.view()->horizontalScrollBar()->maximum(), 0);
    EXPECT_TRUE(header->isVisible());
    EXPECT_EQ(model.rowCount(), 0);

    // Rows arriving later keep the widths and the scroll position.
    table.view()->horizontalScrollBar()->setValue(50);
    // The append comes after the scroll is set to 50; the value and the total must both survive
    // it.
    model.appendRow({new QStandardItem("1001"), new QStandardItem(QStringLiteral("库存现金")), new QStandardItem("1.00")});
    EXPECT_EQ(table.view()->horizontalScrollBar()->value(), 50);
    EXPECT_EQ(table.totalWidth(), 980);

    // Wider space than the minimum: the flexible column takes the rest.
    table.resize(1400, 400);
    // Once the viewport is wider than 980, the total follows the viewport, so there is nothing to
    // scroll.
    EXPECT_EQ(table.totalWidth(), table.view()->viewport()->width());
    EXPECT_EQ(table.view()->horizontalScrollBar()->maximum(), 0);
}

// Whether the painting recorded in `picture` drew `text` (texts are stored as UTF-16 big-endian).
bool drew(const QPicture& picture, const QString& text) {
    // Each UTF-16 unit is written high byte first, and the picture's raw bytes are searched for
    // that sequence.
    QByteArray utf16;
    for (QChar c : text) utf16.append(static_cast<char>(c.unicode() >> 8)).append(static_cast<char>(c.unicode() & 0xff));
    return QByteArray(picture.data(), static_cast<int>(picture.size())).contains(utf16);
}

// A caption wider than its column ends in "…" instead of a cut glyph; one that fits is drawn whole.
TEST(StickyHeaderTableTest, ACaptionWiderThanItsColumnIsElided) {
    QWidget root;
    AppTheme::apply(&root, Brightness::light, 1.0);
    const QString longCaption = QStringLiteral("负债和所有者权益");
    QStandardItemModel model(1, 2);
    model.setHorizontalHeaderLabels({longCaption, QStringLiteral("期末余额")});
    QFont bold;
    bold.setBold(true);
    bold.setPixelSize(12);
    // The first caption is drawn in a bold, 12 px font set through FontRole, so elision is
    // measured in that font.
    model.setHeaderData(0, Qt::Horizontal, bold, Qt::FontRole);
    auto* table = new StickyHeaderTable(&root);
    table->setModel(&model);
    page_kit::shadeTableHeader(table->view(), 10);
    table->setColumnWidths({{0, ColumnWidth::fixed(70)}, {1, ColumnWidth::flex()}});
    table->resize(300, 120);
    root.resize(300, 120);
    root.show();
    QCoreApplication::processEvents();
    QHeaderView* header = table->view()->horizontalHeader();
    ASSERT_EQ(header->sectionSize(0), 70);

    QPicture narrow;
    header->render(&narrow);
    // At 70, the long caption is not recorded whole but an ellipsis is, while the second caption
    // fits its flexible column.
    EXPECT_FALSE(drew(narrow, longCaption));
    EXPECT_TRUE(drew(narrow, QStringLiteral("…")));
    EXPECT_TRUE(drew(narrow, QStringLiteral("期末余额")));

    // The header is rendered again with no event processing in between, so the wider fixed width
    // must already be applied when setColumnWidths returns.
    table->setColumnWidths({{0, ColumnWidth::fixed(160)}, {1, ColumnWidth::flex()}});
    QPicture wide;
    header->render(&wide);
    EXPECT_TRUE(drew(wide, longCaption));
}

}  // namespace
}  // namespace tavrino
