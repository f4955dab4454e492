/*
 * Turns journal vouchers into a PDF that is either saved or printed. _splitVoucherForms sorts each
 * voucher's entries and cuts them into form pages. buildDocument joins the pages of every voucher,
 * in list order, with the fonts loaded once per run into a VoucherDocument, whose PDF bytes go to
 * a save prompt or to the installed print dialog. When that dialog throws, the bytes are written
 * to a private temporary file and opened in the system viewer instead. amountToChineseUpper writes
 * the capital amount from whole cents, using the four-place group helpers and the 万/亿 units.
 */
#include "print/voucher_print.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/attachment_store.h"
#include "util/errors.h"
#include "util/number_text.h"
#include "util/text.h"
#include "widgets/file_picking.h"

namespace tavrino {
namespace {

// kDigits is indexed by a digit value from 0 to 9. kPlaceUnits is indexed by position within a
// four-place group, from thousands down. kGroupUnits is indexed by group, from the lowest.
constexpr const char* kDigits[] = {"零", "壹", "贰", "叁", "肆", "伍", "陆", "柒", "捌", "玖"};
constexpr const char* kPlaceUnits[] = {"仟", "佰", "拾", ""};
constexpr const char* kGroupUnits[] = {"", "万", "亿"};

// A group of four places, 1 to 9999: zeros before the first digit and at the end write nothing,
// a zero run between digits writes one 零 (1005 -> 壹仟零伍, 10 -> 壹拾).
std::string sectionText(int64_t v) {
    // These are the four places from thousands to units. A value above 9999 would lose its high
    // digits here, which is why integerText recurses for a larger group.
    const int64_t places[4] = {v / 1000 % 10, v / 100 % 10, v / 10 % 10, v % 10};
    std::string out;
    bool seenDigit = false;
    bool zeroPending = false;
    for (int i = 0; i < 4; ++i) {
        if (places[i] == 0) {
            // A zero becomes a pending 零 only after a digit has been written. Leading zeros
            // therefore write nothing, and a trailing zero run stays pending and is dropped when
            // the loop ends: 1200 -> 壹仟贰佰.
            zeroPending = seenDigit;
            continue;
        }
        if (zeroPending) out += "零";
        zeroPending = false;
        out += kDigits[places[i]];
        out += kPlaceUnits[i];
        seenDigit = true;
    }
    return out;
}

// Shortens every run of 零 to a single one by deleting one 零 from a doubled pair until none is
// left, e.g. 零零零 -> 零.
std::string collapseZeros(std::string s) {
    const std::string twice = std::string("零") + "零";
    for (size_t at; (at = s.find(twice)) != std::string::npos;) s.erase(at, std::string("零").size());
    return s;
}

// The yuan part. The 亿 group takes everything above it, so that amounts of a trillion yuan and
// more read 壹万亿 and so on rather than losing their high digits.
std::string integerText(int64_t yuan) {
    std::vector<std::string> groups;
    int64_t e = yuan;
    // Splits the yuan into at most three four-place groups, starting from the lowest. For 100005,
    // group 0 is 5 with 10 above it, and group 1 is 10. They read 零伍 and 壹拾万 and join high-first
    // as 壹拾万零伍.
    for (int i = 0; e > 0 && i < 3; ++i) {
        // The third group keeps the whole remainder, with nothing above it. From 10^12 yuan up,
        // that remainder is 10000 or more and is written by the recursive call below: 10^12 leaves
        // 10000 -> 壹万 + 亿, with both lower groups empty.
        const int64_t v = i == 2 ? e : e % 10000;
        const int64_t h = i == 2 ? 0 : e / 10000;
        std::string text;
        // A zero group writes nothing, not even its unit. 100000005 gives 零伍, an empty 万 group and
        // 壹亿, which join as 壹亿零伍.
        if (v > 0) {
            text = (v >= 10000 ? integerText(v) : sectionText(v)) + kGroupUnits[i];
            // A group under 1000 that has a higher part above it has lost its thousands place, so
            // it opens with 零, as in 零伍 above.
            if (v < 1000 && h > 0) text = "零" + text;
        }
        groups.push_back(std::move(text));
        e = h;
    }
    std::string joined;
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) joined += *it;
    // Adjacent 零 from neighbouring groups are merged and a 零 left at the end is cut off. If
    // nothing is left, the result reads 零.
    joined = collapseZeros(std::move(joined));
    if (endsWith(joined, "零")) joined.resize(joined.size() - std::string("零").size());
    return joined.empty() ? "零" : joined;
}

std::string voucherNoOf(const LocalVoucher& v) { return v.voucher_word + "-" + std::to_string(v.voucher_no); }

// These are the file and job name stems: 凭证_ plus the voucher number for one voucher, or 凭证批量_
// plus the count and 张 for several.
std::string singleName(const LocalVoucher& v) { return "凭证_" + voucherNoOf(v); }
std::string batchName(size_t count) { return "凭证批量_" + std::to_string(count) + "张"; }

std::shared_ptr<VoucherDocument> buildDocument(const std::vector<LocalVoucher>& vouchers,
                                               const std::string& companyName, const std::string& preparer,
                                               const VoucherAuditors& auditors) {
    // Fonts are looked up before any layout, so a missing CJK font fails the build first. The
    // reference points to the run-wide cached set.
    const VoucherFonts& fonts = _loadVoucherFonts();
    std::vector<VoucherFormPage> forms;
    for (const LocalVoucher& v : vouchers) {
        // A voucher whose id is missing from auditors gets a blank auditor name.
        const auto auditor = auditors.find(v.id);
        auto own = _splitVoucherForms(v, companyName, preparer, auditor == auditors.end() ? "" : auditor->second);
        forms.insert(forms.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
    }
    // _splitVoucherForms yields at least one form per voucher, so this error fires only for an
    // empty voucher list.
    if (forms.empty()) throw UserError("没有可打印的凭证联");
    return std::make_shared<VoucherDocument>(std::move(forms), fonts);
}

}  // namespace

std::string amountToChineseUpper(double amount) {
    // Rounding to cents comes first. A non-finite result is treated as zero and reads 零元整.
    double x = round2(amount);
    if (!std::isfinite(x)) x = 0;
    // A negative amount is written as its magnitude with 负 in front.
    if (x < 0) return "负" + amountToChineseUpper(-x);
    if (x == 0) return "零元整";
    // Whole cents let yuan, jiao and fen come from integer division: 10.05 -> 1005 cents -> 10
    // yuan, 0 jiao, 5 fen -> 壹拾元零伍分.
    const int64_t cents = std::llround(x * 100);
    const int64_t yuan = cents / 100;
    const int64_t jiao = cents % 100 / 10;
    const int64_t fen = cents % 10;
    std::string out = integerText(yuan) + "元";
    // 整 closes the text only when both jiao and fen are zero. 10.5 reads 壹拾元伍角, with no 整 and no
    // fen.
    if (jiao == 0 && fen == 0) return out + "整";
    // A zero jiao before a nonzero fen writes 零 in its place, as in the 1005-cent trace above.
    if (jiao > 0) out += std::string(kDigits[jiao]) + "角";
    else out += "零";
    if (fen > 0) out += std::string(kDigits[fen]) + "分";
    return out;
}

std::string VoucherFormPage::displayNo() const {
    if (formCount == 1) return voucherNo;
    return voucherNo + "(" + std::to_string(formIndex) + "/" + std::to_string(formCount) + ")";
}

// Zero, including a zero total, prints as a blank cell rather than 0.00.
std::string _fmtAmt(double value) { return value == 0 ? std::string() : formatFixed2(value); }

std::vector<VoucherFormPage> _splitVoucherForms(const LocalVoucher& voucher, const std::string& companyName,
                                                const std::string& preparer, const std::string& auditor) {
    // Works on a copy, so the caller's voucher keeps its entry order. The stable sort puts debit
    // lines (class_side 0) before every other side and orders each side by line_no.
    std::vector<LocalVoucherEntry> entries = voucher.entries;
    std::stable_sort(entries.begin(), entries.end(), [](const LocalVoucherEntry& a, const LocalVoucherEntry& b) {
        const bool aCredit = a.class_side != 0;
        const bool bCredit = b.class_side != 0;
        if (aCredit != bCredit) return !aCredit;
        return a.line_no < b.line_no;
    });

    std::vector<PrintRow> rows;
    double debitSum = 0;
    double creditSum = 0;
    for (const LocalVoucherEntry& e : entries) {
        PrintRow row;
        // An entry without a summary of its own takes the voucher's summary.
        row.summary = isBlank(e.resume) ? trim(voucher.resume) : trim(e.resume);
        // Trimming the joined text keeps a blank code or name from leaving a stray space.
        row.subject = trim(e.class_id + " " + e.class_name);
        const double amount = parseAmount(e.amount);
        // Only the matching side's optional is set, so the other column of the row prints blank.
        if (e.class_side == 0) {
            row.debit = amount;
            debitSum += amount;
        } else {
            row.credit = amount;
            creditSum += amount;
        }
        rows.push_back(std::move(row));
    }

    VoucherFormPage base;
    base.companyName = companyName;
    base.voucherDate = voucher.date_record;
    base.voucherNo = voucherNoOf(voucher);
    // A voucher holds one attachment path, so the count is 0 or 1.
    base.attachmentCount = isBlank(voucher.attachment_path) ? 0 : 1;
    base.debitTotal = round2(debitSum);
    base.creditTotal = round2(creditSum);
    // The capital amount follows the debit total when it is positive, otherwise the credit total,
    // so a credit-only voucher still gets one.
    base.capitalAmount = amountToChineseUpper(base.debitTotal > 0 ? base.debitTotal : base.creditTotal);
    base.preparer = preparer;
    // The auditor name is printed only when audit_status is 1. Any other status leaves the 审核 slot
    // blank, even when a name was passed.
    if (voucher.audit_status == 1) base.auditor = trim(auditor);

    // This is ceiling division with a floor of one. 7 rows give 2 forms (rows 0-4 and 5-6), and a
    // voucher without entries still gives one empty form.
    const int count = std::max<int>(1, static_cast<int>((rows.size() + kRowsPerForm - 1) / kRowsPerForm));
    std::vector<VoucherFormPage> forms;
    for (int k = 0; k < count; ++k) {
        // Each form starts as a copy of base, so the totals, capital amount and signatures repeat
        // on every form of the voucher.
        VoucherFormPage form = base;
        const size_t from = static_cast<size_t>(k) * kRowsPerForm;
        const size_t to = std::min(rows.size(), from + kRowsPerForm);
        form.rows.assign(rows.begin() + static_cast<std::ptrdiff_t>(from), rows.begin() + static_cast<std::ptrdiff_t>(to));
        form.formIndex = k + 1;
        form.formCount = count;
        forms.push_back(std::move(form));
    }
    return forms;
}

QCoro::Task<QByteArray> buildVoucherPdfBytes(std::vector<LocalVoucher> vouchers, std::string companyName,
                                             std::string preparer, VoucherAuditors auditors) {
    // The build runs in full before the co_return, and any failure surfaces as the task's
    // exception.
    const auto document = buildDocument(vouchers, companyName, preparer, auditors);
    co_return document->toPdf();
}

QCoro::Task<std::optional<QString>> exportVouchersPdf(std::vector<LocalVoucher> vouchers, std::string companyName,
                                                      std::string preparer, VoucherAuditors auditors) {
    if (vouchers.empty()) throw UserError("没有可导出的凭证");
    const QByteArray pdf = buildDocument(vouchers, companyName, preparer, auditors)->toPdf();
    // The suggested file name is 凭证_记-7.pdf for one voucher, or 凭证批量_3张.pdf for three.
    const std::string name = (vouchers.size() == 1 ? singleName(vouchers.front()) : batchName(vouchers.size())) + ".pdf";
    auto save = saveLocalFile(pdf, {QStringLiteral("pdf")}, QStringLiteral("PDF"), QString::fromStdString(name));
    auto saved = co_await std::move(save);
    co_return saved;
}

QCoro::Task<std::optional<QString>> exportVoucherPdf(LocalVoucher voucher, std::string companyName,
                                                     std::string preparer, std::string auditor) {
    // The auditor is keyed by the voucher's id before the voucher is moved into the list, so
    // buildDocument finds it.
    VoucherAuditors auditors{{voucher.id, std::move(auditor)}};
    std::vector<LocalVoucher> one{std::move(voucher)};
    auto task = exportVouchersPdf(std::move(one), std::move(companyName), std::move(preparer), std::move(auditors));
    auto saved = co_await std::move(task);
    co_return saved;
}

QCoro::Task<PrintOutcome> printVouchers(std::vector<LocalVoucher> vouchers, std::string companyName,
                                        std::string preparer, DesktopFileShell* shell, VoucherAuditors auditors) {
    if (vouchers.empty()) throw UserError("没有可打印的凭证");
    auto document = buildDocument(vouchers, companyName, preparer, auditors);
    VoucherPrintJob job;
    job.jobName =
        QString::fromStdString(vouchers.size() == 1 ? singleName(vouchers.front()) : batchName(vouchers.size()));
    job.pdf = document->toPdf();
    job.document = document;
    // The name and bytes are copied out before the job is moved into the dialog, because the
    // viewer fallback still needs them.
    const QString jobName = job.jobName;
    const QByteArray pdf = job.pdf;
    bool dialogFailed = false;
    bool printed = false;
    try {
        // Any std::exception thrown by the dialog routes to the viewer. A cancel is not an
        // exception and ends as cancelled.
        auto dialog = VoucherPrintDialog::current().print(std::move(job));
        printed = co_await std::move(dialog);
    } catch (const std::exception&) {
        dialogFailed = true;
    }
    // A co_await cannot sit in a handler, so the fallback runs after it.
    if (dialogFailed) {
        auto viewer = _openPdfWithSystemViewer(pdf, jobName, shell);
        co_await std::move(viewer);
        // A viewer that fails to open throws out of the co_await above, so viewerOpened is
        // returned only once the viewer opened.
        co_return PrintOutcome::viewerOpened;
    }
    co_return printed ? PrintOutcome::printed : PrintOutcome::cancelled;
}

QCoro::Task<PrintOutcome> printVoucher(LocalVoucher voucher, std::string companyName, std::string preparer,
                                       DesktopFileShell* shell, std::string auditor) {
    // As in exportVoucherPdf, the id is read before the voucher is moved out.
    VoucherAuditors auditors{{voucher.id, std::move(auditor)}};
    std::vector<LocalVoucher> one{std::move(voucher)};
    auto task = printVouchers(std::move(one), std::move(companyName), std::move(preparer), shell, std::move(auditors));
    const PrintOutcome outcome = co_await std::move(task);
    co_return outcome;
}

QString _fallbackPdfName(const QString& jobName) {
    QString name = jobName;
    for (const QChar c : QStringLiteral("\\/:*?\"<>|")) name.replace(c, u'_');
    return name + QStringLiteral(".pdf");
}

QCoro::Task<void> _openPdfWithSystemViewer(QByteArray pdf, QString jobName, DesktopFileShell* shell) {
    AttachmentStore store(shell);
    // Our own temp folder and a fresh name: another user of the shared temp folder cannot plant
    // or swap the file that the viewer opens.
    auto write = store.writeTemporary(std::move(pdf), _fallbackPdfName(jobName).toStdString());
    // path is where the store wrote the file. It is kept for the error raised when opening fails.
    const std::string path = co_await std::move(write);
    bool opened = true;
    try {
        auto open = store.open(path);
        co_await std::move(open);
    } catch (const std::exception&) {
        opened = false;  // no viewer (or no opener): the file is still there, its folder can be offered
    }
    if (!opened) throw OpenerFailedError("未能打开 PDF 查看器，凭证 PDF 已保存在：" + path, path);
}

}  // namespace tavrino
