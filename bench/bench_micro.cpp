// In-process timings of the statement and book builders, the voucher listing, voucher writing
// and two plain-SQL baselines, on generated books of 1k, 10k and 100k vouchers per company-year:
// one company alone over one year, and the first of twenty companies over five years entered
// side by side. Books are generated once into $TAVRINO_BENCH_BOOKS (default ./bench_books) and
// reused. Not run by scripts/bench (the page-path and whole-process timings are); run it by hand.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "bench_books.h"

namespace fs = std::filesystem;
using namespace tavrino;

namespace {

// Every benchmark works inside this one year: the one-year books, the month list and the "2024-12"
// statement period all refer to it.
constexpr int kYear = 2024;

// Root of the cached books. An unset or empty variable falls back to the relative "bench_books",
// so runs from different working directories use separate caches.
std::string booksRoot() {
    const char* env = std::getenv("TAVRINO_BENCH_BOOKS");
    return env && *env ? env : "bench_books";
}

// A company alone over one year, or many over the default years.
bench::BookSpec specFor(int64_t vouchers, int companies) {
    bench::BookSpec spec;
    spec.vouchers = vouchers;
    spec.companies = companies;
    // Only the single-company spec narrows the first year. Multi-company specs keep the BookSpec
    // default first year and end at kYear.
    if (companies == 1) spec.firstYear = kYear;
    spec.lastYear = kYear;
    return spec;
}

// One open ledger per book spec for the whole run.
LocalLedger& books(int64_t vouchers, int companies = 1) {
    // Keyed by (vouchers, companies) and owned for the whole process. The first benchmark that
    // touches a spec pays for generating or opening it, and later benchmarks reuse the same
    // handle.
    static std::map<std::pair<int64_t, int>, std::unique_ptr<LocalLedger>> open;
    // operator[] inserts an empty slot on the first lookup, and the null check below then fills
    // it.
    auto& slot = open[{vouchers, companies}];
    if (!slot) slot = bench::openOrGenerate(booksRoot(), specFor(vouchers, companies));
    return *slot;
}

// Tax id of company index 0. Every benchmark queries this company, even in the twenty-company
// books.
const std::string& tax() {
    static const std::string t = bench::companyTaxId(0);
    return t;
}

// The months of kYear are built once and shared by the subject balance, general ledger and detail
// ledger benchmarks.
const std::vector<std::string>& months() {
    static const std::vector<std::string> m = bench::yearMonths(kYear);
    return m;
}

void linesCounter(benchmark::State& state, int64_t vouchers) {
    // Reports four lines per voucher, e.g. 10000 vouchers give 40000 lines. This is a reported
    // counter only and does not affect the timing.
    state.counters["lines"] = static_cast<double>(vouchers * 4);
}

void BM_BalanceSheet(benchmark::State& state) {
    auto& l = books(state.range(0), static_cast<int>(state.range(1)));
    // DoNotOptimize keeps the returned statement observable so the build cannot be elided.
    for (auto _ : state) benchmark::DoNotOptimize(l.buildBalanceSheet("2024-12", ReportGranularity::month, tax()));
    linesCounter(state, state.range(0));
}

void BM_IncomeStatement(benchmark::State& state) {
    auto& l = books(state.range(0), static_cast<int>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(l.buildIncomeStatement("2024-12", ReportGranularity::month, tax()));
    linesCounter(state, state.range(0));
}

void BM_CashFlowStatement(benchmark::State& state) {
    auto& l = books(state.range(0), static_cast<int>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(l.buildCashFlowStatement("2024-12", ReportGranularity::month, tax()));
    linesCounter(state, state.range(0));
}

void BM_SubjectBalanceSheet(benchmark::State& state) {
    auto& l = books(state.range(0), static_cast<int>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(l.subjectBalanceSheet(months(), tax()));
    linesCounter(state, state.range(0));
}

void BM_GeneralLedger(benchmark::State& state) {
    auto& l = books(state.range(0), static_cast<int>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(l.generalLedgerSheet(months(), tax()));
    linesCounter(state, state.range(0));
}

void BM_DetailLedger(benchmark::State& state) {
    auto& l = books(state.range(0), static_cast<int>(state.range(1)));
    // Detail ledger of the single subject code "1002" over the year's months.
    for (auto _ : state) benchmark::DoNotOptimize(l.detailLedger("1002", months(), tax()));
    linesCounter(state, state.range(0));
}

void BM_ListVouchers(benchmark::State& state) {
    auto& l = books(state.range(0), static_cast<int>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(l.listVouchers(tax()));
    linesCounter(state, state.range(0));
}

void BM_ListVouchersKeyword(benchmark::State& state) {
    auto& l = books(state.range(0), static_cast<int>(state.range(1)));
    // Both optional arguments are left empty, so only the fixed keyword narrows the listing.
    for (auto _ : state) benchmark::DoNotOptimize(l.listVouchers(tax(), std::nullopt, std::nullopt, std::string("客户甲")));
    linesCounter(state, state.range(0));
}

// Baseline: every line of the file read and its amount text parsed, nothing else.
void BM_PlainScan(benchmark::State& state) {
    auto& l = books(state.range(0), static_cast<int>(state.range(1)));
    // The raw SQLite handle bypasses the ledger's query methods, so this baseline times only
    // stepping and text parsing.
    sqlite3* h = l.db().handle();
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        // The statement is prepared and finalized inside each iteration, so preparation is counted
        // here as it is in the SQL trial balance baseline.
        sqlite3_prepare_v2(h, "SELECT class_side, amount FROM local_voucher_entries", -1, &st, nullptr);
        double debit = 0, credit = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            const char* a = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            double v = 0;
            // from_chars stops at sqlite3_column_bytes, the text's byte length. A NULL amount
            // leaves v at zero.
            if (a) std::from_chars(a, a + sqlite3_column_bytes(st, 1), v);
            (sqlite3_column_int64(st, 0) ? credit : debit) += v;
        }
        sqlite3_finalize(st);
        benchmark::DoNotOptimize(debit);
        benchmark::DoNotOptimize(credit);
    }
    // The query has no tax_id filter, so the counter scales by the company count. With the (n, 1)
    // arguments registered it is n × 4.
    linesCounter(state, state.range(0) * state.range(1));
}

// Baseline: a straightforward SQL trial balance of the company's live vouchers.
void BM_SqlTrialBalance(benchmark::State& state) {
    auto& l = books(state.range(0), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        // Sums side-0 amounts and non-zero-side amounts per class_id, skipping voided vouchers.
        // CAST converts the stored amount text to REAL inside SQLite.
        auto st = l.db().prepare(
            "SELECT e.class_id, SUM(CASE WHEN e.class_side = 0 THEN CAST(e.amount AS REAL) ELSE 0 END), "
            "SUM(CASE WHEN e.class_side != 0 THEN CAST(e.amount AS REAL) ELSE 0 END) "
            "FROM local_vouchers v JOIN local_voucher_entries e ON e.voucher_id = v.id "
            "WHERE v.tax_id = ? AND v.voided = 0 GROUP BY e.class_id");
        st.bind(1, tax());
        double sum = 0;
        while (st.step()) sum += st.real(1) - st.real(2);
        benchmark::DoNotOptimize(sum);
    }
    linesCounter(state, state.range(0));
}

// Writes go to a scratch copy so that the cached books stay as generated.
LocalLedger& scratchCopy(int64_t vouchers) {
    // One scratch ledger per voucher count, created on first use and kept open for the run.
    static std::map<int64_t, std::unique_ptr<LocalLedger>> open;
    auto& slot = open[vouchers];
    if (!slot) {
        // The cached ledger's WAL is checkpointed first, because the loop below copies only files
        // with the .db extension and leaves any other files behind.
        books(vouchers).checkpointWal();
        const fs::path from = bench::booksDir(booksRoot(), specFor(vouchers, 1));
        const fs::path to = fs::path(booksRoot()) / ("scratch_n" + std::to_string(vouchers));
        // Any earlier scratch directory is wiped, so writes from a previous run never accumulate
        // in the copy.
        fs::remove_all(to);
        fs::create_directories(to);
        for (const auto& f : fs::directory_iterator(from))
            if (f.path().extension() == ".db") fs::copy_file(f.path(), to / f.path().filename());
        slot = bench::openLedger(to.string());
    }
    return *slot;
}

void BM_CreateManualVoucher(benchmark::State& state) {
    // All iterations write into the same scratch ledger, so its voucher count grows during the
    // run.
    auto& l = scratchCopy(state.range(0));
    const auto& leaves = bench::leafSubjects();
    std::vector<LocalVoucherEntry> lines(2);
    lines[0].class_id = leaves[5].code;
    lines[0].class_name = leaves[5].name;
    lines[0].amount = "1234.56";
    lines[1].class_id = leaves[140].code;
    lines[1].class_name = leaves[140].name;
    lines[1].class_side = 1;
    lines[1].amount = "1234.56";
    for (auto _ : state)
        benchmark::DoNotOptimize(l.createManualVoucher(tax(), "2024-06", "2024-06-18", "销售商品 基准", lines, "基准测试"));
}

// A finished posting task of 1,000 vouchers (4 lines each) imported into the books.
PostingTaskDetail postingTask(int64_t serial) {
    const auto& leaves = bench::leafSubjects();
    PostingTaskDetail t;
    t.posting_id = "bench-import-" + std::to_string(serial);
    t.tax_id = tax();
    t.status = kPostingSucceeded;
    t.balanced = true;
    t.summary = "基准导入";
    // Each voucher gets four entries. Two are on side 0, from leaf indexes 0–49 and 50–89. Two are
    // on side 1, from 100–159 and 160–199. The leaf list must therefore hold at least 200
    // subjects.
    for (int v = 0; v < 1000; ++v) {
        // Cents range from 10000 to 5009999. For example, v = 1 gives 17919.
        const int64_t cents = 10000 + (v * 7919) % 5000000;
        const size_t legs[4] = {static_cast<size_t>(v % 50), static_cast<size_t>(50 + v % 40),
                                static_cast<size_t>(100 + v % 60), static_cast<size_t>(160 + v % 40)};
        for (int k = 0; k < 4; ++k) {
            PostingEntry e;
            e.class_id = leaves[legs[k]].code;
            e.class_name = leaves[legs[k]].name;
            e.class_side = k < 2 ? 0 : 1;
            // Even k takes a third and odd k takes the remainder, so each side sums to cents. With
            // 17919, both sides get 5973 and 11946.
            const int64_t part = k % 2 == 0 ? cents / 3 : cents - cents / 3;
            // Formats cents with two decimals: 5973 becomes "59.73" and 5 becomes "0.05".
            e.amount = std::to_string(part / 100) + "." + std::to_string(part % 100 / 10) + std::to_string(part % 10);
            e.resume = "导入凭证 " + std::to_string(v + 1);
            // Days cycle from 1 to 28, with a zero pad below 10. For example, v = 8 gives
            // "2024-07-09" and v = 27 gives "2024-07-28".
            e.date_record = "2024-07-" + std::string(v % 28 < 9 ? "0" : "") + std::to_string(v % 28 + 1);
            // All four entries of voucher v share the label g followed by v+1.
            e.voucher_group = "g" + std::to_string(v + 1);
            t.entries.push_back(e);
        }
    }
    return t;
}

void BM_PostingImport(benchmark::State& state) {
    auto& l = scratchCopy(state.range(0));
    // Static, so posting ids stay distinct across iterations and repetitions in the process, e.g.
    // bench-import-1, bench-import-2.
    static int64_t serial = 0;
    for (auto _ : state) {
        // Building the 4000-entry task is excluded from the timing; only syncPostingTask is
        // measured.
        state.PauseTiming();
        const PostingTaskDetail t = postingTask(++serial);
        state.ResumeTiming();
        benchmark::DoNotOptimize(l.syncPostingTask(t, std::nullopt, "2024-07"));
    }
    // kIsRate divides by elapsed time, so this reports imported vouchers per second at 1000 per
    // iteration.
    state.counters["vouchers/s"] = benchmark::Counter(1000.0 * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}

void sizes(benchmark::internal::Benchmark* b) {
    // Each size runs against one company's one-year books.
    for (int64_t n : {1000, 10000, 100000}) b->Args({n, 1});
    b->Unit(benchmark::kMillisecond);
}

// One company among twenty with the same number of vouchers each.
void sizes20(benchmark::internal::Benchmark* b) {
    // The 100000-voucher twenty-company case is added only when TAVRINO_BENCH_FULL starts with
    // '1'.
    const char* full = std::getenv("TAVRINO_BENCH_FULL");
    for (int64_t n : {1000, 10000}) b->Args({n, 20});
    if (full && *full == '1') b->Args({100000, 20});
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_PlainScan)->Apply(sizes);
BENCHMARK(BM_SqlTrialBalance)->Apply(sizes);
BENCHMARK(BM_ListVouchers)->Apply(sizes);
BENCHMARK(BM_ListVouchersKeyword)->Apply(sizes);
// Only the balance sheet and the subject balance sheet also run on the twenty-company books.
BENCHMARK(BM_BalanceSheet)->Apply(sizes)->Apply(sizes20);
BENCHMARK(BM_IncomeStatement)->Apply(sizes);
BENCHMARK(BM_CashFlowStatement)->Apply(sizes);
BENCHMARK(BM_SubjectBalanceSheet)->Apply(sizes)->Apply(sizes20);
BENCHMARK(BM_GeneralLedger)->Apply(sizes);
BENCHMARK(BM_DetailLedger)->Apply(sizes);
BENCHMARK(BM_CreateManualVoucher)->Arg(100000)->Unit(benchmark::kMillisecond);
// The write benchmarks use only the 100000-voucher scratch copy. Import is capped at five
// iterations, i.e. 5000 vouchers added per run.
BENCHMARK(BM_PostingImport)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
