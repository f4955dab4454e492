/*
 * Builds the invoice page's two forms on one shared shape. scrollingForm makes the title, the
 * scrolling field column and the closing row, and returns that column for each constructor to
 * fill. Checked fields are registered with the FormDialog's refusal lines under their enum's
 * index, so refusalOf can read back what shows under each one. Each constructor ends by installing
 * a check (checkInvoiceEdit or checkIssueForm) that runs over fields().
 */
#include "ui/pages/tax/invoice_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/pages/page_kit.h"
#include "util/number_text.h"
#include "widgets/chip_button.h"
#include "widgets/mac_button.h"
#include "widgets/dialog_fit.h"
#include "widgets/mac_text_field.h"
#include "widgets/text_convert.h"

namespace tavrino {
namespace {

// A form of the given title: the fields scroll under the title, the closing row stays below.
// Returns the fields' column.
QVBoxLayout* scrollingForm(QDialog& dialog, const QString& title, MacButton*& cancel, MacButton*& accept) {
    dialog.setWindowTitle(title);
    dialog.setFixedWidth(440);
    auto* outer = new QVBoxLayout(&dialog);
    outer->setContentsMargins(20, 18, 20, 16);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->setSpacing(12);
    layout->addWidget(page_kit::dialogTitle(title, body));
    // The whole form where the screen allows, at every text size; the fields scroll only beyond that.
    outer->addWidget(new DialogBody(body, &dialog), 1);
    // The caller's cancel and accept pointers are filled here through the references, so each
    // dialog gets its own buttons back from the shared builder.
    std::tie(cancel, accept) = page_kit::addCancelSaveRow(dialog, *outer);
    fitToText(&dialog);
    // The column's parent widget is the scrolling body, which the constructors fetch with
    // parentWidget() and use as the parent of every field.
    return layout;
}

// Two fields side by side, their tops aligned when a refusal shows under one of them.
void addPair(QVBoxLayout* layout, QWidget* left, QWidget* right) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(left, 1, Qt::AlignTop);
    row->addWidget(right, 1, Qt::AlignTop);
    layout->addLayout(row);
}

}  // namespace

InvoiceEditDialog::InvoiceEditDialog(const LocalInvoice& invoice, const QString& pageMonth, QWidget* parent)
    : FormDialog(parent), direction_(invoice.direction) {
    QVBoxLayout* layout = scrollingForm(*this, QStringLiteral("编辑发票"), cancel_, save_);
    // Every chip and field below is parented to this body, so it lives inside the scrolling area
    // and not on the dialog itself.
    QWidget* body = layout->parentWidget();
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    input_ = new ChipButton(QStringLiteral("进项"), ChipLook::outlined, body);
    output_ = new ChipButton(QStringLiteral("销项"), ChipLook::outlined, body);
    connect(input_, &QAbstractButton::clicked, this, [this] { setDirection(kInvoiceInput); });
    connect(output_, &QAbstractButton::clicked, this, [this] { setDirection(kInvoiceOutput); });
    chips->addWidget(input_);
    chips->addWidget(output_);
    chips->addStretch();
    layout->addLayout(chips);
    // The direction has no text field to sit under, so its refusal gets its own line directly
    // below the chips.
    layout->addWidget(refusals().addLine(static_cast<size_t>(EditField::direction), body));

    // An invoice without a period takes the page's month. For example, an empty period with
    // pageMonth "2026-04" gives the period "2026-04", and an empty date becomes "2026-04-01".
    const QString period = invoice.period.empty() ? pageMonth : qs(invoice.period);
    number_ = new MacTextField(QStringLiteral("发票号码"), QString(), false, body);
    code_ = new MacTextField(QStringLiteral("发票代码（可选）"), QString(), false, body);
    date_ = new MacTextField(QStringLiteral("开票日期"), QStringLiteral("YYYY-MM-DD"), false, body);
    period_ = new MacTextField(QStringLiteral("所属期"), QStringLiteral("YYYY-MM"), false, body);
    counterpart_ = new MacTextField(QStringLiteral("对方单位"), QString(), false, body);
    amount_ = new MacTextField(QStringLiteral("不含税金额"), QString(), false, body);
    tax_ = new MacTextField(QStringLiteral("税额"), QString(), false, body);
    remark_ = new MacTextField(QStringLiteral("备注"), QString(), false, body);
    number_->setText(qs(invoice.invoice_no));
    code_->setText(qs(invoice.invoice_code));
    date_->setText(invoice.invoice_date.empty() ? period + QStringLiteral("-01") : qs(invoice.invoice_date));
    period_->setText(period);
    counterpart_->setText(qs(invoice.counterpart));
    amount_->setText(qs(formatFixed2(invoice.amount)));
    tax_->setText(qs(formatFixed2(invoice.tax_amount)));
    remark_->setText(qs(invoice.resume));
    // Long numbers show from their start.
    for (MacTextField* f : {number_, code_, counterpart_, remark_}) f->lineEdit()->setCursorPosition(0);
    for (MacTextField* f : {number_, code_}) f->setContent(MacTextField::Content::code);
    for (MacTextField* f : {amount_, tax_}) f->setContent(MacTextField::Content::money);
    // Wraps a field with its refusal line at the enum's index and returns the widget to lay out.
    // The code, counterpart and remark fields are laid out bare, so no refusal can show under
    // them.
    const auto checked = [this, body](MacTextField* field, EditField which) {
        return refusals().add(static_cast<size_t>(which), field, body);
    };
    layout->addWidget(checked(number_, EditField::invoiceNo));
    layout->addWidget(code_);
    addPair(layout, checked(date_, EditField::invoiceDate), checked(period_, EditField::period));
    layout->addWidget(counterpart_);
    addPair(layout, checked(amount_, EditField::amount), checked(tax_, EditField::taxAmount));
    layout->addWidget(remark_);
    // This gives the chips their first selection. A direction that is neither kInvoiceInput nor
    // kInvoiceOutput leaves both chips unselected.
    setDirection(direction_);
    form_ = layout;
    // The check reads the live field values each time it runs, so edits made after a refusal are
    // what get checked again.
    setCheck([this] { return checkInvoiceEdit(fields()); });
}

QString InvoiceEditDialog::refusalOf(EditField field) const { return refusals().shown(static_cast<size_t>(field)); }

void InvoiceEditDialog::setDirection(int64_t direction) {
    direction_ = direction;
    // Choosing a direction answers its refusal.
    if (!refusalOf(EditField::direction).isEmpty()) refusals().hideAll();
    input_->setSelected(direction == kInvoiceInput);
    output_->setSelected(direction == kInvoiceOutput);
}

InvoiceEditFields InvoiceEditDialog::fields() const {
    // The values are given by position, so this order must follow InvoiceEditFields' members.
    return {direction_,         number_->text(), code_->text(), date_->text(),  period_->text(),
            counterpart_->text(), amount_->text(), tax_->text(),  remark_->text()};
}

IssueInvoiceDialog::IssueInvoiceDialog(int buyerType, const CompanyItem& company, QWidget* parent)
    : FormDialog(parent), buyerType_(buyerType) {
    const bool person = buyerType == kBuyerPerson;
    form_ = scrollingForm(*this, person ? QStringLiteral("开具发票 · 个人") : QStringLiteral("开具发票 · 企业"), cancel_,
                          submit_);
    submit_->setLabel(QStringLiteral("提交开具"));
    QWidget* body = form_->parentWidget();
    const auto checked = [this, body](MacTextField* field, IssueField which) {
        return refusals().add(static_cast<size_t>(which), field, body);
    };
    buyerName_ = new MacTextField(QStringLiteral("购方名称"), QString(), false, body);
    form_->addWidget(checked(buyerName_, IssueField::buyerName));
    // A person buyer gets no tax id field. buyerTaxId_ stays null, and fields() passes an empty
    // string in its place.
    if (!person) {
        buyerTaxId_ = new MacTextField(QStringLiteral("购方税号"), QString(), false, body);
        form_->addWidget(checked(buyerTaxId_, IssueField::buyerTaxId));
    }
    goods_ = new MacTextField(QStringLiteral("货物或应税劳务名称"), QString(), false, body);
    goods_->setText(QString::fromUtf8(InvoicesPageModel::kDefaultGoods));
    form_->addWidget(goods_);
    amount_ = new MacTextField(QStringLiteral("不含税金额"), QString(), false, body);
    rate_ = new MacTextField(QStringLiteral("税率（%）"), QStringLiteral("如 13 或 1"), false, body);
    // The default rate is "1" when the company's tax type contains "小规模", and "13" otherwise.
    rate_->setText(qs(company.tax_type).contains(QStringLiteral("小规模")) ? QStringLiteral("1") : QStringLiteral("13"));
    amount_->setContent(MacTextField::Content::money);
    auto* pair = new QHBoxLayout;
    pair->setSpacing(12);
    pair->addWidget(checked(amount_, IssueField::amount), 1, Qt::AlignTop);
    pair->addWidget(checked(rate_, IssueField::rate), 1, Qt::AlignTop);
    form_->addLayout(pair);
    // buyerType_ is handed to the check so that it knows whether a buyer tax id is asked for.
    setCheck([this] { return checkIssueForm(buyerType_, fields()); });
}

QString IssueInvoiceDialog::refusalOf(IssueField field) const { return refusals().shown(static_cast<size_t>(field)); }

IssueFormFields IssueInvoiceDialog::fields() const {
    return {buyerName_->text(), buyerTaxId_ ? buyerTaxId_->text() : QString(), goods_->text(), amount_->text(),
            rate_->text()};
}

}  // namespace tavrino
