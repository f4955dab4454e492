// The declaration and invoice pages and the blue-invoice form in the real window, at the default
// and the minimum window size, light and dark, for a person to look at: the roster's phone numbers
// whole, both periods of a declaration, a refusal beside the field it concerns.
#include <QApplication>
#include <QLineEdit>

#include "page_screens_fixture.h"
#include "ui/pages/tax/declare_page.h"
#include "ui/pages/tax/invoices_page.h"
#include "widgets/mac_button.h"
#include "widgets/mac_text_field.h"

namespace tavrino {
namespace {

using test::runTask;
// The tax ID under which SetUp seeds the roster and the invoices, and which the pages then show.
constexpr const char* kTaxScreensTax = "91330100MA2TAXSHOT";

class TaxScreens : public test::PageScreensFixture {
protected:
    // Signs in and sets the period to 2026-04 before selecting the company, so the roster and
    // invoices are seeded for the month the pages open on.
    void SetUp() override {
        startSignedIn();
        app->services().session.setPeriod("2026-04");
        selectSeededCompany("杭州岚舟科技有限公司", kTaxScreensTax, [](LocalLedger& l) {
            std::vector<IitEmployeeRow> roster;
            // Three people, each given as a name, an ID number and a phone. The third ID is empty
            // here and is replaced after the loop.
            const char* people[][3] = {{"张三", "330106198001010013", "13800138000"},
                                       {"李四", "330106198002020029", "0571-87654321"},
                                       {"王五", "", "13912345678"}};
            for (const auto& p : people) {
                IitEmployeeRow r;
                r.xm = p[0];
                r.zzhm = p[1];
                r.lxdh = p[2];
                // Every row gets the same income and the same two contributions.
                r.sre = 8000;
                r.jbylaobxf = 640;
                r.jbylbxf = 160;
                roster.push_back(r);
            }
            // After the loop, the third person's ID becomes a pending marker, and then the whole
            // roster replaces the period's roster.
            roster[2].zzhm = "__pending__2";
            l.replaceIitEmployees(roster, "2026-04", kTaxScreensTax);
            // One invoice per direction, with tax at 1% of the amount: 12000 gives 120.0 and 3500
            // gives 35.0.
            for (const auto& [no, direction, amount] :
                 {std::tuple{"26332000000012345678", kInvoiceOutput, 12000.0}, std::tuple{"26332000000087654321", kInvoiceInput, 3500.0}}) {
                InvoiceUpsert i;
                i.tax_id = kTaxScreensTax;
                i.invoice_no = no;
                i.period = "2026-04";
                i.direction = direction;
                i.amount = amount;
                i.tax_amount = amount * 0.01;
                i.counterpart = "杭州云栖信息技术有限公司";
                l.upsertInvoice(i);
            }
        });
    }
};

TEST_F(TaxScreens, DeclarationInvoicesAndTheBlueInvoiceForm) {
    auto* declare = open<DeclarePage>("declare");
    ASSERT_NE(declare, nullptr);
    // Waits for at least one finished load with none running, so that no shot shows a half-loaded
    // page.
    ASSERT_TRUE(waitFor([&] { return declare->model()->loadsEnded() > 0 && !declare->model()->loading(); }));
    // everySize calls the lambda once per size and look. Each shot is named by the page prefix
    // plus that suffix.
    everySize([&](const QString& suffix) { shoot(app->window(), QStringLiteral("tax_declare_") + suffix); });

    auto* invoices = open<InvoicesPage>("invoices");
    ASSERT_NE(invoices, nullptr);
    ASSERT_TRUE(waitFor([&] { return invoices->model()->loadsEnded() > 0 && !invoices->model()->loading(); }));
    everySize([&](const QString& suffix) { shoot(app->window(), QStringLiteral("tax_invoices_") + suffix); });

    // The issuing task is started and kept. The wait below polls for its dialog, and the task is
    // awaited only after the form is rejected at the end.
    auto issuing = invoices->model()->issueViaServer(kBuyerEnterprise, *app->services().session.selectedCompany());
    ASSERT_TRUE(waitFor([&] { return invoices->issueDialog() && invoices->issueDialog()->isVisible(); }));
    IssueInvoiceDialog* form = invoices->issueDialog();
    form->buyerNameField()->setText(QStringLiteral("杭州云栖信息技术有限公司"));
    form->buyerTaxIdField()->setText(QStringLiteral("91330100MA2CFG8B7Y"));
    // The amount has three decimals. The check that follows is of the buyer tax ID's refusal.
    form->amountField()->setText(QStringLiteral("100.005"));
    form->submitButton()->click();
    // Shot after the submit click, so the refusal appears beside its field in every picture.
    everySize([&](const QString& suffix) { shoot(form, QStringLiteral("tax_issue_form_") + suffix); });
    EXPECT_EQ(form->refusalOf(IssueField::buyerTaxId), QStringLiteral("购方税号格式不正确"));
    // Rejecting the form ends the dialog before runTask awaits the issuing task.
    form->reject();
    runTask(std::move(issuing));
}

}  // namespace
}  // namespace tavrino
