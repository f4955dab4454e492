/*
 * Writes a balance as its debit or credit side with a two-decimal size, for ledger rows.
 */
#include "models/books.h"

#include "util/number_text.h"

namespace tavrino {

std::string balanceLabelOf(double balance) {
    // The test is exact, and -0.0 also gives "平". A negative balance is shown by its size on the
    // credit side: -35.5 gives "贷 35.50".
    if (balance == 0) return "平";
    if (balance > 0) return "借 " + formatFixed2(balance);
    return "贷 " + formatFixed2(-balance);
}

std::string DetailLedgerRow::balanceLabel() const { return balanceLabelOf(balance); }

}  // namespace tavrino
