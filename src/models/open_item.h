#pragma once
// Open items, bank flows and write-off results.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavrino {

namespace sql {
class Statement;
}

// Item-type codes of open items (and of bank flows' match_type).
namespace open_item_type {
inline constexpr const char* kPayrollNet = "payroll_net";
inline constexpr const char* kSiPersonal = "si_personal";
inline constexpr const char* kIit = "iit";
inline constexpr const char* kSiCompany = "si_company";
inline constexpr const char* kVat = "vat";
inline constexpr const char* kStamp = "stamp";
inline constexpr const char* kUrban = "urban";
inline constexpr const char* kSurcharge = "surcharge";
inline constexpr const char* kCit = "cit";
inline constexpr const char* kOtherTax = "other_tax";
inline constexpr const char* kTaxFine = "tax_fine";
inline constexpr const char* kLateFee = "late_fee";
// A tax payment that may cover several taxes (bank flows only).
inline constexpr const char* kTaxFee = "tax_fee";
}  // namespace open_item_type

// Label of an item-type code (exact, case-sensitive); an unknown code is its own label.
std::string openItemTypeLabel(std::string_view code);
// The label of a known item-type code; none for any other code (tax_fee among them).
std::optional<std::string> knownOpenItemTypeLabel(std::string_view code);

// One row of local_open_items: an amount that a later bank payment is to settle.
struct OpenItem {
    int64_t id = 0;
    std::string tax_id;
    std::string item_type;
    std::string class_id;  // subject a write-off debits
    std::string class_name;
    double amount = 0;
    double remaining = 0;
    std::string period;
    std::string expect_pay_period;
    std::string source_posting_id;
    std::optional<int64_t> source_voucher_id;
    int64_t status = 0;  // 0 open, 1 partly written off, 2 written off
    std::string counterpart;
    std::string resume;
    std::string created_at;

    // Unsettled: status not 2 and more than 0.009 remaining.
    bool isUnsettled() const { return status != 2 && remaining > 0.009; }
    std::string typeLabel() const { return openItemTypeLabel(item_type); }

    // From a map of column name to value, or the current row of a statement; the id must be
    // present (RecordFormatError otherwise).
    static OpenItem fromRow(const nlohmann::ordered_json& row);
    static OpenItem fromRow(const sql::Statement& row);
};

// One row of local_bank_flows: a transaction of a company's bank account.
struct BankFlowItem {
    int64_t id = 0;
    std::string tax_id;
    std::string trade_date;
    int64_t direction = 2;  // 1 money in, 2 money out
    double amount = 0;
    double balance = 0;
    std::string counterpart;
    std::string resume;
    std::string account_no;
    std::optional<int64_t> voucher_id;
    std::string match_type;
    bool need_accrue = false;
    std::string source_posting_id;

    // Linked: settled by a voucher (voucher_id present and at least 1).
    bool isLinked() const { return voucher_id && *voucher_id >= 1; }

    // Same reading rules as OpenItem; need_accrue is true only for the integer 1.
    static BankFlowItem fromRow(const nlohmann::ordered_json& row);
    static BankFlowItem fromRow(const sql::Statement& row);
};

// A subject as a write-off voucher line names it: a bank subject, an expense or a payable.
struct SubjectCodeName {
    std::string class_id;
    std::string class_name;
    bool operator==(const SubjectCodeName&) const = default;
};

// What committed write-offs have applied of one flow so far.
struct BankFlowApplied {
    double amount = 0;
    std::optional<int64_t> lastVoucherId;
};

struct WriteOffResult {
    int64_t voucherId = 0;
    std::string message;  // "已核销并生成凭证 记-" + number
};

struct AutoWriteOffResult {
    int64_t writtenOff = 0;             // flows settled by the run
    std::vector<std::string> failures;  // "流水#<id>: <message>" per failed flow
};

struct OpenItemMatchCandidate {
    OpenItem item;
    int64_t score = 0;
    std::string reasons;  // reason phrases joined by "；"
};

}  // namespace tavrino
