/*
 * Inserts vouchers, their entry lines and opening balances straight into the ledger tables through
 * prepared statements, without going through the ledger's own writers. A test builds SeedVoucher
 * values, each holding its SeedLine rows, and hands them to seedVoucher. seedVoucher writes the
 * voucher header first, then uses the header's new row id as the voucher_id of every entry line.
 * seedOpening writes one opening-balance row per call.
 */
#pragma once
// Writes vouchers straight into the tables, for tests of the readers and books.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "local/sqlite.h"

namespace tavrino::test {

struct SeedLine {
    // The side is stored in class_side exactly as given. The resume defaults to empty.
    SeedLine(std::string c, std::string n, int64_t s, std::string a, std::string r = {})
        : classId(std::move(c)), className(std::move(n)), side(s), amount(std::move(a)), resume(std::move(r)) {}
    std::string classId;
    std::string className;
    int64_t side = 0;
    std::string amount;
    std::string resume;
};

struct SeedVoucher {
    // voided and deletedAt default to 0 and empty, so a seeded voucher is not voided unless the
    // test says so.
    SeedVoucher(std::string p, int64_t n, std::string d, std::string r, std::vector<SeedLine> l, int64_t vd = 0,
                std::string del = {})
        : period(std::move(p)), no(n), date(std::move(d)), resume(std::move(r)), lines(std::move(l)), voided(vd),
          deletedAt(std::move(del)) {}
    std::string period;
    int64_t no = 1;
    std::string date;  // defaults to the 15th of the period
    std::string resume;
    std::vector<SeedLine> lines;
    int64_t voided = 0;
    std::string deletedAt;
};

// The voucher word and created_at are fixed for every seeded voucher. An empty date becomes the
// period plus "-15", so "2024-02" is stored as "2024-02-15". Returns the header's row id.
inline int64_t seedVoucher(sql::Database& d, const std::string& taxId, const SeedVoucher& v) {
    d.prepare(
         "INSERT INTO local_vouchers (tax_id, period, voucher_word, voucher_no, date_record, resume, "
         "voided, deleted_at, created_at) VALUES (?,?,'记',?,?,?,?,?,'2024-01-01T00:00:00.000')")
        .bindAll(taxId, v.period, v.no, v.date.empty() ? v.period + "-15" : v.date, v.resume, v.voided,
                 v.deletedAt)
        .exec();
    // The id must be read here, before the loop, because each entry insert replaces the last
    // inserted row id.
    const int64_t id = d.lastInsertRowId();
    // Line numbers start at 1 and follow the order of v.lines.
    int64_t lineNo = 0;
    for (const auto& l : v.lines) {
        d.prepare(
             "INSERT INTO local_voucher_entries (voucher_id, tax_id, line_no, class_id, class_name, class_side, "
             "amount, resume) VALUES (?,?,?,?,?,?,?,?)")
            .bindAll(id, taxId, ++lineNo, l.classId, l.className, l.side, l.amount, l.resume)
            .exec();
    }
    return id;
}

// Unlike voucher amounts, which are text, debit and credit are bound as doubles. Calling it twice
// adds two rows.
inline void seedOpening(sql::Database& d, const std::string& taxId, const std::string& classId,
                        const std::string& className, double debit, double credit, const std::string& asOf) {
    d.prepare(
         "INSERT INTO local_opening_balances (tax_id, class_id, class_name, debit, credit, as_of_period) "
         "VALUES (?,?,?,?,?,?)")
        .bindAll(taxId, classId, className, debit, credit, asOf)
        .exec();
}

}  // namespace tavrino::test
