// The drawing of the forms and the fonts they are drawn with.
#include <QBuffer>
#include <QColor>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

#include <algorithm>
#include <mutex>
#include <numeric>
#include <stdexcept>

#include "print/voucher_print.h"
#include "util/errors.h"
#include "widgets/text_convert.h"
#include "widgets/elided_line.h"

namespace tavrino {

namespace voucher_page {

// Splits the width by each weight's share of their sum, 12.0. For the content width of 539.28 pt
// that gives 143.808, 188.748, 103.362 and 103.362, which add back to the full width.
std::vector<double> columnWidths(double tableWidth) {
    const std::vector<double> weights = {3.2, 4.2, 2.3, 2.3};
    const double sum = std::accumulate(weights.begin(), weights.end(), 0.0);
    std::vector<double> out;
    for (double w : weights) out.push_back(tableWidth * w / sum);
    return out;
}

// At 539.28 pt, the company gets 224.7, the date 179.76 and the number 134.82.
std::vector<double> headerPartWidths(double width) { return {width * 5 / 12, width * 4 / 12, width * 3 / 12}; }

// Cells with no lines do not count, so an all-empty row takes minHeight. Two lines at a 12 pt line
// height give 2*12+8 = 32 pt, above the body minimum of 28. One line gives 20, so the row stays
// 28.
double rowHeight(const std::vector<int>& cellLineCounts, double lineHeight, double minHeight) {
    double tallest = 0;
    for (int lines : cellLineCounts)
        if (lines > 0) tallest = std::max(tallest, lines * lineHeight + 2 * kCellPadding);
    return std::max(minHeight, tallest);
}

}  // namespace voucher_page

namespace {

using namespace voucher_page;

// Line breaks in a stored summary would print as boxes; a form line flows them as spaces.
QString flat(QString s) {
    // CRLF is replaced first so that one break becomes one space, not two.
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    s.replace(u'\n', u' ');
    s.replace(u'\r', u' ');
    return s;
}

// Returns a resized copy and leaves the caller's font untouched.
QFont sizedPoints(QFont font, double points) {
    font.setPointSizeF(points);
    return font;
}

enum class Align { left, center, right };

// Draws in points on any device: coordinates are scaled by the device's dots per point, while
// fonts are given in points and scaled by the device itself.
class FormPainter {
public:
    // k_ is device units per point, from the device's vertical logical DPI. On the 720-dpi PDF
    // writer it is 10. Coordinates are multiplied by it, while fonts keep their point sizes.
    FormPainter(QPainter& painter, const VoucherFonts& fonts)
        : p_(painter),
          device_(painter.device()),
          k_(device_->logicalDpiY() / 72.0),
          regular_(sizedPoints(fonts.regular, 9)),
          bold_(sizedPoints(fonts.bold, 9)),
          title_(sizedPoints(fonts.bold, 16)) {}

    // Metrics are measured against the device and divided by k_, so callers work in points.
    double lineHeight(const QFont& font) const { return QFontMetricsF(font, device_).height() / k_; }
    double textWidth(const QFont& font, const QString& text) const {
        return QFontMetricsF(font, device_).horizontalAdvance(text) / k_;
    }

    // The text broken to the width, at most maxLines lines; the last line is elided when text remains.
    QStringList wrap(const QString& raw, const QFont& font, double width, int maxLines) const {
        const QString text = flat(raw);
        // Blank text gives no lines, so the cell draws nothing and rowHeight ignores it.
        if (text.trimmed().isEmpty()) return {};
        // QTextLayout works in device units, so the width is scaled up. Lines are read back only
        // as text offsets.
        const double widthDev = width * k_;
        QTextLayout layout(text, font, device_);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        QStringList lines;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(widthDev);
            // Once maxLines - 1 lines are placed, the current line and everything after it go into
            // one last line, elided to the width. With maxLines 1, as for the company name, the
            // whole text is elided on the first line.
            if (lines.size() == maxLines - 1) {
                const QString rest = text.mid(line.textStart()).trimmed();
                lines << elidedToWidth(rest, font, widthDev, device_);
                break;
            }
            // Each line is cut from the flattened text by its offsets and trimmed, which drops
            // spaces left at a break.
            lines << text.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        return lines;
    }

    // Lines centred vertically in the box [top, top+height], aligned within [left, left+width].
    void drawLines(const QStringList& lines, const QFont& font, double left, double top, double width, double height,
                   Align align) {
        if (lines.isEmpty()) return;
        const QFontMetricsF fm(font, device_);
        const double lh = fm.height() / k_;
        // The block of lines is centred in the box, and the first baseline sits one ascent below
        // the block's top. A single 12 pt line in a 28 pt row starts 8 pt down.
        double baseline = top + (height - lines.size() * lh) / 2 + fm.ascent() / k_;
        p_.setFont(font);
        for (const QString& line : lines) {
            const double w = textWidth(font, line);
            double x = left;
            // width matters only for centre and right alignment. Left-aligned text starts at left
            // whatever its length.
            if (align == Align::center) x = left + (width - w) / 2;
            if (align == Align::right) x = left + width - w;
            p_.drawText(QPointF(x * k_, baseline * k_), line);
            baseline += lh;
        }
    }

    void fill(const QRectF& r, const QColor& color) { p_.fillRect(scaled(r), color); }

    void line(QPointF a, QPointF b, double width, const QColor& color, Qt::PenCapStyle cap,
              QVector<qreal> dashes = {}) {
        // The pen width is scaled to device units. A dash pattern counts in pen widths, which
        // paintPage accounts for.
        QPen pen(color, width * k_, Qt::SolidLine, cap, Qt::MiterJoin);
        if (!dashes.isEmpty()) pen.setDashPattern(dashes);
        p_.setPen(pen);
        p_.drawLine(QPointF(a.x() * k_, a.y() * k_), QPointF(b.x() * k_, b.y() * k_));
    }

    // No brush is set, so the outline goes over the table without covering the text inside.
    void rect(const QRectF& r, double width, const QColor& color) {
        p_.setPen(QPen(color, width * k_, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p_.setBrush(Qt::NoBrush);
        p_.drawRect(scaled(r));
    }

    // line and rect leave their own pen set, so this restores black before text is drawn.
    void textPen() { p_.setPen(Qt::black); }

    const QFont& regular() const { return regular_; }
    const QFont& bold() const { return bold_; }
    const QFont& title() const { return title_; }

private:
    // Converts a rectangle in points to device units.
    QRectF scaled(const QRectF& r) const { return {r.x() * k_, r.y() * k_, r.width() * k_, r.height() * k_}; }

    QPainter& p_;
    QPaintDevice* device_;
    double k_;
    QFont regular_;
    QFont bold_;
    QFont title_;
};

// font points to one of FormPainter's fonts, which must outlive any layout holding the cell.
struct FormCell {
    QStringList lines;
    const QFont* font;
    Align align;
};

struct TableRow {
    std::vector<FormCell> cells;
    double height = 0;
    // header marks the row that is filled grey when drawn.
    bool header = false;
};

// One form laid out: every cell's lines and every row's height, then drawn from a top-left corner.
class FormLayout {
public:
    // Lays out every row up front with fixed column widths for the content width. That way
    // height() is known before drawing, and paintPage can centre the form.
    FormLayout(FormPainter& fp, const VoucherFormPage& form) : fp_(fp), form_(form), widths_(columnWidths(kContentWidth)) {
        lineH_ = fp.lineHeight(fp.regular());
        const double boldH = fp.lineHeight(fp.bold());
        auto cell = [&](const std::string& text, const QFont& font, Align align, int column) {
            return FormCell{fp.wrap(qs(text), font, widths_[column] - 2 * kCellPadding, kCellMaxLines), &font, align};
        };
        auto add = [&](TableRow row, double minHeight, double lh) {
            std::vector<int> counts;
            for (const FormCell& c : row.cells) counts.push_back(static_cast<int>(c.lines.size()));
            row.height = rowHeight(counts, lh, minHeight);
            rows_.push_back(std::move(row));
        };
        TableRow head;
        head.header = true;
        const char* titles[] = {"摘要", "科目", "借方金额", "贷方金额"};
        for (int c = 0; c < 4; ++c) head.cells.push_back(cell(titles[c], fp.bold(), Align::center, c));
        // The header row uses the bold line height and its own smaller minimum.
        add(std::move(head), kHeaderRowMinHeight, boldH);
        // All five body rows are always laid out, the unused ones as empty cells, so every form's
        // table has the same rows.
        for (int r = 0; r < kRowsPerForm; ++r) {
            TableRow row;
            if (r < static_cast<int>(form.rows.size())) {
                const PrintRow& pr = form.rows[static_cast<size_t>(r)];
                row.cells = {cell(pr.summary, fp.regular(), Align::left, 0),
                             cell(pr.subject, fp.regular(), Align::left, 1),
                             cell(pr.debit ? _fmtAmt(*pr.debit) : std::string(), fp.regular(), Align::right, 2),
                             cell(pr.credit ? _fmtAmt(*pr.credit) : std::string(), fp.regular(), Align::right, 3)};
            } else {
                row.cells.assign(4, FormCell{{}, &fp.regular(), Align::left});
            }
            add(std::move(row), kBodyRowMinHeight, lineH_);
        }
        TableRow total;
        // The total row puts 合计： and the capital amount in the summary column, wrapped to at most
        // three lines. The subject column stays empty and the voucher totals are right-aligned.
        total.cells = {cell("合计：" + form.capitalAmount, fp.bold(), Align::left, 0),
                       FormCell{{}, &fp.bold(), Align::left},
                       cell(_fmtAmt(form.debitTotal), fp.bold(), Align::right, 2),
                       cell(_fmtAmt(form.creditTotal), fp.bold(), Align::right, 3)};
        add(std::move(total), kBodyRowMinHeight, boldH);
    }

    double tableHeight() const {
        double h = 0;
        for (const TableRow& r : rows_) h += r.height;
        return h;
    }
    // Sums the title band, header line, table and signature line with their gaps. paintPage uses
    // this to centre the form in its half.
    double height() const {
        return kTitleHeight + kGapAfterTitle + lineH_ + kGapAfterHeader + tableHeight() + kGapAfterTable + lineH_;
    }

    void draw(double left, double top) {
        const double width = kContentWidth;
        fp_.textPen();
        // Title band.
        fp_.drawLines({QStringLiteral("记账凭证")}, fp_.title(), left, top, width, kTitleHeight, Align::center);
        // The attachment count shares the title band, right-aligned, while the title is centred.
        fp_.drawLines({QStringLiteral("附单据数：%1").arg(form_.attachmentCount)}, fp_.regular(), left, top, width,
                      kTitleHeight, Align::right);
        double y = top + kTitleHeight + kGapAfterTitle;

        // Header line: company (one line at most), date, number.
        const auto parts = headerPartWidths(width);
        const QString company = QStringLiteral("单位：") + qs(form_.companyName);
        // The company name is wrapped to one line, so a long name is elided instead of running
        // into the date.
        fp_.drawLines(fp_.wrap(company, fp_.regular(), parts[0], 1), fp_.regular(), left, y, parts[0], lineH_,
                      Align::left);
        fp_.drawLines({QStringLiteral("日期：") + qs(form_.voucherDate)}, fp_.regular(), left + parts[0], y, parts[1],
                      lineH_, Align::center);
        fp_.drawLines({QStringLiteral("凭证号：") + qs(form_.displayNo())}, fp_.regular(), left + parts[0] + parts[1], y,
                      parts[2], lineH_, Align::right);
        y += lineH_ + kGapAfterHeader;

        // Table: fill, text, then the grid over both.
        const double tableTop = y;
        for (const TableRow& row : rows_) {
            // The grey fill goes first so that text and grid are drawn over it.
            if (row.header) fp_.fill(QRectF(left, y, width, row.height), QColor(0xEE, 0xEE, 0xEE));
            double x = left;
            fp_.textPen();
            for (size_t c = 0; c < row.cells.size(); ++c) {
                const FormCell& cell = row.cells[c];
                fp_.drawLines(cell.lines, *cell.font, x + kCellPadding, y, widths_[c] - 2 * kCellPadding, row.height,
                              cell.align);
                x += widths_[c];
            }
            y += row.height;
        }
        const double tableBottom = y;
        double rowY = tableTop;
        // Only the inner horizontal lines are drawn. The outer rectangle drawn afterwards supplies
        // the top and bottom edges, and the vertical loop works the same way.
        for (size_t r = 0; r + 1 < rows_.size(); ++r) {
            rowY += rows_[r].height;
            fp_.line({left, rowY}, {left + width, rowY}, kGridLineWidth, Qt::black, Qt::FlatCap);
        }
        double colX = left;
        for (size_t c = 0; c + 1 < widths_.size(); ++c) {
            colX += widths_[c];
            fp_.line({colX, tableTop}, {colX, tableBottom}, kGridLineWidth, Qt::black, Qt::FlatCap);
        }
        fp_.rect(QRectF(left, tableTop, width, tableBottom - tableTop), kGridLineWidth, Qt::black);
        y = tableBottom + kGapAfterTable;

        // Signatures spread over the full width, the first at the left edge and the last at the right.
        fp_.textPen();
        const QStringList signs = {QStringLiteral("主管："), QStringLiteral("记账："), QStringLiteral("审核：") + qs(form_.auditor),
                                   QStringLiteral("出纳："), QStringLiteral("制单：") + qs(form_.preparer)};
        double used = 0;
        for (const QString& s : signs) used += fp_.textWidth(fp_.regular(), s);
        // The width left over is shared among the four gaps between the five labels: 200 pt of
        // text leaves (539.28-200)/4 = 84.82 pt each. The gap never goes below 0.
        const double gap = std::max(0.0, (width - used) / (signs.size() - 1));
        double x = left;
        for (const QString& s : signs) {
            const double w = fp_.textWidth(fp_.regular(), s);
            fp_.drawLines({s}, fp_.regular(), x, y, w, lineH_, Align::left);
            x += w + gap;
        }
    }

private:
    FormPainter& fp_;
    const VoucherFormPage& form_;
    std::vector<double> widths_;
    std::vector<TableRow> rows_;
    double lineH_ = 0;
};

// The family to use from a registered font file; a collection of regional variants prefers the
// Simplified Chinese one.
QString familyOf(const QStringList& families) {
    // The first choice is a family ending in " SC" that is not Mono, then any non-Mono family,
    // then the first listed. An empty list gives an empty name. For Noto Sans CJK JP, Noto Sans
    // CJK SC and Noto Sans Mono CJK SC, it picks the second.
    for (const QString& f : families)
        if (f.endsWith(QStringLiteral(" SC")) && !f.contains(QStringLiteral("Mono"))) return f;
    for (const QString& f : families)
        if (!f.contains(QStringLiteral("Mono"))) return f;
    return families.isEmpty() ? QString() : families.first();
}

QString registerFontFile(const QString& path) {
    const QFileInfo info(path);
    // An unreadable file is never registered. A failed registration (-1) and a file with no usable
    // family both end in the same error naming the path.
    const int id = info.isReadable() ? QFontDatabase::addApplicationFont(path) : -1;
    const QString family = id < 0 ? QString() : familyOf(QFontDatabase::applicationFontFamilies(id));
    if (family.isEmpty()) throw UserError("字体文件无法读取：" + path.toStdString());
    return family;
}

QFont faceOf(const QString& family, bool bold) {
    QFont font(family);
    // Bold is only a weight on the family; the caller decides whether a separate file backs it.
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    // Print wants the outlines' own advances, not ones snapped to a screen's pixels.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    return font;
}

}  // namespace

std::vector<VoucherFontCandidate> voucherFontCandidates() {
#if defined(Q_OS_WIN)
    // Each platform lists its candidates from most preferred to last resort. An empty bold file
    // means the regular file also serves as bold.
    return {{QStringLiteral("C:/Windows/Fonts/msyh.ttc"), QStringLiteral("C:/Windows/Fonts/msyhbd.ttc")},
            {QStringLiteral("C:/Windows/Fonts/msyh.ttf"), QStringLiteral("C:/Windows/Fonts/msyhbd.ttf")},
            {QStringLiteral("C:/Windows/Fonts/simhei.ttf"), QString()}};
#elif defined(Q_OS_MACOS)
    return {{QStringLiteral("/System/Library/Fonts/Supplemental/Arial Unicode.ttf"), QString()},
            {QStringLiteral("/Library/Fonts/Arial Unicode.ttf"), QString()},
            {QStringLiteral("/System/Library/Fonts/PingFang.ttc"), QString()}};
#else
    // Noto Sans CJK where the common distributions put it, then WenQuanYi and Droid as last resorts.
    return {{QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"),
             QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc")},
            {QStringLiteral("/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc"),
             QStringLiteral("/usr/share/fonts/noto-cjk/NotoSansCJK-Bold.ttc")},
            {QStringLiteral("/usr/share/fonts/google-noto-cjk/NotoSansCJK-Regular.ttc"),
             QStringLiteral("/usr/share/fonts/google-noto-cjk/NotoSansCJK-Bold.ttc")},
            {QStringLiteral("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"), QString()},
            {QStringLiteral("/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"), QString()}};
#endif
}

VoucherFonts _findVoucherFonts(const std::vector<VoucherFontCandidate>& candidates) {
    for (const VoucherFontCandidate& c : candidates) {
        // A missing regular file moves on to the next candidate. A file that exists but fails to
        // register throws at once, without trying further candidates.
        if (!QFileInfo(c.regularFile).isFile()) continue;
        VoucherFonts fonts;
        const QString regularFamily = registerFontFile(c.regularFile);
        fonts.regular = faceOf(regularFamily, false);
        fonts.regularFile = c.regularFile;
        // A missing bold file is not an error. The bold face becomes a copy of the regular face,
        // and the regular file is named for both.
        if (!c.boldFile.isEmpty() && QFileInfo(c.boldFile).isFile()) {
            fonts.bold = faceOf(registerFontFile(c.boldFile), true);
            fonts.boldFile = c.boldFile;
        } else {
            fonts.bold = fonts.regular;
            fonts.boldFile = c.regularFile;
        }
        return fonts;
    }
    throw UserError("未找到可用的中文字体，无法生成凭证 PDF。请安装中文字体（如 Noto Sans CJK）后重试");
}

const VoucherFonts& _loadVoucherFonts() {
    static std::mutex lock;
    static std::optional<VoucherFonts> found;
    // The mutex makes concurrent first builds search only once. The cached set lives for the whole
    // run, so the returned reference stays valid.
    std::lock_guard guard(lock);
    // A failed search is not remembered: installing a font fixes the next build.
    if (!found) found = _findVoucherFonts(voucherFontCandidates());
    return *found;
}

VoucherDocument::VoucherDocument(std::vector<VoucherFormPage> forms, VoucherFonts fonts)
    : forms_(std::move(forms)), fonts_(std::move(fonts)) {}

void VoucherDocument::paintPage(QPainter& painter, int page) const {
    // save and restore keep the caller's painter state, since the hints, pens and fonts set here
    // would otherwise stay on it.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    FormPainter fp(painter, fonts_);
    for (int half = 0; half < 2; ++half) {
        // Page p holds forms 2p and 2p+1. With three forms, page 1 draws form 2 in the upper half
        // and leaves the lower half empty.
        const size_t index = static_cast<size_t>(page) * 2 + static_cast<size_t>(half);
        if (index >= forms_.size()) break;
        FormLayout layout(fp, forms_[index]);
        // Each half is 396.545 pt tall, starting at 20 or 425.345 pt. A form taller than its half
        // starts at the half's top.
        const double top = halfTop(half) + std::max(0.0, (kHalfHeight - layout.height()) / 2);
        layout.draw(kMarginX, top);
    }
    // The cutting line is drawn on every page, also when the lower half stays empty.
    const double dash = 3 / 0.7;  // in pen widths: 3 pt on, 3 pt off
    // The line runs at 420.545 pt, 4 pt below the upper half, across the content width.
    fp.line({kMarginX, kSeparatorY}, {kMarginX + kContentWidth, kSeparatorY}, 0.7, QColor(0x75, 0x75, 0x75),
            Qt::FlatCap, {dash, dash});
    painter.restore();
}

QByteArray VoucherDocument::toPdf() const {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setTitle(QStringLiteral("记账凭证"));
        writer.setCreator(QStringLiteral("Tavrino"));
        // At 720 dpi, FormPainter's scale is 10 device units per point.
        writer.setResolution(720);
        // A4 portrait with zero margins puts the painter's origin at the paper corner, matching
        // paintPage's coordinates.
        writer.setPageLayout(
            QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        QPainter painter;
        if (!painter.begin(&writer)) throw UserError("无法生成凭证 PDF");
        for (int page = 0; page < pageCount(); ++page) {
            // The first page exists once painting begins, so only later pages need newPage.
            if (page > 0) writer.newPage();
            paintPage(painter, page);
        }
        painter.end();
    }
    return buffer.data();
}

}  // namespace tavrino
