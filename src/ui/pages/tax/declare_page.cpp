/*
 * Shows the declaration page over a DeclarePageModel. A stack switches between a no-company
 * notice, a spinner while the model loads, and the content. The model's changed signal drives
 * rebuild(), which re-arranges the content for wide or narrow windows and then updates the status
 * bar, both section cards, the corporate-tax body and the IIT body. Every update compares with
 * what is shown before setting it, and it gives each button an action only when the model's
 * online, busy and period state allow. runStarted and runEnded open and close a progress dialog.
 * The person and SMS-number dialogs are awaited as coroutines guarded by QPointers, and their
 * results are handed back to the model.
 */
#include "ui/pages/tax/declare_page.h"

#include <QHBoxLayout>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "api/declare_task.h"
#include "auth/auth_controller.h"
#include "session/app_session.h"
#include "theme/text_scale.h"
#include "ui/pages/page_kit.h"
#include "ui/pages/page_load.h"
#include "ui/pages/tax/declare_dialogs.h"
#include "util/number_text.h"
#include "util/text.h"
#include "widgets/elided_line.h"
#include "widgets/file_picking.h"
#include "widgets/loading_indicator.h"
#include "widgets/mac_button.h"
#include "widgets/mac_text_field.h"
#include "widgets/status_chip.h"
#include "widgets/sticky_header_table.h"
#include "widgets/top_toast.h"
#include "widgets/ui_prompter.h"
#include "widgets/text_convert.h"

namespace tavrino {
namespace {

using page_kit::clearLayout;
using page_kit::textLabel;

// Every amount in the roster is shown with exactly two decimals through formatFixed2.
QString moneyText(double v) { return qs(formatFixed2(v)); }

const QString kSecondary = QStringLiteral("secondary");

// A wrapped 12-pixel line: secondary colour normally, or bold in the label colour when emphasised
// (an empty role).
QLabel* note(const QString& text, QWidget* parent, bool emphasised = false) {
    auto* l = textLabel(text, 12, emphasised ? QFont::DemiBold : QFont::Normal, emphasised ? QString() : kSecondary, parent);
    l->setWordWrap(true);
    return l;
}

// A note's text and look (emphasised: bold in the label colour), restyled only when it changes.
void setNote(QLabel* l, const QString& text, bool emphasised) {
    // The text is set only when it differs. The font and style role are changed only when the role
    // differs, so the stored role doubles as the record of which look is applied. Switching to
    // emphasised sets weight DemiBold and an empty role.
    if (l->text() != text) l->setText(text);
    const QString role = emphasised ? QString() : kSecondary;
    if (l->property("macRole").toString() == role) return;
    QFont f = l->font();
    f.setWeight(emphasised ? QFont::DemiBold : QFont::Normal);
    l->setFont(f);
    page_kit::setStyleProperty(l, "macRole", role);
}

void setText(QLabel* l, const QString& text) {
    // Skipping an unchanged text avoids a relayout on every rebuild.
    if (l->text() != text) l->setText(text);
}

// One label-and-value line under `layout`: the label in a fixed 88-pixel column in the secondary
// colour. Returns the value's label (its parent is the line).
QLabel* kv(const QString& label, QVBoxLayout* layout, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* l = textLabel(label, 13, QFont::Normal, kSecondary, row);
    // A fixed 88-pixel label column keeps the values of all lines aligned at one left edge.
    l->setFixedWidth(88);
    auto* v = textLabel(QString(), 13, QFont::Normal, {}, row);
    v->setWordWrap(true);
    v->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(l);
    line->addWidget(v, 1);
    layout->addWidget(row);
    return v;
}

MacButton* makeButton(const QString& label, MacButtonStyle style, QWidget* parent, int height = 34) {
    auto* b = new MacButton(label, style, parent);
    b->setButtonHeight(height);
    return b;
}

// A button is enabled exactly while it has an action.
void setAction(MacButton* b, bool enabled, std::function<void()> action) {
    // The captured action is dropped when disabled, so a disabled button holds no lambda bound to
    // this page.
    b->setOnPressed(enabled ? std::move(action) : std::function<void()>());
}

// A framed box with one centred line (empty lists).
QWidget* emptyBox(const QString& text, int height, QWidget* parent) {
    auto* box = new QFrame(parent);
    box->setProperty("card", true);
    box->setFixedHeight(height);
    auto* layout = new QVBoxLayout(box);
    auto* l = textLabel(text, 13, QFont::Normal, kSecondary, box);
    l->setAlignment(Qt::AlignCenter);
    layout->addWidget(l);
    return box;
}

// One roster column's caption, its designed narrowest width, and whether its cells align right
// (the money columns).
struct RosterColumn {
    const char* header;
    int width;
    bool right;
};
// The narrowest each column gets at 标准; fitDeclareRosterColumns widens it to its texts.
constexpr RosterColumn kRosterColumns[] = {
    {"#", 40, false},     {"类型", 48, false},    {"姓名", 72, false}, {"证件号码", 140, false},
    {"收入额", 80, true}, {"专项小计", 72, true}, {"养老", 72, true},  {"医疗", 64, true},
    {"失业", 64, true},   {"公积金", 64, true},   {"电话", 112, false}, {"", 48, false}};
// Must equal the entry count of kRosterColumns: header setup, cell building and fitting all loop
// to this number.
constexpr int kRosterColumnCount = 12;

// Every column holds its caption and its longest text whole at the text size, measured in the face
// the cells are painted in, inside the margins the style keeps (an ID number, a name or a phone
// number is never cut); the designed widths, grown with the text, stay the narrowest.
void fitDeclareRosterColumns(StickyHeaderTable* table) {
    QTableView* view = table->view();
    // Polishing first makes the font and style final, so the measurements match what is painted.
    view->ensurePolished();
    const QAbstractItemModel* m = view->model();
    const QFontMetricsF fm(view->font());
    // Room kept around a cell's text: the focus frame's margin plus one on each side, plus one for
    // the grid line. With a margin of 2 and the grid shown: 2*(2+1)+1 = 7 pixels.
    const int around = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) +
                       (view->showGrid() ? 1 : 0);
    ColumnWidths widths;
    for (int c = 0; c < kRosterColumnCount; ++c) {
        // Each column starts at the larger of its scaled design width and its header's hint, grows
        // to every cell's text width plus that room, and is rounded up to a fixed whole-pixel
        // width.
        double widest = std::max(textPx(kRosterColumns[c].width), view->horizontalHeader()->sectionSizeHint(c));
        for (int r = 0; r < m->rowCount(); ++r)
            widest = std::max(widest, fm.horizontalAdvance(m->index(r, c).data().toString()) + around);
        widths[c] = ColumnWidth::fixed(std::ceil(widest));
    }
    table->setColumnWidths(std::move(widths));
}

QStringList rosterCells(size_t i, const IitEmployeeRow& r) {
    const std::string role = trim(r.role);
    // The row number counts from 1. role is trimmed before matching, and anything other than legal
    // or partner shows as "员工".
    return {QString::number(i + 1),
            role == "legal" ? QStringLiteral("法人") : role == "partner" ? QStringLiteral("股东") : QStringLiteral("员工"),
            qs(r.xm),
            qs(r.zzhm),
            moneyText(r.sre),
            moneyText(round2(r.jbylaobxf + r.jbylbxf + r.sybxf + r.zfgjj)),
            moneyText(r.jbylaobxf),
            moneyText(r.jbylbxf),
            moneyText(r.sybxf),
            moneyText(r.zfgjj),
            r.lxdh.empty() ? QStringLiteral("—") : qs(r.lxdh),
            QString()};
}

// Lists match only with the same length and the same name, ID, phone and date at each position, so
// a reordering counts as a change.
bool samePartners(const std::vector<DeclarePartnerItem>& a, const std::vector<DeclarePartnerItem>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].sfz != b[i].sfz || a[i].phone != b[i].phone ||
            a[i].join_date != b[i].join_date)
            return false;
    return true;
}

}  // namespace

DeclarePage::DeclarePage(DeclareDeps deps, QWidget* parent) : QWidget(parent) {
    setProperty("macRole", QStringLiteral("page"));
    // The model is a child of the page and is destroyed with it. The dialogs' callbacks therefore
    // guard it with QPointers.
    model_ = new DeclarePageModel(deps, this);
    model_->setContext(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 18, 24, 20);
    stack_ = new QStackedWidget(this);
    root->addWidget(stack_);

    auto* noCompanyBox = new QWidget(stack_);
    auto* noCompanyLayout = new QVBoxLayout(noCompanyBox);
    noCompany_ = textLabel(QStringLiteral("请先在企业管理选择企业"), 14, QFont::Normal, kSecondary, noCompanyBox);
    noCompany_->setAlignment(Qt::AlignCenter);
    noCompanyLayout->addWidget(noCompany_);
    // The sign-in lock covers the no-company page as well as each section body.
    page_kit::installSignInLock(noCompanyBox, deps.auth);

    spinner_ = new QWidget(stack_);
    auto* spinnerLayout = new QVBoxLayout(spinner_);
    spinnerLayout->addWidget(new LoadingIndicator(spinner_), 0, Qt::AlignCenter);

    content_ = new QWidget(stack_);
    contentLayout_ = new QVBoxLayout(content_);
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    contentLayout_->setSpacing(14);

    // Index 0 must be the no-company page: rebuild() selects it and showsNoCompany() tests it by
    // index.
    stack_->addWidget(noCompanyBox);
    stack_->addWidget(spinner_);
    stack_->addWidget(content_);

    // The roster model must exist before the sections are built, because buildNormalIitBody sets
    // its columns and hands it to the table.
    rosterModel_ = new QStandardItemModel(this);
    // The status bar and both section cards are built once. arrange() only moves them between
    // layouts.
    buildStatusBar();
    sections_[0] = buildSection(0, QStringLiteral("企税申报"), buildTaxBody());
    sections_[1] = buildSection(1, QStringLiteral("个税申报"), buildIitBody());

    // Model changes, auth changes and the wide/narrow switch all end in rebuild(), which is the
    // one place the page reads the model.
    connect(model_, &DeclarePageModel::changed, this, &DeclarePage::rebuild);
    connect(model_, &DeclarePageModel::legalChanged, this, &DeclarePage::fillLegalFields);
    connect(model_, &DeclarePageModel::toast, this, [this](const QString& m) { showTopToast(this, m); });
    connect(model_, &DeclarePageModel::runStarted, this, &DeclarePage::showProgress);
    connect(model_, &DeclarePageModel::runEnded, this, &DeclarePage::hideProgress);
    connect(&deps.session, &AppSession::changed, model_, &DeclarePageModel::sessionChanged);
    // Going online or signing out changes the lock and the enabled buttons, not the data.
    connect(&deps.auth, &AuthController::changed, this, &DeclarePage::rebuild);
    // Book writes are followed through the model. The first callback lets page_kit see whether the
    // model is loading, and the second asks the model to follow the books.
    page_kit::followBooks(model_, deps.ledger, [m = model_] { return m->loading(); }, [m = model_] { m->followBooks(); },
                          &deps.session);
    // Syncs the model with the current session before the first rebuild, so the first frame shows
    // the right stack page.
    model_->sessionChanged();
    rebuild();
}

bool DeclarePage::showsSpinner() const { return stack_->currentWidget() == spinner_; }
bool DeclarePage::showsNoCompany() const { return stack_->currentIndex() == 0; }
QWidget* DeclarePage::body(int section) const { return bodies_[section]; }
QLabel* DeclarePage::subtitle(int section) const { return subtitles_[section]; }

StickyHeaderTable* DeclarePage::rosterTable() const {
    // Null while the table is hidden, as it is for a company with no roster or one declaring zero.
    return rosterTable_ && rosterTable_->isVisibleTo(content_) ? rosterTable_ : nullptr;
}

MacButton* DeclarePage::button(const QString& label) const {
    // Only buttons visible within the content count, so a label in a hidden body (the other IIT
    // mode) is never returned.
    for (MacButton* b : content_->findChildren<MacButton*>())
        if (b->label() == label && b->isVisibleTo(content_)) return b;
    return nullptr;
}

QList<StatusChip*> DeclarePage::chips(int section) const { return chips_[section]; }

QStringList DeclarePage::partnerLines() const {
    QStringList out;
    if (!partnerList_ || !partnerList_->isVisibleTo(content_)) return out;
    for (ElidedLine* l : partnerList_->findChildren<ElidedLine*>(QStringLiteral("partnerLine"))) out << l->fullText();
    return out;
}

QStringList DeclarePage::reportLines() const {
    QStringList out;
    for (const ReportRowWidgets& r : reportRows_)
        if (r.name && r.name->isVisibleTo(content_)) out << r.name->fullText();
    return out;
}

void DeclarePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // 48 is the root layout's left and right margins (24 + 24). rebuild runs only when the width
    // crosses kWideWidth, not on every resize.
    const bool wide = event->size().width() - 48 >= kWideWidth;
    if (wide != wide_) {
        wide_ = wide;
        rebuild();
    }
}

void DeclarePage::rebuild() {
    // Without a company the notice shows and nothing else is updated; the update methods below
    // dereference company().
    if (!model_->company()) {
        stack_->setCurrentIndex(0);
        return;
    }
    if (model_->loading()) {
        stack_->setCurrentWidget(spinner_);
        return;
    }
    // Disabling the pressed button hands the keyboard focus on, and a scroll area scrolls to
    // whatever takes it: the user's place is put back, as the page only changed what it shows.
    const QWidget* before = arrangement_;
    std::vector<std::pair<QPointer<QScrollArea>, int>> places;
    if (before) {
        QList<QScrollArea*> areas = before->findChildren<QScrollArea*>();
        // The narrow arrangement is itself a scroll area, which findChildren would not list, so it
        // is added first.
        if (auto* own = qobject_cast<QScrollArea*>(arrangement_)) areas.prepend(own);
        for (QScrollArea* a : areas) places.emplace_back(a, a->verticalScrollBar()->value());
    }
    arrange();
    updateStatusBar();
    updateSection(0);
    updateSection(1);
    updateTaxBody();
    updateIitBody();
    stack_->setCurrentWidget(content_);
    // Positions are restored only if the same arrangement survived. After a switch the old areas
    // are gone and their QPointers are null.
    if (arrangement_ == before)
        for (const auto& [area, value] : places)
            if (area) area->verticalScrollBar()->setValue(value);
    // A run that ended without runEnded reaching the page still closes its progress dialog once
    // the model is idle.
    if (progress_ && !model_->busy()) hideProgress();
}

void DeclarePage::arrange() {
    // Runs only when the width class differs from the last arrangement; repeated rebuilds in the
    // same class leave the layout untouched.
    if (arrangedWide_ == wide_) return;
    arrangedWide_ = wide_;
    // The persistent pieces leave the old scroll areas before those go.
    for (QWidget* w : {static_cast<QWidget*>(statusBar_), static_cast<QWidget*>(sections_[0]), static_cast<QWidget*>(sections_[1])})
        w->setParent(content_);
    clearLayout(contentLayout_);
    arrangement_ = nullptr;
    const auto holderOf = [](std::initializer_list<QWidget*> pieces) {
        auto* holder = new QWidget;
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(14);
        for (QWidget* p : pieces) {
            column->addWidget(p);
            // setParent hides a widget, so each piece is shown again once placed. The trailing
            // stretch keeps short cards at the top.
            p->show();
        }
        column->addStretch();
        return holder;
    };
    // Wide windows keep the status bar fixed above two side-by-side scroll areas of equal stretch,
    // so each section scrolls on its own.
    if (wide_) {
        contentLayout_->addWidget(statusBar_);
        statusBar_->show();
        // A widget, not a bare layout: the next switch takes it out whole.
        auto* sections = new QWidget(content_);
        auto* row = new QHBoxLayout(sections);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(14);
        for (QFrame* section : sections_) row->addWidget(page_kit::listScrollArea(holderOf({section}), sections), 1);
        contentLayout_->addWidget(sections, 1);
        arrangement_ = sections;
    } else {
        // Narrow windows put the status bar and both sections in one scroll area that scrolls
        // together.
        QScrollArea* scroll = page_kit::listScrollArea(holderOf({statusBar_, sections_[0], sections_[1]}), content_);
        contentLayout_->addWidget(scroll, 1);
        arrangement_ = scroll;
    }
}

// ---- status bar ----

void DeclarePage::buildStatusBar() {
    auto* bar = new QFrame(content_);
    bar->setProperty("card", true);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 12, 14, 12);
    layout->setSpacing(12);
    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(textLabel(QStringLiteral("办税小号（仅企税）"), 14, QFont::DemiBold, {}, bar));
    statusLine_ = note(QString(), bar);
    text->addWidget(statusLine_);
    layout->addLayout(text, 1);
    setupButton_ = makeButton(QStringLiteral("初始化通道"), MacButtonStyle::secondary, bar);
    xphoneButton_ = makeButton(QStringLiteral("绑定小号"), MacButtonStyle::primary, bar);
    layout->addWidget(setupButton_);
    layout->addWidget(xphoneButton_);
    statusBar_ = bar;
}

void DeclarePage::updateStatusBar() {
    const bool online = model_->online();
    const auto& x = model_->xphone();
    const bool bound = x && x->showsBoundNumber();
    if (bound)
        setNote(statusLine_,
                QStringLiteral("已绑定：") + qs(x->xphone) +
                    QStringLiteral("。企税申报前可点「初始化通道」。个税只需企业管理中的个税申报密码。"),
                false);
    else
        setNote(statusLine_, QStringLiteral("企税需绑定办税小号；个税申报不需要小号，填好个税申报密码即可。"), false);
    // The bound number reads in the label colour, the hint in the secondary one.
    page_kit::setStyleProperty(statusLine_, "macRole", bound ? QString() : kSecondary);
    // Initialising the channel needs a connection and no run under way. Binding needs only a
    // connection, so the number can be viewed during a run.
    setAction(setupButton_, online && !model_->busy(), [this] {
        // The channel setup is started with the kSetup goal and its progress label.
        model_->runDeclare(QString::fromUtf8(DeclareGoal::kSetup), QStringLiteral("申报通道初始化"));
    });
    // A bound number turns the button into view-and-send; the same dialog opens either way.
    xphoneButton_->setLabel(bound ? QStringLiteral("查看 / 发送") : QStringLiteral("绑定小号"));
    setAction(xphoneButton_, online, [this] { openBindXphoneDialog(); });
}

// ---- sections ----

QFrame* DeclarePage::buildSection(int section, const QString& title, QWidget* content) {
    auto* card = new QFrame(content_);
    card->setProperty("card", true);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 16, 18, 18);
    layout->setSpacing(10);
    auto* titleRow = new QWidget(card);
    auto* titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(6);
    titleLayout->addWidget(textLabel(title, 15, QFont::DemiBold, {}, titleRow));
    titleLayout->addStretch();
    // The title row is kept so updateSection can append status chips after its stretch.
    titleRows_[section] = titleRow;
    layout->addWidget(titleRow);
    subtitles_[section] = note(QString(), card);
    layout->addWidget(subtitles_[section]);
    // The body built elsewhere is reparented into the card, and bodies_ keeps it so the sign-in
    // lock and body() can reach it.
    content->setParent(card);
    layout->addWidget(content);
    bodies_[section] = content;
    page_kit::installSignInLock(content, model_->deps().auth);
    return card;
}

// Section 0 takes the corporate-tax subtitle and chips, and any other index takes the IIT ones.
void DeclarePage::updateSection(int section) {
    setText(subtitles_[section], section == 0 ? model_->taxSubtitle() : model_->iitSubtitle());
    const std::vector<DeclareChip> wanted = section == 0 ? model_->taxChips() : model_->iitChips();
    QList<StatusChip*>& chips = chips_[section];
    auto* layout = static_cast<QHBoxLayout*>(titleRows_[section]->layout());
    // Chips are reconciled, not rebuilt: missing ones are appended, extra ones are deleted from
    // the end, then each is given the wanted text, tone and weight. With three shown and one
    // wanted, the last two are deleted.
    while (chips.size() < static_cast<int>(wanted.size())) {
        auto* chip = new StatusChip(QString(), StatusChipTone::neutral, false, titleRows_[section]);
        layout->addWidget(chip);
        chips << chip;
    }
    while (chips.size() > static_cast<int>(wanted.size())) delete chips.takeLast();
    for (size_t i = 0; i < wanted.size(); ++i) {
        StatusChip* chip = chips[static_cast<int>(i)];
        if (chip->text() != wanted[i].text) chip->setText(wanted[i].text);
        chip->setTone(wanted[i].tone);
        chip->setStrong(wanted[i].strong);
    }
}

// ---- corporate tax ----

QWidget* DeclarePage::buildTaxBody() {
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(8);
    taxCompany_ = kv(QStringLiteral("企业"), layout, body);
    taxId_ = kv(QStringLiteral("税号"), layout, body);
    taxType_ = kv(QStringLiteral("纳税人类型"), layout, body);
    taxPeriod_ = kv(QStringLiteral("申报属期"), layout, body);
    statementPeriod_ = kv(QStringLiteral("报表期间"), layout, body);
    taxNote_ = note(QString(), body);
    layout->addWidget(taxNote_);
    // One card per report type. The lambdas capture the index i, which addresses both reportRows_
    // and the model's reports.
    for (int i = 0; i < static_cast<int>(kDeclareReportTypes.size()); ++i) {
        const DeclareReportType& type = kDeclareReportTypes[static_cast<size_t>(i)];
        auto* box = new QFrame(body);
        box->setProperty("card", true);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(12, 8, 8, 8);
        row->setSpacing(8);
        auto* text = new QVBoxLayout;
        text->setSpacing(2);
        text->addWidget(textLabel(QString::fromUtf8(type.label) + QStringLiteral("（可选）"), 13, QFont::DemiBold, {}, box));
        auto* name = new ElidedLine(QString(), box);
        name->setObjectName(QStringLiteral("reportFile"));
        name->setProperty("macRole", kSecondary);
        page_kit::keepTextSize(name, 12, QFont::Normal);  // below its 13 px heading, at every text size
        text->addWidget(name);
        row->addLayout(text, 1);
        ReportRowWidgets& w = reportRows_[i];
        w.name = name;
        w.clear = makeButton(QStringLiteral("清除"), MacButtonStyle::plain, box);
        // Clearing does nothing out of period. Uploading out of period shows the period hint
        // instead of opening a picker.
        w.clear->setOnPressed([this, i] {
            if (model_->inPeriod()) model_->clearReport(i);
        });
        w.upload = makeButton(QStringLiteral("上传"), MacButtonStyle::secondary, box);
        w.upload->setOnPressed([this, i] {
            if (model_->inPeriod()) pickReport(i);
            else showTopToast(this, model_->periodHint());
        });
        row->addWidget(w.clear);
        row->addWidget(w.upload);
        layout->addWidget(box);
    }
    layout->addSpacing(4);
    declareButton_ = makeButton(QString(), MacButtonStyle::primary, body, 40);
    declareButton_->setExpand(true);
    layout->addWidget(declareButton_);
    return body;
}

void DeclarePage::updateTaxBody() {
    // Safe to dereference here because rebuild() returns before this call when there is no
    // company.
    const CompanyItem& c = *model_->company();
    const bool in = model_->inPeriod();
    const bool zero = model_->zeroCompany();
    setText(taxCompany_, qs(c.company_name));
    setText(taxId_, qs(c.tax_id));
    setText(taxType_, c.tax_type.empty() ? QStringLiteral("—") : qs(c.tax_type));
    setText(taxPeriod_, qs(model_->period()));
    setText(statementPeriod_, model_->statementPeriodText());
    // The tax ID and taxpayer type lines show only for a company declaring zero.
    taxId_->parentWidget()->setVisible(zero);
    taxType_->parentWidget()->setVisible(zero);
    // Statements go out only with a declaration from the books.
    statementPeriod_->parentWidget()->setVisible(!zero && in && !statementPeriod_->text().isEmpty());
    // Out of period the card's subtitle is the period hint: the note does not say it again.
    taxNote_->setVisible(in);
    if (!in)
        setNote(taxNote_, QString(), false);
    else if (zero)
        setNote(taxNote_, QStringLiteral("零申报无需上传财务报表；将自动完成账号校验与清册申报。"), false);
    else
        setNote(taxNote_,
                QStringLiteral("一键申报将从本地账本现场计算利润表/资产负债表/现金流量表并提交（无需先导出上传）。"
                               "下方上传 Excel 仅为可选兜底。"),
                false);
    // Report rows are indexed in the same order as kDeclareReportTypes and the model's reports().
    for (size_t i = 0; i < kDeclareReportTypes.size(); ++i) {
        const auto& file = model_->reports()[i];
        // A report counts as uploaded only when one is stored and its path is not blank. Otherwise
        // the row reads "未上传" with no clear button, and upload keeps its first label.
        const bool uploaded = file && !isBlank(file->file_path);
        ReportRowWidgets& w = reportRows_[i];
        // Zero declarations need no statements, so every report row is hidden for them.
        w.name->parentWidget()->setVisible(!zero);
        w.name->setFullText(uploaded ? qs(file->file_name) : QStringLiteral("未上传"));
        w.clear->setVisible(uploaded);
        w.upload->setLabel(uploaded ? QStringLiteral("更换") : QStringLiteral("上传"));
    }
    declareButton_->setLabel(!in ? QStringLiteral("本属期不可申报企税")
                                 : zero ? QStringLiteral("一键申报") : QStringLiteral("从账本一键申报"));
    // zero is captured when the action is set, so the goal matches the label shown: "tax_zero" for
    // a zero declaration and "tax_flow" for one from the books.
    setAction(declareButton_, in && !model_->busy(), [this, zero] {
        if (zero) model_->runDeclare(QStringLiteral("tax_zero"), QStringLiteral("企税零申报"));
        else model_->runDeclare(QStringLiteral("tax_flow"), QStringLiteral("企税正常申报"));
    });
}

// ---- IIT ----

QWidget* DeclarePage::buildIitBody() {
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(10);
    // Both IIT forms are built once. updateIitBody shows the zero form or the roster form by the
    // company's kind.
    zeroIit_ = new QWidget(body);
    auto* zero = new QVBoxLayout(zeroIit_);
    zero->setContentsMargins(0, 0, 0, 0);
    zero->setSpacing(10);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    addPersonButton_ = makeButton(QStringLiteral("添加人员"), MacButtonStyle::secondary, zeroIit_);
    loadArchiveButton_ = makeButton(QStringLiteral("加载零申报人员"), MacButtonStyle::secondary, zeroIit_);
    row->addWidget(addPersonButton_);
    row->addWidget(loadArchiveButton_);
    row->addStretch();
    zero->addLayout(row);
    zero->addWidget(buildZeroIitBody(zeroIit_));
    partnersBox_ = buildPartnersBody(zeroIit_);
    zero->addWidget(partnersBox_);
    layout->addWidget(zeroIit_);
    normalIit_ = buildNormalIitBody(body);
    layout->addWidget(normalIit_);
    return body;
}

QWidget* DeclarePage::buildZeroIitBody(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(note(QStringLiteral("法人信息保存在本机，下次自动带出；可修改后点「保存到本地」。申报时会同步服务端。"), box));
    struct Field {
        const char* label;
        const char* hint;
        QString LegalPersonFields::*member;
    };
    const Field fields[] = {{"法人姓名", "", &LegalPersonFields::name},
                            {"证件号码", "居民身份证", &LegalPersonFields::idNo},
                            {"联系电话", "", &LegalPersonFields::mobile},
                            {"任职受雇日期", "YYYY-MM-DD", &LegalPersonFields::hireDate}};
    // legalField() indexes these fields by the PersonFormField value, so this order (name, ID,
    // phone, date) must follow that enum.
    for (int i = 0; i < 4; ++i) {
        auto* f = new MacTextField(QString::fromUtf8(fields[i].label), QString::fromUtf8(fields[i].hint), false, box);
        const auto member = fields[i].member;
        // textEdited fires only on user edits, not on setText, so typing writes through the member
        // pointer into the model's editable values, and fillLegalFields does not echo back into
        // the model.
        connect(f->lineEdit(), &QLineEdit::textEdited, this,
                [this, member](const QString& t) { model_->editableLegal().*member = t; });
        legalFields_[i] = f;
        layout->addWidget(legalRefusals_.add(static_cast<size_t>(i), f, box));
    }
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    saveLegalButton_ = makeButton(QStringLiteral("保存到本地"), MacButtonStyle::secondary, box);
    clearLegalButton_ = makeButton(QStringLiteral("清除"), MacButtonStyle::secondary, box);
    zeroSubmit_ = makeButton(QString(), MacButtonStyle::primary, box);
    row->addWidget(saveLegalButton_);
    row->addWidget(clearLegalButton_);
    row->addStretch();
    row->addWidget(zeroSubmit_);
    layout->addLayout(row);
    return box;
}

MacTextField* DeclarePage::legalField(PersonFormField field) const {
    return static_cast<MacTextField*>(legalFields_[static_cast<size_t>(field)]);
}

void DeclarePage::fillLegalFields() {
    const LegalPersonFields& l = model_->legal();
    // The order must match legalFields_.
    const QString values[] = {l.name, l.idNo, l.mobile, l.hireDate};
    for (int i = 0; i < 4; ++i)
        if (auto* f = static_cast<MacTextField*>(legalFields_[i]); f && f->text() != values[i]) {
            f->setText(values[i]);
            legalRefusals_.hideAll();  // a refusal of values no longer shown
        }
}

QWidget* DeclarePage::buildPartnersBody(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(textLabel(QStringLiteral("合伙企业股东"), 14, QFont::DemiBold, {}, box));
    layout->addWidget(note(QStringLiteral("股东保存在本机，可随时添加、修改、删除；「同步服务端」仅在申报前需要。"), box));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    addPartnerButton_ = makeButton(QStringLiteral("添加股东"), MacButtonStyle::secondary, box);
    syncPartnersButton_ = makeButton(QStringLiteral("同步服务端"), MacButtonStyle::secondary, box);
    partnerCount_ = textLabel(QString(), 12, QFont::Normal, kSecondary, box);
    row->addWidget(addPartnerButton_);
    row->addWidget(syncPartnersButton_);
    row->addStretch();
    row->addWidget(partnerCount_);
    layout->addLayout(row);
    noPartners_ = emptyBox(QStringLiteral("暂无股东"), 72, box);
    layout->addWidget(noPartners_);
    partnerList_ = new QWidget(box);
    partnerListLayout_ = new QVBoxLayout(partnerList_);
    partnerListLayout_->setContentsMargins(0, 0, 0, 0);
    partnerListLayout_->setSpacing(8);
    layout->addWidget(partnerList_);
    return box;
}

QWidget* DeclarePage::buildNormalIitBody(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The note and warning above the roster are refreshed each update; the warning stays hidden
    // while no ID is missing.
    rosterNote_ = note(QString(), box);
    layout->addWidget(rosterNote_);
    rosterWarning_ = page_kit::errorLine(box);
    layout->addWidget(rosterWarning_);
    auto* row = new QHBoxLayout;
    syncRosterButton_ = makeButton(QStringLiteral("从工资表同步"), MacButtonStyle::secondary, box);
    rosterCount_ = textLabel(QString(), 12, QFont::Normal, kSecondary, box);
    row->addWidget(syncRosterButton_);
    row->addStretch();
    row->addWidget(rosterCount_);
    layout->addLayout(row);
    noRoster_ = emptyBox(QStringLiteral("暂无人员。请先「从工资表同步」。"), 140, box);
    layout->addWidget(noRoster_);
    rosterModel_->setColumnCount(kRosterColumnCount);
    // Headers take their captions and alignment from kRosterColumns; updateRoster gives cells the
    // same alignment.
    for (int c = 0; c < kRosterColumnCount; ++c) {
        auto* h = new QStandardItem(QString::fromUtf8(kRosterColumns[c].header));
        h->setTextAlignment((kRosterColumns[c].right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        rosterModel_->setHorizontalHeaderItem(c, h);
    }
    rosterTable_ = new StickyHeaderTable(box);
    rosterTable_->setModel(rosterModel_);
    // Columns are fitted now for the headers and again whenever the text size changes.
    fitDeclareRosterColumns(rosterTable_);
    page_kit::onTextScaleChange(rosterTable_, [t = rosterTable_] { fitDeclareRosterColumns(t); });
    // The table keeps a 1100-pixel minimum width and a fixed 320-pixel height; texts stay on one
    // line and are cut at the right rather than wrapped.
    rosterTable_->setMinWidth(1100);
    rosterTable_->setFixedHeight(320);
    rosterTable_->view()->setTextElideMode(Qt::ElideRight);
    rosterTable_->view()->setWordWrap(false);
    layout->addWidget(rosterTable_);
    normalSubmit_ = makeButton(QString(), MacButtonStyle::primary, box, 40);
    normalSubmit_->setExpand(true);
    layout->addWidget(normalSubmit_);
    return box;
}

void DeclarePage::updateIitBody() {
    const bool busy = model_->busy();
    const bool zero = model_->zeroCompany();
    zeroIit_->setVisible(zero);
    normalIit_->setVisible(!zero);
    if (zero) {
        // A new person starts with the dialog's default role.
        setAction(addPersonButton_, !busy, [this] { addPerson(); });
        setAction(loadArchiveButton_, !busy, [this] { model_->loadZeroPersonArchive(); });
        // The legal person's values are refused beside their fields before the model sees them.
        const auto legalPasses = [this] {
            return legalRefusals_.passes(checkPersonForm(model_->legal(), PersonFormKind::pageLegal));
        };
        setAction(saveLegalButton_, !busy, [this, legalPasses] {
            if (legalPasses()) model_->saveLegalPerson();
        });
        setAction(clearLegalButton_, !busy, [this] { model_->clearLegalLocal(); });
        zeroSubmit_->setLabel(model_->iitSubmitLabel());
        setAction(zeroSubmit_, !busy, [this, legalPasses] {
            if (legalPasses()) model_->submitIit();
        });
        // The partner list appears only for partnerships and is updated only while shown.
        partnersBox_->setVisible(model_->company()->isPartnership());
        if (model_->company()->isPartnership()) updatePartners();
        return;
    }
    // Rows whose ID fails isMissingIdNumber are counted. Three such rows give "有 3
    // 人缺证件号，申报前请补全（可删后手动重加）。", and none hides the warning.
    int missing = 0;
    for (const IitEmployeeRow& r : model_->roster())
        if (isMissingIdNumber(r.zzhm)) ++missing;
    setText(rosterNote_, QStringLiteral("属期 ") + qs(model_->period()) +
                             QStringLiteral(" · 从工资表同步人员与收入；同属期社保表自动合并专项扣除（养老/医疗/失业/公积金）。提交时一并上报。"));
    page_kit::showError(rosterWarning_, missing > 0 ? std::optional<QString>(QStringLiteral("有 %1 人缺证件号，申报前请补全（可删后手动重加）。").arg(missing))
                                                    : std::nullopt);
    setAction(syncRosterButton_, !busy, [this] { model_->syncEmployeesFromPayroll(); });
    setText(rosterCount_, QStringLiteral("共 %1 人").arg(model_->roster().size()));
    updateRoster();
    normalSubmit_->setLabel(model_->iitSubmitLabel());
    setAction(normalSubmit_, !busy, [this] { model_->submitIit(); });
}

void DeclarePage::updatePartners() {
    const bool busy = model_->busy();
    const auto& partners = model_->partners();
    // Adding from the partner box always opens the dialog as a partner.
    setAction(addPartnerButton_, !busy, [this] { addPerson(QStringLiteral("partner")); });
    setAction(syncPartnersButton_, !busy, [this] { model_->savePartners(); });
    setText(partnerCount_, QStringLiteral("共 %1 人").arg(partners.size()));
    noPartners_->setVisible(partners.empty());
    partnerList_->setVisible(!partners.empty());
    // The lines are rebuilt only when the list, the busy state or the number of lines changed. The
    // busy state matters because it is baked into each line's button actions.
    if (samePartners(partners, shownPartners_) && busy == partnersBusy_ && partnerListLayout_->count() == static_cast<int>(partners.size()))
        return;
    // The lines hold no input: a changed list is laid out again.
    shownPartners_ = partners;
    partnersBusy_ = busy;
    clearLayout(partnerListLayout_);
    for (int i = 0; i < static_cast<int>(partners.size()); ++i) {
        const DeclarePartnerItem& p = partners[static_cast<size_t>(i)];
        auto* line = new QFrame(partnerList_);
        line->setProperty("card", true);
        auto* l = new QHBoxLayout(line);
        l->setContentsMargins(12, 4, 6, 4);
        QString text = qs(p.name) + QStringLiteral(" · ") + qs(p.sfz);
        if (!p.phone.empty()) text += QStringLiteral(" · ") + qs(p.phone);
        auto* t = new ElidedLine(text, line);
        t->setObjectName(QStringLiteral("partnerLine"));
        l->addWidget(t, 1);
        auto* edit = makeButton(QStringLiteral("改"), MacButtonStyle::plain, line, 28);
        // Edit captures a copy of the partner, which becomes the dialog's editing value and the
        // key for the model's save.
        setAction(edit, !busy, [this, p] { addPerson(QStringLiteral("partner"), p); });
        auto* drop = makeButton(QStringLiteral("删"), MacButtonStyle::plain, line, 28);
        // Delete captures the position at layout time. Any change to the list lays the lines out
        // again, so positions stay current.
        setAction(drop, !busy, [this, i] { model_->deletePartner(i); });
        l->addWidget(edit);
        l->addWidget(drop);
        partnerListLayout_->addWidget(line);
    }
}

void DeclarePage::updateRoster() {
    const auto& roster = model_->roster();
    const bool busy = model_->busy();
    noRoster_->setVisible(roster.empty());
    rosterTable_->setVisible(!roster.empty());
    std::vector<QStringList> cells;
    cells.reserve(roster.size());
    // The cells are built first so an unchanged roster leaves the model, the buttons and the
    // column widths alone.
    for (size_t i = 0; i < roster.size(); ++i) cells.push_back(rosterCells(i, roster[i]));
    if (cells != shownRoster_) {
        shownRoster_ = cells;
        // Removing the rows also removes their index widgets, so each rebuild starts with no stale
        // delete buttons.
        rosterModel_->removeRows(0, rosterModel_->rowCount());
        for (const QStringList& row : cells) {
            QList<QStandardItem*> items;
            for (int c = 0; c < kRosterColumnCount; ++c) {
                auto* item = new QStandardItem(row[c]);
                item->setEditable(false);
                item->setTextAlignment((kRosterColumns[c].right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
                items << item;
            }
            rosterModel_->appendRow(items);
        }
        // Each row's last column gets its own delete button as an index widget over the empty
        // cell.
        for (int i = 0; i < static_cast<int>(roster.size()); ++i)
            rosterTable_->view()->setIndexWidget(rosterModel_->index(i, kRosterColumnCount - 1),
                                                 makeButton(QStringLiteral("删"), MacButtonStyle::plain, nullptr, 26));
        // Refitted only after a change, since widths depend on the longest cell texts.
        fitDeclareRosterColumns(rosterTable_);
    }
    // Actions are reset on every update, even with unchanged cells, because the busy state can
    // change without the roster changing.
    for (int i = 0; i < static_cast<int>(roster.size()); ++i)
        if (auto* drop = qobject_cast<MacButton*>(rosterTable_->view()->indexWidget(rosterModel_->index(i, kRosterColumnCount - 1))))
            setAction(drop, !busy, [this, i] { model_->deleteRosterRow(i); });
}

// ---- dialogs ----

void DeclarePage::showProgress(const QString& text) {
    // Any dialog still open from an earlier run is closed first, so only one progress dialog
    // exists at a time.
    hideProgress();
    auto* dialog = new DeclareProgressDialog(text, this);
    progress_ = dialog;
    // Window-modal and opened without blocking: the page keeps updating underneath while the
    // dialog blocks input to its window.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
}

void DeclarePage::hideProgress() {
    if (!progress_) return;
    // finish() is the only way past the dialog's close refusal. The pointer is cleared so
    // rebuild() and the next showProgress do not close it twice.
    progress_->finish();
    progress_->deleteLater();
    progress_ = nullptr;
}

QCoro::Task<void> DeclarePage::pickReport(int typeIndex) {
    QPointer<DeclarePage> self(this);
    std::optional<PickedLocalFile> picked;
    try {
        auto pick = pickLocalFile(QStringLiteral("选择报表"));
        // A failing picker is reported as a toast. A cancelled pick yields no file and ends
        // quietly.
        picked = co_await std::move(pick);
    } catch (...) {
        if (self) showTopToast(this, page_kit::failureText(std::current_exception()));
        co_return;
    }
    // The page may be gone after the picker, so it is checked before the model is used.
    if (!self || !picked) co_return;
    auto reg = model_->registerReport(typeIndex, picked->bytes, picked->name);
    co_await std::move(reg);
}

QCoro::Task<void> DeclarePage::addPerson(QString initialRole, std::optional<DeclarePartnerItem> editing) {
    if (!model_->company()) co_return;
    QPointer<DeclarePage> self(this);
    // The dialog gets the company's kind, the role to start with, the partner being edited and the
    // saved legal defaults.
    auto* dialog = new PersonDialog(model_->company()->isPartnership(), initialRole, editing, model_->legalDefaults(), this);
    // The whole partner list is checked before the dialog closes: a refusal keeps everything typed.
    dialog->setPersonCheck([model = QPointer<DeclarePageModel>(model_), editing](const QString& role,
                                                                               const LegalPersonFields& f) {
        // The model checks the values against the whole partner list, with the edited entry, while
        // the dialog is still open, so a refusal keeps what was typed. If the model is gone, the
        // dialog is not refused.
        return model ? model->personRefusal(role, f, editing) : std::nullopt;
    });
    person_ = dialog;
    QPointer<PersonDialog> guard(dialog);
    auto wait = awaitDialog(dialog);
    const int result = co_await std::move(wait);
    // Either the page or the dialog may be deleted while it is open; each is checked before use.
    if (!self) co_return;
    if (!guard) co_return;
    // Role and values are read before deleteLater, because nothing may touch the dialog after its
    // deletion is scheduled.
    const QString role = guard->role();
    const LegalPersonFields fields = guard->fields();
    guard->deleteLater();
    // Only an accepted dialog is saved, with the role chosen and the partner being edited, so that
    // an edit replaces its entry.
    if (result != QDialog::Accepted) co_return;
    auto save = model_->savePerson(role, fields, editing);
    co_await std::move(save);
}

QCoro::Task<void> DeclarePage::openBindXphoneDialog() {
    if (!model_->company()) co_return;
    QPointer<DeclarePage> self(this);
    QPointer<DeclarePageModel> model(model_);
    const DeclareDeps& d = model_->deps();
    // The dialog starts from the model's last known status, and each status it receives is written
    // back through setXphone while the model exists.
    auto* dialog = new XphoneBindDialog(model_->company()->tax_id, d.declare, model_->xphone(),
                                        [model](const DeclareXphoneStatus& s) {
                                            if (model) model->setXphone(s);
                                        },
                                        d.xphoneTick, d.xphonePoll, this);
    xphone_ = dialog;
    QPointer<XphoneBindDialog> guard(dialog);
    auto wait = awaitDialog(dialog);
    co_await std::move(wait);
    // The dialog is deleted whether or not the page survives. The page is checked only before the
    // model is asked again.
    if (guard) guard->deleteLater();
    if (!self) co_return;
    // After the dialog closes, the number's status is read again so the status bar reflects the
    // final state.
    auto refresh = model_->refreshXphone();
    co_await std::move(refresh);
}

}  // namespace tavrino
