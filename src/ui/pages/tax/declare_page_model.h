#pragma once
// The declaration page's state and actions for the session's company and period: statement files,
// the IIT roster, the partners, the legal person, the SMS number and the declaration status, and
// the runs of the service's declaration goals.
//
// The legal person, the partners and the roster are kept in the local books first; the service
// gets them only while online (a failure there keeps the local save). The model checks that it
// still exists after every await and applies only the newest of overlapping loads. The busy flag
// keeps runs, saves and the payroll sync from overlapping.
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>
#include <QWidget>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "api/declare_status.h"
#include "api/declare_task.h"
#include "models/company.h"
#include "models/declare_data.h"
#include "widgets/status_chip.h"

namespace tavrino {

class AppSession;
class AuthController;
class DeclareApi;
class LedgerWorker;

struct DeclareDeps {
    LedgerWorker& ledger;
    AppSession& session;
    AuthController& auth;
    DeclareApi& declare;
    // The SMS dialog's count-down tick and status poll.
    std::chrono::milliseconds xphoneTick{1000};
    std::chrono::milliseconds xphonePoll{3000};
};

// The statement file types, always in this order.
struct DeclareReportType {
    const char* code;
    const char* label;
};
inline constexpr std::array<DeclareReportType, 3> kDeclareReportTypes{
    {{"profit", "利润表"}, {"balance", "资产负债表"}, {"cashflow", "现金流量表"}}};

struct LegalPersonFields {
    QString name;
    QString idNo;
    QString mobile;
    QString hireDate;  // YYYY-MM-DD
};

// A person form's fields in the order they are shown, and a refusal of one of them.
enum class PersonFormField { name, idNo, mobile, hireDate };
struct PersonFormRefusal {
    PersonFormField field;
    QString text;
};
// Which person form is checked: the page's legal person (all four values asked), or the person
// dialog (the name and ID number asked; a partner's date is the joining date).
enum class PersonFormKind { pageLegal, dialogLegal, dialogPartner };
// The first refusal of the values as they are saved (trimmed, the ID number upper-cased): a value
// asked for and missing, then the ID number, phone and date where given. None when they pass.
std::optional<PersonFormRefusal> checkPersonForm(const LegalPersonFields& typed, PersonFormKind kind);

struct DeclareChip {
    QString text;
    StatusChipTone tone = StatusChipTone::neutral;
    bool strong = false;
    bool operator==(const DeclareChip&) const = default;
};

class DeclarePageModel : public QObject {
    Q_OBJECT
public:
    explicit DeclarePageModel(DeclareDeps deps, QObject* parent = nullptr);

    const DeclareDeps& deps() const { return d_; }
    // Where confirmations are asked (the prompter of its tree).
    void setContext(QWidget* context) { context_ = context; }

    // ---- state ----
    bool loading() const { return loading_; }
    bool busy() const { return busy_; }
    // The company the page works with (the stored record once loaded), none without a selection.
    const std::optional<CompanyItem>& company() const { return company_; }
    const std::string& period() const;
    const std::array<std::optional<DeclareReportFile>, 3>& reports() const { return reports_; }
    const std::vector<IitEmployeeRow>& roster() const { return roster_; }
    const std::vector<DeclarePartnerItem>& partners() const { return partners_; }
    const std::optional<DeclareXphoneStatus>& xphone() const { return xphone_; }
    const std::optional<ResolvedDeclareStatus>& status() const { return status_; }
    const LegalPersonFields& legal() const { return legal_; }
    // The page's text fields write here as the user types (no change signal).
    LegalPersonFields& editableLegal() { return legal_; }
    bool online() const;
    int loadsEnded() const { return loadsEnded_; }
    int actionsEnded() const { return actionsEnded_; }

    // ---- derived display values ----
    bool zeroCompany() const;
    bool inPeriod() const;
    QString periodHint() const;
    // "非征期", "未查询", "已申报" or "未申报".
    QString taxStateText() const;
    bool iitDeclared() const;
    // "未查询" when no read of the IIT state answered.
    QString iitLabel() const;
    QString iitMessage() const;
    QString iitSubmitLabel() const;
    QString taxSubtitle() const;
    // The statements' own period of a declaration from the books ("2026年第1季度" for April of a
    // small-scale company), empty when the period is not valid.
    QString statementPeriodText() const;
    QString iitSubtitle() const;
    std::vector<DeclareChip> taxChips() const;
    std::vector<DeclareChip> iitChips() const;

    // ---- actions ----
    // Called when the session notifies: a new company or period schedules one load after the
    // current frame.
    void sessionChanged();
    QCoro::Task<void> load();
    // After another writer changed the books (the agent, an import, another page): the lists read
    // again from the books, nothing asked of the service, and the legal-person fields left as the
    // user may be typing them. A full load started meanwhile wins.
    QCoro::Task<void> followBooks();
    QCoro::Task<void> runDeclare(QString goal, QString label);
    // The IIT submit of either body, with its checks.
    QCoro::Task<void> submitIit();
    QCoro::Task<void> registerReport(int typeIndex, QByteArray bytes, QString fileName);
    QCoro::Task<void> clearReport(int typeIndex);

    QCoro::Task<void> persistLegalLocal(LegalPersonFields fields);
    QCoro::Task<void> saveLegalPerson();
    QCoro::Task<void> clearLegalLocal();
    QCoro::Task<void> loadZeroPersonArchive();
    // The person dialog's starting values for the legal person: each page field when filled, else
    // the company's stored value.
    LegalPersonFields legalDefaults() const;
    // What the person dialog checks before it closes, and savePerson again before it writes: the
    // typed values for the role saved (checkPersonForm) and, for a partner, the whole partner list
    // the save would make (partnersRefusal: another partner with the same ID number, or a stored
    // partner the declaration cannot carry), refused under the ID number.
    std::optional<PersonFormRefusal> personRefusal(const QString& role, const LegalPersonFields& typed,
                                                   const std::optional<DeclarePartnerItem>& editing) const;
    // Saves what the person dialog gave: the legal person (role "legal") or a partner.
    QCoro::Task<void> savePerson(QString role, LegalPersonFields person, std::optional<DeclarePartnerItem> editing);
    QCoro::Task<void> persistPartnersLocal(std::vector<DeclarePartnerItem> partners);
    QCoro::Task<void> savePartners();
    QCoro::Task<void> deletePartner(int index);
    QCoro::Task<void> syncEmployeesFromPayroll();
    QCoro::Task<void> persistEmployeesDraft();
    QCoro::Task<void> deleteRosterRow(int index);
    // The page follows every status the SMS dialog receives.
    void setXphone(const DeclareXphoneStatus& status);
    QCoro::Task<void> refreshXphone();

signals:
    void changed();
    // The legal-person values were replaced (the page refills its fields).
    void legalChanged();
    void toast(const QString& message);
    // A run started (its label) and ended: the page shows and closes the progress dialog.
    void runStarted(const QString& label);
    void runEnded();

private:
    void setBusy(bool busy);
    // A partnership's edit or a person added as a partner; anything else is the legal person.
    bool savesAsPartner(const QString& role, bool editing) const;
    // The partner list after saving `person` (trimmed, the ID upper-cased): the edited partner or
    // the same person entered again replaced, the person last.
    std::vector<DeclarePartnerItem> partnersWith(const LegalPersonFields& person,
                                                 const std::optional<DeclarePartnerItem>& editing) const;

    DeclareDeps d_;
    QPointer<QWidget> context_;
    bool loading_ = true;
    bool busy_ = false;
    std::optional<CompanyItem> company_;
    std::array<std::optional<DeclareReportFile>, 3> reports_;
    std::vector<IitEmployeeRow> roster_;
    std::vector<DeclarePartnerItem> partners_;
    std::optional<DeclareXphoneStatus> xphone_;
    std::optional<ResolvedDeclareStatus> status_;
    LegalPersonFields legal_;
    std::optional<std::string> lastTaxId_;
    std::optional<std::string> lastPeriod_;
    bool seenOnce_ = false;
    int loadSeq_ = 0;
    int loadsEnded_ = 0;
    int actionsEnded_ = 0;
};

}  // namespace tavrino
