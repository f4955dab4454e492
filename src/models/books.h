#pragma once
// Account-book rows: subject balances, general and detail ledgers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/subject.h"

namespace tavrino {

// Stored level when it is 1 to 5, else the level the code implies.
inline int effectiveSubjectLevel(int level, std::string_view classId) {
    return level >= 1 && level <= 5 ? level : inferSubjectLevel(classId);
}

// "平" at exactly 0, else "借 1200.00" / "贷 35.50": the side and two-decimal size of a balance.
std::string balanceLabelOf(double balance);

// One subject's opening, period and ending amounts over a set of months. At most one side of
// the opening and of the ending pair is non-zero, and neither is negative; period totals are gross.
struct SubjectBalanceRow {
    std::string classId;
    std::string className;
    int level = 1;
    double openingDebit = 0;
    double openingCredit = 0;
    double periodDebit = 0;
    double periodCredit = 0;
    double endingDebit = 0;
    double endingCredit = 0;
    // The code is in the company's catalogue: codes that begin with it roll up into it
    // (rollsUpInto) even where it is no fixed cut.
    bool inCatalogue = false;

    int effectiveLevel() const { return effectiveSubjectLevel(level, classId); }
    static int inferSubjectLevel(std::string_view code) { return tavrino::inferSubjectLevel(code); }
};

// Whether a subject is closed into profit, and on which side.
enum class PlKind { income, expense, other };

// The stored opening balance of one subject that applies to a month.
struct ApplicableOpeningBalance {
    std::string classId;
    std::string className;
    double credit = 0;
    double debit = 0;
};

enum class GeneralLedgerRowKind { opening, periodTotal, yearTotal };

struct GeneralLedgerRow {
    std::string classId;
    std::string className;
    int level = 1;
    GeneralLedgerRowKind kind = GeneralLedgerRowKind::opening;
    std::string summary;  // "期初余额", "本期合计" or "本年合计"
    double debit = 0;
    double credit = 0;
    double balance = 0;  // running, debit minus credit
    std::string period;  // empty on the opening row

    int effectiveLevel() const { return effectiveSubjectLevel(level, classId); }
};

enum class DetailLedgerRowKind { opening, entry, periodTotal, yearTotal };

struct DetailLedgerRow {
    DetailLedgerRowKind kind = DetailLedgerRowKind::opening;
    std::string dateRecord;  // entry rows only
    std::string voucherNo;   // "记-12" on entry rows only
    std::string summary;
    double debit = 0;
    double credit = 0;
    double balance = 0;  // running, debit minus credit
    std::optional<int64_t> voucherId;
    std::string period;  // empty on the opening row

    // "平" at exactly 0, else "借 1200.00" / "贷 35.50".
    std::string balanceLabel() const;
};

}  // namespace tavrino
