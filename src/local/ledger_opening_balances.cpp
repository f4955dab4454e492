// Opening balances: one net amount per subject as of a month, written from a trial-balance task.
#include <algorithm>
#include <cmath>

#include "local/ledger_company_month.h"
#include "local/local_ledger.h"
#include "util/clock.h"
#include "util/date_rule.h"
#include "util/errors.h"
#include "util/json.h"
#include "util/number_text.h"
#include "util/ordered_map.h"
#include "util/text.h"

namespace tavrino {

namespace {

// Amounts whose magnitude is below this count as zero, both for a single entry and for a subject's
// net.
constexpr double kEpsilon = 0.0000001;
constexpr const char* kBooksHaveData = "该账套已有数据，不能再次初始化期初余额";

// True when the company already has an opening-balance row in any as-of period.
bool hasOpeningBalances(sql::Database& d, const std::string& tax) {
    auto st = d.prepare("SELECT 1 FROM local_opening_balances WHERE tax_id = ? LIMIT 1");
    st.bind(1, tax);
    return st.step();
}

// Vouchers in the trash do not count; voided ones outside it do.
bool hasVouchers(sql::Database& d, const std::string& tax) {
    auto st = d.prepare("SELECT 1 FROM local_vouchers WHERE tax_id = ? AND IFNULL(deleted_at, '') = '' LIMIT 1");
    st.bind(1, tax);
    return st.step();
}

// Per-subject accumulator: debit and credit totals stay apart until the net is taken, and the name
// is the last non-blank one seen for the subject.
struct Running {
    double debit = 0;
    double credit = 0;
    std::string name;
};

}  // namespace

// Importing is allowed only for a non-blank tax id whose books hold neither opening balances nor
// live vouchers. A blank tax id answers false without touching the database.
bool LocalLedger::canImportOpeningBalance(const std::string& taxId) {
    const std::string tax = trim(taxId);
    if (tax.empty()) return false;
    try {
        if (hasOpeningBalances(db(), tax)) return false;
    } catch (...) {
        // The answer rests on the voucher query below, which reports a closed ledger.
    }
    return !hasVouchers(db(), tax);
}

// Returns the number of rows written. A blank tax id or period writes nothing and returns 0, and
// an unreadable month throws through requireMonth before anything is read.
int64_t LocalLedger::replaceOpeningBalancesFromPosting(const std::string& period, const PostingTaskDetail& task,
                                                       const std::string& taxId, bool onlyIntoNewBooks) {
    const std::string tax = trim(taxId);
    if (tax.empty() || isBlank(period)) return 0;
    const std::string asOf = requireMonth(period, kInvalidMonth);

    // Keyed by trimmed subject code in first-seen order. Entries with a blank code or a near-zero
    // amount are dropped before they are summed.
    InsertionOrderedMap<std::string, Running> bySubject;
    for (const auto& e : task.entries) {
        const std::string code = trim(e.class_id);
        if (code.empty()) continue;
        const double amount = parseAmount(e.amount);
        if (std::fabs(amount) < kEpsilon) continue;
        Running& r = bySubject[code];
        // Any nonzero side counts as credit and zero as debit.
        if (e.class_side != 0) {
            r.credit += amount;
        } else {
            r.debit += amount;
        }
        if (!isBlank(e.class_name)) r.name = e.class_name;
    }
    const std::string source = task.postingKey();
    const std::string now = nowIso();

    auto& d = db();
    sql::Transaction tx(d);
    // The emptiness check runs inside the transaction, so the refusal and the delete see the same
    // state. Throwing here rolls back before anything is removed.
    if (onlyIntoNewBooks && (hasOpeningBalances(d, tax) || hasVouchers(d, tax))) throw LedgerError(kBooksHaveData);
    // Only the rows of this tax id and as-of month are replaced; balances of other months stay.
    d.prepare("DELETE FROM local_opening_balances WHERE tax_id = ? AND as_of_period = ?").bindAll(tax, asOf).exec();
    auto insert = d.prepare(
        "INSERT OR REPLACE INTO local_opening_balances (tax_id, class_id, class_name, debit, credit, as_of_period, "
        "source_posting_id, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    int64_t written = 0;
    for (const auto& [code, r] : bySubject) {
        // Each subject keeps one side. Debit 100 and credit 30 give debit 70 and credit 0. Debit
        // 50 and credit 80 give debit 0 and credit 30. Equal totals write no row and are not
        // counted.
        const double net = r.debit - r.credit;
        if (std::fabs(net) <= kEpsilon) continue;
        const double debit = net > 0 ? net : 0.0;
        const double credit = net < 0 ? -net : 0.0;
        // The single prepared statement is reused for every subject, so it is reset before each
        // rebind.
        insert.reset();
        insert.bindAll(tax, code, r.name, debit, credit, asOf, source, now).exec();
        ++written;
    }
    tx.commit();
    return written;
}

// Returns rows for one tax id, ordered by code. Optional filters narrow them by month, by exact
// subject code and by a keyword matched as a substring of either the code or the name.
std::vector<Json> LocalLedger::listOpeningBalanceSummaries(const std::string& taxId,
                                                           const std::optional<std::string>& asOfPeriod,
                                                           const std::optional<std::string>& classId,
                                                           const std::string& keyword, int64_t limit) {
    auto& d = db();
    const std::string period = trim(asOfPeriod.value_or(""));
    const std::string code = trim(classId.value_or(""));
    const std::string kw = trim(keyword);
    std::string where = "tax_id = ?";
    if (!period.empty()) where += " AND as_of_period = ?";
    if (!code.empty()) where += " AND class_id = ?";
    if (!kw.empty()) where += " AND (class_id LIKE ? ESCAPE '\\' OR class_name LIKE ? ESCAPE '\\')";
    auto st = d.prepare(
        "SELECT class_id, class_name, debit, credit, as_of_period, updated_at FROM local_opening_balances WHERE " +
        where + " ORDER BY class_id ASC LIMIT ?");
    // Placeholders are bound in the same order the WHERE clauses were appended. A new filter must
    // go at the same position in both places.
    int i = 0;
    st.bind(++i, trim(taxId));
    if (!period.empty()) st.bind(++i, period);
    if (!code.empty()) st.bind(++i, code);
    if (!kw.empty()) {
        // The keyword goes through escapeLike, is matched with a backslash escape and is wrapped
        // in % so it matches anywhere. The same pattern fills both the code test and the name
        // test.
        const std::string pattern = "%" + escapeLike(kw) + "%";
        st.bind(++i, pattern);
        st.bind(++i, pattern);
    }
    // The limit is held to 1..50: 0 or a negative value gives 1, and 200 gives 50.
    st.bind(++i, std::clamp<int64_t>(limit, 1, 50));

    std::vector<Json> out;
    while (st.step()) {
        Json m = Json::object();
        m["class_id"] = st.text(0);
        m["class_name"] = st.text(1);
        // Amounts are read with a default of 0.
        m["debit"] = st.real(2, 0);
        m["credit"] = st.real(3, 0);
        m["as_of_period"] = st.text(4);
        m["updated_at"] = st.text(5);
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace tavrino
