/*
 * A company list page: a search field with a search button, an add button, an error line, and a
 * card whose stack shows a spinner, an empty text or a scrolling column of company tiles.
 * CompaniesPageModel holds the list, the loading flag and the error; the page redraws from the
 * model's changed signal and from session changes, and rebuilds the tiles only when the list
 * version or the current company differs from what was last drawn. A tile selects its company on a
 * click or Enter/Space and carries edit and delete icon buttons. Editing opens a dialog and hands
 * an accepted form to the model's save. shownTiles and the index accessors read the drawn tiles
 * back.
 */
#include "ui/pages/company/companies_page.h"
#include "ui/pages/page_load.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <utility>

#include "session/app_session.h"
#include "theme/mac_palette.h"
#include "theme/text_scale.h"
#include "ui/pages/page_kit.h"
#include "widgets/focus_ring.h"
#include "widgets/lasting_notice.h"
#include "widgets/loading_indicator.h"
#include "widgets/mac_button.h"
#include "widgets/mac_icons.h"
#include "widgets/mac_text_field.h"
#include "widgets/status_chip.h"
#include "widgets/top_toast.h"
#include "widgets/ui_prompter.h"
#include "widgets/text_convert.h"
#include "widgets/elided_line.h"

namespace tavrino {
namespace {

using page_kit::clearLayout;
using page_kit::textLabel;

// The tile's edit (pencil) and delete (bin) buttons, drawn from the palette like the kit's
// icon buttons.
class TileIconButton : public QAbstractButton {
public:
    // The kind picks both the glyph and its colour: remove draws in the palette's danger colour,
    // edit in the secondary label colour.
    enum class Kind { edit, remove };
    TileIconButton(Kind kind, const QString& tooltip, QWidget* parent) : QAbstractButton(parent), kind_(kind) {
        setToolTip(tooltip);
        setAccessibleName(tooltip);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover, true);
    }
    QSize sizeHint() const override { return {30, 30}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Layers paint in a fixed order: the hover or press veil first (alpha 0.07 on hover, 0.14
    // while down), then the focus ring, then the glyph over both.
    void paintEvent(QPaintEvent*) override {
        const MacPalette& m = MacColors::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (underMouse() || isDown()) {
            QColor veil = m.primaryLabel;
            veil.setAlphaF(isDown() ? 0.14 : 0.07);
            p.setPen(Qt::NoPen);
            p.setBrush(veil);
            p.drawRoundedRect(box, 7, 7);
        }
        if (showsFocusRing(this)) {
            QColor ring = m.primaryLabel;
            ring.setAlphaF(0.45);
            p.setPen(QPen(ring, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box, 7, 7);
        }
        const QColor c = kind_ == Kind::remove ? m.danger : m.secondaryLabel;
        p.setPen(QPen(c, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        // Moves the origin so the glyph's 0–14 coordinates sit centred; for the 30 × 30 size hint
        // the origin lands at (8, 8).
        p.translate(width() / 2.0 - 7, height() / 2.0 - 7);  // a 14 px glyph
        // The pencil is one closed outline from its tip at (2.5, 11.5) plus a stroke across it
        // near the head; the bin below is a lid line, a three-segment handle, an open body path
        // and two inner strokes.
        if (kind_ == Kind::edit) {
            QPainterPath pen;
            pen.moveTo(2.5, 11.5);
            pen.lineTo(3.2, 8.6);
            pen.lineTo(9.8, 2.0);
            pen.lineTo(12.0, 4.2);
            pen.lineTo(5.4, 10.8);
            pen.closeSubpath();
            p.drawPath(pen);
            p.drawLine(QPointF(8.4, 3.4), QPointF(10.6, 5.6));
        } else {
            p.drawLine(QPointF(2.0, 3.5), QPointF(12.0, 3.5));
            p.drawLine(QPointF(5.5, 3.5), QPointF(5.5, 1.8));
            p.drawLine(QPointF(5.5, 1.8), QPointF(8.5, 1.8));
            p.drawLine(QPointF(8.5, 1.8), QPointF(8.5, 3.5));
            QPainterPath bin;
            bin.moveTo(3.2, 3.5);
            bin.lineTo(4.0, 12.5);
            bin.lineTo(10.0, 12.5);
            bin.lineTo(10.8, 3.5);
            p.drawPath(bin);
            p.drawLine(QPointF(6.0, 6.0), QPointF(6.0, 10.3));
            p.drawLine(QPointF(8.0, 6.0), QPointF(8.0, 10.3));
        }
    }

private:
    Kind kind_;
};

// One line, bold, elided at the right.
class ElidedTitle : public QWidget {
public:
    // The height is fixed to one line; the tooltip keeps the full text, because painting may cut
    // it short.
    ElidedTitle(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setToolTip(text);
        QFont f = font();
        f.setPixelSize(textPx(14));
        f.setWeight(QFont::DemiBold);
        setFont(f);
    }
    const QString& text() const { return text_; }
    // The hint asks for the whole text's width, but the minimum width is 0, so a narrow tile
    // squeezes the title and paintEvent elides it to whatever width is left.
    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        return {fm.horizontalAdvance(text_), fm.height() + 4};
    }
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(MacColors::of(this).primaryLabel);
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, elidedToWidth(text_, font(), width()));
    }

private:
    QString text_;
};

// A company row: a tap (or Enter / Space with the focus) selects the company.
class CompanyListTile : public QFrame {
public:
    CompanyListTile(std::function<void()> onSelect, QWidget* parent)
        : QFrame(parent), onSelect_(std::move(onSelect)) {
        setObjectName(QStringLiteral("companyTile"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    bool current = false;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Selection needs the release to land inside the tile, so a press dragged off the tile
        // selects nothing; the base handler runs either way.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onSelect_) onSelect_();
        QFrame::mouseReleaseEvent(e);
    }
    void keyPressEvent(QKeyEvent* e) override {
        // Enter, Return and Space are taken here and not passed on; every other key goes to the
        // frame's handler.
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) && onSelect_) {
            onSelect_();
            return;
        }
        QFrame::keyPressEvent(e);
    }
    void paintEvent(QPaintEvent* e) override {
        QFrame::paintEvent(e);
        // Without keyboard focus showing, only the frame's own paint remains; the ring is inset 2
        // px so its stroke stays inside the tile.
        if (!showsFocusRing(this)) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        QColor ring = MacColors::of(this).primaryLabel;
        ring.setAlphaF(0.35);
        p.setPen(QPen(ring, 1.5));
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 8, 8);
    }

private:
    std::function<void()> onSelect_;
};

}  // namespace

CompaniesPage::CompaniesPage(CompaniesDeps deps, QWidget* parent) : QWidget(parent) {
    setProperty("macRole", QStringLiteral("page"));
    model_ = new CompaniesPageModel(deps, this);
    model_->setContext(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 18, 24, 20);
    root->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    search_ = new MacTextField(QString(), QStringLiteral("搜索企业名称 / 税号"), false, this);
    page_kit::addSearchIcon(search_->lineEdit());
    query_ = new MacButton(QStringLiteral("搜索"), MacButtonStyle::surface, this);
    add_ = new MacButton(QStringLiteral("新增账套"), MacButtonStyle::primary, this);
    for (MacButton* b : {query_, add_}) b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    top->addWidget(search_, 1);
    top->addWidget(query_);
    top->addWidget(add_);
    root->addLayout(top);

    error_ = page_kit::errorLine(this);
    error_->hide();
    root->addWidget(error_);

    auto* frame = new QFrame(this);
    frame->setProperty("card", true);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 4, 0, 4);
    stack_ = new QStackedWidget(frame);
    // The theme paints stacks in the window colour; here the card's surface shows.
    stack_->setProperty("macRole", QStringLiteral("transparent"));
    auto* spinnerBox = new QWidget(stack_);
    auto* spinnerLayout = new QVBoxLayout(spinnerBox);
    spinnerLayout->addWidget(new LoadingIndicator(spinnerBox), 0, Qt::AlignCenter);
    empty_ = new QLabel(QStringLiteral("暂无企业"), stack_);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setProperty("macRole", QStringLiteral("secondary"));
    auto* scroll = page_kit::transparentScroll(stack_);
    listScroll_ = scroll;
    listPanel_ = new QWidget(scroll);
    auto* panelLayout = new QVBoxLayout(listPanel_);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);
    tiles_ = new QVBoxLayout;
    tiles_->setContentsMargins(6, 2, 6, 2);
    tiles_->setSpacing(0);
    panelLayout->addLayout(tiles_);
    panelLayout->addStretch();
    scroll->setWidget(listPanel_);
    // The order of these three fixes the indices 0 spinner, 1 empty text, 2 list, which rebuild
    // and the shows… checks depend on.
    stack_->addWidget(spinnerBox);
    stack_->addWidget(empty_);
    stack_->addWidget(scroll);
    frameLayout->addWidget(stack_);
    root->addWidget(frame, 1);

    // Both the Enter in the field and the search button push the field's text to the model before
    // loading, so typing alone never filters.
    auto reload = [this] {
        model_->setSearchText(search_->text());
        model_->load();
    };
    connect(search_, &MacTextField::submitted, this, reload);
    query_->setOnPressed(reload);
    // No company passed, so edit opens the dialog in adding mode.
    add_->setOnPressed([this] { edit(); });
    connect(model_, &CompaniesPageModel::changed, this, &CompaniesPage::rebuild);
    connect(model_, &CompaniesPageModel::toast, this, [this](const QString& text) { showTopToast(this, text); });
    connect(model_, &CompaniesPageModel::notice, this, [this](const QString& text) { showLastingNotice(this, text); });
    // The current company's highlight follows the session.
    connect(&deps.session, &AppSession::changed, this, &CompaniesPage::rebuild);
    page_kit::followBooks(model_, deps.ledger);

    // The tiles paint their colours once: they are laid out afresh with the theme.
    page_kit::onThemeChange(this, [this](const MacPalette&) { fillTiles(); });
    // The first rebuild shows the model's initial state; the load itself waits for the next
    // event-loop turn, and with the model as the timer's context it is dropped if the model is
    // gone by then.
    rebuild();
    QTimer::singleShot(0, model_, [m = model_] { m->load(); });
}

// These three read the stack index set in rebuild, using the order the widgets were added in.
bool CompaniesPage::showsSpinner() const { return stack_->currentIndex() == 0; }
bool CompaniesPage::showsEmpty() const { return stack_->currentIndex() == 1; }
bool CompaniesPage::showsList() const { return stack_->currentIndex() == 2; }

void CompaniesPage::rebuild() {
    const CompaniesPageModel& m = *model_;
    error_->setVisible(m.errorText().has_value());
    error_->setText(m.errorText().value_or(QString()));
    // Loading takes precedence: while a load runs, the spinner shows even if an older list is
    // still held.
    if (m.loading())
        stack_->setCurrentIndex(0);
    else if (m.companies().empty())
        stack_->setCurrentIndex(1);
    else
        stack_->setCurrentIndex(2);
    // Tiles are rebuilt only for a new list or another current company.
    std::optional<std::string> current;
    // The current company is found by scanning; if several report current, the last one wins,
    // matching what fillTiles records.
    for (const CompanyItem& c : m.companies())
        if (m.isCurrent(c)) current = c.tax_id;
    // Comparing with what was drawn avoids rebuilding tiles on every change signal; a session
    // switch to another company keeps the version but changes the current tax id, so it still
    // redraws.
    if (tilesVersion_ != m.companiesVersion() || tilesCurrent_ != current) fillTiles();
}

void CompaniesPage::fillTiles() {
    // The version is recorded and the current tax id cleared before drawing; the loop sets it
    // again when it meets the current tile, so afterwards it equals what rebuild computes.
    tilesVersion_ = model_->companiesVersion();
    tilesCurrent_.reset();
    // Selecting by keyboard rebuilds the tiles; the focus stays on the company it was on.
    std::optional<QString> focusedTax;
    // The focused tile is found among the old tiles (the focus widget itself or something inside
    // it), and only its tax id is kept, since those widgets are about to be cleared.
    if (QWidget* f = window()->focusWidget())
        for (QWidget* t : tileWidgets_)
            if (t == f || t->isAncestorOf(f)) focusedTax = t->property("taxId").toString();
    QWidget* refocus = nullptr;
    clearLayout(tiles_);
    tileWidgets_.clear();
    const auto& list = model_->companies();
    for (size_t i = 0; i < list.size(); ++i) {
        // The item is copied so the select, edit and delete lambdas hold their own company and do
        // not point into the model's vector, which a reload replaces.
        const CompanyItem c = list[i];
        // A divider goes before each tile except the first, so n tiles get n − 1 dividers.
        if (i > 0) tiles_->addWidget(page_kit::divider(listPanel_));
        const bool current = model_->isCurrent(c);
        if (current) tilesCurrent_ = c.tax_id;
        auto* tile = new CompanyListTile([m = model_, c] { m->select(c); }, listPanel_);
        tile->current = current;
        tile->setProperty("taxId", qs(c.tax_id));
        if (focusedTax && *focusedTax == qs(c.tax_id)) refocus = tile;
        // The fill panel property is what makes the current tile's background differ in the
        // stylesheet.
        if (current) tile->setProperty("panel", QStringLiteral("fill"));
        auto* line = new QHBoxLayout(tile);
        line->setContentsMargins(16, 10, 10, 10);
        line->setSpacing(10);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto* titleRow = new QHBoxLayout;
        titleRow->setSpacing(8);
        auto* title = new ElidedTitle(CompaniesPageModel::titleOf(c), tile);
        title->setObjectName(QStringLiteral("companyTitle"));
        titleRow->addWidget(title);
        if (current) titleRow->addWidget(new StatusChip(QStringLiteral("当前"), StatusChipTone::neutral, true, tile));
        titleRow->addStretch(1);
        texts->addLayout(titleRow);
        // keepWordsWhole changes the detail text; shownTiles undoes that with withoutJoiners when
        // reading it back.
        auto* detail = textLabel(keepWordsWhole(CompaniesPageModel::detailLine(c)), 12, QFont::Normal, QStringLiteral("secondary"), tile);
        detail->setObjectName(QStringLiteral("companyDetail"));
        detail->setWordWrap(true);
        texts->addWidget(detail);
        auto* creds =
            textLabel(CompaniesPageModel::credentialsLine(c), 11, QFont::Normal, QStringLiteral("hint"), tile);
        creds->setObjectName(QStringLiteral("companyCredentials"));
        texts->addWidget(creds);
        line->addLayout(texts, 1);

        auto* editBtn = new TileIconButton(TileIconButton::Kind::edit, QStringLiteral("编辑"), tile);
        editBtn->setObjectName(QStringLiteral("companyEdit"));
        // Edit runs in the page's context and delete in the model's, so each click is dropped if
        // that receiver is gone.
        connect(editBtn, &QAbstractButton::clicked, this, [this, c] { edit(c); });
        auto* deleteBtn = new TileIconButton(TileIconButton::Kind::remove, QStringLiteral("删除"), tile);
        deleteBtn->setObjectName(QStringLiteral("companyDelete"));
        connect(deleteBtn, &QAbstractButton::clicked, model_, [m = model_, c] { m->deleteCompany(c); });
        line->addWidget(editBtn, 0, Qt::AlignVCenter);
        line->addWidget(deleteBtn, 0, Qt::AlignVCenter);
        tiles_->addWidget(tile);
        tileWidgets_.push_back(tile);
    }
    if (refocus) {
        refocus->show();  // a new child is shown only later, and a hidden one takes no focus
        refocus->setFocus(Qt::OtherFocusReason);
    }
}

std::vector<CompaniesPage::ShownTile> CompaniesPage::shownTiles() const {
    std::vector<ShownTile> out;
    for (QWidget* w : tileWidgets_) {
        ShownTile t;
        // The cast holds because fillTiles names only the ElidedTitle companyTitle; current is
        // read from the presence of a StatusChip, which only the current tile gets.
        t.title = static_cast<ElidedTitle*>(w->findChild<QWidget*>(QStringLiteral("companyTitle")))->text();
        t.current = w->findChild<StatusChip*>() != nullptr;
        t.detail = withoutJoiners(w->findChild<QLabel*>(QStringLiteral("companyDetail"))->text());
        t.credentials = w->findChild<QLabel*>(QStringLiteral("companyCredentials"))->text();
        out.push_back(std::move(t));
    }
    return out;
}

// An index out of range gives null, and editButton and deleteButton pass that null on.
QWidget* CompaniesPage::tile(int index) const {
    if (index < 0 || index >= static_cast<int>(tileWidgets_.size())) return nullptr;
    return tileWidgets_[static_cast<size_t>(index)];
}

QAbstractButton* CompaniesPage::editButton(int index) const {
    QWidget* t = tile(index);
    return t ? t->findChild<QAbstractButton*>(QStringLiteral("companyEdit")) : nullptr;
}

QAbstractButton* CompaniesPage::deleteButton(int index) const {
    QWidget* t = tile(index);
    return t ? t->findChild<QAbstractButton*>(QStringLiteral("companyDelete")) : nullptr;
}

QCoro::Task<void> CompaniesPage::edit(std::optional<CompanyItem> existing) {
    // The page can be destroyed while the dialog is open, so self is checked after the await
    // before any member is touched.
    QPointer<CompaniesPage> self(this);
    const bool adding = !existing;
    const CompanyForm initial = CompaniesPageModel::formFor(existing);
    // A child of the page: leaving the page closes the dialog, which then counts as cancelled.
    auto* dialog = new CompanyEditorDialog(initial, adding, this);
    dialog_ = dialog;
    QPointer<CompanyEditorDialog> guard(dialog);
    auto wait = awaitDialog(dialog);
    // The result code arrives only when the dialog finishes; an accepted form is read before the
    // dialog is deleted.
    const int result = co_await std::move(wait);
    if (!self) co_return;
    std::optional<CompanyForm> form;
    // A dialog already destroyed leaves form empty, and that counts as a cancel.
    if (guard) {
        if (result == QDialog::Accepted) form = guard->form();
        guard->deleteLater();  // the typed texts (and passwords) go with it
    }
    // Cancelled or closed: nothing is saved and the model is not called.
    if (!form) co_return;
    // The adding flag tells the model whether to create a new company or update the existing one.
    auto save = model_->save(std::move(*form), adding);
    co_await std::move(save);
}

}  // namespace tavrino
