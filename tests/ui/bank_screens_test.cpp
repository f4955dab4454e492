// Renders the bank receipts and bank-flow pages (rows, empty, offline), the write-off candidate
// dialog and the receipt edit dialog in the real window at its default and minimum size, in both
// brightnesses, to PNG files (scripts/screens) for a person to look at. Checks what a clipped page
// would get wrong.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>

#include "page_screens_fixture.h"
#include "auth/auth_controller.h"
#include "platform/attachment_store.h"
#include "qt/stub_opener.h"
#include "local/local_ledger.h"
#include "session/app_session.h"
#include "session/ledger_worker.h"
#include "ui/pages/bank/bank_flow_page.h"
#include "ui/pages/bank/bank_receipts_page.h"
#include "ui/pages/page_kit.h"
#include "widgets/period_pickers.h"
#include "widgets/status_chip.h"

namespace tavrino {
namespace {

using test::runTask;
constexpr const char* kBankScreensTax = "91330100MA2BANKSH1";
constexpr const char* kBankScreensCompany = "杭州岚舟科技有限公司";

class BankScreens : public test::PageScreensFixture {
protected:
    // Signs in, sets the session period to 2024-04 and seeds a company whose ledger holds three
    // receipts, ten open items and three bank flows.
    void SetUp() override {
        startSignedIn();
        app->services().session.setPeriod("2024-04");
        selectSeededCompany(kBankScreensCompany, kBankScreensTax, [](LocalLedger& l) {
            const struct {
                const char* period;
                const char* name;
                const char* remark;
            } receipts[] = {
                {"2024-04", "招商银行电子回单_20240410_代发工资_第000123号.pdf", "四月代发工资（含奖金与补发的三月绩效），共 18 人"},
                {"2024-04", "工商银行回单_税款缴纳.png", "工商银行回单_税款缴纳.png"},
                {"2024-03", "scan_0001.jpg", ""},
            };
            // Each file path starts with /nowhere/, so no file stands behind these rows.
            for (const auto& r : receipts)
                l.archiveBankReceipt(kBankScreensTax, r.period, std::string("/nowhere/") + r.name, r.name, r.remark);
            const char* types[] = {"payroll_net", "si_personal", "iit", "si_company", "vat", "stamp", "payroll_net",
                                   "vat", "iit", "stamp"};
            // The amounts run 12345.67 × (i + 1), so row 0 holds 12345.67 and row 9 holds
            // 123456.70; the first five rows are in 2024-03 and the rest in 2024-02.
            for (int i = 0; i < 10; ++i)
                l.db()
                    .prepare("INSERT INTO local_open_items (tax_id, item_type, class_id, class_name, amount, remaining, "
                             "period, expect_pay_period, status, created_at, updated_at) VALUES (?, ?, '2211001', "
                             "'应付职工薪酬-工资', ?, ?, ?, '2024-04', 0, 'c', 'u')")
                    .bindAll(std::string(kBankScreensTax), std::string(types[i]), 12345.67 * (i + 1), 12345.67 * (i + 1),
                             std::string(i < 5 ? "2024-03" : "2024-02"))
                    .exec();
            const struct {
                const char* date;
                int direction;
                double amount;
                const char* resume;
                const char* counterpart;
                const char* match;
                int accrue;
            } flows[] = {
                {"2024-04-10", 2, 12345.67, "代发工资", "杭州岚舟科技有限公司全体员工（共 18 人）", "payroll", 1},
                {"2024-04-12", 1, 1280000.00, "收到货款——浙江某某贸易有限公司 2024 年第一季度采购合同尾款", "浙江某某贸易有限公司", "", 0},
                {"2024-04-15", 2, 432.10, "", "", "", 0},
            };
            for (const auto& f : flows)
                l.db()
                    .prepare("INSERT INTO local_bank_flows (tax_id, trade_date, direction, amount, resume, counterpart, "
                             "match_type, need_accrue, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'c')")
                    .bindAll(std::string(kBankScreensTax), std::string(f.date), f.direction, f.amount, std::string(f.resume),
                             std::string(f.counterpart), std::string(f.match), f.accrue)
                    .exec();
        });
    }

    // Every label of `page` that shows lies inside the window and is as wide as its text needs
    // (a word-wrapped one may wrap).
    void expectNothingCut(QWidget* page, const QString& suffix) {
        // Compares each right edge, mapped into window coordinates, with the window width;
        // unwrapped labels may be one pixel narrower than their size hint, while chips may not be
        // narrower at all.
        const int right = app->window()->width();
        for (QLabel* l : page->findChildren<QLabel*>()) {
            if (!l->isVisible() || l->text().isEmpty()) continue;
            const QPoint end = l->mapTo(app->window(), QPoint(l->width(), 0));
            EXPECT_LE(end.x(), right) << l->text().toStdString() << " " << suffix.toStdString();
            if (!l->wordWrap()) {
                EXPECT_GE(l->width(), l->sizeHint().width() - 1) << l->text().toStdString() << " " << suffix.toStdString();
            }
        }
        for (StatusChip* c : page->findChildren<StatusChip*>()) {
            if (!c->isVisible()) continue;
            EXPECT_GE(c->width(), c->sizeHint().width()) << c->text().toStdString() << " " << suffix.toStdString();
            EXPECT_LE(c->mapTo(app->window(), QPoint(c->width(), 0)).x(), right) << c->text().toStdString();
        }
        for (QLineEdit* e : page->findChildren<QLineEdit*>()) {
            if (!e->isVisible() || e->placeholderText().isEmpty()) continue;
            // Each visible field with a placeholder must be at least 40 pixels wider than the
            // placeholder text's advance.
            EXPECT_GE(e->width(), e->fontMetrics().horizontalAdvance(e->placeholderText()) + 40)
                << e->placeholderText().toStdString() << " " << suffix.toStdString();
        }
    }

    void goOffline() {
        // A 503 from user-info followed by a fresh bootstrap must leave the auth controller
        // offline for the rest of the test.
        service.script("GET", "/api/v1/user/info", standin::Answer::empty(503), 1);
        runTask(app->services().auth.bootstrap());
        ASSERT_TRUE(app->services().auth.offline());
    }
};

// Pictures with checks of the layout: a test of its own.
using BankLayout = BankScreens;

// Returns the first visible top-level QDialog, or null; callers look it up each time rather than
// keep a pointer to it.
QDialog* shownDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

TEST_F(BankLayout, Receipts) {
    auto* page = open<BankReceiptsPage>("bank_receipts");
    ASSERT_NE(page, nullptr);
    BankReceiptsPageModel& m = *page->model();
    ASSERT_TRUE(waitFor([&] { return m.loadsEnded() > 0 && !m.loading(); }));
    ASSERT_EQ(m.receipts().size(), 2u);
    everySize([&](const QString& suffix) {
        expectNothingCut(page, suffix);
        shoot(app->window(), QStringLiteral("bank_receipts_rows_") + suffix);
    });
    {
        // The edit task stays pending while its dialog is shot at every size, then the dialog is
        // rejected so that runTask can finish the task.
        auto editing = m.editMeta(m.receipts().front());
        ASSERT_TRUE(waitFor([&] { return shownDialog() != nullptr; }));
        everySize([&](const QString& suffix) { shoot(shownDialog(), QStringLiteral("bank_receipt_edit_") + suffix); });
        shownDialog()->reject();
        runTask(std::move(editing));
    }
    // Both the range bar and the model get the 2023 range, and load() then runs; no seeded receipt
    // falls there, so the list must be empty.
    page->rangeBar()->setRange(QStringLiteral("2023-01"), QStringLiteral("2023-02"));
    m.setRange(QStringLiteral("2023-01"), QStringLiteral("2023-02"));
    runTask(m.load());
    ASSERT_TRUE(m.receipts().empty());
    everySize([&](const QString& suffix) { shoot(app->window(), QStringLiteral("bank_receipts_empty_") + suffix); });
    // Offline, with the seeded months back in range, the shots show the offline state of the page.
    goOffline();
    page->rangeBar()->setRange(QStringLiteral("2024-03"), QStringLiteral("2024-04"));
    m.setRange(QStringLiteral("2024-03"), QStringLiteral("2024-04"));
    runTask(m.load());
    everySize([&](const QString& suffix) { shoot(app->window(), QStringLiteral("bank_receipts_offline_") + suffix); });
}

TEST_F(BankLayout, Flows) {
    auto* page = open<BankFlowPage>("bank_flow");
    ASSERT_NE(page, nullptr);
    BankFlowPageModel& m = *page->model();
    ASSERT_TRUE(waitFor([&] { return m.loadsEnded() > 0 && !m.loading(); }));
    ASSERT_EQ(m.flows().size(), 3u);
    everySize([&](const QString& suffix) {
        expectNothingCut(page, suffix);
        shoot(app->window(), QStringLiteral("bank_flow_rows_") + suffix);
    });
    {
        // Shoots the write-off dialog, then rejects it so that the task can end.
        auto writing = m.writeOffFlow(m.flows().back());  // the payroll flow of 12345.67
        ASSERT_TRUE(waitFor([&] { return shownDialog() != nullptr; }));
        everySize([&](const QString& suffix) { shoot(shownDialog(), QStringLiteral("bank_flow_candidates_") + suffix); });
        shownDialog()->reject();
        runTask(std::move(writing));
    }
    // Moving to 2024-06, where no flow is seeded, must empty the list through the session alone,
    // with no explicit load.
    app->services().session.setPeriod("2024-06");
    ASSERT_TRUE(waitFor([&] { return m.flows().empty() && !m.loading(); }));
    everySize([&](const QString& suffix) { shoot(app->window(), QStringLiteral("bank_flow_empty_") + suffix); });
    goOffline();
    // Back in 2024-04 while offline, the three flows stored locally must still show.
    app->services().session.setPeriod("2024-04");
    ASSERT_TRUE(waitFor([&] { return m.flows().size() == 3u && !m.loading(); }));
    everySize([&](const QString& suffix) { shoot(app->window(), QStringLiteral("bank_flow_offline_") + suffix); });
}

// The desktop's opener failing on a receipt: the program's one sentence with the folder offered.
TEST_F(BankScreens, OpenerRefusal) {
    auto* page = open<BankReceiptsPage>("bank_receipts");
    ASSERT_NE(page, nullptr);
    BankReceiptsPageModel& m = *page->model();
    AttachmentStore store;
    // Archives a real file under the 2024-04 receipt folder and records it through the ledger
    // worker, so the opener is handed a path that exists.
    const ArchivedAttachment file = runTask(store.archiveUnder(QByteArray("%PDF"), LocalLedger::bankReceiptFolder("2024-04"),
                                                               "招商银行电子回单_20240410.pdf", kBankScreensTax));
    runTask(app->services().ledger.run([file](LocalLedger& l) {
        l.archiveBankReceipt(kBankScreensTax, "2024-04", file.path, file.fileName, file.fileName);
    }));
    runTask(m.load());
    std::optional<LocalBankReceipt> receipt;
    // Picks the row by its path, since the other seeded receipts share the period.
    for (const auto& r : m.receipts())
        if (r.file_path == file.path) receipt = r;
    ASSERT_TRUE(receipt);
    // With test::StubOpener in scope, openFile() is expected to end in the dialog whose text is
    // checked below.
    test::StubOpener opener;
    auto opening = m.openFile(*receipt);
    ASSERT_TRUE(waitFor([&] { return shownDialog() != nullptr; }));
    const QStringList said = page_kit::shownTexts(shownDialog());
    EXPECT_TRUE(said.contains(QStringLiteral("无法打开「招商银行电子回单_20240410.pdf」，可以在文件夹中找到它，用其他程序打开")))
        << said.join(u'|').toStdString();
    everySize([&](const QString& suffix) {
        // Only the default-size shots are taken for this dialog.
        if (suffix.startsWith(QStringLiteral("default"))) shoot(shownDialog(), QStringLiteral("bank_receipt_opener_refusal_") + suffix);
    });
    shownDialog()->reject();
    runTask(std::move(opening));
}

}  // namespace
}  // namespace tavrino
