/*
 * Builds every declaration-service request through the shared ApiClient and turns the replies into
 * task, status and roster views. Calls that carry people run their refusal check first and throw
 * before any request is made; bodies hold trimmed ids and periods passed through toYyyyMm. Task
 * calls read the reply with _task; runAndWait and issueBlueInvoice then hand the task id to
 * waitTask, which polls getTask with QCoro::sleepFor until the view is finished or the deadline
 * passes. Status reads fall back to default views when data is not an object, and
 * resolveDeclareStatus turns each failure into such a default.
 */
#include "api/declare_api.h"

#include <QCoroTimer>

#include "api/api_client.h"
#include "api/api_exception.h"
#include "util/clock.h"
#include "util/form_values.h"
#include "util/json.h"
#include "util/period_util.h"
#include "util/text.h"

namespace tavrino {

// Only these three separators are removed and nothing else is checked: " 1234-56 " gives "123456",
// while letters or other characters pass through unchanged.
std::string DeclareApi::toYyyyMm(std::string_view period) {
    std::string out;
    for (char c : trim(period))
        if (c != '-' && c != '/' && c != '.') out.push_back(c);
    return out;
}

// Used where a missing data should give a default view rather than an error.
Json DeclareApi::_dataMap(const Json& envelope) {
    const auto it = envelope.find("data");
    if (it != envelope.end() && it->is_object()) return *it;
    return Json::object();
}

DeclareTaskView DeclareApi::_task(const Json& envelope) {
    const auto it = envelope.find("data");
    // Unlike _dataMap, a missing or non-object data is an error, since callers go on to use the
    // view's task id.
    if (it == envelope.end() || !it->is_object()) throw ApiException("申报任务响应为空");
    return DeclareTaskView::fromJson(*it);
}

QCoro::Task<DeclareTaskView> DeclareApi::run(std::string taxId, std::string goal, std::string period,
                                             std::optional<DeclareReportsPayload> reports,
                                             std::optional<std::vector<IitEmployeeRow>> employees) {
    // Every person the service is sent passes the same check as where they were typed: people kept
    // by older versions or restored from a backup were never checked.
    if (employees)
        if (const auto refusal = rosterRefusal(*employees, PeriodUtil::today(), RosterCheck::declaration))
            throw ApiException(*refusal);
    // Reached only when no person was refused; with no employees the check is skipped entirely.
    Json body = Json::object();
    body["tax_id"] = trim(taxId);
    body["goal"] = trim(goal);
    // Blankness is judged on the raw text, before the separators are removed.
    if (!isBlank(period)) body["period"] = toYyyyMm(period);
    // Empty reports and an empty employee list are both left out rather than sent as empty values.
    if (reports && !reports->isEmpty()) body["reports"] = reports->toJson();
    if (employees && !employees->empty()) {
        Json list = Json::array();
        // Each row in its server form, in the caller's order.
        for (const IitEmployeeRow& row : *employees) list.push_back(row.toServerJson());
        body["employees"] = std::move(list);
    }
    std::string path = "/api/v1/declare/run";
    auto call = api_.postJson(std::move(path), std::move(body));
    const Json envelope = co_await std::move(call);
    // The task as just started; it may still be running.
    co_return _task(envelope);
}

QCoro::Task<DeclareTaskView> DeclareApi::runAndWait(std::string taxId, std::string goal, std::string period,
                                                    std::optional<DeclareReportsPayload> reports,
                                                    std::optional<std::vector<IitEmployeeRow>> employees) {
    auto started = run(std::move(taxId), std::move(goal), std::move(period), std::move(reports), std::move(employees));
    const DeclareTaskView view = co_await std::move(started);
    // The id polled is the one the run reply gave, not anything from the caller.
    auto waited = waitTask(view.taskId);
    co_return co_await std::move(waited);
}

QCoro::Task<DeclareTaskView> DeclareApi::getTask(std::string taskId) {
    // The id is trimmed before encoding, so "  " becomes empty and is refused before any request.
    std::string path = "/api/v1/declare/tasks/" + encodePathSegment(trim(taskId), "任务号为空");
    auto call = api_.get(std::move(path));
    const Json envelope = co_await std::move(call);
    co_return _task(envelope);
}

QCoro::Task<DeclareTaskView> DeclareApi::waitTask(std::string taskId) {
    auto first = getTask(std::move(taskId));
    // The first read completes before the deadline is fixed, so its duration does not count toward
    // waitDeadline_.
    DeclareTaskView view = co_await std::move(first);
    const TimePoint deadline = Clock::now() + waitDeadline_;
    // The deadline is checked before each sleep, so with 2000 ms and 180000 ms one more read can
    // start just under 180 s after the first reply and end about 2 s plus a request later; a task
    // finished by that read is still returned.
    while (!view.finished()) {
        if (Clock::now() > deadline) throw TaskWaitTimeout(view.taskId);
        co_await QCoro::sleepFor(pollInterval_);
        // A failing read ends the wait with its exception; there is no retry.
        auto next = getTask(view.taskId);
        view = co_await std::move(next);
    }
    co_return view;
}

QCoro::Task<DeclareTaskView> DeclareApi::issueBlueInvoice(std::string buyerName, std::string buyerTaxId,
                                                          int buyerType, std::string goodsName, std::string taxId,
                                                          double amount, double taxRate,
                                                          std::function<void(const std::string&)> started) {
    Json body = Json::object();
    body["tax_id"] = trim(taxId);
    body["gmf_nsrmc"] = trim(buyerName);
    body["gmf_nsrsbh"] = trim(buyerTaxId);
    // Any buyer type other than 1 is sent as "0".
    body["gmf_lx"] = buyerType == 1 ? "1" : "0";
    // Amount and rate go out as JSON numbers, unchanged.
    body["amount"] = amount;
    body["tax_rate"] = taxRate;
    body["goods_name"] = trim(goodsName);
    body["fplxdm"] = "030";  // the digital invoice kind, the only one issued
    std::string path = "/api/v1/declare/invoice/blue";
    auto call = api_.postJson(std::move(path), std::move(body));
    const Json envelope = co_await std::move(call);
    const DeclareTaskView view = _task(envelope);
    // The callback runs only after the issue request succeeded and before any poll; an exception
    // from it ends the call before waiting.
    if (started) started(view.taskId);
    // On TaskWaitTimeout the invoice task keeps running at the service, and the id already given
    // to started is the way to find it later.
    auto waited = waitTask(view.taskId);
    co_return co_await std::move(waited);
}

QCoro::Task<void> DeclareApi::saveLegalPerson(std::string taxId, std::string legalName, std::string legalIdNo,
                                              std::string legalMobile, std::string legalHireDate) {
    // The final true makes name and ID number required here, whereas CompanyApi::upsert passes
    // false.
    if (const auto refusal =
            legalPersonRefusal(legalName, legalIdNo, legalMobile, legalHireDate, PeriodUtil::today(), true))
        throw ApiException(*refusal);
    Json body = Json::object();
    body["tax_id"] = trim(taxId);
    body["legal_name"] = trim(legalName);
    // The ID number goes out through idNumberText; the other fields are only trimmed.
    body["legal_id_no"] = idNumberText(legalIdNo);
    body["legal_mobile"] = trim(legalMobile);
    body["legal_hire_date"] = trim(legalHireDate);
    std::string path = "/api/v1/declare/legal_person";
    auto call = api_.postJson(std::move(path), std::move(body));
    co_await std::move(call);
}

QCoro::Task<void> DeclareApi::savePartners(std::string taxId, std::vector<DeclarePartnerItem> partners) {
    // The whole list is checked before anything is serialized, so one refused partner stops the
    // save.
    if (const auto refusal = partnersRefusal(partners, PeriodUtil::today())) throw ApiException(*refusal);
    Json list = Json::array();
    // Partners keep their order; an empty vector is sent as an empty list.
    for (const DeclarePartnerItem& p : partners) list.push_back(p.toJson());
    Json body = Json::object();
    body["tax_id"] = trim(taxId);
    body["list"] = std::move(list);
    std::string path = "/api/v1/declare/partners";
    auto call = api_.postJson(std::move(path), std::move(body));
    co_await std::move(call);
}

QCoro::Task<void> DeclareApi::saveReport(std::string taxId, std::string period, std::string reportType,
                                         std::string fileName) {
    Json body = Json::object();
    body["tax_id"] = trim(taxId);
    // The period is always sent here, even when blank, unlike in run.
    body["period"] = toYyyyMm(period);
    body["report_type"] = trim(reportType);
    body["file_name"] = trim(fileName);
    // The key is sent with an empty string rather than left out.
    body["file_url"] = "";
    std::string path = "/api/v1/declare/reports";
    auto call = api_.postJson(std::move(path), std::move(body));
    co_await std::move(call);
}

QCoro::Task<IitFromPayrollResult> DeclareApi::previewIitFromPayroll(std::string taxId, std::string period) {
    Json body = Json::object();
    body["tax_id"] = trim(taxId);
    body["period"] = toYyyyMm(period);
    std::string path = "/api/v1/declare/iit_employees/from_payroll";
    auto call = api_.postJson(std::move(path), std::move(body));
    const Json envelope = co_await std::move(call);
    IitFromPayrollResult out;
    const auto data = envelope.find("data");
    // A missing data or list gives an empty result, not an error.
    if (data == envelope.end() || !data->is_object()) co_return out;
    jsonOptInt(*data, "missing_id_count");  // a non-number fails the read, as any mistyped number
    const auto list = data->find("list");
    if (list == data->end() || !list->is_array()) co_return out;
    for (const Json& item : *list)
        if (item.is_object()) out.employees.push_back(IitEmployeeRow::fromServerJson(item));
    co_return out;
}

QCoro::Task<DeclareXphoneStatus> DeclareApi::getXphone(std::string taxId) {
    std::string path = "/api/v1/declare/xphone";
    TextPairs query{{"tax_id", trim(taxId)}};
    auto call = api_.get(std::move(path), true, std::move(query));
    const Json envelope = co_await std::move(call);
    co_return DeclareXphoneStatus::fromJson(_dataMap(envelope));
}

namespace {
// The shared body of the allocate and send calls: just the trimmed tax id.
Json taxIdBody(const std::string& taxId) {
    Json body = Json::object();
    body["tax_id"] = trim(taxId);
    return body;
}
}  // namespace

QCoro::Task<DeclareXphoneStatus> DeclareApi::allocateXphone(std::string taxId) {
    std::string path = "/api/v1/declare/xphone/allocate";
    auto call = api_.postJson(std::move(path), taxIdBody(taxId));
    const Json envelope = co_await std::move(call);
    co_return DeclareXphoneStatus::fromJson(_dataMap(envelope));
}

QCoro::Task<DeclareXphoneStatus> DeclareApi::sendXphone(std::string taxId) {
    std::string path = "/api/v1/declare/xphone/send";
    auto call = api_.postJson(std::move(path), taxIdBody(taxId));
    const Json envelope = co_await std::move(call);
    co_return DeclareXphoneStatus::fromJson(_dataMap(envelope));
}

QCoro::Task<DeclarePeriodStatus> DeclareApi::getPeriodStatus(std::string taxId, std::string period) {
    // Arguments and the task are made outside the co_await: g++ 12 rejects or double-destroys
    // temporaries built inside a co_await expression.
    std::string path = "/api/v1/declare/period_status";
    TextPairs query{{"tax_id", trim(taxId)}, {"period", toYyyyMm(period)}};
    auto call = api_.get(std::move(path), true, std::move(query));
    const Json envelope = co_await std::move(call);
    const auto it = envelope.find("data");
    if (it != envelope.end() && it->is_object()) co_return DeclarePeriodStatus::fromJson(*it);
    // The default is built from the caller's taxId and period as given, neither trimmed nor
    // normalized.
    co_return DeclarePeriodStatus::empty(taxId, period);
}

QCoro::Task<IitDeclarationStatus> DeclareApi::getIitStatus(std::string taxId, std::string period) {
    std::string path = "/api/v1/declare/iit_status";
    TextPairs query{{"tax_id", trim(taxId)}, {"period", toYyyyMm(period)}};
    auto call = api_.get(std::move(path), true, std::move(query));
    const Json envelope = co_await std::move(call);
    const auto it = envelope.find("data");
    if (it != envelope.end() && it->is_object()) co_return IitDeclarationStatus::fromJson(*it);
    co_return IitDeclarationStatus::undeclared();
}

QCoro::Task<ResolvedDeclareStatus> DeclareApi::resolveDeclareStatus(std::string taxId, std::string period) {
    // The defaults stay in place when a call fails, so both views always hold a value.
    DeclarePeriodStatus p = DeclarePeriodStatus::empty(taxId, period);
    IitDeclarationStatus i = IitDeclarationStatus::undeclared();
    // Both requests are on their way before either is awaited.
    auto periodCall = getPeriodStatus(taxId, period);
    auto iitCall = getIitStatus(taxId, period);
    bool periodAnswered = false;
    bool iitAnswered = false;
    // Each await has its own try, so a failed period read still lets the IIT read be awaited, and
    // the reverse; every exception type is swallowed.
    try {
        p = co_await std::move(periodCall);
        periodAnswered = true;
    } catch (...) {
    }
    try {
        i = co_await std::move(iitCall);
        iitAnswered = true;
    } catch (...) {
    }
    // The flags tell the caller which parts came from a reply; the merge with the IIT view is made
    // either way, defaults included.
    ResolvedDeclareStatus r{i, p.mergeWithIit(i), periodAnswered, iitAnswered};
    co_return r;
}

QCoro::Task<DeclareStatusMap> DeclareApi::batchPeriodStatus(std::vector<std::string> taxIds, std::string period,
                                                            bool includeUpstream) {
    Json ids = Json::array();
    // Blank ids are dropped after trimming; duplicates are not removed and go to the service as
    // given.
    for (const std::string& id : taxIds) {
        std::string t = trim(id);
        if (!t.empty()) ids.push_back(std::move(t));
    }
    DeclareStatusMap out;
    // No request is made when no id is left.
    if (ids.empty()) co_return out;
    Json body = Json::object();
    body["period"] = toYyyyMm(period);
    body["tax_ids"] = std::move(ids);
    body["include_upstream"] = includeUpstream;
    std::string path = "/api/v1/declare/period_status/batch";
    auto call = api_.postJson(std::move(path), std::move(body));
    const Json envelope = co_await std::move(call);
    const auto it = envelope.find("data");
    // A reply without a data array gives an empty map.
    if (it == envelope.end() || !it->is_array()) co_return out;
    for (const Json& item : *it) {
        if (!item.is_object()) continue;
        DeclarePeriodStatus s = DeclarePeriodStatus::fromJson(item);
        // Entries without a tax id cannot be keyed and are dropped; a repeated id keeps the later
        // entry.
        if (s.taxId.empty()) continue;
        out.insert_or_assign(s.taxId, std::move(s));
    }
    co_return out;
}

}  // namespace tavrino
