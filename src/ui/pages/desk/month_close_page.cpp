#include "ui/pages/desk/month_close_page.h"
#include "ui/pages/page_kit.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

#include "session/app_session.h"
#include "session/ledger_worker.h"
#include "theme/app_theme.h"
#include "theme/mac_palette.h"
#include "util/number_text.h"
#include "util/period_util.h"
#include "widgets/chip_button.h"
#include "widgets/focus_ring.h"
#include "widgets/loading_indicator.h"
#include "widgets/mac_button.h"
#include "widgets/status_chip.h"
#include "widgets/tick_box.h"
#include "widgets/top_toast.h"
#include "widgets/ui_prompter.h"

namespace tavrino {
namespace {

using page_kit::failureText;
using page_kit::clearLayout;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Two decimals; a value that rounds to zero is shown without a sign.
QString money(double v) {
    const double r = round2(v);
    return qs(formatFixed2(r == 0 ? 0.0 : r));
}

// The year written in the first four characters of a period, when they are a number.
std::optional<int> leadingYear(const std::string& period) {
    if (period.size() < 4) return std::nullopt;
    int y = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = period[i];
        if (c < '0' || c > '9') return std::nullopt;
        y = y * 10 + (c - '0');
    }
    return y;
}

struct CloseSnapshot {
    MonthClosePreview month;
    YearClosePreview year;
    std::vector<PeriodCloseInfo> closed;
};

// Counts an action as ended when its coroutine leaves, on every path, while the model lives.
struct ActionEnd {
    QPointer<MonthClosePageModel> model;
    std::function<void()> mark;
    ~ActionEnd() {
        if (model && mark) mark();
    }
};

QLabel* label(const QString& text, const QString& role, const QString& css, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    if (!role.isEmpty()) l->setProperty("macRole", role);
    if (!css.isEmpty()) l->setStyleSheet(css);
    return l;
}

}  // namespace

// ---- MonthClosePageModel ----

MonthClosePageModel::MonthClosePageModel(MonthCloseDeps deps, QObject* parent) : QObject(parent), d_(deps) {}

const std::string& MonthClosePageModel::currentPeriod() const { return d_.session.period(); }

bool MonthClosePageModel::hasCompany() const { return d_.session.selectedCompany().has_value(); }

void MonthClosePageModel::setTab(CloseTab tab) {
    if (tab_ == tab) return;
    tab_ = tab;
    emit changed();
}

void MonthClosePageModel::setForceAudit(bool on) {
    if (forceAudit_ == on) return;
    forceAudit_ = on;
    emit changed();
}

void MonthClosePageModel::setBusy(bool busy) {
    busy_ = busy;
    emit changed();
}

QCoro::Task<void> MonthClosePageModel::load() {
    QPointer<MonthClosePageModel> self(this);
    ActionEnd end{self, [this] { ++loadsEnded_; }};
    const int seq = ++loadSeq_;
    const std::optional<CompanyItem> company = d_.session.selectedCompany();
    if (!company) {
        loading_ = false;
        monthPreview_.reset();
        yearPreview_.reset();
        closedMonths_.clear();
        message_ = QStringLiteral("请先选择企业");
        emit changed();
        co_return;
    }
    loading_ = true;
    message_.reset();
    emit changed();

    const std::string taxId = company->tax_id;
    const std::string period = d_.session.period();
    std::optional<CloseSnapshot> snap;
    std::optional<QString> failure;
    try {
        auto read = d_.ledger.run([taxId, period](LocalLedger& l) {
            CloseSnapshot s;
            s.month = l.previewMonthClose(taxId, period);
            s.year = l.previewYearClose(taxId, period);
            // Early in a year whose December is still open, a closed previous year stays on
            // the year tab, so that it can be reopened; and a previous year whose December is
            // closed but whose year close has not run is shown, so that it can be run.
            if (!s.year.yearClosed) {
                const std::optional<int> y = leadingYear(period);
                if (y && *y > 1900) {
                    YearClosePreview previous = l.previewYearClose(taxId, std::to_string(*y - 1) + "-12");
                    const bool reopenable = previous.yearClosed && !s.year.decemberClosed;
                    const bool due = previous.decemberClosed && !previous.yearClosed;
                    if (reopenable || due) s.year = std::move(previous);
                }
            }
            s.closed = l.listClosedPeriods(taxId);
            return s;
        });
        snap = co_await std::move(read);
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    if (!self) co_return;
    if (seq != loadSeq_) co_return;  // a newer load owns the page now
    if (snap) {
        monthPreview_ = std::move(snap->month);
        yearPreview_ = std::move(snap->year);
        closedMonths_ = std::move(snap->closed);
    } else {
        message_ = failure;  // the figures of the last load stay
    }
    loading_ = false;
    emit changed();
}

ConfirmRequest MonthClosePageModel::monthCloseQuestion(const std::string& period) {
    ConfirmRequest ask;
    ask.title = QStringLiteral("月末结账");
    ask.message = QStringLiteral("确认对 %1 执行月末损益结转并结账？\n将自动生成本月的损益结转凭证（损益科目有余额时），"
                                 "结账后本月凭证不可再增改，会计期间切至下月。")
                      .arg(qs(PeriodUtil::monthLabel(period)));
    ask.confirmText = QStringLiteral("结账");
    ask.cancelText = QStringLiteral("取消");
    return ask;
}

QCoro::Task<void> MonthClosePageModel::runMonthClose() {
    QPointer<MonthClosePageModel> self(this);
    ActionEnd end{self, [this] { ++actionsEnded_; }};
    const std::optional<CompanyItem> company = d_.session.selectedCompany();
    if (!company) co_return;
    const std::string taxId = company->tax_id;
    const std::string period = d_.session.period();
    const bool force = forceAudit_;
    if (confirmer_) {
        auto ask = confirmer_(monthCloseQuestion(period));
        const bool yes = co_await std::move(ask);
        if (!self || !yes) co_return;
    }
    setBusy(true);
    bool reload = false;
    try {
        auto run = d_.ledger.run([period, taxId, force](LocalLedger& l) { return l.runMonthClose(period, taxId, force); });
        const ImportPostingResult result = co_await std::move(run);
        if (!self) co_return;
        QString text = qs(result.message);
        if (text.contains(QStringLiteral("已直接结账")) || text.contains(QStringLiteral("完成月结"))) {
            const std::string next = PeriodUtil::shift(period, 1);
            d_.session.setPeriod(next);
            text += QStringLiteral("；期间已切至 ") + qs(next);
        }
        emit toast(text);
        reload = true;
    } catch (...) {
        if (!self) co_return;
        emit toast(failureText(std::current_exception()));
    }
    if (reload) {
        auto again = load();
        co_await std::move(again);
        if (!self) co_return;
    }
    setBusy(false);
}

QCoro::Task<void> MonthClosePageModel::reopenMonths() {
    QPointer<MonthClosePageModel> self(this);
    ActionEnd end{self, [this] { ++actionsEnded_; }};
    const std::optional<CompanyItem> company = d_.session.selectedCompany();
    if (!company) co_return;
    const std::string taxId = company->tax_id;
    std::vector<PeriodCloseInfo> candidates = closedMonths_;
    if (candidates.empty()) {
        try {
            auto read = d_.ledger.run([taxId](LocalLedger& l) { return l.listClosedPeriods(taxId); });
            candidates = co_await std::move(read);
        } catch (...) {
            if (!self) co_return;
            emit toast(failureText(std::current_exception()));
            co_return;
        }
    }
    if (!self) co_return;
    if (candidates.empty()) {
        emit toast(QStringLiteral("没有已结账的月份可反结账"));
        co_return;
    }

    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const PeriodCloseInfo& a, const PeriodCloseInfo& b) { return a.period > b.period; });
    // The month on the desk when it is closed, else the latest closed month.
    const std::string current = d_.session.period();
    const bool currentListed = std::any_of(candidates.begin(), candidates.end(),
                                           [&](const PeriodCloseInfo& c) { return c.period == current; });
    std::vector<std::string> preselected{monthPreview_ && monthPreview_->closed && currentListed
                                             ? current
                                             : candidates.front().period};
    if (!chooser_) co_return;
    auto ask = chooser_(candidates, preselected);
    const std::optional<std::vector<std::string>> picked = co_await std::move(ask);
    if (!self) co_return;
    if (!picked || picked->empty()) co_return;

    std::vector<std::string> periods = *picked;
    std::sort(periods.begin(), periods.end());
    periods.erase(std::unique(periods.begin(), periods.end()), periods.end());
    setBusy(true);
    bool reload = false;
    try {
        auto run = d_.ledger.run([taxId, periods](LocalLedger& l) { l.reopenPeriods(taxId, periods); });
        co_await std::move(run);
        if (!self) co_return;
        const std::string& first = periods.front();
        d_.session.setPeriod(first);
        QString text = QStringLiteral("已反结账 %1 个月（").arg(periods.size()) + qs(first);
        if (periods.size() >= 2) text += QStringLiteral(" 至 ") + qs(periods.back());
        text += QStringLiteral("）；期间已切至 ") + qs(first);
        emit toast(text);
        reload = true;
    } catch (...) {
        if (!self) co_return;
        emit toast(failureText(std::current_exception()));
        // Months reopened before the refusal stay reopened: show them as they are now.
        reload = true;
    }
    if (reload) {
        auto again = load();
        co_await std::move(again);
        if (!self) co_return;
    }
    setBusy(false);
}

QCoro::Task<void> MonthClosePageModel::runYearClose() {
    QPointer<MonthClosePageModel> self(this);
    ActionEnd end{self, [this] { ++actionsEnded_; }};
    const std::optional<CompanyItem> company = d_.session.selectedCompany();
    if (!company) co_return;
    const std::string taxId = company->tax_id;
    const std::optional<YearClosePreview> kept = yearPreview_;
    const std::string period = d_.session.period();
    setBusy(true);
    bool reload = false;
    try {
        auto run = d_.ledger.run([period, taxId](LocalLedger& l) { return l.runYearClose(period, taxId); });
        const ImportPostingResult result = co_await std::move(run);
        if (!self) co_return;
        std::string target;
        if (kept) target = !kept->nextYearFirstPeriod.empty() ? kept->nextYearFirstPeriod
                                                              : std::to_string(kept->year + 1) + "-01";
        const QString text = qs(result.message);
        if (!text.contains(QStringLiteral("年度已完成年度结账")) && !text.contains(QStringLiteral("请先完成")) &&
            !target.empty()) {
            d_.session.setPeriod(target);
            emit toast(withoutSwitchHint(text) + QStringLiteral("；期间已切至 ") + qs(target));
        } else {
            emit toast(text);
        }
        reload = true;
    } catch (...) {
        if (!self) co_return;
        emit toast(failureText(std::current_exception()));
    }
    if (reload) {
        auto again = load();
        co_await std::move(again);
        if (!self) co_return;
    }
    setBusy(false);
}

QCoro::Task<void> MonthClosePageModel::reopenYear() {
    QPointer<MonthClosePageModel> self(this);
    ActionEnd end{self, [this] { ++actionsEnded_; }};
    const std::optional<CompanyItem> company = d_.session.selectedCompany();
    if (!company || !yearPreview_) co_return;
    const std::string taxId = company->tax_id;
    const int64_t year = yearPreview_->year;
    const std::string december = yearPreview_->decemberPeriod;
    setBusy(true);
    bool reload = false;
    try {
        auto run = d_.ledger.run([taxId, year](LocalLedger& l) { l.reopenYearClose(taxId, year); });
        co_await std::move(run);
        if (!self) co_return;
        d_.session.setPeriod(december);
        emit toast(QStringLiteral("已反结账，年度结转凭证已作废；期间已切回 ") + qs(december));
        reload = true;
    } catch (...) {
        if (!self) co_return;
        emit toast(failureText(std::current_exception()));
    }
    if (reload) {
        auto again = load();
        co_await std::move(again);
        if (!self) co_return;
    }
    setBusy(false);
}

std::vector<CloseValueRow> MonthClosePageModel::monthRows(const MonthClosePreview& p) {
    std::vector<CloseValueRow> rows{
        {QStringLiteral("本期凭证"), QString::number(p.voucherCount) + QStringLiteral(" 张")},
        {QStringLiteral("未审核"), QString::number(p.unauditedCount) + QStringLiteral(" 张")},
        {QStringLiteral("本期收入"), money(p.incomeTotal)},
        {QStringLiteral("本期费用"), money(p.expenseTotal)},
        {QStringLiteral("预计利润"), money(p.incomeTotal - p.expenseTotal)},
    };
    if (p.activeAssetCount > 0) {
        rows.push_back({QStringLiteral("在用资产"), QString::number(p.activeAssetCount) + QStringLiteral(" 项")});
        QString dep;
        if (p.depreciationDone) dep = QStringLiteral("已计提 ") + money(p.depreciationDueAmount);
        else if (p.depreciationDueCount < 1) dep = QStringLiteral("无应提（次月起提或已提足）");
        else
            dep = QStringLiteral("待计提 %1 项 / ").arg(p.depreciationDueCount) + money(p.depreciationDueAmount) +
                  QStringLiteral("（结账时自动生成）");
        rows.push_back({QStringLiteral("本期折旧"), dep});
    }
    return rows;
}

std::vector<CloseChip> MonthClosePageModel::monthChips(const MonthClosePreview& p, size_t closedMonthCount) {
    std::vector<CloseChip> chips;
    chips.push_back(p.closed ? CloseChip{QStringLiteral("已结账"), true} : CloseChip{QStringLiteral("未结账"), false});
    if (p.hasCarryVoucher) chips.push_back({QStringLiteral("已有结转凭证"), false});
    if (p.depreciationDone) chips.push_back({QStringLiteral("折旧已计提"), false});
    if (closedMonthCount > 0) chips.push_back({QStringLiteral("已结 %1 月").arg(closedMonthCount), false});
    return chips;
}

std::vector<CloseValueRow> MonthClosePageModel::yearRows(const YearClosePreview& p) {
    QString profit = qs(p.profitClassId) + QStringLiteral(" ") + qs(p.profitClassName) + QStringLiteral(" · ") +
                     money(p.yearProfit);
    const double rounded = round2(p.yearProfit);
    if (rounded > 0) profit += QStringLiteral("（盈利）");
    else if (rounded < 0) profit += QStringLiteral("（亏损）");
    return {
        {QStringLiteral("结账年度"), QString::number(p.year) + QStringLiteral(" 年")},
        {QStringLiteral("12 月期间"), qs(p.decemberPeriod)},
        {QStringLiteral("12 月状态"), p.decemberClosed ? QStringLiteral("已结账") : QStringLiteral("未结账")},
        {QStringLiteral("本年利润"), profit},
        {QStringLiteral("转入科目"), qs(p.targetClassId) + QStringLiteral(" ") + qs(p.targetClassName)},
        {QStringLiteral("下年首月"), qs(p.nextYearFirstPeriod)},
    };
}

std::vector<CloseChip> MonthClosePageModel::yearChips(const YearClosePreview& p) {
    std::vector<CloseChip> chips;
    chips.push_back(p.yearClosed ? CloseChip{QStringLiteral("已年结"), true} : CloseChip{QStringLiteral("未年结"), false});
    if (p.hasYearCloseVoucher) chips.push_back({QStringLiteral("已有年结凭证"), false});
    if (p.nextYearHasVouchers) chips.push_back({QStringLiteral("下年已有业务"), false});
    return chips;
}

QString MonthClosePageModel::yearHeadingYear(const std::optional<YearClosePreview>& p, const std::string& period) {
    if (p) return QString::number(p->year);
    return qs(period.substr(0, std::min<size_t>(4, period.size())));
}

QString MonthClosePageModel::withoutSwitchHint(const QString& message) {
    static const QRegularExpression hint(QStringLiteral("；?请切换至\\s*\\S*"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    QString out = message;
    out.remove(hint);
    return out;
}

QString MonthClosePageModel::closedAtText(const std::string& stamp) {
    static const QRegularExpression iso(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})T(\\d{2}:\\d{2}:\\d{2})(\\.\\d+)?$"));
    const QString text = qs(stamp);
    const QRegularExpressionMatch m = iso.match(text);
    if (!m.hasMatch()) return text;
    return m.captured(1) + QStringLiteral(" ") + m.captured(2);
}

// ---- ReopenMonthsDialog ----

ReopenMonthsDialog::ReopenMonthsDialog(const std::vector<PeriodCloseInfo>& newestFirst,
                                       const std::vector<std::string>& preselected, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("月度反结账"));
    const MacPalette& m = MacColors::of(parent);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* title = new QLabel(QStringLiteral("月度反结账"), this);
    title->setStyleSheet(
        QStringLiteral("font-size: 16px; font-weight: 600; color: %1;").arg(AppTheme::css(m.primaryLabel)));
    auto* note = new QLabel(QStringLiteral("可多选；将按从新到旧依次反结账，并作废对应结转/折旧凭证。"), this);
    note->setWordWrap(true);
    note->setFixedWidth(360);
    note->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(m.secondaryLabel)));
    layout->addWidget(title);
    layout->addWidget(note);

    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("reopenList"));
    list->setStyleSheet(QStringLiteral("#reopenList { background: transparent; }"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    for (const PeriodCloseInfo& c : newestFirst) {
        const QString detail = c.closedAt.empty() ? QString() : QStringLiteral("结账于 ") + MonthClosePageModel::closedAtText(c.closedAt);
        auto* tick = new TickBox(qs(c.period), detail, true, list);
        tick->setChecked(std::find(preselected.begin(), preselected.end(), c.period) != preselected.end());
        connect(tick, &QAbstractButton::toggled, this, [this] { refreshConfirm(); });
        rows->addWidget(tick);
        ticks_ << tick;
    }
    rows->addStretch();
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->setWidget(list);
    scroll->setFixedWidth(360);
    scroll->setFixedHeight(std::min(320, list->sizeHint().height()));
    layout->addWidget(scroll);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_ = new MacButton(QStringLiteral("取消"), MacButtonStyle::secondary, this);
    cancel_->setButtonHeight(36);
    cancel_->setOnPressed([this] { reject(); });
    confirm_ = new MacButton(QString(), MacButtonStyle::primary, this);
    confirm_->setButtonHeight(36);
    {
        // Room for two-digit counts, so that the caption never shifts or clips while ticking.
        QFont f = confirm_->font();
        f.setPixelSize(14);
        f.setWeight(QFont::DemiBold);
        confirm_->setMinimumWidth(QFontMetrics(f).horizontalAdvance(QStringLiteral("反结账 00 个月")) + 40);
    }
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    layout->addLayout(buttons);
    refreshConfirm();
    // Reopening voids vouchers: the dialog starts on the safe answer.
    cancel_->setFocus();
}

std::vector<std::string> ReopenMonthsDialog::selected() const {
    std::vector<std::string> out;
    for (QAbstractButton* t : ticks_)
        if (t->isChecked()) out.push_back(t->text().toStdString());
    return out;
}

void ReopenMonthsDialog::refreshConfirm() {
    const size_t n = selected().size();
    confirm_->setLabel(QStringLiteral("反结账 %1 个月").arg(n));
    confirm_->setOnPressed(n > 0 ? std::function<void()>([this] { accept(); }) : std::function<void()>());
}

// ---- MonthClosePage ----

namespace {

QWidget* chipStrip(QWidget* parent) {
    auto* strip = new QWidget(parent);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    return strip;
}

MacButton* wideButton(const QString& text, MacButtonStyle style, QWidget* parent) {
    auto* b = new MacButton(text, style, parent);
    b->setExpand(true);
    return b;
}

}  // namespace

MonthClosePage::MonthClosePage(MonthCloseDeps deps, QWidget* parent) : QWidget(parent), d_(deps) {
    setProperty("macRole", QStringLiteral("page"));
    model_ = new MonthClosePageModel(deps, this);
    model_->setMonthsChooser([this](std::vector<PeriodCloseInfo> newestFirst, std::vector<std::string> preselected) {
        return chooseMonths(std::move(newestFirst), std::move(preselected));
    });
    model_->setConfirmer([this](ConfirmRequest ask) { return UiPrompter::of(this).confirm(this, std::move(ask)); });

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    spinner_ = new LoadingIndicator(this);
    root->addWidget(spinner_, 1, Qt::AlignCenter);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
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
    connect(monthTab_, &QAbstractButton::clicked, model_, [m = model_] { m->setTab(CloseTab::month); });
    connect(yearTab_, &QAbstractButton::clicked, model_, [m = model_] { m->setTab(CloseTab::year); });
    tabs->addWidget(monthTab_);
    tabs->addWidget(yearTab_);
    tabs->addStretch();
    column->addLayout(tabs);

    message_ = label(QString(), QStringLiteral("secondary"), QString(), card_);
    message_->setWordWrap(true);
    column->addWidget(message_);

    auto heading = [](const QString& text, QWidget* parent) {
        return label(text, QString(), QStringLiteral("font-size: 18px; font-weight: 700;"), parent);
    };
    auto hint = [](QWidget* parent) {
        auto* l = label(QString(), QStringLiteral("hint"), QStringLiteral("font-size: 12px;"), parent);
        l->setWordWrap(true);
        return l;
    };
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
        forceBox_ = new TickBox(QStringLiteral("强制审核本期全部凭证后再结转"), QString(), false, monthBody_);
        connect(forceBox_, &QAbstractButton::toggled, model_, [m = model_](bool on) { m->setForceAudit(on); });
        body->addWidget(forceBox_);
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
        decemberNote_ = label(QString(), QStringLiteral("secondary"), QStringLiteral("font-size: 13px;"), yearBody_);
        decemberNote_->setWordWrap(true);
        body->addWidget(decemberNote_);
        reopenYear_ = wideButton(QStringLiteral("反结账"), MacButtonStyle::secondary, yearBody_);
        body->addWidget(reopenYear_);
        nextYearNote_ = label(QStringLiteral("下一年已有业务凭证，无法反结账。请先处理下年凭证后再试。"),
                              QStringLiteral("secondary"), QStringLiteral("font-size: 13px;"), yearBody_);
        nextYearNote_->setWordWrap(true);
        body->addWidget(nextYearNote_);
        yearClose_ = wideButton(QStringLiteral("执行年度利润结转并开启新年度"), MacButtonStyle::primary, yearBody_);
        body->addWidget(yearClose_);
        body->addWidget(refreshButton(yearBody_), 0, Qt::AlignLeft);
        yearFootnote_ = hint(yearBody_);
        body->addWidget(yearFootnote_);
    }
    column->addWidget(yearBody_);

    connect(model_, &MonthClosePageModel::changed, this, &MonthClosePage::refresh);
    connect(model_, &MonthClosePageModel::toast, this, [this](const QString& text) { showTopToast(this, text); });
    // The headings follow the session's period at once; the figures only after a reload.
    connect(&d_.session, &AppSession::changed, this, &MonthClosePage::refreshHeadings);
    refresh();

    // The first load runs once the page has been drawn.
    QTimer::singleShot(0, model_, [m = model_] { m->load(); });
}

QCoro::Task<std::optional<std::vector<std::string>>> MonthClosePage::chooseMonths(
    std::vector<PeriodCloseInfo> newestFirst, std::vector<std::string> preselected) {
    // A child of the page: closing the page closes the question, which then counts as cancelled.
    auto* dialog = new ReopenMonthsDialog(newestFirst, preselected, this);
    dialog_ = dialog;
    QPointer<ReopenMonthsDialog> guard(dialog);
    auto wait = awaitDialog(dialog);
    const int result = co_await std::move(wait);
    std::optional<std::vector<std::string>> picked;
    if (guard) {
        if (result == QDialog::Accepted) picked = guard->selected();
        guard->deleteLater();
    }
    co_return picked;
}

bool MonthClosePage::showsSpinner() const { return !spinner_->isHidden(); }

QWidget* MonthClosePage::tabBody(CloseTab tab) const { return tab == CloseTab::month ? monthBody_ : yearBody_; }

std::vector<CloseValueRow> MonthClosePage::shownRows() const {
    std::vector<CloseValueRow> out;
    QVBoxLayout* rows = model_->tab() == CloseTab::month ? monthRows_ : yearRows_;
    for (int i = 0; i < rows->count(); ++i) {
        // Rows are laid out afresh on every change; the ones in the layout are the ones shown.
        QWidget* w = rows->itemAt(i)->widget();
        if (!w) continue;
        auto* name = w->findChild<QLabel*>(QStringLiteral("rowLabel"));
        auto* value = w->findChild<QLabel*>(QStringLiteral("rowValue"));
        if (name && value) out.push_back({name->text(), value->text()});
    }
    return out;
}

QStringList MonthClosePage::shownChips() const {
    QStringList out;
    QWidget* strip = model_->tab() == CloseTab::month ? monthChips_ : yearChips_;
    if (strip->isHidden()) return out;
    QLayout* layout = strip->layout();
    for (int i = 0; i < layout->count(); ++i)
        if (auto* chip = qobject_cast<StatusChip*>(layout->itemAt(i)->widget())) out << chip->text();
    return out;
}

QStringList MonthClosePage::shownNotes() const {
    QStringList out;
    QWidget* body = tabBody(model_->tab());
    for (auto* l : body->findChildren<QLabel*>()) {
        if (l->isHidden() || l->objectName() == QStringLiteral("rowLabel") ||
            l->objectName() == QStringLiteral("rowValue") || l->text().isEmpty())
            continue;
        out << l->text();
    }
    return out;
}

void MonthClosePage::fillRows(QVBoxLayout* layout, const std::vector<CloseValueRow>& rows) {
    clearLayout(layout);
    for (const CloseValueRow& r : rows) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* name = label(r.label, QStringLiteral("hint"), QStringLiteral("font-size: 12px;"), row);
        name->setObjectName(QStringLiteral("rowLabel"));
        name->setFixedWidth(88);
        auto* value = label(r.value, QString(), QStringLiteral("font-size: 14px; font-weight: 600;"), row);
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
    auto* row = static_cast<QHBoxLayout*>(strip->layout());
    auto* name = label(firstLabel, QStringLiteral("hint"), QStringLiteral("font-size: 12px;"), strip);
    name->setObjectName(QStringLiteral("rowLabel"));
    name->setFixedWidth(88);
    row->addWidget(name);
    for (const CloseChip& c : chips) row->addWidget(new StatusChip(c.text, StatusChipTone::neutral, c.strong, strip));
    row->addStretch();
}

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
    spinner_->setVisible(loading);
    scroll_->setVisible(!loading);

    monthTab_->setSelected(m.tab() == CloseTab::month);
    yearTab_->setSelected(m.tab() == CloseTab::year);
    monthBody_->setVisible(m.tab() == CloseTab::month);
    yearBody_->setVisible(m.tab() == CloseTab::year);
    message_->setVisible(m.message().has_value());
    message_->setText(m.message().value_or(QString()));
    refreshHeadings();
    const bool busy = m.busy();

    // Month tab.
    const auto& month = m.monthPreview();
    fillRows(monthRows_, month ? MonthClosePageModel::monthRows(*month) : std::vector<CloseValueRow>{});
    monthChips_->setVisible(month.has_value());
    if (month) fillChips(monthChips_, MonthClosePageModel::monthChips(*month, m.closedMonths().size()), QStringLiteral("状态"));
    const bool monthClosed = month && month->closed;
    forceBox_->setVisible(month.has_value());
    forceBox_->setEnabled(month && !month->closed);
    {
        const QSignalBlocker block(forceBox_);
        forceBox_->setChecked(m.forceAudit());
    }
    monthClose_->setVisible(month && !monthClosed);
    monthClose_->setLoading(busy);
    monthClose_->setOnPressed([mm = model_] { mm->runMonthClose(); });
    reopenMonths_->setVisible(month && (!m.closedMonths().empty() || monthClosed));
    reopenMonths_->setLoading(busy);
    reopenMonths_->setOnPressed([mm = model_] { mm->reopenMonths(); });

    // Year tab.
    const auto& year = m.yearPreview();
    fillRows(yearRows_, year ? MonthClosePageModel::yearRows(*year) : std::vector<CloseValueRow>{});
    yearChips_->setVisible(year.has_value());
    if (year) fillChips(yearChips_, MonthClosePageModel::yearChips(*year), QStringLiteral("状态"));
    decemberNote_->setVisible(year && !year->decemberClosed);
    if (year)
        decemberNote_->setText(QStringLiteral("请先完成 ") + qs(year->decemberPeriod) +
                               QStringLiteral(" 的月末结转并结账，再执行年度结账。"));
    const bool yearClosed = year && year->yearClosed;
    reopenYear_->setVisible(yearClosed);
    reopenYear_->setLoading(busy);
    reopenYear_->setOnPressed(yearClosed && !year->nextYearHasVouchers ? std::function<void()>([mm = model_] { mm->reopenYear(); })
                                                                       : std::function<void()>());
    nextYearNote_->setVisible(yearClosed && year->nextYearHasVouchers);
    yearClose_->setVisible(year && !yearClosed);
    yearClose_->setLoading(busy);
    yearClose_->setOnPressed(year && year->decemberClosed ? std::function<void()>([mm = model_] { mm->runYearClose(); })
                                                          : std::function<void()>());
    yearFootnote_->setVisible(year.has_value());
    if (year) {
        yearFootnote_->setText(
            yearClosed ? QStringLiteral("反结账将作废「年度利润结转」凭证并恢复本年利润余额；期间切回 ") +
                             qs(year->decemberPeriod) + QStringLiteral("。")
                       : QStringLiteral("年度结账将生成「记」字凭证：将本年利润结转至利润分配-未分配利润，结转后本年利润余额为 "
                                        "0（科目余额滚入下年期初），完成后自动将会计期间切换为 ") +
                             qs(year->nextYearFirstPeriod) + QStringLiteral("。"));
    }
}

}  // namespace tavrino
