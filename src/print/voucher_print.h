#pragma once
// Journal vouchers printed as the paper form "记账凭证": two forms to an A4 sheet, at most five lines
// to a form, totals and the amount in Chinese capitals on every form of a voucher. One PDF is built
// in memory and either saved where the user chooses or handed to the system's print dialog.
#include <QByteArray>
#include <QFont>
#include <QString>

#include <QCoroTask>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/voucher.h"

class QPainter;
class QPaintDevice;

namespace tavrino {

class DesktopFileShell;

// The amount in Chinese capital numerals as written on the total row: 1234.56 -> 壹仟贰佰叁拾肆元伍角陆分,
// 0 -> 零元整, -3.2 -> 负叁元贰角. Rounded to cents first.
std::string amountToChineseUpper(double amount);

// Who audited each voucher, by voucher id; an audited voucher found here has its name in the 审核 slot.
using VoucherAuditors = std::map<int64_t, std::string>;

// Builds one PDF holding every form of the vouchers, in list order. Fails with "没有可打印的凭证联"
// when there is nothing to print and when no CJK font can be found.
QCoro::Task<QByteArray> buildVoucherPdfBytes(std::vector<LocalVoucher> vouchers, std::string companyName,
                                             std::string preparer, VoucherAuditors auditors = {});
// Saves the PDF where the user chooses; the path written, or none when the user cancelled.
// Fails with "没有可导出的凭证" for an empty list.
QCoro::Task<std::optional<QString>> exportVouchersPdf(std::vector<LocalVoucher> vouchers, std::string companyName,
                                                      std::string preparer, VoucherAuditors auditors = {});
QCoro::Task<std::optional<QString>> exportVoucherPdf(LocalVoucher voucher, std::string companyName,
                                                     std::string preparer, std::string auditor = {});
// How a print ended: sent to the printer, cancelled in the dialog, or shown in the PDF viewer.
enum class PrintOutcome { printed, cancelled, viewerOpened };

// Hands the PDF to the system's print dialog; completes when the dialog closed.
// When the dialog cannot serve, the PDF is written to the store's private temp folder and opened
// with the system's viewer through `shell` (null: this machine's); a viewer that does not open fails
// with OpenerFailedError naming the PDF, whose folder the caller offers. Fails with "没有可打印的凭证"
// for an empty list.
QCoro::Task<PrintOutcome> printVouchers(std::vector<LocalVoucher> vouchers, std::string companyName,
                                        std::string preparer, DesktopFileShell* shell = nullptr,
                                        VoucherAuditors auditors = {});
QCoro::Task<PrintOutcome> printVoucher(LocalVoucher voucher, std::string companyName, std::string preparer,
                                       DesktopFileShell* shell = nullptr, std::string auditor = {});

// ---- the pieces below are the building blocks of the functions above ----

// One printed line of a form.
struct PrintRow {
    std::string summary;
    std::string subject;
    std::optional<double> debit;
    std::optional<double> credit;
};

// One printed form. The totals and the capital amount are the whole voucher's on every form of it.
struct VoucherFormPage {
    std::string companyName;
    std::string voucherDate;
    std::string voucherNo;  // word-number, e.g. 记-7
    int attachmentCount = 0;
    std::vector<PrintRow> rows;  // at most five
    double debitTotal = 0;
    double creditTotal = 0;
    std::string capitalAmount;
    std::string preparer;
    std::string auditor;  // blank leaves the 审核 slot empty
    int formIndex = 1;  // from 1
    int formCount = 1;

    // 记-7 for a one-form voucher, 记-7(2/3) for the second of three forms.
    std::string displayNo() const;
};

inline constexpr int kRowsPerForm = 5;

// A voucher's lines (debit first, then by line number) cut into forms of five rows. The auditor is
// printed only while the voucher is audited.
std::vector<VoucherFormPage> _splitVoucherForms(const LocalVoucher& voucher, const std::string& companyName,
                                                const std::string& preparer, const std::string& auditor = {});
// An amount cell or total: empty for zero, else two decimals without grouping ("-" when negative).
std::string _fmtAmt(double value);

// The two faces every form is drawn with.
struct VoucherFonts {
    QFont regular;
    QFont bold;
    QString regularFile;
    QString boldFile;  // the same as regularFile when one file serves both faces
};

// A font file to try; an empty bold file means that the regular file serves both faces.
struct VoucherFontCandidate {
    QString regularFile;
    QString boldFile;
};
// This platform's CJK font files, in the order they are tried.
std::vector<VoucherFontCandidate> voucherFontCandidates();
// The first candidate whose regular file exists. A file that exists but does not load fails the
// search ("字体文件无法读取：" and the path); no candidate at all fails with a message that names the fix.
VoucherFonts _findVoucherFonts(const std::vector<VoucherFontCandidate>& candidates);
// Found once per run and shared by every later build.
const VoucherFonts& _loadVoucherFonts();

// Page geometry in points (1/72 inch).
namespace voucher_page {
inline constexpr double kWidth = 595.28;
inline constexpr double kHeight = 841.89;
inline constexpr double kMarginX = 28;
inline constexpr double kMarginY = 20;
inline constexpr double kContentWidth = kWidth - 2 * kMarginX;
inline constexpr double kContentHeight = kHeight - 2 * kMarginY;
inline constexpr double kSeparatorGap = 4;
inline constexpr double kSeparatorBand = 0.8;
inline constexpr double kHalfHeight = (kContentHeight - 2 * kSeparatorGap - kSeparatorBand) / 2;
// Top of the upper (0) or lower (1) half.
inline constexpr double halfTop(int half) {
    return kMarginY + half * (kHalfHeight + 2 * kSeparatorGap + kSeparatorBand);
}
// Where the dashed separator line runs.
inline constexpr double kSeparatorY = kMarginY + kHalfHeight + kSeparatorGap;

inline constexpr double kTitleHeight = 22;
inline constexpr double kGapAfterTitle = 6;
inline constexpr double kGapAfterHeader = 4;
inline constexpr double kGapAfterTable = 8;
inline constexpr double kCellPadding = 4;
inline constexpr double kHeaderRowMinHeight = 22;
inline constexpr double kBodyRowMinHeight = 28;
inline constexpr int kCellMaxLines = 3;
inline constexpr double kGridLineWidth = 0.8;

// The table's four columns (summary, subject, debit, credit) at a given width, in the ratio
// 3.2 : 4.2 : 2.3 : 2.3.
std::vector<double> columnWidths(double tableWidth);
// The header line's three parts (company, date, number) in the ratio 5 : 4 : 3.
std::vector<double> headerPartWidths(double width);
// Height of a table row: the tallest cell (its lines plus padding above and below), at least minHeight.
double rowHeight(const std::vector<int>& cellLineCounts, double lineHeight, double minHeight);
}  // namespace voucher_page

// The laid-out document: its forms, two to a page, and the fonts to draw them with. Paints the same
// pages on the PDF writer and on a printer.
class VoucherDocument {
public:
    VoucherDocument(std::vector<VoucherFormPage> forms, VoucherFonts fonts);
    int pageCount() const { return static_cast<int>((forms_.size() + 1) / 2); }
    const std::vector<VoucherFormPage>& forms() const { return forms_; }
    // Paints page `page` (from 0) with the painter's origin at the paper's top-left corner.
    void paintPage(QPainter& painter, int page) const;
    // The document as PDF bytes, with the title "记账凭证".
    QByteArray toPdf() const;

private:
    std::vector<VoucherFormPage> forms_;
    VoucherFonts fonts_;
};

// What the print dialog is handed: the job name and the document already built.
struct VoucherPrintJob {
    QString jobName;
    QByteArray pdf;
    std::shared_ptr<const VoucherDocument> document;
};

// The system's print dialog behind a small shape, so that tests can answer it.
class VoucherPrintDialog {
public:
    virtual ~VoucherPrintDialog() = default;
    // True when the user printed, false when the dialog was cancelled; throws when it cannot be
    // shown or the job cannot be started.
    virtual QCoro::Task<bool> print(VoucherPrintJob job) = 0;

    static VoucherPrintDialog& current();
    // Null puts the system's back.
    static void install(VoucherPrintDialog* dialog);
};

// The file name a job falls back to: the job name with the nine characters Windows refuses
// in names replaced by "_", and ".pdf".
QString _fallbackPdfName(const QString& jobName);
// Writes the PDF under a new name into the store's private temp folder and opens it with the
// system's viewer.
QCoro::Task<void> _openPdfWithSystemViewer(QByteArray pdf, QString jobName, DesktopFileShell* shell);

}  // namespace tavrino
