// The real application root against the stand-in, driven as a person would through its own pages and
// Qt's own dialogs: sign in, add a company (it becomes the current one), save a voucher, export the
// balance sheet to XLSX and the voucher to PDF. It proves the wiring that page tests with fakes cannot.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>

#include "../local/xlsx_readback.h"
#include "app_fixture.h"
#include "qt/run_task.h"
#include "session/app_session.h"
#include "ui/file_dialog_answerer.h"
#include "ui/mac_shell_scaffold.h"
#include "ui/pages/account/login_page.h"
#include "ui/pages/books/financial_reports_page.h"
#include "ui/pages/books/report_export_dialog.h"
#include "ui/pages/company/companies_page.h"
#include "ui/pages/desk/voucher_editor_dialog.h"
#include "ui/pages/desk/vouchers_page.h"
#include "ui/shell_page.h"
#include "widgets/file_picking.h"
#include "widgets/mac_button.h"
#include "widgets/mac_text_field.h"

namespace tavrino {
namespace {

using standin::StandinService;
using test::runTask;
// The tax id typed into the company form, then checked on the company that the session selects.
constexpr const char* kAppSmokeTax = "91330100MA2AKE001X";

class AppSmokeTest : public test::AppFixture {
protected:
    // Clicks the scaffold tile named `key` and casts the shell's current page; on the wrong type
    // it records a failure and returns null, which each caller asserts against.
    template <typename Page>
    Page* open(ShellPage* shell, const char* key) {
        shell->scaffold()->tile(QString::fromLatin1(key))->click();
        auto* page = qobject_cast<Page*>(shell->currentPage());
        EXPECT_NE(page, nullptr) << key;
        return page;
    }
    // The folder that receives the exported PDF and XLSX files.
    test::TempDir out;
};

TEST_F(AppSmokeTest, FirstMonthThroughTheRealWindowAndDialogs) {
    // Skips the test when openpyxl is missing, because the sheet is checked by reading it back.
    SKIP_WITHOUT_OPENPYXL();
    FileDialogs::install(nullptr);
    startApp();
    ASSERT_TRUE(waitForView(GateView::login));
    auto* login = qobject_cast<LoginPage*>(gate().page());
    ASSERT_NE(login, nullptr);
    login->emailField()->setText(QString::fromUtf8(StandinService::kFullEmail));
    login->passwordField()->setText(QString::fromStdString(service.password()));
    // Signs in through the page's own button with the service's password; the gate reaching the
    // workspace view shows that this worked.
    login->submitButton()->click();
    ASSERT_TRUE(waitForView(GateView::workspace));
    auto* workspace = qobject_cast<WorkspacePage*>(gate().page());
    ASSERT_NE(workspace, nullptr);
    ShellPage* shell = workspace->shell();
    AppSession& session = app->services().session;

    // A company, through its form; the new one becomes the current one.
    auto* companies = open<CompaniesPage>(shell, "companies");
    ASSERT_NE(companies, nullptr);
    // Waits for the first company load to end before opening the form.
    ASSERT_TRUE(waitFor([&] { return companies->model()->loadsEnded() > 0 && !companies->model()->loading(); }));
    {
        // edit(std::nullopt) opens the form for a new company; its task is held while the fields
        // are filled and is only run to the end after Save is clicked.
        auto adding = companies->edit(std::nullopt);
        ASSERT_TRUE(waitFor([&] { return companies->openDialog() && companies->openDialog()->isVisible(); }));
        CompanyEditorDialog* form = companies->openDialog();
        form->nameField()->setText(QStringLiteral("杭州试用科技有限公司"));
        form->taxIdField()->setText(QString::fromLatin1(kAppSmokeTax));
        form->saveButton()->click();
        runTask(std::move(adding));
    }
    // The newly added company must now be the session's selected one.
    ASSERT_TRUE(session.selectedCompany().has_value());
    EXPECT_EQ(session.selectedCompany()->tax_id, kAppSmokeTax);

    // A voucher, through the editor: cash in from the bank.
    auto* vouchers = open<VouchersPage>(shell, "vouchers");
    ASSERT_NE(vouchers, nullptr);
    ASSERT_TRUE(waitFor([&] { return vouchers->model()->loadsEnded() > 0 && !vouchers->model()->loading(); }));
    {
        // The editor is found as the active modal widget, since createManual() hands back only its
        // task.
        auto creating = vouchers->model()->createManual();
        VoucherEditorDialog* editor = nullptr;
        ASSERT_TRUE(waitFor([&] {
            editor = qobject_cast<VoucherEditorDialog*>(QApplication::activeModalWidget());
            return editor && editor->isVisible();
        }));
        editor->resumeField()->setText(QStringLiteral("提取备用金"));
        // Both lines carry the same 500, so the two sides of the voucher agree before it is saved.
        editor->line(0)->amountField()->setText(QStringLiteral("500"));
        editor->line(1)->amountField()->setText(QStringLiteral("500"));
        editor->saveButton()->click();
        runTask(std::move(creating));
    }
    // Saving one voucher must leave exactly one in the page's list.
    ASSERT_TRUE(waitFor([&] { return vouchers->model()->vouchers().size() == 1; }));

    // The voucher's PDF, through Qt's save dialog.
    runTask(vouchers->model()->selectVoucher(vouchers->model()->vouchers().front().id));
    const QString pdfPath = QString::fromStdString((out / "凭证.pdf").string());
    {
        test::FileDialogAnswerer answer{pdfPath};
        runTask(vouchers->model()->exportVoucherPdf());
        // answered() shows that a save dialog came up and was given pdfPath.
        ASSERT_TRUE(answer.answered());
    }
    QFile pdf(pdfPath);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // Every PDF file begins with the bytes "%PDF".
    EXPECT_TRUE(pdf.readAll().startsWith("%PDF"));

    // The balance sheet to XLSX, through Qt's save dialog, read back.
    auto* reports = open<ReportsPage>(shell, "reports");
    ASSERT_NE(reports, nullptr);
    ASSERT_TRUE(waitFor([&] { return !reports->model()->loading() && reports->model()->hasData(); }));
    // Switches the reports page to the balance sheet and waits for its data before exporting.
    reports->typeChip(FinancialReportType::balance)->click();
    ASSERT_TRUE(waitFor([&] { return !reports->model()->loading() && reports->model()->balanceSheet().has_value(); }));
    const QString xlsxPath = QString::fromStdString((out / "资产负债表.xlsx").string());
    {
        test::FileDialogAnswerer answer{xlsxPath};
        // exportExcel() first shows its own export dialog; clicking its export button leads on to
        // the save dialog that the answerer fills.
        auto exporting = reports->model()->exportExcel();
        ASSERT_TRUE(waitFor([&] { return reports->exportDialog() && reports->exportDialog()->isVisible(); }));
        reports->exportDialog()->exportButton()->click();
        runTask(std::move(exporting));
        ASSERT_TRUE(answer.answered());
    }
    QFile xlsx(xlsxPath);
    ASSERT_TRUE(xlsx.open(QIODevice::ReadOnly));
    const QByteArray raw = xlsx.readAll();
    const auto book = test::readXlsx(XlsxBytes(raw.begin(), raw.end()));
    ASSERT_TRUE(book.has_value());
    bool sawCompany = false;
    // The company name may sit in any of A1, A2 or A3, so a single match is enough to pass.
    for (const std::string ref : {"A1", "A2", "A3"})
        sawCompany = sawCompany || test::cellText(*book, ref).find("杭州试用科技有限公司") != std::string::npos;
    EXPECT_TRUE(sawCompany);
}

}  // namespace
}  // namespace tavrino
