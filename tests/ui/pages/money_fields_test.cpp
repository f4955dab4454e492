// Amounts and codes in narrow form fields, at every text size and in both brightnesses: once the
// field is left, it reads from its first character — whole when it fits, else ending in "…" with
// the whole on hover — and an amount typed in full-width digits reads in half-width ones.
//
// The fields are every money or code field of a form in a narrow box, found with
//   grep -rnE 'MacTextField\((QStringLiteral\()?"[^"]*(金额|税额|原值|价|号码|代码|编码)' src
// (the voucher editor's 金额 and 科目编码, the asset dialog's 原值, the invoice forms' 发票号码,
// 发票代码, 不含税金额 and 税额, the agent's invoice form's 价税合计); the wide ID and tax-id fields of
// the company and declaration forms show their whole text anyway. The last test is the refusal of
// typed text that is no amount in each of them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolTip>

#include <functional>
#include <memory>
#include <tuple>

#include "models/company.h"
#include "theme/app_theme.h"
#include "theme/text_scale.h"
#include "ui/pages/desk/assets_page.h"
#include "ui/pages/desk/voucher_editor_dialog.h"
#include "local/agent/agent_executor_steps.h"
#include "ui/pages/tax/invoices_page_model.h"
#include "widgets/text_convert.h"
#include "ui/pages/tax/invoice_dialogs.h"
#include "widgets/mac_text_field.h"
#include "widgets/ui_prompter.h"

namespace tavrino {
namespace {

constexpr QChar kEllipsis = QChar(0x2026);

struct NarrowField {
    const char* name;
    // The dialog (owned by the caller), the field and another field to leave it for.
    std::function<std::tuple<QDialog*, MacTextField*, MacTextField*>(QWidget*)> open;
    bool money;
};

const std::vector<NarrowField>& narrowFields() {
    static const std::vector<NarrowField> fields = {
        {"voucher amount",
         [](QWidget* root) {
             auto* d = new VoucherEditorDialog(root, std::nullopt, "2024-05");
             return std::tuple<QDialog*, MacTextField*, MacTextField*>(d, d->line(0)->amountField(), d->resumeField());
         },
         true},
        {"voucher subject code",
         [](QWidget* root) {
             auto* d = new VoucherEditorDialog(root, std::nullopt, "2024-05");
             return std::tuple<QDialog*, MacTextField*, MacTextField*>(d, d->line(1)->codeField(), d->resumeField());
         },
         false},
        {"asset value",
         [](QWidget* root) {
             auto* d = new AssetDialog(AssetForm{}, std::nullopt, root);
             return std::tuple<QDialog*, MacTextField*, MacTextField*>(d, d->valueField(), d->nameField());
         },
         true},
        {"invoice amount",
         [](QWidget* root) {
             auto* d = new InvoiceEditDialog(LocalInvoice{}, QStringLiteral("2024-05"), root);
             return std::tuple<QDialog*, MacTextField*, MacTextField*>(d, d->amountField(), d->remarkField());
         },
         true},
        {"invoice tax",
         [](QWidget* root) {
             auto* d = new InvoiceEditDialog(LocalInvoice{}, QStringLiteral("2024-05"), root);
             return std::tuple<QDialog*, MacTextField*, MacTextField*>(d, d->taxField(), d->remarkField());
         },
         true},
        {"invoice number",
         [](QWidget* root) {
             auto* d = new InvoiceEditDialog(LocalInvoice{}, QStringLiteral("2024-05"), root);
             return std::tuple<QDialog*, MacTextField*, MacTextField*>(d, d->numberField(), d->remarkField());
         },
         false},
        {"invoice code",
         [](QWidget* root) {
             auto* d = new InvoiceEditDialog(LocalInvoice{}, QStringLiteral("2024-05"), root);
             return std::tuple<QDialog*, MacTextField*, MacTextField*>(d, d->codeField(), d->remarkField());
         },
         false},
        {"agent invoice form total",
         [](QWidget* root) {
             // The form lives inside the prompter's step; its task ends once the dialog is gone.
             static std::vector<std::shared_ptr<QCoro::Task<std::optional<executor::InvoiceForm>>>> steps;
             static DialogPrompter prompter;
             steps.push_back(std::make_shared<QCoro::Task<std::optional<executor::InvoiceForm>>>(
                 prompter.invoiceForm(root, "甲公司", executor::InvoiceForm{})));
             QDialog* d = nullptr;
             for (auto* w : root->findChildren<QDialog*>())
                 if (w->windowTitle() == QStringLiteral("填写开票信息")) d = w;
             const auto field = [d](const QString& caption) -> MacTextField* {
                 for (auto* f : d->findChildren<MacTextField*>())
                     if (f->captionLabel() && f->captionLabel()->text() == caption) return f;
                 return nullptr;
             };
             return std::tuple<QDialog*, MacTextField*, MacTextField*>(d, field(QStringLiteral("价税合计")),
                                                                       field(QStringLiteral("货物/劳务名称")));
         },
         true},
        {"blue invoice amount",
         [](QWidget* root) {
             auto* d = new IssueInvoiceDialog(kBuyerEnterprise, CompanyItem{}, root);
             return std::tuple<QDialog*, MacTextField*, MacTextField*>(d, d->amountField(), d->goodsField());
         },
         true},
    };
    return fields;
}

// What a Chinese input method hands the field: the typed text, committed at once.
void commitText(QLineEdit* edit, const QString& typed) {
    QInputMethodEvent commit;
    commit.setCommitString(typed);
    QApplication::sendEvent(edit, &commit);
}

// Types `typed` over the text of `field` and leaves it for `next`.
void typeAndLeave(MacTextField* field, MacTextField* next, const QString& typed) {
    QLineEdit* edit = field->lineEdit();
    edit->setFocus(Qt::TabFocusReason);
    edit->selectAll();
    commitText(edit, typed);
    next->lineEdit()->setFocus(Qt::TabFocusReason);
}

QString hoverText(QLineEdit* edit) {
    QToolTip::hideText();
    const QPoint at = edit->rect().center();
    QHelpEvent hover(QEvent::ToolTip, at, edit->mapToGlobal(at));
    QApplication::sendEvent(edit, &hover);
    const QString shown = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return shown;
}

TEST(MoneyFieldsTest, ALeftFieldReadsFromItsFirstCharacterAtEveryTextSize) {
    struct Typed {
        QString typed;
        QString money;  // what an amount field holds after it is left
    };
    const std::vector<Typed> typings = {
        {QStringLiteral("１２３４５６.７８"), QStringLiteral("123456.78")},
        {QStringLiteral("１２３４５６７.８９"), QStringLiteral("1234567.89")},
        {QStringLiteral("12345678.90"), QStringLiteral("12345678.90")},
        {QStringLiteral("９８７，６５４，３２１，０９８.７６"), QStringLiteral("987,654,321,098.76")},
    };
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        for (double scale : {0.9, 1.0, 1.12, 1.25}) {
            QWidget root;
            AppTheme::apply(&root, b, scale);
            root.resize(1200, 780);
            root.show();
            for (const NarrowField& f : narrowFields()) {
                auto [dialog, field, next] = f.open(&root);
                ASSERT_TRUE(dialog && field && next) << f.name;
                std::unique_ptr<QDialog> owned(dialog);
                dialog->show();
                ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
                for (const Typed& t : typings) {
                    SCOPED_TRACE(std::string(f.name) + " at " + std::to_string(scale) +
                                 (b == Brightness::light ? " light, " : " dark, ") + t.typed.toStdString());
                    typeAndLeave(field, next, t.typed);
                    QLineEdit* edit = field->lineEdit();
                    ASSERT_FALSE(edit->hasFocus());
                    const QString whole = edit->text();
                    EXPECT_EQ(whole, f.money ? t.money : t.typed);
                    const QString shown = field->restingText();
                    if (shown == whole) {
                        EXPECT_EQ(hoverText(edit), QString());
                    } else {
                        ASSERT_TRUE(shown.endsWith(kEllipsis)) << shown.toStdString();
                        EXPECT_TRUE(whole.startsWith(shown.chopped(1))) << shown.toStdString();
                        EXPECT_EQ(hoverText(edit), whole);
                    }
                    // What is painted is that text where the field puts a text that fits: the
                    // same picture as the field holding only the shown text.
                    const QImage painted = edit->grab().toImage();
                    const QSignalBlocker quiet(edit);
                    edit->setText(shown);
                    EXPECT_EQ(field->restingText(), shown);
                    EXPECT_TRUE(edit->grab().toImage() == painted) << "painted otherwise than \"" << shown.toStdString() << '"';
                    edit->setText(whole);
                }
                // The voucher editor keeps an eight-figure amount whole at every size; twelve
                // figures never fit its box.
                if (std::string(f.name) == "voucher amount") {
                    typeAndLeave(field, next, QStringLiteral("12345678.90"));
                    EXPECT_EQ(field->restingText(), QStringLiteral("12345678.90")) << scale;
                    typeAndLeave(field, next, QStringLiteral("９８７６５４３２１０９８.７６"));
                    EXPECT_EQ(field->lineEdit()->text(), QStringLiteral("987654321098.76"));
                    EXPECT_TRUE(field->restingText().startsWith(QStringLiteral("98765")) &&
                                field->restingText().endsWith(kEllipsis))
                        << field->restingText().toStdString() << " at " << scale;
                }
            }
        }
    }
    setTextScale(1.0);  // the scale is process-wide
}

// While the field is being typed in nothing is cut: full-width digits turn half-width as they come,
// so that the field shows what it shows for the same amount typed in half-width digits (the first
// digits in view while they fit), with the cursor where the typing left it.
TEST(MoneyFieldsTest, AFieldBeingTypedInShowsFullWidthDigitsAsHalfWidthOnes) {
    QWidget root;
    AppTheme::apply(&root, Brightness::light, 1.25);
    root.resize(1200, 780);
    root.show();
    VoucherEditorDialog d(&root, std::nullopt, "2024-05");
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    QLineEdit* typing = d.line(0)->amountField()->lineEdit();
    QLineEdit* reference = d.line(1)->amountField()->lineEdit();
    for (const auto& [full, half] : {std::pair{QStringLiteral("２３４５６.７８"), QStringLiteral("23456.78")},
                                     std::pair{QStringLiteral("９８７６５４３２１０９８.７６"), QStringLiteral("987654321098.76")}}) {
        SCOPED_TRACE(half.toStdString());
        reference->setFocus(Qt::TabFocusReason);
        reference->selectAll();
        commitText(reference, half);
        typing->setFocus(Qt::TabFocusReason);
        typing->selectAll();
        commitText(typing, full);
        EXPECT_EQ(typing->text(), half);
        EXPECT_EQ(typing->cursorPosition(), half.size());
        EXPECT_EQ(typing->inputMethodQuery(Qt::ImCursorRectangle).toRect(), reference->inputMethodQuery(Qt::ImCursorRectangle).toRect())
            << "scrolled as the half-width digits are";
        EXPECT_EQ(hoverText(typing), QString());
    }
    setTextScale(1.0);
}

// Every check of typed money (`grep -rn "readMoney" src`: the issue form, the invoice edit form,
// the asset form and the agent's invoice form) says of text that is no amount that it is none,
// in the one wording of moneyFaultText, and keeps its own words for an empty field. The voucher
// editor reads its lines itself and names them ("分录 1 的金额不是数字…", dialog_refusals_test).
TEST(MoneyFieldsTest, TextThatIsNoAmountIsRefusedAsNoAmountInEveryMoneyField) {
    const auto text = [](const auto& refusal) { return refusal ? refusal->text : decltype(refusal->text)(); };
    struct Door {
        const char* field;
        std::function<std::string(const QString& typed)> refusal;  // every other value sound
        const char* empty;                                          // the refusal of an empty field
    };
    const Door doors[] = {
        {"不含税金额",
         [&](const QString& t) { return ss(text(checkIssueForm(kBuyerPerson, {"张三", "", "咨询费", t, "1"}))); },
         "不含税金额须大于 0"},
        {"不含税金额",
         [&](const QString& t) {
             return ss(text(checkInvoiceEdit({kInvoiceOutput, "2404001", "", "2024-04-08", "2024-04", "甲公司", t, "13", ""})));
         },
         ""},
        {"税额",
         [&](const QString& t) {
             return ss(text(checkInvoiceEdit({kInvoiceOutput, "2404001", "", "2024-04-08", "2024-04", "甲公司", "100", t, ""})));
         },
         ""},
        {"原值",
         [&](const QString& t) {
             AssetForm form;
             form.name = "打印机";
             form.originalValue = t;
             form.usefulYears = "3";
             form.startMonth = "2024-02";
             return ss(text(AssetsPageModel::checkForm(form)));
         },
         "原值必须大于 0"},
        {"价税合计",
         [&](const QString& t) {
             return text(executor::checkInvoiceForm({"乙公司", "", ss(t), "咨询费", "1", "030", 0.13}));
         },
         "请填写价税合计"},
    };
    for (const Door& door : doors) {
        SCOPED_TRACE(door.field);
        EXPECT_EQ(door.refusal("1,200.50"), "") << "a sound amount passes";
        EXPECT_EQ(door.refusal(""), door.empty);
        for (const char* typed : {"abc", "1e3", "inf", "1,00", "12元", "１２ａ"})
            EXPECT_EQ(door.refusal(QString::fromUtf8(typed)), std::string(door.field) + "不是有效金额") << typed;
    }
}

}  // namespace
}  // namespace tavrino
