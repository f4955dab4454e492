#pragma once
// Facade of the declaration service. The root builds it once and offers it to the pages, the
// invoice issuing and the agent executor; it keeps no state, so their calls may overlap.
// Declarations run as service tasks: `run` starts one, `waitTask` polls it one read at a time
// (the next read `pollInterval` after the previous reply) until it ends or `waitDeadline` has
// passed since the first read, as the injectable Clock tells; the time-out is TaskWaitTimeout,
// and the task goes on at the service. No request body reaches a log or an error text.
#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "api/declare_status.h"
#include "api/declare_task.h"
#include "local/declare_reports.h"
#include "models/declare_data.h"

namespace tavrino {

class ApiClient;

// Tax id -> status of a batch answer. Lookup only; nothing iterates it in order.
using DeclareStatusMap = std::unordered_map<std::string, DeclarePeriodStatus>;

class DeclareApi {
public:
    // A batch asks for at most this many companies with the upstream state as well; the
    // workbench keeps to it.
    static constexpr int kUpstreamBatchLimit = 8;

    static constexpr std::chrono::milliseconds kPollInterval{2000};
    static constexpr std::chrono::milliseconds kWaitDeadline{180000};

    explicit DeclareApi(ApiClient& api, std::chrono::milliseconds pollInterval = kPollInterval,
                        std::chrono::milliseconds waitDeadline = kWaitDeadline)
        : api_(api), pollInterval_(pollInterval), waitDeadline_(waitDeadline) {}
    ApiClient& client() { return api_; }

    // POST "/api/v1/declare/run": "period" only when not blank; "reports" only when given and not
    // empty; "employees" only when given and not empty. A person the declaration cannot carry
    // (rosterRefusal for a declaration: also one without a name or ID number) throws ApiException
    // naming them, and nothing is sent; so do saveLegalPerson (legalPersonRefusal, name and ID
    // required) and savePartners (partnersRefusal). ID numbers go out trimmed and upper-cased.
    QCoro::Task<DeclareTaskView> run(std::string taxId, std::string goal, std::string period,
                                     std::optional<DeclareReportsPayload> reports = std::nullopt,
                                     std::optional<std::vector<IitEmployeeRow>> employees = std::nullopt);
    // run, then waitTask on the id it answered.
    QCoro::Task<DeclareTaskView> runAndWait(std::string taxId, std::string goal, std::string period,
                                            std::optional<DeclareReportsPayload> reports = std::nullopt,
                                            std::optional<std::vector<IitEmployeeRow>> employees = std::nullopt);
    // GET "/api/v1/declare/tasks/<id>", the trimmed id as one encoded segment; a blank id (or "."
    // and "..") fails with "任务号为空" before any request.
    QCoro::Task<DeclareTaskView> getTask(std::string taskId);
    // Reads the task until it is "success", "failed" or "paused"; each later read uses the id of
    // the latest view. Throws TaskWaitTimeout once waitDeadline has passed since the first read.
    QCoro::Task<DeclareTaskView> waitTask(std::string taskId);

    QCoro::Task<void> saveLegalPerson(std::string taxId, std::string legalName, std::string legalIdNo,
                                      std::string legalMobile, std::string legalHireDate);
    QCoro::Task<void> savePartners(std::string taxId, std::vector<DeclarePartnerItem> partners);
    // Registers a statement file of a period; "file_url" is always "".
    QCoro::Task<void> saveReport(std::string taxId, std::string period, std::string reportType, std::string fileName);
    // Roster rows the service made from the payroll sheets it holds for the company and period.
    QCoro::Task<IitFromPayrollResult> previewIitFromPayroll(std::string taxId, std::string period);

    // Issues a blue invoice: POST "/api/v1/declare/invoice/blue" with the buyer (type 1: a private
    // person), the amount excluding tax, the rate as a fraction and the goods name, then waitTask on
    // the task it answered. The final task is the result. `started` hears the task id before the
    // wait, so that a caller can keep it while the invoice may be issued.
    QCoro::Task<DeclareTaskView> issueBlueInvoice(std::string buyerName, std::string buyerTaxId, int buyerType,
                                                  std::string goodsName, std::string taxId, double amount,
                                                  double taxRate,
                                                  std::function<void(const std::string& taskId)> started = {});

    // The service's period: the text trimmed, with every "-", "/" and "." removed (not padded,
    // not validated).
    static std::string toYyyyMm(std::string_view period);

    // GET "/api/v1/declare/period_status"; a reply whose data is no object gives the empty status.
    QCoro::Task<DeclarePeriodStatus> getPeriodStatus(std::string taxId, std::string period);
    // GET "/api/v1/declare/iit_status"; a reply whose data is no object gives undeclared().
    QCoro::Task<IitDeclarationStatus> getIitStatus(std::string taxId, std::string period);
    // Both calls at once, each failure replaced by its default; never fails.
    QCoro::Task<ResolvedDeclareStatus> resolveDeclareStatus(std::string taxId, std::string period);
    // POST "/api/v1/declare/period_status/batch" for the trimmed, non-blank ids (none left: no
    // request, empty map). Ids missing from the reply are absent from the map.
    QCoro::Task<DeclareStatusMap> batchPeriodStatus(std::vector<std::string> taxIds, std::string period,
                                                    bool includeUpstream);

    // The tax-office SMS number: GET "/api/v1/declare/xphone", POST ".../allocate" and ".../send",
    // each read from "data" (no object: the empty status).
    QCoro::Task<DeclareXphoneStatus> getXphone(std::string taxId);
    QCoro::Task<DeclareXphoneStatus> allocateXphone(std::string taxId);
    QCoro::Task<DeclareXphoneStatus> sendXphone(std::string taxId);

    // Reply readers: the task object of "data" (else "申报任务响应为空"); "data" when it is an
    // object, else an empty object.
    static DeclareTaskView _task(const nlohmann::ordered_json& envelope);
    static nlohmann::ordered_json _dataMap(const nlohmann::ordered_json& envelope);

private:
    ApiClient& api_;
    std::chrono::milliseconds pollInterval_;
    std::chrono::milliseconds waitDeadline_;
};

}  // namespace tavrino
