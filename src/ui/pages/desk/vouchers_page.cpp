/*
 * Shows a company's vouchers, live or in the trash, as a list on the left and the selected
 * voucher's detail on the right. VouchersPageModel holds all state; the page only wires buttons,
 * fields and the range bar to its calls and redraws in rebuild() whenever it signals changed.
 * rebuild() compares the model's list and detail versions with the last ones shown: a new list
 * either appends rows to VoucherListModel or resets it, and the detail pane is recreated only when
 * its version moved. VoucherRowDelegate measures and paints each row from the state, keeping
 * wrapped subtitles, and VoucherListView turns clicks and keys into selectVoucher or toggleCheck
 * on the state. fitToWidth moves the action buttons under the search field when the window is too
 * narrow for one row.
 */
#include "ui/pages/desk/vouchers_page.h"
#include "ui/pages/page_load.h"
#include "theme/text_scale.h"
#include "ui/pages/page_kit.h"

#include <QAbstractButton>
#include <QAbstractListModel>
#include <QEvent>
#include <QHash>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "session/app_session.h"
#include "theme/mac_palette.h"
#include "util/text.h"
#include "widgets/chip_button.h"
#include "widgets/focus_ring.h"
#include "widgets/loading_indicator.h"
#include "widgets/flow_layout.h"
#include "widgets/mac_button.h"
#include "widgets/mac_icons.h"
#include "widgets/mac_text_field.h"
#include "widgets/period_pickers.h"
#include "widgets/status_chip.h"
#include "widgets/lasting_notice.h"
#include "widgets/top_toast.h"
#include "widgets/voucher_entries_table.h"
#include "widgets/text_convert.h"
#include "widgets/elided_line.h"

namespace tavrino {
namespace {

// Copies the base font, so family and style carry over, and sets the pixel size through textPx
// together with the weight.
QFont pxFont(const QFont& base, int px, QFont::Weight weight = QFont::Normal) {
    QFont f = base;
    f.setPixelSize(textPx(px));
    f.setWeight(weight);
    return f;
}

// A paper clip, drawn for vouchers with an archived source document.
void paintClip(QPainter& p, const QRectF& box, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // The clip fills the middle 40% of the box's width and 80% of its height. For a 20×20 box: x =
    // 6, cw = 8, y = 2, h = 16. The path runs down the right leg, turns up through the bottom arc,
    // climbs the left leg, bends over the top arc and ends with the inner leg down to 82% of h.
    const double w = box.width();
    const double x = box.left() + w * 0.3;
    const double y = box.top() + box.height() * 0.1;
    const double cw = w * 0.4;
    const double h = box.height() * 0.8;
    QPainterPath path;
    path.moveTo(x + cw * 0.75, y + h * 0.3);
    path.lineTo(x + cw * 0.75, y + h * 0.78);
    path.arcTo(QRectF(x + cw * 0.25, y + h * 0.62, cw * 0.5, h * 0.32), 0, -180);
    path.lineTo(x + cw * 0.25, y + h * 0.15);
    path.arcTo(QRectF(x + cw * 0.25, y, cw * 0.75, h * 0.3), 180, -180);
    path.lineTo(x + cw, y + h * 0.82);
    p.drawPath(path);
    p.restore();
}

QLabel* listLabel(const QString& text, int px, QWidget* parent, QFont::Weight weight = QFont::Normal) {
    // Labels are plain text, so a summary or path containing markup-like characters shows as
    // typed. The font comes from parent, so parent must not be null.
    auto* l = new QLabel(text, parent);
    l->setFont(pxFont(parent->font(), px, weight));
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Lays text out in at most maxLines lines of width, the last one cut with an ellipsis when more
// would follow; explicit line breaks start new lines.
QStringList wrapLines(const QString& text, const QFont& font, int width, int maxLines) {
    QStringList out;
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    // Each paragraph is laid out on its own with QTextLayout. Line widths below 10 px are raised
    // to 10 so that the layout still breaks.
    for (int pi = 0; pi < paragraphs.size(); ++pi) {
        const QString& para = paragraphs[pi];
        QTextLayout layout(para, font);
        layout.beginLayout();
        std::vector<std::pair<int, int>> spans;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max(width, 10));
            spans.emplace_back(line.textStart(), line.textLength());
        }
        layout.endLayout();
        // An empty paragraph yields no QTextLine, so it gets one empty span; a blank line between
        // paragraphs then still takes a line.
        if (spans.empty()) spans.emplace_back(0, 0);
        for (size_t i = 0; i < spans.size(); ++i) {
            // `last` holds when the line about to be added is the maxLines-th. If any text follows
            // it, the rest of this paragraph from this line on gets "…" and is elided to width
            // instead. Example with maxLines 2 and a three-line paragraph: line one is added, then
            // line two sees out.size() + 1 == 2 with more to come and ends the output. When
            // maxLines is below 1, nothing is ever cut.
            const bool last = static_cast<int>(out.size()) + 1 == maxLines;
            const bool more = i + 1 < spans.size() || pi + 1 < paragraphs.size();
            if (last && more) {
                out << elidedToWidth(para.mid(spans[i].first) + QStringLiteral("…"), font, width);
                return out;
            }
            // Trimming drops the spaces left at a soft break.
            out << para.mid(spans[i].first, spans[i].second).trimmed();
        }
    }
    return out;
}

}  // namespace

// The listed vouchers, one row each; the delegate draws them.
class VoucherListModel : public QAbstractListModel {
public:
    // The model does not own the state; it only reads state_->vouchers() and counts the rows the
    // view has been told of.
    VoucherListModel(VouchersPageModel* state, QObject* parent) : QAbstractListModel(parent), state_(state) {}
    // The view is told of the rows it shows; the state's list may already be a newer one.
    void reload() {
        // A full reset: the view forgets its scroll position and layout, then asks for every row
        // again.
        beginResetModel();
        rows_ = listed();
        endResetModel();
    }
    // The list grew below the rows shown: they keep their place, scroll and selection.
    void added(size_t from) {
        const int now = listed();
        // Appending is only safe when the growth starts exactly where the shown rows end. Any
        // other `from`, or a shorter list, falls back to a reset. Example: 50 rows shown, from 50,
        // 80 listed: rows 50 to 79 are inserted and rows_ becomes 80.
        if (static_cast<int>(from) != rows_ || now < rows_) return reload();
        if (now == rows_) return;
        beginInsertRows({}, rows_, now - 1);
        rows_ = now;
        endInsertRows();
    }
    // A flat list, so a valid parent never has children.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
    QVariant data(const QModelIndex& index, int role) const override {
        const LocalVoucher* v = index.isValid() ? voucher(index.row()) : nullptr;
        // Only the display and accessible roles carry data, both as the voucher number; the
        // delegate draws everything else straight from the voucher.
        if (v && (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)) return VouchersPageModel::displayNo(*v);
        return {};
    }
    // The voucher of a row the view was told of and the state still lists; none past either end,
    // since the view may ask for a row of the list it was last told of while the state holds another.
    const LocalVoucher* voucher(int row) const {
        // Bounded by both counts: a row must be one the view knows and one the state still holds.
        if (row < 0 || row >= std::min(rows_, listed())) return nullptr;
        return &state_->vouchers()[static_cast<size_t>(row)];
    }
    VouchersPageModel* state() const { return state_; }

private:
    int listed() const { return static_cast<int>(state_->vouchers().size()); }

    VouchersPageModel* state_;
    int rows_ = 0;  // the rows the view was last told of
};

namespace {

constexpr int kRowPadX = 14;
constexpr int kRowPadY = 10;
constexpr int kCheckSize = 16;

// chip_ stays hidden. It is only used to measure the chip and to borrow its fill and text colours,
// and it is parented to the view, which deletes it.
class VoucherRowDelegate : public QStyledItemDelegate {
public:
    VoucherRowDelegate(VoucherListModel* model, QListView* view)
        : QStyledItemDelegate(view), model_(model), view_(view), chip_(new StatusChip(QString(), StatusChipTone::neutral, false, view)) {
        chip_->hide();
    }

    bool trash() const { return model_->state()->tab() == VoucherTab::trash; }

    QString subtitle(const LocalVoucher& v) const {
        // In the trash the subtitle also carries the period and a second paragraph with the
        // deletion time; the explicit "\n" makes wrapLines start that on a new line.
        if (trash())
            return qs(v.period) + QStringLiteral(" · ") + qs(v.date_record) + QStringLiteral("  ") + qs(v.resume) +
                   QStringLiteral("\n删除于 ") + VouchersPageModel::deletedAtLabel(v);
        return qs(v.date_record) + QStringLiteral("  ") + qs(v.resume);
    }

    QString chipText(const LocalVoucher& v) const {
        if (trash()) return QStringLiteral("回收站");
        return v.audit_status == 1 ? QStringLiteral("已审核") : QStringLiteral("未审核");
    }

    // The live tab leaves room for the 16 px check box plus a 12 px gap; the trash has no check
    // boxes, so its text starts at the padding.
    int textLeft() const { return kRowPadX + (trash() ? 0 : kCheckSize + 12); }

    // The chip's width, plus 16 px for the clip and an 8 px gap when the voucher has an attachment
    // path, plus a 12 px gap before the text. It sets the chip's text and strength first, so the
    // measured width matches what paint draws.
    int rightBlock(const LocalVoucher& v) const {
        chip_->setText(chipText(v));
        chip_->setStrong(!trash() && v.audit_status == 1);
        int w = chip_->sizeHint().width();
        if (!trim(v.attachment_path).empty()) w += 16 + 8;
        return w + 12;
    }

    QStringList lines(const LocalVoucher& v, int width) const {
        const QFont f = pxFont(view_->font(), 12);
        // The subtitle runs below the chip, so it may use the row's whole width.
        const int textWidth = width - textLeft() - kRowPadX;
        // The trash allows four lines because its subtitle carries the extra deletion line.
        const int maxLines = trash() ? 4 : 2;
        const QString text = subtitle(v);
        // Every row's height is asked for whenever the list is replaced, and laying a subtitle
        // out is the dearest part of it: the lines of a text at a width, in this font, are kept.
        if (f != wrapFont_) {
            wrapped_.clear();
            wrapFont_ = f;
        }
        // The key joins width, line limit and text, for example "480/2/2024-05-31  rent". The same
        // text at another width is wrapped again.
        const QString key = QString::number(textWidth) + QLatin1Char('/') + QString::number(maxLines) +
                            QLatin1Char('/') + text;
        if (const auto it = wrapped_.constFind(key); it != wrapped_.cend()) return *it;
        QStringList out = wrapLines(text, f, textWidth, maxLines);
        // At kKeptWraps entries the whole cache is dropped at once rather than evicting single
        // entries.
        if (wrapped_.size() >= kKeptWraps) wrapped_.clear();
        wrapped_.insert(key, out);
        return out;
    }

    // The height is the padding above and below, the title line, a 4 px gap, one sub line per
    // wrapped line and 1 px for the bottom hairline. Example: title 19, lineSpacing 16, two lines
    // gives 20 + 19 + 4 + 32 + 1 = 76. A row the model no longer has gets zero height.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const LocalVoucher* row = model_->voucher(index.row());
        const int width = view_->viewport()->width();
        if (!row) return {width, 0};
        const LocalVoucher& v = *row;
        const QFontMetrics title(pxFont(view_->font(), 14, QFont::DemiBold));
        const QFontMetrics sub(pxFont(view_->font(), 12));
        const int n = static_cast<int>(lines(v, width).size());
        return {width, kRowPadY * 2 + title.height() + 4 + n * sub.lineSpacing() + 1};
    }

    QRect checkRect(const QRect& row) const {
        // The box sits 2 px below the top padding so that it lines up with the title line.
        return {row.left() + kRowPadX, row.top() + kRowPadY + 2, kCheckSize, kCheckSize};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const LocalVoucher* row = model_->voucher(index.row());
        if (!row) return;
        const LocalVoucher& v = *row;
        const MacPalette& m = MacColors::of(view_);
        const QRect r = option.rect;
        const auto& sel = model_->state()->selected();
        // Selection is the state's selected voucher, matched by id; the view itself selects
        // nothing (NoSelection).
        const bool selected = sel && sel->id == v.id;
        p->save();
        p->setRenderHint(QPainter::Antialiasing, true);
        p->fillRect(r, selected ? m.controlFill : m.surface);
        // The bottom hairline fills the 1 px that sizeHint adds to each row.
        p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), m.separator);

        if (!trash()) {
            const QRect box = checkRect(r);
            const bool on = model_->state()->isChecked(v.id);
            p->setPen(QPen(on ? m.primaryLabel : m.tertiaryLabel, 1.2));
            p->setBrush(on ? m.primaryLabel : m.surface);
            p->drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
            if (on) {
                p->setPen(QPen(m.surface, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                // Three points of the tick inside the 16 px box: down to a low point, then up to
                // the top right.
                const QPointF a(box.left() + 4, box.top() + 8.5), b(box.left() + 7, box.top() + 11.5),
                    c(box.left() + 12.5, box.top() + 5);
                p->drawPolyline(QPolygonF{a, b, c});
            }
        }

        const int left = r.left() + textLeft();
        const int rightW = rightBlock(v);
        // The title stops before the right block, so a long number never runs under the chip or
        // the clip.
        const int textW = r.width() - textLeft() - rightW - kRowPadX;
        const QFont titleFont = pxFont(view_->font(), 14, QFont::DemiBold);
        const QFontMetrics tfm(titleFont);
        p->setFont(titleFont);
        p->setPen(m.primaryLabel);
        p->drawText(QRect(left, r.top() + kRowPadY, textW, tfm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    VouchersPageModel::displayNo(v));

        const QFont subFont = pxFont(view_->font(), 12);
        const QFontMetrics sfm(subFont);
        p->setFont(subFont);
        p->setPen(m.secondaryLabel);
        int y = r.top() + kRowPadY + tfm.height() + 4;
        // The subtitle uses the full row width, as lines() assumed when it wrapped.
        const int subW = r.width() - textLeft() - kRowPadX;
        // Lines come through the same cache as sizeHint; when the row spans the viewport the key
        // matches, so painting reuses the layout measured for the height.
        for (const QString& line : lines(v, r.width())) {
            p->drawText(QRect(left, y, subW, sfm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += sfm.lineSpacing();
        }

        // Chip, and the clip before it, centred on the title line.
        chip_->setText(chipText(v));
        chip_->setStrong(!trash() && v.audit_status == 1);
        const QSize cs = chip_->sizeHint();
        chip_->resize(cs);
        const int chipX = r.right() - kRowPadX - cs.width();
        // The chip is right-aligned within the padding and vertically centred on the title line.
        // The clip, when drawn, sits 8 px to its left and is also 16 px.
        const int chipY = r.top() + kRowPadY + (tfm.height() - cs.height()) / 2;
        if (!trim(v.attachment_path).empty())
            paintClip(*p, QRectF(chipX - 8 - 16, r.top() + kRowPadY + (tfm.height() - 16) / 2.0, 16, 16),
                      m.secondaryLabel);
        // Drawn like the kit's StatusChip, in the colours it chooses for this theme.
        const QRect chipBox(chipX, chipY, cs.width(), cs.height());
        // On the selected row the neutral fill equals the row's; a hairline keeps the chip apart.
        p->setPen(selected && !chip_->strong() ? QPen(m.separator, 1) : QPen(Qt::NoPen));
        // A strong chip keeps its own fill even on the selected row; only the neutral one switches
        // to the surface colour plus a hairline.
        p->setBrush(selected && !chip_->strong() ? m.surface : chip_->fillColor());
        p->drawRoundedRect(QRectF(chipBox).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p->setPen(chip_->textColor());
        p->setFont(pxFont(view_->font(), 11, QFont::Medium));
        p->drawText(chipBox, Qt::AlignCenter | Qt::TextSingleLine, chip_->text());
        p->restore();
    }

private:
    // A ceiling on kept wraps.
    static constexpr qsizetype kKeptWraps = 100000;
    VoucherListModel* model_;
    QListView* view_;
    StatusChip* chip_;
    // Both the font and the cache are mutable, since the const sizeHint and paint fill them.
    mutable QFont wrapFont_;
    mutable QHash<QString, QStringList> wrapped_;
};

// Clicks on a row select it; on the check box they tick or untick it.
class VoucherListView : public QListView {
public:
    VoucherListView(VoucherListModel* model, QWidget* parent) : QListView(parent), model_(model) {
        setModel(model);
        // NoSelection, because selection and ticks live in the state; Adjust lays rows out again
        // on resize, so wrapped heights follow the width. ScrollPerPixel suits rows of differing
        // heights.
        setSelectionMode(QAbstractItemView::NoSelection);
        setFrameShape(QFrame::NoFrame);
        setResizeMode(QListView::Adjust);
        // A year's search lists tens of thousands of rows, each measured by its wrapped summary:
        // laid out a few hundred at a time, the first rows show at once and the window stays live.
        setLayoutMode(QListView::Batched);
        setBatchSize(300);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setMouseTracking(true);
        viewport()->setCursor(Qt::PointingHandCursor);
    }
    // The hit area is 4 px larger than the drawn box on each side (24×24 around 16×16), so a click
    // near the box still ticks.
    QRect checkRectAt(int row) const {
        const QRect r = visualRect(model_->index(row));
        return {r.left() + kRowPadX - 4, r.top() + kRowPadY - 2, kCheckSize + 8, kCheckSize + 8};
    }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        const QModelIndex index = indexAt(e->position().toPoint());
        // Clicks with other buttons, or below the last row, keep the base behaviour.
        if (!index.isValid() || e->button() != Qt::LeftButton) {
            QListView::mousePressEvent(e);
            return;
        }
        setFocus(Qt::MouseFocusReason);
        // The current index moves for focus and scrolling; the base handler is not called, so no
        // selection or drag starts. A click on the check area in the live tab ticks the row
        // without selecting it.
        setCurrentIndex(index);
        const LocalVoucher* v = model_->voucher(index.row());
        if (!v) return;
        const int64_t id = v->id;
        VouchersPageModel* state = model_->state();
        if (state->tab() == VoucherTab::active && checkRectAt(index.row()).contains(e->position().toPoint()))
            state->toggleCheck(id);
        else
            state->selectVoucher(id);
    }
    // Release and double-click are swallowed so that the base class's click and activation
    // handling never runs on top of the press handling.
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { e->accept(); }
    void keyPressEvent(QKeyEvent* e) override {
        VouchersPageModel* state = model_->state();
        const int rows = model_->rowCount();
        const auto& sel = state->selected();
        // The selected row is found by scanning every listed id, so a selection outside the list
        // leaves row at -1.
        int row = -1;
        for (int i = 0; i < rows && sel; ++i)
            if (const LocalVoucher* v = model_->voucher(i); v && v->id == sel->id) row = i;
        if ((e->key() == Qt::Key_Down || e->key() == Qt::Key_Up) && rows > 0) {
            // From row -1, both Down (0) and Up (clamped from -2) land on the first row; at the
            // ends the clamp keeps the selection where it is.
            const int next = std::clamp(row + (e->key() == Qt::Key_Down ? 1 : -1), 0, rows - 1);
            if (const LocalVoucher* v = model_->voucher(next)) {
                state->selectVoucher(v->id);
                scrollTo(model_->index(next));
            }
            return;
        }
        // Space ticks the selected row, but only in the live tab and only when a row is selected.
        if (e->key() == Qt::Key_Space && row >= 0 && state->tab() == VoucherTab::active) {
            state->toggleCheck(model_->voucher(row)->id);
            return;
        }
        QListView::keyPressEvent(e);
    }

private:
    VoucherListModel* model_;
};

}  // namespace

// ---- VouchersPage ----

VouchersPage::VouchersPage(VouchersDeps deps, QWidget* parent) : QWidget(parent) {
    // The "macRole" property is read by the page's styling; the model is created here and parented
    // to the page.
    setProperty("macRole", QStringLiteral("page"));
    model_ = new VouchersPageModel(deps, this, this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 18, 20, 20);
    root->setSpacing(10);

    // 1. Tabs, search and actions.
    auto* tools = new QHBoxLayout;
    tools->setSpacing(8);
    auto* activeTab = new ChipButton(QStringLiteral("凭证"), ChipLook::outlined, this);
    auto* trashTab = new ChipButton(QStringLiteral("回收站"), ChipLook::outlined, this);
    activeTab_ = activeTab;
    trashTab_ = trashTab;
    search_ = new MacTextField(QString(), model_->searchHint(), false, this);
    page_kit::addSearchIcon(search_->lineEdit());
    searchButton_ = new MacButton(QStringLiteral("搜索"), MacButtonStyle::surface, this);
    refresh_ = new MacButton(QStringLiteral("刷新"), MacButtonStyle::surface, this);
    checkAll_ = new MacButton(QStringLiteral("全选"), MacButtonStyle::surface, this);
    batchPrint_ = new MacButton(QStringLiteral("批量打印"), MacButtonStyle::surface, this);
    batchExport_ = new MacButton(QStringLiteral("导出PDF"), MacButtonStyle::surface, this);
    manual_ = new MacButton(QStringLiteral("手工录入"), MacButtonStyle::primary, this);
    manual_->setButtonHeight(44);  // level with the surface buttons beside it
    tools->addWidget(activeTab);
    tools->addWidget(trashTab);
    tools->addSpacing(4);
    tools->addWidget(search_, 1);
    actions_ = new QWidget(this);
    auto* actions = new QHBoxLayout(actions_);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(8);
    // Minimum/Fixed keeps each button at least its hinted width, so captions are not squeezed when
    // the row tightens.
    for (MacButton* b : {searchButton_, refresh_, checkAll_, batchPrint_, batchExport_, manual_}) {
        b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        actions->addWidget(b);
    }
    tools->addWidget(actions_);
    // The tools layout is kept so that fitToWidth can move actions_ out of it and back.
    tools_ = tools;
    root->addLayout(tools);
    // Takes the actions when the window is too narrow for them beside the search.
    actionsRow_ = new QHBoxLayout;
    actionsRow_->setSpacing(0);
    // The stretch goes in first, so actions moved to this row sit at its right edge.
    actionsRow_->addStretch();
    root->addLayout(actionsRow_);

    // 2. Header line: the month range (live tab) and the caption.
    auto* headerRow = new QHBoxLayout;
    headerRow->setSpacing(12);
    range_ = new PeriodRangeBar(this);
    header_ = page_kit::textLabel(QString(), 13, QFont::Normal, QStringLiteral("hint"), this);
    header_->setTextFormat(Qt::PlainText);
    header_->setMinimumWidth(40);
    // An Ignored width stops a long header from widening the page; refreshHeader elides it to
    // whatever width it gets.
    header_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    headerRow->addWidget(range_);
    headerRow->addWidget(header_, 1);
    root->addLayout(headerRow);

    // 3. Error line.
    error_ = page_kit::errorLine(this, true);
    error_->setTextFormat(Qt::PlainText);
    root->addWidget(error_);

    // 4. Body.
    stack_ = new QStackedWidget(this);
    auto* spinnerBox = new QWidget(stack_);
    auto* spinnerLayout = new QVBoxLayout(spinnerBox);
    spinnerLayout->addWidget(new LoadingIndicator(spinnerBox), 0, Qt::AlignCenter);
    stack_->addWidget(spinnerBox);

    auto* body = new QWidget(stack_);
    auto* bodyLayout = new QHBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(14);

    auto* listCard = new QFrame(body);
    listCard->setProperty("card", true);
    auto* listCardLayout = new QVBoxLayout(listCard);
    listCardLayout->setContentsMargins(1, 1, 1, 1);
    // Index 0 is the empty text and index 1 the list; emptyText and rebuild depend on this order.
    listStack_ = new QStackedWidget(listCard);
    empty_ = page_kit::textLabel(QString(), 13, QFont::Normal, QStringLiteral("secondary"), listStack_);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    listModel_ = new VoucherListModel(model_, this);
    list_ = new VoucherListView(listModel_, listStack_);
    list_->setObjectName(QStringLiteral("vouchersList"));
    list_->setItemDelegate(new VoucherRowDelegate(listModel_, list_));
    listStack_->addWidget(empty_);
    listStack_->addWidget(list_);
    listCardLayout->addWidget(listStack_);

    auto* detailCard = new QFrame(body);
    detailCard->setProperty("card", true);
    detailHost_ = detailCard;
    detailLayout_ = new QVBoxLayout(detailCard);
    detailLayout_->setContentsMargins(14, 14, 14, 14);
    // As wide as both amount columns of the grid (and the detail's own scroll bar) where the window
    // allows, so that a voucher is not scrolled sideways to see its credits; the list gives way first
    // (fitToWidth).
    listCard->setMinimumWidth(220);

    // Spare width is split 4 to 6 between list and detail, on top of their minimum widths.
    bodyLayout->addWidget(listCard, 4);
    bodyLayout->addWidget(detailCard, 6);
    stack_->addWidget(body);
    root->addWidget(stack_, 1);

    // Wiring.
    connect(activeTab, &QAbstractButton::clicked, model_, [this] {
        model_->switchTab(VoucherTab::active);
        rebuild();
    });
    connect(trashTab, &QAbstractButton::clicked, model_, [this] {
        model_->switchTab(VoucherTab::trash);
        rebuild();
    });
    // Enter in the field, "搜索" and "刷新" all hand the field's current text to the model before
    // loading, so a search typed but not yet submitted is not lost by a refresh.
    auto loadNow = [this] {
        model_->setSearchText(search_->text());
        model_->load();
    };
    connect(search_, &MacTextField::submitted, model_, loadNow);
    searchButton_->setOnPressed(loadNow);
    refresh_->setOnPressed(loadNow);
    // A range change also takes the typed search along, so the new range is searched with it.
    connect(range_, &PeriodRangeBar::changed, model_, [this] {
        model_->setSearchText(search_->text());
        model_->setRange(range_->startText(), range_->endText());
    });
    connect(model_, &VouchersPageModel::changed, this, &VouchersPage::rebuild);
    // The fields are the user's otherwise: a rebuild never overwrites a month being typed.
    connect(model_, &VouchersPageModel::rangeSet, this, [this] { range_->setRange(model_->fromMonth(), model_->toMonth()); });
    connect(model_, &VouchersPageModel::toast, this, [this](const QString& text) { showTopToast(this, text); });
    connect(model_, &VouchersPageModel::notice, this, [this](const QString& text) { showLastingNotice(this, text); });
    // Session changes go to the model, which decides what to reload.
    connect(&deps.session, &AppSession::changed, model_, &VouchersPageModel::followSession);
    page_kit::followBooks(model_, deps.ledger, &deps.session);

    // The range bar starts with the model's months; after this it is set only on rangeSet.
    range_->setRange(model_->fromMonth(), model_->toMonth());
    // Tab order runs left to right along the tools row, then the range bar, then the list.
    setTabOrder(activeTab, trashTab);
    setTabOrder(trashTab, search_->lineEdit());
    setTabOrder(search_->lineEdit(), searchButton_);
    setTabOrder(searchButton_, refresh_);
    setTabOrder(refresh_, checkAll_);
    setTabOrder(checkAll_, batchPrint_);
    setTabOrder(batchPrint_, batchExport_);
    setTabOrder(batchExport_, manual_);
    setTabOrder(manual_, range_);
    setTabOrder(range_, list_);

    // The first rebuild fills the widgets from the model's initial state.
    rebuild();
}

void VouchersPage::changeEvent(QEvent* event) {
    // The attachment's clip is drawn in the theme's colour.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) rebuildDetail();
    QWidget::changeEvent(event);
}

void VouchersPage::resizeEvent(QResizeEvent* event) {
    // Placement is settled before the header is elided, since moving the actions changes the
    // widths.
    QWidget::resizeEvent(event);
    fitToWidth();
    refreshHeader();
}

void VouchersPage::fitToWidth() {
    constexpr int kPageMargins = 40;
    constexpr int kSearchMinWidth = 180;
    constexpr int kListMinWidth = 220;
    constexpr int kBodySpacing = 14;
    // The grid's minimum width plus the detail card's 14 px margins on both sides and 14 px more.
    constexpr int kDetailFullWidth = VoucherEntriesTable::kMinWidthWithoutResume + 2 * 14 + 14;
    constexpr int kDetailMinWidth = 360;
    const int inner = width() - kPageMargins;
    // One row needs both tabs, the 4 px spacing, three layout gaps, a search field of at least 180
    // px and the actions at their hinted width.
    const int oneRow = activeTab_->sizeHint().width() + trashTab_->sizeHint().width() + 4 + 3 * tools_->spacing() +
                       kSearchMinWidth + actions_->sizeHint().width();
    const bool below = inner < oneRow;
    // Widgets are moved only when their placement must change, so repeated resizes do not churn
    // the layouts.
    if (below != (actionsRow_->indexOf(actions_) >= 0)) {
        (below ? tools_ : actionsRow_)->removeWidget(actions_);
        (below ? actionsRow_ : tools_)->addWidget(actions_);
    }
    // Below the full width the grid scrolls sideways inside the detail, with the slim bar.
    detailHost_->setMinimumWidth(std::clamp(inner - kBodySpacing - kListMinWidth, kDetailMinWidth, kDetailFullWidth));
}

// The whole line when it fits, else cut with an ellipsis; the full text stays in the tooltip.
void VouchersPage::refreshHeader() {
    const QString header = model_->header();
    header_->setToolTip(header);
    header_->setAccessibleName(header);
    // Before the first layout the label may report a tiny width; 40 px is the floor for eliding.
    const int width = std::max(header_->width(), 40);
    header_->setText(elidedToWidth(header, header_->font(), width));
}

// True while the stack shows the spinner page.
bool VouchersPage::showsSpinner() const { return stack_->currentIndex() == 0; }

// The empty message, passed through withoutJoiners, only while the empty page shows; otherwise an
// empty string.
QString VouchersPage::emptyText() const { return listStack_->currentIndex() == 0 ? withoutJoiners(empty_->text()) : QString(); }

void VouchersPage::rebuild() {
    const VouchersPageModel& m = *model_;
    const bool active = m.tab() == VoucherTab::active;
    // Check-all, batch print, export and manual entry exist only in the live tab and only with a
    // company.
    const bool batch = active && m.hasCompany();
    const bool any = !m.vouchers().empty();
    // The batch and check-all act on the whole list: not before it has been read.
    const bool whole = any && !m.restPending();

    activeTab_->setSelected(active);
    trashTab_->setSelected(!active);
    search_->lineEdit()->setPlaceholderText(m.searchHint());
    for (MacButton* b : {checkAll_, batchPrint_, batchExport_, manual_}) b->setVisible(batch);
    checkAll_->setLabel(m.checkAllLabel());
    // Until the whole list is read, these buttons get an empty handler, so a press does nothing,
    // but they stay visible.
    checkAll_->setOnPressed(whole ? std::function<void()>([this] { model_->toggleCheckAll(); }) : std::function<void()>());
    batchPrint_->setLabel(m.batchPrintLabel());
    batchPrint_->setOnPressed(whole ? std::function<void()>([this] { model_->printBatch(); }) : std::function<void()>());
    batchExport_->setLabel(m.batchExportLabel());
    batchExport_->setOnPressed(whole ? std::function<void()>([this] { model_->exportBatchPdf(); })
                                   : std::function<void()>());
    // Manual entry is wired on every rebuild, whether or not the whole list has been read.
    manual_->setOnPressed([this] { model_->createManual(); });

    range_->setVisible(active);
    refreshHeader();
    error_->setVisible(m.errorText().has_value());
    error_->setText(m.errorText().value_or(QString()));

    // The view learns of a new list before it is shown: showing it lays out every row it was told of.
    const bool newList = listShown_ != m.listVersion();
    if (newList) {
        listShown_ = m.listVersion();
        // When the model reports rows appended from some index, the view inserts them and keeps
        // its scroll and ticks; otherwise it is reset.
        if (const auto from = m.listRowsAddedFrom()) listModel_->added(*from);
        else listModel_->reload();
    }
    // An empty newest month is no answer yet while the other months are read.
    if (m.loading() || (m.restPending() && !any)) {
        stack_->setCurrentIndex(0);
    } else {
        // The body shows; the empty text passes through keepWordsWhole and replaces the list only
        // when no voucher is listed.
        stack_->setCurrentIndex(1);
        empty_->setText(keepWordsWhole(m.emptyText()));
        listStack_->setCurrentIndex(any ? 1 : 0);
    }
    // Without a new list nothing tells the view its rows changed, so it is repainted for ticks and
    // the selected row.
    if (!newList) list_->viewport()->update();  // ticks and the selected row
    // The detail is rebuilt only when its version moved, so ticking or searching does not tear
    // down the pane or its scroll position.
    if (detailShown_ != m.detailVersion()) {
        detailShown_ = m.detailVersion();
        rebuildDetail();
    }
}

MacButton* VouchersPage::detailButton(const QString& label) const {
    // The first button in the detail with this exact caption, or null when there is none or no
    // detail exists.
    if (!detail_) return nullptr;
    for (MacButton* b : detail_->findChildren<MacButton*>())
        if (b->label() == label) return b;
    return nullptr;
}

QStringList VouchersPage::detailTexts() const {
    QStringList out;
    if (!detail_) return out;
    // Every non-empty label of the detail, in child order.
    for (QLabel* l : detail_->findChildren<QLabel*>())
        if (!l->text().isEmpty()) out << l->text();
    return out;
}

void VouchersPage::rebuildDetail() {
    if (detail_) {
        // The old pane is hidden at once so it neither paints nor takes space, and the event loop
        // deletes it later.
        detail_->hide();
        detail_->deleteLater();
        detail_ = nullptr;
    }
    const VouchersPageModel& m = *model_;
    const MacPalette& pal = MacColors::of(this);
    detail_ = new QWidget(detailHost_);
    auto* layout = new QVBoxLayout(detail_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    detailLayout_->addWidget(detail_);

    // Without a selection the pane only holds a centred hint.
    if (!m.selected()) {
        auto* hint = listLabel(QStringLiteral("选择左侧凭证查看分录"), 13, detail_);
        hint->setAlignment(Qt::AlignCenter);
        hint->setProperty("macRole", QStringLiteral("secondary"));
        layout->addWidget(hint, 1);
        return;
    }
    const LocalVoucher& v = *m.selected();
    const bool trash = m.tab() == VoucherTab::trash;
    const bool audited = v.audit_status == 1;
    // Secondary-role labels are drawn in the muted colour by the styling.
    auto muted = [](QLabel* l) { l->setProperty("macRole", QStringLiteral("secondary")); };

    // Number and buttons.
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    auto* title = listLabel(VouchersPageModel::displayNo(v), 18, detail_, QFont::Bold);
    title->setWordWrap(false);
    top->addWidget(title, 0, Qt::AlignTop);
    // The actions wrap to a second line when the pane is narrow, rather than cutting a caption.
    auto* actions = new QWidget(detail_);
    auto* flow = new FlowLayout(actions, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    top->addWidget(actions, 1);
    // Disabled actions get an empty handler. Every button is 34 px tall and joins the flow layout,
    // which wraps them.
    auto button = [&](const QString& label, bool enabled, std::function<void()> action,
                      MacButtonStyle style = MacButtonStyle::surface) {
        auto* b = new MacButton(label, style, actions);
        b->setButtonHeight(34);
        b->setOnPressed(enabled ? std::move(action) : std::function<void()>());
        flow->addWidget(b);
        return b;
    };
    // The lambdas capture the model pointer rather than the page.
    VouchersPageModel* model = model_;
    if (!trash) {
        button(QStringLiteral("打印"), true, [model] { model->printVoucher(); });
        button(QStringLiteral("导出PDF"), true, [model] { model->exportVoucherPdf(); });
        // A closed month allows only un-auditing: no change, no deletion.
        button(QStringLiteral("修改"), m.canChangeSelected(), [model] { model->editSelected(); });
        button(audited ? QStringLiteral("反审核") : QStringLiteral("审核"), true, [model] { model->toggleAudit(); },
               MacButtonStyle::primary);
        button(QStringLiteral("删除"), m.canChangeSelected(), [model] { model->moveToTrash(); });
    } else {
        button(QStringLiteral("恢复"), true, [model] { model->restoreFromTrash(); }, MacButtonStyle::primary);
        button(QStringLiteral("彻底删除"), true, [model] { model->purgeSelected(); });
    }
    layout->addLayout(top);

    // Only one note shows: the trash first, then a closed month, then an audited voucher.
    if (trash || audited || m.selectedMonthClosed()) {
        auto* note = listLabel(trash     ? QStringLiteral("回收站凭证：可恢复，或彻底删除（不可恢复）")
                               : m.selectedMonthClosed()
                                   ? QStringLiteral("期间 %1 已结账：凭证不可修改或删除，如需调整请先反结账").arg(qs(v.period))
                                   : QStringLiteral("已审核凭证不可直接修改，请先反审核"),
                               12, detail_);
        muted(note);
        layout->addWidget(note);
    }
    QString facts = QStringLiteral("日期 ") + qs(v.date_record) + QStringLiteral(" · 期间 ") + qs(v.period);
    facts += trash ? QStringLiteral(" · 删除于 ") + VouchersPageModel::deletedAtLabel(v)
                   : QStringLiteral(" · ") + (audited ? QStringLiteral("已审核") : QStringLiteral("未审核"));
    auto* factsLabel = listLabel(facts, 12, detail_);
    muted(factsLabel);
    layout->addWidget(factsLabel);
    // A voucher from an 智能分录 task names its task.
    if (!v.posting_id.empty()) {
        auto* posting = listLabel(QStringLiteral("来源分录任务 ") + qs(v.posting_id), 12, detail_);
        muted(posting);
        layout->addWidget(posting);
    }

    const std::string path = trim(v.attachment_path);
    if (!path.empty()) {
        auto* box = new QFrame(detail_);
        box->setObjectName(QStringLiteral("voucherAttachmentBox"));
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(12, 8, 10, 8);
        row->setSpacing(10);
        auto* icon = new QLabel(box);
        // A 40×40 pixmap at device pixel ratio 2 is 20×20 logical pixels, so the clip is drawn
        // into a 20×20 box and stays sharp on high-density screens.
        QPixmap pm(40, 40);
        pm.setDevicePixelRatio(2.0);
        pm.fill(Qt::transparent);
        {
            QPainter p(&pm);
            paintClip(p, QRectF(0, 0, 20, 20), pal.secondaryLabel);
        }
        icon->setPixmap(pm);
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        const QString name = v.attachment_name.empty() ? QStringLiteral("已归档") : qs(v.attachment_name);
        auto* nameLabel = listLabel(QStringLiteral("原始凭证：") + name, 12, box, QFont::DemiBold);
        texts->addWidget(nameLabel);
        auto* pathLabel = listLabel(QString(), 11, box);
        // A long path is wrapped to two lines of 360 px, cut with an ellipsis; the full path stays
        // in the tooltip.
        const QStringList pathLines = wrapLines(qs(path), pathLabel->font(), 360, 2);
        pathLabel->setText(pathLines.join(QLatin1Char('\n')));
        pathLabel->setToolTip(qs(path));
        muted(pathLabel);
        texts->addWidget(pathLabel);
        row->addLayout(texts, 1);
        auto* open = new MacButton(QStringLiteral("打开对照"), MacButtonStyle::surface, box);
        open->setButtonHeight(32);
        // "打开对照" asks the model to open the selected voucher's attachment.
        open->setOnPressed([model] { model->openAttachment(); });
        row->addWidget(open, 0, Qt::AlignVCenter);
        layout->addWidget(box);
    } else {
        // A voucher of 智能分录 carries its task's source file only when that file was uploaded
        // from this computer (it is archived at the upload); every other voucher has none.
        const QString noFile = v.posting_id.empty()
                                   ? QStringLiteral("无原始附件")
                                   : QStringLiteral("无原始附件：来源文件未在本机归档（在本机上传到智能分录的文件会随凭证归档）");
        auto* none = listLabel(noFile, 12, detail_);
        muted(none);
        layout->addWidget(none);
    }

    auto* rule = new QFrame(detail_);
    rule->setProperty("macRole", QStringLiteral("divider"));
    layout->addWidget(rule);
    auto* resumeCaption = listLabel(QStringLiteral("摘要"), 12, detail_);
    muted(resumeCaption);
    layout->addWidget(resumeCaption);
    const std::string resume = trim(v.resume);
    layout->addWidget(listLabel(resume.empty() ? QStringLiteral("（无摘要）") : qs(resume), 14, detail_, QFont::DemiBold));

    // Lines and the audit log scroll together.
    auto* scroll = page_kit::transparentScroll(detail_);
    auto* inner = new QWidget(scroll);
    auto* innerLayout = new QVBoxLayout(inner);
    innerLayout->setContentsMargins(0, 4, 0, 4);
    innerLayout->setSpacing(6);
    // The entry grid sits inside the scroll, so on a narrow pane it scrolls together with the
    // audit log.
    innerLayout->addWidget(new VoucherEntriesTable(v.entries, false, inner));
    innerLayout->addSpacing(6);
    innerLayout->addWidget(listLabel(QStringLiteral("审计日志"), 13, inner, QFont::DemiBold));
    if (m.auditLogs().empty()) {
        auto* none = listLabel(QStringLiteral("暂无操作记录"), 12, inner);
        muted(none);
        innerLayout->addWidget(none);
    } else {
        for (const AuditLogItem& item : m.auditLogs()) {
            // A log entry without an operator name is shown as "本地用户".
            const QString who = item.operator_name.empty() ? QStringLiteral("本地用户") : qs(item.operator_name);
            auto* head = listLabel(qs(item.actionLabel()) + QStringLiteral(" · ") + who, 12, inner, QFont::DemiBold);
            auto* summary = listLabel(qs(item.summary), 12, inner);
            auto* time = listLabel(VouchersPageModel::stampText(item.created_at), 11, inner);
            muted(time);
            auto* entry = new QVBoxLayout;
            entry->setSpacing(1);
            entry->addWidget(head);
            entry->addWidget(summary);
            entry->addWidget(time);
            innerLayout->addLayout(entry);
        }
    }
    // The stretch keeps the log at the top when it is shorter than the scroll area.
    innerLayout->addStretch();
    scroll->setWidget(inner);
    layout->addWidget(scroll, 1);
}

}  // namespace tavrino
