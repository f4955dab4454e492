// Every dialog the kit makes is as tall as its texts at its width, at every text size: each shown
// text gets at least the height it needs at its width, and no line runs past its label's edge;
// a dialog scrolls only when it stands as tall as the screen lets it. Measured at 0.9, 1.0 and
// 1.25, on opening and when the size changes with the dialog open.
//
// The dialogs, found by
//   grep -rnE "class \w+ : public (QDialog|FormDialog)|new (QDialog|FormDialog)\(" src/widgets src/ui/pages/page_kit.cpp
// are the question dialog (confirm, choose), the agent's dialog (confirmFacts, askText,
// invoiceForm), the year-month wheels and page_kit::titledDialog; each is one row below, with the
// texts that were cut (the restore warning, the agent's general question and its facts, the
// opening-balance question, the month close's own question). The page forms that scroll their
// fields the same way, found by
//   grep -rln "DialogBody" src/ui/pages
// (asset, company, person, invoice edit and issue), are rows too.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

#include "local/agent/agent_executor_steps.h"
#include "qt/run_task.h"
#include "theme/app_theme.h"
#include "ui/pages/company/company_editor_dialog.h"
#include "ui/pages/desk/assets_page.h"
#include "ui/pages/page_kit.h"
#include "ui/pages/tax/declare_dialogs.h"
#include "ui/pages/tax/invoice_dialogs.h"
#include "ui/pages/tax/invoices_page_model.h"
#include "widgets/dialog_fit.h"
#include "widgets/period_pickers.h"
#include "widgets/ui_prompter.h"

namespace tavrino {
namespace {

using test::runTask;

QDialog* shownKitDialog() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(top); d && d->isVisible()) return d;
    return nullptr;
}

// What a label's text needs and what it has; a failure names the text and the scale.
void expectWholeTexts(QDialog* d, const std::string& where) {
    const bool atScreenRoom = d->height() >= dialogHeightRoom(d);
    int texts = 0;
    for (QLabel* label : d->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(d) || label->text().isEmpty()) continue;
        ++texts;
        const std::string name = where + " «" + label->text().left(24).toStdString() + "»";
        const QRect box = label->contentsRect();
        if (label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << name;
            const QRect lines = QFontMetrics(label->font()).boundingRect(QRect(0, 0, box.width(), 100000),
                                                                         Qt::TextWordWrap, label->text());
            EXPECT_LE(lines.width(), box.width()) << name << ": a line runs past the edge";
        } else {
            EXPECT_GE(label->width(), label->sizeHint().width()) << name;
            EXPECT_GE(label->height(), label->sizeHint().height()) << name;
        }
        // Inside the dialog; inside its scrolled column unless the dialog is as tall as it can be.
        const QRect inDialog(label->mapTo(d, QPoint(0, 0)), label->size());
        EXPECT_TRUE(d->rect().contains(inDialog) || atScreenRoom) << name << ": outside the dialog";
        for (QWidget* w = label->parentWidget(); w && w != d; w = w->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(w)) {
                if (atScreenRoom) continue;
                EXPECT_EQ(area->verticalScrollBar()->maximum(), 0) << name << ": scrolls with room on the screen";
                const QRect inView(label->mapTo(area->viewport(), QPoint(0, 0)), label->size());
                EXPECT_TRUE(area->viewport()->rect().contains(inView)) << name << ": cut by the column";
            }
    }
    EXPECT_GT(texts, 0) << where;
    // Over the middle of its window, on the screen, as it grows and shrinks.
    const QRect frame = d->frameGeometry();
    EXPECT_TRUE(d->screen()->availableGeometry().contains(frame)) << where << ": off the screen";
    if (!atScreenRoom) {
        const QPoint off = frame.center() - d->parentWidget()->window()->frameGeometry().center();
        // (A dialog that widens with its texts, the wheels, grows to the right.)
        EXPECT_LE(std::abs(off.x()), 8) << where << ": not over the window's middle";
        EXPECT_LE(std::abs(off.y()), 3) << where << ": not over the window's middle";
    }
    // No taller than its texts either: the room below the last text is the buttons' and margins'.
    EXPECT_LE(d->height(), neededDialogHeight(d)) << where;
}

struct KitDialogCase {
    const char* name;
    // Opens the dialog over `window`; the task ends when the dialog closes.
    std::function<QCoro::Task<void>(QWidget* window, DialogPrompter& dialogs)> open;
};

template <class Task>
QCoro::Task<void> dropResult(Task task) {
    co_await std::move(task);
}

QCoro::Task<void> openPageForm(QDialog* form) {
    form->setAttribute(Qt::WA_DeleteOnClose);
    co_await awaitDialog(form);
}

CompanyItem fitCompany() {
    CompanyItem c;
    c.company_name = "杭州岚舟科技有限公司";
    c.tax_id = "91330100MA2BANKSH1";
    return c;
}

const KitDialogCase kKitDialogs[] = {
    {"restore", [](QWidget* w, DialogPrompter& p) {
         ConfirmRequest r{QStringLiteral("从备份恢复 / 迁移"),
                          QStringLiteral("将用备份包覆盖本机全部账套数据（企业、凭证、流水、附件等）。\n\n不会退出登录，也不会改动云端数据。\n"
                                         "若备份仅为某一企业，恢复后本机将只保留该企业。\n\n建议先导出一份当前备份再继续。此操作不可撤销。"),
                          QStringLiteral("选择备份包")};
         r.destructive = true;
         return dropResult(p.confirm(w, r));
     }},
    {"restore_path", [](QWidget* w, DialogPrompter& p) {
         ConfirmRequest r{QStringLiteral("确认覆盖本机数据"),
                          QStringLiteral("确定用以下备份覆盖本机全部账套？\n\n/home/bookkeeper/Documents/backups/"
                                         "tavrino_all_companies_20261216_093015.tbak"),
                          QStringLiteral("确认恢复")};
         return dropResult(p.confirm(w, r));
     }},
    {"opening_balance", [](QWidget* w, DialogPrompter& p) {
         ConfirmRequest r{QStringLiteral("初始化期初余额"),
                          QStringLiteral("请选择金蝶/用友/柠檬云等系统导出的科目余额表 Excel（支持 .xlsx / .xls / .csv）。\n\n"
                                         "期初余额生效期间：2026-11（当前查询起始月）\n导入过程中请勿离开本页。不会生成期初凭证。"),
                          QStringLiteral("选择文件")};
         return dropResult(p.confirm(w, r));
     }},
    {"month_close", [](QWidget* w, DialogPrompter& p) {
         const executor::CloseConsent c = executor::monthCloseConsent(fitCompany(), "2026-11");
         return dropResult(p.confirm(w, ConfirmRequest{QString::fromStdString(c.title), QString::fromStdString(c.body),
                                                       QString::fromStdString(c.confirmText)}));
     }},
    {"export_scope", [](QWidget* w, DialogPrompter& p) {
         ChoiceRequest r{QStringLiteral("导出备份"),
                         QStringLiteral("请选择备份范围。\n\n· 全部企业：本机所有账套与附件\n· 当前企业：仅「杭州岚舟科技有限公司」\n\n"
                                        "备份包不含登录态，暂不设密码；含完整性校验。"),
                         {QStringLiteral("全部企业"), QStringLiteral("当前企业")}};
         return dropResult(p.choose(w, r));
     }},
    {"agent_question", [](QWidget* w, DialogPrompter& p) {
         auto copy = executor::confirmCopyWithClose("agent", "杭州岚舟科技有限公司", "2026-11", fitCompany(), "2026-11");
         std::vector<std::string> facts = {"企业：杭州岚舟科技有限公司", "属期：2026-11",
                                           "已填写开票信息：购方 杭州云栖信息技术有限公司，专票，价税合计 1000.00",
                                           "本月尚有 3 张凭证还没审核，结账前需先审核",
                                           "银行存款余额 116,300.00，应付账款余额 98,765.43",
                                           "三大报表已生成（资产负债表、利润表、现金流量表）", "月末结账"};
         return dropResult(p.confirmFacts(w, copy, facts));
     }},
    {"agent_ask", [](QWidget* w, DialogPrompter& p) {
         return dropResult(p.askText(w, "三月的工资按哪一份表申报？上传的两份工资表实发合计不同（一份 52,300.00，另一份 "
                                        "51,860.00），请说明以哪份为准，以及差额是否为补发的上月加班费。"));
     }},
    {"agent_invoice", [](QWidget* w, DialogPrompter& p) {
         executor::InvoiceForm prefill;
         prefill.buyerName = "杭州云栖信息技术有限公司";
         prefill.total = "1000";
         return dropResult(p.invoiceForm(w, "杭州岚舟科技有限公司", prefill));
     }},
    {"year_month", [](QWidget* w, DialogPrompter& p) { return dropResult(p.pickYearMonth(w, QStringLiteral("选择账期"), "2026-11")); }},
    {"titled", [](QWidget* w, DialogPrompter&) -> QCoro::Task<void> {
         QDialog* d = page_kit::titledDialog(w, QStringLiteral("编辑归档信息"), 400);
         auto* note = new QLabel(QStringLiteral("回单归档到企业附件目录后，原文件可删除；归档名由日期、对方户名与金额组成，"
                                                "同名时自动加序号，不会覆盖已有文件。"),
                                 d);
         note->setWordWrap(true);
         d->layout()->addWidget(note);
         // A list of the page's own that scrolls, as the write-off's candidates do: no body of the fit.
         auto* rows = new QWidget;
         auto* column = new QVBoxLayout(rows);
         column->addWidget(new QLabel(QStringLiteral("应收账款 · 杭州云栖信息技术有限公司"), rows));
         auto* list = page_kit::listScrollArea(rows, d);
         list->setFixedHeight(60);
         d->layout()->addWidget(list);
         page_kit::addCancelSaveRow(*d, *static_cast<QBoxLayout*>(d->layout()));
         co_await awaitDialog(d);
     }},
    // The page forms sized the same way.
    {"asset", [](QWidget* w, DialogPrompter&) { return openPageForm(new AssetDialog(AssetForm{}, std::nullopt, w)); }},
    {"company", [](QWidget* w, DialogPrompter&) { return openPageForm(new CompanyEditorDialog(CompanyForm{}, true, w)); }},
    {"person", [](QWidget* w, DialogPrompter&) {
         return openPageForm(new PersonDialog(true, QStringLiteral("股东"), std::nullopt, {}, w));
     }},
    {"invoice_edit", [](QWidget* w, DialogPrompter&) {
         return openPageForm(new InvoiceEditDialog(LocalInvoice{}, QStringLiteral("2026-11"), w));
     }},
    {"invoice_issue", [](QWidget* w, DialogPrompter&) {
         return openPageForm(new IssueInvoiceDialog(kBuyerEnterprise, fitCompany(), w));
     }},
};

class DialogFitTest : public ::testing::Test {
protected:
    DialogFitTest() {
        window_ = std::make_unique<QWidget>();
        // Smaller than the test screen, so that where a dialog stands is its own choice.
        window_->setGeometry(20, 20, 760, 740);
        AppTheme::apply(window_.get(), Brightness::light, 1.0);
        window_->show();
    }
    ~DialogFitTest() override { AppTheme::apply(window_.get(), Brightness::light, 1.0); }  // the scale is process-wide

    void setScale(double scale) {
        AppTheme::apply(window_.get(), Brightness::light, scale);
        settle();
    }
    static void settle() {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QApplication::processEvents();
        }
    }
    QDialog* open(const KitDialogCase& c, std::optional<QCoro::Task<void>>& running) {
        running.emplace(c.open(window_.get(), dialogs_));
        EXPECT_TRUE(QTest::qWaitFor([] { return shownKitDialog() != nullptr; }, 5000)) << c.name;
        settle();
        return shownKitDialog();
    }
    static void close(QDialog* d, std::optional<QCoro::Task<void>>& running) {
        d->done(QDialog::Rejected);  // the agent's dialogs ignore reject(); done() ends them
        runTask(std::move(*running));
        settle();
    }

    std::unique_ptr<QWidget> window_;
    DialogPrompter dialogs_;
};

TEST_F(DialogFitTest, EveryKitDialogIsAsTallAsItsTextsAtEveryTextSize) {
    for (const KitDialogCase& c : kKitDialogs) {
        for (const double opened : {0.9, 1.0, 1.25}) {
            setScale(opened);
            std::optional<QCoro::Task<void>> running;
            QDialog* d = open(c, running);
            ASSERT_NE(d, nullptr) << c.name;
            expectWholeTexts(d, std::string(c.name) + " opened at " + std::to_string(opened));
            // The size changed under the open dialog, bigger and then smaller.
            for (const double now : {1.25, 0.9}) {
                setScale(now);
                expectWholeTexts(d, std::string(c.name) + " opened at " + std::to_string(opened) + ", now " +
                                        std::to_string(now));
            }
            close(d, running);
        }
    }
}

// A screen too small for the whole dialog: it stands as tall as the screen lets it, its buttons
// shown, and its texts scroll.
TEST_F(DialogFitTest, ADialogTallerThanTheScreenScrollsItsTexts) {
    setScale(1.25);
    std::optional<QCoro::Task<void>> running;
    const auto question = std::find_if(std::begin(kKitDialogs), std::end(kKitDialogs),
                                       [](const KitDialogCase& c) { return std::string(c.name) == "agent_question"; });
    QDialog* d = open(*question, running);  // the agent's question with its seven facts
    ASSERT_NE(d, nullptr);
    // A long body, as a job may send: more lines than any screen holds.
    auto* body = d->findChild<DialogBody*>();
    ASSERT_NE(body, nullptr);
    for (int i = 0; i < 60; ++i) {
        auto* l = new QLabel(QStringLiteral("· 第 %1 条待确认事项").arg(i + 1), body->content());
        body->column()->addWidget(l);
    }
    settle();
    EXPECT_EQ(d->height(), std::max(dialogHeightRoom(d), d->minimumHeight()));
    EXPECT_GT(body->verticalScrollBar()->maximum(), 0);
    QWidget* lastButton = nullptr;
    for (auto* b : d->findChildren<QAbstractButton*>()) lastButton = b;
    ASSERT_NE(lastButton, nullptr);
    EXPECT_TRUE(d->rect().contains(QRect(lastButton->mapTo(d, QPoint(0, 0)), lastButton->size())))
        << "the buttons stay on the dialog";
    close(d, running);
}

}  // namespace
}  // namespace tavrino
