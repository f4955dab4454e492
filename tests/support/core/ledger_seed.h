/*
 * Inserts vouchers with their lines, opening balances, open items and bank flows directly into the
 * local tables through prepared statements, without going through the ledger's own writers or
 * their checks. Each seed struct carries defaults, so a test sets only the fields that matter to
 * it. Each insert function except `seedOpening` returns the new row id, so later seeds or
 * assertions can refer to that row. The database must already have these tables.
 */
#pragma once
// Writes vouchers, opening balances, bank flows and open items straight into the tables, the way
// any writer leaves them, for tests of the readers, books, statements and ledger checks.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "local/sqlite.h"

namespace tavrino::test {

// One entry line. `side` is stored as class_side and `amount` as given text, and `resume` may be
// left empty.
struct SeedLine {
    SeedLine(std::string c, std::string n, int64_t s, std::string a, std::string r = {})
        : classId(std::move(c)), className(std::move(n)), side(s), amount(std::move(a)), resume(std::move(r)) {}
    std::string classId;
    std::string className;
    int64_t side = 0;
    std::string amount;
    std::string resume;
};

// Constructor defaults describe a live, unaudited voucher without attachment: not voided and with
// no deletion time.
struct SeedVoucher {
    SeedVoucher(std::string p, int64_t n, std::string d, std::string r, std::vector<SeedLine> l, int64_t vd = 0,
                std::string del = {}, int64_t audited = 0, std::string attachment = {})
        : period(std::move(p)), no(n), date(std::move(d)), resume(std::move(r)), lines(std::move(l)), voided(vd),
          deletedAt(std::move(del)), auditStatus(audited), attachmentPath(std::move(attachment)) {}
    std::string period;
    int64_t no = 1;
    std::string date;  // defaults to the 15th of the period
    std::string resume;
    std::vector<SeedLine> lines;
    int64_t voided = 0;
    std::string deletedAt;
    int64_t auditStatus = 0;
    std::string attachmentPath;
};

// Inserts the header with word '记' and a fixed creation time, then its lines numbered 1, 2, … in
// vector order, each pointing at the header. An empty date becomes the 15th, e.g. "2024-03" gives
// "2024-03-15". Returns the header id.
inline int64_t seedVoucher(sql::Database& d, const std::string& taxId, const SeedVoucher& v) {
    d.prepare(
         "INSERT INTO local_vouchers (tax_id, period, voucher_word, voucher_no, date_record, resume, "
         "voided, deleted_at, audit_status, attachment_path, created_at) "
         "VALUES (?,?,'记',?,?,?,?,?,?,?,'2024-01-01T00:00:00.000')")
        .bindAll(taxId, v.period, v.no, v.date.empty() ? v.period + "-15" : v.date, v.resume, v.voided,
                 v.deletedAt, v.auditStatus, v.attachmentPath)
        .exec();
    // Taken before the line inserts, because each of them replaces the last insert id.
    const int64_t id = d.lastInsertRowId();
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

inline void seedOpening(sql::Database& d, const std::string& taxId, const std::string& classId,
                        const std::string& className, double debit, double credit, const std::string& asOf) {
    d.prepare(
         "INSERT INTO local_opening_balances (tax_id, class_id, class_name, debit, credit, as_of_period) "
         "VALUES (?,?,?,?,?,?)")
        .bindAll(taxId, classId, className, debit, credit, asOf)
        .exec();
}

// Defaults seed a payroll item of 100 remaining, raised in 2024-03 and expected in 2024-04.
struct ItemSeed {
    std::string type = "payroll_net";
    double remaining = 100;
    std::string period = "2024-03";
    std::string expect = "2024-04";
    int64_t status = 0;
    std::string classId = "2211001";
    std::string className = "应付职工薪酬-工资";
    // Any negative value means "use `remaining`", so the default seeds amount equal to remaining.
    double amount = -1;  // the remaining when not given
    std::string counterpart{};
};

// Created and updated times are fixed placeholder text. Returns the new item's id.
inline int64_t seedOpenItem(sql::Database& d, const std::string& taxId, const ItemSeed& s) {
    d.prepare(
         "INSERT INTO local_open_items (tax_id, item_type, class_id, class_name, amount, remaining, period, "
         "expect_pay_period, status, counterpart, created_at, updated_at) VALUES (?,?,?,?,?,?,?,?,?,?,'c','u')")
        .bindAll(taxId, s.type, s.classId, s.className, s.amount < 0 ? s.remaining : s.amount, s.remaining, s.period,
                 s.expect, s.status, s.counterpart)
        .exec();
    return d.lastInsertRowId();
}

struct FlowSeed {
    double amount = 100;
    std::string date = "2024-04-10";
    std::string resume = "代发工资";
    std::string matchType{};
    int64_t direction = 2;
    std::optional<int64_t> voucherId{};
    std::string counterpart{};
    std::string postingId{};
    double balance = 0;
};

// Binds every FlowSeed field in table order and returns the new flow's id.
inline int64_t seedBankFlow(sql::Database& d, const std::string& taxId, const FlowSeed& s) {
    d.prepare(
         "INSERT INTO local_bank_flows (tax_id, trade_date, direction, amount, balance, resume, counterpart, "
         "voucher_id, match_type, source_posting_id, created_at) VALUES (?,?,?,?,?,?,?,?,?,?,'c')")
        .bindAll(taxId, s.date, s.direction, s.amount, s.balance, s.resume, s.counterpart, s.voucherId, s.matchType,
                 s.postingId)
        .exec();
    return d.lastInsertRowId();
}

}  // namespace tavrino::test
