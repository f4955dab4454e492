#pragma once
// Workbench to-dos and company summaries.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavrino {

// To-do types kept in local_todos ("declare" is always 0 and never stored).
namespace todo_type {
inline constexpr const char* kPosting = "posting";
inline constexpr const char* kAudit = "audit";
inline constexpr const char* kDeclare = "declare";
}  // namespace todo_type

struct WorkbenchTodoRow {
    std::string tax_id;
    std::string company_name;
    std::string todo_type;
    int64_t count = 0;
};

// A company without its secrets, as the agent's company list answers with it.
struct CompanySummary {
    std::string company_name;
    std::string tax_id;
    std::string tax_type;
    std::string company_person;
    std::string company_industry;
    std::string accounting_standard;
    std::string enable_period;
    bool is_zero_package = false;
    bool has_legal_id = false;
    bool has_legal_mobile = false;

    // Keys in field order.
    nlohmann::ordered_json toJson() const;
};

// Optional filters of listCompanySummaries beyond the five positional ones.
struct CompanySummaryFilter {
    std::optional<std::string> taxId = std::nullopt;
    std::optional<std::string> companyPerson = std::nullopt;
    std::optional<std::string> enablePeriod = std::nullopt;
    std::optional<int64_t> isZero = std::nullopt;
    bool missingTaxType = false;
    bool missingIndustry = false;
    bool missingStandard = false;
    bool missingPerson = false;
};

// A company with its state in one period.
struct CompanyStatusSummary {
    CompanySummary company;
    std::string period;
    bool closed = false;
    std::string closed_at;
    int64_t unaudited_count = 0;
    int64_t pending_posting_count = 0;
    int64_t voucher_count = 0;
    bool has_unaudited = false;
    bool has_pending_posting = false;

    // The company's keys followed by these, in field order.
    nlohmann::ordered_json toJson() const;
};

}  // namespace tavrino
