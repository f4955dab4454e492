// Every text the program shortens with "…" is cut by the one helper that measures as the painter
// draws (elidedToWidth, exact advances, on the painter's own device for a PDF page). The search
// `grep -rn "elidedText" src` finds the helper alone; the statement cells and the ledger cells
// are painted through it in tests/ui/pages/books/books_text_scale_test.cpp, a left code or amount
// field in tests/ui/pages/money_fields_test.cpp.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFontMetricsF>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QWidget>

#include <cmath>

#include "theme/app_theme.h"
#include "widgets/elided_line.h"

namespace tavrino {
namespace {

TEST(ElidedTextsTest, NoPlaceCutsATextButTheHelper) {
    QStringList callers;
    const QString root = QStringLiteral(TAVRINO_SOURCE_DIR "/src");
    for (QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        int line = 0;
        while (!file.atEnd()) {
            ++line;
            if (QString::fromUtf8(file.readLine()).contains(QStringLiteral("elidedText(")))
                callers << file.fileName().mid(root.size() + 1) + u':' + QString::number(line);
        }
    }
    ASSERT_EQ(callers.size(), 1) << callers.join(u' ').toStdString();
    EXPECT_TRUE(callers.front().startsWith(QStringLiteral("widgets/elided_line.cpp:"))) << callers.front().toStdString();
}

// The helper's text is whole when it fits, else the longest start that fits with "…", measured on
// the device it is drawn on: a PDF page's text, cut for its own resolution, fits that page's room.
TEST(ElidedTextsTest, TheHelperCutsToTheRoomOnTheDeviceItIsDrawnOn) {
    QFont font = AppTheme::font(1.0);
    const QString whole = QStringLiteral("银行存款-工商银行杭州西湖支行 1234567.89");
    const double advance = QFontMetricsF(font).horizontalAdvance(whole);
    EXPECT_EQ(elidedToWidth(whole, font, std::ceil(advance)), whole);
    for (const double room : {60.0, 120.5, advance - 1}) {
        const QString cut = elidedToWidth(whole, font, room);
        ASSERT_TRUE(cut.endsWith(QChar(0x2026))) << room;
        EXPECT_LE(QFontMetricsF(font).horizontalAdvance(cut), room);
        const QString longer = whole.left(cut.size()) + QChar(0x2026);
        EXPECT_GT(QFontMetricsF(font).horizontalAdvance(longer), room) << "the longest start that fits, at " << room;
    }

    QTemporaryDir dir;
    QPdfWriter pdf(dir.filePath(QStringLiteral("page.pdf")));
    pdf.setResolution(1200);
    font.setPointSizeF(9);
    const double roomOnPage = QFontMetricsF(font, &pdf).horizontalAdvance(whole) / 2;
    const QString onPage = elidedToWidth(whole, font, roomOnPage, &pdf);
    // Measured at the screen's resolution the whole text would "fit" the page's room.
    ASSERT_TRUE(onPage.endsWith(QChar(0x2026))) << "measured for the page, not the screen";
    EXPECT_LE(QFontMetricsF(font, &pdf).horizontalAdvance(onPage), roomOnPage);
}

// A line of text the layout narrows shows the helper's text for its width, and whole on hover.
TEST(ElidedTextsTest, AnElidedLineShowsTheHelpersTextForItsWidth) {
    QWidget root;
    AppTheme::apply(&root, Brightness::light, 1.0);
    auto* line = new ElidedLine(QStringLiteral("杭州岚舟科技有限公司 · 91330100MA2WHOLE01 · 2026年11月"), &root);
    root.show();
    for (const int width : {70, 133, 260}) {
        line->resize(width, line->sizeHint().height());
        EXPECT_EQ(line->text(), elidedToWidth(line->fullText(), line->font(), width)) << width;
        EXPECT_EQ(line->toolTip(), line->fullText());
    }
}

}  // namespace
}  // namespace tavrino
