// Correctness gate of the benchmarks: per leaf subject, the year's balance from our subject
// balance sheet, from `ledger` and from `hledger` over the same generated books agree within
// 0.005. Exits 1 on any difference or when a tool is missing.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

#include "bench_books.h"

namespace fs = std::filesystem;
using namespace tavrino;

namespace {

std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) throw std::runtime_error("cannot run " + command);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = pclose(p);
    if (rc != 0) throw std::runtime_error("failed (" + std::to_string(rc) + "): " + command);
    return out;
}

double number(std::string s) {
    std::string clean;
    for (char c : s)
        if (c != ',' && c != '"' && c != ' ') clean += c;
    return clean.empty() ? 0.0 : std::stod(clean);
}

// "1002:1002001" -> "1002001"; accounts without a leaf part are left out.
std::string leafOf(const std::string& account) {
    const auto colon = account.rfind(':');
    return colon == std::string::npos ? std::string() : account.substr(colon + 1);
}

std::map<std::string, double> ledgerBalances(const std::string& journal) {
    std::map<std::string, double> out;
    std::istringstream in(run("ledger -f '" + journal +
                              "' bal --flat --no-total --empty --format '%(account)\\t%(quantity(display_total))\\n'"));
    std::string line;
    while (std::getline(in, line)) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const std::string leaf = leafOf(line.substr(0, tab));
        if (!leaf.empty()) out[leaf] += number(line.substr(tab + 1));
    }
    return out;
}

std::map<std::string, double> hledgerBalances(const std::string& journal) {
    std::map<std::string, double> out;
    std::istringstream in(run("hledger -f '" + journal + "' bal --flat --no-total --empty -O csv"));
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (header) {
            header = false;
            continue;
        }
        const auto comma = line.find("\",\"");
        if (comma == std::string::npos) continue;
        const std::string leaf = leafOf(line.substr(1, comma - 1));
        if (!leaf.empty()) out[leaf] += number(line.substr(comma + 3));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    bench::BookSpec spec;
    std::string root;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--vouchers") spec.vouchers = std::stoll(v);
        else if (k == "--companies") spec.companies = std::stoi(v);
        else if (k == "--seed") spec.seed = std::stoull(v);
        else if (k == "--books") root = v;
        else {
            std::cerr << "usage: tavrino_bench_gate [--vouchers N] [--companies C] [--seed S] [--books DIR]\n";
            return 2;
        }
    }
    const bool temporary = root.empty();
    if (temporary) root = (fs::temp_directory_path() / ("tavrino_gate_" + std::to_string(::getpid()))).string();
    int failures = 0;
    try {
        auto ledger = bench::openOrGenerate(root, spec);
        const std::string journal = (fs::path(bench::booksDir(root, spec)) / "company1.journal").string();
        const auto ours = bench::ourYearBalances(*ledger, bench::companyTaxId(0), spec.year);
        const auto theirs = ledgerBalances(journal);
        const auto hl = hledgerBalances(journal);
        std::set<std::string> codes;
        for (const auto& l : bench::leafSubjects()) codes.insert(l.code);
        for (const auto* m : {&ours, &theirs, &hl})
            for (const auto& [code, _] : *m) codes.insert(code);
        auto at = [](const std::map<std::string, double>& m, const std::string& c) {
            const auto it = m.find(c);
            return it == m.end() ? 0.0 : it->second;
        };
        for (const auto& c : codes) {
            const double a = at(ours, c), b = at(theirs, c), h = at(hl, c);
            if (std::abs(a - b) > 0.005 || std::abs(a - h) > 0.005) {
                if (++failures <= 20)
                    std::printf("MISMATCH %s ours %.2f ledger %.2f hledger %.2f\n", c.c_str(), a, b, h);
            }
        }
        std::printf("gate: %zu leaf subjects, %lld vouchers, %d mismatches\n", codes.size(),
                    static_cast<long long>(spec.vouchers), failures);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gate: %s\n", e.what());
        failures = 1;
    }
    if (temporary) fs::remove_all(root);
    return failures == 0 ? 0 : 1;
}
