#pragma once
// The stored forms of the posting task cache, shared by the cache and the posting import.
#include <string>
#include <vector>

#include "local/sqlite.h"
#include "models/posting_task.h"
#include "util/json.h"

namespace tavrino::posting_cache {

// Every column of local_posting_tasks, in the order postingTaskRow reads them.
inline constexpr const char* kColumns =
    "posting_id, remote_id, tax_id, status, summary, error_msg, balanced, entries_json, period, "
    "local_voucher_id, updated_at, source_file_path, source_file_name, file_hash, bank_flows_json, user_ask";

// entries_json: a JSON array of PostingEntry::toJson objects.
std::string entriesJson(const std::vector<PostingEntry>& entries);
// bank_flows_json: a JSON array of BankFlowTxHint::toJson objects.
std::string bankFlowsJson(const std::vector<BankFlowTxHint>& flows);
// The current row of a statement that selected kColumns, as a map from column name to value
// (NULL as null, integers as numbers, texts as texts).
Json postingTaskRow(const sql::Statement& st);

}  // namespace tavrino::posting_cache
