// Every page that shows the books reads them again when someone else writes them (a voucher written
// straight through the window's ledger worker, as the agent, an import or another page does), without
// its 刷新: once, and then it rests (its own read writes nothing that would tell it again). The pages
// are those the shell builds over the ledger worker, found by `grep -n "s.ledger" src/ui/shell_page.cpp`:
// all of them but 设置, which shows nothing read from the books; 智能申报 reads its lists again from
// the books (asking the service nothing, and leaving the legal-person fields as typed), its own test below.
#include <gtest/gtest.h>

#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "../app_fixture.h"
#include "qt/run_task.h"
#include "session/app_session.h"
#include "session/ledger_worker.h"
#include "standin/standin_service.h"
#include "ui/app_services.h"
#include "ui/pages/bank/bank_flow_page.h"
#include "ui/pages/bank/bank_receipts_page.h"
#include "ui/pages/books/financial_reports_page.h"
#include "ui/pages/books/ledger_books_page.h"
#include "ui/pages/books/subject_balance_page.h"
#include "ui/pages/company/companies_page.h"
#include "ui/pages/company/companies_page_model.h"
#include "ui/pages/desk/assets_page.h"
#include "ui/pages/desk/month_close_page.h"
#include "ui/pages/desk/vouchers_page.h"
#include "ui/pages/desk/workbench_page.h"
#include "ui/pages/posting/posting_page.h"
#include "ui/pages/posting/posting_page_model.h"
#include "ui/pages/tax/declare_page.h"
#include "ui/pages/tax/declare_page_model.h"
#include "ui/pages/tax/invoices_page.h"
#include "widgets/mac_text_field.h"
#include "ui/pages/tax/invoices_page_model.h"
#include "ui/shell_page.h"

namespace tavrino {
namespace {

using test::runTask;

constexpr const char* kFollowBooksTax = "91330100MA2FOLLOW1";

// The loads a page's model has ended; -1 when the shell shows another kind of page.
template <class Page>
int loadsOfPage(QWidget* shown) {
    auto* page = qobject_cast<Page*>(shown);
    return page ? page->model()->loadsEnded() : -1;
}

class PagesFollowTheBooks : public test::AppFixture {
protected:
    // Posted events, due timers, the ledger calls queued so far and the requests they sent.
    void drain(AppServices& s) {
        QCoreApplication::processEvents();
        runTask(s.ledger.run([](LocalLedger&) {}));
        ASSERT_TRUE(settle());
    }
    // Signed in, the company stored and selected in 2024-02; the shell the pages show in.
    void openOnTheCompany(ShellPage*& shell) {
        tokenStore().saveToken(service.issueToken(standin::StandinService::kFullUid));
        startApp();
        ASSERT_TRUE(waitForView(GateView::workspace));
        AppServices& s = app->services();
        runTask(s.ledger.run([](LocalLedger& l) { l.upsertCompany("杭州随账科技有限公司", kFollowBooksTax); }));
        CompanyItem c;
        c.company_name = "杭州随账科技有限公司";
        c.tax_id = kFollowBooksTax;
        s.session.selectCompany(c);
        s.session.setPeriod("2024-02");
        shell = app->window()->findChild<ShellPage*>();
        ASSERT_NE(shell, nullptr);
    }
    // Drains until the page ends no more loads; its count then.
    int rested(AppServices& s, const std::function<int()>& loads) {
        int before = -2;
        for (int i = 0; i < 20 && loads() != before; ++i) {
            before = loads();
            drain(s);
        }
        return loads();
    }
};

TEST_F(PagesFollowTheBooks, EveryPageOverTheBooksReadsThemAgainAfterAnotherWritesThem) {
    ShellPage* shell = nullptr;
    ASSERT_NO_FATAL_FAILURE(openOnTheCompany(shell));
    AppServices& s = app->services();

    struct Row {
        const char* key;
        int (*loads)(QWidget*);
    };
    const Row rows[] = {
        {"workbench", &loadsOfPage<WorkbenchPage>},
        {"reports", &loadsOfPage<ReportsPage>},
        {"ledger_books", &loadsOfPage<LedgerBooksPage>},
        {"month_close", &loadsOfPage<MonthClosePage>},
        {"subject_balance", &loadsOfPage<SubjectBalancePage>},
        {"assets", &loadsOfPage<AssetsPage>},
        {"vouchers", &loadsOfPage<VouchersPage>},
        {"companies", &loadsOfPage<CompaniesPage>},
        {"bank_receipts", &loadsOfPage<BankReceiptsPage>},
        {"bank_flow", &loadsOfPage<BankFlowPage>},
        {"posting", &loadsOfPage<PostingPage>},
        {"invoices", &loadsOfPage<InvoicesPage>},
    };
    int written = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        shell->selectNav(QString::fromUtf8(row.key));
        const std::function<int()> loads = [&] { return row.loads(shell->currentPage()); };
        ASSERT_GE(loads(), 0) << "the shell shows another page";
        ASSERT_TRUE(waitFor([&] { return loads() >= 1; }));
        const int before = rested(s, loads);

        // Another party writes: one more voucher of the company's month.
        const std::string resume = "他处写入 " + std::to_string(++written);
        runTask(s.ledger.run([resume](LocalLedger& l) {
            LocalVoucherEntry d, cr;
            d.class_id = "6602", d.class_name = "管理费用", d.amount = "88.00";
            cr.class_id = "1002", cr.class_name = "银行存款", cr.class_side = 1, cr.amount = "88.00";
            l.createManualVoucher(kFollowBooksTax, "2024-02", "2024-02-18", resume, {d, cr}, "");
        }));
        ASSERT_TRUE(waitFor([&] { return loads() > before; })) << "no read after the write";
        EXPECT_EQ(rested(s, loads), before + 1) << "read once, then rest";

        if (auto* vouchers = qobject_cast<VouchersPage*>(shell->currentPage())) {
            bool listed = false;
            for (const LocalVoucher& v : vouchers->model()->vouchers()) listed = listed || v.resume == resume;
            EXPECT_TRUE(listed) << "the list shows the voucher written elsewhere";
        }
    }
}

// The declaration page open while partners are written elsewhere: its list shows them without 刷新,
// nothing is asked of the service for it, and a legal-person name being typed stays as typed.
TEST_F(PagesFollowTheBooks, TheDeclarationPageListsPartnersWrittenElsewhereAndKeepsWhatIsTyped) {
    ShellPage* shell = nullptr;
    ASSERT_NO_FATAL_FAILURE(openOnTheCompany(shell));
    AppServices& s = app->services();
    shell->selectNav(QStringLiteral("declare"));
    auto* page = qobject_cast<DeclarePage*>(shell->currentPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitFor([&] { return page->model()->loadsEnded() >= 1 && !page->model()->loading(); }));
    drain(s);
    ASSERT_TRUE(page->model()->partners().empty());
    MacTextField* name = page->legalField(PersonFormField::name);
    ASSERT_NE(name, nullptr);
    name->setText(QStringLiteral("林岚"));
    const size_t requestsBefore = service.requests().size();

    runTask(s.ledger.run([](LocalLedger& l) {
        DeclarePartnerItem p;
        p.name = "张三";
        p.sfz = "11010119900307001X";
        p.join_date = "2020-01-01";
        l.replaceDeclarePartners({p}, kFollowBooksTax);
    }));
    ASSERT_TRUE(waitFor([&] { return page->model()->partners().size() == 1; })) << "no read after the write";
    drain(s);
    EXPECT_EQ(page->model()->partners().front().name, "张三");
    EXPECT_EQ(name->text(), QStringLiteral("林岚")) << "what is typed stays";
    EXPECT_EQ(service.requests().size(), requestsBefore) << "the books were read, nothing asked of the service";
}

}  // namespace
}  // namespace tavrino
