// Every dialog that takes typed values checks them as it is saved: a refused value leaves the
// dialog open with every field as typed and the refusal inside it, and nothing is written or sent.
//
// The dialogs are found with `grep -rnE "public (QDialog|FormDialog)\b|titledDialog\(" src`.
// Those that take typed text are the rows below, each a FormDialog whose accept runs its check
// (the agent's three dialogs are one ButtonsOnlyDialog), except the voucher editor: its check is
// the ledger's own write, awaited, and its refusal stands above the buttons naming the lines.
// The others take none: choices (months to reopen, write-off candidates, the statement period, the
// year-month wheel, questions, the agent's confirmation), a file or a printer in the system's
// dialog, the update, progress and SMS-number dialogs, the voucher preview; and "需要补充信息",
// whose free answer has no rule (an empty one is the agent step's own outcome).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include "api/company_api.h"
#include "api/subject_api.h"
#include "local/local_ledger.h"
#include "session/subject_sync_service.h"
#include "theme/text_scale.h"
#include "ui/pages/bank/bank_receipts_page.h"
#include "ui/pages/company/companies_page.h"
#include "ui/pages/company/company_editor_dialog.h"
#include "ui/pages/desk/assets_page.h"
#include "ui/pages/desk/voucher_editor_dialog.h"
#include "ui/pages/tax/declare_page.h"
#include "ui/pages/tax/invoice_dialogs.h"
#include "ui/pages/tax/invoices_page.h"
#include "ui/screens.h"
#include "ui/shell_fixture.h"
#include "widgets/form_dialog.h"
#include "widgets/mac_button.h"
#include "widgets/mac_text_field.h"
#include "widgets/top_toast.h"
#include "widgets/ui_prompter.h"
#include "widgets/whole_words.h"

namespace tavrino {
namespace {

using namespace std::chrono_literals;
using test::runTask;

// Every row's company is stored under this tax id, and the lookups and checks below read back by
// it.
constexpr const char* kRefusalsTax = "91330100MA2REFUSE1";

// A dialog opened with its values to type, how to save and cancel it, and what must stay as it was.
struct OpenForm {
    // A QPointer, so a dialog that closed and was deleted reads as null instead of dangling.
    QPointer<QDialog> dialog;
    // refuse() sets these texts in order before saving. The test then expects each field to still
    // read its text.
    std::vector<std::pair<MacTextField*, QString>> typed;
    // Clicked once by refuse() after typing.
    MacButton* save = nullptr;
    MacTextField* refusedField = nullptr;  // the field the refusal stands under; none for a line of its own
    std::function<bool()> untouched = {};  // the books and the service as they were
    std::function<void()> close = {};      // cancels and lets the waiting code end
};

// Signs in and sets the period to 2024-04 before any row opens. The bank receipt is archived to
// 2024-04, and the partner date 2099-01-01 is later than today.
class DialogRefusalsTest : public test::ShellFixture {
public:
    // The rows below drive the fixture from outside.
    using ShellFixture::auth;
    using ShellFixture::declare;
    using ShellFixture::drain;
    using ShellFixture::ledger;
    using ShellFixture::prompter;
    using ShellFixture::session;
    using ShellFixture::waitFor;
    using ServiceFixture::prefs;
    using ServiceFixture::service;

    DialogRefusalsTest() {
        signIn();
        session.setPeriod("2024-04");
    }
    // The window goes first, taking its pages and dialogs with it; then any top toast left over is
    // deleted.
    ~DialogRefusalsTest() override {
        root.reset();
        delete currentTopToast();
    }

    // A fresh themed window holding `page` (made by `make` with the window as parent).
    template <class Page>
    Page* show(const std::function<Page*(QWidget*)>& make) {
        // Assigning root destroys any previous window, so each call starts from a fresh one.
        root = window(brightness);
        // The theme is reapplied only for a scale other than 1.0, which the screens test sets.
        if (textScale != 1.0) AppTheme::apply(root.get(), brightness, textScale);
        root->resize(1180, 780);
        auto* layout = new QVBoxLayout(root.get());
        layout->setContentsMargins(0, 0, 0, 0);
        Page* page = make(root.get());
        layout->addWidget(page);
        root->show();
        // Drain lets the page's first work run before the row looks at it.
        drain();
        return page;
    }
    // Stores a general-taxpayer company under kRefusalsTax with `zero` as its isZero value, then
    // selects it by finding it again in the company list. The partnership rows pass 1.
    void useCompany(const std::string& name, int64_t zero = 0) {
        runTask(ledger->run([=](LocalLedger& l) {
            CompanyFields f;
            f.taxType = "一般纳税人";
            f.isZero = zero;
            l.upsertCompany(name, kRefusalsTax, f);
        }));
        for (const CompanyItem& c : runTask(ledger->run([](LocalLedger& l) { return l.listCompanies(); })))
            if (c.tax_id == kRefusalsTax) session.selectCompany(c);
    }
    template <class Task>
    static std::shared_ptr<Task> keep(Task&& task) {
        return std::make_shared<Task>(std::move(task));
    }
    // Returns the first visible top-level QDialog with exactly this title, or null. Used for
    // dialogs the pages expose no accessor for.
    static QDialog* topDialog(const QString& title) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->windowTitle() == title) return d;
        return nullptr;
    }
    static MacTextField* fieldOf(QWidget* dialog, const QString& caption) {
        // Fields without a caption label are skipped, and the match is exact on the caption text.
        for (auto* f : dialog->findChildren<MacTextField*>())
            if (f->captionLabel() && f->captionLabel()->text() == caption) return f;
        return nullptr;
    }
    static MacButton* buttonOf(QWidget* dialog, const QString& label) {
        for (auto* b : dialog->findChildren<MacButton*>())
            if (b->label() == label) return b;
        return nullptr;
    }
    // The shown label inside `dialog` that reads `text`.
    static QLabel* shownLine(QDialog* dialog, const QString& text) {
        for (auto* l : dialog->findChildren<QLabel*>())
            if (l->isVisibleTo(dialog) && withoutJoiners(l->text()) == text) return l;
        return nullptr;
    }

    // Read by show() when it builds each window. The screens test changes both between passes.
    Brightness brightness = Brightness::light;
    double textScale = 1.0;
    std::unique_ptr<QWidget> root;
    SubjectApi subjectApi{api};
    SubjectSyncService sync{subjectApi, auth, *ledger, prefs};
    CompanyApi companyApi{api};
    // A second DeclareApi built with 1ms, given to the invoice pages in place of the fixture's
    // `declare`.
    DeclareApi declareFast{api, 1ms};
};

// A separate fixture name, so the screenshot pass can be selected or filtered apart from the
// behaviour test.
class DialogRefusalsScreens : public DialogRefusalsTest {};

struct Row {
    // Used as the trace label.
    const char* dialog;
    // Part of the screenshot file name.
    const char* picture;
    // The exact text expected on a shown label inside the dialog after saving.
    const char* refusal;
    std::function<OpenForm(DialogRefusalsTest&)> open;
    // False only for the voucher editor, whose check is an awaited ledger write and not
    // FormDialog's accept.
    bool formDialog = true;  // checks through FormDialog's accept
};

using T = DialogRefusalsTest;

std::vector<LocalFixedAsset> storedAssets(T& t) {
    return runTask(t.ledger->run([](LocalLedger& l) { return l.listFixedAssets(kRefusalsTax); }));
}

// page->edit runs until the dialog closes, so its task is kept alive and awaited in close(). The
// asset count is taken once the dialog is shown.
std::pair<AssetDialog*, OpenForm> openAssetDialog(T& t, std::optional<LocalFixedAsset> existing) {
    t.useCompany("岚舟科技有限公司");
    AssetsPage* page = t.show<AssetsPage>([&](QWidget* w) { return new AssetsPage(AssetsDeps{*t.ledger, t.session}, w); });
    auto task = T::keep(page->edit(existing));
    EXPECT_TRUE(t.waitFor([&] { return page->openDialog() && page->openDialog()->isVisible(); }));
    AssetDialog* d = page->openDialog();
    const auto before = storedAssets(t).size();
    OpenForm f{d, {}, d->saveButton(), d->valueField()};
    // Untouched means the same asset count and, when editing, the first stored asset's
    // originalValue unchanged.
    f.untouched = [&t, before, existing] {
        const auto now = storedAssets(t);
        return now.size() == before && (!existing || now.at(0).originalValue == existing->originalValue);
    };
    // Cancels, then awaits the edit task so the coroutine finishes before the window is reset.
    f.close = [d, task] {
        d->cancelButton()->click();
        runTask(std::move(*task));
    };
    return std::make_pair(d, f);
}

// The person dialog of a partnership, with `stored` partners in the books (the one edited first).
std::pair<PersonDialog*, OpenForm> openPersonDialog(T& t, const QString& role,
                                                    std::optional<DeclarePartnerItem> editing = std::nullopt,
                                                    std::vector<DeclarePartnerItem> stored = {}) {
    // isZero 1 for the partnership. An edited partner is inserted at the front, so it is the
    // stored partner the dialog edits.
    t.useCompany("岚舟咨询合伙企业", 1);
    if (editing) stored.insert(stored.begin(), *editing);
    runTask(t.ledger->run([stored](LocalLedger& l) { l.replaceDeclarePartners(stored, kRefusalsTax); }));
    DeclarePage* page = t.show<DeclarePage>([&](QWidget* w) {
        return new DeclarePage(DeclareDeps{*t.ledger, t.session, t.auth, t.declare, 2ms, 5ms}, w);
    });
    EXPECT_TRUE(t.waitFor([&] { return page->model()->loadsEnded() >= 1 && !page->model()->loading(); }));
    // Cleared once the page's first load has ended, so untouched() sees only requests made after
    // the dialog opened.
    t.service.clearLog();
    auto task = T::keep(page->addPerson(role, editing));
    EXPECT_TRUE(t.waitFor([&] { return page->personDialog() && page->personDialog()->isVisible(); }));
    PersonDialog* d = page->personDialog();
    OpenForm f{d, {}, d->saveButton()};
    // The company's legal id must stay empty, the partners must match the stored list by name, ID
    // number and join date in order, and neither the legal-person nor the partners endpoint may be
    // called.
    f.untouched = [&t, stored] {
        const CompanyItem c = runTask(t.ledger->run([](LocalLedger& l) { return l.listCompanies(); })).at(0);
        const auto partners =
            runTask(t.ledger->run([](LocalLedger& l) { return l.listDeclarePartners(kRefusalsTax); }));
        bool kept = partners.size() == stored.size();
        for (size_t i = 0; kept && i < partners.size(); ++i)
            kept = partners[i].name == stored[i].name && partners[i].sfz == stored[i].sfz &&
                   partners[i].join_date == stored[i].join_date;
        return c.legal_id_no.empty() && kept && t.service.requestsTo("/api/v1/declare/legal_person").empty() &&
               t.service.requestsTo("/api/v1/declare/partners").empty();
    };
    f.close = [d, task] {
        d->cancelButton()->click();
        runTask(std::move(*task));
    };
    return std::make_pair(d, f);
}

// Partners built here all share the join date 2020-01-01.
DeclarePartnerItem storedPartner(const char* name, const char* id) {
    DeclarePartnerItem p;
    p.name = name;
    p.sfz = id;
    p.join_date = "2020-01-01";
    return p;
}

// One row per dialog that takes typed values, each with a value it refuses.
std::vector<Row> refusalRows() {
    return {
        {"新增资产", "asset_add", "原值不是有效金额",
         [](T& t) {
             auto [d, f] = openAssetDialog(t, std::nullopt);
             // "1e3" is refused as the original value. The other fields are valid, so the refusal
             // stands under the value field.
             f.typed = {{d->nameField(), "打印机"}, {d->valueField(), "1e3"}, {d->yearsField(), "3"},
                        {d->residualField(), "5"}, {d->startField(), "2024-02"}, {d->remarkField(), "前台"}};
             return f;
         }},
        {"编辑资产", "asset_edit", "原值最多两位小数",
         [](T& t) {
             // One asset with original value 1200 is seeded, so untouched() can check that value
             // survives. 1200.005 has three decimals and is refused.
             runTask(t.ledger->run([](LocalLedger& l) {
                 FixedAssetUpsert in;
                 in.taxId = kRefusalsTax;
                 in.categoryId = "office";
                 in.name = "文件柜";
                 in.startUseDate = "2024-02-15";
                 in.originalValue = 1200;
                 l.upsertFixedAsset(in);
             }));
             auto [d, f] = openAssetDialog(t, storedAssets(t).at(0));
             f.typed = {{d->nameField(), "档案柜"}, {d->valueField(), "1200.005"}};
             return f;
         }},
        {"添加法人", "declare_legal", "证件号码格式不正确",
         [](T& t) {
             auto [d, f] = openPersonDialog(t, "legal");
             // 30 February is no birth date.
             f.typed = {{d->nameField(), "林岚"}, {d->idField(), "110105199002301231"},
                        {d->phoneField(), "13800000000"}, {d->dateField(), "2020-01-01"}};
             f.refusedField = d->idField();
             return f;
         }},
        {"添加股东", "declare_partner", "入伙/任职日期不能晚于今天",
         [](T& t) {
             auto [d, f] = openPersonDialog(t, "partner");
             // The empty phone passes; only the 2099 date is refused.
             f.typed = {{d->nameField(), "股东一"}, {d->idField(), "330106198002020029"},
                        {d->phoneField(), ""}, {d->dateField(), "2099-01-01"}};
             f.refusedField = d->dateField();
             return f;
         }},
        // Editing a partner has no role chips and checks as a partner: an empty phone passes, the
        // date in the future is refused.
        {"编辑股东", "declare_partner_edit", "入伙/任职日期不能晚于今天",
         [](T& t) {
             DeclarePartnerItem stored;
             stored.name = "股东一";
             stored.sfz = "330106198002020029";
             stored.join_date = "2020-01-01";
             auto [d, f] = openPersonDialog(t, "partner", stored);
             f.typed = {{d->nameField(), "股东甲"}, {d->phoneField(), ""}, {d->dateField(), "2099-01-01"}};
             f.refusedField = d->dateField();
             return f;
         }},
        // The whole partner list is checked before the dialog closes: the ID number another
        // partner holds is refused under the field, naming both.
        {"添加股东（证件号码已有）", "declare_partner_same_id", "股东「赵六」与「王五」的证件号码相同",
         [](T& t) {
             // 赵六 is stored with the same ID number that is typed for 王五, so the check over the
             // whole partner list refuses it.
             auto [d, f] = openPersonDialog(t, "partner", std::nullopt, {storedPartner("赵六", "330106198002020029")});
             f.typed = {{d->nameField(), "王五"}, {d->idField(), "330106198002020029"},
                        {d->phoneField(), "13800000000"}, {d->dateField(), "2021-03-01"}};
             f.refusedField = d->idField();
             return f;
         }},
        {"编辑归档信息", "bank_receipt_meta", "期间格式应为 YYYY-MM",
         [](T& t) {
             t.useCompany("岚舟科技有限公司");
             // A receipt archived for 2024-04. untouched() later expects that period and a remark
             // of "a.pdf" still in place.
             const int64_t id = runTask(t.ledger->run(
                 [](LocalLedger& l) { return l.archiveBankReceipt(kRefusalsTax, "2024-04", "/x/a.pdf", "a.pdf", "a.pdf"); }));
             BankReceiptsPage* page = t.show<BankReceiptsPage>(
                 [&](QWidget* w) { return new BankReceiptsPage(BankReceiptsDeps{*t.ledger, t.session}, w); });
             EXPECT_TRUE(t.waitFor([&] { return !page->model()->receipts().empty(); }));
             auto task = T::keep(page->model()->editMeta(page->model()->receipts().at(0)));
             EXPECT_TRUE(t.waitFor([] { return T::topDialog("编辑归档信息") != nullptr; }));
             QDialog* d = T::topDialog("编辑归档信息");
             MacTextField* period = T::fieldOf(d, "所属期间");
             // "六月" is not YYYY-MM. The page has no dialog accessor, so the dialog, fields and
             // buttons are found by title, captions and labels.
             OpenForm f{d, {{period, "六月"}, {T::fieldOf(d, "备注（便于查找）"), "工资代发"}}, T::buttonOf(d, "保存"), period};
             f.untouched = [&t, id] {
                 const auto r = runTask(t.ledger->run([id](LocalLedger& l) { return l.getBankReceipt(id); }));
                 return r && r->period == "2024-04" && r->resume == "a.pdf";
             };
             f.close = [d, task] {
                 T::buttonOf(d, "取消")->click();
                 runTask(std::move(*task));
             };
             return f;
         }},
        {"编辑发票", "invoice_edit", "不含税金额不是有效金额",
         [](T& t) {
             t.useCompany("岚舟科技有限公司");
             // An output invoice with amount 100, tax 13 and no remark. untouched() checks that
             // the amount and the empty remark survive the refused "1e3".
             InvoiceUpsert i;
             i.tax_id = kRefusalsTax;
             i.invoice_no = "2404001";
             i.period = "2024-04";
             i.direction = kInvoiceOutput;
             i.amount = 100;
             i.tax_amount = 13;
             runTask(t.ledger->run([i](LocalLedger& l) { return l.upsertInvoice(i); }));
             InvoicesPage* page = t.show<InvoicesPage>([&](QWidget* w) {
                 return new InvoicesPage(InvoicesDeps{*t.ledger, t.session, t.auth, t.declareFast, t.prefs}, w);
             });
             EXPECT_TRUE(t.waitFor([&] { return !page->model()->invoices().empty(); }));
             auto task = T::keep(page->model()->edit(page->model()->invoices().at(0)));
             EXPECT_TRUE(t.waitFor([&] { return page->editDialog() && page->editDialog()->isVisible(); }));
             InvoiceEditDialog* d = page->editDialog();
             OpenForm f{d, {{d->dateField(), "2024-04-08"}, {d->amountField(), "1e3"}, {d->taxField(), "130"}, {d->remarkField(), "改"}}, d->saveButton(),
                        d->amountField()};
             f.untouched = [&t] {
                 const auto all = runTask(t.ledger->run([](LocalLedger& l) { return l.listInvoices(kRefusalsTax); }));
                 return all.size() == 1 && all[0].amount == 100 && all[0].resume.empty();
             };
             f.close = [d, task] {
                 d->cancelButton()->click();
                 runTask(std::move(*task));
             };
             return f;
         }},
        {"开具发票", "invoice_issue", "请填写正确的税率",
         [](T& t) {
             t.useCompany("岚舟科技有限公司");
             InvoicesPage* page = t.show<InvoicesPage>([&](QWidget* w) {
                 return new InvoicesPage(InvoicesDeps{*t.ledger, t.session, t.auth, t.declareFast, t.prefs}, w);
             });
             t.drain();
             t.service.clearLog();
             // Answers the choice asked when the issue button is clicked. Without it, the issue
             // dialog would not be reached.
             t.prompter.choiceAnswers = {QStringLiteral("开给个人")};
             page->issueButton()->click();
             EXPECT_TRUE(t.waitFor([&] { return page->issueDialog() && page->issueDialog()->isVisible(); }));
             IssueInvoiceDialog* d = page->issueDialog();
             OpenForm f{d,
                        {{d->buyerNameField(), "张三"}, {d->goodsField(), "咨询费"}, {d->amountField(), "100"}, {d->rateField(), "7"}},
                        d->submitButton(), d->rateField()};
             // Issuing would call the blue-invoice endpoint, so no request there means nothing was
             // sent.
             f.untouched = [&t] { return t.service.requestsTo("/api/v1/declare/invoice/blue").empty(); };
             // No task is kept for this dialog; closing waits until the page no longer holds it.
             f.close = [&t, d, page] {
                 d->cancelButton()->click();
                 EXPECT_TRUE(t.waitFor([&] { return !page->issueDialog(); }));
             };
             return f;
         }},
        {"新增客户企业", "company_add", "税号格式不正确",
         [](T& t) {
             CompaniesPage* page = t.show<CompaniesPage>([&](QWidget* w) {
                 return new CompaniesPage(CompaniesDeps{*t.ledger, t.companyApi, t.sync, t.session}, w);
             });
             t.drain();
             t.service.clearLog();
             auto task = T::keep(page->edit(std::nullopt));
             EXPECT_TRUE(t.waitFor([&] { return page->openDialog() && page->openDialog()->isVisible(); }));
             CompanyEditorDialog* d = page->openDialog();
             // "abc" is refused as a tax id.
             OpenForm f{d, {{d->nameField(), "北河贸易"}, {d->taxIdField(), "abc"}, {d->personField(), "林岚"}}, d->saveButton(),
                        d->taxIdField()};
             const auto companies = [&t] { return runTask(t.ledger->run([](LocalLedger& l) { return l.listCompanies(); })).size(); };
             // `before` is evaluated when the lambda is made, after the dialog opened, so a later
             // company count or upsert request would break untouched.
             f.untouched = [&t, companies, before = companies()] {
                 return companies() == before && t.service.requestsTo("/api/v1/company/upsert").empty();
             };
             f.close = [d, task] {
                 d->cancelButton()->click();
                 runTask(std::move(*task));
             };
             return f;
         }},
        {"填写开票信息", "agent_invoice_form", "价税合计不是有效金额",
         [](T& t) {
             // An empty page, only so the prompter has a shown window to parent the form to.
             t.show<QWidget>([](QWidget* w) { return new QWidget(w); });
             auto prompter = std::make_shared<DialogPrompter>();
             auto task = T::keep(prompter->invoiceForm(t.root.get(), "甲公司", executor::InvoiceForm{}));
             EXPECT_TRUE(t.waitFor([] { return T::topDialog("填写开票信息") != nullptr; }));
             QDialog* d = T::topDialog("填写开票信息");
             MacTextField* total = T::fieldOf(d, "价税合计");
             OpenForm f{d,
                        {{T::fieldOf(d, "购方名称"), "乙公司"}, {T::fieldOf(d, "购方税号（企业必填）"), "91330100MA2CFG8B7X"},
                         {total, "1e3"}, {T::fieldOf(d, "货物/劳务名称"), "咨询费"}},
                        T::buttonOf(d, "确认填写"), total};
             // The agent's step has nothing to send while the form is open.
             f.untouched = [task] { return !task->isReady(); };
             // `prompter` is captured to keep it alive until the cancelled task ends, which must
             // yield nullopt.
             f.close = [d, task, prompter] {
                 T::buttonOf(d, "取消")->click();
                 EXPECT_EQ(runTask(std::move(*task)), std::nullopt);
             };
             return f;
         }},
        {"手工录入凭证", "voucher_editor", "分录 1 的金额不是数字，请填写数字金额",
         [](T& t) {
             t.show<QWidget>([](QWidget* w) { return new QWidget(w); });
             // The save action files the draft into the ledger under kRefusalsTax. Its failure is
             // the refusal the editor shows.
             VoucherEditorDialog::SaveAction save = [&t](VoucherDraft draft) -> QCoro::Task<void> {
                 auto filing = createVoucherFromDraft(*t.ledger, std::move(draft), kRefusalsTax, "2024-04", "张三");
                 co_await std::move(filing);
             };
             auto task = T::keep(openVoucherEditor(t.root.get(), std::nullopt, "2024-04", save));
             // Found as the active modal widget, since the editor is opened by a free function and
             // not by a page.
             EXPECT_TRUE(t.waitFor([] { return qobject_cast<VoucherEditorDialog*>(QApplication::activeModalWidget()); }));
             auto* d = qobject_cast<VoucherEditorDialog*>(QApplication::activeModalWidget());
             OpenForm f{d,
                        {{d->resumeField(), "提取备用金"}, {d->line(0)->amountField(), "abc"}, {d->line(1)->amountField(), "100"}},
                        d->saveButton()};
             f.untouched = [&t] {
                 return runTask(t.ledger->run([](LocalLedger& l) { return l.listVouchers(kRefusalsTax); })).empty();
             };
             f.close = [&t, d, task] {
                 // Cancelling with typed lines asks for confirmation; answering true gives them
                 // up, and the editor then returns nullopt.
                 t.prompter.confirmAnswers = {true};  // the typed lines are given up
                 d->cancelButton()->click();
                 EXPECT_EQ(runTask(std::move(*task)), std::nullopt);
             };
             return f;
         },
         false},
    };
}

// Types the row's values and saves.
OpenForm refuse(T& t, const Row& row) {
    OpenForm f = row.open(t);
    // A row whose dialog never appeared, or already closed, is returned without typing so the
    // caller can report it.
    if (!f.dialog) return f;
    for (const auto& [field, text] : f.typed) field->setText(text);
    f.save->click();
    // Drain lets the save check run, including the voucher editor's awaited ledger write, before
    // the caller looks at the dialog.
    t.drain();
    return f;
}

TEST_F(DialogRefusalsTest, ARefusedValueKeepsEveryDialogOpenWithWhatWasTyped) {
    for (const Row& row : refusalRows()) {
        SCOPED_TRACE(row.dialog);
        OpenForm f = refuse(*this, row);
        // A dialog that closed on save fails the row. The window is dropped without calling
        // close(), and the next row still runs.
        if (!f.dialog || !f.dialog->isVisible()) {
            ADD_FAILURE() << "the dialog closed";
            root.reset();
            continue;
        }
        // Checks that the dialog's type agrees with the row's formDialog flag.
        EXPECT_EQ(qobject_cast<FormDialog*>(f.dialog) != nullptr, row.formDialog);
        for (const auto& [field, text] : f.typed) EXPECT_EQ(field->text(), text);
        QLabel* line = shownLine(f.dialog, QString::fromUtf8(row.refusal));
        EXPECT_NE(line, nullptr) << "no refusal inside the dialog";
        // A refusal tied to a field must share that field's parent; a refusal on a line of its own
        // is only checked for presence.
        if (line && f.refusedField) {
            EXPECT_EQ(line->parentWidget(), f.refusedField->parentWidget()) << "not under its field";
        }
        // Checked before closing, so a write made by the refused save would be seen here.
        EXPECT_TRUE(f.untouched());
        f.close();
        // Dropping the window leaves the next row a fresh one.
        root.reset();
    }
}

TEST_F(DialogRefusalsScreens, EachRefusalInBothThemesAtBothTextSizes) {
    // Skips the test when no screenshots directory is configured, and names that directory `dir`
    // otherwise.
    TAVRINO_SCREENS_DIR_OR_SKIP(dir);
    // The larger size is the xLarge text scale, applied by show() through AppTheme::apply.
    const double larger = ThemeController::scaleFactor(AppFontScale::xLarge);
    for (const auto& [scale, b, tag] :
         {std::tuple{1.0, Brightness::light, "light"}, std::tuple{1.0, Brightness::dark, "dark"},
          std::tuple{larger, Brightness::light, "light_xlarge"}, std::tuple{larger, Brightness::dark, "dark_xlarge"}}) {
        // Read by show() for every row in this pass.
        brightness = b;
        textScale = scale;
        for (const Row& row : refusalRows()) {
            OpenForm f = refuse(*this, row);
            // Each row must open its dialog; the pass stops at the first that does not.
            ASSERT_TRUE(f.dialog) << row.dialog;
            QTest::qWait(50);  // queued layout work settles before the picture
            EXPECT_TRUE(test::saveScreen(
                f.dialog, QStringLiteral("refused_%1_%2").arg(QString::fromUtf8(row.picture), QString::fromUtf8(tag))));
            f.close();
            root.reset();
        }
    }
    // Returns the text scale to 1.0 after the xLarge passes.
    setTextScale(1.0);
}

}  // namespace
}  // namespace tavrino
