// The small report program timed against `ledger bal` and `hledger bal`: opens the books,
// builds the year's subject balance sheet of one company and prints each leaf's balance.
// With --statements it builds the balance sheet, income and cash-flow statements instead.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "bench_books.h"

using namespace tavrino;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: tavrino_bench_report BOOKS_DIR YEAR [--company K] [--statements]\n";
        return 2;
    }
    const std::string dir = argv[1];
    const int year = std::stoi(argv[2]);
    int company = 0;
    bool statements = false;
    bool dump = false;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--statements") statements = true;
        else if (a == "--dump") dump = true;
        else if (a == "--company" && i + 1 < argc) company = std::stoi(argv[++i]) - 1;
    }
    auto ledger = bench::openLedger(dir);
    const std::string tax = bench::companyTaxId(company);
    if (dump) {
        // Every builder's figures at full precision, to compare two builds of the program.
        const std::string anchor = PeriodUtil::makePeriod(year, 12);
        const auto months = bench::yearMonths(year);
        const std::vector<std::string> tail(months.begin() + 5, months.end());
        for (auto g : {ReportGranularity::month, ReportGranularity::quarter, ReportGranularity::year}) {
            for (const auto& r : ledger->buildBalanceSheet(anchor, g, tax).rows)
                std::printf("bs\t%s\t%.17g\t%.17g\t%.17g\t%.17g\n", r.leftName.c_str(), r.leftEnding, r.leftOpening,
                            r.rightEnding, r.rightOpening);
            for (const auto& l : ledger->buildIncomeStatement(anchor, g, tax).lines)
                std::printf("is\t%s\t%.17g\t%.17g\n", l.name.c_str(), l.periodAmount, l.ytdAmount);
            for (const auto& l : ledger->buildCashFlowStatement(anchor, g, tax).lines)
                std::printf("cf\t%s\t%.17g\t%.17g\n", l.name.c_str(), l.periodAmount, l.ytdAmount);
        }
        for (const auto& r : ledger->subjectBalanceSheet(tail, tax))
            std::printf("sb\t%s\t%s\t%d\t%.17g\t%.17g\t%.17g\t%.17g\t%.17g\t%.17g\n", r.classId.c_str(),
                        r.className.c_str(), r.level, r.openingDebit, r.openingCredit, r.periodDebit, r.periodCredit,
                        r.endingDebit, r.endingCredit);
        for (const auto& r : ledger->generalLedgerSheet(tail, tax))
            std::printf("gl\t%s\t%s\t%d\t%s\t%s\t%.17g\t%.17g\t%.17g\n", r.classId.c_str(), r.className.c_str(),
                        r.level, r.summary.c_str(), r.period.c_str(), r.debit, r.credit, r.balance);
        for (const char* code : {"1002", "1122001", "5602"})
            for (const auto& r : ledger->detailLedger(code, tail, tax))
                std::printf("dl\t%s\t%s\t%s\t%s\t%.17g\t%.17g\t%.17g\t%lld\t%s\n", r.dateRecord.c_str(),
                            r.voucherNo.c_str(), r.summary.c_str(), r.period.c_str(), r.debit, r.credit, r.balance,
                            static_cast<long long>(r.voucherId.value_or(-1)), r.balanceLabel().c_str());
        return 0;
    }
    if (statements) {
        const std::string anchor = PeriodUtil::makePeriod(year, 12);
        const auto bs = ledger->buildBalanceSheet(anchor, ReportGranularity::year, tax);
        for (const auto& r : bs.rows)
            std::printf("%s\t%.2f\t%.2f\t%s\t%.2f\t%.2f\n", r.leftName.c_str(), r.leftEnding, r.leftOpening,
                        r.rightName.c_str(), r.rightEnding, r.rightOpening);
        for (const auto& l : ledger->buildIncomeStatement(anchor, ReportGranularity::year, tax).lines)
            std::printf("%s\t%.2f\t%.2f\n", l.name.c_str(), l.periodAmount, l.ytdAmount);
        for (const auto& l : ledger->buildCashFlowStatement(anchor, ReportGranularity::year, tax).lines)
            std::printf("%s\t%.2f\t%.2f\n", l.name.c_str(), l.periodAmount, l.ytdAmount);
        return 0;
    }
    for (const auto& [code, balance] : bench::ourYearBalances(*ledger, tax, year))
        std::printf("%s:%s\t%.2f\n", code.substr(0, 4).c_str(), code.c_str(), balance);
    return 0;
}
