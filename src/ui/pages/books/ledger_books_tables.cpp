/*
 * Builds the ledger books tables. The two table models turn general and detail ledger rows into
 * display text plus custom roles for amount, monospaced, shaded, link and weight.
 * LedgerCellDelegate reads those roles to pick each cell's font, fill and alignment, elides text
 * that overflows, and shows the cut text whole in a tooltip. Both models share one header helper
 * and one widest-text sampler, which is used to size the amount columns. setRows replaces all rows
 * at once, while the detail model can also append a tail with addRows. ChoiceChip is a separate
 * button, drawn by hand, with a chosen state.
 */
#include "ui/pages/books/ledger_books_tables.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QToolTip>

#include "theme/app_theme.h"
#include "theme/mac_palette.h"
#include "theme/text_scale.h"
#include "ui/pages/books/ledger_books_page.h"
#include "widgets/elided_line.h"
#include "widgets/focus_ring.h"
#include "widgets/sticky_header_table.h"
#include "widgets/text_convert.h"

namespace tavrino {
namespace {

// In the general ledger every row that is not the opening row counts as a total, so it is shaded
// and its amounts are drawn bold.
bool isTotal(GeneralLedgerRowKind k) { return k != GeneralLedgerRowKind::opening; }
// In the detail ledger only period and year totals count as totals, so opening rows stay unshaded
// here, unlike in the general ledger.
bool isTotal(DetailLedgerRowKind k) {
    return k == DetailLedgerRowKind::periodTotal || k == DetailLedgerRowKind::yearTotal;
}

// Columns from firstAmount on are right-aligned so each header sits over its right-aligned
// amounts, and earlier columns are left-aligned. A vertical header or an out-of-range section gets
// an empty variant.
QVariant headerFor(const QStringList& headers, int firstAmount, int section, Qt::Orientation o, int role) {
    if (o != Qt::Horizontal || section < 0 || section >= headers.size()) return {};
    switch (role) {
    case Qt::DisplayRole: return headers.at(section);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignVCenter) |
                                   (section >= firstAmount ? Qt::AlignRight : Qt::AlignLeft));
    case Qt::FontRole: {
        QFont f = AppTheme::font(1.0);
        // The header uses the cell pixel size at the text scale, so headers and cells scale
        // together.
        f.setPixelSize(textPx(LedgerCellDelegate::kTextPx));
        f.setWeight(QFont::Bold);
        return f;
    }
    default: return {};
    }
}

}  // namespace

// ---- ChoiceChip ----

ChoiceChip::ChoiceChip(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover, true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ChoiceChip::setChosen(bool chosen) {
    // Returns early when nothing changed, which avoids a repaint. The accessible description gives
    // screen readers the chosen state, which is otherwise only drawn.
    if (chosen_ == chosen) return;
    chosen_ = chosen;
    setAccessibleDescription(chosen ? QStringLiteral("已选") : QString());
    update();
}

QFont ChoiceChip::labelFont() const {
    QFont f = font();
    f.setPixelSize(textPx(13));
    f.setWeight(chosen_ ? QFont::DemiBold : QFont::Medium);
    return f;
}

QSize ChoiceChip::sizeHint() const {
    QFont f = labelFont();
    f.setWeight(QFont::DemiBold);  // the same size chosen or not
    const QFontMetrics fm(f);
    // The 28 px gives 14 px on each side of the centered label, and the height is fixed at 30 px.
    return {fm.horizontalAdvance(text()) + 28, 30};
}

void ChoiceChip::keyPressEvent(QKeyEvent* e) {
    // Return and Enter press the chip as well. Space, like every other key, gets the
    // QAbstractButton handling.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void ChoiceChip::paintEvent(QPaintEvent*) {
    const MacPalette& m = MacColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // A half-pixel inset puts the 1 px border on whole pixels instead of blurring it across two.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = chosen_ ? m.primaryLabel : m.controlFill;
    // Hover and press only tint an unchosen chip. A chosen chip keeps its fill and draws no
    // border.
    if (!chosen_ && (underMouse() || isDown())) fill = m.separator;
    p.setPen(chosen_ ? Qt::NoPen : QPen(m.separator, 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, 8, 8);
    if (showsFocusRing(this)) {
        QColor ring = m.primaryLabel;
        ring.setAlphaF(0.5);
        p.setPen(QPen(ring, 1.5));
        p.setBrush(Qt::NoBrush);
        // The ring uses the label color at half opacity, half a pixel outside the box, with no
        // brush so the chip shows through.
        p.drawRoundedRect(box.adjusted(-0.5, -0.5, 0.5, 0.5), 8, 8);
    }
    // A chosen chip fills with the label color, so its text switches to the on-primary color to
    // stand out against that fill.
    p.setPen(chosen_ ? AppTheme::onPrimary(MacColors::brightnessOf(this)) : m.primaryLabel);
    p.setFont(labelFont());
    p.drawText(rect(), Qt::AlignCenter, text());
}

namespace {

// The headers of the amount columns from `first` on, and of each column's cells those that can be
// its widest: amounts are digits, a sign and a point, so a text two characters shorter than the
// column's longest is never wider. Measuring every cell of a year's book took longer than
// reading it.
template <class Cell>
std::vector<std::string> widestTexts(const QStringList& headers, int first, int rows, Cell cell) {
    // The cap bounds the work per column when many amounts share the longest length.
    constexpr size_t kKeptPerColumn = 32;
    std::vector<std::string> out;
    // Every header text is included, since a header can be wider than all of its amounts.
    for (int c = first; c < headers.size(); ++c) out.push_back(headers.at(c).toStdString());
    for (int c = first; c < headers.size(); ++c) {
        std::vector<std::string> kept;
        size_t longest = 0;
        for (int r = 0; r < rows; ++r) {
            std::string t = cell(r, c);
            // Texts two or more characters shorter than the longest so far are skipped. For
            // example, with longest 10, a 9-character text is kept and an 8-character one is
            // skipped.
            if (t.size() + 1 < longest) continue;
            if (t.size() > longest) {
                longest = t.size();
                // A new longest drops kept texts that are now two or more characters short, so
                // kept only holds texts within one character of the longest.
                std::erase_if(kept, [&](const std::string& k) { return k.size() + 1 < longest; });
            }
            // Duplicates add nothing to a width. Past 32 kept texts, equal-length candidates are
            // ignored, though a later longer text can free room through the erase above.
            if (kept.size() < kKeptPerColumn && std::find(kept.begin(), kept.end(), t) == kept.end())
                kept.push_back(std::move(t));
        }
        out.insert(out.end(), kept.begin(), kept.end());
    }
    return out;
}

}  // namespace

// ---- GeneralLedgerTableModel ----

const QStringList& GeneralLedgerTableModel::headers() {
    static const QStringList h{"科目编码", "科目名称", "期间", "摘要", "期初借方", "期初贷方",
                               "本期借方", "本期贷方", "期末借方", "期末贷方"};
    return h;
}

void GeneralLedgerTableModel::setRows(std::vector<GeneralLedgerRow> rows) {
    // This is a full reset, so views re-read every row and any index taken earlier is no longer
    // valid.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

std::string GeneralLedgerTableModel::cellString(int row, int column) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
    const GeneralLedgerRow& r = rows_[row];
    // Opening rows put their debit and credit in columns 4 and 5, and every other kind puts them
    // in 6 and 7. For every row, closingCells splits the balance into the two closing texts.
    const bool opening = r.kind == GeneralLedgerRowKind::opening;
    switch (column) {
    case 0: return r.classId;
    case 1: return r.className;
    case 2: return r.period;
    case 3: return r.summary;
    case 4: return opening ? LedgerBooksModel::fmt(r.debit) : std::string();
    case 5: return opening ? LedgerBooksModel::fmt(r.credit) : std::string();
    case 6: return opening ? std::string() : LedgerBooksModel::fmt(r.debit);
    case 7: return opening ? std::string() : LedgerBooksModel::fmt(r.credit);
    case 8: return LedgerBooksModel::closingCells(r.balance).first;
    case 9: return LedgerBooksModel::closingCells(r.balance).second;
    default: return {};
    }
}

QString GeneralLedgerTableModel::cellText(int row, int column) const { return qs(cellString(row, column)); }

std::vector<std::string> GeneralLedgerTableModel::amountTexts() const {
    // Amounts start at column 4. Going through cellString makes the measured texts exactly the
    // displayed ones.
    return widestTexts(headers(), 4, static_cast<int>(rows_.size()),
                       [this](int row, int column) { return cellString(row, column); });
}

int GeneralLedgerTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}
int GeneralLedgerTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(headers().size());
}

QVariant GeneralLedgerTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const GeneralLedgerRow& r = rows_[index.row()];
    const int c = index.column();
    const bool total = isTotal(r.kind);
    switch (role) {
    case Qt::DisplayRole: return cellText(index.row(), c);
    // Only the name column has a model tooltip. The delegate's helpEvent falls back to it when the
    // cell is not cut.
    case Qt::ToolTipRole: return c == 1 ? qs(r.className) : QVariant();
    case ledger_cell::kAmountRole: return c >= 4;
    case ledger_cell::kMonoRole: return c == 2;
    case ledger_cell::kShadedRole: return total;
    case ledger_cell::kWeightRole:
        // Total rows make amounts bold and the summary semi-bold, ordinary rows make code and name
        // semi-bold, and all other cells are Normal.
        if (total && c >= 4) return int(QFont::Bold);
        if (total && c == 3) return int(QFont::DemiBold);
        if (!total && c <= 1) return int(QFont::DemiBold);
        return int(QFont::Normal);
    default: return {};
    }
}

QVariant GeneralLedgerTableModel::headerData(int section, Qt::Orientation o, int role) const {
    return headerFor(headers(), 4, section, o, role);
}

// ---- DetailLedgerTableModel ----

const QStringList& DetailLedgerTableModel::headers() {
    static const QStringList h{"日期", "凭证号", "摘要", "期初借方", "期初贷方",
                               "本期借方", "本期贷方", "期末借方", "期末贷方"};
    return h;
}

void DetailLedgerTableModel::setRows(std::vector<DetailLedgerRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void DetailLedgerTableModel::addRows(const std::vector<DetailLedgerRow>& all, size_t from) {
    // The rows only grow when the held rows are exactly all's first `from` rows and all has more.
    // For example, with 200 rows held, addRows(all of 350, 200) inserts rows 200 to 349. Any other
    // call changes nothing.
    if (from != rows_.size() || all.size() <= from) return;
    beginInsertRows(QModelIndex(), static_cast<int>(from), static_cast<int>(all.size()) - 1);
    rows_.insert(rows_.end(), all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
    endInsertRows();
}

std::string DetailLedgerTableModel::cellString(int row, int column) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
    const DetailLedgerRow& r = rows_[row];
    // Date and voucher number show only on entry rows. The amount columns sit one to the left of
    // the general ledger's, with opening amounts in columns 3 and 4.
    const bool opening = r.kind == DetailLedgerRowKind::opening;
    const bool entry = r.kind == DetailLedgerRowKind::entry;
    switch (column) {
    case 0: return entry ? r.dateRecord : std::string();
    case 1: return entry ? r.voucherNo : std::string();
    case 2: return r.summary;
    case 3: return opening ? LedgerBooksModel::fmt(r.debit) : std::string();
    case 4: return opening ? LedgerBooksModel::fmt(r.credit) : std::string();
    case 5: return opening ? std::string() : LedgerBooksModel::fmt(r.debit);
    case 6: return opening ? std::string() : LedgerBooksModel::fmt(r.credit);
    case 7: return LedgerBooksModel::closingCells(r.balance).first;
    case 8: return LedgerBooksModel::closingCells(r.balance).second;
    default: return {};
    }
}

QString DetailLedgerTableModel::cellText(int row, int column) const { return qs(cellString(row, column)); }

std::vector<std::string> DetailLedgerTableModel::amountTexts() const {
    // In the detail ledger, amounts start at column 3.
    return widestTexts(headers(), 3, static_cast<int>(rows_.size()),
                       [this](int row, int column) { return cellString(row, column); });
}

int DetailLedgerTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}
int DetailLedgerTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(headers().size());
}

QVariant DetailLedgerTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const DetailLedgerRow& r = rows_[index.row()];
    const int c = index.column();
    const bool total = isTotal(r.kind);
    // A voucher cell is a link only on an entry row that carries a voucher id, which makes it
    // underlined, semi-bold and given a tooltip.
    const bool link = c == kVoucherColumn && r.kind == DetailLedgerRowKind::entry && r.voucherId.has_value();
    switch (role) {
    case Qt::DisplayRole: return cellText(index.row(), c);
    case Qt::ToolTipRole:
        if (c == 2) return qs(r.summary);
        if (link) return QStringLiteral("查看凭证");
        return {};
    case ledger_cell::kAmountRole: return c >= 3;
    // Only the date column is monospaced and left-aligned here.
    case ledger_cell::kMonoRole: return c == 0;
    case ledger_cell::kShadedRole: return total;
    case ledger_cell::kLinkRole: return link;
    case ledger_cell::kWeightRole:
        if (link) return int(QFont::DemiBold);
        if (total && c >= 3) return int(QFont::Bold);
        if (total && c == 2) return int(QFont::DemiBold);
        return int(QFont::Normal);
    default: return {};
    }
}

QVariant DetailLedgerTableModel::headerData(int section, Qt::Orientation o, int role) const {
    return headerFor(headers(), 3, section, o, role);
}

// ---- LedgerCellDelegate ----

QFont LedgerCellDelegate::cellFont(const QModelIndex& index, const QFont& base) {
    // An index without a weight role reads as 0, which gives Normal for amount and monospaced
    // cells and keeps the base weight for all other cells.
    const int weight = index.data(ledger_cell::kWeightRole).toInt();
    QFont f;
    if (index.data(ledger_cell::kAmountRole).toBool() || index.data(ledger_cell::kMonoRole).toBool()) {
        f = amountFont(kTextPx, weight ? static_cast<QFont::Weight>(weight) : QFont::Normal);
    } else {
        f = base;
        f.setPixelSize(textPx(kTextPx));
        if (weight) f.setWeight(static_cast<QFont::Weight>(weight));
    }
    // The underline is set on every cell, so false clears any underline inherited from the base
    // font.
    f.setUnderline(index.data(ledger_cell::kLinkRole).toBool());
    return f;
}

QString LedgerCellDelegate::shownText(const QModelIndex& index, const QFont& font, int width) {
    // Both paint and helpEvent use this, so a tooltip appears exactly when the painted text was
    // cut.
    return elidedToWidth(index.data(Qt::DisplayRole).toString(), font, width);
}

void LedgerCellDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QWidget* view = option.widget;
    const MacPalette& m = MacColors::of(view);
    p->save();
    // A selected cell takes the selection fill instead of the total-row shading.
    if (option.state & QStyle::State_Selected) {
        p->fillRect(option.rect, m.selectedFill);
    } else if (index.data(ledger_cell::kShadedRole).toBool()) {
        QColor fill = m.controlFill;
        fill.setAlphaF(0.55);
        p->fillRect(option.rect, fill);
    }
    const QFont f = cellFont(index, option.font);
    p->setFont(f);
    p->setPen(m.primaryLabel);
    // Both sides lose kPadding, the same inset textWidth applies in helpEvent, so the two agree on
    // what was cut.
    const QRect box = option.rect.adjusted(kPadding, 0, -kPadding, 0);
    const bool amount = index.data(ledger_cell::kAmountRole).toBool();
    p->drawText(box, Qt::AlignVCenter | (amount ? Qt::AlignRight : Qt::AlignLeft) | Qt::TextSingleLine,
                shownText(index, f, box.width()));
    p->restore();
}

QSize LedgerCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QSize base = QStyledItemDelegate::sizeHint(option, index);
    // The width adds both paddings to the base width. The height is always kRowHeight, whatever
    // the font, so all rows stay the same height.
    return {base.width() + 2 * kPadding, kRowHeight};
}

bool LedgerCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
    if (event && event->type() == QEvent::ToolTip && index.isValid()) {
        const QString text = index.data(Qt::DisplayRole).toString();
        // The text is elided again with the painted font and inner width. If the result differs,
        // the cell was cut, so the full text is shown and the event is claimed; otherwise the base
        // handler shows the model's ToolTipRole, if any.
        if (shownText(index, cellFont(index, option.font), textWidth(option.rect.width())) != text) {
            QToolTip::showText(event->globalPos(), text, view, option.rect);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace tavrino
