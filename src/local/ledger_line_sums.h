#pragma once
// Per-month sums of the live voucher lines, kept in the ledger file beside the lines so that the
// statements and books read a few rows per subject and month instead of every line of the
// company's history. The lines stay the one source of truth: the sums are kept by triggers in
// the file (every writer, also an older build, keeps them in its own transaction), stamped, and
// rebuilt from the lines at open whenever the stamp or any of the triggers is missing or not
// ours. The schema version of the file does not change: a file or backup without the sums opens
// as before and gets them at its next open here.
//
// One row per (tax_id, period, class_id, class_name, carry, audited) of the voucher's company
// and month, the line's code and name as stored, whether the voucher is a profit carry-over and
// whether it is audited, with the number of lines, those with an amount other than zero, those
// whose amount is not plain cents text ("odd": "1,000", "1.234", "+5", text), and the debit and
// credit totals in whole cents of the others.
//
// Beside them, the cash-flow statement's classified flows of each (company, month) it has
// shown: the statement splits every voucher's cash over its counterparts, which the sums cannot
// say, so it computes a month from its lines once and keeps the result. The triggers drop a
// month's flows whenever one of its vouchers or lines changes, so a kept month is always what
// its lines give now; the format stamp and the open-time check cover them with the sums.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/statements.h"

namespace tavrino::sql {
class Database;
}

namespace tavrino::line_sums {

// How far a rebuild has come, 0 to 100, told now and then from the thread that runs it.
using Progress = std::function<void(int percent)>;

// Brings the sums of an open file up to date: nothing when the stamp and every trigger are
// ours; otherwise the sums' objects are made anew and filled from the lines, in one transaction
// (the caller's when one is open).
void ensure(sql::Database& db, const Progress& progress = {});
// True when the stamp and the objects are those this build writes.
bool isCurrent(sql::Database& db);
// Fills the table from the lines anew (inside the caller's transaction, or one of its own).
void rebuild(sql::Database& db, const Progress& progress = {});
// Removes the sums, their triggers and stamp: a backup copy leaves as a plain file that
// any build opens and restores, and gets its sums again at its first open here.
void strip(sql::Database& db);

// Beside them, one key per voucher line: its voucher's company and month, its code as stored and
// its id, so that a book of one subject reads only that subject's lines of the months it shows.
// `lineKeysHold` says whether the keys are exactly those of the lines now.
bool lineKeysHold(sql::Database& db);
// The table the keys are kept in (tax_id, period, class_id, line_id).
inline constexpr const char* kLineKeysTable = "local_line_sums_line_keys";

// One row of the table as stored.
struct Row {
    std::string taxId;
    std::string period;
    std::string classId;
    std::string className;
    int64_t carry = 0;
    int64_t audited = 0;
    int64_t lines = 0;
    int64_t nonzero = 0;
    int64_t odd = 0;
    int64_t debitCents = 0;
    int64_t creditCents = 0;
    bool operator==(const Row&) const = default;
};
// The stored rows, or those the lines give now; both in key order. An empty tax id: every company.
std::vector<Row> storedRows(sql::Database& db, const std::string& taxId = {});
std::vector<Row> rowsFromLines(sql::Database& db, const std::string& taxId = {}, const Progress& progress = {});

// The flows of one month, one value per CashFlowKey, before the statement aligns them to the
// change in cash.
using MonthFlows = std::array<double, kCashFlowKeyCount>;
struct CashFlowMonth {
    std::string taxId;
    std::string period;
    MonthFlows flows{};
};
// The kept flows of the company's month, or none when the month is not kept (or its row is
// not one this build wrote).
std::optional<MonthFlows> storedCashFlows(sql::Database& db, const std::string& taxId, const std::string& period);
// Every kept month, in key order.
std::vector<CashFlowMonth> storedCashFlows(sql::Database& db);
// Keeps the months, replacing what was kept of them (inside the caller's transaction).
void storeCashFlows(sql::Database& db, const std::vector<CashFlowMonth>& months);
// Forgets the kept months given, or every kept month.
void dropCashFlows(sql::Database& db, const std::vector<CashFlowMonth>& months);
void dropCashFlows(sql::Database& db);

}  // namespace tavrino::line_sums
