#pragma once
// Smart-posting task records: one task of the posting service with its proposed voucher lines
// and the hints for open items, bank transactions and fixed assets.
//
// The readers take the service's JSON object (nlohmann::ordered_json; include util/json.h to
// build or inspect one) and throw RecordFormatError when a key that must hold an array or a
// number holds something else. Non-object array elements are skipped; unreadable hint amounts
// read as 0.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tavrino {

// Task status codes shared by the service, the local cache and the import.
enum PostingStatus : int64_t {
    kPostingPending = 0,
    kPostingProcessing = 1,
    kPostingSucceeded = 2,
    kPostingFailed = 3,
};

// One proposed voucher line. `amount` is kept exactly as the service sent it.
struct PostingEntry {
    std::string class_id;
    std::string class_name;  // levels joined by "-"
    int64_t class_side = 0;  // 0 debit, any other value credit
    std::string amount;
    std::string resume;
    std::string date_record;    // normally YYYY-MM-DD; may be shorter or empty
    std::string voucher_group;  // lines with the same name form one voucher; "" = default voucher

    static PostingEntry fromJson(const nlohmann::ordered_json& map);
    // The seven keys in the order the local task cache stores them.
    nlohmann::ordered_json toJson() const;
    bool operator==(const PostingEntry&) const = default;
};

// One proposed open item awaiting write-off.
struct PostingOpenItemHint {
    std::string item_type;
    std::string class_id;
    std::string class_name;
    double amount = 0;
    std::string period;
    std::string resume;

    static PostingOpenItemHint fromJson(const nlohmann::ordered_json& map);
    bool operator==(const PostingOpenItemHint&) const = default;
};

// One proposed fixed asset.
struct PostingFixedAssetHint {
    std::string name;                  // trimmed
    std::string category_id = "other";  // trimmed, never empty
    double original_value = 0;
    int64_t useful_years = 0;  // 0 when not given
    std::string class_id;
    std::string class_name;
    std::string resume;

    static PostingFixedAssetHint fromJson(const nlohmann::ordered_json& map);
    bool operator==(const PostingFixedAssetHint&) const = default;
};

// One transaction of a bank statement.
struct BankFlowTxHint {
    std::string group;  // voucher group that books it (an entry's voucher_group)
    std::string trade_date;
    int64_t direction = 2;  // 1 money in, 2 money out
    double amount = 0;
    std::string counterpart;
    std::string resume;
    std::string account_no;
    std::string tx_type;
    std::string match_type;
    bool skip_posting = false;  // no voucher line: settled by write-off against an open item
    bool need_accrue = false;

    static BankFlowTxHint fromJson(const nlohmann::ordered_json& map);
    // Eleven keys; fromJson reads it back to an equal hint.
    nlohmann::ordered_json toJson() const;
    bool operator==(const BankFlowTxHint&) const = default;
};

// One smart-posting task.
struct PostingTaskDetail {
    int64_t id = 0;          // the service's numeric id
    std::string posting_id;  // the service's id as text; where empty, the decimal text of `id` is used
    std::string tax_id;
    int64_t status = kPostingPending;
    bool balanced = false;
    std::string error_msg;
    std::vector<PostingEntry> entries;
    std::string summary;
    std::string biz_type;
    std::string doc_type;
    std::vector<PostingOpenItemHint> open_items;
    std::vector<BankFlowTxHint> bank_flows;
    std::vector<PostingFixedAssetHint> fixed_assets;

    // `map` must be a JSON object; anything else is a RecordFormatError.
    static PostingTaskDetail fromJson(const nlohmann::ordered_json& map);

    // `posting_id`, or the decimal text of `id` when that is empty.
    std::string postingKey() const;
    bool isBankFlow() const;
    std::string docTypeLabel() const;
    bool operator==(const PostingTaskDetail&) const = default;
};

// Named options of LocalLedger::savePostingSourceFile. Set the fields by assignment: g++ 12
// warns (-Wmissing-field-initializers) on designated initializers that leave some out.
struct PostingSourceFileOptions {
    std::string fileHash;                // content hash; stored trimmed and lower-cased
    int64_t remoteId = 0;                // the service's numeric id; below 1 keeps the stored one
    std::optional<int64_t> status;       // absent leaves the stored status
    std::string userAsk;                 // the user's request, trimmed
    std::string period;                  // the period the task is booked in; blank keeps the stored one
};

// What the local books remember of where a task came from.
struct LocalPostingTaskOrigin {
    std::string taxId;
    std::string period;  // may be empty (rows written before the period was kept)
    std::string sourceFilePath;
    std::string sourceFileName;
    std::string fileHash;
};

}  // namespace tavrino
