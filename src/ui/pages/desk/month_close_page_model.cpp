/*
 * Loads the close desk's figures and runs its month and year closes and reopens for the session's
 * company. load() reads the month preview, the year preview and the closed months through the
 * ledger worker under a NewestLoad and applies them together, then emits changed. Each action
 * copies the company's tax id and the period before any await, asks the confirmer or chooser when
 * one is set, sets busy, and hands a ledger operation and a message builder to
 * page_kit::runThenReload. The message builders also move the session's period.
 * MonthCloseActionEnd counts every finished load or action, and the static helpers turn the
 * figures into rows, chips and texts for the page.
 */
#include "ui/pages/desk/month_close_page.h"
#include "ui/pages/page_kit.h"

#include <QRegularExpression>

#include <algorithm>
#include <exception>

#include "session/app_session.h"
#include "session/ledger_worker.h"
#include "util/number_text.h"
#include "util/period_util.h"
#include "widgets/text_convert.h"

namespace tavrino {
namespace {

using page_kit::failureText;

// Two decimals; a value that rounds to zero is shown without a sign.
QString money(double v) {
    // The rounded value is compared with zero, so both 0.004 and -0.004 become 0.0 and print
    // without a sign; a plain -0.0 would keep its minus.
    const double r = round2(v);
    return qs(formatFixed2(r == 0 ? 0.0 : r));
}

// The year written in the first four characters of a period, when they are a number.
std::optional<int> leadingYear(const std::string& period) {
    // For example, "2024-03" gives 2024, while "24-03" or "ab12-03" gives nullopt because one of
    // the first four characters is not a digit.
    if (period.size() < 4) return std::nullopt;
    int y = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = period[i];
        if (c < '0' || c > '9') return std::nullopt;
        y = y * 10 + (c - '0');
    }
    return y;
}

// One worker run's results travel back as a single value, so the apply step replaces all three
// figures at the same time.
struct CloseSnapshot {
    MonthClosePreview month;
    YearClosePreview year;
    std::vector<PeriodCloseInfo> closed;
};

// Counts an action as ended when its coroutine leaves, on every path, while the model lives.
struct MonthCloseActionEnd {
    QPointer<MonthClosePageModel> model;
    std::function<void()> mark;
    // This runs when the coroutine frame is destroyed, whichever co_return was taken; the QPointer
    // check keeps mark, which touches the model through this, from running after the model is
    // deleted.
    ~MonthCloseActionEnd() {
        if (model && mark) mark();
    }
};

}  // namespace

// ---- MonthClosePageModel ----

MonthClosePageModel::MonthClosePageModel(MonthCloseDeps deps, QObject* parent) : QObject(parent), d_(deps) {}

const std::string& MonthClosePageModel::currentPeriod() const { return d_.session.period(); }

bool MonthClosePageModel::hasCompany() const { return d_.session.selectedCompany().has_value(); }

// Like setForceAudit, this emits changed only on a real change, so setting the same tab again does
// not redraw.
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

// Unlike the setters above, this always emits, which the month close relies on to show its cleared
// force tick.
void MonthClosePageModel::setBusy(bool busy) {
    busy_ = busy;
    emit changed();
}

QCoro::Task<void> MonthClosePageModel::load() {
    QPointer<MonthClosePageModel> self(this);
    MonthCloseActionEnd end{self, [this] { ++loadsEnded_; }};
    // Without a company the old figures are dropped, not kept, so the page cannot show another
    // company's numbers beside the refusal message.
    const std::optional<CompanyItem> company = d_.session.selectedCompany();
    if (!company) {
        monthPreview_.reset();
        yearPreview_.reset();
        closedMonths_.clear();
        loads_.refuse(QStringLiteral("请先选择企业"));
        emit changed();
        co_return;
    }
    // The tax id and period are copied by value into the worker lambda, so it reads the values of
    // this moment even if the session changes while it runs.
    const std::string taxId = company->tax_id;
    const std::string period = d_.session.period();
    // A failed load leaves the figures of the last one.
    auto run = loads_.run(
        this, d_.ledger,
        [taxId, period](LocalLedger& l) {
            CloseSnapshot s;
            s.month = l.previewMonthClose(taxId, period);
            s.year = l.previewYearClose(taxId, period);
            // Early in a year whose December is still open, a closed previous year stays on
            // the year tab, so that it can be reopened; and a previous year whose December is
            // closed but whose year close has not run is shown, so that it can be run.
            if (!s.year.yearClosed) {
                const std::optional<int> y = leadingYear(period);
                // Worked case: on period "2025-02" with 2025 not year-closed, the lambda reads the
                // preview for "2024-12". If 2024 is year-closed and 2025's December is open, or if
                // 2024's December is closed but its year close has not run, the tab shows 2024
                // instead of 2025. Without a four-digit year above 1900, the current year's
                // preview stays.
                if (y && *y > 1900) {
                    YearClosePreview previous = l.previewYearClose(taxId, std::to_string(*y - 1) + "-12");
                    const bool reopenable = previous.yearClosed && !s.year.decemberClosed;
                    const bool due = previous.decemberClosed && !previous.yearClosed;
                    if (reopenable || due) s.year = std::move(previous);
                }
            }
            s.closed = l.listClosedPeriods(taxId);
            return s;
        },
        [this](CloseSnapshot snap) {
            monthPreview_ = std::move(snap.month);
            yearPreview_ = std::move(snap.year);
            closedMonths_ = std::move(snap.closed);
        },
        [this] { emit changed(); });
    co_await std::move(run);
}

ConfirmRequest MonthClosePageModel::monthCloseQuestion(const std::string& period,
                                                      const std::optional<MonthClosePreview>& preview) {
    ConfirmRequest ask;
    ask.title = QStringLiteral("月末结账");
    QString depreciation;
    // The close posts its own depreciation and audits it with the close; the user confirms both here.
    if (preview && !preview->closed && !preview->depreciationDone && preview->depreciationDueCount > 0)
        depreciation = QStringLiteral("将先计提本月折旧 %1（%2 项资产），折旧凭证随结账一并审核。\n")
                           .arg(money(preview->depreciationDueAmount))
                           .arg(preview->depreciationDueCount);
    ask.message = QStringLiteral("确认对 %1 执行月末损益结转并结账？\n").arg(qs(PeriodUtil::monthLabel(period))) + depreciation +
                  QStringLiteral("将自动生成本月的损益结转凭证（损益科目有余额时），"
                                 "结账后本月凭证不可再增改，会计期间切至下月。");
    ask.confirmText = QStringLiteral("结账");
    ask.cancelText = QStringLiteral("取消");
    return ask;
}

ConfirmRequest MonthClosePageModel::yearCloseQuestion(const YearClosePreview& p) {
    ConfirmRequest ask;
    ask.title = QStringLiteral("年度结账");
    // With no next period in the preview, the year's number plus one gives it: year 2024 names
    // "2025-01".
    const QString next = p.nextYearFirstPeriod.empty() ? QString::number(p.year + 1) + QStringLiteral("-01")
                                                       : qs(p.nextYearFirstPeriod);
    ask.message = QStringLiteral("确认对 %1 年执行年度结账？\n将本年利润（%2 %3）%4 结转至 %5 %6，"
                                 "结转后本年利润余额为 0，科目余额滚入下年期初；会计期间切至 %7。")
                      .arg(p.year)
                      .arg(qs(p.profitClassId), qs(p.profitClassName), money(p.yearProfit), qs(p.targetClassId),
                           qs(p.targetClassName), next);
    ask.confirmText = QStringLiteral("年度结账");
    ask.cancelText = QStringLiteral("取消");
    return ask;
}

QCoro::Task<void> MonthClosePageModel::runMonthClose() {
    QPointer<MonthClosePageModel> self(this);
    MonthCloseActionEnd end{self, [this] { ++actionsEnded_; }};
    const std::optional<CompanyItem> company = d_.session.selectedCompany();
    if (!company) co_return;
    const std::string taxId = company->tax_id;
    const std::string period = d_.session.period();
    // The tick and the operator name are read before the confirmation await, so the close uses the
    // values in place when it was started, even if the tick changes while the question is open.
    const bool force = forceAudit_;
    const std::string op = page_kit::auditOperatorName(d_.auth);
    if (confirmer_) {
        auto ask = confirmer_(monthCloseQuestion(period, monthPreview_));
        const bool yes = co_await std::move(ask);
        // If the user declines or the model is gone, nothing runs, and forceAudit_ keeps its value
        // for the next try.
        if (!self || !yes) co_return;
    }
    // The tick answers this close only: the next month is audited or forced afresh.
    forceAudit_ = false;
    setBusy(true);
    auto run = page_kit::runThenReload(
        this, d_.ledger, [period, taxId, force, op](LocalLedger& l) { return l.runMonthClose(period, taxId, force, op); },
        [this, period](const ImportPostingResult& result) -> QString {
            QString text = qs(result.message);
            // The period moves only when the ledger's message contains one of the two completion
            // phrases. It moves from the period captured above, not from the session's current
            // one: closing "2024-03" moves it to "2024-04" and adds that to the toast.
            if (text.contains(QStringLiteral("已直接结账")) || text.contains(QStringLiteral("完成月结"))) {
                const std::string next = PeriodUtil::shift(period, 1);
                d_.session.setPeriod(next);
                text += QStringLiteral("；期间已切至 ") + qs(next);
            }
            return text;
        });
    // When the awaited run yields false, the coroutine ends here and busy is left as it is.
    if (!co_await std::move(run)) co_return;
    setBusy(false);
}

QCoro::Task<void> MonthClosePageModel::reopenMonths() {
    QPointer<MonthClosePageModel> self(this);
    MonthCloseActionEnd end{self, [this] { ++actionsEnded_; }};
    const std::optional<CompanyItem> company = d_.session.selectedCompany();
    if (!company) co_return;
    const std::string taxId = company->tax_id;
    // The cached closed months are used when there are any; the ledger is read only when the cache
    // is empty, and a read failure becomes a toast, not an exception.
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

    // The periods are compared as strings, which for zero-padded "YYYY-MM" periods puts the newest
    // first; stable_sort keeps equal periods in their order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const PeriodCloseInfo& a, const PeriodCloseInfo& b) { return a.period > b.period; });
    // The month on the desk when it is closed, else the latest closed month.
    const std::string current = d_.session.period();
    const bool currentListed = std::any_of(candidates.begin(), candidates.end(),
                                           [&](const PeriodCloseInfo& c) { return c.period == current; });
    // Worked case: on "2024-03", closed and listed, that month is ticked first; otherwise the
    // newest closed month, for example "2024-05", is.
    std::vector<std::string> preselected{monthPreview_ && monthPreview_->closed && currentListed
                                             ? current
                                             : candidates.front().period};
    // Without a chooser there is no way to pick months, so nothing is reopened.
    if (!chooser_) co_return;
    auto ask = chooser_(candidates, preselected);
    const std::optional<std::vector<std::string>> picked = co_await std::move(ask);
    if (!self) co_return;
    if (!picked || picked->empty()) co_return;

    // The picks are sorted ascending and duplicates dropped: {"2024-05","2024-03","2024-05"}
    // becomes {"2024-03","2024-05"}. The session then moves to "2024-03", the earliest, and the
    // toast reads "已反结账 2 个月（2024-03 至 2024-05）".
    std::vector<std::string> periods = *picked;
    std::sort(periods.begin(), periods.end());
    periods.erase(std::unique(periods.begin(), periods.end()), periods.end());
    setBusy(true);
    auto run = page_kit::runThenReload(
        this, d_.ledger, [taxId, periods](LocalLedger& l) { l.reopenPeriods(taxId, periods); },
        [this, &periods]() -> QString {
            const std::string& first = periods.front();
            d_.session.setPeriod(first);
            QString text = QStringLiteral("已反结账 %1 个月（").arg(periods.size()) + qs(first);
            if (periods.size() >= 2) text += QStringLiteral(" 至 ") + qs(periods.back());
            return text + QStringLiteral("）；期间已切至 ") + qs(first);
        },
        // Months reopened before a refusal stay reopened: show them as they are now.
        true);
    if (!co_await std::move(run)) co_return;
    setBusy(false);
}

QCoro::Task<void> MonthClosePageModel::runYearClose() {
    QPointer<MonthClosePageModel> self(this);
    MonthCloseActionEnd end{self, [this] { ++actionsEnded_; }};
    const std::optional<CompanyItem> company = d_.session.selectedCompany();
    if (!company) co_return;
    const std::string taxId = company->tax_id;
    // The preview is copied before the confirmation await, so a load that lands meanwhile does not
    // change which year is closed or which period is targeted.
    const std::optional<YearClosePreview> kept = yearPreview_;
    // The year the tab shows (after December's close the session is already in the next year).
    const std::string period = kept && !kept->decemberPeriod.empty() ? kept->decemberPeriod : d_.session.period();
    // Without a preview no question can be built, so the close runs unasked even when a confirmer
    // is set.
    if (confirmer_ && kept) {
        auto ask = confirmer_(yearCloseQuestion(*kept));
        const bool yes = co_await std::move(ask);
        if (!self || !yes) co_return;
    }
    setBusy(true);
    auto run = page_kit::runThenReload(
        this, d_.ledger, [period, taxId](LocalLedger& l) { return l.runYearClose(period, taxId); },
        [this, &kept](const ImportPostingResult& result) -> QString {
            std::string target;
            if (kept) target = !kept->nextYearFirstPeriod.empty() ? kept->nextYearFirstPeriod
                                                                  : std::to_string(kept->year + 1) + "-01";
            const QString text = qs(result.message);
            // A message with either phrase leaves the period alone. Otherwise the ledger's own
            // switch hint is removed and replaced by the period the session now has, so the toast
            // does not name two targets.
            if (!text.contains(QStringLiteral("年度已完成年度结账")) && !text.contains(QStringLiteral("请先完成")) &&
                !target.empty()) {
                d_.session.setPeriod(target);
                return withoutSwitchHint(text) + QStringLiteral("；期间已切至 ") + qs(target);
            }
            return text;
        });
    if (!co_await std::move(run)) co_return;
    setBusy(false);
}

QCoro::Task<void> MonthClosePageModel::reopenYear() {
    QPointer<MonthClosePageModel> self(this);
    MonthCloseActionEnd end{self, [this] { ++actionsEnded_; }};
    const std::optional<CompanyItem> company = d_.session.selectedCompany();
    // Without a year preview there is no year to reopen, so the action ends at once; the year and
    // its December are copied before the run.
    if (!company || !yearPreview_) co_return;
    const std::string taxId = company->tax_id;
    const int64_t year = yearPreview_->year;
    const std::string december = yearPreview_->decemberPeriod;
    setBusy(true);
    auto run = page_kit::runThenReload(
        this, d_.ledger, [taxId, year](LocalLedger& l) { l.reopenYearClose(taxId, year); },
        [this, &december]() -> QString {
            // The session goes back to the reopened year's December, for example "2024-12" after
            // reopening 2024.
            d_.session.setPeriod(december);
            return QStringLiteral("已反结账，年度结转凭证已作废；期间已切回 ") + qs(december);
        });
    if (!co_await std::move(run)) co_return;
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
    // Asset and depreciation rows appear only when the company has assets in use. The depreciation
    // text then has three cases: already posted, nothing due, or the count and amount the close
    // will post.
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
    // The first chip is always there and is strong only when the month is closed; the others are
    // added only when their fact holds.
    chips.push_back(p.closed ? CloseChip{QStringLiteral("已结账"), true} : CloseChip{QStringLiteral("未结账"), false});
    if (p.hasCarryVoucher) chips.push_back({QStringLiteral("已有结转凭证"), false});
    if (p.depreciationDone) chips.push_back({QStringLiteral("折旧已计提"), false});
    // The count chip is skipped at zero, so a company that has never closed a month shows no "已结 0
    // 月" chip.
    if (closedMonthCount > 0) chips.push_back({QStringLiteral("已结 %1 月").arg(closedMonthCount), false});
    return chips;
}

std::vector<CloseValueRow> MonthClosePageModel::yearRows(const YearClosePreview& p) {
    QString profit = qs(p.profitClassId) + QStringLiteral(" ") + qs(p.profitClassName) + QStringLiteral(" · ") +
                     money(p.yearProfit);
    // The sign test uses the rounded profit, so 0.004 gets no profit or loss suffix, matching its
    // "0.00" display.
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
    // With no preview, period "2024-03" gives "2024"; a period shorter than four characters is
    // returned whole.
    return qs(period.substr(0, std::min<size_t>(4, period.size())));
}

QString MonthClosePageModel::withoutSwitchHint(const QString& message) {
    // The pattern takes an optional "；", "请切换至", any spaces and the next run of non-space
    // characters. QString::remove drops every match, so "年度已结转；请切换至 2025-01" becomes "年度已结转".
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
    // Any stamp that is not exactly date, "T", time and an optional fraction is shown unchanged,
    // for example "2024-03-31 09:05:00" with a space.
    if (!m.hasMatch()) return text;
    return m.captured(1) + QStringLiteral(" ") + m.captured(2);
}

}  // namespace tavrino
