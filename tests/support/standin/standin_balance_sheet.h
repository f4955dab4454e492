#pragma once
// What the stand-in's posting service makes of a balance table sent for the opening balances: it
// reads the table from the file's bytes (an XLSX workbook's first sheet, or CSV text), finds the
// header row (a code column, a name column and the debit and credit balance columns, the opening
// ones when the table has both), and answers one entry per subject balance that is not zero. A
// table with a header only, or none the stand-in can read, answers no entries and says why.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavrino::standin {

// Whether an upload's request asks for the opening balances rather than a document's vouchers.
bool asksForOpeningBalances(const std::string& userAsk);

// The cells of the table in `bytes`, row by row (empty when they are no table the stand-in reads).
std::vector<std::vector<std::string>> tableRows(const std::string& bytes);

// The fields a finished opening-balance task carries (entries, understand, doc_type, bank_flows,
// balanced), to be merged into the task object.
nlohmann::ordered_json openingBalancesFor(const std::string& bytes);

}  // namespace tavrino::standin
