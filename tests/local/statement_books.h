#pragma once
// Seeds vouchers straight into the ledger tables, the way any writer leaves them, for the
// statement tests.
#include <map>
#include <string>
#include <vector>

#include "core/ledger_fixture.h"
#include "core/ledger_seed.h"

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
        const int64_t no = ++numbers_[tax + "|" + period];
        std::vector<SeedLine> seeded;
        for (const auto& l : lines) seeded.emplace_back(l.code, l.name, l.side, l.amount);
        return seedVoucher(ledger->db(), tax,
                           SeedVoucher(period, no, period + "-28", o.resume, std::move(seeded), o.voided, o.deletedAt,
                                       o.audited));
    }
    int64_t post(const std::string& tax, const std::string& period, const std::vector<Ln>& lines) {
        return post(tax, period, lines, Opts{});
    }

private:
    std::map<std::string, int64_t> numbers_;
};

}  // namespace tavrino::test
