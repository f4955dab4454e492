#pragma once
// Generated books for the benchmarks: seeded companies over several years written through the
// ledger's own store operations, a company's plain-text journal for ledger and hledger, and the
// per-leaf year balances the correctness gate compares.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "local/local_ledger.h"

namespace tavrino::bench {

// How the companies' vouchers lie in the file: entered month by month side by side, as a
// bookkeeper of many companies works, or one company's whole history after another's.
enum class Layout { interleaved, sequential };

struct BookSpec {
    int64_t vouchers = 1000;  // per company and year
    int companies = 20;
    int firstYear = 2020;  // opening balances at January of this year
    int lastYear = 2024;
    Layout layout = Layout::interleaved;
    uint64_t seed = 20240101;
};

// Reads one "--key value" pair of the generator's options into `spec`; false for another key.
// Throws std::invalid_argument on a bad value.
bool parseSpecOption(const std::string& key, const std::string& value, BookSpec& spec);
// The options parseSpecOption reads, for usage lines.
extern const char* const kSpecUsage;

// Tax id of the i-th generated company (0-based).
std::string companyTaxId(int index);

// The 200 leaf subjects: first-level codes of the small-business chart with three-digit children.
struct LeafSubject {
    std::string code;  // seven digits
    std::string name;  // "银行存款-工商银行"
};
const std::vector<LeafSubject>& leafSubjects();

struct GenerateStats {
    int64_t vouchers = 0;  // written, trashed ones included
    int64_t trashed = 0;
    int64_t unaudited = 0;
    int64_t lines = 0;
};

// Writes companies, catalogues, opening balances and vouchers into an empty ledger.
GenerateStats generateBooks(LocalLedger& ledger, const BookSpec& spec);

// The company's opening balances and live vouchers as a ledger/hledger journal, accounts named
// CODE4:CODE7 (debits positive). Read with plain SQL, independently of the builders.
void writeJournal(LocalLedger& ledger, const std::string& taxId, const std::string& path);

// Per leaf code, debit minus credit at the end of the year from our subject balance sheet.
std::map<std::string, double> ourYearBalances(LocalLedger& ledger, const std::string& taxId, int year);

// The twelve months of a year.
std::vector<std::string> yearMonths(int year);

// A ledger of the owner 1 in `dir`, opened.
std::unique_ptr<LocalLedger> openLedger(const std::string& dir);

// Directory of cached books for a spec under `root`; generated there on first use.
std::string booksDir(const std::string& root, const BookSpec& spec);
std::unique_ptr<LocalLedger> openOrGenerate(const std::string& root, const BookSpec& spec);
// The journal of the company (0-based) beside the books, written on first use.
std::string journalPath(LocalLedger& ledger, const std::string& root, const BookSpec& spec, int company);

}  // namespace tavrino::bench
