// Voucher printing: the capital amount, the cut of a voucher into forms, the page geometry, and
// real PDF bytes read back with poppler (texts, positions, rendered pixels).
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/temp_dir.h"
#include "pdf_readback.h"
#include "platform/attachment_store.h"
#include "platform/desktop_file_shell.h"
#include "print/voucher_print.h"
#include "qt/run_task.h"
#include "widgets/file_picking.h"

namespace tavrino {
namespace {

using test::PdfReadback;
using test::PdfWord;
using test::runTask;
namespace vp = voucher_page;

// Builds one voucher line from text fields. The amount stays a string, so parsing happens in
// `_splitVoucherForms`. The split tests below show that `class_side` 0 prints as a debit and 1 as
// a credit.
LocalVoucherEntry printEntry(int line, int side, std::string code, std::string name, std::string amount,
                        std::string resume = {}) {
    LocalVoucherEntry e;
    e.line_no = line;
    e.class_side = side;
    e.class_id = std::move(code);
    e.class_name = std::move(name);
    e.amount = std::move(amount);
    e.resume = std::move(resume);
    return e;
}

// Every voucher gets the same period and record date, which is why each form and each PDF checks
// "2024-03-31". The voucher `resume` is what a line with a blank summary prints instead.
LocalVoucher voucher(int64_t no, std::vector<LocalVoucherEntry> entries, std::string resume = "收到货款") {
    LocalVoucher v;
    v.voucher_no = no;
    v.period = "2024-03";
    v.date_record = "2024-03-31";
    v.resume = std::move(resume);
    v.entries = std::move(entries);
    return v;
}

// A plain two-line voucher of the given amount.
LocalVoucher simple(int64_t no, const std::string& amount) {
    // Debit and credit carry the same amount, so the totals balance and the two lines fit on a
    // single form.
    return voucher(no, {printEntry(1, 0, "1002", "银行存款", amount), printEntry(2, 1, "1122", "应收账款", amount)});
}

// A null pointer yields "(no failure)", so a test that expected an error fails on a readable
// string. Only `std::exception` is caught; any other thrown type propagates out of this helper.
std::string messageOf(const std::exception_ptr& e) {
    try {
        if (e) std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    }
    return "(no failure)";
}

// Drives the coroutine to completion with `runTask`. The default company and preparer are the
// strings the PDF tests later look for after "单位：" and "制单：".
QByteArray buildPdf(std::vector<LocalVoucher> vouchers, std::string company = "上海岚舟科技有限公司",
                    std::string preparer = "张会计") {
    return runTask(buildVoucherPdfBytes(std::move(vouchers), std::move(company), std::move(preparer)));
}

// Matches whole word texts exactly. A page of 0 means any page; otherwise only words on that
// 1-based page are kept.
std::vector<PdfWord> wordsMatching(const std::vector<PdfWord>& words, const QString& text, int page = 0) {
    std::vector<PdfWord> out;
    for (const PdfWord& w : words)
        if (w.text == text && (page == 0 || w.page == page)) out.push_back(w);
    return out;
}

// ---------------------------------------------------------------- capital amounts

TEST(AmountToChineseUpper, Cases) {
    // Cases cover zero suppression and grouping by 万 and 亿. For example, 100005 gives 壹拾万零伍元整: the
    // run of zeros between the 万 group and the units collapses into one 零. Likewise 1050 keeps 零
    // before 伍拾, while 110 needs no 零.
    const std::vector<std::pair<double, const char*>> cases = {
        {0, "零元整"},
        {0.004, "零元整"},
        {-0.004, "零元整"},
        {0.5, "零元伍角"},
        {0.05, "零元零伍分"},
        {0.55, "零元伍角伍分"},
        {0.015, "零元零贰分"},  // cents rounded half away from zero first
        {12, "壹拾贰元整"},
        {12.3, "壹拾贰元叁角"},
        {12.04, "壹拾贰元零肆分"},
        {10, "壹拾元整"},
        {110, "壹佰壹拾元整"},
        {101, "壹佰零壹元整"},
        {1005, "壹仟零伍元整"},
        {1050, "壹仟零伍拾元整"},
        {10000, "壹万元整"},
        {100005, "壹拾万零伍元整"},
        {1001000, "壹佰万壹仟元整"},
        {10010000, "壹仟零壹万元整"},
        {105000000, "壹亿零伍佰万元整"},
        {100000005, "壹亿零伍元整"},
        {1234.56, "壹仟贰佰叁拾肆元伍角陆分"},
        {300, "叁佰元整"},
        {999999999999.99, "玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元玖角玖分"},
        // Beyond twelve digits the high digits are kept rather than dropped.
        {1000000000000, "壹万亿元整"},
        {1234500000000, "壹万贰仟叁佰肆拾伍亿元整"},
        {-3.2, "负叁元贰角"},
        {-100, "负壹佰元整"},
    };
    // Streaming the amount names the failing case. NaN is expected to print like zero.
    for (const auto& [amount, want] : cases) EXPECT_EQ(amountToChineseUpper(amount), want) << amount;
    EXPECT_EQ(amountToChineseUpper(std::nan("")), "零元整");
}

// Zero prints as an empty string, so unused amount cells stay blank. 1234567.125 is exactly
// representable in binary, so the .13 result checks rounding at a true midpoint.
TEST(VoucherFormAmounts, EmptyForZeroElseTwoDecimals) {
    EXPECT_EQ(_fmtAmt(0), "");
    EXPECT_EQ(_fmtAmt(1234.5), "1234.50");
    EXPECT_EQ(_fmtAmt(-100), "-100.00");
    EXPECT_EQ(_fmtAmt(1234567.125), "1234567.13");
}

// ---------------------------------------------------------------- forms of a voucher

TEST(VoucherForms, SixLinesMakeTwoFormsDebitFirstWithTheWholeVouchersTotals) {
    // Credits listed first, and out of line order: the forms print the debits first.
    const LocalVoucher v = voucher(7, {printEntry(1, 1, "1002", "银行存款", "600"), printEntry(3, 0, "6602", "财务费用", "100"),
                                       printEntry(2, 0, "5602", "管理费用", "100"), printEntry(4, 0, "6601", "销售费用", "100"),
                                       printEntry(5, 0, "6401", "主营业务成本", "100"), printEntry(6, 0, "1405", "库存商品", "200")});
    const auto forms = _splitVoucherForms(v, "岚舟", "张会计");
    ASSERT_EQ(forms.size(), 2u);
    // The voucher word defaults to 记. "(i/n)" is appended only when the voucher needs more than
    // one form.
    EXPECT_EQ(forms[0].displayNo(), "记-7(1/2)");
    EXPECT_EQ(forms[1].displayNo(), "记-7(2/2)");
    std::vector<std::string> subjects;
    for (const auto& f : forms)
        for (const auto& r : f.rows) subjects.push_back(r.subject);
    EXPECT_EQ(subjects, (std::vector<std::string>{"5602 管理费用", "6602 财务费用", "6601 销售费用",
                                                  "6401 主营业务成本", "1405 库存商品", "1002 银行存款"}));
    EXPECT_EQ(forms[0].rows.size(), 5u);
    ASSERT_EQ(forms[1].rows.size(), 1u);
    // The credit-only row leaves its debit optional empty, so that cell prints nothing.
    EXPECT_FALSE(forms[1].rows[0].debit.has_value());
    EXPECT_EQ(forms[1].rows[0].credit, 600);
    // Every form carries the whole voucher's totals, not its own rows' sums. Form 2 holds only the
    // 600 credit, yet both totals read 600.
    for (const auto& f : forms) {
        EXPECT_EQ(f.debitTotal, 600);
        EXPECT_EQ(f.creditTotal, 600);
        EXPECT_EQ(f.capitalAmount, "陆佰元整");
        EXPECT_EQ(f.companyName, "岚舟");
        EXPECT_EQ(f.preparer, "张会计");
        EXPECT_EQ(f.voucherDate, "2024-03-31");
        EXPECT_EQ(f.formCount, 2);
    }

    // The first five entries are the 600 credit and four debits of 100. Exactly five rows still
    // make one form, with no "(1/1)" suffix.
    std::vector<LocalVoucherEntry> five(v.entries.begin(), v.entries.begin() + 5);
    const auto one = _splitVoucherForms(voucher(8, five), "", "");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].displayNo(), "记-8");
    EXPECT_EQ(one[0].rows.size(), 5u);

    std::vector<LocalVoucherEntry> eleven;
    // With `i % 2`, sides alternate. Eleven lines split as 5 + 5 + 1, so ceil(11/5) = 3 forms.
    for (int i = 1; i <= 11; ++i) eleven.push_back(printEntry(i, i % 2, "1001", "", "1"));
    const auto three = _splitVoucherForms(voucher(9, eleven), "", "");
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[2].displayNo(), "记-9(3/3)");
    EXPECT_EQ(three[2].rows.size(), 1u);
}

TEST(VoucherForms, LineTextsAmountsAndAttachments) {
    // The inputs test trimming and parsing: spaces and thousands separators around the amount, a
    // blank summary, padded code and summary, and an unreadable "abc".
    LocalVoucher v = voucher(3, {printEntry(1, 0, "1122", "应收账款", " 1,234.50 ", "  "),
                                 printEntry(2, 0, " 1405 ", "", "abc", " 进货 "), printEntry(3, 1, "6001", "主营业务收入", "1234.5")},
                             "销售商品");
    // A voucher word replaces the default 记 in the displayed number.
    v.voucher_word = "收";
    // A path of only spaces counts as no attachment; the next check shows a non-blank path counts
    // as exactly one.
    v.attachment_path = "   ";
    auto forms = _splitVoucherForms(v, "", "");
    ASSERT_EQ(forms.size(), 1u);
    const auto& rows = forms[0].rows;
    EXPECT_EQ(rows[0].summary, "销售商品");  // a blank line summary prints the voucher's
    EXPECT_EQ(rows[0].debit, 1234.5);        // thousands separators read
    EXPECT_EQ(rows[1].summary, "进货");
    EXPECT_EQ(rows[1].subject, "1405");  // the code alone when the name is empty
    // An unparseable amount becomes 0. Through `_fmtAmt` that prints as an empty cell, and it adds
    // nothing to the totals.
    EXPECT_EQ(rows[1].debit, 0);         // unreadable: an empty cell, 0 in the totals
    EXPECT_EQ(_fmtAmt(*rows[1].debit), "");
    EXPECT_EQ(forms[0].debitTotal, 1234.5);
    EXPECT_EQ(forms[0].attachmentCount, 0);
    EXPECT_EQ(forms[0].displayNo(), "收-3");

    v.attachment_path = "/archive/发票.pdf";
    EXPECT_EQ(_splitVoucherForms(v, "", "")[0].attachmentCount, 1);
}

TEST(VoucherForms, CapitalAmountFromTheCreditWhenTheDebitIsNotPositive) {
    // A debit total of 0 is not positive, so the capital amount is taken from the 300 credit
    // total.
    auto credits = _splitVoucherForms(voucher(1, {printEntry(1, 0, "1002", "银行存款", "0"), printEntry(2, 1, "6001", "收入", "300")}), "", "");
    EXPECT_EQ(credits[0].capitalAmount, "叁佰元整");
    EXPECT_EQ(credits[0].debitTotal, 0);
    EXPECT_EQ(credits[0].creditTotal, 300);

    // Debits sum to -60 + -40 = -100 and the credit is -100. Neither total is positive, and the
    // capital amount carries the 负 prefix.
    auto negative = _splitVoucherForms(voucher(2, {printEntry(1, 0, "1002", "银行存款", "-60"), printEntry(2, 0, "1001", "现金", "-40"),
                                                   printEntry(3, 1, "6001", "收入", "-100")}),
                                       "", "");
    EXPECT_EQ(negative[0].debitTotal, -100);
    EXPECT_EQ(negative[0].creditTotal, -100);
    EXPECT_EQ(negative[0].capitalAmount, "负壹佰元整");
    EXPECT_EQ(_fmtAmt(negative[0].debitTotal), "-100.00");

    // Sums rounded to cents: 0.1 + 0.2 is 0.30, not 0.30000000000000004.
    auto cents = _splitVoucherForms(voucher(3, {printEntry(1, 0, "1", "", "0.1"), printEntry(2, 0, "2", "", "0.2")}), "", "");
    // The totals are rounded to cents after summing, so an exact comparison with 0.3 holds.
    EXPECT_EQ(cents[0].debitTotal, 0.3);
    EXPECT_EQ(cents[0].capitalAmount, "零元叁角");

    // A voucher with no lines still yields one form with no rows, so it still prints as an empty
    // form.
    auto empty = _splitVoucherForms(voucher(4, {}), "", "");
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_TRUE(empty[0].rows.empty());
    EXPECT_EQ(empty[0].capitalAmount, "零元整");
    EXPECT_EQ(empty[0].displayNo(), "记-4");
}

// ---------------------------------------------------------------- geometry

TEST(VoucherPageGeometry, HalvesSeparatorColumnsAndRows) {
    // The two halves take 2 × 396.54 = 793.08 of the 801.89 content height, leaving about 8.8 pt
    // between them. The separator lies 4 pt below the upper half, within that gap.
    EXPECT_NEAR(vp::kContentWidth, 539.28, 1e-9);
    EXPECT_NEAR(vp::kContentHeight, 801.89, 1e-9);
    EXPECT_NEAR(vp::kHalfHeight, 396.54, 0.01);
    EXPECT_NEAR(vp::halfTop(0), 20, 1e-9);
    EXPECT_NEAR(vp::kSeparatorY, 20 + vp::kHalfHeight + 4, 1e-9);
    EXPECT_NEAR(vp::halfTop(1) + vp::kHalfHeight, vp::kHeight - vp::kMarginY, 1e-9);  // the lower half ends at the margin

    // The four widths are summary, subject, debit and credit, and they sum exactly to the content
    // width (143.81 + 188.75 + 2 × 103.36 = 539.28). Later tests rely on this order to find each
    // column's edges.
    const auto columns = vp::columnWidths(vp::kContentWidth);
    ASSERT_EQ(columns.size(), 4u);
    const double want[] = {143.81, 188.75, 103.36, 103.36};
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(columns[i], want[i], 0.01) << i;
    // The header line splits 5/12, 1/3 and 1/4 of the width. The first part holds the company
    // name, which the elision test bounds by it.
    const auto parts = vp::headerPartWidths(600);
    EXPECT_EQ(parts, (std::vector<double>{250, 200, 150}));

    // A row is the most lines in any cell × the line height + 8, but never below the minimum. One
    // line gives 21, so the row is raised to 28; three lines give 3 × 13 + 8 = 47.
    EXPECT_EQ(vp::rowHeight({0, 0, 0, 0}, 13, vp::kBodyRowMinHeight), 28);
    EXPECT_EQ(vp::rowHeight({1, 1, 1, 0}, 13, vp::kBodyRowMinHeight), 28);
    EXPECT_EQ(vp::rowHeight({3, 1, 1, 0}, 13, vp::kBodyRowMinHeight), 3 * 13 + 8);
}

// ---------------------------------------------------------------- fonts

TEST(VoucherFontSearch, FirstExistingCandidateAndClearFailures) {
    // One path that does not exist and one that exists but holds text rather than a font.
    test::TempDir dir;
    const QString missing = QString::fromStdString((dir / "none.ttf").string());
    const QString broken = QString::fromStdString((dir / "broken.ttf").string());
    std::ofstream(broken.toStdString()) << "not a font";

    // When no candidate exists, the search ends with the install-a-font message.
    try {
        _findVoucherFonts({{missing, {}}});
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "未找到可用的中文字体，无法生成凭证 PDF。请安装中文字体（如 Noto Sans CJK）后重试");
    }
    // A file that exists but is no font fails at once; the next candidate is not tried.
    try {
        _findVoucherFonts({{broken, {}}, {voucherFontCandidates().front().regularFile, {}}});
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "字体文件无法读取：" + broken.toStdString());
    }

    // Loading returns a reference to the same cached object every call. The test needs a CJK SC
    // font installed on the machine.
    const VoucherFonts& fonts = _loadVoucherFonts();
    EXPECT_EQ(&fonts, &_loadVoucherFonts());  // found once, shared afterwards
    EXPECT_TRUE(fonts.regular.family().contains(QStringLiteral("CJK SC"))) << fonts.regular.family().toStdString();
    EXPECT_TRUE(fonts.bold.bold());
    EXPECT_NE(fonts.regularFile, fonts.boldFile);

    // One file serving both faces.
    const auto single = _findVoucherFonts({{missing, {}}, {fonts.regularFile, missing}});
    EXPECT_EQ(single.boldFile, fonts.regularFile);
    EXPECT_EQ(single.bold.family(), single.regular.family());
}

// ---------------------------------------------------------------- the PDF itself

TEST(VoucherPdf, TwoFormsToAPageTextsInfoAndFonts) {
    // Six lines (two forms) then a one-line voucher of five lines: three forms on two pages.
    LocalVoucher big = voucher(7, {printEntry(1, 1, "1002", "银行存款", "1,234.50"), printEntry(2, 0, "5602", "管理费用", "1000"),
                                   printEntry(3, 0, "6602", "财务费用", "34.5"), printEntry(4, 0, "6601", "销售费用", "100"),
                                   printEntry(5, 0, "6401", "主营业务成本", "50"), printEntry(6, 0, "1405", "库存商品", "50")},
                               "支付费用");
    big.attachment_path = "/archive/a.pdf";
    // Voucher 7 has six lines, so it makes two forms; voucher 8 makes one. At two forms a page,
    // the PDF has two pages.
    const PdfReadback pdf(buildPdf({big, simple(8, "300")}));

    const QString info = pdf.info();
    EXPECT_TRUE(info.contains(QStringLiteral("Title:           记账凭证"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("Pages:           2")));
    EXPECT_TRUE(info.contains(QStringLiteral("CreationDate:")));
    EXPECT_TRUE(info.contains(QStringLiteral("(A4)")));
    // `pdffonts` lists each font with embedded and subset flags. A row showing "no" in both
    // columns would mean an unembedded font.
    const QString fonts = pdf.run(QStringLiteral("pdffonts"), {pdf.path()});
    EXPECT_TRUE(fonts.contains(QStringLiteral("CID TrueType"))) << fonts.toStdString();
    EXPECT_FALSE(fonts.contains(QStringLiteral(" no  no  "))) << "every font embedded";

    const auto words = pdf.words();
    // Returns the page when exactly one word matches. Otherwise it returns the negated count, so a
    // missing or duplicated word fails with a distinct value.
    auto pageOf = [&](const QString& text) {
        const auto found = wordsMatching(words, text);
        return found.size() == 1 ? found[0].page : -static_cast<int>(found.size());
    };
    EXPECT_EQ(pageOf(QStringLiteral("凭证号：记-7(1/2)")), 1);
    EXPECT_EQ(pageOf(QStringLiteral("凭证号：记-7(2/2)")), 1);
    EXPECT_EQ(pageOf(QStringLiteral("凭证号：记-8")), 2);
    EXPECT_EQ(wordsMatching(words, QStringLiteral("记账凭证")).size(), 3u);
    // Both forms of voucher 7 print its single attachment; voucher 8 has none.
    EXPECT_EQ(wordsMatching(words, QStringLiteral("附单据数：1")).size(), 2u);
    EXPECT_EQ(wordsMatching(words, QStringLiteral("附单据数：0")).size(), 1u);
    // Voucher 7's debits sum to 1000 + 34.5 + 100 + 50 + 50 = 1234.5, matching its credit. Its
    // capital amount is printed on both of its forms.
    EXPECT_EQ(wordsMatching(words, QStringLiteral("合计：壹仟贰佰叁拾肆元伍角")).size(), 2u);

    EXPECT_EQ(wordsMatching(words, QStringLiteral("合计：叁佰元整")).size(), 1u);
    // "1234.50" appears once as the credit line, plus debit and credit totals on each of voucher
    // 7's two forms (4), giving 5.
    EXPECT_EQ(wordsMatching(words, QStringLiteral("1234.50")).size(), 3u + 2u);  // the credit line and four totals
    EXPECT_EQ(wordsMatching(words, QStringLiteral("制单：张会计")).size(), 3u);
    EXPECT_EQ(wordsMatching(words, QStringLiteral("单位：上海岚舟科技有限公司")).size(), 3u);
    EXPECT_EQ(wordsMatching(words, QStringLiteral("日期：2024-03-31")).size(), 3u);
    // Only the 财务费用 row carries 34.50, and the totals never equal it.
    EXPECT_EQ(wordsMatching(words, QStringLiteral("34.50")).size(), 1u);

    // The second form of 记-7 sits in the lower half of page 1 and holds only the credit line.
    for (const PdfWord& w : wordsMatching(words, QStringLiteral("1002"), 1))
        EXPECT_GT(w.yMin, vp::kSeparatorY) << "银行存款 prints last, on the second form";
    // Counts amounts in the lower half of page 1. Words containing the full-width colon (header
    // and signature labels) are excluded, leaving the credit line and its two totals.
    int lowerAmounts = 0;
    for (const PdfWord& w : words)
        if (w.page == 1 && w.yMin > vp::kSeparatorY && w.text.contains(u'.') && !w.text.contains(u'：')) ++lowerAmounts;
    EXPECT_EQ(lowerAmounts, 3);  // the one line and the two totals
}

TEST(VoucherPdf, PositionsOfTitleHeaderAmountsAndSignatures) {
    LocalVoucher v = voucher(12, {printEntry(1, 0, "5602", "管理费用", "1234.5"), printEntry(2, 0, "2221", "应交税费", "0.05"),
                                  printEntry(3, 1, "1002", "银行存款", "1234.55")},
                             "支付办公费");
    const std::string longName(60, 'A');
    // A 60-character run makes the company name too wide for the first header part, which forces
    // the one-line elision checked below.
    const PdfReadback pdf(buildPdf({v}, "岚舟" + longName + "有限公司", "李四"));
    const auto words = pdf.words();
    auto only = [&](const QString& text) {
        const auto found = wordsMatching(words, text);
        EXPECT_EQ(found.size(), 1u) << text.toStdString();
        return found.empty() ? PdfWord{} : found[0];
    };
    const auto columns = vp::columnWidths(vp::kContentWidth);
    const double left = vp::kMarginX;
    const double right = left + vp::kContentWidth;
    // `debitRight` is the right edge of the debit column, where the credit column begins.
    const double debitRight = left + columns[0] + columns[1] + columns[2];

    // Title centred, attachment count and number at the right edge, signatures spread edge to edge.
    EXPECT_NEAR(only(QStringLiteral("记账凭证")).xCenter(), vp::kWidth / 2, 0.5);
    EXPECT_NEAR(only(QStringLiteral("附单据数：0")).xMax, right, 0.5);
    EXPECT_NEAR(only(QStringLiteral("凭证号：记-12")).xMax, right, 0.5);
    EXPECT_NEAR(only(QStringLiteral("主管：")).xMin, left, 0.5);
    EXPECT_NEAR(only(QStringLiteral("制单：李四")).xMax, right, 0.5);
    // All five signatures share one text top, so they sit on a single line.
    const double signY = only(QStringLiteral("主管：")).yMin;
    for (const char* s : {"记账：", "审核：", "出纳：", "制单：李四"})
        EXPECT_NEAR(only(QString::fromUtf8(s)).yMin, signY, 0.01) << s;

    // Column titles centred in their columns.
    EXPECT_NEAR(only(QStringLiteral("借方金额")).xCenter(), debitRight - columns[2] / 2, 0.5);
    EXPECT_NEAR(only(QStringLiteral("摘要")).xCenter(), left + columns[0] / 2, 0.5);

    // Amounts right-aligned inside the padding: the debit column's and the credit column's figures
    // end on the same line, totals included.
    for (const char* amount : {"1234.50", "0.05"}) EXPECT_NEAR(only(QString::fromUtf8(amount)).xMax, debitRight - 4, 0.3);
    // 1234.55 is the credit line plus the debit and credit totals. The word's left edge decides
    // which column's edge it must end at.
    for (const PdfWord& w : wordsMatching(words, QStringLiteral("1234.55")))
        EXPECT_NEAR(w.xMax, w.xMin < debitRight ? debitRight - 4 : right - 4, 0.3);
    EXPECT_EQ(wordsMatching(words, QStringLiteral("1234.55")).size(), 3u);
    // Subject codes are left-aligned 4 pt inside the subject column, the same padding the amounts
    // use on the right.
    EXPECT_EQ(only(QStringLiteral("5602")).xMin, only(QStringLiteral("2221")).xMin);
    EXPECT_NEAR(only(QStringLiteral("5602")).xMin, left + columns[0] + 4, 0.3);

    // A company name too long for its part takes one line, elided, and stays clear of the date.
    PdfWord company;
    for (const PdfWord& w : words)
        if (w.text.startsWith(QStringLiteral("单位："))) company = w;
    // (The text layer leaves out the ellipsis drawn at the cut.)
    EXPECT_TRUE(company.text.startsWith(QStringLiteral("单位：岚舟AAAA"))) << company.text.toStdString();
    const PdfWord date = only(QStringLiteral("日期：2024-03-31"));
    EXPECT_NEAR(company.yMin, date.yMin, 0.01);
    EXPECT_LT(company.xMax, left + vp::headerPartWidths(vp::kContentWidth)[0] + 0.5);
    // Since the tail of the name never appears, the name was cut rather than wrapped onto a second
    // line.
    for (const PdfWord& w : words) EXPECT_FALSE(w.text.contains(QStringLiteral("有限公司"))) << "no second line";

    // The form is centred in the upper half: as much room above the title as below the signatures.
    const double above = only(QStringLiteral("记账凭证")).yCenter() - vp::halfTop(0) - vp::kTitleHeight / 2;
    const double below = vp::halfTop(0) + vp::kHalfHeight - only(QStringLiteral("主管：")).yMax;
    EXPECT_NEAR(above, below, 2.0);
}

TEST(VoucherPdf, LongCellsWrapToThreeLinesAndRowsGrow) {
    // The summary is long enough to overflow three lines of the summary column.
    const std::string longSummary = "计提本月管理部门固定资产折旧及无形资产摊销并结转至管理费用科目核算明细摘要超出三行的部分省略";
    const PdfReadback pdf(buildPdf({voucher(5, {printEntry(1, 0, "5602", "管理费用", "10", longSummary),
                                                printEntry(2, 1, "1602", "累计折旧", "10")})}));
    const auto words = pdf.words();
    std::vector<PdfWord> summaryLines;
    // Keeps words at the left margin below the header region. It excludes the total, signature and
    // company lines, and the voucher summary that the credit row prints because its own is blank.
    for (const PdfWord& w : words)
        if (w.xMin < vp::kMarginX + 5 && w.yMin > 100 && w.text.startsWith(QStringLiteral("合计")) == false &&
            !w.text.startsWith(QStringLiteral("主管")) && !w.text.startsWith(QStringLiteral("单位")) &&
            w.text != QStringLiteral("收到货款"))
            summaryLines.push_back(w);
    ASSERT_EQ(summaryLines.size(), 3u);
    // What is printed is the start of the summary; the cut is marked by an ellipsis the text layer leaves out.
    QString printed = summaryLines[0].text + summaryLines[1].text + summaryLines[2].text;
    EXPECT_TRUE(printed.endsWith(QStringLiteral("…")));
    printed.chop(1);
    EXPECT_TRUE(QString::fromStdString(longSummary).startsWith(printed)) << printed.toStdString();
    EXPECT_LT(printed.size(), QString::fromStdString(longSummary).size());
    // Each wrapped line must end at least 3.5 pt inside the summary column's right edge.
    for (const PdfWord& w : summaryLines) EXPECT_LT(w.xMax, vp::kMarginX + vp::columnWidths(vp::kContentWidth)[0] - 3.5);
    // The amount of that row is centred on the three lines.
    const PdfWord amount = wordsMatching(words, QStringLiteral("10.00"))[0];
    // The row's amount is centred vertically on the block, which puts it level with the middle of
    // the three lines.
    EXPECT_NEAR(amount.yCenter(), summaryLines[1].yCenter(), 0.5);
}

TEST(VoucherPdf, ThreeOneFormVouchersLeaveTheLastLowerHalfEmptyButCut) {
    // Three one-form vouchers put two forms on page 1 and one on page 2, leaving page 2's lower
    // half empty.
    const PdfReadback pdf(buildPdf({simple(1, "1"), simple(2, "2"), simple(3, "3")}));
    const auto words = pdf.words();
    int lowerOnPage2 = 0;
    for (const PdfWord& w : words)
        if (w.page == 2 && w.yMin > vp::kSeparatorY) ++lowerOnPage2;
    EXPECT_EQ(lowerOnPage2, 0);
    EXPECT_EQ(wordsMatching(words, QStringLiteral("凭证号：记-3"), 2).size(), 1u);

    // The dashed cut line on page 2: grey dashes of 3 pt with 3 pt gaps across the content width.
    const int dpi = 144;  // two pixels a point
    const QImage page = pdf.render(2, dpi);
    ASSERT_FALSE(page.isNull());
    // At 2 px per pt, the separator's y in points maps to this pixel row.
    const int y = static_cast<int>(std::lround(vp::kSeparatorY * 2));
    int darkest = 255;
    int dashes = 0;
    bool inDash = false;
    for (int x = 0; x < page.width(); ++x) {
        int v = 255;
        // The darkest of three pixel rows is taken, in case anti-aliasing places the line between
        // rows.
        for (int dy = -1; dy <= 1; ++dy) v = std::min(v, qGray(page.pixel(x, y + dy)));
        darkest = std::min(darkest, v);
        const bool dark = v < 200;
        // Each light-to-dark transition starts a new dash. Any dark pixel must fall within the
        // content width, give or take one pixel of rounding.
        if (dark && !inDash) ++dashes;
        inDash = dark;
        if (dark) {
            EXPECT_GE(x, static_cast<int>(vp::kMarginX * 2) - 1);
            EXPECT_LE(x, static_cast<int>((vp::kMarginX + vp::kContentWidth) * 2) + 1);
        }
    }
    // A 3 pt dash plus a 3 pt gap repeats every 6 pt, so about 539.28 / 6 ≈ 90 dashes are
    // expected, within ±2.
    EXPECT_NEAR(dashes, vp::kContentWidth / 6, 2);
    // The darkest pixel must sit strictly between 0x50 and 0xA0, which rules out black.
    EXPECT_GT(darkest, 0x50) << "grey, not black";
    EXPECT_LT(darkest, 0xA0);
}

TEST(VoucherPdf, GridLinesAreSolidAndOfOneWeight) {
    const PdfReadback pdf(buildPdf({simple(1, "1")}));
    const auto words = pdf.words();
    // The walk starts 8 pt above the header text so the top grid line is included.
    const double headerTop = wordsMatching(words, QStringLiteral("摘要"))[0].yMin - 8;
    const double signTop = wordsMatching(words, QStringLiteral("主管："))[0].yMin;
    const QImage page = pdf.render(1, 288);  // four pixels a point: a 0.8 pt line is about 3 px
    ASSERT_FALSE(page.isNull());
    // Walk down the middle of the summary column, between the title and the signatures, and
    // measure every dark run: each is one horizontal line of the grid.
    const auto columns = vp::columnWidths(vp::kContentWidth);
    const int x = static_cast<int>((vp::kMarginX + columns[0] / 2) * 4);
    std::vector<int> runs;
    int run = 0;
    for (int y = static_cast<int>(headerTop * 4); y < static_cast<int>(signTop * 4); ++y) {
        // Two samples, 40 px (10 pt) either side of the column middle, must both be dark. Summary
        // glyphs near the middle therefore do not count as grid lines.
        const bool dark = qGray(page.pixel(x - 40, y)) < 128 && qGray(page.pixel(x + 40, y)) < 128;
        if (dark) ++run;
        else if (run > 0) runs.push_back(std::exchange(run, 0));
    }
    // A two-line voucher still draws five body rows, which gives the eight ruled lines listed.
    ASSERT_EQ(runs.size(), 8u) << "top, under the header, four between the five rows, above and below the total";
    // At 4 px per pt, 0.8 pt is 3.2 px; the ±1.1 allows for anti-aliasing.
    for (int r : runs) EXPECT_NEAR(r, 3.2, 1.1);
}

TEST(VoucherPdf, PrinterPagesMatchThePdfPages) {
    // The print dialog receives the same pages, painted at the printer's own resolution.
    const std::vector<LocalVoucher> vouchers = {simple(1, "1234.5"), simple(2, "88")};
    const QByteArray built = buildPdf(vouchers);
    // The forms are split with the same company and preparer as `buildPdf`'s defaults, so the
    // texts can match.
    const auto forms = _splitVoucherForms(vouchers[0], "上海岚舟科技有限公司", "张会计");
    auto second = _splitVoucherForms(vouchers[1], "上海岚舟科技有限公司", "张会计");
    std::vector<VoucherFormPage> all = forms;
    all.insert(all.end(), second.begin(), second.end());
    // Both one-form vouchers fit on page 0, so painting that single page reproduces the whole
    // one-page PDF.
    const VoucherDocument document(all, _loadVoucherFonts());

    test::TempDir dir;
    const QString printed = QString::fromStdString((dir / "printed.pdf").string());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(printed);
    // Zero margins and a full-page printer make the painter's coordinates the PDF's own, so
    // positions can be compared within 0.3 pt.
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    printer.setFullPage(true);
    QPainter painter(&printer);
    document.paintPage(painter, 0);
    painter.end();
    QFile file(printed);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));

    const auto want = PdfReadback(built).words();
    const auto got = PdfReadback(file.readAll()).words();
    // Words are compared in order, so painting must produce the same text order as the built PDF.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].text, want[i].text);
        EXPECT_NEAR(got[i].xMin, want[i].xMin, 0.3) << want[i].text.toStdString();
        EXPECT_NEAR(got[i].yMin, want[i].yMin, 0.3) << want[i].text.toStdString();
    }
}

TEST(VoucherPdf, NothingToPrint) {
    // An empty voucher list fails rather than producing a PDF with no pages.
    EXPECT_EQ(messageOf(test::failureOf(buildVoucherPdfBytes({}, "岚舟", "张"))), "没有可打印的凭证联");
}

// ---------------------------------------------------------------- export and print

class PrintTestFileDialogs : public FileDialogs {
public:
    // The path handed back as the user's choice; an empty string acts as a cancelled save.
    QString savePath;
    std::vector<QString> asked;
    QCoro::Task<QStringList> openFiles(QString, bool, std::optional<TypeGroup>) override { co_return QStringList(); }
    QCoro::Task<QString> openFolder(QString) override { co_return QString(); }
    QCoro::Task<QString> saveFile(QString confirmText, TypeGroup types, QString suggestedName) override {
        // Each prompt is recorded as one string: confirm text, type label, extensions and
        // suggested name, joined by spaces.
        asked.push_back(confirmText + " " + types.label + " " + types.extensions.join(",") + " " + suggestedName);
        QString out = savePath;
        co_return out;
    }
};

class PrintTestDialog : public VoucherPrintDialog {
public:
    // Records every job. `fail` makes `print` throw; `cancel` makes it report that nothing was
    // printed.
    std::vector<VoucherPrintJob> jobs;
    bool fail = false;
    bool cancel = false;
    QCoro::Task<bool> print(VoucherPrintJob job) override {
        jobs.push_back(job);
        if (fail) throw std::runtime_error("no print service");
        const bool printed = !cancel;
        co_return printed;
    }
};

// Reads the whole file as bytes. A missing file gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class PrintTestShell : public DesktopFileShell {
public:
    std::vector<std::string> opened;
    // Returned unchanged from both `open` and `reveal`. The tests set it to a non-zero code to
    // simulate a missing viewer.
    Outcome answer;
    QCoro::Task<Outcome> open(std::string path) override {
        opened.push_back(path);
        Outcome out = answer;
        co_return out;
    }
    QCoro::Task<Outcome> reveal(std::string) override {
        Outcome out = answer;
        co_return out;
    }
};

class VoucherOutputTest : public ::testing::Test {
protected:
    // Installs the fakes for each test and points TMPDIR at the test's own directory. The fallback
    // test can then check that nothing was written to the shared temp folder.
    void SetUp() override {
        FileDialogs::install(&dialogs);
        VoucherPrintDialog::install(&printDialog);
        oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QByteArray::fromStdString(dir.str()));
    }
    void TearDown() override {
        FileDialogs::install(nullptr);
        VoucherPrintDialog::install(nullptr);
        // Restores the caller's TMPDIR, or unsets it if there was none. An empty value is treated
        // as unset.
        if (oldTmp.isEmpty()) qunsetenv("TMPDIR");
        else qputenv("TMPDIR", oldTmp);
    }
    // Declared first, so it is built before the fakes and destroyed after them.
    test::TempDir dir;
    PrintTestFileDialogs dialogs;
    PrintTestDialog printDialog;
    PrintTestShell shell;
    QByteArray oldTmp;
};

TEST_F(VoucherOutputTest, ExportSavesThePdfUnderTheSuggestedName) {
    // The chosen path has no extension; the export is expected to append ".pdf".
    dialogs.savePath = QString::fromStdString((dir / "out" / "凭证").string());
    const auto saved = runTask(exportVoucherPdf(simple(12, "300"), "岚舟", "张会计"));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, dialogs.savePath + QStringLiteral(".pdf"));
    // The suggested name is built from the display number of the single voucher.
    EXPECT_EQ(dialogs.asked.back(), QStringLiteral("导出 PDF pdf 凭证_记-12.pdf"));
    QFile file(*saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_TRUE(PdfReadback(bytes).text().contains(QStringLiteral("合计：叁佰元整")));

    LocalVoucher receipt = simple(3, "1");
    receipt.voucher_word = "收";
    dialogs.savePath.clear();  // cancelled
    // A batch suggests a name with the voucher count. The cleared save path makes the export
    // return no value.
    EXPECT_FALSE(runTask(exportVouchersPdf({simple(1, "1"), receipt, simple(2, "1")}, "岚舟", "")).has_value());
    EXPECT_EQ(dialogs.asked.back(), QStringLiteral("导出 PDF pdf 凭证批量_3张.pdf"));

    // The empty list fails before any prompt, so only two prompts were ever recorded.
    EXPECT_EQ(messageOf(test::failureOf(exportVouchersPdf({}, "岚舟", ""))), "没有可导出的凭证");
    EXPECT_EQ(dialogs.asked.size(), 2u);
}

TEST_F(VoucherOutputTest, PrintHandsTheBuiltDocumentToTheDialog) {
    // When the dialog reports success, the shell is never asked to open anything.
    EXPECT_EQ(runTask(printVoucher(simple(12, "300"), "岚舟", "张会计", &shell)), PrintOutcome::printed);
    ASSERT_EQ(printDialog.jobs.size(), 1u);
    const VoucherPrintJob& job = printDialog.jobs[0];
    EXPECT_EQ(job.jobName, QStringLiteral("凭证_记-12"));
    EXPECT_TRUE(job.pdf.startsWith("%PDF"));
    ASSERT_TRUE(job.document);
    // The job carries both the PDF bytes and a paintable document of the same single page.
    EXPECT_EQ(job.document->pageCount(), 1);
    EXPECT_TRUE(shell.opened.empty());

    printDialog.cancel = true;
    EXPECT_EQ(runTask(printVouchers({simple(1, "1"), simple(2, "2")}, "岚舟", "张会计", &shell)),
              PrintOutcome::cancelled);
    // The batch job name counts the vouchers, as the export's file name does.
    EXPECT_EQ(printDialog.jobs.back().jobName, QStringLiteral("凭证批量_2张"));

    EXPECT_EQ(messageOf(test::failureOf(printVouchers({}, "岚舟", "", &shell))), "没有可打印的凭证");
    // The empty list fails before a job reaches the dialog.
    EXPECT_EQ(printDialog.jobs.size(), 2u);
}

TEST_F(VoucherOutputTest, AFailingDialogOpensThePdfFromOurOwnTempFolderUnderAFreshName) {
    printDialog.fail = true;
    LocalVoucher odd = simple(4, "300");
    // The slash, colon and asterisk each become "_" in the file name, so 记/转:* turns into 记_转__.
    odd.voucher_word = "记/转:*";
    // A file planted in TMPDIR under the sanitized name must survive untouched, showing the
    // fallback writes elsewhere.
    const std::string shared = (dir / "凭证_记_转__-4.pdf").string();
    std::ofstream(shared) << "planted";

    EXPECT_EQ(runTask(printVoucher(odd, "岚舟", "张会计", &shell)), PrintOutcome::viewerOpened);
    // A second identical print must land in a different file than the first.
    runTask(printVoucher(odd, "岚舟", "张会计", &shell));
    ASSERT_EQ(shell.opened.size(), 2u);
    // Every fallback file sits in the private temp directory and holds exactly the bytes handed to
    // the dialog.
    const QString own = AttachmentStore::privateTempDirectory();
    ASSERT_EQ(printDialog.jobs.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const QFileInfo info(QString::fromStdString(shell.opened[i]));
        EXPECT_EQ(info.absolutePath(), own);
        EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("凭证_记_转__-4"))) << shell.opened[i];  // made safe
        QFile file(info.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), printDialog.jobs[i].pdf);
    }
    EXPECT_NE(shell.opened[0], shell.opened[1]);
    EXPECT_EQ(readFile(shared), "planted") << "the shared temp folder is not used";

    // No viewer: the message says where the PDF is, and it is there.
    shell.answer = {1, "no viewer", ""};
    const std::string message = messageOf(test::failureOf(printVoucher(simple(5, "1"), "岚舟", "", &shell)));
    EXPECT_EQ(message, "未能打开 PDF 查看器，凭证 PDF 已保存在：" + shell.opened.back());
    EXPECT_TRUE(readFile(shell.opened.back()).starts_with("%PDF"));
}

TEST_F(VoucherOutputTest, TheSystemDialogWithoutPrintersFallsBackToTheViewer) {
    // With no fake installed, the system dialog is used. Without printers it falls back to the
    // viewer, so the test is skipped on machines that have printers.
    VoucherPrintDialog::install(nullptr);
    if (!QPrinterInfo::availablePrinters().isEmpty()) GTEST_SKIP() << "this machine has printers";
    runTask(printVoucher(simple(6, "1"), "岚舟", "", &shell));
    ASSERT_EQ(shell.opened.size(), 1u);
    // The first file for this number keeps the plain sanitized name, without any suffix for
    // uniqueness.
    EXPECT_EQ(QFileInfo(QString::fromStdString(shell.opened[0])).fileName(), QStringLiteral("凭证_记-6.pdf"));
}

}  // namespace
}  // namespace tavrino
