// Pictures of the places where a text was cut or did not follow the text size, at 标准 and 更大,
// light and dark (scripts/screens): the general ledger's sub-account codes (seven characters on a
// bold opening row among them) and names, the balance sheet's header, the company list, the
// question dialogs and the agent's dialogs, a drop-down's rows, the asset page with its row menu
// open, the declaration page with its roster and the person dialog grown by a refusal. A dialog or
// menu is shot over the window it belongs to, as a person sees it.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QMenu>
#include <QPainter>

#include <algorithm>

#include "core/ledger_seed.h"
#include "local/agent/agent_executor_steps.h"
#include "page_screens_fixture.h"
#include "ui/pages/books/financial_reports_page.h"
#include "ui/pages/books/ledger_books_page.h"
#include "ui/pages/company/companies_page.h"
#include "ui/pages/desk/assets_page.h"
#include "ui/pages/desk/voucher_editor_dialog.h"
#include "ui/pages/desk/vouchers_page.h"
#include "ui/pages/tax/declare_dialogs.h"
#include "ui/pages/tax/declare_page.h"
#include "util/period_util.h"
#include "widgets/chip_button.h"
#include "widgets/mac_button.h"
#include "widgets/mac_combo_box.h"
#include "widgets/mac_text_field.h"
#include "widgets/sticky_header_table.h"
#include "widgets/ui_prompter.h"

namespace tavrino {
namespace {

using test::runTask;
using test::SeedLine;
using test::SeedVoucher;
// The tax ID under which SetUp upserts the company and seeds its vouchers and roster.
constexpr const char* kWholeTextsTax = "91330100MA2WHOLE01";

class WholeTextsScreens : public test::PageScreensFixture {
protected:
    void SetUp() override {
        startSignedIn();
        // Read from the session before seeding. Everything then lands in the session's own month,
        // except one voucher in the month before.
        const std::string period = app->services().session.period();
        selectSeededCompany("杭州岚舟科技有限公司", kWholeTextsTax, [period](LocalLedger& l) {
            CompanyFields f;
            f.companyPerson = "张三";
            f.companyIndustry = "软件和信息技术服务业";
            f.accountingStandard = "小企业会计准则";
            f.enablePeriod = "2026-12";
            l.upsertCompany("杭州岚舟科技有限公司", kWholeTextsTax, f);
            auto& db = l.db();
            // Vouchers 1 and 2 both touch 100201, one for 116300 and one for 98765.43, so its
            // ledger has two movements. Each voucher has a line with direction 0 and a line with
            // direction 1 for the same amount.
            test::seedVoucher(db, kWholeTextsTax,
                              SeedVoucher(period, 1, "", "收到投资款",
                                          {SeedLine("100201", "银行存款-工商银行杭州西湖支行", 0, "116300"),
                                           SeedLine("3001", "实收资本", 1, "116300")}));
            test::seedVoucher(db, kWholeTextsTax,
                              SeedVoucher(period, 2, "", "支付货款",
                                          {SeedLine("22020101", "应付账款-杭州云栖信息技术有限公司", 0, "98765.43"),
                                           SeedLine("100201", "银行存款-工商银行杭州西湖支行", 1, "98765.43")}));
            // The roster with an ID number ending in X, a long name and a landline.
            std::vector<IitEmployeeRow> roster;
            for (const auto& [name, id, phone] : {std::tuple{"张三", "110101199001011237", "13800138000"},
                                                  std::tuple{"欧阳明月清风", "11010119900101001X", "0571-87654321"}}) {
                IitEmployeeRow r;
                r.xm = name;
                r.zzhm = id;
                r.lxdh = phone;
                // Large figures so the roster's amount columns are wide. Both rows carry the same
                // two amounts.
                r.sre = 12345678.90;
                r.jbylaobxf = 987654.32;
                roster.push_back(r);
            }
            l.replaceIitEmployees(roster, period, kWholeTextsTax);
            // A seven-character code with an opening balance: its opening row is bold.
            test::seedVoucher(db, kWholeTextsTax,
                              SeedVoucher(PeriodUtil::shift(period, -1), 1, "", "借出备用金",
                                          {SeedLine("1221001", "其他应收款-员工备用金", 0, "5000"),
                                           SeedLine("1001", "库存现金", 1, "5000")}));
        });
    }

    // Each text size, then each brightness at the default window size.
    void everyLook(const std::function<void(const QString&)>& each) {
        // Two font scales times two brightnesses give four calls of each, with suffixes such as
        // standard_light and xlarge_dark.
        for (const auto& [scale, name] : {std::pair{AppFontScale::medium, "standard"}, std::pair{AppFontScale::xLarge, "xlarge"}}) {
            runTask(app->services().theme.setFontScale(scale));
            for (AppThemePreference b : {AppThemePreference::light, AppThemePreference::dark}) {
                runTask(app->services().theme.setPreference(b));
                QTest::qWait(450);  // the theme's cross-fade
                // Resized after each theme change, so every look is taken at the same 1200×780
                // size.
                app->window()->resize(1200, 780);
                QTest::qWait(60);
                each(QString::fromLatin1(name) + (b == AppThemePreference::dark ? QStringLiteral("_dark") : QStringLiteral("_light")));
            }
        }
        // Puts back medium and light after the four looks, so the next step of the test starts
        // from the default look.
        runTask(app->services().theme.setFontScale(AppFontScale::medium));
        runTask(app->services().theme.setPreference(AppThemePreference::light));
    }

    // The window with its shown dialogs, menus and drop-down lists painted where they stand.
    void shootWithWindows(const QString& name) {
        // Lets pending painting settle. Deleting the top toast keeps it out of the picture, and
        // delete on a null pointer does nothing.
        QTest::qWait(150);
        delete currentTopToast();
        const QString dir = test::screensDir();
        // Without a screens directory nothing is saved, and only the wait and the toast removal
        // take place.
        if (dir.isEmpty()) return;
        QWidget* window = app->window();
        QImage image = window->grab().toImage();
        QPainter p(&image);
        const qreal ratio = image.devicePixelRatio();
        // Dialogs first, then the menus and lists that open over them.
        QWidgetList tops = QApplication::topLevelWidgets();
        // Non-popups sort before popups and each group keeps its order. Popups are therefore
        // painted last, above the dialogs they open over.
        std::stable_sort(tops.begin(), tops.end(), [](const QWidget* a, const QWidget* b) {
            return a->windowType() != Qt::Popup && b->windowType() == Qt::Popup;
        });
        for (QWidget* top : tops) {
            // Skips the main window, hidden widgets and any widget that is not its own window.
            if (top == window || !top->isVisible() || top->window() != top) continue;
            // The top-level's position relative to the main window's top-left, in logical pixels.
            const QPoint at = top->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0));
            p.drawPixmap(QPointF(at) / ratio * ratio, top->grab());
            // The frame a window manager would draw, so that a dialog stands apart from a card
            // of the same colour behind it.
            p.setPen(QColor(128, 128, 128, 160));
            // The frame starts one pixel above and to the left of the widget. For example, a
            // dialog at (100, 80) gets its frame from (99, 79).
            p.drawRect(QRect(at, top->size()).adjusted(-1, -1, 0, 0));
        }
        p.end();
        // Saved as name.png. A failed save is a non-fatal expectation that reports the name.
        EXPECT_TRUE(image.save(dir + u'/' + name + QStringLiteral(".png"))) << name.toStdString();
    }

    // Wraps the ASSERT in a void helper. Under gtest, a failed ASSERT returns from this helper,
    // not from the calling test.
    void waitLoaded(const std::function<bool()>& ready) { ASSERT_TRUE(waitFor(ready)); }
};

TEST_F(WholeTextsScreens, BooksCompaniesAssetsAndDeclaration) {
    auto* books = open<LedgerBooksPage>("ledger_books");
    ASSERT_NE(books, nullptr);
    // Waits until the model has finished loading and has general-ledger rows to show.
    waitLoaded([&] { return !books->model()->loading() && !books->model()->shownGeneralRows().empty(); });
    everyLook([&](const QString& look) { shootWithWindows(QStringLiteral("whole_general_ledger_") + look); });

    auto* reports = open<ReportsPage>("reports");
    ASSERT_NE(reports, nullptr);
    waitLoaded([&] { return !reports->model()->loading() && reports->model()->hasData(); });
    // Clicking the balance chip starts another load, and the second wait is for the balance sheet
    // itself.
    reports->typeChip(FinancialReportType::balance)->click();
    waitLoaded([&] { return !reports->model()->loading() && reports->model()->balanceSheet().has_value(); });
    everyLook([&](const QString& look) { shootWithWindows(QStringLiteral("whole_balance_sheet_") + look); });

    auto* companies = open<CompaniesPage>("companies");
    ASSERT_NE(companies, nullptr);
    waitLoaded([&] { return companies->model()->loadsEnded() > 0 && !companies->model()->loading(); });
    everyLook([&](const QString& look) { shootWithWindows(QStringLiteral("whole_companies_") + look); });

    // The asset page empty, then with an asset and its row menu open.
    ASSERT_NE(open<QWidget>("assets"), nullptr);
    QTest::qWait(200);
    everyLook([&](const QString& look) { shootWithWindows(QStringLiteral("whole_assets_empty_") + look); });
    // The asset is written straight into the ledger, so the page is opened again and load() is run
    // for the row to appear.
    runTask(app->services().ledger.run([](LocalLedger& l) {
        FixedAssetUpsert in;
        in.taxId = kWholeTextsTax;
        in.categoryId = "electronics";
        in.name = "笔记本电脑 ThinkPad X1 Carbon";
        in.startUseDate = "2024-01-10";
        in.originalValue = 8999;
        l.upsertFixedAsset(in);
    }));
    auto* assets = open<AssetsPage>("assets");
    ASSERT_NE(assets, nullptr);
    runTask(assets->model()->load());
    // A non-null rowMenu(0) means the first row and its menu exist.
    waitLoaded([&] { return assets->rowMenu(0) != nullptr; });
    everyLook([&](const QString& look) {
        // Clicks every button with that tooltip to open the menu, then hides the menu after the
        // shot so each look starts with it closed.
        QMenu* menu = assets->rowMenu(0);
        for (QAbstractButton* b : assets->findChildren<QAbstractButton*>())
            if (b->toolTip() == QStringLiteral("更多操作")) b->click();
        ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }));
        shootWithWindows(QStringLiteral("whole_assets_menu_") + look);
        menu->hide();
    });

    auto* declare = open<DeclarePage>("declare");
    ASSERT_NE(declare, nullptr);
    waitLoaded([&] { return declare->model()->loadsEnded() > 0 && !declare->model()->loading(); });
    everyLook([&](const QString& look) {
        shootWithWindows(QStringLiteral("whole_declare_") + look);
        // Scrolled to the roster.
        StickyHeaderTable* roster = declare->rosterTable();
        ASSERT_NE(roster, nullptr);
        // Walks up the parents to the first QScrollArea and scrolls the roster into view.
        // processEvents lets the page repaint before the shot.
        for (QWidget* w = roster->parentWidget(); w; w = w->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(w)) {
                area->ensureWidgetVisible(roster);
                break;
            }
        QApplication::processEvents();
        shootWithWindows(QStringLiteral("whole_declare_roster_") + look);
    });
}

TEST_F(WholeTextsScreens, QuestionsAgentDialogsAndDropDowns) {
    DialogPrompter dialogs;
    QWidget* window = app->window();
    // Returns the first visible QDialog among the top-level widgets, or null if there is none.
    const auto shown = [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(top); d && d->isVisible()) return d;
        return static_cast<QDialog*>(nullptr);
    };
    const auto closeShown = [&] {
        // done(0) is QDialog::Rejected. processEvents lets the dialog close before the next block
        // looks for one.
        if (QDialog* d = shown()) d->done(0);
        QApplication::processEvents();
    };
    everyLook([&](const QString& look) {
        {
            // Each block starts an asking task, waits for its dialog, shoots it and closes it.
            // Only then does it run the task to the end, since the task's answer comes from that
            // dialog.
            auto asking = dialogs.confirmFacts(
                window, {"确认月末结账", {"将结转本月损益并结账，结账后本月凭证不可修改。"}},
                {"企业：杭州岚舟科技有限公司", "税号：91330100MA2WHOLE01", "月份：2026-11"});
            ASSERT_TRUE(waitFor([&] { return shown() != nullptr; }));
            shootWithWindows(QStringLiteral("whole_confirm_close_") + look);
            shown()->done(QDialog::Rejected);
            runTask(std::move(asking));
        }
        // The questions whose texts a yes stands on: the restore's two, the agent's general
        // question with its facts, the close's own question and the opening-balance question.
        {
            ConfirmRequest r{QStringLiteral("从备份恢复 / 迁移"),
                             QStringLiteral("将用备份包覆盖本机全部账套数据（企业、凭证、流水、附件等）。\n\n不会退出登录，也不会改动云端数据。\n"
                                            "若备份仅为某一企业，恢复后本机将只保留该企业。\n\n建议先导出一份当前备份再继续。此操作不可撤销。"),
                             QStringLiteral("选择备份包")};
            // Marks the request as destructive, so its picture shows how such a request looks.
            r.destructive = true;
            auto asking = dialogs.confirm(window, r);
            ASSERT_TRUE(waitFor([&] { return shown() != nullptr; }));
            shootWithWindows(QStringLiteral("whole_restore_") + look);
            closeShown();
            runTask(std::move(asking));
        }
        {
            ConfirmRequest r{QStringLiteral("确认覆盖本机数据"),
                             QStringLiteral("确定用以下备份覆盖本机全部账套？\n\n/home/user/文档/岚舟备份/岚舟账套备份_全部_20261216_093015.tbak"),
                             QStringLiteral("确认恢复")};
            auto asking = dialogs.confirm(window, r);
            ASSERT_TRUE(waitFor([&] { return shown() != nullptr; }));
            shootWithWindows(QStringLiteral("whole_restore_path_") + look);
            closeShown();
            runTask(std::move(asking));
        }
        {
            CompanyItem company;
            company.company_name = "杭州岚舟科技有限公司";
            company.tax_id = kWholeTextsTax;
            // Builds the agent's question copy from the company and the period. The facts list
            // goes beside it in the same dialog.
            auto copy = executor::confirmCopyWithClose("agent", company.company_name, "2026-11", company, "2026-11");
            auto asking = dialogs.confirmFacts(
                window, copy,
                {"企业：杭州岚舟科技有限公司", "属期：2026-11",
                 "已填写开票信息：购方 杭州云栖信息技术有限公司，专票，价税合计 1000.00",
                 "本月尚有 3 张凭证还没审核，结账前需先审核", "月末结账"});
            ASSERT_TRUE(waitFor([&] { return shown() != nullptr; }));
            shootWithWindows(QStringLiteral("whole_agent_question_") + look);
            shown()->done(QDialog::Rejected);
            runTask(std::move(asking));

            // The close consent is taken from the same company and month. Its title, body and
            // confirm text are converted to QString.
            const executor::CloseConsent close = executor::monthCloseConsent(company, "2026-11");
            auto closing = dialogs.confirm(window, ConfirmRequest{QString::fromStdString(close.title),
                                                                  QString::fromStdString(close.body),
                                                                  QString::fromStdString(close.confirmText)});
            ASSERT_TRUE(waitFor([&] { return shown() != nullptr; }));
            shootWithWindows(QStringLiteral("whole_month_close_consent_") + look);
            closeShown();
            runTask(std::move(closing));
        }
        {
            ConfirmRequest r{QStringLiteral("初始化期初余额"),
                             QStringLiteral("请选择金蝶/用友/柠檬云等系统导出的科目余额表 Excel（支持 .xlsx / .xls / .csv）。\n\n"
                                            "期初余额生效期间：2026-11（当前查询起始月）\n导入过程中请勿离开本页。不会生成期初凭证。\n"
                                            "如需导入到其他月份，请先取消并修改本页的起始月。"),
                             QStringLiteral("选择文件")};
            auto asking = dialogs.confirm(window, r);
            ASSERT_TRUE(waitFor([&] { return shown() != nullptr; }));
            shootWithWindows(QStringLiteral("whole_opening_balance_") + look);
            closeShown();
            runTask(std::move(asking));
        }
        {
            auto asking = dialogs.confirm(window, ConfirmRequest{QStringLiteral("放弃录入"),
                                                                 QStringLiteral("已填写的内容尚未保存，确定放弃吗？")});
            ASSERT_TRUE(waitFor([&] { return shown() != nullptr; }));
            shootWithWindows(QStringLiteral("whole_discard_") + look);
            closeShown();
            runTask(std::move(asking));
        }
        {
            ConfirmRequest r{QStringLiteral("无法打开原始文件"),
                             QStringLiteral("系统没有可打开此文件的程序：/home/user/账套/附件/银行回单-2026-11-工商银行.pdf")};
            // Set after construction, so this request has a confirm text of its own.
            r.confirmText = QStringLiteral("在文件夹中显示");
            auto asking = dialogs.confirm(window, r);
            ASSERT_TRUE(waitFor([&] { return shown() != nullptr; }));
            shootWithWindows(QStringLiteral("whole_open_failed_") + look);
            closeShown();
            runTask(std::move(asking));
        }
        {
            executor::InvoiceForm prefill;
            prefill.buyerName = "杭州云栖信息技术有限公司";
            // The total is written with full-width digits.
            prefill.total = "１２３４５.６７";
            auto asking = dialogs.invoiceForm(window, "杭州岚舟科技有限公司", prefill);
            ASSERT_TRUE(waitFor([&] { return shown() != nullptr; }));
            shootWithWindows(QStringLiteral("whole_agent_invoice_") + look);
            // A drop-down of the form, open.
            auto* box = shown()->findChild<QComboBox*>();
            ASSERT_NE(box, nullptr);
            box->showPopup();
            // EXPECT rather than ASSERT, so the shot and hidePopup still run if the list does not
            // show.
            EXPECT_TRUE(waitFor([&] { return box->view()->isVisible(); }));
            QTest::qWait(100);
            shootWithWindows(QStringLiteral("whole_drop_down_") + look);
            box->hidePopup();
            // Only the buttons end the form.
            for (MacButton* b : shown()->findChildren<MacButton*>())
                if (b->text() == QStringLiteral("取消")) b->click();
            // Awaited after the cancel button was clicked.
            runTask(std::move(asking));
        }
    });
}

TEST_F(WholeTextsScreens, PersonDialogGrownByARefusal) {
    everyLook([&](const QString& look) {
        // A new dialog for each look. With WA_DeleteOnClose, reject() also frees it.
        auto* dialog = new PersonDialog(true, QStringLiteral("股东"), std::nullopt, {}, app->window());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        dialog->nameField()->setText(QStringLiteral("李四"));
        // A month of 13 and a day of 40. accept() with this date is what brings the refusal that
        // grows the dialog.
        dialog->dateField()->setText(QStringLiteral("2026-13-40"));
        dialog->accept();
        QApplication::processEvents();
        shootWithWindows(QStringLiteral("whole_person_dialog_") + look);
        // Closes the dialog before the next look creates another. processEvents lets the close
        // take effect.
        dialog->reject();
        QApplication::processEvents();
    });
}

// The voucher editor with sums grown past what one line beside the buttons holds, and a date that
// is no day refused under its field.
TEST_F(WholeTextsScreens, VoucherEditorWithLongSumsAndARefusedDate) {
    auto* vouchers = open<VouchersPage>("vouchers");
    ASSERT_NE(vouchers, nullptr);
    waitLoaded([&] { return vouchers->model()->loadsEnded() > 0 && !vouchers->model()->loading(); });
    everyLook([&](const QString& look) {
        // createManual opens the editor as a modal dialog, which the wait finds through
        // activeModalWidget.
        auto creating = vouchers->model()->createManual();
        VoucherEditorDialog* editor = nullptr;
        ASSERT_TRUE(waitFor([&] {
            editor = qobject_cast<VoucherEditorDialog*>(QApplication::activeModalWidget());
            return editor && editor->isVisible();
        }));
        // Both lines get the same twelve-digit amount, so the sums grow past one line beside the
        // buttons.
        editor->line(0)->amountField()->setText(QStringLiteral("123456789012.34"));
        editor->line(1)->amountField()->setText(QStringLiteral("123456789012.34"));
        // February has no 30th, so this date is refused.
        editor->dateField()->setText(QStringLiteral("2026-02-30"));
        // Awaiting submit makes the refusal present before the shot.
        runTask(editor->submit());
        shootWithWindows(QStringLiteral("whole_voucher_editor_") + look);
        QDialog* shown = editor;
        // Rejecting the editor lets the creating task finish before runTask awaits it.
        shown->done(QDialog::Rejected);
        runTask(std::move(creating));
    });
}

}  // namespace
}  // namespace tavrino
