// Every page write that leaves an audit row names the signed-in user in it, as the voucher page's
// writes do (a depreciation voucher's row shows in its detail). The doors were found with
//   grep -rn "addAuditLog(\|auditReceipt(" src/local
// and, for each writer it names, grep -rn "<writer>(" src/ui: asset create, update, status and
// delete, the month's depreciation on the assets page, month close (which depreciates first), a
// bank flow's write-off, and archiving, editing and deleting a bank receipt. The posting import's
// own write-offs and receipts are the program's doing and name no one.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QVBoxLayout>

#include <functional>

#include "local/local_ledger.h"
#include "models/audit_log.h"
#include "session/ledger_worker.h"
#include "standin/standin_service.h"
#include "platform/attachment_store.h"
#include "ui/pages/bank/bank_flow_page.h"
#include "ui/pages/bank/bank_receipts_page.h"
#include "ui/pages/desk/assets_page.h"
#include "ui/pages/desk/month_close_page.h"
#include "ui/shell_fixture.h"
#include "ui/answering_dialogs.h"
#include "core/temp_dir.h"
#include "ui/page_loads.h"
#include "widgets/file_picking.h"
#include "widgets/top_toast.h"
#include "widgets/ui_prompter.h"
#include "ui/toast_text.h"

namespace tavrino {
namespace {

using test::runTask;
constexpr const char* kAuditOperatorTax = "91330100AUDITOP1";

// Fixture that adds one company, seeds four base subjects and one fixed asset for it, selects it
// in the session and pre-answers confirmations, so each test starts from the same ledger state.
class AuditOperatorTest : public test::ShellFixture {
protected:
    AuditOperatorTest() {
        addCompany("杭州岚舟科技有限公司", kAuditOperatorTax, "一般纳税人");
        // Seeding runs inside ledger->run and is awaited with runTask, so the subjects and asset
        // are stored before any page is built and loads.
        runTask(ledger->run([](LocalLedger& l) {
            std::vector<SubjectItem> items;
            // Each pair becomes a SubjectItem that carries only class_id and class_name_one; all
            // four go in together through replaceBaseSubjects.
            for (auto [code, name] : std::vector<std::pair<std::string, std::string>>{
                     {"1601", "固定资产"}, {"1602", "累计折旧"}, {"4103", "本年利润"}, {"5602", "管理费用"}}) {
                SubjectItem s;
                s.class_id = code;
                s.class_name_one = name;
                items.push_back(s);
            }
            l.replaceBaseSubjects(items);
            // This seeded asset, in use from 2023-11-20 at 8999, is the one the first test later
            // disposes.
            FixedAssetUpsert in;
            in.taxId = kAuditOperatorTax;
            in.categoryId = "electronics";
            in.name = "笔记本电脑";
            in.startUseDate = "2023-11-20";
            in.originalValue = 8999;
            l.upsertFixedAsset(in);
        }));
        CompanyItem c;
        c.company_name = "杭州岚舟科技有限公司";
        c.tax_id = kAuditOperatorTax;
        session.selectCompany(c);
        // Queues 32 yes answers so writes that ask for confirmation go ahead without a dialog.
        prompter.confirmAnswers.assign(32, true);
    }
    // Destroys the shown window together with the page parented to it, then any toast the last
    // write left.
    ~AuditOperatorTest() override {
        root.reset();
        delete currentTopToast();
    }

    // Hosts a page in a fresh window and waits for its first load; each call replaces root, so the
    // page shown before is destroyed along with its window.
    template <class Page>
    Page* show(Page* page) {
        root = window();
        root->resize(968, 730);
        auto* layout = new QVBoxLayout(root.get());
        layout->setContentsMargins(0, 0, 0, 0);
        page->setParent(root.get());
        layout->addWidget(page);
        root->show();
        // Waits until at least one load has ended and none is running, so the door acts on loaded
        // data; EXPECT rather than ASSERT lets the test carry on if the wait times out.
        EXPECT_TRUE(waitFor([&] { return page->model()->loadsEnded() >= 1 && !page->model()->loading(); }));
        return page;
    }
    std::vector<LocalFixedAsset> assets() {
        return runTask(ledger->run([](LocalLedger& l) { return l.listFixedAssets(kAuditOperatorTax); }));
    }
    // A missing name records a failure and returns a default asset, so the remaining doors still
    // run.
    LocalFixedAsset asset(const std::string& name) {
        for (const LocalFixedAsset& a : assets())
            if (a.name == name) return a;
        ADD_FAILURE() << name;
        return {};
    }
    // Fetches with 1 as the first argument and takes the front; an empty result yields a default
    // item, whose action and operator then fail both comparisons.
    AuditLogItem newestRow() {
        const auto rows =
            runTask(ledger->run([](LocalLedger& l) { return l.listAuditLogs(1, std::nullopt, kAuditOperatorTax); }));
        return rows.empty() ? AuditLogItem{} : rows.front();
    }

    std::unique_ptr<QWidget> root;
};

TEST_F(AuditOperatorTest, EveryAssetAndCloseWriteNamesTheSignedInUser) {
    signIn();
    ASSERT_EQ(auth.user()->email, standin::StandinService::kFullEmail);

    MonthClosePage* closePage = nullptr;
    AssetsPage* assetsPage = nullptr;
    AssetForm added;
    added.name = QStringLiteral("打印机");
    added.originalValue = QStringLiteral("3000");
    added.usefulYears = QStringLiteral("3");
    added.startMonth = QStringLiteral("2024-03");
    // Pairs a label for SCOPED_TRACE with the write to perform and the audit action its row should
    // carry.
    struct Door {
        const char* what;
        std::function<void()> act;
        const char* action;
    };
    // In this order: the close moves the period to 2024-03, whose depreciation the assets page runs.
    const Door doors[] = {
        {"month close with its depreciation",
         [&] {
             // Starts at 2024-02 so the close can be checked by the period moving on to 2024-03.
             session.setPeriod("2024-02");
             closePage = show(new MonthClosePage(MonthCloseDeps{*ledger, session, &auth}));
             runTask(closePage->model()->runMonthClose());
             EXPECT_EQ(session.period(), "2024-03") << test::toastText().toStdString();
         },
         audit_action::kAssetDepreciation},
        {"adding an asset",
         [&] {
             // The assets page is built after the close, so it loads in the 2024-03 period.
             assetsPage = show(new AssetsPage(AssetsDeps{*ledger, session, &auth}));
             runTask(assetsPage->model()->save(added, std::nullopt));
         },
         audit_action::kAssetCreate},
        {"editing it",
         [&] {
             AssetForm renamed = added;
             renamed.name = QStringLiteral("激光打印机");
             // Passing the stored asset, looked up by its first name, makes save update that
             // asset; the nullopt in the call before makes save create one.
             runTask(assetsPage->model()->save(renamed, asset("打印机")));
         },
         audit_action::kAssetUpdate},
        {"the month's depreciation", [&] { runTask(assetsPage->model()->runDepreciation()); },
         audit_action::kAssetDepreciation},
        {"disposing", [&] { runTask(assetsPage->model()->disposeAsset(asset("笔记本电脑"))); },
         audit_action::kAssetStatus},
        {"deleting", [&] { runTask(assetsPage->model()->deleteAsset(asset("激光打印机"))); },
         audit_action::kAssetDelete},
    };
    for (const Door& door : doors) {
        SCOPED_TRACE(door.what);
        // Drops the previous toast so that the toast text in a failure message comes from this
        // door's write.
        delete currentTopToast();
        door.act();
        const AuditLogItem row = newestRow();
        EXPECT_EQ(row.action, door.action) << test::toastText().toStdString();
        EXPECT_EQ(row.operator_name, standin::StandinService::kFullEmail);
    }
    // Only the seeded asset is left: the added asset was renamed and then deleted, while the
    // disposed one is still listed.
    EXPECT_EQ(assets().size(), 1u);
}

// Same check for the bank writes: a flow write-off against a seeded open item, then archiving,
// editing and deleting one receipt.
TEST_F(AuditOperatorTest, EveryBankWriteNamesTheSignedInUser) {
    signIn();
    test::TempDir support;
    test::TempDir files;
    // Attachments go to a temporary support directory under owner uid 1; these static settings are
    // cleared again at the end.
    AttachmentStore::setSupportDirectory(support.str());
    AttachmentStore::setOwnerUid(1);
    test::AnsweringDialogs picks;
    // File dialogs are answered by picks, whose files list is set to the PDF written below.
    FileDialogs::install(&picks);
    session.setPeriod("2024-04");
    // Seeds a 500 payroll_net open item expected in 2024-04 and a 500 bank flow dated 2024-04-10,
    // so the write-off has a candidate to match.
    runTask(ledger->run([](LocalLedger& l) {
        l.db()
            .prepare("INSERT INTO local_open_items (tax_id, item_type, class_id, class_name, amount, remaining, period, "
                     "expect_pay_period, status, created_at, updated_at) VALUES (?, 'payroll_net', '2211001', "
                     "'应付职工薪酬-工资', 500, 500, '2024-03', '2024-04', 0, 'c', 'u')")
            .bindAll(std::string(kAuditOperatorTax))
            .exec();
        l.db()
            .prepare("INSERT INTO local_bank_flows (tax_id, trade_date, direction, amount, resume, counterpart, "
                     "match_type, created_at) VALUES (?, '2024-04-10', 2, 500, '代发工资', '员工', '', 'c')")
            .bindAll(std::string(kAuditOperatorTax))
            .exec();
    }));
    auto flows = std::make_unique<BankFlowPage>(BankFlowDeps{*ledger, session, &auth});
    // Takes the first candidate instead of asking the user, so writeOffFlow runs without a chooser
    // dialog.
    flows->model()->setCandidateChooser(
        [](BankFlowItem, std::vector<OpenItemMatchCandidate> c) -> QCoro::Task<std::optional<OpenItemMatchCandidate>> {
            co_return c.front();
        });
    ASSERT_TRUE(test::waitForLoads(*flows->model()));
    auto receipts = std::make_unique<BankReceiptsPage>(BankReceiptsDeps{*ledger, session, nullptr, &auth});
    UiPrompter::attach(receipts.get(), &prompter);
    // Returns a fixed period and note, so editMeta writes without showing an editor.
    receipts->model()->setMetaEditor([](LocalBankReceipt) -> QCoro::Task<std::optional<ReceiptMetaEdit>> {
        co_return ReceiptMetaEdit{QStringLiteral("2024-04"), QStringLiteral("工资代发")};
    });
    ASSERT_TRUE(test::waitForLoads(*receipts->model()));
    const QString picked = QDir(QString::fromStdString(files.str())).filePath(QStringLiteral("回单.pdf"));
    QFile file(picked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Only a PDF header is written; that is the file importFiles archives.
    file.write("%PDF");
    file.close();
    picks.files = {picked};

    struct Door {
        const char* what;
        std::function<void()> act;
        const char* action;
    };
    // The order matters: archiving creates receipts().at(0), which the edit and delete doors then
    // use.
    const Door doors[] = {
        {"a write-off", [&] { runTask(flows->model()->writeOffFlow(flows->model()->flows().at(0))); },
         audit_action::kBankFlowWriteoff},
        {"archiving a receipt", [&] { runTask(receipts->model()->importFiles()); }, audit_action::kBankReceiptArchive},
        {"editing it", [&] { runTask(receipts->model()->editMeta(receipts->model()->receipts().at(0))); },
         audit_action::kBankReceiptUpdate},
        {"deleting it", [&] { runTask(receipts->model()->deleteReceipt(receipts->model()->receipts().at(0))); },
         audit_action::kBankReceiptDelete},
    };
    for (const Door& door : doors) {
        SCOPED_TRACE(door.what);
        door.act();
        const AuditLogItem row = newestRow();
        EXPECT_EQ(row.action, door.action);
        EXPECT_EQ(row.operator_name, standin::StandinService::kFullEmail);
    }
    // Destroys the receipts page before removing the dialog hook and clearing the static
    // attachment settings, so no later test inherits them.
    receipts.reset();
    FileDialogs::install(nullptr);
    AttachmentStore::setOwnerUid(0);
    AttachmentStore::setSupportDirectory("");
}

}  // namespace
}  // namespace tavrino
