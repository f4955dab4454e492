// The kept answers of the books and statements builders, and the wrappers that route the
// ledger's public builders through them.
#include "local/ledger_result_cache.h"

#include <sqlite3.h>

#include <iterator>

#include "local/local_ledger.h"
#include "local/sqlite.h"

namespace tavrino {

// The part goes in as its length, a colon, then its text, so parts cannot run together: "ab" then
// "c" gives "2:ab1:c", while "a" then "bc" gives "1:a2:bc".
LedgerResultCache::Key& LedgerResultCache::Key::add(std::string_view part) {
    text_ += std::to_string(part.size());
    text_ += ':';
    text_ += part;
    return *this;
}

// The element count goes first so the key shows where the list ends: periods ["x"] then taxId "y"
// differs from periods ["x","y"] then taxId "".
LedgerResultCache::Key& LedgerResultCache::Key::add(const std::vector<std::string>& parts) {
    add(static_cast<int64_t>(parts.size()));
    for (const auto& p : parts) add(p);
    return *this;
}

// A kept answer stays good only while all three figures match. The total change count follows this
// connection's own writes, data_version follows commits by other connections, and schema_version
// follows schema changes. When the query yields no row, those two keep their defaults.
LedgerResultCache::Stamp LedgerResultCache::stampOf(sql::Database& db) {
    Stamp s;
    s.totalChanges = sqlite3_total_changes64(db.handle());
    // Run to its end so that no read transaction stays open behind the statement.
    auto& q = db.cached("SELECT (SELECT data_version FROM pragma_data_version), "
                        "(SELECT schema_version FROM pragma_schema_version)");
    if (q.step()) {
        s.dataVersion = q.int64(0);
        s.schemaVersion = q.int64(1);
    }
    // Resetting lets the cached statement run again on the next call.
    q.reset();
    return s;
}

bool LedgerResultCache::inTransaction(sql::Database& db) { return db.inTransaction(); }

// When this connection's own writes moved the change count, entries stamped exactly `before` are
// carried forward to the new count so they keep matching. For example, with the count at 40 and
// three writes, those entries become 43. When the count did not move, nothing changes and `before`
// is returned.
LedgerResultCache::Stamp LedgerResultCache::afterOwnWrites(sql::Database& db, const Stamp& before) {
    Stamp after = before;
    after.totalChanges = sqlite3_total_changes64(db.handle());
    if (after.totalChanges == before.totalChanges) return before;
    for (auto& e : entries_)
        if (e.stamp == before) e.stamp.totalChanges = after.totalChanges;
    return after;
}

// The lookup scans by key. A matching entry whose stamp differs from `now` is stale, so it is
// dropped at once and counts as a miss. A hit moves to the front, which keeps the list in
// most-recently-used order for keep's eviction from the back.
const std::any* LedgerResultCache::find(const std::string& key, const Stamp& now) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->key != key) continue;
        if (!(it->stamp == now)) {
            drop(it);
            return nullptr;
        }
        entries_.splice(entries_.begin(), entries_, it);
        return &entries_.front().value;
    }
    return nullptr;
}

// rows_ stays the sum of the rows of the entries still held.
void LedgerResultCache::drop(std::list<Entry>::iterator it) {
    rows_ -= it->rows;
    entries_.erase(it);
}

// An older entry under the same key is removed first, so each key appears at most once.
void LedgerResultCache::keep(const std::string& key, const Stamp& stamp, size_t rows, std::any value) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->key == key) {
            drop(it);
            break;
        }
    }
    entries_.push_front(Entry{key, stamp, rows, std::move(value)});
    // Eviction takes the least recently used entry from the back until both the entry count and
    // the row total are within limits. An answer heavier than kMaxTotalRows on its own empties the
    // cache, including itself.
    rows_ += rows;
    while (entries_.size() > kCapacity || rows_ > kMaxTotalRows) drop(std::prev(entries_.end()));
}

// ---- the ledger's builders, answered from the kept results ----

namespace {

// Plain result lists weigh one row per element.
template <class V>
size_t vectorRows(const V& v) {
    return v.size();
}

// Each voucher weighs one row plus its entries, so two vouchers with 3 and 4 entries weigh 9.
size_t voucherRows(const std::vector<LocalVoucher>& vouchers) {
    size_t n = vouchers.size();
    for (const auto& v : vouchers) n += v.entries.size();
    return n;
}

}  // namespace

// Only the key's text identifies the entry. The builder and the row counter are wrapped as
// std::function for the cache's typed lookup.
template <class T, class Build, class Rows>
T LocalLedger::_cachedResult(const LedgerResultCache::Key& key, Build&& build, Rows&& rows) {
    // A closed ledger answers as the builder itself does.
    if (!db_ || !db_->isOpen()) return build();
    return resultCache_.get<T>(*db_, key.text(), std::function<T()>(std::forward<Build>(build)),
                                std::function<size_t(const T&)>(std::forward<Rows>(rows)));
}

template <class T, class Build, class Rows>
std::shared_ptr<const T> LocalLedger::_cachedShared(const LedgerResultCache::Key& key, Build&& build, Rows&& rows) {
    // Without an open database, the fresh build is wrapped in a shared pointer so callers get the
    // same type either way.
    if (!db_ || !db_->isOpen()) return std::make_shared<const T>(build());
    return resultCache_.share<T>(*db_, key.text(), std::function<T()>(std::forward<Build>(build)),
                                 std::function<size_t(const T&)>(std::forward<Rows>(rows)));
}

std::vector<SubjectBalanceRow> LocalLedger::subjectBalanceSheet(const std::vector<std::string>& periods,
                                                                const std::string& taxId) {
    using T = std::vector<SubjectBalanceRow>;
    // Each key starts with the builder's name, so builders called with the same arguments never
    // answer each other.
    return _cachedResult<T>(
        LedgerResultCache::Key("subjectBalanceSheet").add(periods).add(taxId),
        [&] { return _buildSubjectBalanceSheet(periods, taxId); }, vectorRows<T>);
}

std::vector<GeneralLedgerRow> LocalLedger::generalLedgerSheet(const std::vector<std::string>& periods,
                                                              const std::string& taxId) {
    using T = std::vector<GeneralLedgerRow>;
    return _cachedResult<T>(
        LedgerResultCache::Key("generalLedgerSheet").add(periods).add(taxId),
        [&] { return _buildGeneralLedgerSheet(periods, taxId); }, vectorRows<T>);
}

std::vector<DetailLedgerRow> LocalLedger::detailLedger(const std::string& classId,
                                                       const std::vector<std::string>& periods,
                                                       const std::string& taxId) {
    using T = std::vector<DetailLedgerRow>;
    return _cachedResult<T>(
        LedgerResultCache::Key("detailLedger").add(classId).add(periods).add(taxId),
        [&] { return _buildDetailLedger(classId, periods, taxId); }, vectorRows<T>);
}

std::vector<LocalVoucher> LocalLedger::listVouchers(const std::string& taxId, const std::optional<std::string>& period,
                                                    const std::optional<std::vector<std::string>>& periods,
                                                    const std::optional<std::string>& keyword) {
    // Every argument enters the key, including absent optionals, so a call with no period and one
    // with a period are kept apart.
    return _cachedResult<std::vector<LocalVoucher>>(
        LedgerResultCache::Key("listVouchers").add(taxId).add(period).add(periods).add(keyword),
        [&] { return _buildListVouchers(taxId, period, periods, keyword, true); }, voucherRows);
}

std::shared_ptr<const std::vector<LocalVoucher>> LocalLedger::listVouchersShared(
    const std::string& taxId, const std::optional<std::string>& period,
    const std::optional<std::vector<std::string>>& periods) {
    // An absent keyword makes this key equal to listVouchers called without a keyword.
    const std::optional<std::string> keyword;
    // listVouchers' key: either call answers the other's repeat.
    return _cachedShared<std::vector<LocalVoucher>>(
        LedgerResultCache::Key("listVouchers").add(taxId).add(period).add(periods).add(keyword),
        [&] { return _buildListVouchers(taxId, period, periods, keyword, true); }, voucherRows);
}

std::shared_ptr<const std::vector<LocalVoucher>> LocalLedger::listVoucherHeads(
    const std::string& taxId, const std::optional<std::string>& period,
    const std::optional<std::vector<std::string>>& periods, const std::optional<std::string>& keyword) {
    // This key has its own name because its answers are built with the final flag false, so they
    // never answer listVouchers.
    return _cachedShared<std::vector<LocalVoucher>>(
        LedgerResultCache::Key("listVoucherHeads").add(taxId).add(period).add(periods).add(keyword),
        [&] { return _buildListVouchers(taxId, period, periods, keyword, false); }, voucherRows);
}

std::vector<LedgerSubject> LocalLedger::listSubjects(const std::string& taxId) {
    using T = std::vector<LedgerSubject>;
    return _cachedResult<T>(LedgerResultCache::Key("listSubjects").add(taxId),
                            [&] { return _buildListSubjects(taxId); }, vectorRows<T>);
}

BalanceSheetReport LocalLedger::buildBalanceSheet(std::string_view anchor, ReportGranularity granularity,
                                                  const std::string& taxId) {
    using T = BalanceSheetReport;
    // The granularity enters the key as its integer value.
    return _cachedResult<T>(
        LedgerResultCache::Key("buildBalanceSheet").add(anchor).add(static_cast<int64_t>(granularity)).add(taxId),
        [&] { return _buildBalanceSheet(anchor, granularity, taxId); }, [](const T& r) { return r.rows.size(); });
}

IncomeStatementReport LocalLedger::buildIncomeStatement(std::string_view anchor, ReportGranularity granularity,
                                                        const std::string& taxId) {
    using T = IncomeStatementReport;
    // The income statement weighs one row per line.
    return _cachedResult<T>(
        LedgerResultCache::Key("buildIncomeStatement").add(anchor).add(static_cast<int64_t>(granularity)).add(taxId),
        [&] { return _buildIncomeStatement(anchor, granularity, taxId); }, [](const T& r) { return r.lines.size(); });
}

CashFlowStatementReport LocalLedger::buildCashFlowStatement(std::string_view anchor, ReportGranularity granularity,
                                                            const std::string& taxId) {
    using T = CashFlowStatementReport;
    // The cash flow statement is keyed and weighed like the income statement, under its own name.
    return _cachedResult<T>(
        LedgerResultCache::Key("buildCashFlowStatement").add(anchor).add(static_cast<int64_t>(granularity)).add(taxId),
        [&] { return _buildCashFlowStatement(anchor, granularity, taxId); },
        [](const T& r) { return r.lines.size(); });
}

}  // namespace tavrino
