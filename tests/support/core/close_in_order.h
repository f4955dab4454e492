#pragma once
// Months close in order: closes, oldest first and with forced audit, every month that the close
// of `month` waits for, so that a test of a later month's close starts from books closed up to it.
#include <stdexcept>
#include <string>

#include "local/local_ledger.h"

namespace tavrino::test {

inline void closeMonthsBefore(LocalLedger& l, const std::string& taxId, const std::string& month) {
    for (std::string open; !(open = l.previewMonthClose(taxId, month).earlierOpenPeriod).empty();) {
        const auto r = l.runMonthClose(open, taxId, true);
        if (!l.getPeriodClose(taxId, open).closed) throw std::runtime_error(open + " did not close: " + r.message);
    }
}

}  // namespace tavrino::test
