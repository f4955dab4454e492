// Renders the pages a bookkeeper meets in the first month (vouchers with a three-line voucher, the
// subject balance, the balance sheet, the company form and the voucher editor) in the real window
// at its default and at its minimum size, in both brightnesses, to PNG files (scripts/screens)
// for a person to look at. The PageLayout tests also check what a clipped page would get wrong.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QAbstractButton>
#include <QImage>
#include <QListView>
#include <QPixmap>
#include <QScrollBar>
#include <QTableView>

#include "page_screens_fixture.h"
#include "core/ledger_seed.h"
#include "local/local_ledger.h"
#include "qt/run_task.h"
#include "session/app_session.h"
#include "session/ledger_worker.h"
#include "theme/theme_controller.h"
#include "ui/mac_shell_scaffold.h"
#include "ui/pages/books/financial_reports_page.h"
#include "ui/pages/books/ledger_books_page.h"
#include "ui/pages/books/ledger_books_tables.h"
#include "ui/pages/books/subject_balance_page.h"
#include "ui/pages/company/companies_page.h"
#include "ui/pages/desk/voucher_editor_dialog.h"
#include "ui/pages/desk/vouchers_page.h"
#include "ui/shell_page.h"
#include "widgets/mac_button.h"
#include "widgets/sticky_header_table.h"
#include "widgets/voucher_entries_table.h"

namespace tavrino {
namespace {

using standin::StandinService;
using test::runTask;
using test::SeedLine;
using test::SeedVoucher;
constexpr const char* kPageScreensTax = "91330100MA2SHOTS01";
constexpr const char* kScreensCompany = "杭州岚舟科技有限公司";

class PageScreens : public test::PageScreensFixture {
protected:
    void SetUp() override {
        startSignedIn();
        const std::string period = app->services().session.period();
        selectSeededCompany(kScreensCompany, kPageScreensTax, [period](LocalLedger& l) {
            auto& db = l.db();
            test::seedVoucher(db, kPageScreensTax,
                              SeedVoucher(period, 1, "", "支付办公室房租及物业管理费用",
                                          {SeedLine("6602", "管理费用", 0, "4500"), SeedLine("2221", "应交税费", 0, "405"),
                                           SeedLine("1002", "银行存款", 1, "4905")}));
            test::seedVoucher(db, kPageScreensTax, SeedVoucher(period, 2, "", "收到货款",
                                                    {SeedLine("1002", "银行存款", 0, "12000"),
                                                     SeedLine("6001", "主营业务收入", 1, "12000")}));
        });
    }
};

// Pictures with checks of the layout: tests of their own.
using PageLayout = PageScreens;

TEST_F(PageLayout, VouchersShowTheWholeGridOfAThreeLineVoucher) {
    auto* page = open<VouchersPage>("vouchers");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitFor([&] { return page->model()->loadsEnded() > 0 && !page->model()->loading(); }));
    ASSERT_EQ(page->model()->vouchers().size(), 2u);
    runTask(page->model()->selectVoucher(page->model()->vouchers().back().id));
    everySize([&](const QString& suffix) {
        auto* grid = page->findChild<VoucherEntriesTable*>();
        ASSERT_NE(grid, nullptr);
        ASSERT_EQ(grid->entries().size(), 3u);
        // The grid shows all its rows, and its frame lies inside the window (a narrower frame scrolls).
        EXPECT_GE(grid->viewport()->height(), grid->canvas()->height()) << suffix.toStdString();
        EXPECT_LE(grid->mapTo(app->window(), QPoint(grid->width(), 0)).x(), app->window()->width() - 20)
            << suffix.toStdString();
        // The actions keep their whole captions.
        EXPECT_GE(page->manualButton()->width(), page->manualButton()->sizeHint().width()) << suffix.toStdString();
        shoot(app->window(), QStringLiteral("vouchers_") + suffix);
    });
}

// The trash shown right after a voucher went into it, from the longer month's list.
TEST_F(PageScreens, VouchersTrashAfterTrashing) {
    auto* page = open<VouchersPage>("vouchers");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitFor([&] { return page->model()->loadsEnded() > 0 && !page->model()->loading(); }));
    const int64_t id = page->model()->vouchers().back().id;
    runTask(app->services().ledger.run([id](LocalLedger& l) { l.moveVoucherToTrash(id, "会计"); }));
    const int ended = page->model()->loadsEnded();
    static_cast<QAbstractButton*>(page->trashTabChip())->click();
    ASSERT_TRUE(waitFor([&] { return page->model()->loadsEnded() > ended && !page->model()->loading(); }));
    ASSERT_EQ(page->listView()->model()->rowCount(), 1);
    everySize([&](const QString& suffix) { shoot(app->window(), QStringLiteral("vouchers_trash_") + suffix); });
}

// No table of the books scrolls sideways at the default size or at the minimum: the names give way.
void expectNoSidewaysScroll(StickyHeaderTable* table, const QString& suffix) {
    QScrollBar* bar = table->view()->horizontalScrollBar();
    EXPECT_EQ(bar->maximum(), 0) << suffix.toStdString();
    EXPECT_FALSE(bar->isVisible()) << suffix.toStdString();
}

TEST_F(PageLayout, SubjectBalanceBalanceSheetAndDetailLedger) {
    auto* balance = open<SubjectBalancePage>("subject_balance");
    ASSERT_NE(balance, nullptr);
    ASSERT_TRUE(waitFor([&] { return balance->model()->loadsEnded() > 0 && !balance->model()->loading(); }));
    everySize([&](const QString& suffix) {
        shoot(app->window(), QStringLiteral("subject_balance_") + suffix);
        expectNoSidewaysScroll(balance->table(), suffix);
    });
    auto* reports = open<ReportsPage>("reports");
    ASSERT_NE(reports, nullptr);
    ASSERT_TRUE(waitFor([&] { return !reports->model()->loading() && reports->model()->hasData(); }));
    reports->typeChip(FinancialReportType::balance)->click();
    ASSERT_TRUE(waitFor([&] { return !reports->model()->loading() && reports->model()->balanceSheet().has_value(); }));
    everySize([&](const QString& suffix) {
        shoot(app->window(), QStringLiteral("balance_sheet_") + suffix);
        expectNoSidewaysScroll(reports->table(), suffix);
    });
    auto* books = open<LedgerBooksPage>("ledger_books");
    ASSERT_NE(books, nullptr);
    ASSERT_TRUE(waitFor([&] { return !books->model()->subjects().empty(); }));
    books->tabChip(LedgerTab::detail)->click();
    books->model()->chooseSubject("1002");
    ASSERT_TRUE(waitFor([&] { return books->model()->detailRows().size() >= 2; }));
    everySize([&](const QString& suffix) {
        shoot(app->window(), QStringLiteral("detail_ledger_") + suffix);
        // Nine columns with a readable summary: at the minimum the running balance scrolls into view.
        if (suffix.startsWith(QStringLiteral("default"))) expectNoSidewaysScroll(books->detailTable(), suffix);
    });
}

// The general ledger fits 1200x780 whole (names readable, 期末贷方 in view); the income statement keeps
// 本月金额 in view at the minimum size.
TEST_F(PageLayout, GeneralLedgerAndIncomeStatement) {
    auto* books = open<LedgerBooksPage>("ledger_books");
    ASSERT_NE(books, nullptr);
    ASSERT_TRUE(waitFor([&] { return !books->model()->loading() && !books->model()->shownGeneralRows().empty(); }));
    everySize([&](const QString& suffix) {
        shoot(app->window(), QStringLiteral("general_ledger_") + suffix);
        if (!suffix.startsWith(QStringLiteral("default"))) return;
        expectNoSidewaysScroll(books->generalTable(), suffix);
        QTableView* view = books->generalTable()->view();
        const QFontMetrics fm(view->font());
        // The month and the longest name of the seeded books show whole.
        EXPECT_GE(view->columnWidth(2), fm.horizontalAdvance(QStringLiteral("2026-12")) + 16) << suffix.toStdString();
        EXPECT_GE(view->columnWidth(1), fm.horizontalAdvance(QStringLiteral("主营业务收入")) + 12) << suffix.toStdString();
        const int lastRight = view->columnViewportPosition(9) + view->columnWidth(9);
        EXPECT_LE(lastRight, view->viewport()->width()) << suffix.toStdString();
    });
    auto* reports = open<ReportsPage>("reports");
    ASSERT_NE(reports, nullptr);
    ASSERT_TRUE(waitFor([&] { return !reports->model()->loading() && reports->model()->hasData(); }));
    everySize([&](const QString& suffix) {
        shoot(app->window(), QStringLiteral("income_statement_") + suffix);
        QTableView* view = reports->table()->view();
        int month = -1;
        for (int c = 0; c < view->model()->columnCount(); ++c)
            if (view->model()->headerData(c, Qt::Horizontal).toString() == QStringLiteral("本月金额")) month = c;
        ASSERT_GE(month, 0);
        EXPECT_LE(view->columnViewportPosition(month) + view->columnWidth(month), view->viewport()->width())
            << suffix.toStdString();
    });
}

TEST_F(PageScreens, CloseAndAssets) {
    ASSERT_NE(open<QWidget>("month_close"), nullptr);
    everySize([&](const QString& suffix) { shoot(app->window(), QStringLiteral("month_close_") + suffix); });
    ASSERT_NE(open<QWidget>("assets"), nullptr);
    everySize([&](const QString& suffix) { shoot(app->window(), QStringLiteral("assets_") + suffix); });
}

TEST_F(PageScreens, CompanyFormAndVoucherEditor) {
    auto* companies = open<CompaniesPage>("companies");
    ASSERT_NE(companies, nullptr);
    ASSERT_TRUE(waitFor([&] { return companies->model()->loadsEnded() > 0 && !companies->model()->loading(); }));
    {
        auto adding = companies->edit(std::nullopt);
        ASSERT_TRUE(waitFor([&] { return companies->openDialog() && companies->openDialog()->isVisible(); }));
        everySize([&](const QString& suffix) {
            shoot(companies->openDialog()->window(), QStringLiteral("company_form_") + suffix);
        });
        companies->openDialog()->reject();
        runTask(std::move(adding));
    }
    auto* vouchers = open<VouchersPage>("vouchers");
    ASSERT_NE(vouchers, nullptr);
    ASSERT_TRUE(waitFor([&] { return vouchers->model()->loadsEnded() > 0 && !vouchers->model()->loading(); }));
    auto creating = vouchers->model()->createManual();
    VoucherEditorDialog* editor = nullptr;
    ASSERT_TRUE(waitFor([&] {
        editor = qobject_cast<VoucherEditorDialog*>(QApplication::activeModalWidget());
        return editor && editor->isVisible();
    }));
    everySize([&](const QString& suffix) { shoot(editor->window(), QStringLiteral("voucher_editor_") + suffix); });
    editor->reject();
    runTask(std::move(creating));
}

}  // namespace
}  // namespace tavrino
