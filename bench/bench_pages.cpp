// Page-path timings: what a page model asks of the ledger when it loads, for one company and
// range of the generated books. The first load is the first call after this process opened the
// ledger (run one page per process for an honest first load; the script pins it to one core),
// the repeat is the same load again with no write in between (median of the repeats).
// Prints one tab-separated line per page: name, first wall ms, first CPU ms, repeat wall ms,
// repeat CPU ms, result rows, the process's peak resident MB; the first line is the opening of
// the ledger (open_ledger).
// --restore-to DIR makes DIR a copy of the books as a restore leaves them (the file without its
// sums, keys and kept flows) and opens it once, which fills them: the line restore_open.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "bench_books.h"
#include "local/agent/local_agent_ledger_check.h"
#include "local/ledger_line_sums.h"
#include "local/local_data_backup.h"
#include "local/sqlite.h"
#include "util/period_util.h"

using namespace tavrino;

namespace {

// CPU time of every thread of the process.
double cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

double peakMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The first-level subject with the most lines in the months: the bank in these books.
std::string busiestSubject(LocalLedger& l, const std::string& tax, const std::vector<std::string>& months) {
    auto st = l.db().prepare("SELECT substr(class_id, 1, 4), SUM(lines) FROM local_line_sums WHERE tax_id = ? AND "
                             "period BETWEEN ? AND ? GROUP BY 1 ORDER BY 2 DESC LIMIT 1");
    st.bind(1, tax).bind(2, months.front()).bind(3, months.back());
    return st.step() ? st.text(0) : std::string("1002");
}

struct Page {
    const char* name;
    std::function<size_t(LocalLedger&)> load;  // returns the rows it read, to keep it honest
};

// Each load makes the calls of the page model's own load, in its order.
std::vector<Page> pages(const std::string& tax, int year) {
    const std::vector<std::string> months = bench::yearMonths(year);
    const std::string december = PeriodUtil::makePeriod(year, 12);
    // LedgerBooksModel::load: the subjects, the selection rule, then the tab's book.
    auto books = [tax, months](bool general) {
        return [tax, months, general](LocalLedger& l) {
            const auto subjects = l.listSubjects(tax);
            if (general) return subjects.size() + l.generalLedgerSheet(months, tax).size();
            if (subjects.empty()) return size_t{0};
            return subjects.size() + l.detailLedger(subjects.front().code, months, tax).size();
        };
    };
    // VouchersPageModel::load: the heads of the listing, then the first listed voucher's lines
    // and its audit log for the detail.
    auto vouchers = [tax](std::vector<std::string> range, std::string keyword) {
        return [tax, range, keyword](LocalLedger& l) {
            const auto heads = l.listVoucherHeads(tax, std::nullopt, range, keyword);
            if (heads->empty()) return size_t{0};
            const LocalVoucher& first = heads->front();
            return heads->size() + l.listVoucherEntries(first.id).size() +
                   l.listAuditLogs(30, std::string("voucher"), tax, std::to_string(first.id)).size();
        };
    };
    return {
        {"books_general_12m", books(true)},
        {"books_detail_12m", books(false)},
        // The same page on the subject with the most lines, as a user picks the bank.
        {"books_detail_busiest_12m",
         [tax, months](LocalLedger& l) {
             const auto subjects = l.listSubjects(tax);
             return subjects.size() + l.detailLedger(busiestSubject(l, tax, months), months, tax).size();
         }},
        // What that page shows first: the range's first month (the rest is added below it).
        {"books_detail_busiest_first_month",
         [tax, months](LocalLedger& l) {
             const auto subjects = l.listSubjects(tax);
             return subjects.size() + l.detailLedger(busiestSubject(l, tax, months), {months.front()}, tax).size();
         }},
        // SubjectBalanceModel::load
        {"subject_balance_12m",
         [tax, months](LocalLedger& l) {
             const bool canImport = l.canImportOpeningBalance(tax);
             return l.subjectBalanceSheet(months, tax).size() + (canImport ? 1 : 0);
         }},
        // ReportsPageModel::load, one statement a load; the income statement is the page's first.
        {"report_income_month",
         [tax, december](LocalLedger& l) {
             return l.buildIncomeStatement(december, ReportGranularity::month, tax).lines.size();
         }},
        {"report_balance_month",
         [tax, december](LocalLedger& l) {
             return l.buildBalanceSheet(december, ReportGranularity::month, tax).rows.size();
         }},
        {"report_cashflow_month",
         [tax, december](LocalLedger& l) {
             return l.buildCashFlowStatement(december, ReportGranularity::month, tax).lines.size();
         }},
        // VouchersPageModel::load on the active tab: one month, then a keyword over twelve.
        {"vouchers_1m", vouchers(std::vector<std::string>{december}, std::string())},
        {"vouchers_keyword_12m", vouchers(months, std::string("客户甲"))},
        // What that page shows first: the range's newest month (the others are added below it).
        {"vouchers_keyword_newest_month", vouchers(std::vector<std::string>{december}, std::string("客户甲"))},
        // Every ledger check of the last month, one after another, as the agent's health check runs them.
        {"checks_80_month",
         [tax, december](LocalLedger& l) {
             CompanyItem company;
             company.tax_id = tax;
             company.company_name = "bench";
             LocalAgentLedgerCheck tool(l, "");
             size_t answered = 0;
             for (const auto& id : allCheckIds()) {
                 Json args = Json::object();
                 args["check"] = std::string(id.id);
                 answered += tool.run(args, company, december).ok() ? 1 : 0;
             }
             return answered;
         }},
        // The company's backup package; rows: its size in KB.
        {"backup_export",
         [tax](LocalLedger& l) {
             const auto work = std::filesystem::temp_directory_path() / ("tavrino_bench_backup_" + std::to_string(::getpid()));
             std::filesystem::create_directories(work);
             const std::string package = (work / "company.tbak").string();
             LocalDataBackup(l, work).exportBackup("bench", tax, package);
             const auto kb = std::filesystem::file_size(package) / 1024;
             std::filesystem::remove_all(work);
             return static_cast<size_t>(kb);
         }},
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: tavrino_bench_pages BOOKS_DIR YEAR [--company K] [--page NAME] [--repeat R]\n"
                     "pages:";
        for (const auto& p : pages("", 2024)) std::cerr << " " << p.name;
        std::cerr << "\n";
        return 2;
    }
    const std::string dir = argv[1];
    const int year = std::stoi(argv[2]);
    int company = 1;
    int repeat = 5;
    std::string only, restoreTo;
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--company") company = std::stoi(v);
        else if (a == "--page") only = v;
        else if (a == "--repeat") repeat = std::max(1, std::stoi(v));
        else if (a == "--restore-to") restoreTo = v;
    }
    if (!restoreTo.empty()) {
        // What a restore leaves: a plain copy of the file, without the sums, keys and kept flows.
        namespace fs = std::filesystem;
        fs::remove_all(restoreTo);
        fs::create_directories(restoreTo);
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".db" || e.path().extension() == ".txt")
                fs::copy_file(e.path(), fs::path(restoreTo) / e.path().filename());
        for (const auto& e : fs::directory_iterator(restoreTo)) {
            if (e.path().extension() != ".db") continue;
            sql::Database d;
            d.open(e.path().string());
            line_sums::strip(d);
        }
        const double c0 = cpuMs();
        const auto t0 = std::chrono::steady_clock::now();
        bench::openLedger(restoreTo).reset();
        const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        std::printf("restore_open\t%.2f\t%.2f\t%.2f\t%.2f\t0\t%.1f\n", wall, cpuMs() - c0, wall, cpuMs() - c0,
                    peakMb());
        return 0;
    }
    // Opening the ledger comes before any page of a freshly started program.
    const double openCpu0 = cpuMs();
    const auto openT0 = std::chrono::steady_clock::now();
    auto ledger = bench::openLedger(dir);
    const double openWall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - openT0).count();
    const double openCpu = cpuMs() - openCpu0;
    std::printf("open_ledger\t%.2f\t%.2f\t%.2f\t%.2f\t0\t%.1f\n", openWall, openCpu, openWall, openCpu, peakMb());
    bool any = false;
    for (const auto& page : pages(bench::companyTaxId(company - 1), year)) {
        if (!only.empty() && only != page.name) continue;
        any = true;
        auto timed = [&](double& wall, double& cpu) {
            const double c0 = cpuMs();
            const auto t0 = std::chrono::steady_clock::now();
            const size_t rows = page.load(*ledger);
            wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            cpu = cpuMs() - c0;
            return rows;
        };
        double firstWall = 0, firstCpu = 0;
        const size_t rows = timed(firstWall, firstCpu);
        std::vector<double> walls, cpus;
        for (int r = 0; r < repeat; ++r) {
            double w = 0, c = 0;
            timed(w, c);
            walls.push_back(w);
            cpus.push_back(c);
        }
        std::sort(walls.begin(), walls.end());
        std::sort(cpus.begin(), cpus.end());
        std::printf("%s\t%.2f\t%.2f\t%.2f\t%.2f\t%zu\t%.1f\n", page.name, firstWall, firstCpu, walls[walls.size() / 2],
                    cpus[cpus.size() / 2], rows, peakMb());
        std::fflush(stdout);
    }
    if (!any) {
        std::cerr << "no such page: " << only << "\n";
        return 2;
    }
    return 0;
}
