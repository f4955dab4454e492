// Vouchers: reading, numbering, manual vouchers, edits and the system-voucher writer.
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "local/ledger_company_month.h"
#include "local/ledger_vouchers_internal.h"
#include "local/like_keyword.h"
#include "local/local_ledger.h"
#include "util/clock.h"
#include "util/date_rule.h"
#include "util/errors.h"
#include "util/json.h"
#include "util/number_text.h"
#include "util/text.h"

namespace tavrino {
namespace {

// WHERE clause of a voucher query with its bound values, in order.
struct VoucherFilter {
    std::string where;
    std::vector<std::string> args;
    // The leading conditions that the (tax_id, period) index answers alone, and their values: a
    // count over them bounds the listing without reading a voucher row.
    std::string indexedWhere;
    size_t indexedArgs = 0;

    void add(std::string cond) {
        where += where.empty() ? " WHERE " : " AND ";
        where += cond;
    }
    // A condition on tax_id or period only, added before any other.
    void addIndexed(std::string cond) {
        add(cond);
        indexedWhere = where;
        indexedArgs = args.size();
    }
    void bind(sql::Statement& st) const {
        int i = 0;
        for (const auto& a : args) st.bind(++i, a);
    }
};

// The two listings and their orders. The live one is sorted here, after the keyword has dropped
// what it does not find: sorting a year of vouchers in SQL costs more than reading them.
enum class Listing { live, trash };
constexpr const char* kLiveOrder = "period DESC, voucher_no DESC, id DESC";

// tavrino_voucher_keyword(keyword, resume, date_record, posting_id, period, voucher_no, voucher_word):
// whether the keyword is in the summary, date, posting id, period, number or shown number
// (记-3), as LIKE '%keyword%' on each would say. The number and the shown number are read the
// way CAST(voucher_no AS TEXT) and voucher_word || '-' || voucher_no write them, whatever type
// is stored; a missing word or number leaves no shown number. A BLOB summary, date, posting id
// or period never matches, as with this build's LIKE. Run inside the query, so that only the
// rows found are read out.
constexpr const char* kKeywordFunction = "tavrino_voucher_keyword";

void voucherKeyword(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto* keyword = static_cast<const LikeKeyword*>(sqlite3_get_auxdata(ctx, 0));
    if (!keyword) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        auto* made = new LikeKeyword(std::string_view(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(argv[0]))));
        sqlite3_set_auxdata(ctx, 0, made, [](void* k) { delete static_cast<LikeKeyword*>(k); });
        keyword = static_cast<const LikeKeyword*>(sqlite3_get_auxdata(ctx, 0));
        if (!keyword) {  // not kept (out of memory): freed already
            sqlite3_result_error_nomem(ctx);
            return;
        }
    }
    bool found = false;
    for (int i = 1; i <= 4 && !found; ++i)
        found = sqlite3_value_type(argv[i]) != SQLITE_BLOB && keyword->matches(sqlite3_value_text(argv[i]));
    if (!found) {
        const unsigned char* no = sqlite3_value_text(argv[5]);
        const unsigned char* word = sqlite3_value_text(argv[6]);
        found = keyword->matches(no);
        if (!found && no && word) {
            // Joined whole, then read up to its first NUL as LIKE reads it.
            std::string shown(reinterpret_cast<const char*>(word), static_cast<size_t>(sqlite3_value_bytes(argv[6])));
            shown += '-';
            shown += reinterpret_cast<const char*>(no);
            found = keyword->matches(shown.c_str());
        }
    }
    sqlite3_result_int(ctx, found ? 1 : 0);
}

void registerKeywordFunction(sql::Database& db) {
    const int rc = sqlite3_create_function_v2(db.handle(), kKeywordFunction, 7,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr,
                                              voucherKeyword, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) db.throwError(rc);
}

// tavrino_mentions(word, a, b, c): whether a || b || c (NULL read as '') contains word, byte for
// byte, as instr over the joined text says; joined in one kept buffer instead of a new text per
// row, the cost of reading a year of lines.
constexpr const char* kMentionsFunction = "tavrino_mentions";

void mentions(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    const auto piece = [&](int i) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[i]));
        return p ? std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(argv[i]))) : std::string_view();
    };
    thread_local std::string joined;
    joined.clear();
    for (int i = 1; i < argc; ++i) joined += piece(i);
    sqlite3_result_int(ctx, joined.find(piece(0)) != std::string::npos ? 1 : 0);
}

void registerMentionsFunction(sql::Database& db) {
    const int rc = sqlite3_create_function_v2(db.handle(), kMentionsFunction, 4,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr,
                                              mentions, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) db.throwError(rc);
}

// Puts the live listing in kLiveOrder. With every period stored as text and every number as an
// integer the order is plain; any other stored type is ordered by SQLite itself.
void sortLive(sql::Database& db, const VoucherFilter& filter, std::vector<LocalVoucher>& out, bool plain) {
    if (plain) {
        const auto newestFirst = [](const LocalVoucher& a, const LocalVoucher& b) {
            if (a.period != b.period) return a.period > b.period;
            if (a.voucher_no != b.voucher_no) return a.voucher_no > b.voucher_no;
            return a.id > b.id;
        };
        // The period index mostly yields the rows oldest first, numbered as they were stored.
        std::reverse(out.begin(), out.end());
        if (!std::is_sorted(out.begin(), out.end(), newestFirst)) std::sort(out.begin(), out.end(), newestFirst);
        return;
    }
    std::unordered_map<int64_t, size_t> rank;
    auto st = db.prepare("SELECT id FROM local_vouchers" + filter.where + " ORDER BY " + kLiveOrder);
    filter.bind(st);
    while (st.step()) rank.emplace(st.int64(0), rank.size());
    // A voucher another program stored between the two reads goes last.
    const auto place = [&rank](const LocalVoucher& v) {
        const auto it = rank.find(v.id);
        return std::make_pair(it == rank.end() ? rank.size() : it->second, v.id);
    };
    std::sort(out.begin(), out.end(), [&place](const LocalVoucher& a, const LocalVoucher& b) { return place(a) < place(b); });
}

// The vouchers matching `filter` and the trimmed `keyword` (blank: all), without their lines.
std::vector<LocalVoucher> readHeads(sql::Database& db, const VoucherFilter& filter, const std::string& keyword,
                                    Listing listing) {
    std::string text = std::string("SELECT ") + LocalVoucher::kColumns + " FROM local_vouchers" + filter.where;
    if (!keyword.empty()) {
        registerKeywordFunction(db);
        text += std::string(filter.where.empty() ? " WHERE " : " AND ") + kKeywordFunction +
                "(?, resume, date_record, posting_id, period, voucher_no, voucher_word)";
    }
    if (listing == Listing::trash) text += " ORDER BY deleted_at DESC, id DESC";
    auto st = db.prepare(text);
    filter.bind(st);
    if (!keyword.empty()) st.bind(static_cast<int>(filter.args.size()) + 1, keyword);
    sqlite3_stmt* h = st.handle();
    std::vector<LocalVoucher> out;
    // Room for every voucher the index counts, made once: growing the list moves every record
    // read so far into new memory, each page of it touched afresh (a third of a year's search).
    // Untouched room costs no memory.
    if (!filter.indexedWhere.empty()) {
        auto count = db.prepare("SELECT count(*) FROM local_vouchers" + filter.indexedWhere);
        for (size_t i = 0; i < filter.indexedArgs; ++i) count.bind(static_cast<int>(i) + 1, filter.args[i]);
        if (count.step()) out.reserve(static_cast<size_t>(std::max<int64_t>(count.int64(0), 0)));
    }
    bool plain = true;
    while (st.step()) {
        plain = plain && sqlite3_column_type(h, 2) == SQLITE_TEXT && sqlite3_column_type(h, 4) == SQLITE_INTEGER;
        out.push_back(LocalVoucher::fromRow(st));
    }
    if (listing == Listing::live) sortLive(db, filter, out, plain);
    // A keyword finds a part of the counted: the kept answer gives back the room it left.
    if (out.capacity() - out.size() > 4096) out.shrink_to_fit();
    return out;
}

// "a, b" with each column name prefixed: "v.a, v.b".
std::string qualifiedColumns(std::string_view columns, std::string_view prefix) {
    std::string out;
    size_t from = 0;
    while (from <= columns.size()) {
        size_t comma = columns.find(',', from);
        if (comma == std::string_view::npos) comma = columns.size();
        if (!out.empty()) out += ", ";
        out += prefix;
        out += trim(columns.substr(from, comma - from));
        from = comma + 1;
    }
    return out;
}

bool byLine(const LocalVoucherEntry& a, const LocalVoucherEntry& b) {
    return a.line_no != b.line_no ? a.line_no < b.line_no : a.id < b.id;
}

// Adds their lines to vouchers read by readHeads. `filter` selects exactly them when no keyword
// narrowed it; else each voucher's lines are read by its id.
void readLines(sql::Database& db, std::vector<LocalVoucher>& out, const VoucherFilter* filter) {
    if (out.empty()) return;
    if (!filter) {
        auto& st = db.cached(std::string("SELECT ") + LocalVoucherEntry::kColumns +
                             " FROM local_voucher_entries WHERE voucher_id = ?");
        // Left reset however this ends: a kept statement still stepping would hold its read open.
        struct Reset {
            sql::Statement& st;
            ~Reset() { st.reset(); }
        } reset{st};
        for (auto& v : out) {
            st.reset();
            st.bind(1, v.id);
            while (st.step()) v.entries.push_back(LocalVoucherEntry::fromRow(st, v.id));
            if (!std::is_sorted(v.entries.begin(), v.entries.end(), byLine))
                std::sort(v.entries.begin(), v.entries.end(), byLine);
        }
        return;
    }
    std::unordered_map<int64_t, size_t> byId;
    byId.reserve(out.size());
    for (size_t i = 0; i < out.size(); ++i) byId.emplace(out[i].id, i);

    // Lines come through the voucher-id index, each voucher's in id order; sorting them by line
    // number here is cheaper than an ORDER BY over every line of the company.
    auto st = db.prepare(std::string("SELECT voucher_id, ") + LocalVoucherEntry::kColumns +
                         " FROM local_voucher_entries WHERE voucher_id IN (SELECT id FROM local_vouchers" +
                         filter->where + ")");
    filter->bind(st);
    while (st.step()) {
        const int64_t vid = st.int64(0);
        const auto it = byId.find(vid);
        if (it == byId.end()) continue;
        out[it->second].entries.push_back(LocalVoucherEntry::fromRow(st, vid, 1));
    }
    for (auto& v : out)
        if (!std::is_sorted(v.entries.begin(), v.entries.end(), byLine))
            std::sort(v.entries.begin(), v.entries.end(), byLine);
}

// The listing's vouchers, with their lines when asked.
std::vector<LocalVoucher> loadVouchers(sql::Database& db, const VoucherFilter& filter,
                                       const std::optional<std::string>& keyword, Listing listing, bool withLines) {
    const std::string kw = trim(keyword.value_or(""));
    std::vector<LocalVoucher> out = readHeads(db, filter, kw, listing);
    if (withLines) readLines(db, out, kw.empty() ? &filter : nullptr);
    return out;
}

// Audit-detail form of lines: {"class_id","class_name","side","amount"} each.
Json voucherEntriesJson(const std::vector<LocalVoucherEntry>& lines) {
    Json arr = Json::array();
    for (const auto& e : lines) {
        Json o = Json::object();
        o["class_id"] = e.class_id;
        o["class_name"] = e.class_name;
        o["side"] = e.class_side;
        o["amount"] = e.amount;
        arr.push_back(std::move(o));
    }
    return arr;
}

void requireTwoLines(const std::vector<LocalVoucherEntry>& entries) {
    if (entries.size() < 2) throw LedgerError("至少需要两行分录");
}

void insertLines(sql::Database& db, LocalVoucher& v) {
    auto& st = db.cached(
        "INSERT INTO local_voucher_entries (voucher_id, tax_id, line_no, class_id, class_name, class_side, amount, resume) "
        "VALUES (?,?,?,?,?,?,?,?)");
    int64_t lineNo = 0;
    for (auto& e : v.entries) {
        e.voucher_id = v.id;
        e.tax_id = v.tax_id;
        e.line_no = ++lineNo;
        st.reset();
        st.bindAll(e.voucher_id, e.tax_id, e.line_no, e.class_id, e.class_name, e.class_side, e.amount, e.resume);
        st.exec();
        e.id = db.lastInsertRowId();
    }
}

}  // namespace

namespace voucher_internal {

std::optional<LocalVoucher> readVoucherRow(sql::Database& db, int64_t id) {
    auto st = db.prepare(std::string("SELECT ") + LocalVoucher::kColumns + " FROM local_vouchers WHERE id = ? LIMIT 1");
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    return LocalVoucher::fromRow(st);
}

}  // namespace voucher_internal

std::vector<LocalVoucher> LocalLedger::_buildListVouchers(const std::string& taxId, const std::optional<std::string>& period,
                                                    const std::optional<std::vector<std::string>>& periods,
                                                    const std::optional<std::string>& keyword, bool withLines) {
    auto& d = db();
    VoucherFilter f;
    f.args.push_back(taxId);
    f.addIndexed("tax_id = ?");
    const std::string p = trim(period.value_or(""));
    if (!p.empty()) {
        f.args.push_back(p);
        f.addIndexed("period = ?");
    } else if (periods && !periods->empty()) {
        std::string in = "period IN (";
        for (size_t i = 0; i < periods->size(); ++i) {
            in += i ? ",?" : "?";
            f.args.push_back(trim((*periods)[i]));
        }
        f.addIndexed(in + ")");
    }
    f.add("voided = 0");
    return loadVouchers(d, f, keyword, Listing::live, withLines);
}

std::vector<LocalVoucher> LocalLedger::listVouchersMentioning(const std::string& taxId,
                                                              const std::vector<std::string>& periods,
                                                              const std::string& word) {
    if (periods.empty() || word.empty()) return {};
    // One pass over the months' lines that keeps only the lines mentioning the word, already in
    // the listing's order (kLiveOrder, then line number): no voucher is read twice.
    std::string text = "SELECT " + qualifiedColumns(LocalVoucher::kColumns, "v.") + ", " +
                       qualifiedColumns(LocalVoucherEntry::kColumns, "e.") +
                       " FROM local_vouchers v JOIN local_voucher_entries e ON e.voucher_id = v.id"
                       " WHERE v.tax_id = ? AND v.voided = 0 AND v.period IN (";
    for (size_t i = 0; i < periods.size(); ++i) text += i ? ",?" : "?";
    // The text a rule reads per line: subject name, line summary, voucher summary, joined.
    text += std::string(") AND ") + kMentionsFunction + "(?, e.class_name, e.resume, v.resume)" +
            " ORDER BY v.period DESC, v.voucher_no DESC, v.id DESC, e.line_no ASC, e.id ASC";
    registerMentionsFunction(db());
    auto st = db().prepare(text);
    int i = 0;
    st.bind(++i, taxId);
    for (const auto& p : periods) st.bind(++i, trim(p));
    st.bind(++i, word);
    const std::string_view heads = LocalVoucher::kColumns;
    const int firstLineColumn = static_cast<int>(std::count(heads.begin(), heads.end(), ',')) + 1;
    std::vector<LocalVoucher> out;
    while (st.step()) {
        const int64_t id = st.int64(0);
        if (out.empty() || out.back().id != id) out.push_back(LocalVoucher::fromRow(st));
        out.back().entries.push_back(LocalVoucherEntry::fromRow(st, id, firstLineColumn));
    }
    return out;
}

std::vector<LocalVoucher> LocalLedger::listTrashedVouchers(const std::string& taxId,
                                                           const std::optional<std::string>& keyword) {
    auto& d = db();
    VoucherFilter f;
    f.add("tax_id = ?");
    f.args.push_back(taxId);
    f.add("voided = 1");
    f.add("deleted_at != ''");
    return loadVouchers(d, f, keyword, Listing::trash, true);
}

std::vector<LocalVoucher> LocalLedger::listTrashedVoucherHeads(const std::string& taxId, const std::string& period) {
    VoucherFilter f;
    f.add("tax_id = ?");
    f.args.push_back(taxId);
    f.add("voided = 1");
    f.add("deleted_at != ''");
    f.add("period = ?");
    f.args.push_back(period);
    return loadVouchers(db(), f, std::nullopt, Listing::trash, false);
}

std::optional<LocalVoucher> LocalLedger::getVoucherById(int64_t id) {
    auto v = voucher_internal::readVoucherRow(db(), id);
    if (v) v->entries = listVoucherEntries(v->id);
    return v;
}

std::vector<LocalVoucherEntry> LocalLedger::listVoucherEntries(int64_t voucherId) {
    auto& d = db();
    auto st = d.prepare(std::string("SELECT ") + LocalVoucherEntry::kColumns +
                        " FROM local_voucher_entries WHERE voucher_id = ? ORDER BY line_no ASC, id ASC");
    st.bind(1, voucherId);
    std::vector<LocalVoucherEntry> out;
    while (st.step()) out.push_back(LocalVoucherEntry::fromRow(st, voucherId));
    return out;
}

// ---- writing ----

std::vector<LocalVoucherEntry> LocalLedger::orderDebitThenCredit(const std::vector<LocalVoucherEntry>& entries) {
    std::vector<LocalVoucherEntry> out;
    out.reserve(entries.size());
    for (const auto& e : entries)
        if (e.class_side == 0) out.push_back(e);
    for (const auto& e : entries)
        if (e.class_side != 0) out.push_back(e);
    int64_t n = 0;
    for (auto& e : out) e.line_no = ++n;
    return out;
}

void LocalLedger::_assertBalanced(const std::vector<LocalVoucherEntry>& entries) {
    double debit = 0, credit = 0;
    for (const auto& e : entries) (e.class_side == 0 ? debit : credit) += parseAmount(e.amount);
    const double diff = debit - credit;
    if (std::abs(diff) <= 0.005) return;
    // Money reads with two decimals, as the editor's totals show it; sums of amounts with more
    // decimals than that may round to the same text, and then they show every digit they have.
    std::string d = formatFixed2(debit), c = formatFixed2(credit);
    if (d == c) d = formatShortest(debit), c = formatShortest(credit);
    throw LedgerError("借贷不平衡：借 " + d + " / 贷 " + c);
}

void LocalLedger::_assertVoucherLines(const std::vector<LocalVoucherEntry>& entries) {
    bool debit = false, credit = false, moves = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        const int64_t number = e.line_no > 0 ? e.line_no : static_cast<int64_t>(i) + 1;
        const std::string line = "第 " + std::to_string(number) + " 行";
        if (trim(e.class_id).empty()) throw LedgerError(line + "缺少科目");
        const std::string shown = trim(e.amount);
        if (shown.empty()) throw LedgerError(line + "缺少金额");
        const auto amount = parseAmountText(shown);
        if (!amount) {
            // Only the head of a long text is echoed back.
            const std::string head = utf16Length(shown) > 24 ? utf16Left(shown, 24) + "…" : shown;
            throw LedgerError(line + "金额「" + head + "」不是有效数字");
        }
        if (!withinAmountBound(*amount)) throw LedgerError(line + "金额超出上限（须小于 1 万亿元）");
        (e.class_side == 0 ? debit : credit) = true;
        if (*amount != 0) moves = true;
    }
    if (!debit || !credit) throw LedgerError("凭证须至少有一行借方和一行贷方");
    // A voucher whose every line is zero books nothing: it is a slip, not an entry.
    if (!moves) throw LedgerError("凭证金额不能全为 0");
    _assertBalanced(entries);
}

void LocalLedger::_assertPeriodOpen(const std::string& taxId, const std::string& period) {
    _assertPeriodOpenIn(db(), taxId, period);
}

void LocalLedger::_assertPeriodOpenIn(sql::Database& db, const std::string& taxId, const std::string& period) {
    if (_periodCloseIn(db, taxId, period).closed) throw LedgerError("期间 " + period + " 已结账，不可增改凭证");
}

int64_t LocalLedger::_nextVoucherNo(sql::Database& db, const std::string& taxId, const std::string& period) {
    auto st = db.prepare(
        "SELECT IFNULL(MAX(voucher_no), 0) AS m FROM local_vouchers WHERE tax_id = ? AND period = ? AND voucher_word = ?");
    st.bindAll(taxId, period, std::string("记"));
    return (st.step() ? st.int64(0) : 0) + 1;
}

void LocalLedger::_writeVoucherInTransaction(sql::Database& db, LocalVoucher& v, bool intoClosedPeriod) {
    if (!db.inTransaction()) throw StateError("凭证须在事务中写入");
    // Checked under the write lock, so that no other writer closes the month in between.
    _assertVoucherLines(v.entries);
    // Whoever wrote it, a stored voucher names a real month and a real day.
    if (PeriodUtil::normalize(v.period) != v.period) throw LedgerError(kInvalidMonth);
    v.date_record = requireCalendarDate(v.date_record, voucher_internal::kVoucherDateLabel);
    if (!intoClosedPeriod) _assertPeriodOpenIn(db, v.tax_id, v.period);
    v.voucher_word = "记";
    v.voucher_no = _nextVoucherNo(db, v.tax_id, v.period);
    v.voided = false;
    v.deleted_at.clear();
    db.cached(
          "INSERT INTO local_vouchers (tax_id, period, voucher_word, voucher_no, date_record, resume, posting_id, "
          "audit_status, voided, created_at, attachment_path, attachment_name) VALUES (?,?,?,?,?,?,?,?,0,?,?,?)")
        .bindAll(v.tax_id, v.period, v.voucher_word, v.voucher_no, v.date_record, v.resume, v.posting_id,
                 v.audit_status, nowIso(), v.attachment_path, v.attachment_name)
        .exec();
    v.id = db.lastInsertRowId();
    insertLines(db, v);
}

int64_t LocalLedger::_insertManualVoucherInTransaction(sql::Database& db, const std::string& taxId,
                                                       const std::string& period, const std::string& dateRecord,
                                                       const std::string& resume,
                                                       const std::vector<LocalVoucherEntry>& entries,
                                                       int64_t auditStatus, bool intoClosedPeriod) {
    LocalVoucher v;
    v.tax_id = taxId;
    v.period = period;
    v.date_record = dateRecord;
    v.resume = resume;
    v.audit_status = auditStatus;
    v.entries = orderDebitThenCredit(entries);
    _writeVoucherInTransaction(db, v, intoClosedPeriod);
    return v.id;
}

int64_t LocalLedger::_insertManualVoucher(const std::string& taxId, const std::string& period,
                                          const std::string& dateRecord, const std::string& resume,
                                          const std::vector<LocalVoucherEntry>& entries, int64_t auditStatus) {
    auto& d = db();
    sql::Transaction tx(d);
    const int64_t id = _insertManualVoucherInTransaction(d, taxId, period, dateRecord, resume, entries, auditStatus);
    tx.commit();
    return id;
}

int64_t LocalLedger::createManualVoucher(const std::string& taxId, const std::string& period, const std::string& date,
                                         const std::string& summary, const std::vector<LocalVoucherEntry>& entries,
                                         const std::string& operatorName) {
    auto& d = db();
    requireTwoLines(entries);
    _assertVoucherLines(entries);
    LocalVoucher v;
    v.entries = orderDebitThenCredit(entries);
    v.tax_id = taxId;
    v.period = _normalizePeriodYm(period).value_or(_defaultPeriod());
    // A typed date that is no day is refused, not rewritten; a real one moves into the period.
    const std::string day = isBlank(date) ? std::string() : requireCalendarDate(date, voucher_internal::kVoucherDateLabel);
    v.date_record = _dateForAccountingPeriod(day, v.period);
    v.resume = summary;
    for (auto& e : v.entries)
        if (e.resume.empty()) e.resume = summary;

    Json detail = Json::object();
    detail["date_record"] = v.date_record;
    detail["resume"] = summary;
    detail["entries"] = voucherEntriesJson(v.entries);

    // The audit row commits with the voucher: a failure leaves neither behind, so the user
    // who is told the save failed does not end up with the voucher twice. The month is checked
    // open inside the transaction (by the writer).
    sql::Transaction tx(d);
    _writeVoucherInTransaction(d, v);
    addAuditLog(taxId, audit_action::kVoucherCreate, audit_target::kVoucher, std::to_string(v.id),
                "新增 " + _voucherLabel(v.voucher_word, v.voucher_no, v.period), operatorName, dumpCompact(detail));
    tx.commit();
    return v.id;
}

void LocalLedger::updateVoucher(int64_t voucherId, const std::string& date, const std::string& summary,
                                const std::vector<LocalVoucherEntry>& entries, const std::string& operatorName) {
    auto& d = db();
    requireTwoLines(entries);
    _assertVoucherLines(entries);
    std::vector<LocalVoucherEntry> lines = orderDebitThenCredit(entries);
    // The voucher and its month are read under the write lock: a close or an audit from
    // another window between the check and the write would otherwise be overwritten.
    sql::Transaction tx(d);
    const auto stored = voucher_internal::readVoucherRow(d, voucherId);
    if (!stored) throw LedgerError("凭证不存在");
    if (stored->voided) throw LedgerError("已作废凭证不可修改");
    if (stored->audit_status == 1) throw LedgerError("已审核凭证请先反审核再修改");
    _assertPeriodOpenIn(d, stored->tax_id, stored->period);
    const std::string trimmedDate = requireCalendarDate(date, voucher_internal::kVoucherDateLabel);
    // The date is kept inside the voucher's own period, as creation does.
    const std::string newDate =
        _normalizePeriodYm(stored->period) ? _dateForAccountingPeriod(trimmedDate, stored->period) : trimmedDate;
    const std::string newSummary = trim(summary);
    for (auto& e : lines)
        if (e.resume.empty()) e.resume = newSummary;

    Json before = Json::object();
    before["date_record"] = stored->date_record;
    before["resume"] = stored->resume;
    before["entries"] = voucherEntriesJson(listVoucherEntries(voucherId));
    Json after = Json::object();
    after["date_record"] = newDate;
    after["resume"] = newSummary;
    after["entries"] = voucherEntriesJson(lines);
    Json detail = Json::object();
    detail["before"] = std::move(before);
    detail["after"] = std::move(after);

    d.prepare("UPDATE local_vouchers SET date_record = ?, resume = ? WHERE id = ?").bindAll(newDate, newSummary, voucherId).exec();
    d.prepare("DELETE FROM local_voucher_entries WHERE voucher_id = ?").bind(1, voucherId).exec();
    LocalVoucher v = *stored;
    v.entries = std::move(lines);
    insertLines(d, v);
    addAuditLog(stored->tax_id, audit_action::kVoucherUpdate, audit_target::kVoucher, std::to_string(voucherId),
                "修改 " + _voucherLabel(stored->voucher_word, stored->voucher_no, stored->period), operatorName,
                dumpCompact(detail));
    tx.commit();
}

}  // namespace tavrino
