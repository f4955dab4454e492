#pragma once
// The lines of one voucher drawn the way a paper Chinese accounting voucher is: every amount is
// split into eleven digit cells from 亿 down to 分, debit and credit stand in columns of their own,
// and a totals row closes the table. Read-only; the caller builds a new one (or sets new lines)
// whenever the voucher changes.
//
// The digit and totals rules are plain functions of the class so that they can be checked apart
// from the painting.
#include <QScrollArea>
#include <QWidget>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/voucher.h"

namespace tavrino {

class VoucherEntriesCanvas;

// Eleven cells, each one digit or empty; index 0 is 亿, 8 is 元, 9 角, 10 分.
using AmountDigits = std::array<std::string, 11>;

// What the cells of one amount show.
struct AmountCells {
    AmountDigits digits;    // no sign; all empty when the amount does not fit
    bool negative = false;  // a "−" stands in the cell before the leading digit, all in the danger colour
    bool overflow = false;  // too large for the cells with its sign: a marker in place of a false number
};

class VoucherEntriesTable : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kDigitCount = 11;
    static constexpr int kYuanCell = 8;
    static constexpr long long kMaxCents = 99'999'999'999LL;
    static constexpr int kAmountColumnWidth = 198;
    static constexpr int kLabelRowHeight = 22;
    static constexpr int kDigitRowHeight = 34;
    // Smallest width of the whole table: both amount columns plus room for the text columns.
    static constexpr int kMinWidthWithResume = 2 * kAmountColumnWidth + 360;
    static constexpr int kMinWidthWithoutResume = 2 * kAmountColumnWidth + 200;
    static const std::array<QString, 11> kDigitLabels;

    VoucherEntriesTable(std::vector<LocalVoucherEntry> entries, bool withResume, QWidget* parent = nullptr);

    void setEntries(std::vector<LocalVoucherEntry> entries);
    const std::vector<LocalVoucherEntry>& entries() const;
    bool withResume() const;
    int minimumTableWidth() const;
    VoucherEntriesCanvas* canvas() const { return canvas_; }

    // Amount text as a number: commas, white space and the yen signs removed; blank, unreadable,
    // infinite or NaN text gives none.
    static std::optional<double> readAmount(std::string_view text);
    // The same with 0 for blank or unreadable text; what the totals add up.
    static double parseAmount(std::string_view text);
    static constexpr const char* kMinus = "\u2212";
    static constexpr const char* kOverflowMarker = "超出显示范围";
    // The cells of an amount text: cents rounded half away from zero; zero shows "0" in 元 角 分;
    // blank or unreadable text shows nothing. A negative amount keeps one cell for its sign, so
    // up to 999,999,999.99 fits, and down to −99,999,999.99; beyond that the cells overflow.
    static AmountCells amountCells(std::string_view text);
    // The digits alone.
    static AmountDigits amountToDigits(std::string_view text) { return amountCells(text).digits; }

    struct Totals {
        double debit = 0;
        double credit = 0;
    };
    // Signed sums by side in the order given (side 0 debit, any other credit).
    static Totals totalsOf(const std::vector<LocalVoucherEntry>& entries);
    // A total as the totals row shows it: formatted to two decimals, then split into cells.
    static AmountCells totalCells(double total);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();

    VoucherEntriesCanvas* canvas_;
};

// The painted grid itself, at least the table's minimum width wide.
class VoucherEntriesCanvas : public QWidget {
    Q_OBJECT
public:
    VoucherEntriesCanvas(std::vector<LocalVoucherEntry> entries, bool withResume, QWidget* parent = nullptr);

    void setEntries(std::vector<LocalVoucherEntry> entries);
    const std::vector<LocalVoucherEntry>& entries() const { return entries_; }
    bool withResume() const { return withResume_; }
    int minimumTableWidth() const;

    // Geometry at a given width (never below the minimum), for layout and for tests.
    struct Geometry {
        int width = 0;
        std::vector<int> columnLeft;   // subject, [summary], debit, credit
        std::vector<int> columnWidth;
        std::vector<int> rowTop;       // titles, labels, one per entry, totals
        std::vector<int> rowHeight;
        int height = 0;
        int debitColumn() const { return static_cast<int>(columnLeft.size()) - 2; }
        int creditColumn() const { return static_cast<int>(columnLeft.size()) - 1; }
    };
    Geometry geometryFor(int width) const;
    int heightFor(int width) const { return geometryFor(width).height; }

    // Where the code and name of an entry start (after its side mark) at the current width.
    QRect subjectTextRect(int entry) const;
    // One digit cell: row 1 is the label row, rows 2.. the entries, the last row the totals.
    QRect digitCellRect(int row, bool credit, int position) const;
    // What a digit row of a column shows (rows 2.. only).
    AmountCells cellsAt(int row, bool credit) const;
    // The text of every digit cell of a row in a column (labels, or digits with the "−" of a
    // negative amount in the cell before them; nothing where the amount overflows).
    std::array<QString, 11> digitRow(int row, bool credit) const;
    int rowCount() const { return static_cast<int>(entries_.size()) + 3; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont baseFont(int px, QFont::Weight weight) const;
    int entryRowHeight(const LocalVoucherEntry& e, int subjectWidth, int resumeWidth) const;
    QRect subjectTextRectIn(const Geometry& g, int entry) const;

    std::vector<LocalVoucherEntry> entries_;
    bool withResume_;
    VoucherEntriesTable::Totals totals_;
};

}  // namespace tavrino
