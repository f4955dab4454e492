#pragma once
// A table wider and taller than the window: the header row stays on top while the body scrolls
// under it, and header and body scroll sideways as one piece with the bar along the bottom.
// Columns are sized by one map for header and body (fixed pixels, a flexible share, or the
// column's own contents), and the whole table is never narrower than a minimum width. A flexible
// column keeps room for its whole caption.
#include <QFont>
#include <QWidget>

#include <map>
#include <string>
#include <vector>

class QAbstractItemModel;
class QTableView;

namespace tavrino {

struct ColumnWidth {
    enum class Kind { fixed, flex, intrinsic };
    Kind kind = Kind::flex;
    double value = 1.0;  // pixels for fixed, the share for flex
    double floor = 0;    // flex: the narrowest it gets before the table scrolls sideways (0: kFlexFloor)
    // flex: the narrowest it gets while the table scrolls sideways anyway (0: its floor), so that
    // a long name shows more than its floor's few characters once nothing more stays in view.
    double roomy = 0;

    static ColumnWidth fixed(double px) { return {Kind::fixed, px}; }
    static ColumnWidth flex(double share = 1.0, double floor = 0, double roomy = 0) {
        return {Kind::flex, share, floor, roomy};
    }
    // Sized by the column's contents.
    static ColumnWidth intrinsic() { return {Kind::intrinsic, 0.0}; }
};

// Column index -> width; a column without an entry takes one flexible share.
using ColumnWidths = std::map<int, ColumnWidth>;

// The narrowest a flexible column (a name) gets before the table scrolls sideways: the table fits
// its columns to the width it gets by shrinking (and eliding) those first.
inline constexpr double kFlexFloor = 64;

// The narrowest a name or summary column gets before the table scrolls sideways: room for a
// readable name (six characters, as 应付职工薪酬; a column whose names wrap asks for fewer per
// line) in `font`, plus `inset` for the cell's margins.
double readableNameFloor(const QFont& font, int inset, int characters = 6);

// Width estimate of the columns: fixed widths, plus its floor (kFlexFloor unless given) per flexible column and 80 per
// column of any other kind; columns without an entry count nothing.
double fixedColumnsWidth(const ColumnWidths& widths);
// The table's total width in the space offered: the largest of the space (an infinite, NaN or
// negative space counts as 0), minWidth and the estimate.
double stickyTableWidth(double available, double minWidth, const ColumnWidths& widths);
// Pixel widths of columnCount columns that fill total: fixed columns keep their width,
// intrinsic ones take intrinsicWidth[i] (80 when not given), flexible ones share what is left
// (never below 0), each keeping its floor where what is left holds every floor. Rounding leftovers
// go to the last flexible column, so the sum is exact whenever a flexible column exists.
std::vector<int> resolveColumnWidths(const ColumnWidths& widths, int columnCount, double total,
                                     const std::vector<int>& intrinsicWidth = {});

// The monospaced face money is shown in ("Consolas", or the system's monospaced face without it),
// a designed pixel size at the text scale. Tables paint amounts in it and measure their money
// columns with it, so a column holds its widest figure at every text size.
QFont amountFont(double designPx, QFont::Weight weight = QFont::Normal);

// Width of a money column for these texts: the widest trimmed, non-empty text laid out on one
// line in amountFont bold at fontSize (so at the text scale), plus padding (room for the cell's own
// margins); never below minWidth.
int measureAmountColumnWidth(const std::vector<std::string>& texts, double fontSize, int minWidth, int padding = 24);
ColumnWidth amountColumnWidthFor(const std::vector<std::string>& texts, int minWidth, double fontSize = 13,
                                 int padding = 24);

class StickyHeaderTable : public QWidget {
    Q_OBJECT
public:
    explicit StickyHeaderTable(QWidget* parent = nullptr);

    // The page owns the model; the table shows its horizontal header as the fixed row.
    void setModel(QAbstractItemModel* model);
    void setColumnWidths(ColumnWidths widths);
    void setMinWidth(int minWidth);
    // Inner grid lines; the outer frame and the line under the header are always drawn.
    void setInnerLines(bool shown);

    QTableView* view() const { return view_; }
    const ColumnWidths& columnWidths() const { return widths_; }
    int minWidth() const { return minWidth_; }
    // The width the columns were last laid out to.
    int totalWidth() const { return total_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void relayout();
    void applyLook();

    QTableView* view_;
    ColumnWidths widths_;
    int minWidth_ = 0;
    int total_ = 0;
};

}  // namespace tavrino
