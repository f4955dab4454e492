#pragma once
// The Qt-free rules of the local agent executor (the executor itself lives with the bridge):
// tagging a tool's result with its name and an error code, the unknown-tool and posting-file
// answers, the check_context tool, and the two texts the executor's tools share (`_emptyData`,
// `_periodZh`).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/agent_step_result.h"
#include "models/company.h"

namespace tavrino {

class AgentExecutorCore {
public:
    explicit AgentExecutorCore(std::string question) : question_(std::move(question)) {}

    // The job's user_ask; quoted by _emptyData and handed to the check and query tools.
    const std::string& question() const { return question_; }

    // The no-data sentence quoting the question (the query tool's rule).
    std::string _emptyData(std::string_view detail) const;
    // "2024-03" -> "2024年3月"; any other text trimmed; blank -> "本期".
    static std::string _periodZh(std::string_view period);

    // Adds "tool" to the summary (unless it has one) and, to a failure without a code, the code
    // of its kind: "cancelled", the one its missing items name, else "exec_failed". A blank tool
    // leaves the result as it is.
    static AgentStepLocalResult _tagged(const AgentStepLocalResult& result, std::string_view tool);
    // First match wins: 企业/属期 -> missing_context, 花名册/证件 -> missing_roster,
    // 账本/报表 -> missing_reports, 文件 -> missing_file, else exec_failed.
    static std::string _errorCodeFromMissing(const std::vector<std::string>& missing);

    // Whether the job has a company and a period, and which; reads no books (the executor then
    // holds them to the writing tools' check before it answers).
    static AgentStepLocalResult _checkContext(const std::optional<CompanyItem>& company, std::string_view period);
    // The desktop has no local posting executor.
    static AgentStepLocalResult _postingFile();
    // Untagged: the service gets no error code for a tool it named wrongly.
    static AgentStepLocalResult unknownTool(std::string_view tool, std::string_view stepType);
    // The answer of a company-bound tool without company.
    static AgentStepLocalResult noCompany();

private:
    std::string question_;
};

}  // namespace tavrino
