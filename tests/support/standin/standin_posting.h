#pragma once
// What the stand-in's posting service makes of an uploaded document: the entries a real service
// would propose for the document's kind, told by its file name (工资, 银行, 水电, 销项/销售,
// 进项/采购, 发票; anything else is an ordinary expense). Amounts come from the file's bytes, so
// two different files give different vouchers; every set of lines balances, uses subjects of the
// small-business catalogue and is dated in the upload's month. Bank statements and payroll sheets
// also carry bank-flow hints. A balance table sent for the opening balances is read by
// standin_balance_sheet.h instead.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace tavrino::standin {

// Non-negative cents as the service writes amounts: "1234.50".
std::string moneyText(int64_t cents);

// The fields a finished task carries (entries, understand, doc_type, bank_flows, balanced),
// to be merged into the task object. `period` is the upload's "YYYY-MM" (blank: `fallbackPeriod`).
nlohmann::ordered_json postingResultFor(const std::string& fileName, const std::string& bytes,
                                        const std::string& period, const std::string& fallbackPeriod);

}  // namespace tavrino::standin
