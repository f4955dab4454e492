#pragma once
// The pieces the ledger books page draws its tables with: a choice chip (tabs and level filter),
// the item models of the general and detail ledger, and the cell delegate that gives them the
// look of a paper book (padding, monospaced right-aligned amounts, shaded total rows, links).
// A text wider than its cell ends in "…" and shows whole on hover; none is ever cut off.
#include <QAbstractButton>
#include <QAbstractTableModel>
#include <QStyledItemDelegate>

#include <string>
#include <vector>

#include "models/books.h"

namespace tavrino {

// A rounded chip that is either chosen (filled) or not; a press reports itself, also when it is
// already chosen.
class ChoiceChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit ChoiceChip(const QString& text, QWidget* parent = nullptr);
    void setChosen(bool chosen);
    bool chosen() const { return chosen_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QFont labelFont() const;
    bool chosen_ = false;
};

// Roles the delegate reads besides the display text.
namespace ledger_cell {
inline constexpr int kAmountRole = Qt::UserRole + 1;  // bool: monospaced, right-aligned
inline constexpr int kWeightRole = Qt::UserRole + 3;  // int: QFont::Weight
inline constexpr int kShadedRole = Qt::UserRole + 4;  // bool: a total row
inline constexpr int kLinkRole = Qt::UserRole + 5;    // bool: an underlined link
inline constexpr int kMonoRole = Qt::UserRole + 6;    // bool: monospaced, left-aligned (months)
}  // namespace ledger_cell

class GeneralLedgerTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    static const QStringList& headers();

    void setRows(std::vector<GeneralLedgerRow> rows);
    const std::vector<GeneralLedgerRow>& rows() const { return rows_; }
    // The header texts of the six amount columns and every amount text of the rows.
    // What the widths of the amount columns are measured on.
    std::vector<std::string> amountTexts() const;
    QString cellText(int row, int column) const;
    std::string cellString(int row, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<GeneralLedgerRow> rows_;
};

class DetailLedgerTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kVoucherColumn = 1;
    using QAbstractTableModel::QAbstractTableModel;
    static const QStringList& headers();

    void setRows(std::vector<DetailLedgerRow> rows);
    // The rows of `all` from `from` on, below the rows held (which are `all`'s first `from`).
    void addRows(const std::vector<DetailLedgerRow>& all, size_t from);
    const std::vector<DetailLedgerRow>& rows() const { return rows_; }
    // What the widths of the amount columns are measured on.
    std::vector<std::string> amountTexts() const;
    QString cellText(int row, int column) const;
    std::string cellString(int row, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<DetailLedgerRow> rows_;
};

class LedgerCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kPadding = 10;
    static constexpr int kTextPx = 13;
    static constexpr int kRowHeight = 36;
    using QStyledItemDelegate::QStyledItemDelegate;

    // The font a cell is painted in (at the text scale), and the text it shows in `width` pixels:
    // whole, or ending in "…".
    static QFont cellFont(const QModelIndex& index, const QFont& base);
    static QString shownText(const QModelIndex& index, const QFont& font, int width);
    // The room a cell of `width` leaves its text.
    static int textWidth(int width) { return width - 2 * kPadding; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A cut text shows whole in a tooltip.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

}  // namespace tavrino
