/*
 * Draws a voucher's lines as a painted accounting grid inside a sideways-scrolling frame, and
 * holds the amount rules the painting uses. readAmount turns text into a number, amountCells
 * splits it into eleven digit cells with sign and overflow flags, and totalsOf sums the lines by
 * side. The table keeps its canvas at least the minimum width and reports the canvas height for a
 * width, so the grid never scrolls vertically. The canvas computes its Geometry afresh from its
 * width for every query and paint, with row heights that follow the wrapped subject and summary
 * text. setEntries on the canvas recomputes totals_ together with entries_.
 */
#include "widgets/voucher_entries_table.h"

#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "theme/mac_palette.h"
#include "theme/text_scale.h"
#include "util/number_text.h"
#include "util/typed_number.h"

namespace tavrino {
namespace {

// Horizontal padding inside a text cell; also the left inset of debit lines.
constexpr int kCellInset = 8;
constexpr int kCreditInset = 28;  // credit lines stand indented under the debit lines
// Strip before the subject text that holds the 借 or 贷 mark.
constexpr int kMarkWidth = 20;
constexpr int kTextPadding = 6;   // above and below wrapped text in a line row
// Pen widths in pixels of the thin rules between digit cells and the heavier rule left of 元.
constexpr double kDigitRule = 0.6;
constexpr double kYuanRule = 1.2;

// Monospace families for the amount digits so every digit has the same width inside its cell;
// sized through textPx like the other text.
QFont entryAmountFont(const QFont& base) {
    QFont f = base;
    f.setFamilies({QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono")});
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(textPx(13));
    f.setWeight(QFont::DemiBold);
    return f;
}

// The same string is measured in entryRowHeight and drawn in paintEvent, so both must keep using
// this function or wrapping and row height part ways.
QString subjectText(const LocalVoucherEntry& e) {
    return QString::fromStdString(e.class_id) + QStringLiteral("  ") + QString::fromStdString(e.class_name);
}

}  // namespace

const std::array<QString, 11> VoucherEntriesTable::kDigitLabels = {
    QStringLiteral("亿"), QStringLiteral("千"), QStringLiteral("百"), QStringLiteral("十"),
    QStringLiteral("万"), QStringLiteral("千"), QStringLiteral("百"), QStringLiteral("十"),
    QStringLiteral("元"), QStringLiteral("角"), QStringLiteral("分")};

// ---- the rules ----

std::optional<double> VoucherEntriesTable::readAmount(std::string_view text) {
    // Passed through halfWidthNumberText first; then white space and the two yen signs are dropped
    // character by character.
    const QString raw = QString::fromStdString(halfWidthNumberText(text));
    QString cleaned;
    cleaned.reserve(raw.size());
    for (QChar c : raw) {
        if (c.isSpace() || c == QChar(0xFFE5) || c == QChar(0x00A5)) continue;
        cleaned.append(c);
    }
    // Commas only as thousands separators, as the books read them: "1,00" is no amount.
    const std::optional<std::string> plain = withoutThousandsSeparators(cleaned.toStdString());
    // A misplaced comma makes the whole text unreadable here; parseAmount turns that into 0.
    if (!plain) return std::nullopt;
    // parseDouble refuses NaN, infinities and values beyond a double, so an absurd exponent reads
    // as unreadable instead of filling the cells with nines.
    return parseDouble(*plain);
}

// An unreadable line adds 0 to the totals while amountCells shows it blank.
double VoucherEntriesTable::parseAmount(std::string_view text) { return readAmount(text).value_or(0.0); }

AmountCells VoucherEntriesTable::amountCells(std::string_view text) {
    AmountCells out;
    const std::optional<double> value = readAmount(text);
    if (!value) return out;
    const double cents = std::round(std::fabs(*value) * 100.0);  // std::round: halves away from zero
    // "-0.004" rounds to 0 cents, so it is not marked negative and shows the plain zero cells
    // instead of a "−0".
    out.negative = *value < 0 && cents > 0;
    // A negative amount needs one cell for its sign.
    const double capacity = out.negative ? static_cast<double>(kMaxCents / 10) : static_cast<double>(kMaxCents);
    if (cents > capacity) {
        out.overflow = true;
        return out;
    }
    // cents is at most about 1e11 here, so the conversion to long long is exact.
    long long n = static_cast<long long>(cents);
    if (n == 0) {
        // Cells 8 to 10 are 元 角 分, so zero reads 0 0 0 with every higher cell empty.
        out.digits[8] = out.digits[9] = out.digits[10] = "0";
        return out;
    }
    // Fills from 分 leftwards, one digit per cell, and stops at the leading digit so the cells
    // above stay empty: 1234 cents puts 1, 2, 3, 4 into cells 7 to 10, reading 12.34.
    for (int pos = kDigitCount - 1; pos >= 0 && n > 0; --pos, n /= 10)
        out.digits[static_cast<size_t>(pos)] = std::string(1, static_cast<char>('0' + n % 10));
    return out;
}

VoucherEntriesTable::Totals VoucherEntriesTable::totalsOf(const std::vector<LocalVoucherEntry>& entries) {
    Totals t;
    // Signed values, so a negative line lowers its side's total.
    for (const LocalVoucherEntry& e : entries) (e.class_side == 0 ? t.debit : t.credit) += parseAmount(e.amount);
    return t;
}

// The total goes through formatFixed2 and back through the text rules, so it rounds and overflows
// exactly as a line amount does.
AmountCells VoucherEntriesTable::totalCells(double total) { return amountCells(formatFixed2(total)); }

// ---- the scrolling frame ----

VoucherEntriesTable::VoucherEntriesTable(std::vector<LocalVoucherEntry> entries, bool withResume, QWidget* parent)
    : QScrollArea(parent), canvas_(new VoucherEntriesCanvas(std::move(entries), withResume)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The height comes from heightForWidth so the whole grid always shows; only sideways scrolling
    // is left.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // relayout sizes the canvas itself, keeping it at least the minimum table width.
    setWidgetResizable(false);
    setWidget(canvas_);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Fixed vertical policy with height-for-width lets layouts ask heightForWidth for the right
    // height at each width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    relayout();
}

void VoucherEntriesTable::setEntries(std::vector<LocalVoucherEntry> entries) {
    canvas_->setEntries(std::move(entries));
    relayout();
    // Called even when relayout found no height change, since the size hint follows the new lines
    // too.
    updateGeometry();
}

const std::vector<LocalVoucherEntry>& VoucherEntriesTable::entries() const { return canvas_->entries(); }
bool VoucherEntriesTable::withResume() const { return canvas_->withResume(); }
int VoucherEntriesTable::minimumTableWidth() const { return canvas_->minimumTableWidth(); }

int VoucherEntriesTable::heightForWidth(int width) const {
    const int min = minimumTableWidth();
    // A view narrower than the table scrolls sideways, and the bar takes room below the grid.
    const int bar = width < min ? horizontalScrollBar()->sizeHint().height() : 0;
    return canvas_->heightFor(std::max(width, min)) + bar;
}

QSize VoucherEntriesTable::sizeHint() const {
    const int w = minimumTableWidth();
    return {w, canvas_->heightFor(w)};
}

// The table may shrink to 120 px wide; everything beyond that scrolls.
QSize VoucherEntriesTable::minimumSizeHint() const { return {120, heightForWidth(120)}; }

void VoucherEntriesTable::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // The canvas must follow the viewport width, which changes the text wrapping and so the row
    // heights.
    relayout();
}

void VoucherEntriesTable::relayout() {
    // As wide as the viewport but never below the minimum; below it, the scroll bar takes over.
    const int w = std::max(viewport()->width(), minimumTableWidth());
    canvas_->resize(w, canvas_->heightFor(w));
    const int wanted = heightForWidth(width());
    // Asks the layout again only when the height needed at the current width differs from the
    // height the table has.
    if (height() != wanted) updateGeometry();
}

// ---- the painted grid ----

VoucherEntriesCanvas::VoucherEntriesCanvas(std::vector<LocalVoucherEntry> entries, bool withResume, QWidget* parent)
    : QWidget(parent), withResume_(withResume) {
    setEntries(std::move(entries));
}

void VoucherEntriesCanvas::setEntries(std::vector<LocalVoucherEntry> entries) {
    entries_ = std::move(entries);
    // Totals are computed once per set of lines, not on each paint.
    totals_ = VoucherEntriesTable::totalsOf(entries_);
    update();
}

int VoucherEntriesCanvas::minimumTableWidth() const {
    return withResume_ ? VoucherEntriesTable::kMinWidthWithResume : VoucherEntriesTable::kMinWidthWithoutResume;
}

QFont VoucherEntriesCanvas::baseFont(int px, QFont::Weight weight) const {
    QFont f = font();
    f.setPixelSize(textPx(px));
    f.setWeight(weight);
    return f;
}

// Row height is the taller of the wrapped subject and the summary, plus padding above and below,
// never below kDigitRowHeight (34), so a row with one short line of text is still 34 px.
int VoucherEntriesCanvas::entryRowHeight(const LocalVoucherEntry& e, int subjectWidth, int resumeWidth) const {
    const QFontMetrics fm(baseFont(13, QFont::Normal));
    const int inset = e.class_side == 0 ? kCellInset : kCreditInset;
    // The same edges as subjectTextRectIn, so the measured wrapping equals the drawn wrapping; at
    // least 1 px keeps the measuring rect valid.
    const int textWidth = std::max(1, subjectWidth - inset - kMarkWidth - kCellInset);
    // The 100000 px tall rect leaves the height unlimited, so the result is the full wrapped
    // height.
    int text = fm.boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, subjectText(e)).height();
    if (withResume_) {
        const int w = std::max(1, resumeWidth - 2 * kCellInset);
        text = std::max(text, fm.boundingRect(QRect(0, 0, w, 100000), Qt::TextWordWrap,
                                              QString::fromStdString(e.resume)).height());
    }
    return std::max(VoucherEntriesTable::kDigitRowHeight, text + 2 * kTextPadding);
}

VoucherEntriesCanvas::Geometry VoucherEntriesCanvas::geometryFor(int width) const {
    Geometry g;
    g.width = std::max(width, minimumTableWidth());
    const int amount = VoucherEntriesTable::kAmountColumnWidth;
    const int free = g.width - 2 * amount;
    if (withResume_) {
        // The free width is split 2.2 : 1.6 between subject and summary: at the minimum 756 px,
        // free is 360, subject floor(208.4) = 208 and summary 152.
        const int subject = static_cast<int>(std::floor(free * 2.2 / 3.8));
        g.columnWidth = {subject, free - subject, amount, amount};
    } else {
        // Without summary the subject column takes all the free width, 200 px at the minimum 596.
        g.columnWidth = {free, amount, amount};
    }
    int x = 0;
    for (int w : g.columnWidth) {
        g.columnLeft.push_back(x);
        x += w;
    }
    // Title row: text height of the 12 px bold title font plus 16 px.
    const int titleHeight = QFontMetrics(baseFont(12, QFont::Bold)).height() + 16;
    g.rowHeight.push_back(titleHeight);
    g.rowHeight.push_back(VoucherEntriesTable::kLabelRowHeight);
    for (const LocalVoucherEntry& e : entries_)
        g.rowHeight.push_back(entryRowHeight(e, g.columnWidth[0], withResume_ ? g.columnWidth[1] : 0));
    g.rowHeight.push_back(VoucherEntriesTable::kDigitRowHeight);
    int y = 0;
    for (int h : g.rowHeight) {
        g.rowTop.push_back(y);
        y += h;
    }
    // The bottom rule is drawn at height - 1, one pixel below the last row.
    g.height = y + 1;  // room for the bottom rule
    return g;
}

QRect VoucherEntriesCanvas::subjectTextRectIn(const Geometry& g, int entry) const {
    const LocalVoucherEntry& e = entries_.at(static_cast<size_t>(entry));
    const int inset = e.class_side == 0 ? kCellInset : kCreditInset;
    // Entry rows start at row 2, after the title and label rows.
    const int row = entry + 2;
    const int left = g.columnLeft[0] + inset + kMarkWidth;
    const int right = g.columnLeft[0] + g.columnWidth[0] - kCellInset;
    return QRect(left, g.rowTop[static_cast<size_t>(row)], std::max(1, right - left),
                 g.rowHeight[static_cast<size_t>(row)]);
}

QRect VoucherEntriesCanvas::subjectTextRect(int entry) const { return subjectTextRectIn(geometryFor(width()), entry); }

QRect VoucherEntriesCanvas::digitCellRect(int row, bool credit, int position) const {
    const Geometry g = geometryFor(width());
    const int col = credit ? g.creditColumn() : g.debitColumn();
    // 198 / 11 gives exactly 18 px per digit cell, with no remainder left over.
    const int cell = VoucherEntriesTable::kAmountColumnWidth / VoucherEntriesTable::kDigitCount;
    return QRect(g.columnLeft[static_cast<size_t>(col)] + position * cell, g.rowTop[static_cast<size_t>(row)], cell,
                 g.rowHeight[static_cast<size_t>(row)]);
}

AmountCells VoucherEntriesCanvas::cellsAt(int row, bool credit) const {
    // The title and label rows and any row outside the table show no amount.
    if (row < 2 || row >= rowCount()) return {};
    if (row == rowCount() - 1) return VoucherEntriesTable::totalCells(credit ? totals_.credit : totals_.debit);
    const LocalVoucherEntry& e = entries_.at(static_cast<size_t>(row - 2));
    // A line's amount shows only in the column of its own side; the other column stays empty.
    if ((e.class_side != 0) != credit) return {};
    return VoucherEntriesTable::amountCells(e.amount);
}

std::array<QString, 11> VoucherEntriesCanvas::digitRow(int row, bool credit) const {
    std::array<QString, 11> out;
    if (row == 1) return VoucherEntriesTable::kDigitLabels;
    const AmountCells cells = cellsAt(row, credit);
    for (size_t i = 0; i < out.size(); ++i) out[i] = QString::fromStdString(cells.digits[i]);
    if (cells.negative) {
        const auto lead = std::find_if(out.begin(), out.end(), [](const QString& c) { return !c.isEmpty(); });
        // The sign goes in the cell just before the leading digit: -5.00 fills cells 8 to 10 with
        // 5, 0, 0, and "−" lands in cell 7. Overflowing cells are all empty, so lead is end and no
        // sign is placed.
        if (lead != out.begin() && lead != out.end()) *(lead - 1) = QString::fromUtf8(VoucherEntriesTable::kMinus);
    }
    return out;
}

void VoucherEntriesCanvas::paintEvent(QPaintEvent*) {
    const MacPalette& m = MacColors::of(this);
    // Geometry is recomputed from the current width on each paint, as every other query does.
    const Geometry g = geometryFor(width());
    QPainter p(this);
    // One pixel less than the geometry height, which keeps the bottom rule outside the filled
    // area.
    const QRect table(0, 0, g.width, g.height - 1);
    p.fillRect(table, m.surface);
    const int last = rowCount() - 1;
    // Title, label and totals rows get the control fill over the surface colour.
    for (int row : {0, 1, last})
        p.fillRect(QRect(0, g.rowTop[static_cast<size_t>(row)], g.width, g.rowHeight[static_cast<size_t>(row)]),
                   m.controlFill);

    auto cellRect = [&](int row, int col) {
        return QRect(g.columnLeft[static_cast<size_t>(col)], g.rowTop[static_cast<size_t>(row)],
                     g.columnWidth[static_cast<size_t>(col)], g.rowHeight[static_cast<size_t>(row)]);
    };

    // Titles.
    p.setFont(baseFont(12, QFont::Bold));
    p.setPen(m.primaryLabel);
    const QStringList titles = withResume_
        ? QStringList{QStringLiteral("科目"), QStringLiteral("摘要"), QStringLiteral("借方金额"), QStringLiteral("贷方金额")}
        : QStringList{QStringLiteral("会计科目"), QStringLiteral("借方金额"), QStringLiteral("贷方金额")};
    for (int col = 0; col < titles.size(); ++col) p.drawText(cellRect(0, col), Qt::AlignCenter, titles[col]);

    // Digit rows: labels, every line, totals.
    const int cell = VoucherEntriesTable::kAmountColumnWidth / VoucherEntriesTable::kDigitCount;
    const QFont digitFont = entryAmountFont(font());
    const QFont labelFont = baseFont(10, QFont::DemiBold);
    struct OverflowCell {
        QRect rect;
        bool totals;
    };
    std::vector<OverflowCell> overflowCells;
    // Row 1 is the label row; the rows after it are the lines, and the last row holds the totals.
    for (int row = 1; row <= last; ++row) {
        for (bool credit : {false, true}) {
            const auto texts = digitRow(row, credit);
            const int left = g.columnLeft[static_cast<size_t>(credit ? g.creditColumn() : g.debitColumn())];
            const AmountCells amount = cellsAt(row, credit);
            // Overflowing cells are only collected here and painted after the rules, so their
            // marker covers the digit rules.
            if (amount.overflow) {
                // No digits at all rather than a number that is not the amount; drawn over the
                // digit rules, once they are in place.
                overflowCells.push_back({QRect(left, g.rowTop[static_cast<size_t>(row)],
                                               VoucherEntriesTable::kAmountColumnWidth,
                                               g.rowHeight[static_cast<size_t>(row)]),
                                         row == last});
                continue;
            }
            p.setFont(row == 1 ? labelFont : digitFont);
            for (int i = 0; i < VoucherEntriesTable::kDigitCount; ++i) {
                if (texts[static_cast<size_t>(i)].isEmpty()) continue;
                // The label greys, taken from the palette so that the label row stays readable in
                // the dark look (the light palette gives exactly 0xFF8E8E93 and 0xFF3A3A3C).
                if (row == 1) p.setPen(i < VoucherEntriesTable::kYuanCell ? m.tertiaryLabel : m.secondaryLabel);
                else p.setPen(amount.negative ? m.danger : m.primaryLabel);
                p.drawText(QRect(left + i * cell, g.rowTop[static_cast<size_t>(row)], cell,
                                 g.rowHeight[static_cast<size_t>(row)]),
                           Qt::AlignCenter, texts[static_cast<size_t>(i)]);
            }
        }
    }

    // Lines: side mark, code and name, summary.
    const QFont textFont = baseFont(13, QFont::Normal);
    const QFont markFont = baseFont(13, QFont::Bold);
    for (int i = 0; i < static_cast<int>(entries_.size()); ++i) {
        const LocalVoucherEntry& e = entries_[static_cast<size_t>(i)];
        const int row = i + 2;
        const QRect text = subjectTextRectIn(g, i);
        p.setFont(markFont);
        p.setPen(m.primaryLabel);
        // The mark sits in the kMarkWidth strip just left of the subject text rect, so it follows
        // the credit indent.
        p.drawText(QRect(text.left() - kMarkWidth, text.top(), kMarkWidth, text.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   e.class_side == 0 ? QStringLiteral("借") : QStringLiteral("贷"));
        p.setFont(textFont);
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, subjectText(e));
        if (withResume_) {
            p.setPen(m.secondaryLabel);
            p.drawText(cellRect(row, 1).adjusted(kCellInset, 0, -kCellInset, 0),
                       Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, QString::fromStdString(e.resume));
        }
    }
    p.setFont(markFont);
    p.setPen(m.primaryLabel);
    p.drawText(cellRect(last, 0), Qt::AlignCenter, QStringLiteral("合计"));

    // Rules: 1 px between all cells and around; inside an amount column thin rules between the
    // digits and a heavier one left of 元. The dark separator is nearly the colour of the filled
    // title rows, so the dark look rules with the outline colour instead.
    const QColor rule = MacColors::brightnessOf(this) == Brightness::dark ? m.outline : m.separator;
    p.setPen(QPen(rule, 1));
    // A rule above each row; the bottom and right edges are drawn at height - 1 and width - 1 so
    // they stay inside the canvas.
    for (int row = 0; row <= last; ++row) p.drawLine(0, g.rowTop[static_cast<size_t>(row)], g.width - 1, g.rowTop[static_cast<size_t>(row)]);
    p.drawLine(0, g.height - 1, g.width - 1, g.height - 1);
    for (int left : g.columnLeft) p.drawLine(left, 0, left, g.height - 1);
    p.drawLine(g.width - 1, 0, g.width - 1, g.height - 1);
    // Antialiasing makes the fractional 0.6 and 1.2 pen widths show as lighter and heavier rules;
    // the 0.5 offset puts each line through the middle of a pixel column.
    p.setRenderHint(QPainter::Antialiasing, true);
    // Digit rules run from the top of the label row to the bottom rule, not through the title row.
    const double top = g.rowTop[1];
    const double bottom = g.height - 1;
    for (int col : {g.debitColumn(), g.creditColumn()}) {
        const int left = g.columnLeft[static_cast<size_t>(col)];
        // Starting at 1 skips the column's own left edge, already drawn with the column lines; i
        // == 8 is the edge between 十 and 元.
        for (int i = 1; i < VoucherEntriesTable::kDigitCount; ++i) {
            const double x = left + i * cell + 0.5;
            p.setPen(QPen(rule, i == VoucherEntriesTable::kYuanCell ? kYuanRule : kDigitRule));
            p.drawLine(QPointF(x, top), QPointF(x, bottom));
        }
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setFont(baseFont(12, QFont::DemiBold));
    for (const OverflowCell& c : overflowCells) {
        // The fill stays one pixel inside the left, top and right cell rules so that only the
        // digit rules are covered; the totals row keeps its control fill.
        p.fillRect(c.rect.adjusted(1, 1, -1, 0), c.totals ? m.controlFill : m.surface);
        p.setPen(m.danger);
        p.drawText(c.rect, Qt::AlignCenter, QString::fromUtf8(VoucherEntriesTable::kOverflowMarker));
    }
}

}  // namespace tavrino
