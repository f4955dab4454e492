/*
 * Checks two text helpers of the statement workbooks without any ledger: _amt, which turns an
 * amount into cell text, and suggestedExcelFileName, which builds a file name from company, period
 * and report, with the fallbacks it uses for empty or unusable parts.
 */
#include <gtest/gtest.h>

#include "local/statement_workbooks.h"

using namespace tavrino;

namespace {

TEST(StatementWorkbooks, AmountText) {
    EXPECT_EQ(_amt(0), "");
    EXPECT_EQ(_amt(-0.0), "");
    EXPECT_EQ(_amt(-5), "-5.00");
    EXPECT_EQ(_amt(1234.5), "1234.50");
    EXPECT_EQ(_amt(1234567.891), "1234567.89");  // no thousands separators
    // Only an exact zero gives empty text; an amount that rounds to zero cents still prints 0.00,
    // and a tiny negative loses its sign.
    EXPECT_EQ(_amt(0.001), "0.00");
    EXPECT_EQ(_amt(-0.001), "0.00");  // never "-0.00"
}

TEST(StatementWorkbooks, SuggestedFileName) {
    struct Case {
        const char* company;
        const char* period;
        const char* report;
        const char* expected;
    };
    // Parts join as company_report_period. A blank part becomes 企业, 报表 or 期间, and spaces are
    // removed, so " / " becomes one underscore. A device name gets a leading underscore whatever
    // its case or extension: CON and nul give _CON__nul. CONSOLE, COM10 and PRN公司 are left as they
    // are.
    const Case cases[] = {
        {"华北商贸 / 有限公司", "2024年3月", "利润表月报", "华北商贸_有限公司_利润表月报_2024年3月.xlsx"},
        {"", "2024-01 至 2024-03", "  ", "企业_报表_2024-01至2024-03.xlsx"},
        {"甲", "", "总账", "甲_总账_期间.xlsx"},
        {"a\\b:c*d?e\"f<g>h|i", "2024\u30003", "明细账_1001库存现金", "a_b_c_d_e_f_g_h_i_明细账_1001库存现金_20243.xlsx"},
        // Control characters vanish; trailing dots would be dropped by Windows.
        {"公司\x01\x1f\x7f名", "2024-03...", "科目余额. ", "公司名_科目余额_2024-03.xlsx"},
        {"..", "2024-03", "报表", "企业_报表_2024-03.xlsx"},
        // Device names open a device on Windows instead of a file.
        {"CON", "2024-03", "nul", "_CON__nul_2024-03.xlsx"},
        {"com1.abc", "lpt9", "AUX", "_com1.abc__AUX__lpt9.xlsx"},
        {"CONSOLE", "COM10", "PRN公司", "CONSOLE_PRN公司_COM10.xlsx"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(suggestedExcelFileName(c.company, c.period, c.report), c.expected) << c.company;
}

}  // namespace
