#pragma once
// The Qt-free rules of the executor's asking and preparation steps: what the confirmation shows
// (facts and copy by playbook), how a question's and the invoice form's answers become results,
// how the form is prefilled and validated, the IIT roster answer, the declaration statements and
// the month close over the books. The executor (src/bridge) shows the dialogs and
// runs the book steps through the LedgerWorker.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/agent_job.h"
#include "models/agent_step_result.h"
#include "models/company.h"
#include "models/declare_data.h"
#include "util/json.h"

namespace tavrino {

class LocalLedger;

namespace executor {

// ---- user_confirm ----
// "企业：" and "属期：", then the messages of at most four newest finished answer steps, then the
// step's title when it is new.
std::vector<std::string> confirmFacts(const Json& args, std::string_view companyName, std::string_view period,
                                      const std::vector<AgentJobStep>& succeededSteps);
struct ConfirmCopy {
    std::string title;
    std::vector<std::string> body;  // lines; an empty line stands as ""
};
ConfirmCopy confirmCopy(std::string_view playbook, std::string_view companyName, std::string_view period);
// "未选企业" without a company; a company's empty name stays empty.
std::string companyNameOf(const std::optional<CompanyItem>& company);
// The answer the service gets; a yes to the close's own question says that it covers only the close
// ("confirmed_scope": "month_close").
AgentStepLocalResult confirmResult(bool confirmed, std::string_view playbook, const std::vector<std::string>& facts,
                                   bool onlyTheClose = false);
// Whether a confirmation's headline (its `title`, white space left out) is the month close of
// `month` ("YYYY-MM") and nothing else: "月末结账", after an optional "确认", with "本月" or that
// month ("2024-05", "2024年5月", "2024年05月") or no month in between. Nothing else is: not
// words that merely hold "结账" (a reopening, a year close, "not yet", "before the close"),
// not another month.
bool confirmIsMonthClose(const Json& args, std::string_view month);
// The close's own question as a confirmation's copy: what the user agrees to there is the close
// of this company and month, named from the job's own data.
ConfirmCopy monthCloseCopy(const CompanyItem& company, std::string_view month);
// The playbook's copy with the close of this company and month named among what its yes lets
// happen: the question a close's headline gets when more than the close can follow it.
ConfirmCopy confirmCopyWithClose(std::string_view playbook, std::string_view companyName, std::string_view period,
                                 const CompanyItem& company, std::string_view month);
// Whether a step lets something happen that the user must have agreed to once a job asked: a step
// of the service (a declaration, an invoice, a roster, a posting, whatever its name), a local step
// that writes the books or sends to the service (the invoice form, the statements, the roster, a
// posting file) or a step of no known tool. Steps of this desktop that only read, ask their own
// question or close the month (the close asks unless it was agreed to) do not.
bool stepWritesOrSends(const AgentJobStep& step);
// Whether nothing but the close can follow a confirmation: no later step writes or sends.
bool onlyTheCloseCanFollow(const std::vector<AgentJobStep>& laterSteps);

// What the user's yeses in one job let happen, kept for as long as the job lives (across drives).
// Before any yes the job runs as planned. Once the user said yes, a step that writes or sends runs
// only when a yes covered it: a yes to the job's question covers the steps that could still follow
// when it was asked, a yes to the close alone covers that close and nothing else.
class JobConsent {
public:
    // A yes to a question built with these later steps (none: the plan was not known, so the
    // question named every step the job may take).
    void agreeToSteps(const std::optional<std::vector<AgentJobStep>>& laterSteps);
    // A yes to a question that named the close of this company and month ("YYYY-MM").
    void agreeToClose(const std::string& taxId, const std::string& month);
    bool agreed() const { return agreed_; }
    bool coversClose(const std::string& taxId, const std::string& month) const;
    // Whether `step` may run or be advanced now.
    bool lets(const AgentJobStep& step) const;

private:
    struct Step {
        int64_t stepNo = 0;
        std::string executor, stepType, tool;
        bool operator==(const Step&) const = default;
    };
    static Step named(const AgentJobStep& step);
    struct Close {
        std::string taxId, month;
    };
    bool agreed_ = false;
    bool everyStep_ = false;
    std::vector<Step> steps_;
    std::vector<Close> closes_;
};

// ---- ask_user ----
std::string askQuestion(const Json& args);
// none: cancelled; an empty answer: missing; else received.
AgentStepLocalResult askResult(const std::optional<std::string>& answer, std::string_view question);

// ---- collect_invoice_args ----
struct InvoiceForm {
    std::string buyerName;
    std::string buyerTaxId;
    std::string total;       // as typed
    std::string goodsName;
    std::string buyerType;   // "0" enterprise, "1" person
    std::string invoiceType; // "030" or "032"
    // A fraction, possibly none of the five listed rates (0 for a zero-rated invoice); none until
    // a readable rate was given or picked, and the form refuses without one.
    std::optional<double> taxRate;
};
InvoiceForm invoiceFormFromArgs(const Json& args);
// The five rates the form lists, as fractions.
const std::vector<double>& invoiceTaxRates();
// The first refusal ("请填写购方名称", "请填写价税合计" or the total's fault such as "价税合计不是有效金额",
// "企业购方请填写税号", "购方税号格式不正确", "请填写正确的税率"), or none; checkInvoiceForm also names
// its field.
enum class InvoiceFormField { buyerName, buyerTaxId, total, taxRate };
struct InvoiceFormRefusal {
    InvoiceFormField field;
    std::string text;
};
std::optional<InvoiceFormRefusal> checkInvoiceForm(const InvoiceForm& form);
std::optional<std::string> validateInvoiceForm(const InvoiceForm& form);
// The result map, keys in the order the issuing step reads them.
Json invoiceFormResult(const InvoiceForm& form);
// none: cancelled; else the filled answer.
AgentStepLocalResult invoiceResult(const std::optional<Json>& map);

// ---- ensure_iit_roster ----
// Rows for the books from the service's payroll people: the company and period set, a missing ID
// number (blank or a placeholder) replaced by the pending placeholder with the person's position,
// header and total lines dropped.
std::vector<IitEmployeeRow> rosterFromPayroll(const std::vector<IitEmployeeRow>& people, const std::string& taxId,
                                              const std::string& period);
// The answer for a roster (pending ID numbers read as missing; a person the declaration cannot
// carry, rosterRefusal, refuses it whole).
AgentStepLocalResult rosterAnswer(std::vector<IitEmployeeRow> roster);

// The refusal of a writing step whose company or month the ledger refused (checkedCompanyMonth):
// the reason, with "企业" or "属期" missing.
AgentStepLocalResult contextRefusal(std::string reason);

// ---- book steps (each one worker call) ----
// The statements of a company of these books for a month not after the current one that has
// vouchers (checkedCompanyMonth; the builder refuses a declared period without any), amounts in
// cents as the statements show them.
AgentStepLocalResult ensureReports(LocalLedger& ledger, const CompanyItem& company, std::string_view period);
AgentStepLocalResult monthCloseRun(LocalLedger& ledger, const CompanyItem& company, std::string_view period);
// What the close asks before it runs on a job's behalf.
struct CloseConsent {
    std::string title;
    std::string body;
    std::string confirmText;
};
CloseConsent monthCloseConsent(const CompanyItem& company, std::string_view period);
AgentStepLocalResult monthCloseDeclined();

}  // namespace executor
}  // namespace tavrino
