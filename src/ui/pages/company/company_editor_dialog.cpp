/*
 * Builds the company editor: a fixed-width column of text fields, combo boxes and a month picker,
 * filled from a CompanyForm and read back into one by form(). The fields that checkCompanyForm can
 * refuse are registered with the dialog's refusals() under their CompanyField number, so a refusal
 * from the check given to setCheck shows under the matching field. In edit mode the tax id field
 * is disabled.
 */
#include "ui/pages/company/company_editor_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/pages/page_kit.h"
#include "widgets/dialog_fit.h"
#include "widgets/mac_button.h"
#include "widgets/mac_combo_box.h"
#include "widgets/mac_text_field.h"
#include "widgets/period_pickers.h"

namespace tavrino {

using page_kit::addCancelSaveRow;
using page_kit::textLabel;

CompanyEditorDialog::CompanyEditorDialog(const CompanyForm& initial, bool adding, QWidget* parent)
    : FormDialog(parent), adding_(adding) {
    const QString title = adding ? QStringLiteral("新增客户企业") : QStringLiteral("编辑客户企业");
    setWindowTitle(title);
    setFixedWidth(420);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(22, 20, 22, 18);
    outer->setSpacing(12);
    outer->addWidget(page_kit::dialogTitle(title, this));

    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(10);

    // A plain field with no refusal line; obscure is true only for the three passwords.
    auto field = [&](const QString& label, const QString& hint, bool obscure, const QString& text) {
        auto* f = new MacTextField(label, hint, obscure, body);
        f->setText(text);
        column->addWidget(f);
        return f;
    };
    // A field whose value is checked, with its refusal line beneath.
    auto checked = [&](const QString& label, const QString& hint, const QString& text, CompanyField which) {
        auto* f = new MacTextField(label, hint, false, body);
        f->setText(text);
        column->addWidget(refusals().add(static_cast<size_t>(which), f, body));
        return f;
    };
    // As the kit's field captions.
    auto caption = [](const QString& text, QWidget* parent) {
        return page_kit::textLabel(text, 13, QFont::Medium, QStringLiteral("secondary"), parent);
    };
    // A captioned combo box. The order of the items matters, because the constructor and form()
    // work by index: package index 0 means zero declaration, and index 1 of the taxpayer and
    // standard boxes means general taxpayer and the enterprise standard.
    auto combo = [&](const QString& label, const QStringList& items, int current) {
        auto* box = new QWidget(body);
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(6);
        v->addWidget(caption(label, box));
        auto* c = new MacComboBox(box);
        c->addItems(items);
        c->setCurrentIndex(current);
        c->setMinimumHeight(44);
        v->addWidget(c);
        column->addWidget(box);
        return c;
    };
    auto heading = [&](const QString& text) {
        auto* h = textLabel(text, 13, QFont::DemiBold, QString(), body);
        h->setWordWrap(true);
        column->addSpacing(6);
        column->addWidget(h);
    };

    name_ = field(QStringLiteral("企业名称"), QString(), false, initial.companyName);
    taxId_ = checked(QStringLiteral("税号"), QString(), initial.taxId, CompanyField::taxId);
    // The tax id names the company in the cloud; an existing one keeps it.
    taxId_->setFieldEnabled(adding);
    person_ = field(QStringLiteral("法人"), QString(), false, initial.companyPerson);
    // isZero selects index 0, so a zero-declaration company opens on "零申报套餐".
    package_ = combo(QStringLiteral("申报套餐"), {QStringLiteral("零申报套餐"), QStringLiteral("正常申报套餐")},
                     initial.isZero ? 0 : 1);
    taxType_ = combo(QStringLiteral("纳税人类型"), {kSmallScaleTaxpayer, kGeneralTaxpayer}, initial.taxType == kGeneralTaxpayer ? 1 : 0);
    standard_ = combo(QStringLiteral("会计准则"), {kSmallEnterpriseStandard, kEnterpriseStandard},
                      initial.accountingStandard == kEnterpriseStandard ? 1 : 0);
    industry_ = field(QStringLiteral("所属行业"), QString(), false, initial.companyIndustry);

    column->addWidget(caption(QStringLiteral("账套启用年月"), body));
    enable_ = new MonthPeriodPicker(initial.enablePeriod, QStringLiteral("选择账套启用年月"), body);
    // The picker's changed signal feeds its own setPeriod, so a picked month is applied to the
    // picker that form() reads.
    connect(enable_, &MonthPeriodPicker::changed, enable_, &MonthPeriodPicker::setPeriod);
    column->addWidget(enable_, 0, Qt::AlignLeft);

    heading(QStringLiteral("个税法人信息（零申报用，可暂空）"));
    legalId_ = checked(QStringLiteral("法人证件号码"), QStringLiteral("居民身份证号"), initial.legalIdNo,
                       CompanyField::legalIdNo);
    legalMobile_ = checked(QStringLiteral("法人联系电话"), QString(), initial.legalMobile, CompanyField::legalMobile);
    hireDate_ = checked(QStringLiteral("任职受雇日期"), QStringLiteral("YYYY-MM-DD"), initial.legalHireDate,
                        CompanyField::legalHireDate);

    heading(QStringLiteral("申报密码（可暂空，后期必填）"));
    const QString later = QStringLiteral("可暂不填写");
    taxPassword_ = field(QStringLiteral("税局登陆密码"), later, true, initial.taxLoginPassword);
    iitPassword_ = field(QStringLiteral("个税申报密码"), later, true, initial.personalTaxPassword);
    businessPassword_ = field(QStringLiteral("工商登陆密码"), later, true, initial.businessLoginPassword);
    column->addStretch();

    // The whole form where the screen allows, at every text size; the rest scrolls.
    outer->addWidget(new DialogBody(body, this), 1);

    // The kit adds the button row and returns the cancel and save buttons as a pair.
    std::tie(cancel_, save_) = addCancelSaveRow(*this, *outer);
    fitToText(this);

    // Enter in any field saves, like the primary button.
    for (MacTextField* f : {name_, taxId_, person_, industry_, legalId_, legalMobile_, hireDate_, taxPassword_,
                            iitPassword_, businessPassword_})
        connect(f, &MacTextField::submitted, this, [this] { accept(); });
    name_->lineEdit()->setFocus();
    // The check runs on form() as it stands at check time, with adding_, so the rules are the same
    // ones save applies again.
    setCheck([this] { return checkCompanyForm(form(), adding_); });
}

QString CompanyEditorDialog::refusalOf(CompanyField field) const { return refusals().shown(static_cast<size_t>(field)); }

// isZero comes from the package index, while the tax type and standard are read as the combos'
// text, which is one of the shared constants.
CompanyForm CompanyEditorDialog::form() const {
    CompanyForm f;
    f.companyName = name_->text();
    f.taxId = taxId_->text();
    f.companyPerson = person_->text();
    f.isZero = package_->currentIndex() == 0;
    f.taxType = taxType_->currentText();
    f.accountingStandard = standard_->currentText();
    f.companyIndustry = industry_->text();
    f.enablePeriod = enable_->period();
    f.legalIdNo = legalId_->text();
    f.legalMobile = legalMobile_->text();
    f.legalHireDate = hireDate_->text();
    f.taxLoginPassword = taxPassword_->text();
    f.personalTaxPassword = iitPassword_->text();
    f.businessLoginPassword = businessPassword_->text();
    return f;
}

}  // namespace tavrino
