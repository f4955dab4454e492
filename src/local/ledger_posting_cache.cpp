// Posting task cache: the local copy of smart-posting tasks that are not yet in the books.
#include <algorithm>

#include "local/ledger_company_month.h"
#include "local/ledger_posting_cache_internal.h"
#include "local/local_ledger.h"
#include "util/clock.h"
#include "util/date_rule.h"
#include "util/errors.h"
#include "util/number_text.h"
#include "util/text.h"

namespace tavrino {

namespace posting_cache {

// Serialises each entry through its own toJson into one compact array, the form storedList reads
// back.
std::string entriesJson(const std::vector<PostingEntry>& entries) {
    Json arr = Json::array();
    for (const auto& e : entries) arr.push_back(e.toJson());
    return dumpCompact(arr);
}

std::string bankFlowsJson(const std::vector<BankFlowTxHint>& flows) {
    Json arr = Json::array();
    for (const auto& f : flows) arr.push_back(f.toJson());
    return dumpCompact(arr);
}

// Each column's type is found by probing. NULL becomes null. A value whose integer reading prints
// back as the same text becomes an integer, and any other number becomes a real. A column whose
// integer read throws RecordFormatError stays text.
Json postingTaskRow(const sql::Statement& st) {
    Json row = Json::object();
    for (int c = 0; c < st.columnCount(); ++c) {
        const std::string name = st.columnName(c);
        if (st.isNull(c)) {
            row[name] = nullptr;
            continue;
        }
        std::string text = st.text(c);
        try {
            // Integers keep their value, reals theirs; a text column throws and stays text.
            const int64_t v = st.int64(c);
            // An integer 3 prints back as "3" and stays 3. A real such as 2.5 does not print back
            // as its integer reading, so it is stored as a real.
            if (std::to_string(v) == text) {
                row[name] = v;
            } else {
                row[name] = st.real(c);
            }
            continue;
        } catch (const RecordFormatError&) {
        }
        row[name] = std::move(text);
    }
    return row;
}

}  // namespace posting_cache

namespace {

using posting_cache::kColumns;

// An integer column of a cached row: numbers truncate, integer texts are read, the rest is def.
int64_t rowInt(const Json& row, const char* key, int64_t def = 0) {
    // A missing key or null gives def. A float is truncated, so 2.9 gives 2. A string is parsed
    // and falls back to def when unreadable. Booleans, arrays and objects give def.
    auto it = row.find(key);
    if (it == row.end() || it->is_null()) return def;
    if (it->is_number()) return it->is_number_float() ? static_cast<int64_t>(it->get<double>()) : it->get<int64_t>();
    if (it->is_string()) return parseInt64(it->get_ref<const std::string&>()).value_or(def);
    return def;
}

// A missing key reads as empty text; any other value goes through jsonValueText.
std::string cacheRowText(const Json& row, const char* key) {
    auto it = row.find(key);
    return it == row.end() ? std::string() : jsonValueText(*it);
}

// A stored JSON array read back element by element; anything malformed gives an empty list,
// never a partial one.
template <class T>
std::vector<T> storedList(const Json& row, const char* key) {
    // Blank text and "[]" give an empty list at once. Non-object elements are skipped rather than
    // refused. A RecordFormatError from any fromJson discards the elements already read.
    const std::string text = trim(cacheRowText(row, key));
    if (text.empty() || text == "[]") return {};
    const auto parsed = parseJson(text);
    if (!parsed || !parsed->is_array()) return {};
    std::vector<T> out;
    try {
        for (const auto& el : *parsed)
            if (el.is_object()) out.push_back(T::fromJson(el));
    } catch (const RecordFormatError&) {
        return {};
    }
    return out;
}

// Only a numeric value equal to 1 counts. Zero, other numbers, NULL and text give false.
bool holdsOne(const sql::Statement& st, int col) {
    if (st.isNull(col)) return false;
    try {
        return st.real(col) == 1.0;
    } catch (const RecordFormatError&) {
        return false;  // a text is no number
    }
}

// Each stepped row is typed by postingTaskRow and then mapped to a task. The statement must
// therefore select the columns _postingDetailFromLocalRow reads, which are those of kColumns.
std::vector<PostingTaskDetail> readTasks(sql::Statement& st) {
    std::vector<PostingTaskDetail> out;
    while (st.step()) out.push_back(LocalLedger::_postingDetailFromLocalRow(posting_cache::postingTaskRow(st)));
    return out;
}

}  // namespace

// Records or refreshes the cached row for a task's source document. A blank posting id does
// nothing. A non-blank period must be a readable month, or requireMonth throws before the database
// is touched. The hash is trimmed and lowercased so that later comparisons ignore case.
void LocalLedger::savePostingSourceFile(const std::string& fileName, const std::string& filePath,
                                        const std::string& postingId, const std::string& taxId,
                                        const PostingSourceFileOptions& options) {
    const std::string id = trim(postingId);
    if (id.empty()) return;
    const std::string hash = asciiLower(trim(options.fileHash));
    const std::string ask = trim(options.userAsk);
    const std::string period = isBlank(options.period) ? std::string() : requireMonth(options.period, kInvalidMonth);
    // A call without a document (a retry, a failed archive) leaves the stored one linked.
    const bool keepDocument = trim(filePath).empty();
    auto& d = db();

    // The task row and the linked voucher's attachment change together.
    sql::Transaction tx(d);
    const std::string now = nowIso();
    auto read = d.prepare(
        "SELECT remote_id, file_hash, user_ask, local_voucher_id FROM local_posting_tasks WHERE posting_id = ? LIMIT 1");
    read.bind(1, id);
    // With no row yet, a fresh row is inserted and nothing else changes. It takes the given status
    // (pending by default), an empty entry list and no linked voucher.
    if (!read.step()) {
        d.prepare(
             "INSERT INTO local_posting_tasks (posting_id, remote_id, tax_id, status, summary, error_msg, balanced, "
             "entries_json, period, local_voucher_id, source_file_path, source_file_name, file_hash, user_ask, "
             "updated_at) VALUES (?, ?, ?, ?, '', '', 0, '[]', ?, NULL, ?, ?, ?, ?, ?)")
            .bindAll(id, options.remoteId, trim(taxId), options.status.value_or(kPostingPending), period, filePath,
                     fileName, hash, ask, now)
            .exec();
        tx.commit();
        return;
    }
    const int64_t storedRemote = read.int64(0, 0);
    const std::string storedHash = read.text(1);
    const std::string storedAsk = read.text(2);
    const int64_t linkedVoucher = read.int64(3, 0);
    // The read statement is reset before the update runs on the same connection.
    read.reset();

    // A blank new value falls back to the stored one, and a remote id below 1 keeps the stored id.
    // remote_id is always rewritten, with the stored value when none is given.
    const std::string useHash = hash.empty() ? storedHash : hash;
    const int64_t useRemote = options.remoteId < 1 ? storedRemote : options.remoteId;
    const std::string useAsk = ask.empty() ? storedAsk : ask;
    const bool hasStatus = options.status.has_value();
    // An explicit status other than failed clears the stored error. No status, or the failed
    // status, keeps it.
    const bool clearError = hasStatus && *options.status != kPostingFailed;
    // Each CASE tests either a flag bound as 0 or 1, or a text compared with ''. When keepDocument
    // is 1, the stored path and name stay. A blank period leaves the stored period.
    d.prepare(
         "UPDATE local_posting_tasks SET "
         "source_file_path = CASE WHEN ? THEN source_file_path ELSE ? END, "
         "source_file_name = CASE WHEN ? THEN source_file_name ELSE ? END, remote_id = ?, "
         "status = CASE WHEN ? THEN ? ELSE status END, "
         "error_msg = CASE WHEN ? THEN '' ELSE error_msg END, "
         "file_hash = CASE WHEN ? <> '' THEN ? ELSE file_hash END, "
         "user_ask = CASE WHEN ? <> '' THEN ? ELSE user_ask END, "
         "period = CASE WHEN ? <> '' THEN ? ELSE period END, "
         "updated_at = ? WHERE posting_id = ?")
        .bindAll(int64_t{keepDocument}, filePath, int64_t{keepDocument}, fileName, useRemote, int64_t{hasStatus},
                 options.status.value_or(0), int64_t{clearError}, useHash, useHash, useAsk, useAsk, period, period, now,
                 id)
        .exec();
    // The voucher's attachment changes only when a voucher is linked (id at least 1) and a new
    // document was given.
    if (linkedVoucher >= 1 && !keepDocument) {
        d.prepare("UPDATE local_vouchers SET attachment_path = ?, attachment_name = ? WHERE id = ?")
            .bindAll(filePath, fileName, linkedVoucher)
            .exec();
    }
    tx.commit();
}

// Status 3 is excluded from the duplicate-hash check and stays in the active listing, so the row
// remains cached with its message. A blank id does nothing.
void LocalLedger::markPostingTaskFailedLocally(const std::string& message, const std::string& postingId) {
    const std::string id = trim(postingId);
    if (id.empty()) return;
    // Clearing the hash lets the same document be uploaded again.
    db().prepare("UPDATE local_posting_tasks SET status = 3, error_msg = ?, file_hash = '', updated_at = ? "
                 "WHERE posting_id = ?")
        .bindAll(message, nowIso(), id)
        .exec();
}

// True only when a task of the same company with status 0 or 1 already holds this hash. Both sides
// are trimmed and compared in lower case, and blank stored hashes never match. A blank tax id or
// hash answers false.
bool LocalLedger::existsPostingFileHash(const std::string& fileHash, const std::string& taxId) {
    const std::string tax = trim(taxId);
    const std::string hash = asciiLower(trim(fileHash));
    if (tax.empty() || hash.empty()) return false;
    auto st = db().prepare(
        "SELECT 1 FROM local_posting_tasks WHERE tax_id = ? AND lower(trim(file_hash)) = ? "
        "AND trim(file_hash) <> '' AND status IN (0, 1) LIMIT 1");
    st.bindAll(tax, hash);
    return st.step();
}

// Returns nullopt when no row exists for the id. The id is used as given, untrimmed.
std::optional<int64_t> LocalLedger::localVoucherIdOf(const std::string& postingId) {
    auto st = db().prepare("SELECT local_voucher_id FROM local_posting_tasks WHERE posting_id = ? LIMIT 1");
    st.bind(1, postingId);
    if (!st.step()) return std::nullopt;
    return st.optInt64(0);
}

// Labels take the form word-number: a voucher with a blank word and number 12 gives the default
// word followed by "-12". A voucher matches by its exact posting id, by that id followed by "#"
// and a group, or by being the voucher the cache links. Trashed vouchers are left out, and each
// voucher is listed once, in id order.
std::vector<std::string> LocalLedger::postingVoucherLabels(const std::string& postingId) {
    if (isBlank(postingId)) return {};
    // The "#" suffix compared as plain text, so that "%" or "_" in a service id match only themselves.
    const std::string prefix = postingId + "#";
    auto st = db().prepare(
        "SELECT CASE WHEN trim(IFNULL(voucher_word, '')) = '' THEN '记' ELSE voucher_word END, voucher_no "
        "FROM local_vouchers WHERE IFNULL(deleted_at, '') = '' AND (posting_id = ? "
        "OR substr(posting_id, 1, length(?)) = ? "
        "OR id = (SELECT local_voucher_id FROM local_posting_tasks WHERE posting_id = ? LIMIT 1)) ORDER BY id");
    st.bindAll(postingId, prefix, prefix, postingId);
    std::vector<std::string> out;
    while (st.step()) out.push_back(st.text(0) + "-" + std::to_string(st.int64(1)));
    return out;
}

// Returns nullopt when the trimmed id has no cached row. Tax id and period are trimmed; the file
// fields come back as stored.
std::optional<LocalPostingTaskOrigin> LocalLedger::localPostingTaskOrigin(const std::string& postingId) {
    auto st = db().prepare(
        "SELECT tax_id, period, source_file_path, source_file_name, file_hash FROM local_posting_tasks "
        "WHERE posting_id = ? LIMIT 1");
    st.bind(1, trim(postingId));
    if (!st.step()) return std::nullopt;
    LocalPostingTaskOrigin o;
    o.taxId = trim(st.text(0));
    o.period = trim(st.text(1));
    o.sourceFilePath = st.text(2);
    o.sourceFileName = st.text(3);
    o.fileHash = st.text(4);
    return o;
}

// Listing also prunes. Rows of imported tasks are deleted first, for the given company, or for
// every company when the tax id is blank or absent. The remaining rows come newest first.
std::vector<PostingTaskDetail> LocalLedger::listActiveLocalPostingTasks(const std::optional<std::string>& taxId) {
    const std::string tax = trim(taxId.value_or(""));
    auto& d = db();
    // A succeeded task leaves the cache only once its import went through (the row is linked,
    // also with 0 for an import that wrote bank flows only). A succeeded task whose import
    // failed stays listed so that it can be imported again.
    const std::string imported = "status = 2 AND local_voucher_id IS NOT NULL";
    const std::string shown = "(status IN (0, 1, 3) OR (status = 2 AND local_voucher_id IS NULL))";
    const std::string select = std::string("SELECT ") + kColumns + " FROM local_posting_tasks WHERE ";
    if (!tax.empty()) {
        d.prepare("DELETE FROM local_posting_tasks WHERE tax_id = ? AND " + imported).bind(1, tax).exec();
        auto st = d.prepare(select + "tax_id = ? AND " + shown + " ORDER BY updated_at DESC");
        st.bind(1, tax);
        return readTasks(st);
    }
    d.exec("DELETE FROM local_posting_tasks WHERE " + imported);
    auto st = d.prepare(select + shown + " ORDER BY updated_at DESC");
    return readTasks(st);
}

// Missing or unreadable fields take their defaults, 0 or empty. balanced is true only for a
// numeric 1.
PostingTaskDetail LocalLedger::_postingDetailFromLocalRow(const Json& row) {
    PostingTaskDetail t;
    t.id = rowInt(row, "remote_id");
    t.posting_id = cacheRowText(row, "posting_id");
    t.tax_id = cacheRowText(row, "tax_id");
    t.status = rowInt(row, "status");
    const auto b = row.find("balanced");
    t.balanced = b != row.end() && b->is_number() && b->get<double>() == 1.0;
    t.error_msg = cacheRowText(row, "error_msg");
    t.entries = storedList<PostingEntry>(row, "entries_json");
    t.summary = cacheRowText(row, "summary");
    // The cache keeps neither the document type nor the open-item and asset hints.
    t.bank_flows = storedList<BankFlowTxHint>(row, "bank_flows_json");
    return t;
}

// Only the company filter is required. A blank period, an absent status or a blank keyword adds no
// clause. The keyword is tested against the summary, the error, the file name and the posting id.
std::vector<Json> LocalLedger::listLocalPostingTaskSummaries(const std::string& taxId, int64_t limit,
                                                             const std::optional<std::string>& period,
                                                             std::optional<int64_t> status, const std::string& keyword) {
    auto& d = db();
    std::string where = "tax_id = ?";
    const std::string p = trim(period.value_or(""));
    const std::string kw = trim(keyword);
    if (!p.empty()) where += " AND period = ?";
    if (status) where += " AND status = ?";
    if (!kw.empty())
        where +=
            " AND (summary LIKE ? ESCAPE '\\' OR error_msg LIKE ? ESCAPE '\\' OR source_file_name LIKE ? ESCAPE '\\' "
            "OR posting_id LIKE ? ESCAPE '\\')";
    auto st = d.prepare(
        "SELECT posting_id, status, summary, error_msg, balanced, period, source_file_name, source_file_path, "
        "updated_at FROM local_posting_tasks WHERE " +
        where + " ORDER BY updated_at DESC LIMIT ?");
    // Bindings follow the WHERE clauses in order, and the keyword pattern fills all four of its
    // placeholders.
    int i = 0;
    st.bind(++i, trim(taxId));
    if (!p.empty()) st.bind(++i, p);
    if (status) st.bind(++i, *status);
    if (!kw.empty()) {
        const std::string pattern = "%" + escapeLike(kw) + "%";
        for (int k = 0; k < 4; ++k) st.bind(++i, pattern);
    }
    // The limit is clamped to 1..50, as in the opening-balance listing.
    st.bind(++i, std::clamp<int64_t>(limit, 1, 50));

    std::vector<Json> out;
    while (st.step()) {
        Json m = Json::object();
        m["posting_id"] = st.text(0);
        // A NULL status reads as 0.
        m["status"] = st.isNull(1) ? int64_t{0} : st.int64(1);
        m["summary"] = st.text(2);
        m["error_msg"] = st.text(3);
        m["balanced"] = holdsOne(st, 4);
        m["period"] = st.text(5);
        m["source_file_name"] = st.text(6);
        // Only whether a path is stored is reported, not the path itself.
        m["has_source_file"] = !trim(st.text(7)).empty();
        m["updated_at"] = st.text(8);
        out.push_back(std::move(m));
    }
    return out;
}

// Drops only the cached row; vouchers and other book rows are untouched. A blank id does nothing.
void LocalLedger::discardLocalPostingTask(const std::string& postingId) {
    const std::string id = trim(postingId);
    if (id.empty()) return;
    db().prepare("DELETE FROM local_posting_tasks WHERE posting_id = ?").bind(1, id).exec();
}

// Only the message and the time change. The status stays, so a succeeded task without a linked
// voucher remains listed for another import.
void LocalLedger::_recordPostingImportFailure(const std::string& postingId, const std::string& message) {
    const std::string id = trim(postingId);
    if (id.empty()) return;
    db().prepare("UPDATE local_posting_tasks SET error_msg = ?, updated_at = ? WHERE posting_id = ?")
        .bindAll(message, nowIso(), id)
        .exec();
}

}  // namespace tavrino
