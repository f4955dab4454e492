/*
 * Maps each cash-flow category to its key name, by the enumerator's position in a fixed table.
 */
#include "models/statements.h"

namespace tavrino {

std::string_view cashFlowKeyName(CashFlowKey key) {
    static constexpr std::array<std::string_view, kCashFlowKeyCount> kNames = {
        "salesIn",         "otherOpIn",      "purchaseOut",    "payrollOut",   "taxOut",      "otherOpOut",
        "investRecoverIn", "investIncomeIn", "disposeAssetIn", "investPayOut", "buyAssetOut", "borrowIn",
        "capitalIn",       "repayPrincipalOut", "repayInterestOut", "dividendOut"};
    // The table lists the names in enum order, so the cast indexes it directly.
    return kNames[static_cast<size_t>(key)];
}

}  // namespace tavrino
