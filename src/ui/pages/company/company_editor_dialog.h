#pragma once
// The editor of one client company: "新增客户企业" or "编辑客户企业", in a scrolling column.
#include "ui/pages/company/companies_page_model.h"
#include "widgets/form_dialog.h"

class QComboBox;

namespace tavrino {

class MacButton;
class MacTextField;
class MonthPeriodPicker;

// "新增客户企业" / "编辑客户企业". Checks the tax id and the legal person's values as it is saved
// (checkCompanyForm): a refusal keeps it open with every field and the reason under the field
// to correct. Every other field may stay empty.
class CompanyEditorDialog : public FormDialog {
    Q_OBJECT
public:
    CompanyEditorDialog(const CompanyForm& initial, bool adding, QWidget* parent);

    CompanyForm form() const;
    // The refusal shown under `field`, empty when none shows.
    QString refusalOf(CompanyField field) const;
    MacTextField* nameField() const { return name_; }
    MacTextField* taxIdField() const { return taxId_; }
    MacTextField* personField() const { return person_; }
    QComboBox* packageBox() const { return package_; }
    QComboBox* taxTypeBox() const { return taxType_; }
    QComboBox* standardBox() const { return standard_; }
    MacTextField* industryField() const { return industry_; }
    MonthPeriodPicker* enablePicker() const { return enable_; }
    MacTextField* legalIdField() const { return legalId_; }
    MacTextField* legalMobileField() const { return legalMobile_; }
    MacTextField* hireDateField() const { return hireDate_; }
    MacTextField* taxPasswordField() const { return taxPassword_; }
    MacTextField* iitPasswordField() const { return iitPassword_; }
    MacTextField* businessPasswordField() const { return businessPassword_; }
    MacButton* saveButton() const { return save_; }
    MacButton* cancelButton() const { return cancel_; }

private:
    bool adding_;
    MacTextField* name_;
    MacTextField* taxId_;
    MacTextField* person_;
    QComboBox* package_;
    QComboBox* taxType_;
    QComboBox* standard_;
    MacTextField* industry_;
    MonthPeriodPicker* enable_;
    MacTextField* legalId_;
    MacTextField* legalMobile_;
    MacTextField* hireDate_;
    MacTextField* taxPassword_;
    MacTextField* iitPassword_;
    MacTextField* businessPassword_;
    MacButton* cancel_;
    MacButton* save_;
};

}  // namespace tavrino
