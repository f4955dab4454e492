/*
 * Builds the month-close page: a card with a month tab and a year tab, whose widgets are made once
 * in the constructor and repainted by refresh() from MonthClosePageModel's state on every changed
 * signal. The page only shows state and forwards presses: buttons call the model's actions, and
 * the model asks the user through the month chooser and confirmer the page hands it. Value rows
 * and status chips are rebuilt on each refresh, while shownRows, shownChips and shownNotes read
 * back from those widgets what is currently on screen.
 */
#include "ui/pages/desk/month_close_page.h"
#include "ui/pages/page_load.h"
#include "ui/pages/page_kit.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "session/app_session.h"
#include "widgets/chip_button.h"
#include "widgets/loading_indicator.h"
#include "widgets/mac_button.h"
#include "widgets/status_chip.h"
#include "widgets/tick_box.h"
#include "widgets/top_toast.h"
#include "widgets/ui_prompter.h"
#include "widgets/text_convert.h"

namespace tavrino {
namespace {

using page_kit::clearLayout;

}  // namespace

// ---- MonthClosePage ----

namespace {

// An empty strip whose QHBoxLayout fillChips later fills; it has no margins, so its leading label
// lines up with the value rows.
QWidget* chipStrip(QWidget* parent) {
    auto* strip = new QWidget(parent);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    return strip;
}

// A button that stretches to the card's width.
MacButton* wideButton(const QString& text, MacButtonStyle style, QWidget* parent) {
    auto* b = new MacButton(text, style, parent);
    b->setExpand(true);
    return b;
}

}  // namespace

MonthClosePage::MonthClosePage(MonthCloseDeps deps, QWidget* parent) : QWidget(parent), d_(deps) {
    setProperty("macRole", QStringLiteral("page"));
    model_ = new MonthClosePageModel(deps, this);
    // The model asks for months and confirmations through these callbacks, so it opens no dialog
    // itself; both use this page as parent and context.
    model_->setMonthsChooser([this](std::vector<PeriodCloseInfo> newestFirst, std::vector<std::string> preselected) {
        return chooseMonths(std::move(newestFirst), std::move(preselected));
    });
    model_->setConfirmer([this](ConfirmRequest ask) { return UiPrompter::of(this).confirm(this, std::move(ask)); });

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    spinner_ = new LoadingIndicator(this);
    // The spinner and the scroll area share the page, and refresh shows exactly one of them.
    root->addWidget(spinner_, 1, Qt::AlignCenter);

    scroll_ = page_kit::transparentScroll(this);
    auto* area = new QWidget(scroll_);
    auto* areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(24, 20, 24, 24);
    areaLayout->setSpacing(0);
    scroll_->setWidget(area);
    root->addWidget(scroll_, 1);

    card_ = new QFrame(area);
    card_->setProperty("card", true);
    card_->setMaximumWidth(640);
    card_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // At most 640 wide at the top left: the card takes the width first, the spacer the rest.
    auto* line = new QHBoxLayout;
    line->setSpacing(0);
    line->addWidget(card_, 1);
    line->addStretch(0);
    areaLayout->addLayout(line);
    areaLayout->addStretch(1);
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(22, 18, 22, 20);
    column->setSpacing(12);

    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(8);
    monthTab_ = new ChipButton(QStringLiteral("月末结转"), ChipLook::outlined, card_);
    yearTab_ = new ChipButton(QStringLiteral("年度结账"), ChipLook::outlined, card_);
    // model_ is the connection context, so these handlers go away with the model.
    connect(monthTab_, &QAbstractButton::clicked, model_, [m = model_] { m->setTab(CloseTab::month); });
    connect(yearTab_, &QAbstractButton::clicked, model_, [m = model_] { m->setTab(CloseTab::year); });
    tabs->addWidget(monthTab_);
    tabs->addWidget(yearTab_);
    tabs->addStretch();
    column->addLayout(tabs);

    message_ = new QLabel(card_);
    message_->setProperty("macRole", QStringLiteral("secondary"));
    message_->setWordWrap(true);
    column->addWidget(message_);

    auto heading = [](const QString& text, QWidget* parent) {
        return page_kit::textLabel(text, 18, QFont::Bold, QString(), parent);
    };
    auto hint = [](QWidget* parent) {
        auto* l = page_kit::textLabel(QString(), 12, QFont::Normal, QStringLiteral("hint"), parent);
        l->setWordWrap(true);
        return l;
    };
    // Each tab gets its own refresh button, and each reloads through the model.
    auto refreshButton = [this](QWidget* parent) {
        auto* b = new MacButton(QStringLiteral("刷新"), MacButtonStyle::plain, parent);
        b->setOnPressed([m = model_] { m->load(); });
        return b;
    };

    // Month tab.
    monthBody_ = new QWidget(card_);
    {
        auto* body = new QVBoxLayout(monthBody_);
        body->setContentsMargins(0, 4, 0, 0);
        body->setSpacing(10);
        body->addWidget(heading(QStringLiteral("月末结转"), monthBody_));
        monthSubtitle_ = hint(monthBody_);
        body->addWidget(monthSubtitle_);
        monthRows_ = new QVBoxLayout;
        monthRows_->setSpacing(8);
        body->addSpacing(2);
        body->addLayout(monthRows_);
        monthChips_ = chipStrip(monthBody_);
        body->addWidget(monthChips_);
        // Its toggle sets the model's flag; refresh writes the flag back with signals blocked.
        forceBox_ = new TickBox(QStringLiteral("强制审核本期全部凭证后再结转"), QString(), false, monthBody_);
        connect(forceBox_, &QAbstractButton::toggled, model_, [m = model_](bool on) { m->setForceAudit(on); });
        body->addWidget(forceBox_);
        orderNote_ = page_kit::textLabel(QString(), 13, QFont::Normal, QStringLiteral("secondary"), monthBody_);
        orderNote_->setWordWrap(true);
        body->addWidget(orderNote_);
        // Its press handler is set in refresh, where an earlier open month leaves it without one.
        monthClose_ = wideButton(QStringLiteral("执行月末损益结转并结账"), MacButtonStyle::primary, monthBody_);
        body->addWidget(monthClose_);
        reopenMonths_ = wideButton(QStringLiteral("反结账（可选多个月份）"), MacButtonStyle::secondary, monthBody_);
        body->addWidget(reopenMonths_);
        body->addWidget(refreshButton(monthBody_), 0, Qt::AlignLeft);
        auto* foot = hint(monthBody_);
        foot->setText(QStringLiteral("结账成功后会计期间自动切到次月。有固定资产时，结账前会按直线法自动计提本期折旧。"
                                     "反结账可多选月份，将同时撤销对应结转与折旧凭证。"));
        body->addWidget(foot);
    }
    column->addWidget(monthBody_);

    // Year tab.
    yearBody_ = new QWidget(card_);
    {
        auto* body = new QVBoxLayout(yearBody_);
        body->setContentsMargins(0, 4, 0, 0);
        body->setSpacing(10);
        body->addWidget(heading(QStringLiteral("年度结账"), yearBody_));
        yearSubtitle_ = hint(yearBody_);
        body->addWidget(yearSubtitle_);
        yearRows_ = new QVBoxLayout;
        yearRows_->setSpacing(8);
        body->addSpacing(2);
        body->addLayout(yearRows_);
        yearChips_ = chipStrip(yearBody_);
        body->addWidget(yearChips_);
        decemberNote_ = page_kit::textLabel(QString(), 13, QFont::Normal, QStringLiteral("secondary"), yearBody_);
        decemberNote_->setWordWrap(true);
        body->addWidget(decemberNote_);
        reopenYear_ = wideButton(QStringLiteral("反结账"), MacButtonStyle::secondary, yearBody_);
        body->addWidget(reopenYear_);
        // refresh shows this only for a closed year whose next year already has vouchers, which is
        // also when the reopen press does nothing.
        nextYearNote_ =
            page_kit::textLabel(QStringLiteral("下一年已有业务凭证，无法反结账。请先处理下年凭证后再试。"), 13,
                                QFont::Normal, QStringLiteral("secondary"), yearBody_);
        nextYearNote_->setWordWrap(true);
        body->addWidget(nextYearNote_);
        yearClose_ = wideButton(QStringLiteral("执行年度利润结转并开启新年度"), MacButtonStyle::primary, yearBody_);
        body->addWidget(yearClose_);
        body->addWidget(refreshButton(yearBody_), 0, Qt::AlignLeft);
        yearFootnote_ = hint(yearBody_);
        body->addWidget(yearFootnote_);
    }
    column->addWidget(yearBody_);

    // Every model change repaints the whole page.
    connect(model_, &MonthClosePageModel::changed, this, &MonthClosePage::refresh);
    connect(model_, &MonthClosePageModel::toast, this, [this](const QString& text) { showTopToast(this, text); });
    // The headings follow the session's period at once; the figures only after a reload.
    connect(&d_.session, &AppSession::changed, this, &MonthClosePage::refreshHeadings);
    page_kit::followBooks(model_, d_.ledger, &d_.session);
    refresh();

    // The first load runs once the page has been drawn.
    QTimer::singleShot(0, model_, [m = model_] { m->load(); });
}

// Shows the reopen dialog and answers with the chosen months, or none when the user cancels or the
// dialog is gone before it answers.
QCoro::Task<std::optional<std::vector<std::string>>> MonthClosePage::chooseMonths(
    std::vector<PeriodCloseInfo> newestFirst, std::vector<std::string> preselected) {
    // A child of the page: closing the page closes the question, which then counts as cancelled.
    auto* dialog = new ReopenMonthsDialog(newestFirst, preselected, this);
    dialog_ = dialog;
    QPointer<ReopenMonthsDialog> guard(dialog);
    auto wait = awaitDialog(dialog);
    const int result = co_await std::move(wait);
    std::optional<std::vector<std::string>> picked;
    // guard is null if the page, and with it the dialog, was destroyed during the wait; then
    // nothing is read and picked stays none.
    if (guard) {
        if (result == QDialog::Accepted) picked = guard->selected();
        // Deleted later, after selected() has been copied out.
        guard->deleteLater();
    }
    co_return picked;
}

// True while refresh last found the model loading.
bool MonthClosePage::showsSpinner() const { return !spinner_->isHidden(); }

QWidget* MonthClosePage::tabBody(CloseTab tab) const { return tab == CloseTab::month ? monthBody_ : yearBody_; }

// Reads back the current tab's rows from the widgets fillRows made, as pairs of label and value
// text.
std::vector<CloseValueRow> MonthClosePage::shownRows() const {
    std::vector<CloseValueRow> out;
    QVBoxLayout* rows = model_->tab() == CloseTab::month ? monthRows_ : yearRows_;
    for (int i = 0; i < rows->count(); ++i) {
        // Rows are laid out afresh on every change; the ones in the layout are the ones shown.
        QWidget* w = rows->itemAt(i)->widget();
        // Items that are not widgets are skipped.
        if (!w) continue;
        auto* name = w->findChild<QLabel*>(QStringLiteral("rowLabel"));
        auto* value = w->findChild<QLabel*>(QStringLiteral("rowValue"));
        // Only rows that have both named labels count.
        if (name && value) out.push_back({name->text(), value->text()});
    }
    return out;
}

QStringList MonthClosePage::shownChips() const {
    QStringList out;
    QWidget* strip = model_->tab() == CloseTab::month ? monthChips_ : yearChips_;
    // A hidden strip gives no chips, even if it still holds old ones.
    if (strip->isHidden()) return out;
    QLayout* layout = strip->layout();
    for (int i = 0; i < layout->count(); ++i)
        if (auto* chip = qobject_cast<StatusChip*>(layout->itemAt(i)->widget())) out << chip->text();
    return out;
}

QStringList MonthClosePage::shownNotes() const {
    QStringList out;
    QWidget* body = tabBody(model_->tab());
    // Collects every visible, non-empty label of the tab except row labels and values: headings,
    // subtitles and notes. The chip strip's leading label is also named rowLabel, so it is left
    // out too.
    for (auto* l : body->findChildren<QLabel*>()) {
        if (l->isHidden() || l->objectName() == QStringLiteral("rowLabel") ||
            l->objectName() == QStringLiteral("rowValue") || l->text().isEmpty())
            continue;
        out << l->text();
    }
    return out;
}

void MonthClosePage::fillRows(QVBoxLayout* layout, const std::vector<CloseValueRow>& rows) {
    // Old rows are removed first, so each call shows exactly the rows given; an empty vector
    // leaves the layout empty.
    clearLayout(layout);
    for (const CloseValueRow& r : rows) {
        // Made without a parent; adding it to the layout gives it one.
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* name = page_kit::textLabel(r.label, 12, QFont::Normal, QStringLiteral("hint"), row);
        name->setObjectName(QStringLiteral("rowLabel"));
        // The fixed 88 px label width matches the chip strip's label, so all values start in one
        // column.
        name->setFixedWidth(88);
        auto* value = page_kit::textLabel(r.value, 14, QFont::DemiBold, QString(), row);
        value->setObjectName(QStringLiteral("rowValue"));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Latin and CJK values differ in height: every row gets the same height, centred.
        name->setMinimumHeight(22);
        value->setMinimumHeight(22);
        line->addWidget(name, 0, Qt::AlignVCenter);
        line->addWidget(value, 1, Qt::AlignVCenter);
        layout->addWidget(row);
    }
}

void MonthClosePage::fillChips(QWidget* strip, const std::vector<CloseChip>& chips, const QString& firstLabel) {
    clearLayout(strip->layout());
    // The layout is the QHBoxLayout that chipStrip made, hence the static cast.
    auto* row = static_cast<QHBoxLayout*>(strip->layout());
    auto* name = page_kit::textLabel(firstLabel, 12, QFont::Normal, QStringLiteral("hint"), strip);
    name->setObjectName(QStringLiteral("rowLabel"));
    name->setFixedWidth(88);
    row->addWidget(name);
    // Every chip is neutral in tone, and each chip's strong flag comes from the model.
    for (const CloseChip& c : chips) row->addWidget(new StatusChip(c.text, StatusChipTone::neutral, c.strong, strip));
    row->addStretch();
}

// The headings read the model's current period and are refreshed on session changes as well as on
// every refresh.
void MonthClosePage::refreshHeadings() {
    const std::string& period = model_->currentPeriod();
    monthSubtitle_->setText(QStringLiteral("会计期间 ") + qs(period) +
                            QStringLiteral(" · 审核完成 →（如有）计提折旧 → 损益结转 → 结账"));
    yearSubtitle_->setText(QStringLiteral("会计年度 ") + MonthClosePageModel::yearHeadingYear(model_->yearPreview(), period) +
                           QStringLiteral(" · 12 月结账后 → 本年利润结转 → 开启新年度"));
}

void MonthClosePage::refresh() {
    const MonthClosePageModel& m = *model_;
    const bool loading = m.loading();
    // While loading, only the spinner shows; the card stays hidden until the load ends.
    spinner_->setVisible(loading);
    scroll_->setVisible(!loading);

    monthTab_->setSelected(m.tab() == CloseTab::month);
    yearTab_->setSelected(m.tab() == CloseTab::year);
    monthBody_->setVisible(m.tab() == CloseTab::month);
    yearBody_->setVisible(m.tab() == CloseTab::year);
    // The message shows only when the model has one; its text is wrapped with keepWordsWhole.
    message_->setVisible(m.message().has_value());
    message_->setText(keepWordsWhole(m.message().value_or(QString())));
    refreshHeadings();
    const bool busy = m.busy();

    // Month tab.
    const auto& month = m.monthPreview();
    // Without a month preview, the rows empty and the chip strip, the force box and the close
    // button hide.
    fillRows(monthRows_, month ? MonthClosePageModel::monthRows(*month) : std::vector<CloseValueRow>{});
    monthChips_->setVisible(month.has_value());
    if (month) fillChips(monthChips_, MonthClosePageModel::monthChips(*month, m.closedMonths().size()), QStringLiteral("状态"));
    const bool monthClosed = month && month->closed;
    forceBox_->setVisible(month.has_value());
    // The force box can be changed only while the month is open.
    forceBox_->setEnabled(month && !month->closed);
    {
        // Blocked so that writing the model's flag back does not emit toggled and call
        // setForceAudit again.
        const QSignalBlocker block(forceBox_);
        forceBox_->setChecked(m.forceAudit());
    }
    // Months close in order: while an earlier one is open the close is offered no press.
    const bool earlierOpen = month && !monthClosed && !month->earlierOpenPeriod.empty();
    orderNote_->setVisible(earlierOpen);
    if (earlierOpen)
        orderNote_->setText(keepWordsWhole(qs(month->orderRefusal) + QStringLiteral("。")));
    monthClose_->setVisible(month && !monthClosed);
    // Every action button shows loading while any model action is busy.
    monthClose_->setLoading(busy);
    // With an earlier month open, the button stays visible but gets an empty handler, so a press
    // does nothing while the note explains why.
    monthClose_->setOnPressed(earlierOpen ? std::function<void()>()
                                          : std::function<void()>([mm = model_] { mm->runMonthClose(); }));
    // Reopening is offered when any month is closed, including the current one.
    reopenMonths_->setVisible(month && (!m.closedMonths().empty() || monthClosed));
    reopenMonths_->setLoading(busy);
    reopenMonths_->setOnPressed([mm = model_] { mm->reopenMonths(); });

    // Year tab.
    const auto& year = m.yearPreview();
    fillRows(yearRows_, year ? MonthClosePageModel::yearRows(*year) : std::vector<CloseValueRow>{});
    yearChips_->setVisible(year.has_value());
    if (year) fillChips(yearChips_, MonthClosePageModel::yearChips(*year), QStringLiteral("状态"));
    // The December note shows while December is open; in that case the year close button also has
    // no handler.
    decemberNote_->setVisible(year && !year->decemberClosed);
    if (year)
        decemberNote_->setText(keepWordsWhole(QStringLiteral("请先完成 ") + qs(year->decemberPeriod) +
                                              QStringLiteral(" 的月末结转并结账，再执行年度结账。")));
    const bool yearClosed = year && year->yearClosed;
    reopenYear_->setVisible(yearClosed);
    reopenYear_->setLoading(busy);
    // A closed year can be reopened by a press only when the next year has no vouchers; otherwise
    // the next-year note shows instead.
    reopenYear_->setOnPressed(yearClosed && !year->nextYearHasVouchers ? std::function<void()>([mm = model_] { mm->reopenYear(); })
                                                                       : std::function<void()>());
    nextYearNote_->setVisible(yearClosed && year->nextYearHasVouchers);
    // The close button shows for any open year, but a press runs the year close only once December
    // is closed.
    yearClose_->setVisible(year && !yearClosed);
    yearClose_->setLoading(busy);
    yearClose_->setOnPressed(year && year->decemberClosed ? std::function<void()>([mm = model_] { mm->runYearClose(); })
                                                          : std::function<void()>());
    yearFootnote_->setVisible(year.has_value());
    if (year) {
        // For a closed year the footnote says what reopening undoes; for an open one, what the
        // year close will post and which period it moves to.
        yearFootnote_->setText(
            yearClosed ? QStringLiteral("反结账将作废「年度利润结转」凭证并恢复本年利润余额；期间切回 ") +
                             qs(year->decemberPeriod) + QStringLiteral("。")
                       : QStringLiteral("年度结账将生成「记」字凭证：将本年利润结转至利润分配-未分配利润，结转后本年利润余额为 "
                                        "0（科目余额滚入下年期初），完成后自动将会计期间切换为 ") +
                             qs(year->nextYearFirstPeriod) + QStringLiteral("。"));
    }
}

}  // namespace tavrino
