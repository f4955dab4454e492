// Pictures of the books, the balances, the statements and the voucher editor at the text sizes 标准
// and 更大, in both brightnesses, at the default and the minimum window size (scripts/screens).
#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>

#include "core/ledger_seed.h"
#include "page_screens_fixture.h"
#include "ui/pages/books/financial_reports_page.h"
#include "ui/pages/books/ledger_books_page.h"
#include "ui/pages/books/ledger_books_tables.h"
#include "ui/pages/books/subject_balance_page.h"
#include "ui/pages/desk/voucher_editor_dialog.h"
#include "ui/pages/desk/vouchers_page.h"
#include "util/period_util.h"
#include "widgets/mac_text_field.h"
#include "widgets/chip_button.h"

namespace tavrino {
namespace {

using test::runTask;
using test::SeedLine;
using test::SeedVoucher;
constexpr const char* kBooksScaleScreensTax = "91330100MA2SCALE01";

class BooksScaleScreens : public test::PageScreensFixture {
protected:
    // Seeds one voucher in the month before the session's period and two in the period itself, so
    // the books hold both earlier and current lines.
    void SetUp() override {
        startSignedIn();
        const std::string period = app->services().session.period();
        // The period one step before the session's current period.
        const std::string before = PeriodUtil::shift(period, -1);
        selectSeededCompany("杭州岚舟科技有限公司", kBooksScaleScreensTax, [period, before](LocalLedger& l) {
            auto& db = l.db();
            test::seedVoucher(db, kBooksScaleScreensTax, SeedVoucher(before, 1, "", "收到投资款",
                                                    {SeedLine("1002", "银行存款", 0, "116300"),
                                                     SeedLine("3001", "实收资本", 1, "116300")}));
            test::seedVoucher(db, kBooksScaleScreensTax, SeedVoucher(period, 1, "", "销售收入",
                                                    {SeedLine("1122", "应收账款", 0, "1234567.89"),
                                                     SeedLine("6001", "主营业务收入", 1, "1234567.89")}));
            test::seedVoucher(db, kBooksScaleScreensTax, SeedVoucher(period, 2, "", "计提工资",
                                                    {SeedLine("6602", "管理费用", 0, "98765.43"),
                                                     SeedLine("2211", "应付职工薪酬", 1, "98765.43")}));
        });
    }

    // Each text size in turn; `each` shoots under the given prefix.
    void everyScale(const std::function<void(const QString&)>& each) {
        for (const auto& [scale, name] : {std::pair{AppFontScale::medium, "standard"}, std::pair{AppFontScale::xLarge, "xlarge"}}) {
            runTask(app->services().theme.setFontScale(scale));
            // Waits 100 ms after each change so the pages can relay out and repaint before the
            // shot.
            QTest::qWait(100);
            each(QString::fromLatin1(name) + u'_');
        }
        // Always ends at medium, so later pages start at the standard text size.
        runTask(app->services().theme.setFontScale(AppFontScale::medium));
    }
    // Shoots w, or the main window when w is null, at every scale and size; names join name, scale
    // and size, as in scale_vouchers_xlarge_ followed by the size suffix.
    void shootEvery(const QString& name, QWidget* w = nullptr) {
        everyScale([&](const QString& scale) {
            everySize([&](const QString& suffix) { shoot(w ? w : app->window(), name + scale + suffix); });
        });
    }
};

TEST_F(BooksScaleScreens, BooksBalancesStatementsAndEditor) {
    auto* books = open<LedgerBooksPage>("ledger_books");
    ASSERT_NE(books, nullptr);
    ASSERT_TRUE(waitFor([&] { return !books->model()->loading() && !books->model()->shownGeneralRows().empty(); }));
    shootEvery(QStringLiteral("scale_general_ledger_"));
    books->tabChip(LedgerTab::detail)->click();
    // Waits for the detail ledger of subject 1122 to show at least two rows.
    books->model()->chooseSubject("1122");
    ASSERT_TRUE(waitFor([&] { return books->model()->detailRows().size() >= 2; }));
    shootEvery(QStringLiteral("scale_detail_ledger_"));

    auto* balance = open<SubjectBalancePage>("subject_balance");
    ASSERT_NE(balance, nullptr);
    ASSERT_TRUE(waitFor([&] { return balance->model()->loadsEnded() > 0 && !balance->model()->loading(); }));
    shootEvery(QStringLiteral("scale_subject_balance_"));

    auto* reports = open<ReportsPage>("reports");
    ASSERT_NE(reports, nullptr);
    ASSERT_TRUE(waitFor([&] { return !reports->model()->loading() && reports->model()->hasData(); }));
    shootEvery(QStringLiteral("scale_income_statement_"));
    reports->typeChip(FinancialReportType::balance)->click();
    ASSERT_TRUE(waitFor([&] { return !reports->model()->loading() && reports->model()->balanceSheet().has_value(); }));
    shootEvery(QStringLiteral("scale_balance_sheet_"));

    auto* vouchers = open<VouchersPage>("vouchers");
    ASSERT_NE(vouchers, nullptr);
    ASSERT_TRUE(waitFor([&] { return vouchers->model()->loadsEnded() > 0 && !vouchers->model()->loading(); }));
    shootEvery(QStringLiteral("scale_vouchers_"));
    // The editor task stays pending while the dialog is shot and filled, and is only run after
    // reject().
    auto creating = vouchers->model()->createManual();
    VoucherEditorDialog* editor = nullptr;
    ASSERT_TRUE(waitFor([&] {
        editor = qobject_cast<VoucherEditorDialog*>(QApplication::activeModalWidget());
        return editor && editor->isVisible();
    }));
    // Shoots the dialog's own top-level window rather than the main window.
    shootEvery(QStringLiteral("scale_voucher_editor_"), editor->window());
    // Amounts typed in full-width digits, an eight-figure one and one too long for its box, each
    // field left: every one reads from its first digit.
    auto typeAmount = [editor](int line, const QString& typed) {
        QLineEdit* amount = editor->line(line)->amountField()->lineEdit();
        amount->setFocus(Qt::TabFocusReason);
        amount->selectAll();
        // An input-method commit delivers the typed string whole, full-width digits included, in
        // the way an input method would; selectAll() beforehand makes it replace any text already
        // there.
        QInputMethodEvent commit;
        commit.setCommitString(typed);
        QApplication::sendEvent(amount, &commit);
        // Moving focus on to the resume field leaves the amount field, which is the state the
        // check needs.
        editor->resumeField()->lineEdit()->setFocus(Qt::TabFocusReason);
    };
    editor->addLine();
    typeAmount(0, QStringLiteral("１２３４５６.７８"));
    typeAmount(1, QStringLiteral("12345678.90"));
    typeAmount(2, QStringLiteral("９８７６５４３２１０９８.７６"));
    shootEvery(QStringLiteral("scale_voucher_editor_amounts_"), editor->window());
    // Rejecting the editor lets the held createManual() task finish.
    editor->reject();
    runTask(std::move(creating));
}

}  // namespace
}  // namespace tavrino
