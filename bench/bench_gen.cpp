// Generates benchmark books into a directory: the ledger file of C companies over several years,
// entered month by month side by side unless --layout sequential, and the journal of company 1
// (or of --journal K). Books already there are reused.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "bench_books.h"

using namespace tavrino;

int main(int argc, char** argv) {
    bench::BookSpec spec;
    std::string root = "bench_books";
    int journal = 1;
    try {
        for (int i = 1; i < argc; i += 2) {
            const std::string k = argv[i], v = i + 1 < argc ? argv[i + 1] : "";
            if (k == "--books") root = v;
            else if (k == "--journal" && !v.empty()) journal = std::stoi(v);
            else if (v.empty() || !bench::parseSpecOption(k, v, spec)) throw std::invalid_argument(k);
        }
        if (journal < 1 || journal > spec.companies) throw std::invalid_argument("--journal");
    } catch (const std::exception&) {
        std::cerr << "usage: tavrino_bench_gen " << bench::kSpecUsage << " [--journal K] [--books ROOT]\n";
        return 2;
    }
    const auto t0 = std::chrono::steady_clock::now();
    auto ledger = bench::openOrGenerate(root, spec);
    bench::journalPath(*ledger, root, spec, journal - 1);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%s\t%.1f s\n", bench::booksDir(root, spec).c_str(), s);
    return 0;
}
