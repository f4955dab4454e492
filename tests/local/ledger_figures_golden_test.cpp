// Every book and statement over a seeded ledger of three companies entered side by side over
// three years, written out figure by figure and compared with the figures the plain pass over
// every line gave (tests/local/data/ledger_figures_golden.txt). The seed holds what the sums
// must reproduce: amounts the fast reader does not take (commas, three decimals, "+7", text),
// zero lines, a code named two ways in one month and across months, a code with blanks,
// unnamed lines, carry-overs, trashed and audited vouchers and stored opening balances.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "statement_books.h"

namespace tavrino::test {
namespace {

// Prints with six decimals so the digest compares exact text; a sum of -0.0, or any negative that
// rounds to it such as -0.0000001, prints "-0.000000" and is mapped to "0.000000", so its sign
// cannot make a line differ from a golden zero.
std::string fig(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    std::string s = buf;
    return s == "-0.000000" ? "0.000000" : s;
}

// A xorshift generator with a fixed start state, so every run seeds the same ledger; changing the
// state, the shifts, or the order or count of calls to below() changes the seed and with it every
// figure in the golden file.
struct Rng {
    uint64_t s = 88172645463325252ull;
    uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    // Gives a value in [0, n) by remainder; n must be positive, since 0 would divide by zero.
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
};

class FiguresGoldenTest : public StatementTest {
protected:
    // Each draw depends on all earlier ones, so inserting, removing or reordering a draw
    // reshuffles every later voucher and every golden figure.
    void seedBooks() {
        Rng rng;
        struct Subj {
            const char* code;
            const char* name;
        };
        // Twelve debit subjects and six credit subjects, matching the bounds below(12) and
        // below(6) further down; an entry added without raising its bound is never drawn.
        const Subj debits[] = {{"1122", "应收账款"},   {"1403", "原材料"},     {"1405", "库存商品"},
                               {"5401", "主营业务成本"}, {"5602", "管理费用"},   {"5602001", "业务招待费"},
                               {"5603", "财务费用"},   {"1601", "固定资产"},   {"5711", "营业外支出"},
                               {"2211", "应付职工薪酬"}, {"2221001", "应交增值税"}, {"5403", "税金及附加"}};
        const Subj credits[] = {{"5001", "主营业务收入"}, {"2202", "应付账款"}, {"1602", "累计折旧"},
                                {"3001", "实收资本"},   {"5301", "营业外收入"}, {"2001", "短期借款"}};
        // Eight amounts, matched by the bound below(8) in the lambda.
        const char* odd[] = {"1,000.50", "12.345", "+7", "abc", "", "0.00", " 12 ", "3."};
        // About 3 draws in 40 pick an odd amount; the rest join an integer part from 0 to 4999
        // with two decimals from 10 to 99, e.g. 123456 / 100 gives "1234" and 10 + 5 gives "15",
        // so "1234.15".
        auto amount = [&] {
            const int k = rng.below(40);
            if (k < 3) return std::string(odd[rng.below(8)]);
            return std::to_string(rng.below(500000) / 100) + "." + std::to_string(10 + rng.below(90));
        };
        // Vouchers go to all three companies, though the digest reads only A and B.
        const char* companies[] = {"A", "B", "C"};
        // The seed is written between here and the commit, which follows the opening balances.
        sql::Transaction tx(ledger->db());  // one commit for the whole seed
        // The first month names 1122 three ways. The listing's last line names it in the books
        // (a zero line too); the statements take the last line with an amount.
        for (const char* tax : {"A", "B"}) {
            post(tax, "2022-01",
                 {dr("1122", "应收票据", "2"), dr("1122", "应收账款-丙", "3"), dr("1122", "应收票据", "0"),
                  cr("5001", "主营业务收入", "5")});
            // A second voucher in the same month names 1122 yet another way, so one month holds
            // several names for it.
            post(tax, "2022-01", {dr("1122", "应收账款-乙", "5"), cr("5001", "主营业务收入", "5")});
        }
        for (int year = 2022; year <= 2024; ++year) {
            for (int month = 1; month <= 12; ++month) {
                // Zero-pads the month, e.g. year 2023 and month 3 give "2023-03".
                const std::string p = std::to_string(year) + "-" + (month < 10 ? "0" : "") + std::to_string(month);
                for (const char* tax : companies) {
                    // Three to seven vouchers per company per month.
                    const int n = 3 + rng.below(5);
                    for (int i = 0; i < n; ++i) {
                        const Subj& d = debits[rng.below(12)];
                        const Subj& c = credits[rng.below(6)];
                        const std::string a = amount();
                        std::string dName = d.name;
                        if (rng.below(9) == 0) dName = "";                        // unnamed line
                        // This can overwrite a name just blanked, so a blanked 1122 line may still
                        // end up with a customer name.
                        if (std::string(d.code) == "1122" && rng.below(3) == 0) dName = "应收账款-客户" + std::to_string(rng.below(2));
                        const bool cash = rng.below(2) == 0;
                        std::vector<Ln> lines{{d.code, dName, 0, a}};
                        // The bank line repeats the debit's amount text, odd ones included; about
                        // one time in seven it uses the code with a leading blank.
                        if (cash) lines.push_back(cr(rng.below(7) == 0 ? " 1002" : "1002", "银行存款", a));
                        else lines.push_back({c.code, c.name, 1, a});
                        // About one voucher in six carries an extra zero cash line.
                        if (rng.below(6) == 0) lines.push_back(cr("1001", "库存现金", "0"));
                        Opts o;
                        o.resume = "业务" + std::to_string(i);
                        o.audited = rng.below(2);
                        // About one in fifteen is voided, with a deletion time on the 20th of its
                        // month.
                        if (rng.below(15) == 0) {
                            o.voided = 1;
                            o.deletedAt = p + "-20T10:00:00";
                        }
                        post(tax, p, lines, o);
                        // About one voucher in four is followed by a sale with the same amount
                        // text, so odd amounts also reach 1002 and 5001.
                        if (rng.below(4) == 0) post(tax, p, {dr("1002", "银行存款", a), cr("5001", "主营业务收入", a)}, {.resume = "销售"});
                    }
                    // Month-end carry-over of the revenue and the expenses.
                    post(tax, p,
                         {dr("5001", "主营业务收入", "100.00"), cr("5602", "管理费用", "40.00"),
                          cr("3103", "本年利润", "60.00")},
                         {.resume = "月末损益结转", .audited = 1});
                }
            }
        }
        // A's bank opening of 5000.25 on the debit side is balanced by the same capital on the
        // credit side; B's receivable opening starts a year after the first seeded month.
        seedOpening(ledger->db(), "A", "1002", "银行存款", 5000.25, 0, "2022-01");
        seedOpening(ledger->db(), "A", "3001", "实收资本", 0, 5000.25, "2022-01");
        seedOpening(ledger->db(), "B", "1122", "应收账款", 300, 0, "2023-01");
        tx.commit();
    }

    // Each section begins with a header line whose tag (SBS, GL, DL, BS, IS, CF) starts with an
    // uppercase letter, which the failure report uses to name the section.
    std::string digest() {
        std::ostringstream out;
        // Month lists: one month, the whole of 2023, two months out of order, the first seeded
        // month, and a month before any voucher; headers print the first month and the count, e.g.
        // "2024-05+2".
        const std::vector<std::vector<std::string>> sheets = {
            {"2023-03"},
            {"2023-01", "2023-02", "2023-03", "2023-04", "2023-05", "2023-06", "2023-07", "2023-08", "2023-09",
             "2023-10", "2023-11", "2023-12"},
            {"2024-05", "2024-02"},
            {"2022-01"},
            {"2021-12"},
        };
        // General ledger spans: across a year end, a single month, and one month given twice.
        const std::vector<std::vector<std::string>> generals = {
            {"2023-11", "2023-12", "2024-01", "2024-02"}, {"2024-06"}, {"2024-03", "2024-03"}};
        // The granularity prints as its integer value, so renumbering the enum changes every BS,
        // IS and CF header.
        const std::vector<std::pair<std::string, ReportGranularity>> anchors = {
            {"2023-06", ReportGranularity::month},
            {"2024-03", ReportGranularity::quarter},
            {"2023-12", ReportGranularity::year},
            {"2022-01", ReportGranularity::month}};
        for (const std::string tax : {"A", "B"}) {
            for (const auto& months : sheets) {
                out << "SBS " << tax << " " << months.front() << "+" << months.size() << "\n";
                for (const auto& r : ledger->subjectBalanceSheet(months, tax))
                    out << r.classId << "|" << r.className << "|" << r.level << "|" << fig(r.openingDebit) << "|"
                        << fig(r.openingCredit) << "|" << fig(r.periodDebit) << "|" << fig(r.periodCredit) << "|"
                        << fig(r.endingDebit) << "|" << fig(r.endingCredit) << "\n";
            }
            for (const auto& months : generals) {
                out << "GL " << tax << " " << months.front() << "+" << months.size() << "\n";
                for (const auto& r : ledger->generalLedgerSheet(months, tax))
                    out << r.classId << "|" << r.className << "|" << r.level << "|" << r.summary << "|" << r.period
                        << "|" << fig(r.debit) << "|" << fig(r.credit) << "|" << fig(r.balance) << "\n";
            }
            // Detail ledgers for the bank over a quarter, an expense code hit by every carry-over,
            // and the receivable named several ways.
            for (const auto& [code, months] : std::vector<std::pair<std::string, std::vector<std::string>>>{
                     {"1002", {"2024-01", "2024-02", "2024-03"}}, {"5602", {"2023-12"}}, {"1122", {"2023-01"}}}) {
                out << "DL " << tax << " " << code << " " << months.front() << "\n";
                for (const auto& r : ledger->detailLedger(code, months, tax))
                    out << r.dateRecord << "|" << r.voucherNo << "|" << r.summary << "|" << r.period << "|"
                        << fig(r.debit) << "|" << fig(r.credit) << "|" << fig(r.balance) << "\n";
            }
            for (const auto& [anchor, g] : anchors) {
                out << "BS " << tax << " " << anchor << " " << static_cast<int>(g) << "\n";
                const auto bs = ledger->buildBalanceSheet(anchor, g, tax);
                for (const auto& r : bs.rows)
                    out << r.leftRowNo << "|" << fig(r.leftEnding) << "|" << fig(r.leftOpening) << "|" << r.rightRowNo
                        << "|" << fig(r.rightEnding) << "|" << fig(r.rightOpening) << "\n";
                out << "IS " << tax << " " << anchor << " " << static_cast<int>(g) << "\n";
                for (const auto& l : ledger->buildIncomeStatement(anchor, g, tax).lines)
                    out << l.rowNo << "|" << fig(l.ytdAmount) << "|" << fig(l.periodAmount) << "\n";
                out << "CF " << tax << " " << anchor << " " << static_cast<int>(g) << "\n";
                for (const auto& l : ledger->buildCashFlowStatement(anchor, g, tax).lines)
                    out << l.rowNo << "|" << fig(l.ytdAmount) << "|" << fig(l.periodAmount) << "\n";
            }
        }
        return out.str();
    }
};

TEST_F(FiguresGoldenTest, EveryBookAndStatementKeepsTheFiguresOfThePlainPassOverTheLines) {
    seedBooks();
    const std::string got = digest();
    const std::string path = std::string(TAVRINO_SOURCE_DIR) + "/tests/local/data/ledger_figures_golden.txt";
    // Setting this variable rewrites the golden file from the current figures and skips the
    // comparison; use it only after a change meant to move them.
    if (std::getenv("TAVRINO_WRITE_GOLDEN")) {
        // Binary mode on both the write and the read keeps line ends untranslated, so the
        // comparison is byte for byte.
        std::ofstream(path, std::ios::binary) << got;
        GTEST_SKIP() << "written " << path;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::stringstream want;
    want << in.rdbuf();
    if (got == want.str()) return;
    // Name the first row that differs; the whole text goes beside the build for a diff.
    std::istringstream a(got), b(want.str());
    std::string la, lb, section;
    // Walks both texts line by line, counting from 1, until both run out; when one ends first its
    // line stays cleared and shows as empty against the other.
    for (int n = 1;; ++n) {
        const bool moreA = static_cast<bool>(std::getline(a, la));
        const bool moreB = static_cast<bool>(std::getline(b, lb));
        if (!moreA && !moreB) break;
        // Remembers the latest header from the built text so the failure names the book or
        // statement holding the differing row.
        if (!la.empty() && std::isupper(static_cast<unsigned char>(la[0]))) section = la;
        if (la != lb) {
            // Writes the whole built text into the build folder for a diff; FAIL then ends the
            // test at the first difference.
            std::ofstream(std::string(TAVRINO_BINARY_DIR) + "/ledger_figures_got.txt", std::ios::binary) << got;
            FAIL() << "line " << n << " (" << section << "):\n got  " << la << "\n want " << lb;
        }
        la.clear();
        lb.clear();
    }
}

}  // namespace
}  // namespace tavrino::test
