// Close state of months and years: the read side used by the voucher guard, the close page
// and the agent.
#include <algorithm>

#include "local/local_ledger.h"
#include "util/errors.h"
#include "util/ordered_map.h"
#include "util/text.h"

namespace tavrino {
namespace {

// Only an integer 1 counts as closed; NULL, 0, text or anything else is open.
bool closedFlag(const sql::Statement& st, int col) {
    if (st.isNull(col)) return false;
    try {
        return st.int64(col) == 1;
    } catch (const RecordFormatError&) {
        return false;
    }
}

}  // namespace

// Reads through the ledger's own connection; _periodCloseIn takes the Database as a parameter so
// the same read can run on a connection the caller passes in.
PeriodCloseInfo LocalLedger::getPeriodClose(const std::string& taxId, const std::string& period) {
    return _periodCloseIn(db(), taxId, period);
}

// An empty closed_at column comes back as empty text, and an unset carry voucher comes back as an
// empty optional only as far as optInt64 gives one.
PeriodCloseInfo LocalLedger::_periodCloseIn(sql::Database& d, const std::string& taxId, const std::string& period) {
    auto st = d.prepare("SELECT closed, carry_voucher_id, closed_at FROM local_periods WHERE tax_id = ? AND period = ? LIMIT 1");
    st.bindAll(taxId, period);
    PeriodCloseInfo info;
    info.period = period;
    // When the tax id and month have no row, the result is an open period for the asked month,
    // with no carry voucher and no close time.
    if (!st.step()) return info;
    info.closed = closedFlag(st, 0);
    info.carryVoucherId = st.optInt64(1);
    info.closedAt = st.text(2);
    return info;
}

std::vector<PeriodCloseInfo> LocalLedger::listClosedPeriods(const std::string& taxId) {
    auto& d = db();
    auto st = d.prepare(
        "SELECT period, carry_voucher_id, closed_at FROM local_periods WHERE tax_id = ? AND closed = 1 ORDER BY period ASC");
    st.bind(1, taxId);
    std::vector<PeriodCloseInfo> out;
    // The SQL keeps only rows whose closed value is exactly 1 and orders them by stored text, so
    // closed is set true here without reading that column.
    while (st.step()) {
        PeriodCloseInfo info;
        info.period = st.text(0);
        // Rows with empty period text are dropped; unlike listPeriodSummaries, the text is not
        // trimmed first.
        if (info.period.empty()) continue;
        info.closed = true;
        info.carryVoucherId = st.optInt64(1);
        info.closedAt = st.text(2);
        out.push_back(std::move(info));
    }
    return out;
}

// Builds one entry per trimmed month from two sources: close state from local_periods, then counts
// of vouchers that are neither voided nor deleted. A month may appear in only one source. Entries
// are sorted newest first, filtered, then cut to the limit.
std::vector<PeriodSummary> LocalLedger::listPeriodSummaries(const std::string& taxId, std::optional<bool> closed,
                                                            int64_t limit,
                                                            const std::optional<std::string>& periodPrefix) {
    const std::string tax = trim(taxId);
    if (tax.empty()) return {};
    auto& d = db();
    InsertionOrderedMap<std::string, PeriodSummary> byPeriod;
    {
        auto st = d.prepare("SELECT period, closed, closed_at, carry_voucher_id FROM local_periods WHERE tax_id = ?");
        st.bind(1, tax);
        while (st.step()) {
            const std::string p = trim(st.text(0));
            if (p.empty()) continue;
            // Stored periods that trim to the same month share one entry, and the reset below
            // makes the later row replace the earlier one wholly.
            PeriodSummary& s = byPeriod[p];
            s = PeriodSummary{};
            s.period = p;
            s.closed = closedFlag(st, 1);
            s.closed_at = st.text(2);
            s.carry_voucher_id = st.optInt64(3);
        }
    }
    {
        auto st = d.prepare(
            "SELECT period, COUNT(*) AS c FROM local_vouchers WHERE tax_id = ? AND voided = 0 "
            "AND IFNULL(deleted_at, '') = '' GROUP BY period");
        st.bind(1, tax);
        while (st.step()) {
            const std::string p = trim(st.text(0));
            if (p.empty()) continue;
            // A month that has vouchers but no local_periods row gets a fresh entry whose close
            // fields keep PeriodSummary's defaults.
            PeriodSummary& s = byPeriod[p];
            s.period = p;
            s.has_voucher = true;
            // Counts are added rather than assigned because SQL groups "2024-01" and " 2024-01"
            // apart, while trimming merges them into one key; counts of 3 and 2 give 5.
            s.voucher_count = st.int64(1) + (s.voucher_count ? *s.voucher_count : 0);
        }
    }
    std::vector<PeriodSummary> all;
    all.reserve(byPeriod.size());
    for (auto& [p, s] : byPeriod) all.push_back(std::move(s));
    // Descending text order, so "2024-12" sorts before "2024-01".
    std::stable_sort(all.begin(), all.end(), [](const PeriodSummary& a, const PeriodSummary& b) { return a.period > b.period; });

    const std::string prefix = trim(periodPrefix.value_or(""));
    std::vector<PeriodSummary> out;
    for (auto& s : all) {
        if (!prefix.empty() && !startsWith(s.period, prefix)) continue;
        // When no closed filter is given, open and closed months are both kept.
        if (closed && s.closed != *closed) continue;
        out.push_back(std::move(s));
    }
    // The limit applies after filtering; a limit of -5 becomes 0 and returns an empty list.
    const size_t keep = static_cast<size_t>(std::max<int64_t>(limit, 0));
    if (keep < out.size()) out.resize(keep);
    return out;
}

YearCloseInfo LocalLedger::getYearClose(const std::string& taxId, int64_t year) {
    auto& d = db();
    auto st = d.prepare("SELECT closed, carry_voucher_id, closed_at FROM local_year_closes WHERE tax_id = ? AND year = ? LIMIT 1");
    st.bindAll(taxId, year);
    YearCloseInfo info;
    // When the year has no row, the result is an open year with no carry voucher; unlike the
    // period read, the year itself is not stored in the result.
    if (!st.step()) return info;
    info.closed = closedFlag(st, 0);
    info.carryVoucherId = st.optInt64(1);
    info.closedAt = st.text(2);
    return info;
}

}  // namespace tavrino
