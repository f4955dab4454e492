// Workbench to-dos and the company overviews the agent answers with.
#include <algorithm>

#include "local/local_ledger.h"
#include "util/clock.h"
#include "util/text.h"

namespace tavrino {
namespace {

// Replaces one company's to-do of one type. The delete runs first, so repeated calls leave at most
// one such row, and a count below 1 leaves none at all. For example, a count of 0 just clears the
// row. It writes within whatever transaction the caller holds.
void writeTodo(sql::Database& db, const std::string& taxId, const std::string& companyName,
               const std::string& todoType, int64_t count) {
    db.prepare("DELETE FROM local_todos WHERE tax_id = ? AND todo_type = ?").bindAll(taxId, todoType).exec();
    if (count < 1) return;
    db.prepare("INSERT INTO local_todos (tax_id, company_name, todo_type, count, updated_at) VALUES (?,?,?,?,?)")
        .bindAll(taxId, companyName, todoType, count, nowIso())
        .exec();
}

// Steps once and returns the first column, or 0 when there is no row. It takes the statement by
// rvalue so that a freshly prepared and bound statement can be passed inline.
int64_t countOf(sql::Statement&& st) { return st.step() ? st.int64(0) : 0; }

// Builds a pattern that matches the text anywhere in a column. It is used only with the `LIKE ?
// ESCAPE '\'` conditions below.
std::string likeContains(const std::string& text) { return "%" + escapeLike(text) + "%"; }

}  // namespace

std::vector<WorkbenchTodoRow> LocalLedger::listTodos() {
    auto st = db().prepare(
        "SELECT tax_id, company_name, todo_type, count FROM local_todos ORDER BY company_name COLLATE NOCASE, id");
    std::vector<WorkbenchTodoRow> out;
    while (st.step()) out.push_back(WorkbenchTodoRow{st.text(0), st.text(1), st.text(2), st.int64(3)});
    return out;
}

void LocalLedger::setTodo(const std::string& taxId, const std::string& companyName, const std::string& todoType,
                          int64_t count) {
    auto& d = db();
    // The delete and the insert inside writeTodo commit together or not at all.
    sql::Transaction tx(d);
    writeTodo(d, taxId, companyName, todoType, count);
    tx.commit();
}

void LocalLedger::refreshWorkbenchTodos(const std::optional<std::string>& period) {
    auto& d = db();
    std::vector<std::pair<std::string, std::string>> companies;
    {
        // The statement lives in its own block, so it is finished before the transaction below
        // starts writing.
        auto st = d.prepare("SELECT tax_id, company_name FROM local_companies ORDER BY company_name COLLATE NOCASE");
        while (st.step()) companies.emplace_back(st.text(0), st.text(1));
    }
    // One transaction: a failure part-way keeps the previous to-dos instead of losing some.
    sql::Transaction tx(d);
    // Clears every to-do, including those of companies no longer listed, before rebuilding them
    // from the current counts.
    d.exec("DELETE FROM local_todos");
    for (const auto& [taxId, name] : companies) {
        // Both counts are read inside the transaction, so they see the same state that the writes
        // replace.
        const int64_t pending = countPendingPostingTasks(taxId);
        const int64_t unaudited = countUnauditedVouchers(taxId, period);
        writeTodo(d, taxId, name, todo_type::kPosting, pending);
        writeTodo(d, taxId, name, todo_type::kAudit, unaudited);
        // With a count of 0, writeTodo only deletes, so a refresh never leaves a declare to-do.
        writeTodo(d, taxId, name, todo_type::kDeclare, 0);
    }
    tx.commit();
}

int64_t LocalLedger::countPendingPostingTasks(const std::string& taxId) {
    return countOf(std::move(
        db().prepare("SELECT COUNT(*) AS c FROM local_posting_tasks WHERE tax_id = ? AND status IN (0, 1)").bind(1, taxId)));
}

int64_t LocalLedger::countUnauditedVouchers(const std::string& taxId, const std::optional<std::string>& period) {
    auto& d = db();
    // A missing or empty period counts unaudited vouchers across all periods. For example, a
    // period of "" counts the same as std::nullopt.
    if (period && !period->empty())
        return countOf(std::move(d.prepare("SELECT COUNT(*) FROM local_vouchers WHERE tax_id = ? AND voided = 0 "
                                           "AND audit_status = 0 AND period = ?")
                                     .bindAll(taxId, *period)));
    return countOf(std::move(
        d.prepare("SELECT COUNT(*) FROM local_vouchers WHERE tax_id = ? AND voided = 0 AND audit_status = 0").bind(1, taxId)));
}

std::vector<CompanySummary> LocalLedger::listCompanySummaries(const std::optional<std::string>& accountingStandard,
                                                              const std::optional<std::string>& industry,
                                                              const std::optional<std::string>& keyword, int64_t limit,
                                                              const std::optional<std::string>& taxType,
                                                              const CompanySummaryFilter& filter) {
    auto& d = db();
    std::vector<std::string> conds;
    std::vector<std::string> args;
    // The tax id is matched exactly after trimming, while the other text filters match substrings.
    const std::string tax = trim(filter.taxId.value_or(""));
    if (!tax.empty()) {
        conds.push_back("tax_id = ?");
        args.push_back(tax);
    }
    // Adds a substring condition for each filter that is not blank. Values are pushed in the same
    // order as their conditions, and the binding loop below relies on that order.
    auto like = [&](const char* column, const std::optional<std::string>& value) {
        const std::string v = trim(value.value_or(""));
        if (v.empty()) return;
        conds.push_back(std::string(column) + " LIKE ? ESCAPE '\\'");
        args.push_back(likeContains(v));
    };
    like("tax_type", taxType);
    like("accounting_standard", accountingStandard);
    like("company_industry", industry);
    like("company_person", filter.companyPerson);
    like("enable_period", filter.enablePeriod);
    // The value is bound as text and cast to an integer in SQL, because args holds only strings.
    if (filter.isZero) {
        conds.push_back("is_zero = CAST(? AS INTEGER)");
        args.push_back(std::to_string(*filter.isZero));
    }
    // A NULL value, an empty value or a value of only spaces counts as missing.
    if (filter.missingTaxType) conds.push_back("IFNULL(TRIM(tax_type),'') = ''");
    if (filter.missingIndustry) conds.push_back("IFNULL(TRIM(company_industry),'') = ''");
    if (filter.missingStandard) conds.push_back("IFNULL(TRIM(accounting_standard),'') = ''");
    if (filter.missingPerson) conds.push_back("IFNULL(TRIM(company_person),'') = ''");
    const std::string kw = trim(keyword.value_or(""));
    if (!kw.empty()) {
        std::string c = "(";
        // Builds one OR group across seven columns. Each column has its own placeholder, so the
        // same pattern is pushed seven times.
        for (const char* col : {"company_name", "tax_id", "tax_type", "company_industry", "accounting_standard",
                                "company_person", "enable_period"}) {
            if (c.size() > 1) c += " OR ";
            c += std::string(col) + " LIKE ? ESCAPE '\\'";
            args.push_back(likeContains(kw));
        }
        conds.push_back(c + ")");
    }
    std::string sqlText =
        "SELECT tax_id, company_name, tax_type, company_person, company_industry, accounting_standard, enable_period, "
        "is_zero, legal_id_no, legal_mobile FROM local_companies";
    // The first condition opens with WHERE and each later one joins with AND.
    for (size_t i = 0; i < conds.size(); ++i) sqlText += (i ? " AND " : " WHERE ") + conds[i];
    sqlText += " ORDER BY company_name COLLATE NOCASE LIMIT ?";
    auto st = d.prepare(sqlText);
    int i = 0;
    for (const auto& a : args) st.bind(++i, a);
    // The limit is the last placeholder, bound after every filter value, and is clamped to 1..200.
    // For example, 0 becomes 1 and 500 becomes 200.
    st.bind(++i, std::clamp<int64_t>(limit, 1, 200));
    std::vector<CompanySummary> out;
    while (st.step()) {
        CompanySummary s;
        s.tax_id = st.text(0);
        s.company_name = st.text(1);
        s.tax_type = st.text(2);
        s.company_person = st.text(3);
        s.company_industry = st.text(4);
        s.accounting_standard = st.text(5);
        s.enable_period = st.text(6);
        // NULL or any value other than 1 reads as false.
        s.is_zero_package = !st.isNull(7) && st.int64(7) == 1;
        s.has_legal_id = !isBlank(st.text(8));
        s.has_legal_mobile = !isBlank(st.text(9));
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<CompanyStatusSummary> LocalLedger::listCompanyStatusSummaries(
    const std::optional<std::string>& accountingStandard, std::optional<bool> closed,
    const std::optional<std::string>& industry, std::optional<bool> hasPendingPosting,
    std::optional<bool> hasUnaudited, const std::optional<std::string>& keyword, int64_t limit,
    const std::string& period, const std::optional<std::string>& taxType) {
    auto& d = db();
    const std::string p = trim(period);
    std::vector<CompanyStatusSummary> out;
    // Fetches up to 200 companies, whatever limit the caller asked for, because the status filters
    // below may drop some. Rows therefore come only from the first 200 companies by name.
    for (auto& company : listCompanySummaries(accountingStandard, industry, keyword, 200, taxType)) {
        const std::string taxId = trim(company.tax_id);
        // A company with a blank tax id is skipped, since every count below keys on it.
        if (taxId.empty()) continue;
        const PeriodCloseInfo close = getPeriodClose(taxId, p);
        const int64_t unaudited = countUnauditedVouchers(taxId, p);
        const int64_t pending = countPendingPostingTasks(taxId);
        // Unlike the unaudited count, this count also excludes vouchers that have a deleted_at
        // value.
        const int64_t vouchers = countOf(std::move(
            d.prepare("SELECT COUNT(*) AS c FROM local_vouchers WHERE tax_id = ? AND period = ? AND voided = 0 "
                      "AND IFNULL(deleted_at,'') = ''")
                .bindAll(taxId, p)));
        // The filters run after all the counts are read, because each filter needs one of them.
        if (closed && *closed != close.closed) continue;
        // true keeps only companies with at least one unaudited voucher, and false keeps only
        // those with none. The pending filter below works the same way.
        if (hasUnaudited && (*hasUnaudited ? unaudited < 1 : unaudited > 0)) continue;
        if (hasPendingPosting && (*hasPendingPosting ? pending < 1 : pending > 0)) continue;
        CompanyStatusSummary row;
        row.company = std::move(company);
        row.period = p;
        row.closed = close.closed;
        row.closed_at = close.closedAt;
        row.unaudited_count = unaudited;
        row.pending_posting_count = pending;
        row.voucher_count = vouchers;
        row.has_unaudited = unaudited > 0;
        row.has_pending_posting = pending > 0;
        out.push_back(std::move(row));
        // A limit below 1 acts as 1, so at least one matching row is returned when any exists.
        if (static_cast<int64_t>(out.size()) >= std::max<int64_t>(limit, 1)) break;
    }
    return out;
}

}  // namespace tavrino
