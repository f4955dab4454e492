#pragma once
// The client companies ("账套") as a page model: the list, its loads and the add, edit and delete
// actions. A company lives in the local books and as the service's cloud copy: a new one is
// registered in the cloud first and stored locally only then; an edit is stored locally first and
// then pushed; a delete removes the cloud copy first and then the local row.
// The model checks that it still exists after every await and applies only the newest load.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>
#include <string>
#include <vector>

#include "models/company.h"

namespace tavrino {

class AppSession;
class CompanyApi;
class LedgerWorker;
class SubjectSyncService;

// The taxpayer types and accounting standards a company is given.
inline const QString kSmallScaleTaxpayer = QStringLiteral("小规模纳税人");
inline const QString kGeneralTaxpayer = QStringLiteral("一般纳税人");
inline const QString kSmallEnterpriseStandard = QStringLiteral("小企业会计准则");
inline const QString kEnterpriseStandard = QStringLiteral("企业会计准则");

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
    QString taxType = kSmallScaleTaxpayer;
    QString accountingStandard = kSmallEnterpriseStandard;
    QString companyIndustry;
    QString enablePeriod;  // "YYYY-MM"
    QString legalIdNo;
    QString legalMobile;
    QString legalHireDate;
    QString taxLoginPassword;
    QString personalTaxPassword;
    QString businessLoginPassword;
};

// Why a typed company may not be sent or stored, and the field the user has to correct.
enum class CompanyField { taxId, legalIdNo, legalMobile, legalHireDate };
struct CompanyRefusal {
    CompanyField field;
    QString text;
};
// The editor's checks in the form's order: a new company's tax id (a unified social credit code
// or one of the older 15-, 17- or 20-character forms; an existing one's cannot change), then the
// legal person's ID number (only with the legal person's name), phone and hire date where given,
// as the declaration page takes them.
std::optional<CompanyRefusal> checkCompanyForm(const CompanyForm& form, bool adding);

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
    // A message that stays until the user closes it: the two copies of a company left apart in a
    // way only the user can mend.
    void notice(const QString& message);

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

}  // namespace tavrino
