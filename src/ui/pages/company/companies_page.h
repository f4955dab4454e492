#pragma once
// The client companies ("账套"): search, pick the company to work on, add, edit and delete. A
// company lives in the local books and as the service's cloud copy: a new one is registered in
// the cloud first and stored locally only then; an edit is stored locally first and then
// pushed; a delete removes the cloud copy first and then the local row.
//
// CompaniesPageModel holds the list, the loads and the actions; CompaniesPage draws it.
// The model checks that it still exists after every await and applies only the newest load.
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <optional>
#include <string>
#include <vector>

#include "models/company.h"

class QAbstractButton;
class QAction;
class QComboBox;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tavrino {

class AppSession;
class CompanyApi;
class LedgerWorker;
class MacButton;
class MacTextField;
class MonthPeriodPicker;
class SubjectSyncService;

struct CompaniesDeps {
    LedgerWorker& ledger;
    CompanyApi& companyApi;
    SubjectSyncService& subjectSync;
    AppSession& session;
};

// The editor's working values, as typed.
struct CompanyForm {
    QString companyName;
    QString taxId;
    QString companyPerson;
    bool isZero = false;
    QString taxType = QStringLiteral("小规模纳税人");
    QString accountingStandard = QStringLiteral("小企业会计准则");
    QString companyIndustry;
    QString enablePeriod;  // "YYYY-MM"
    QString legalIdNo;
    QString legalMobile;
    QString legalHireDate;
    QString taxLoginPassword;
    QString personalTaxPassword;
    QString businessLoginPassword;
};

class CompaniesPageModel : public QObject {
    Q_OBJECT
public:
    explicit CompaniesPageModel(CompaniesDeps deps, QObject* parent = nullptr);

    // Where confirmations are asked (the prompter of its tree).
    void setContext(QWidget* context) { context_ = context; }

    // ---- state ----
    const QString& searchText() const { return search_; }
    bool loading() const { return loading_; }
    const std::optional<QString>& errorText() const { return error_; }
    const std::vector<CompanyItem>& companies() const { return companies_; }
    int loadsEnded() const { return loadsEnded_; }
    int actionsEnded() const { return actionsEnded_; }
    // Grows whenever the list is replaced.
    int companiesVersion() const { return companiesVersion_; }
    bool isCurrent(const CompanyItem& c) const;

    // ---- tile texts ----
    static QString titleOf(const CompanyItem& c);
    static QString detailLine(const CompanyItem& c);
    static QString credentialsLine(const CompanyItem& c);
    // The editor's initial values for an existing company, or a new one.
    static CompanyForm formFor(const std::optional<CompanyItem>& existing);

    // ---- actions ----
    void setSearchText(const QString& text) { search_ = text; }
    QCoro::Task<void> load();
    void select(const CompanyItem& c);
    QCoro::Task<void> save(CompanyForm form, bool adding);
    QCoro::Task<void> deleteCompany(CompanyItem company);

signals:
    void changed();
    void toast(const QString& message);

private:
    CompaniesDeps d_;
    QPointer<QWidget> context_;
    QString search_;
    bool loading_ = true;
    std::optional<QString> error_;
    std::vector<CompanyItem> companies_;
    int loadSeq_ = 0;
    int loadsEnded_ = 0;
    int actionsEnded_ = 0;
    int companiesVersion_ = 0;
};

// "新增客户企业" / "编辑客户企业". Validates nothing: every field may stay empty.
class CompanyEditorDialog : public QDialog {
    Q_OBJECT
public:
    CompanyEditorDialog(const CompanyForm& initial, bool adding, QWidget* parent);

    CompanyForm form() const;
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

class CompaniesPage : public QWidget {
    Q_OBJECT
public:
    explicit CompaniesPage(CompaniesDeps deps, QWidget* parent = nullptr);

    CompaniesPageModel* model() const { return model_; }
    MacTextField* searchField() const { return search_; }
    MacButton* searchButton() const { return query_; }
    MacButton* addButton() const { return add_; }
    QLabel* errorLabel() const { return error_; }
    QLabel* emptyLabel() const { return empty_; }
    bool showsSpinner() const;
    bool showsList() const;
    bool showsEmpty() const;

    // One shown tile.
    struct ShownTile {
        QString title;
        bool current = false;  // the "当前" chip and the highlight
        QString detail;
        QString credentials;
    };
    std::vector<ShownTile> shownTiles() const;
    // The tile widget of row `index` (clicking it selects; it holds the edit and delete buttons).
    QWidget* tile(int index) const;
    QAbstractButton* editButton(int index) const;
    QAbstractButton* deleteButton(int index) const;
    // The editor while it is open.
    CompanyEditorDialog* openDialog() const { return dialog_; }

    // Opens the editor for a new company (none) or for `existing`, then saves.
    QCoro::Task<void> edit(std::optional<CompanyItem> existing = std::nullopt);

protected:

private:
    void rebuild();
    void fillTiles();

    CompaniesPageModel* model_;
    MacTextField* search_;
    MacButton* query_;
    MacButton* add_;
    QLabel* error_;
    QStackedWidget* stack_;
    QLabel* empty_;
    QScrollArea* listScroll_;
    QWidget* listPanel_;
    QVBoxLayout* tiles_;
    std::vector<QWidget*> tileWidgets_;
    int tilesVersion_ = -1;
    std::optional<std::string> tilesCurrent_;
    QPointer<CompanyEditorDialog> dialog_;
};

}  // namespace tavrino
