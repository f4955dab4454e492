#pragma once
// The invoice ledger of the selected company: the invoices of one month, quarter or year with a
// text search and their totals, corrected or deleted in the local books, and blue invoices issued
// through the service (nothing issued is written to the books).
//
// From the moment the service has an issue's task until the task is seen to end, its id is the
// company's pending issue in the preferences (a wait that gives up, a lost connection or leaving
// the page keep it): meanwhile the issue button reads that task once instead of issuing again, so
// that no click issues a second invoice while the first may still be issued.
//
// The model checks that it still exists after every await and applies only the newest of
// overlapping loads. The issuing flag guards the issue button only.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/company.h"
#include "models/invoice.h"
#include "ui/pages/page_load.h"

namespace tavrino {

class AppSession;
class AuthController;
class DeclareApi;
class LedgerWorker;
class LocalLedger;
class PreferenceStore;

struct InvoicesDeps {
    LedgerWorker& ledger;
    AppSession& session;
    AuthController& auth;
    DeclareApi& declare;
    PreferenceStore& prefs;
};

// What the edit form gives back, as typed.
struct InvoiceEditFields {
    int64_t direction = kInvoiceOutput;
    QString invoiceNo;
    QString invoiceCode;
    QString invoiceDate;
    QString period;
    QString counterpart;
    QString amount;
    QString taxAmount;
    QString remark;
};

// Why a typed edit may not be stored, and the field the user has to correct.
enum class EditField { direction, invoiceNo, invoiceDate, period, amount, taxAmount };
struct EditRefusal {
    EditField field;
    QString text;
};
// The edit form's checks in the form's order: a direction of input or output, the number, the
// date (a real day, when given), the period, then the amount and the tax as money not below 0
// (a blank one is 0). None when the edit may be stored.
std::optional<EditRefusal> checkInvoiceEdit(const InvoiceEditFields& form);

// What the issue form gives back, as typed.
struct IssueFormFields {
    QString buyerName;
    QString buyerTaxId;
    QString goodsName;
    QString amount;
    QString rate;
};

// Buyer types of an issue.
inline constexpr int kBuyerEnterprise = 0;
inline constexpr int kBuyerPerson = 1;

// Why a typed issue form may not be sent, and the field the user has to correct.
enum class IssueField { buyerName, buyerTaxId, amount, rate };
struct IssueRefusal {
    IssueField field;
    QString text;
};
// The issue form's checks in their order: buyer name, buyer tax id (required for an enterprise,
// checked when given), amount, rate. None when the form may be sent.
std::optional<IssueRefusal> checkIssueForm(int buyerType, const IssueFormFields& form);

class InvoicesPageModel : public QObject {
    Q_OBJECT
public:
    enum class RangeMode { month, quarter, year };

    // The forms, each none when cancelled; the page sets its own dialogs.
    using EditForm = std::function<QCoro::Task<std::optional<InvoiceEditFields>>(LocalInvoice invoice, QString pageMonth)>;
    using IssueForm = std::function<QCoro::Task<std::optional<IssueFormFields>>(int buyerType, CompanyItem company)>;

    static constexpr const char* kPendingIssuePrefix = "invoice_pending_issue_";
    static constexpr const char* kDefaultGoods = "技术服务费";

    InvoicesPageModel(InvoicesDeps deps, QWidget* context, QObject* parent = nullptr);
    void setEditForm(EditForm form) { editForm_ = std::move(form); }
    void setIssueForm(IssueForm form) { issueForm_ = std::move(form); }
    const InvoicesDeps& deps() const { return d_; }

    // ---- state ----
    const QString& keyword() const { return keyword_; }
    void setKeyword(const QString& k) { keyword_ = k; }
    bool loading() const { return loads_.loading(); }
    bool issuing() const { return issuing_; }
    const std::optional<QString>& errorText() const { return loads_.error(); }
    const std::vector<LocalInvoice>& invoices() const { return invoices_; }
    RangeMode mode() const { return mode_; }
    int year() const { return year_; }
    int month() const { return month_; }
    int quarter() const { return quarter_; }
    bool hasCompany() const;
    int loadsEnded() const { return loads_.ended(); }
    int actionsEnded() const { return actionsEnded_; }

    // ---- derived ----
    QString monthText() const;
    QString rangeLabel() const;
    std::vector<std::string> quarterPeriods() const;
    // Amount plus tax over the shown invoices of direction -1, respectively 1.
    double inputTotal() const;
    double outputTotal() const;
    QString totalsLine() const;
    QString emptyText() const;
    // The task id of the company's issue still running at the service, if any.
    std::optional<std::string> pendingIssue() const;
    // "开具中…", "查询开票结果" while an issue is pending, else "开具发票".
    QString issueButtonLabel() const;

    static QString directionLabel(int64_t direction);
    static QString detailLine(const LocalInvoice& invoice);

    // ---- actions ----
    // Reloads after the current frame when the selected company changed since the last call.
    void followSession();
    QCoro::Task<void> load();
    // A tap on the chip of `mode`: another mode switches to it and loads.
    void modeChip(RangeMode mode);
    void shiftRange(int step);
    QCoro::Task<void> deleteInvoice(LocalInvoice invoice);
    QCoro::Task<void> edit(LocalInvoice invoice);
    // The issue button: reads the pending issue when there is one, else asks for the buyer type.
    QCoro::Task<void> startIssue();
    QCoro::Task<void> issueViaServer(int buyerType, CompanyItem company);
    // Reads the pending issue's task once: an ended one is told and forgotten.
    QCoro::Task<void> checkPendingIssue();

signals:
    void changed();
    void toast(const QString& message);

private:
    void setIssuing(bool on);
    void actionEnded();

    InvoicesDeps d_;
    QPointer<QWidget> context_;
    EditForm editForm_;
    IssueForm issueForm_;
    QString keyword_;
    page_kit::NewestLoad loads_;
    bool issuing_ = false;
    std::vector<LocalInvoice> invoices_;
    RangeMode mode_ = RangeMode::month;
    int year_ = 1970;
    int month_ = 1;
    int quarter_ = 1;
    page_kit::LoadedFor<std::optional<std::string>> loadedFor_;
    int actionsEnded_ = 0;
};

}  // namespace tavrino
