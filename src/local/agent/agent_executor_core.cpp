/*
 * Executor rules that need no UI: tagging a tool's result with its name and an error code, the
 * context check, and fixed refusals. `_emptyData` and `_periodZh` delegate to agent_common.
 * `_periodZh` here converts only an exact YYYY-MM text; it returns any other text trimmed, and 本期
 * for a blank one.
 */
#include "local/agent/agent_executor_core.h"

#include "local/agent/agent_common.h"
#include "util/text.h"

namespace tavrino {
namespace {

// A strict shape test: exactly 7 bytes, four ASCII digits, '-', then two ASCII digits. The month's
// range is not checked, so "2024-13" passes.
bool isYearMonth(std::string_view p) {
    return p.size() == 7 && isAsciiDigits(p.substr(0, 4)) && p[4] == '-' && isAsciiDigits(p.substr(5, 2));
}

}  // namespace

std::string AgentExecutorCore::_emptyData(std::string_view detail) const {
    return agent::_emptyForAsk(question_, detail);
}

std::string AgentExecutorCore::_periodZh(std::string_view period) {
    const std::string p = trim(period);
    if (p.empty()) return "本期";
    return isYearMonth(p) ? agent::_periodZh(p) : p;
}

std::string AgentExecutorCore::_errorCodeFromMissing(const std::vector<std::string>& missing) {
    std::string joined;
    // The items are joined with commas so that one substring test covers all of them. When several
    // kinds are missing, the order of the checks below decides the code.
    for (const auto& m : missing) joined += (joined.empty() ? "" : ",") + m;
    if (contains(joined, "企业") || contains(joined, "属期")) return "missing_context";
    if (contains(joined, "花名册") || contains(joined, "证件")) return "missing_roster";
    if (contains(joined, "账本") || contains(joined, "报表")) return "missing_reports";
    if (contains(joined, "文件")) return "missing_file";
    return "exec_failed";
}

AgentStepLocalResult AgentExecutorCore::_tagged(const AgentStepLocalResult& result, std::string_view tool) {
    if (isBlank(tool)) return result;
    Json summary = result.summary();
    // A cancelled result carries nothing else (the record refuses more); the bridge cancels the
    // job instead of posting it, so its name would never reach the service anyway.
    if (!summary.contains("tool") && !result.cancelled()) summary["tool"] = std::string(tool);
    // An existing error code is kept. Only a failure without a code gets a derived one, and a
    // success keeps whatever code it has, possibly an empty one.
    std::string code = result.errorCode();
    if (!result.ok() && code.empty()) {
        if (result.cancelled()) code = "cancelled";
        else if (!result.missing().empty()) code = _errorCodeFromMissing(result.missing());
        else code = "exec_failed";
    }
    return {result.ok(), result.message(), result.missing(), std::move(summary), result.cancelled(), std::move(code)};
}

AgentStepLocalResult AgentExecutorCore::_checkContext(const std::optional<CompanyItem>& company,
                                                      std::string_view period) {
    std::vector<std::string> missing;
    // A company with a blank tax_id counts as no company. A missing company and a missing period
    // are reported together.
    if (!company || isBlank(company->tax_id)) missing.emplace_back("企业");
    if (isBlank(period)) missing.emplace_back("属期");
    if (!missing.empty()) return {false, "上下文不完整", std::move(missing), Json::object(), false, {}};
    Json summary = Json::object();
    summary["tax_id"] = company->tax_id;
    summary["company_name"] = company->company_name;
    summary["period"] = std::string(period);
    return AgentStepLocalResult::answer(
        "当前企业：" + company->company_name + "（税号 " + company->tax_id + "），属期 " + std::string(period),
        std::move(summary));
}

AgentStepLocalResult AgentExecutorCore::_postingFile() {
    return AgentStepLocalResult::refusal("本地分录执行器未就绪");
}

AgentStepLocalResult AgentExecutorCore::unknownTool(std::string_view tool, std::string_view stepType) {
    return AgentStepLocalResult::refusal("未知本地工具: " + agent::capEcho(tool) + " (" + agent::capEcho(stepType) + ")");
}

AgentStepLocalResult AgentExecutorCore::noCompany() {
    return {false, "未选择企业", {"企业"}, Json::object(), false, {}};
}

}  // namespace tavrino
