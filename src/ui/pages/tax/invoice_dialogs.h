#pragma once
// The invoice page's forms: "编辑发票" (direction chips and the invoice's fields) and "开具发票"
// (the buyer, goods, amount and rate of a blue invoice). Each holds only what is typed; the page
// model reads and checks it when the dialog is accepted.
#include <array>

#include "models/company.h"
#include "models/invoice.h"
#include "ui/pages/tax/invoices_page_model.h"
#include "widgets/form_dialog.h"

class QLabel;
class QVBoxLayout;

namespace tavrino {

class ChipButton;
class MacButton;
class MacTextField;

// Checks the form as it is saved (checkInvoiceEdit), as the issue form does: a refusal keeps it
// open with every field and the reason under the field to correct.
class InvoiceEditDialog : public FormDialog {
    Q_OBJECT
public:
    // `pageMonth` stands in for an empty period.
    InvoiceEditDialog(const LocalInvoice& invoice, const QString& pageMonth, QWidget* parent);

    InvoiceEditFields fields() const;
    void setDirection(int64_t direction);
    // The refusal shown under `field`, empty when none shows.
    QString refusalOf(EditField field) const;

    ChipButton* inputChip() const { return input_; }
    ChipButton* outputChip() const { return output_; }
    MacTextField* numberField() const { return number_; }
    MacTextField* codeField() const { return code_; }
    MacTextField* dateField() const { return date_; }
    MacTextField* periodField() const { return period_; }
    MacTextField* counterpartField() const { return counterpart_; }
    MacTextField* amountField() const { return amount_; }
    MacTextField* taxField() const { return tax_; }
    MacTextField* remarkField() const { return remark_; }
    MacButton* saveButton() const { return save_; }
    MacButton* cancelButton() const { return cancel_; }

private:
    int64_t direction_;
    QVBoxLayout* form_ = nullptr;
    ChipButton* input_;
    ChipButton* output_;
    MacTextField* number_;
    MacTextField* code_;
    MacTextField* date_;
    MacTextField* period_;
    MacTextField* counterpart_;
    MacTextField* amount_;
    MacTextField* tax_;
    MacTextField* remark_;
    MacButton* cancel_;
    MacButton* save_;
};

// Checks the form as it is submitted (checkIssueForm): a refusal keeps it open with the reason
// under the field to correct, so that nothing typed is lost and nothing is sent until the form passes.
class IssueInvoiceDialog : public FormDialog {
    Q_OBJECT
public:
    // A private person (kBuyerPerson) has no buyer tax id field.
    IssueInvoiceDialog(int buyerType, const CompanyItem& company, QWidget* parent);

    IssueFormFields fields() const;
    // The refusal shown under `field`, empty when none shows.
    QString refusalOf(IssueField field) const;

    MacTextField* buyerNameField() const { return buyerName_; }
    MacTextField* buyerTaxIdField() const { return buyerTaxId_; }  // null for a person
    MacTextField* goodsField() const { return goods_; }
    MacTextField* amountField() const { return amount_; }
    MacTextField* rateField() const { return rate_; }
    MacButton* submitButton() const { return submit_; }
    MacButton* cancelButton() const { return cancel_; }

private:
    int buyerType_;
    QVBoxLayout* form_;
    MacTextField* buyerName_;
    MacTextField* buyerTaxId_ = nullptr;
    MacTextField* goods_;
    MacTextField* amount_;
    MacTextField* rate_;
    MacButton* cancel_;
    MacButton* submit_;
};

}  // namespace tavrino
