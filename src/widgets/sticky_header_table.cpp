/*
 * Hosts a QTableView in a margin-free widget and sets every column width itself; the header's
 * sections are fixed, so only relayout changes them. relayout runs on resize, on show, on model
 * resets, layout changes and column changes, and when the width settings change. It measures the
 * contents-sized columns, raises each flexible column's floor to its caption width, picks a total
 * through stickyTableWidth and splits that total with resolveColumnWidths. When the total is wider
 * than the viewport, the view's own horizontal bar scrolls header and body together. Free helpers
 * measure money columns in the amount font.
 */
#include "widgets/sticky_header_table.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "theme/app_theme.h"
#include "theme/mac_palette.h"
#include "theme/text_scale.h"
#include "util/text.h"
#include "widgets/elided_line.h"

namespace tavrino {
namespace {

// The header row: a caption wider than its column ends in "…" (measured in the caption's own
// font, inside the room the style leaves) instead of showing a cut glyph.
class ElidingHeader : public QHeaderView {
public:
    // Always horizontal: the table installs this header as its column header row.
    explicit ElidingHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

protected:
    // Fills the style option the way a header section needs it, reads the caption's alignment,
    // font and colour from the model's roles, then hands the style a caption already shortened to
    // fit.
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        // An invalid rectangle or a missing model leaves nothing to paint or to read captions
        // from.
        if (!rect.isValid() || !model()) return;
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.rect = rect;
        opt.section = logicalIndex;
        opt.state |= QStyle::State_Horizontal;
        const int visual = visualIndex(logicalIndex);
        const int last = count() - 1;
        // Tells the style where the section sits among the visible ones, so it can draw the first
        // and last sections differently from the middle ones.
        opt.position = count() == 1  ? QStyleOptionHeader::OnlyOneSection
                       : visual == 0 ? QStyleOptionHeader::Beginning
                       : visual == last ? QStyleOptionHeader::End
                                        : QStyleOptionHeader::Middle;
        auto data = [&](int role) { return model()->headerData(logicalIndex, Qt::Horizontal, role); };
        const QVariant align = data(Qt::TextAlignmentRole);
        // A model that gives no alignment falls back to the header's default, which the table sets
        // to left and vertically centred.
        opt.textAlignment = align.isValid() ? Qt::Alignment(align.toInt()) : defaultAlignment();
        const QVariant fontData = data(Qt::FontRole);
        const QFont captionFont = fontData.canConvert<QFont>() ? fontData.value<QFont>() : font();
        const QVariant foreground = data(Qt::ForegroundRole);
        if (foreground.canConvert<QBrush>()) opt.palette.setBrush(QPalette::ButtonText, foreground.value<QBrush>());
        // Set before asking for the label rectangle, so the style measures with the caption's own
        // font.
        opt.fontMetrics = QFontMetrics(captionFont);
        // The label rectangle is what the style leaves inside the section after its margins. A
        // very narrow section can leave a negative width, which is clamped to 0 on the next line.
        const int room = style()->subElementRect(QStyle::SE_HeaderLabel, &opt, this).width();
        opt.text = elidedToWidth(data(Qt::DisplayRole).toString(), captionFont, std::max(room, 0));
        // The painter's font is switched to the caption font only for this section and restored
        // afterwards, so later sections start from the header font.
        painter->save();
        painter->setFont(captionFont);
        style()->drawControl(QStyle::CE_Header, &opt, painter, this);
        painter->restore();
    }
};

// The width a header section needs to show its caption whole: the caption in its own font and
// what the style keeps around the label.
double headerCaptionWidth(const QHeaderView* header, int logicalIndex) {
    // Returns 0 when there is no model or the caption is empty, so the caller keeps its own floor.
    const QAbstractItemModel* model = header->model();
    if (!model) return 0;
    const QString caption = model->headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString();
    if (caption.isEmpty()) return 0;
    const QVariant fontData = model->headerData(logicalIndex, Qt::Horizontal, Qt::FontRole);
    const QFont captionFont = fontData.canConvert<QFont>() ? fontData.value<QFont>() : header->font();
    QStyleOptionHeader opt;
    opt.initFrom(header);
    opt.section = logicalIndex;
    // Lays out a probe section 1000 px wide and at least 20 px high. Its width minus the label
    // rectangle's width is the style's padding. For example, a label rectangle of 988 gives 12
    // around.
    opt.rect = QRect(0, 0, 1000, std::max(header->height(), 20));
    opt.fontMetrics = QFontMetrics(captionFont);
    const int around = 1000 - header->style()->subElementRect(QStyle::SE_HeaderLabel, &opt, header).width();
    // The advance is rounded up, so a fractional advance of 57.3 becomes 58. With 12 around, the
    // section needs 70.
    return std::ceil(QFontMetricsF(captionFont).horizontalAdvance(caption)) + around;
}

}  // namespace

// Example: {0: fixed 120, 1: flex with no floor, 2: intrinsic} gives 120 + 64 + 80 = 264. Columns
// absent from the map add nothing here.
double fixedColumnsWidth(const ColumnWidths& widths) {
    double sum = 0;
    for (const auto& [index, w] : widths) {
        (void)index;
        switch (w.kind) {
        case ColumnWidth::Kind::fixed: sum += w.value; break;
        // A floor of 0 or less means "use kFlexFloor", the same rule resolveColumnWidths applies.
        case ColumnWidth::Kind::flex: sum += w.floor > 0 ? w.floor : kFlexFloor; break;
        case ColumnWidth::Kind::intrinsic: sum += 80; break;
        }
    }
    return sum;
}

// Example: a NaN available width becomes 0, then max(0, minWidth 600, estimate 264) = 600.
double stickyTableWidth(double available, double minWidth, const ColumnWidths& widths) {
    if (!std::isfinite(available) || available < 0) available = 0;
    return std::max({available, minWidth, fixedColumnsWidth(widths)});
}

// Splits total in three steps: fixed and intrinsic widths are laid down first, the flexible
// columns share the remainder by their weights, and then everything is rounded to whole pixels.
std::vector<int> resolveColumnWidths(const ColumnWidths& widths, int columnCount, double total,
                                     const std::vector<int>& intrinsicWidth) {
    // A negative columnCount gives an empty result, and the loop below does not run.
    std::vector<int> out(std::max(columnCount, 0), 0);
    double used = 0;
    struct Flex {
        int index;
        double share;
        double floor;
        bool pinned = false;
    };
    std::vector<Flex> flex;
    for (int i = 0; i < columnCount; ++i) {
        const auto it = widths.find(i);
        // A column with no entry behaves as ColumnWidth::flex(), that is share 1 with the default
        // floor.
        const ColumnWidth w = it == widths.end() ? ColumnWidth::flex() : it->second;
        if (w.kind == ColumnWidth::Kind::fixed) {
            out[i] = static_cast<int>(std::lround(w.value));
            used += out[i];
        } else if (w.kind == ColumnWidth::Kind::intrinsic) {
            // Intrinsic columns past the end of intrinsicWidth take 80, the same figure the
            // estimate uses.
            out[i] = i < static_cast<int>(intrinsicWidth.size()) ? intrinsicWidth[i] : 80;
            used += out[i];
        } else {
            // A negative share counts as 0, so that column gets nothing from the split unless its
            // floor pins it.
            flex.push_back({i, std::max(w.value, 0.0), w.floor > 0 ? w.floor : kFlexFloor});
        }
    }
    // With no flexible column the widths are returned as they are and need not add up to total.
    if (flex.empty()) return out;
    // Fixed and intrinsic columns wider than total leave free at 0 rather than negative.
    const double free = std::max(total - used, 0.0);
    // Where the room holds every floor, a column whose share falls short keeps its floor and the
    // others share the rest; with less room they share it all.
    double floors = 0;
    for (const Flex& f : flex) floors += f.floor;
    std::vector<double> given(flex.size(), 0.0);
    if (free >= floors) {
        // Repeats until no further column gets pinned. Each pass removes the pinned floors from
        // the room and shares what is left among the unpinned columns. Example: free 400, floors
        // 150 and 64, shares 1 and 3. In the first pass column A would get 100, which is below
        // 150, so A is pinned. In the next pass B gets all of 400 − 150 = 250. The loop ends
        // because each pass either pins at least one more column or assigns the widths.
        for (bool again = true; again;) {
            again = false;
            double rest = free, shares = 0;
            for (const Flex& f : flex) f.pinned ? rest -= f.floor : shares += f.share;
            for (Flex& f : flex) {
                // With no unpinned share left, every remaining column is pinned to its floor.
                if (f.pinned || (shares > 0 && rest * f.share / shares >= f.floor)) continue;
                f.pinned = again = true;
            }
            if (again) continue;
            for (size_t k = 0; k < flex.size(); ++k)
                given[k] = flex[k].pinned ? flex[k].floor : shares > 0 ? rest * flex[k].share / shares : 0;
        }
    } else {
        // Example: free 100, floors 64 and 64, shares 1 and 3 give 25 and 75. Both columns fall
        // below their floors, and the table is left to scroll sideways.
        double shares = 0;
        for (const Flex& f : flex) shares += f.share;
        for (size_t k = 0; k < flex.size(); ++k) given[k] = shares > 0 ? free * flex[k].share / shares : 0;
    }
    // Whole pixels; the rounding leftovers go to the last flexible column.
    int sum = 0;
    // Every flexible column except the last is rounded down.
    for (size_t k = 0; k + 1 < flex.size(); ++k) {
        out[flex[k].index] = static_cast<int>(std::floor(given[k]));
        sum += out[flex[k].index];
    }
    // The last flexible column takes the rounded free room minus the others, so the flexible
    // widths add up exactly. Example: given 100.6 and 299.4 become 100 and 400 − 100 = 300. The
    // result is never below 0.
    out[flex.back().index] = std::max(static_cast<int>(std::lround(free)) - sum, 0);
    return out;
}

double readableNameFloor(const QFont& font, int inset, int characters) {
    // Takes the first `characters` characters of the six-character sample name, measures them in
    // `font`, rounds up and adds the inset.
    return std::ceil(QFontMetricsF(font).horizontalAdvance(QStringLiteral("应付职工薪酬").left(characters))) + inset;
}

QFont amountFont(double designPx, QFont::Weight weight) {
    QFont f(QStringLiteral("Consolas"));
    f.setStyleHint(QFont::Monospace);
    // The pixel size is kept at 1 or more, because QFont does not accept a pixel size below 1.
    f.setPixelSize(std::max(1, textPx(designPx)));
    f.setWeight(weight);
    return f;
}

int measureAmountColumnWidth(const std::vector<std::string>& texts, double fontSize, int minWidth, int padding) {
    const QFontMetricsF fm(amountFont(fontSize, QFont::Bold));
    // Starts at −1 so that a list with no non-empty text can be told apart and returns minWidth
    // without padding.
    double widest = -1;
    for (const std::string& raw : texts) {
        const std::string t = trim(raw);
        if (t.empty()) continue;
        widest = std::max(widest, fm.horizontalAdvance(QString::fromStdString(t)));
    }
    if (widest < 0) return minWidth;
    // Example: the widest text measures 71.2 and rounds up to 72; adding padding 24 gives 96, and
    // max(80, 96) gives 96 for a minWidth of 80.
    return std::max(minWidth, static_cast<int>(std::ceil(widest)) + padding);
}

ColumnWidth amountColumnWidthFor(const std::vector<std::string>& texts, int minWidth, double fontSize, int padding) {
    return ColumnWidth::fixed(measureAmountColumnWidth(texts, fontSize, minWidth, padding));
}

StickyHeaderTable::StickyHeaderTable(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new QTableView(this);
    // Installed before the header settings below, because those calls apply to whichever header
    // the view holds at the time.
    view_->setHorizontalHeader(new ElidingHeader(view_));
    view_->verticalHeader()->hide();
    // With fixed sections the user cannot drag column widths, and the view does not resize them on
    // its own. Widths come from relayout alone.
    view_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->horizontalHeader()->setStretchLastSection(false);
    view_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    view_->horizontalHeader()->setHighlightSections(false);
    // The bar shows only when the columns are wider than the table; the vertical one stays so that
    // the width the columns get never changes with the number of rows.
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setWordWrap(false);
    layout->addWidget(view_);
    // Runs last, once the view and its scroll bars exist.
    applyLook();
}

void StickyHeaderTable::setModel(QAbstractItemModel* model) {
    // Drops every connection from the old model to this table, so resets in a model the table no
    // longer shows do not lay it out again.
    if (view_->model()) view_->model()->disconnect(this);
    view_->setModel(model);
    if (model) {
        // Rows may change the contents-sized columns; the scroll positions stay as they are.
        connect(model, &QAbstractItemModel::modelReset, this, &StickyHeaderTable::relayout);
        connect(model, &QAbstractItemModel::layoutChanged, this, &StickyHeaderTable::relayout);
        connect(model, &QAbstractItemModel::columnsInserted, this, &StickyHeaderTable::relayout);
        connect(model, &QAbstractItemModel::columnsRemoved, this, &StickyHeaderTable::relayout);
    }
    // Lays out at once for the new column count, including when the model is null, in which case
    // there are zero columns.
    relayout();
}

void StickyHeaderTable::setColumnWidths(ColumnWidths widths) {
    widths_ = std::move(widths);
    relayout();
}

void StickyHeaderTable::setMinWidth(int minWidth) {
    minWidth_ = minWidth;
    relayout();
}

void StickyHeaderTable::setInnerLines(bool shown) { view_->setShowGrid(shown); }

// The viewport's width changes with the widget's width, and that width is what the flexible
// columns share.
void StickyHeaderTable::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

// Before the widget is shown the viewport's width may not yet be final, so the layout runs again
// here.
void StickyHeaderTable::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    relayout();
}

void StickyHeaderTable::changeEvent(QEvent* event) {
    // A style change can bring a new palette, so the scroll bar colours are rebuilt.
    if (event->type() == QEvent::StyleChange) applyLook();
    QWidget::changeEvent(event);
}

void StickyHeaderTable::applyLook() {
    // Slim bars in the palette's colours, so that the dark theme shows no light scroll bars.
    const MacPalette& m = MacColors::of(this);
    const QString css = QStringLiteral(R"(
QScrollBar:vertical { background: %1; width: 10px; margin: 0; border: none; }
QScrollBar:horizontal { background: %1; height: 10px; margin: 0; border: none; }
QScrollBar::handle:vertical { background: %2; min-height: 24px; border-radius: 4px; margin: 2px; }
QScrollBar::handle:horizontal { background: %2; min-width: 24px; border-radius: 4px; margin: 2px; }
QScrollBar::handle:hover { background: %3; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
)")
                            .arg(AppTheme::css(m.surface), AppTheme::css(m.quaternaryLabel), AppTheme::css(m.tertiaryLabel));
    // On the bars themselves: a sheet on the view would change the cells' font resolution.
    for (QScrollBar* bar : {view_->verticalScrollBar(), view_->horizontalScrollBar()})
        if (bar->styleSheet() != css) bar->setStyleSheet(css);
}

void StickyHeaderTable::relayout() {
    const QAbstractItemModel* model = view_->model();
    // Without a model there are zero columns and nothing is resized.
    const int columns = model ? model->columnCount() : 0;
    const double available = view_->viewport()->width();
    std::vector<int> intrinsic(columns, 80);
    // The estimate counts the contents-sized columns at the width they now take.
    ColumnWidths measured = widths_;
    for (int i = 0; i < columns; ++i) {
        const auto it = widths_.find(i);
        if (it != widths_.end() && it->second.kind == ColumnWidth::Kind::intrinsic) {
            // Asks the view for the width its contents and caption need at the moment. That width
            // is reused both as the intrinsic width and as a fixed entry in the estimate.
            view_->resizeColumnToContents(i);
            intrinsic[i] = view_->columnWidth(i);
            measured[i] = ColumnWidth::fixed(intrinsic[i]);
        }
    }
    // A flexible column never cuts its caption: it scrolls sideways before it gets narrower.
    ColumnWidths floored = widths_;
    for (int i = 0; i < columns; ++i) {
        const auto it = widths_.find(i);
        ColumnWidth w = it == widths_.end() ? ColumnWidth::flex() : it->second;
        if (w.kind != ColumnWidth::Kind::flex) continue;
        // The floor is the larger of the configured floor (kFlexFloor when none) and the width
        // that shows the whole caption. Columns without an entry get an explicit flex entry here,
        // so the estimate counts them too.
        w.floor = std::max(w.floor > 0 ? w.floor : kFlexFloor, headerCaptionWidth(view_->horizontalHeader(), i));
        floored[i] = w;
        measured[i] = w;
    }
    // A table that scrolls sideways at its floors gives its names their roomier floors.
    if (fixedColumnsWidth(measured) > std::max(available, double(minWidth_))) {
        for (auto& [i, w] : floored) {
            // A roomy value no larger than the floor leaves that column as it is, which is the
            // case for roomy 0.
            if (w.kind != ColumnWidth::Kind::flex || w.roomy <= w.floor) continue;
            w.floor = w.roomy;
            measured[i] = w;
        }
    }
    // Stored so totalWidth can report the width the columns were last laid out to.
    total_ = static_cast<int>(std::lround(stickyTableWidth(available, minWidth_, measured)));
    const std::vector<int> px = resolveColumnWidths(floored, columns, total_, intrinsic);
    // Each section is set directly. Together they may exceed the viewport, which brings up the
    // horizontal bar.
    for (int i = 0; i < columns; ++i) view_->horizontalHeader()->resizeSection(i, px[i]);
}

}  // namespace tavrino
