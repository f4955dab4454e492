// Generates benchmark books into a directory: the ledger file and company 1's journal.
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
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--vouchers") spec.vouchers = std::stoll(v);
        else if (k == "--companies") spec.companies = std::stoi(v);
        else if (k == "--seed") spec.seed = std::stoull(v);
        else if (k == "--books") root = v;
        else {
            std::cerr << "usage: tavrino_bench_gen [--vouchers N] [--companies C] [--seed S] [--books ROOT]\n";
            return 2;
        }
    }
    const auto t0 = std::chrono::steady_clock::now();
    bench::openOrGenerate(root, spec);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%s\t%.1f s\n", bench::booksDir(root, spec).c_str(), s);
    return 0;
}
