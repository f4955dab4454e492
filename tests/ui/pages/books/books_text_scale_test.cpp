// The books at every text size: each amount of the general and detail ledger, the subject balances
// and the statements fits its column whole (measured in the font the cell is painted in), also
// after the setting changes under an open page; a text that cannot fit ends in "…" and shows whole
// on hover; the shell's titles grow with the setting.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QPaintEngine>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <utility>

#include "api/posting_api.h"
#include "api/subject_api.h"
#include "session/subject_sync_service.h"
#include "theme/text_scale.h"
#include "ui/mac_shell_scaffold.h"
#include "ui/pages/books/financial_reports_page.h"
#include "ui/pages/books/ledger_books_page.h"
#include "ui/pages/books/ledger_books_tables.h"
#include "ui/pages/books/subject_balance_page.h"
#include "ui/painted_text_recorder.h"
#include "ui/shell_fixture.h"
#include "widgets/chip_button.h"
#include "widgets/elided_line.h"
#include "widgets/sticky_header_table.h"

namespace tavrino {
namespace {

using test::PaintedTextRecorder;
using test::runTask;

constexpr const char* kBooksTextScaleTax = "91330100MA2BAL0009";

LocalVoucherEntry scaleLine(const std::string& code, const std::string& name, int side, const std::string& amount) {
    LocalVoucherEntry e;
    e.class_id = code;
    e.class_name = name;
    e.class_side = side;
    e.amount = amount;
    return e;
}

// A cell's painted font and the room its column leaves the text.
struct CellLook {
    std::function<QFont(const QModelIndex&)> font;
    int inset;  // both sides together
};

class BooksTextScaleTest : public test::ShellFixture {
protected:
    void SetUp() override {
        addCompany("杭州岚舟科技有限公司", kBooksTextScaleTax, "一般纳税人");
        // January's capital and payroll make February's opening 116,300.00 in the bank; February's
        // sale and wages put eight-figure amounts in every money column.
        post("2024-01", "2024-01-05", "收到投资款", {scaleLine("1002", "银行存款", 0, "116300"), scaleLine("3001", "实收资本", 1, "116300")});
        post("2024-02", "2024-02-10", "销售收入",
             {scaleLine("1122", "应收账款", 0, "12345678.90"), scaleLine("5001", "主营业务收入", 1, "12345678.90")});
        post("2024-02", "2024-02-25", "计提工资", {scaleLine("5602", "管理费用", 0, "98765.43"), scaleLine("2211", "应付职工薪酬", 1, "98765.43")});
        CompanyItem c;
        c.company_name = "杭州岚舟科技有限公司";
        c.tax_id = kBooksTextScaleTax;
        session.selectCompany(c);
    }
    ~BooksTextScaleTest() override {
        if (root) AppTheme::apply(root.get(), Brightness::light, 1.0);  // the scale is process-wide
    }

    void post(const std::string& period, const std::string& date, const std::string& summary,
              std::vector<LocalVoucherEntry> lines) {
        runTask(ledger->run([=](LocalLedger& l) { l._insertManualVoucher(kBooksTextScaleTax, period, date, summary, lines, 0); }));
    }

    // A themed root of the size a page gets in the 1200 × 780 window, holding `page`.
    void show(QWidget* page) {
        root->resize(967, 728);
        root->layout()->addWidget(page);
        root->show();
    }
    void newRoot() {
        root = window();
        new QVBoxLayout(root.get());
        root->layout()->setContentsMargins(0, 0, 0, 0);
    }
    // The ledger books page in a new root, read: its general ledger's table (null: not read).
    QTableView* openGeneralLedger() {
        newRoot();
        auto* page = new LedgerBooksPage(LedgerBooksDeps{*ledger, session});
        show(page);
        if (!waitFor([&] { return page->model()->loadsEnded() > 0 && !page->model()->loading(); })) return nullptr;
        return page->generalTable()->view();
    }
    void setScale(double scale) {
        AppTheme::apply(root.get(), Brightness::light, scale);
        QApplication::processEvents();
    }

    // Every non-empty cell of the amount columns fits whole in its column; returns how many were looked
    // at, and the pixel size of the first one's font in `px`.
    static int expectAmountsFit(StickyHeaderTable* table, const std::vector<int>& columns, const CellLook& look,
                                const char* what, int* px = nullptr) {
        QTableView* view = table->view();
        const QAbstractItemModel* m = view->model();
        int seen = 0;
        for (int r = 0; r < m->rowCount(); ++r) {
            for (int c : columns) {
                const QModelIndex i = m->index(r, c);
                const QString text = i.data().toString();
                if (text.isEmpty()) continue;
                if (++seen == 1 && px) *px = look.font(i).pixelSize();
                const double advance = QFontMetricsF(look.font(i)).horizontalAdvance(text);
                EXPECT_LE(advance, view->columnWidth(c) - look.inset)
                    << what << " row " << r << " column " << c << " \"" << text.toStdString() << "\" at "
                    << textScale();
            }
        }
        return seen;
    }

    // The room the toolkit's own item delegate leaves a cell's text.
    static int styleInset(QTableView* view) {
        return 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    }
    static CellLook fontRole(int inset) {
        return {[](const QModelIndex& i) { return i.data(Qt::FontRole).value<QFont>(); }, inset};
    }

    std::unique_ptr<QWidget> root;
    SubjectApi subjectApi{api};
    PostingApi posting{api};
    SubjectSyncService sync{subjectApi, auth, *ledger, prefs};
};

TEST_F(BooksTextScaleTest, EveryAmountFitsItsColumnAtEveryTextSize) {
    struct Case {
        const char* what;
        std::function<StickyHeaderTable*()> open;  // in the root, after its loads
        std::vector<int> columns;
        std::function<CellLook(QTableView*)> look;
    };
    const CellLook ledgerCells{[](const QModelIndex& i) { return LedgerCellDelegate::cellFont(i, QFont()); },
                               2 * LedgerCellDelegate::kPadding};
    const std::vector<Case> cases = {
        {"general ledger",
         [&] {
             auto* page = new LedgerBooksPage(LedgerBooksDeps{*ledger, session});
             show(page);
             EXPECT_TRUE(waitFor([&] { return page->model()->loadsEnded() > 0 && !page->model()->loading(); }));
             EXPECT_EQ(page->generalTable()->view()->model()->index(0, 4).data().toString(), QStringLiteral("116300.00"));
             return page->generalTable();
         },
         {4, 5, 6, 7, 8, 9},
         [&](QTableView*) { return ledgerCells; }},
        {"detail ledger",
         [&] {
             auto* page = new LedgerBooksPage(LedgerBooksDeps{*ledger, session});
             show(page);
             EXPECT_TRUE(waitFor([&] { return page->model()->loadsEnded() > 0 && !page->model()->loading(); }));
             page->model()->switchTab(LedgerTab::detail);
             page->model()->chooseSubject("1122");
             EXPECT_TRUE(waitFor([&] {
                 const LedgerBooksModel* m = page->model();
                 return !m->loading() && m->loadsEnded() == m->loadsStarted() && !m->detailRows().empty();
             }));
             return page->detailTable();
         },
         {3, 4, 5, 6, 7, 8},
         [&](QTableView*) { return ledgerCells; }},
        {"subject balances",
         [&] {
             auto* page = new SubjectBalancePage(SubjectBalanceDeps{*ledger, session, sync, auth, posting});
             show(page);
             EXPECT_TRUE(waitFor([&] { return page->model()->loadsEnded() > 0 && !page->model()->loading(); }));
             EXPECT_TRUE(page->showsTable());
             return page->table();
         },
         {3, 4, 5, 6, 7, 8},
         [](QTableView* v) { return fontRole(styleInset(v)); }},
        {"balance sheet",
         [&] {
             auto* page = new ReportsPage(ReportsDeps{*ledger, session});
             show(page);
             auto settled = [page] {
                 const ReportsPageModel* m = page->model();
                 return m->loadsStarted() >= 2 && m->loadsEnded() == m->loadsStarted() && !m->loading();
             };
             EXPECT_TRUE(waitFor(settled));
             page->typeChip(FinancialReportType::balance)->click();
             EXPECT_TRUE(waitFor([&] { return settled() && page->showsTable(); }));
             return page->table();
         },
         {2, 3, 6, 7},
         [](QTableView*) { return fontRole(20); }},
        {"income statement",
         [&] {
             auto* page = new ReportsPage(ReportsDeps{*ledger, session});
             show(page);
             EXPECT_TRUE(waitFor([page] {
                 const ReportsPageModel* m = page->model();
                 return m->loadsStarted() >= 2 && m->loadsEnded() == m->loadsStarted() && !m->loading() &&
                        page->showsTable();
             }));
             return page->table();
         },
         {2, 3},
         [](QTableView*) { return fontRole(20); }},
    };
    for (const Case& c : cases) {
        newRoot();
        StickyHeaderTable* table = c.open();
        ASSERT_NE(table, nullptr) << c.what;
        // Opened at the standard size, then the setting changes under the open page (the figures
        // grow with it), and back.
        int standardPx = 0;
        for (const double scale : {1.0, 1.25, 1.0}) {
            setScale(scale);
            int px = 0;
            EXPECT_GT(expectAmountsFit(table, c.columns, c.look(table->view()), c.what, &px), 2) << c.what;
            if (!standardPx) standardPx = px;
            EXPECT_EQ(px, static_cast<int>(std::lround(standardPx * scale))) << c.what << " at " << scale;
        }
        // Opened at the largest size.
        newRoot();
        setScale(1.25);
        table = c.open();
        expectAmountsFit(table, c.columns, c.look(table->view()), c.what);
        setScale(1.0);
    }
}

// A text the column cannot hold ends in "…" (never a cut figure) and shows whole on hover.
TEST_F(BooksTextScaleTest, ALedgerTextTooWideEndsInAnEllipsisAndShowsWholeOnHover) {
    QTableView* view = openGeneralLedger();
    ASSERT_NE(view, nullptr);
    const QModelIndex opening = view->model()->index(0, 4);
    ASSERT_EQ(opening.data().toString(), QStringLiteral("116300.00"));
    const QFont font = LedgerCellDelegate::cellFont(opening, view->font());
    EXPECT_EQ(LedgerCellDelegate::shownText(opening, font, LedgerCellDelegate::textWidth(view->columnWidth(4))),
              QStringLiteral("116300.00"));
    const QString narrow = LedgerCellDelegate::shownText(opening, font, 50);
    EXPECT_TRUE(narrow.endsWith(QChar(0x2026))) << narrow.toStdString();

    view->setColumnWidth(4, 50 + 2 * LedgerCellDelegate::kPadding);
    const QRect cell = view->visualRect(opening);
    QHelpEvent hover(QEvent::ToolTip, cell.center(), view->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(view->viewport(), &hover);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("116300.00"));
    QToolTip::hideText();
}

// What the ledger's delegate paints in a cell: the whole text where the column holds it; where it
// does not, a text with "…" that fits the cell (the hover then shows the whole, as the test above has it).
TEST_F(BooksTextScaleTest, ALedgerCellPaintsItsTextWholeOrEllipsedToFitItsColumn) {
    QTableView* view = openGeneralLedger();
    ASSERT_NE(view, nullptr);
    const QModelIndex opening = view->model()->index(0, 4);
    const QString whole = opening.data().toString();
    ASSERT_EQ(whole, QStringLiteral("116300.00"));
    const auto painted = [&] {
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.widget = view;
        option.font = view->font();
        option.rect = view->visualRect(opening);
        PaintedTextRecorder device;
        QPainter p(&device);
        view->itemDelegate()->paint(&p, option, opening);
        p.end();
        return std::pair{device.text(), QFontMetricsF(device.font()).horizontalAdvance(device.text())};
    };

    EXPECT_EQ(painted().first, whole);
    view->setColumnWidth(4, 50 + 2 * LedgerCellDelegate::kPadding);
    const auto [narrow, advance] = painted();
    EXPECT_TRUE(narrow.contains(QChar(0x2026))) << narrow.toStdString();
    EXPECT_LE(advance, view->columnWidth(4)) << narrow.toStdString();
}

// A statement's amount cell narrower than its figure paints the cut of the one elision helper for
// the room inside its padding, as the ledger's cells do.
TEST_F(BooksTextScaleTest, AStatementCellPaintsTheHelpersCutForItsRoom) {
    newRoot();
    auto* page = new ReportsPage(ReportsDeps{*ledger, session});
    show(page);
    ASSERT_TRUE(waitFor([page] {
        const ReportsPageModel* m = page->model();
        return m->loadsStarted() >= 2 && m->loadsEnded() == m->loadsStarted() && !m->loading() && page->showsTable();
    }));
    QTableView* view = page->table()->view();
    QModelIndex amount;
    for (int r = 0; r < view->model()->rowCount() && !amount.isValid(); ++r)
        if (view->model()->index(r, 2).data().toString().size() >= 8) amount = view->model()->index(r, 2);
    ASSERT_TRUE(amount.isValid());
    view->setColumnWidth(2, 70);
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.widget = view;
    option.font = view->font();
    option.rect = view->visualRect(amount);
    PaintedTextRecorder device;
    QPainter p(&device);
    view->itemDelegate()->paint(&p, option, amount);
    p.end();
    const QFont font = amount.data(Qt::FontRole).value<QFont>();
    EXPECT_EQ(device.text(), elidedToWidth(amount.data().toString(), font, 70 - 20));
    EXPECT_TRUE(device.text().endsWith(QChar(0x2026))) << device.text().toStdString();
}

// At the largest text size, in the room a page gets at the default and at the minimum window size,
// the names and summaries keep room for a readable name (the table scrolls sideways instead), a
// subject name wraps four characters to a line at the least; dates and voucher numbers keep their
// whole text.
TEST_F(BooksTextScaleTest, NamesStayReadableAtTheLargestTextSize) {
    const QString readable = QStringLiteral("应付职工薪酬");
    const auto roomFor = [](QTableView* view, int column, const QFont& font, int inset, const QString& text) {
        const double needed = QFontMetricsF(font).horizontalAdvance(text);
        EXPECT_LE(needed, view->columnWidth(column) - inset)
            << "column " << column << " \"" << text.toStdString() << "\" at width " << view->width();
    };
    for (const int width : {967, 700}) {
        SCOPED_TRACE(width);
        // The ledger's cells keep their padding and the grid line.
        const int ledgerInset = 2 * LedgerCellDelegate::kPadding + 1;
        newRoot();
        setScale(1.25);
        auto* books = new LedgerBooksPage(LedgerBooksDeps{*ledger, session});
        show(books);
        root->resize(width, 728);
        ASSERT_TRUE(waitFor([&] { return books->model()->loadsEnded() > 0 && !books->model()->loading(); }));
        QApplication::processEvents();
        QTableView* general = books->generalTable()->view();
        QFont bold = LedgerCellDelegate::cellFont(general->model()->index(0, 1), general->font());
        bold.setWeight(QFont::Bold);
        roomFor(general, 1, bold, ledgerInset, readable);
        roomFor(general, 2, LedgerCellDelegate::cellFont(general->model()->index(1, 2), general->font()), ledgerInset,
                general->model()->index(1, 2).data().toString());

        books->model()->switchTab(LedgerTab::detail);
        books->model()->chooseSubject("1122");
        ASSERT_TRUE(waitFor([&] {
            const LedgerBooksModel* m = books->model();
            return !m->loading() && m->loadsEnded() == m->loadsStarted() && !m->detailRows().empty();
        }));
        QApplication::processEvents();
        QTableView* detail = books->detailTable()->view();
        roomFor(detail, 2, bold, ledgerInset, readable);
        for (int r = 0; r < detail->model()->rowCount(); ++r)
            for (int c : {0, 1}) {
                const QModelIndex i = detail->model()->index(r, c);
                roomFor(detail, c, LedgerCellDelegate::cellFont(i, detail->font()), ledgerInset, i.data().toString());
            }

        newRoot();
        auto* balances = new SubjectBalancePage(SubjectBalanceDeps{*ledger, session, sync, auth, posting});
        show(balances);
        root->resize(width, 728);
        ASSERT_TRUE(waitFor([&] { return balances->model()->loadsEnded() > 0 && !balances->model()->loading(); }));
        QApplication::processEvents();
        QTableView* table = balances->table()->view();
        const QFont nameFont = table->model()->index(0, 2).data(Qt::FontRole).value<QFont>();
        EXPECT_LE(QFontMetricsF(nameFont).horizontalAdvance(readable.left(4)), table->columnWidth(2) - 8);
    }
    setScale(1.0);
}

// A subject code is never cut, at either text size and in the room a page gets at the default and
// the minimum window size: what the cell paints (bold on opening rows, a seven-character code among
// them, inside its padding and grid line) is the whole code; the name beside it keeps room for a
// readable part and ends in "…".
TEST_F(BooksTextScaleTest, ACodeIsNeverCutAndANameKeepsRoomToRead) {
    post("2024-01", "2024-01-20", "借出备用金",
         {scaleLine("1221001", "其他应收款-员工备用金", 0, "5000"), scaleLine("1002", "银行存款", 1, "5000")});
    post("2024-02", "2024-02-12", "支付货款",
         {scaleLine("100201", "银行存款-工商银行杭州西湖支行", 1, "98765.43"),
          scaleLine("22020101", "应付账款-杭州云栖信息技术有限公司", 0, "98765.43")});
    for (const double scale : {1.0, 1.25}) {
        for (const int width : {967, 700}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << " width " << width);
            newRoot();
            setScale(scale);
            auto* books = new LedgerBooksPage(LedgerBooksDeps{*ledger, session});
            show(books);
            root->resize(width, 728);
            ASSERT_TRUE(waitFor([&] { return books->model()->loadsEnded() > 0 && !books->model()->loading(); }));
            QApplication::processEvents();
            QTableView* view = books->generalTable()->view();
            const QAbstractItemModel* m = view->model();
            int codes = 0;
            bool boldSeven = false;
            for (int r = 0; r < m->rowCount(); ++r) {
                const QModelIndex code = m->index(r, 0);
                const QString whole = code.data().toString();
                if (whole.isEmpty()) continue;
                ++codes;
                const auto [painted, font] = test::paintedCell(view, code);
                EXPECT_EQ(painted, whole) << "row " << r;
                boldSeven = boldSeven || (whole.size() == 7 && font.weight() >= QFont::DemiBold);
            }
            EXPECT_GT(codes, 4);
            EXPECT_TRUE(boldSeven);
            QFont bold = LedgerCellDelegate::cellFont(m->index(0, 1), view->font());
            bold.setWeight(QFont::Bold);
            // Six characters always; ten once the table scrolls sideways anyway.
            const bool scrolls = view->horizontalScrollBar()->maximum() > 0;
            EXPECT_LE(QFontMetricsF(bold).horizontalAdvance(QStringLiteral("银行存款-工商银行杭州").left(scrolls ? 10 : 6)),
                      LedgerCellDelegate::textWidth(view->columnWidth(1)))
                << (scrolls ? "scrolling" : "in view");
        }
    }
    setScale(1.0);
}

// The page title and the application's name grow with the text size like every other text; the
// name is painted whole in the sidebar, which widens for it at the larger size and comes back.
TEST_F(BooksTextScaleTest, ShellTitlesFollowTheTextSize) {
    root = window();
    auto shellPage = shell(root.get());
    root->resize(1200, 780);
    root->show();
    auto* title = shellPage->scaffold()->findChild<QLabel*>(QStringLiteral("macPageTitle"));
    auto* app = shellPage->scaffold()->findChild<QLabel*>(QStringLiteral("macAppTitle"));
    ASSERT_TRUE(title && app);
    for (const auto& [scale, titlePx, appPx] : {std::tuple{1.0, 17, 14}, std::tuple{1.25, 21, 18}, std::tuple{1.0, 17, 14}}) {
        setScale(scale);
        EXPECT_EQ(QFontInfo(title->font()).pixelSize(), titlePx) << scale;
        EXPECT_EQ(QFontInfo(app->font()).pixelSize(), appPx) << scale;
        QApplication::processEvents();
        PaintedTextRecorder painted;
        app->render(&painted);
        EXPECT_EQ(painted.text(), QStringLiteral("岚舟财务智能体")) << scale;
        const int sidebar = shellPage->scaffold()->sidebarWidth();
        EXPECT_EQ(shellPage->scaffold()->findChild<QWidget*>(QStringLiteral("macSidebar"))->width(), sidebar) << scale;
        if (scale == 1.0) {
            EXPECT_EQ(sidebar, MacShellScaffold::kExpandedWidth);
        }
    }
}

}  // namespace
}  // namespace tavrino
