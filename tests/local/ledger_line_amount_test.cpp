// The builders' amount reader gives the very double the general reader gives, bit for bit,
// including the whole-cents shortcut for plain texts.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <random>
#include <string>

#include "local/ledger_statements_internal.h"
#include "util/number_text.h"

namespace tavrino::test {
namespace {

uint64_t bitsOf(double d) { return std::bit_cast<uint64_t>(d); }

double fromChars(const std::string& t) {
    double out = 0;
    std::from_chars(t.data(), t.data() + t.size(), out);
    return out;
}

// n cents written with 0, 1 or 2 decimals where that keeps the value, signed either way.
std::vector<std::string> textsOf(int64_t n) {
    const std::string whole = std::to_string(n / 100);
    const int64_t cents = n % 100;
    std::vector<std::string> out;
    out.push_back(whole + "." + (cents < 10 ? "0" : "") + std::to_string(cents));
    if (cents % 10 == 0) out.push_back(whole + "." + std::to_string(cents / 10));
    if (cents == 0) out.push_back(whole);
    const size_t n0 = out.size();
    for (size_t i = 0; i < n0; ++i) out.push_back("-" + out[i]);
    return out;
}

void expectSame(const std::string& t) {
    const double want = fromChars(t);
    ASSERT_EQ(bitsOf(stmt::parseLineAmount(t)), bitsOf(want)) << t;
    ASSERT_EQ(bitsOf(parseAmount(t)), bitsOf(want)) << t;
}

TEST(LineAmountTest, WholeCentsReadAsTheDecimalText) {
    for (int64_t n = 0; n <= 300000; ++n)
        for (const auto& t : textsOf(n)) expectSame(t);
    std::mt19937_64 rng(20240101);
    for (int digits = 3; digits <= 17; ++digits) {
        int64_t top = 1;
        for (int i = 0; i < digits && top < INT64_MAX / 10; ++i) top *= 10;
        std::uniform_int_distribution<int64_t> pick(0, top - 1);
        for (int i = 0; i < 20000; ++i)
            for (const auto& t : textsOf(pick(rng))) expectSame(t);
    }
    // Around the shortcut's limits, where it gives way to the general reader.
    for (const char* t : {"9999999999999.99", "-9999999999999.99", "99999999999999.9", "999999999999999",
                          "9999999999999999", "1234567890123.45", "12345678901234.56", "0.01", "-0", "-0.00",
                          "000123.40", "0.005", "1.234", "12.", "1e2"})
        expectSame(t);
}

TEST(LineAmountTest, OtherFormsReadAsTheGeneralReaderReadsThem) {
    for (const char* t : {".5", "-.5", "+1.5", "1.5.5", "--1", "-", "1,234.56", " 7.25 ", "1.2e-3", "12a"})
        EXPECT_EQ(bitsOf(stmt::parseLineAmount(t)), bitsOf(parseAmount(t))) << t;
}

}  // namespace
}  // namespace tavrino::test
