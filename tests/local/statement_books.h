#pragma once
// Seeds vouchers straight into the ledger tables, the way any writer leaves them, for the
// statement tests.
#include <map>
#include <string>
#include <vector>

#include "core/ledger_fixture.h"

namespace tavrino::test {

struct Ln {
    std::string code;
    std::string name;
    int side;  // 0 debit, 1 credit
    std::string amount;
};
inline Ln dr(std::string code, std::string name, std::string amount) { return {std::move(code), std::move(name), 0, std::move(amount)}; }
inline Ln cr(std::string code, std::string name, std::string amount) { return {std::move(code), std::move(name), 1, std::move(amount)}; }

class StatementTest : public LedgerTest {
protected:
    struct Opts {
        std::string resume = "";
        int voided = 0;
        std::string deletedAt = "";
        int audited = 0;
    };
    // A voucher of company `tax` in `period` with the next number of that period.
    int64_t post(const std::string& tax, const std::string& period, const std::vector<Ln>& lines, Opts o) {
        auto& db = ledger->db();
        const int64_t no = ++numbers_[tax + "|" + period];
        sql::Transaction tx(db);
        db.prepare("INSERT INTO local_vouchers (tax_id, period, voucher_word, voucher_no, date_record, resume, "
                   "posting_id, audit_status, voided, created_at, deleted_at) VALUES (?,?,'记',?,?,?,'',?,?,?,?)")
            .bindAll(tax, period, no, period + "-28", o.resume, o.audited, o.voided,
                     std::string("2024-01-01T00:00:00.000"), o.deletedAt)
            .exec();
        const int64_t id = db.lastInsertRowId();
        int64_t lineNo = 0;
        for (const auto& l : lines) {
            db.prepare("INSERT INTO local_voucher_entries (voucher_id, tax_id, line_no, class_id, class_name, "
                       "class_side, amount, resume) VALUES (?,?,?,?,?,?,?,'')")
                .bindAll(id, tax, ++lineNo, l.code, l.name, l.side, l.amount)
                .exec();
        }
        tx.commit();
        return id;
    }
    int64_t post(const std::string& tax, const std::string& period, const std::vector<Ln>& lines) {
        return post(tax, period, lines, Opts{});
    }

private:
    std::map<std::string, int64_t> numbers_;
};

}  // namespace tavrino::test
