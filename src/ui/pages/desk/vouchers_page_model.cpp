/*
 * Keeps the voucher desk's state and runs its loads and actions, handing every ledger read or
 * write to the LedgerWorker and applying the answer back on the UI side. Each continuation first
 * checks a QPointer to the model. It then checks a sequence number taken before the await:
 * loadSeq_ guards the list, detailSeq_ the detail's voucher, and logSeq_ the audit log, so only
 * the newest request of each kind applies. An active range of several months is read in two steps,
 * its newest month first and then the whole range, with restPending_ set in between; that flag
 * holds back check-all and the batch actions. Actions check the tab and the selection, ask through
 * the prompter, write, then reload; replacing the list or the detail bumps listVersion_ or
 * detailVersion_ before changed() is emitted.
 */
#include <QTimer>

#include <algorithm>
#include <exception>
#include <limits>
#include <memory>
#include <unordered_set>
#include <tuple>
#include <utility>

#include "auth/auth_controller.h"
#include "local/local_ledger.h"
#include "platform/attachment_store.h"
#include "print/voucher_print.h"
#include "session/app_session.h"
#include "session/ledger_worker.h"
#include "session/voucher_print_settings.h"
#include "ui/pages/desk/vouchers_page.h"
#include "ui/pages/page_kit.h"
#include "ui/pages/page_load.h"
#include "util/period_util.h"
#include "util/text.h"
#include "widgets/ui_prompter.h"
#include "widgets/text_convert.h"

namespace tavrino {
namespace {

using page_kit::failureText;

// The operator of the newest audit row among one voucher's log rows (listed newest first).
std::string latestAuditor(const std::vector<AuditLogItem>& newestFirst) {
    // Returns at the first kVoucherAudit row, so with rows newest first it names the most recent
    // auditor; rows of other actions are skipped, and an empty name means no audit row was found.
    for (const AuditLogItem& row : newestFirst)
        if (row.action == audit_action::kVoucherAudit) return row.operator_name;
    return {};
}

// Counts an action as ended however it leaves, while the model exists.
struct VouchersActionEnd {
    // Guarded, because the counter lives inside the model: if the model was destroyed while the
    // coroutine was suspended, the destructor leaves the counter alone.
    QPointer<VouchersPageModel> model;
    int* counter;
    // A local of the coroutine frame, so this runs on every way out: a normal co_return, an early
    // return or an exception.
    ~VouchersActionEnd() {
        if (model) ++*counter;
    }
};

// One list read's outcome, built on the ledger's thread and handed back whole; the vouchers sit
// behind a shared pointer, so applying the list copies no element.
struct ListResult {
    std::shared_ptr<const std::vector<LocalVoucher>> vouchers;
    bool decided = false;               // whether this read chose the detail's voucher
    std::optional<LocalVoucher> shown;  // the voucher for the detail, with its lines
    // Whether `shown`'s month is closed, read in the same trip as its lines.
    bool shownMonthClosed = false;
    // Set only when the read threw; the other fields may then be partial, and load looks at
    // nothing else.
    std::optional<std::string> error;
};

// A list read on the ledger's thread, its failure kept as the result's error text.
template <class Fill>
ListResult guardedRead(Fill&& fill) {
    // Starts empty: decided false, no voucher shown, no error.
    ListResult r;
    try {
        fill(r);
    } catch (...) {
        // Any exception becomes text while still on the ledger's thread, so the awaited task does
        // not throw and load checks r.error instead of wrapping its co_await in try.
        r.error = page_kit::failureText(std::current_exception()).toStdString();
    }
    return r;
}

// Chooses the detail's voucher among the listed: the kept one while it is listed, else the first.
// Without `fallBack` nothing is chosen while the kept one, or any voucher, may still be listed
// by a later read.
void readShown(LocalLedger& l, ListResult& r, std::optional<int64_t> kept, bool fallBack) {
    // Points into r.vouchers, which outlives this function, until the copy into r.shown below.
    const LocalVoucher* shown = nullptr;
    for (const LocalVoucher& v : *r.vouchers)
        if (kept && v.id == *kept) shown = &v;
    // Traced cases without fallBack: kept 7 not in this month's list returns undecided, because
    // the whole range may still list 7; no kept voucher and an empty list also returns, because
    // later months may hold vouchers; no kept voucher and a non-empty list goes on to the first
    // row.
    if (!shown && !fallBack && (kept || r.vouchers->empty())) return;
    // The fallback is the top row of the list.
    if (!shown && !r.vouchers->empty()) shown = &r.vouchers->front();
    // With fallBack, an empty list still counts as decided, so applying it clears the detail.
    r.decided = true;
    if (!shown) return;
    r.shown = *shown;
    // The lines and the month's close are read in this same ledger trip, so the detail needs no
    // second read.
    r.shown->entries = l.listVoucherEntries(shown->id);
    r.shownMonthClosed = l.getPeriodClose(r.shown->tax_id, shown->period).closed;
}

}  // namespace

// The default opener calls openVoucherEditor with the context widget and subjects_ as they are
// when it runs; createManual and editSelected load the subjects before opening it, and
// setEditorOpener can replace it.
VouchersPageModel::VouchersPageModel(VouchersDeps deps, QWidget* context, QObject* parent)
    : QObject(parent), d_(deps), context_(context) {
    editor_ = [this](std::optional<LocalVoucher> voucher, std::string period, VoucherEditorDialog::SaveAction save) {
        return openVoucherEditor(context_, std::move(voucher), std::move(period), std::move(save), subjects_);
    };
    // On this first call monthsSet_ is false, so the months are set and rangeSet fires but no load
    // is scheduled; lastTaxIdSeen_ is still empty, so no company comparison is made.
    followSession();
    lastTaxIdSeen_ = currentTaxId();  // the first load below covers the company seen now
    // The first load runs after the first frame, and only while the page still exists.
    QTimer::singleShot(0, this, [this] { load(); });
}

bool VouchersPageModel::hasCompany() const { return d_.session.selectedCompany().has_value(); }

// None without a selected company; load turns that into the "请先选择企业" state.
std::optional<std::string> VouchersPageModel::currentTaxId() const {
    const auto& c = d_.session.selectedCompany();
    if (!c) return std::nullopt;
    return c->tax_id;
}

std::string VouchersPageModel::companyName() const {
    const auto& c = d_.session.selectedCompany();
    return c ? c->company_name : std::string();
}

// A set lookup, kept beside checked_ because a long list may have every row checked.
bool VouchersPageModel::isChecked(int64_t id) const {
    return checkedSet_.contains(id);
}

// ---- texts ----

QString VouchersPageModel::displayNo(const LocalVoucher& v) {
    // A voucher with no word and number 12 gives "记-12"; any stored word replaces "记".
    return qs(v.voucher_word.empty() ? std::string("记") : v.voucher_word) + QStringLiteral("-") +
           QString::number(v.voucher_no);
}

// "YYYY-MM-DDThh:mm:ss.fff" becomes "YYYY-MM-DD hh:mm:ss". Only the first T is replaced, and a
// stamp without "." is kept to its end.
QString VouchersPageModel::stampText(const std::string& stamp) {
    QString t = qs(stamp);
    const qsizetype tPos = t.indexOf(QLatin1Char('T'));
    if (tPos >= 0) t[tPos] = QLatin1Char(' ');
    const qsizetype dot = t.indexOf(QLatin1Char('.'));
    if (dot >= 0) t.truncate(dot);
    return t;
}

QString VouchersPageModel::deletedAtLabel(const LocalVoucher& v) {
    // A stamp of only whitespace counts as blank too.
    if (trim(v.deleted_at).empty()) return QStringLiteral("—");
    return stampText(v.deleted_at);
}

std::string VouchersPageModel::operatorName() const { return page_kit::auditOperatorName(&d_.auth); }

// The print settings choose the preparer name, given the signed-in operator's name.
std::string VouchersPageModel::printPreparer() const { return d_.printSettings.resolvePreparer(operatorName()); }

std::string VouchersPageModel::defaultPeriod() const {
    // normalize answers empty for a blank or unreadable month, which moves the choice on to the
    // next source.
    std::string p = PeriodUtil::normalize(ss(to_));
    if (p.empty()) p = PeriodUtil::normalize(ss(from_));
    if (p.empty()) p = PeriodUtil::currentMonth();
    return p;
}

// The count is the listed vouchers' number. The trash header shows no range, because the trash
// list is read without months.
QString VouchersPageModel::header() const {
    const auto& company = d_.session.selectedCompany();
    const QString count = QString::number(vouchers_->size());
    if (tab_ == VoucherTab::trash) {
        if (!company) return QStringLiteral("凭证回收站");
        return qs(company->company_name) + QStringLiteral(" · 回收站 ") + count + QStringLiteral(" 张（彻底删除不可恢复）");
    }
    if (!company) return QStringLiteral("本地凭证（请先选择企业）");
    QString out = qs(company->company_name) + QStringLiteral(" · ") + qs(PeriodUtil::rangeLabel(ss(from_), ss(to_)));
    // No total before the whole range is read.
    out += restPending_ ? QStringLiteral(" · 已列出 ") + count + QStringLiteral(" 张，其余月份读取中…")
                        : QStringLiteral(" · 共 ") + count + QStringLiteral(" 张");
    // The check count is shown only on the active tab's header.
    if (!checked_.empty()) out += QStringLiteral(" · 已选 ") + QString::number(checked_.size());
    return out;
}

QString VouchersPageModel::searchHint() const {
    return tab_ == VoucherTab::trash ? QStringLiteral("搜索回收站凭证号 / 摘要 / 期间")
                                     : QStringLiteral("搜索凭证号 / 摘要 / 日期");
}

QString VouchersPageModel::checkAllLabel() const {
    // Only listed vouchers are tested, so with an empty list the label always offers 全选.
    const bool all = !vouchers_->empty() && std::all_of(vouchers_->begin(), vouchers_->end(),
                                                       [this](const LocalVoucher& v) { return isChecked(v.id); });
    return all ? QStringLiteral("取消全选") : QStringLiteral("全选");
}

QString VouchersPageModel::batchPrintLabel() const {
    // With nothing checked, a batch covers the whole list after a confirmation (see
    // resolveBatchTargets).
    if (checked_.empty()) return QStringLiteral("批量打印");
    return QStringLiteral("打印已选(%1)").arg(checked_.size());
}

QString VouchersPageModel::batchExportLabel() const {
    if (checked_.empty()) return QStringLiteral("导出PDF");
    return QStringLiteral("导出已选(%1)").arg(checked_.size());
}

QString VouchersPageModel::emptyText() const {
    if (tab_ == VoucherTab::trash) return QStringLiteral("回收站为空");
    return QStringLiteral("暂无凭证\n可调整期间或搜索条件，或在「智能分录」入库");
}

// ---- following the session ----

void VouchersPageModel::followSession() {
    // A blank or unreadable session period falls back to the current month.
    std::string period = PeriodUtil::normalize(d_.session.period());
    if (period.empty()) period = PeriodUtil::currentMonth();
    bool reload = false;
    // The month fields are overwritten only on the first call or when the session's period really
    // moved, so a range the user typed survives other session notifications.
    if (!monthsSet_ || period != lastPeriodSeen_) {
        const bool wasSet = monthsSet_;
        from_ = to_ = qs(period);
        lastPeriodSeen_ = period;
        monthsSet_ = true;
        emit rangeSet();
        // Only a change after the first call reloads; the constructor schedules the first load
        // itself.
        reload = wasSet;
    }
    const std::optional<std::string> taxId = currentTaxId();
    // The outer optional stays empty until the constructor fills it, so the first call makes no
    // comparison; the inner nullopt stands for "no company".
    if (lastTaxIdSeen_ && *lastTaxIdSeen_ != taxId) reload = true;
    if (lastTaxIdSeen_) lastTaxIdSeen_ = taxId;
    // Deferred to the event loop with this as the timer's context, so the load does not run once
    // the model is gone.
    if (reload) QTimer::singleShot(0, this, [this] { load(); });
    emit changed();
}

// ---- loading ----

void VouchersPageModel::setRange(const QString& from, const QString& to) {
    // The months are stored unchecked; load reports a range it cannot expand.
    from_ = from;
    to_ = to;
    load();
}

QCoro::Task<void> VouchersPageModel::load() {
    QPointer<VouchersPageModel> self(this);
    VouchersActionEnd end{self, &loadsEnded_};
    // Taken before any await; every continuation below compares it with loadSeq_, so a later load,
    // setRange or tab switch makes this one's results drop.
    const int seq = ++loadSeq_;
    restPending_ = false;  // an older load's rest is dropped when it arrives

    const std::optional<std::string> taxId = currentTaxId();
    // Without a company everything is cleared, the checks included; bumping detailSeq_ also makes
    // a selection read still in flight drop its result.
    if (!taxId) {
        vouchers_ = std::make_shared<const std::vector<LocalVoucher>>();
        selected_.reset();
        wanted_.reset();
        ++detailSeq_;
        logs_.clear();
        ++listVersion_;
        ++detailVersion_;
        checked_.clear();
        checkedSet_.clear();
        loading_ = false;
        error_ = QStringLiteral("请先选择企业");
        emit changed();
        co_return;
    }
    // Copied, because tab_ may change while the reads are awaited.
    const VoucherTab tab = tab_;
    std::vector<std::string> months;
    if (tab == VoucherTab::active) {
        // Only the active tab uses the range; the trash read leaves months empty.
        months = PeriodUtil::expandRange(ss(from_), ss(to_));
        // An unreadable range keeps the old list on screen and shows only the error.
        if (months.empty()) {
            loading_ = false;
            error_ = QStringLiteral("请填写正确的起止年月（YYYY-MM）");
            emit changed();
            co_return;
        }
    }
    loading_ = true;
    error_.reset();
    emit changed();

    const std::string keyword = ss(search_);
    const std::string tax = *taxId;
    // The voucher the user last asked for; the read shows it again if it is still listed.
    const std::optional<int64_t> kept = wanted_;
    // A selection made after this point bumps detailSeq_ again, and its own read then wins over
    // this load's choice.
    const int detailSeq = ++detailSeq_;
    // A range of several months lists its newest month (the top of the list) at once and the
    // whole range when it has been read: a year's search finds many thousand vouchers.
    const bool inSteps = tab == VoucherTab::active && months.size() > 1;
    // A twelve-month range reads only its last month in the first step, then all twelve months in
    // the second.
    const std::vector<std::string> firstRead = inSteps ? std::vector<std::string>{months.back()} : months;
    // Made before it is awaited: g++ 12 may destroy temporaries built inside a co_await twice.
    auto read = d_.ledger.run([tab, firstRead, keyword, tax, kept, inSteps](LocalLedger& l) {
        return guardedRead([&](ListResult& r) {
            r.vouchers = tab == VoucherTab::trash
                             ? std::make_shared<const std::vector<LocalVoucher>>(l.listTrashedVouchers(tax, keyword))
                             : l.listVoucherHeads(tax, std::nullopt, firstRead, keyword);
            // A kept voucher of a later-read month is looked for in the whole list.
            readShown(l, r, kept, !inSteps);
        });
    });
    ListResult result = co_await std::move(read);
    if (!self) co_return;
    if (seq != loadSeq_) co_return;

    // A voucher selected while the list was read keeps the detail (its own read shows it).
    const auto applyShown = [this](ListResult& r, int readSeq) {
        if (!r.decided || readSeq != detailSeq_) return false;
        selected_ = std::move(r.shown);
        selectedMonthClosed_ = r.shownMonthClosed;
        // wanted_ follows what is shown, so the next load keeps the same voucher.
        wanted_ = selected_ ? std::optional<int64_t>(selected_->id) : std::nullopt;
        ++detailVersion_;
        return true;
    };
    loading_ = false;
    // loading_ was cleared first so the spinner stops; a failed read keeps the previous list.
    if (result.error) {
        error_ = qs(*result.error);
        emit changed();
        co_return;
    }
    // Checks on vouchers of the months still to come stay until the whole list is read.
    applyList(std::move(result.vouchers), !inSteps);
    bool decided = applyShown(result, detailSeq);
    if (!inSteps) {
        emit changed();
        // In one step the logs are awaited, so loadsEnded_ moves only after the log read too.
        auto logs = loadLogs();
        co_await std::move(logs);
        co_return;
    }
    // Between the steps the header says the remaining months are still being read, and
    // toggleCheckAll and the batch actions refuse.
    restPending_ = true;
    emit changed();
    // Not awaited: the logs are read while the whole range is still being read, and logSeq_ drops
    // them if something newer starts.
    if (decided) loadLogs();

    // The detail is decided again when the whole list does not hold what it shows.
    const std::optional<int64_t> shownId = decided && selected_ ? std::optional<int64_t>(selected_->id) : std::nullopt;
    // When the first step decided nothing (the kept voucher is not in the newest month), shownId
    // is empty and readShown always runs here, finding the kept voucher or falling back to the top
    // row.
    auto rest = d_.ledger.run([months, keyword, tax, kept, shownId](LocalLedger& l) {
        return guardedRead([&](ListResult& r) {
            r.vouchers = l.listVoucherHeads(tax, std::nullopt, months, keyword);
            const bool holds = shownId && std::any_of(r.vouchers->begin(), r.vouchers->end(),
                                                      [&](const LocalVoucher& v) { return v.id == *shownId; });
            if (!holds) readShown(l, r, kept, true);
        });
    });
    ListResult whole = co_await std::move(rest);
    if (!self) co_return;
    if (seq != loadSeq_) co_return;
    restPending_ = false;
    // A failed second step empties the list and, being whole, drops every check.
    if (whole.error) {
        error_ = qs(*whole.error);
        applyList(std::make_shared<const std::vector<LocalVoucher>>(), true);
        emit changed();
        co_return;
    }
    // The newest month leads the whole list unless the ledger sorted another way: then the
    // list is laid out anew.
    const size_t shown = vouchers_->size();
    // If the first step listed 40 vouchers and the whole range has 300 whose first 40 ids match in
    // order, leads holds and the view only adds rows 40 to 299.
    const bool leads = whole.vouchers->size() >= shown &&
                       std::equal(vouchers_->begin(), vouchers_->end(), whole.vouchers->begin(),
                                  [](const LocalVoucher& a, const LocalVoucher& b) { return a.id == b.id; });
    applyList(std::move(whole.vouchers), true);
    // Set after applyList so that it pairs with the new listVersion_; otherwise listRowsAddedFrom
    // answers none and the view lays the list out anew.
    if (leads) appended_ = {listVersion_, shown};
    decided = applyShown(whole, detailSeq);
    emit changed();
    if (decided) {
        auto logs = loadLogs();
        co_await std::move(logs);
    }
}

// A partial list keeps every check, since checked vouchers may sit in months not read yet; a whole
// list keeps only the listed ones, still in check order, and rebuilds the lookup set.
void VouchersPageModel::applyList(std::shared_ptr<const std::vector<LocalVoucher>> vouchers, bool whole) {
    vouchers_ = std::move(vouchers);
    ++listVersion_;
    if (!whole) return;
    std::unordered_set<int64_t> listed;
    listed.reserve(vouchers_->size());
    for (const LocalVoucher& v : *vouchers_) listed.insert(v.id);
    std::erase_if(checked_, [&listed](int64_t id) { return !listed.contains(id); });
    checkedSet_ = std::unordered_set<int64_t>(checked_.begin(), checked_.end());
}

QCoro::Task<void> VouchersPageModel::loadLogs() {
    QPointer<VouchersPageModel> self(this);
    // Taken before the read; a newer log request or a tab switch bumps logSeq_ and this read's
    // rows are dropped.
    const int seq = ++logSeq_;
    // With no voucher selected, the log is emptied at once and nothing is read.
    if (!selected_) {
        logs_.clear();
        ++detailVersion_;
        emit changed();
        co_return;
    }
    const std::string tax = selected_->tax_id;
    // The log is looked up by the voucher's id as text, under the "voucher" target type.
    const std::string target = std::to_string(selected_->id);
    std::vector<AuditLogItem> logs;
    try {
        auto read = d_.ledger.run([tax, target](LocalLedger& l) {
            // Only the kLogLimit newest rows are shown beside the detail.
            return l.listAuditLogs(kLogLimit, std::string("voucher"), tax, target);
        });
        logs = co_await std::move(read);
    } catch (...) {
        logs.clear();  // the log is a side view; the list stays usable without it
    }
    if (!self || seq != logSeq_) co_return;
    logs_ = std::move(logs);
    ++detailVersion_;
    emit changed();
}

// Choosing the tab already shown does nothing, so the list and the selection stay.
void VouchersPageModel::switchTab(VoucherTab tab) {
    if (tab == tab_) return;
    selected_.reset();
    wanted_.reset();
    logs_.clear();
    // Drops a log read still in flight for the old selection.
    ++logSeq_;
    tab_ = tab;
    // The other tab's vouchers are never shown under this one, not even until it is read.
    vouchers_ = std::make_shared<const std::vector<LocalVoucher>>();
    loading_ = true;
    ++listVersion_;
    ++detailVersion_;
    emit changed();
    // The checks are not cleared here; the new tab's whole list drops the ones it does not hold.
    load();
}

QCoro::Task<void> VouchersPageModel::selectVoucher(int64_t id) {
    QPointer<VouchersPageModel> self(this);
    // A voucher that is not listed changes no selection, but changed() is still emitted and the
    // logs are read again.
    const auto it = std::find_if(vouchers_->begin(), vouchers_->end(), [id](const LocalVoucher& v) { return v.id == id; });
    if (it != vouchers_->end()) {
        LocalVoucher next = *it;
        wanted_ = id;  // a load starting meanwhile shows this one
        // Bumped so that a load which began earlier does not replace this choice with its own.
        const int seq = ++detailSeq_;
        bool closed = false;
        try {
            auto read = d_.ledger.run([id, tax = next.tax_id, period = next.period](LocalLedger& l) {
                return std::make_pair(l.listVoucherEntries(id), l.getPeriodClose(tax, period).closed);
            });
            // The lines and the month's close come back together from one ledger trip.
            std::tie(next.entries, closed) = co_await std::move(read);
        } catch (...) {
            // On failure the detail keeps what it showed, and the failure is only toasted.
            const QString text = failureText(std::current_exception());
            if (self) emit toast(text);
            co_return;
        }
        // A newer selection or load has taken over the detail, so this result is dropped.
        if (!self || seq != detailSeq_) co_return;
        selected_ = std::move(next);
        selectedMonthClosed_ = closed;
        ++detailVersion_;
    }
    emit changed();
    auto logs = loadLogs();
    co_await std::move(logs);
}

void VouchersPageModel::toggleCheck(int64_t id) {
    // insert answers false for an id already checked, which turns the tap into an uncheck; new
    // checks go to the end, keeping check order.
    if (checkedSet_.insert(id).second) checked_.push_back(id);
    else {
        checkedSet_.erase(id);
        std::erase(checked_, id);
    }
    emit changed();
}

void VouchersPageModel::toggleCheckAll() {
    if (restPending_) return;  // "all" is the whole range's list
    // After a whole list checked_ holds only listed ids, so an equal count means every row is
    // checked.
    const bool allChecked = !vouchers_->empty() && checked_.size() >= vouchers_->size();
    checked_.clear();
    checkedSet_.clear();
    if (!allChecked) {
        // Check-all checks in list order.
        for (const LocalVoucher& v : *vouchers_) checked_.push_back(v.id);
        checkedSet_.insert(checked_.begin(), checked_.end());
    }
    emit changed();
}

// ---- actions ----

QCoro::Task<bool> VouchersPageModel::write(std::function<void(LocalLedger&)> call) {
    QPointer<VouchersPageModel> self(this);
    try {
        auto run = d_.ledger.run(std::move(call));
        co_await std::move(run);
    } catch (...) {
        const QString text = failureText(std::current_exception());
        if (self) emit toast(text);
        co_return false;
    }
    // True only when the write succeeded and the model still exists, so callers that reload after
    // it never touch a destroyed model.
    co_return static_cast<bool>(self);
}

QCoro::Task<bool> VouchersPageModel::confirmAction(QString title, QString message, QString confirmText,
                                                   bool destructive) {
    QPointer<VouchersPageModel> self(this);
    // Without the context widget there is no window to ask in, which counts as a decline.
    if (!context_) co_return false;
    ConfirmRequest request;
    request.title = std::move(title);
    request.message = std::move(message);
    request.confirmText = std::move(confirmText);
    request.cancelText = QStringLiteral("取消");
    request.destructive = destructive;
    auto ask = UiPrompter::of(context_).confirm(context_, std::move(request));
    const bool yes = co_await std::move(ask);
    // A yes given after the model was destroyed also counts as a decline.
    co_return yes && self;
}

QCoro::Task<void> VouchersPageModel::loadSubjects(std::string taxId) {
    QPointer<VouchersPageModel> self(this);
    SubjectChoices subjects;
    try {
        auto read = d_.ledger.run([taxId](LocalLedger& l) {
            // The company's own catalogue, else the synced base one; then the used codes it lacks.
            std::vector<SubjectItem> items = l.listLocalCompanySubjects(taxId);
            // The synced base catalogue is used only when the company has no catalogue of its own.
            if (items.empty()) items = l.listLocalBaseSubjects();
            SubjectChoices out;
            std::unordered_set<std::string> known;
            for (const SubjectItem& s : items) {
                const std::string code = trim(s.class_id);
                // Blank codes are skipped, and for a repeated code only its first entry is kept.
                if (code.empty() || !known.insert(code).second) continue;
                out.catalogue.push_back({code, s.displayName()});
            }
            // Codes the ledger uses that neither catalogue lists are offered separately as used
            // subjects.
            for (LedgerSubject& s : l.listSubjects(taxId))
                if (!known.contains(s.code)) out.used.push_back(std::move(s));
            return out;
        });
        subjects = co_await std::move(read);
    } catch (...) {
        subjects = {};  // only the code suggestions are missing then
    }
    // Stored only while the model exists; the editor opener reads subjects_ when it is called.
    if (self) subjects_ = std::move(subjects);
}

QCoro::Task<void> VouchersPageModel::createManual() {
    QPointer<VouchersPageModel> self(this);
    VouchersActionEnd end{self, &actionsEnded_};
    const auto& company = d_.session.selectedCompany();
    // New vouchers are entered only in the active tab of a selected company.
    if (!company || tab_ != VoucherTab::active) co_return;
    const std::string taxId = company->tax_id;
    const std::string op = operatorName();
    // A closed month takes no new voucher: the editor starts in the newest open month the range
    // shows, else in the first open month after it.
    std::vector<std::string> shown = PeriodUtil::expandRange(ss(from_), ss(to_));
    // An unreadable range makes defaultPeriod the only candidate.
    if (shown.empty()) shown = {defaultPeriod()};
    auto pickOpen = d_.ledger.run([taxId, shown](LocalLedger& l) {
        std::unordered_set<std::string> closed;
        for (const PeriodCloseInfo& c : l.listClosedPeriods(taxId))
            if (c.closed) closed.insert(c.period);
        // Looks from the newest month of the range down to the oldest and takes the first open
        // one.
        for (auto it = shown.rbegin(); it != shown.rend(); ++it)
            if (!closed.contains(*it)) return *it;
        // With every month of the range closed, the search steps forward from its last month: if
        // that month and the next are closed, the editor starts two months after the range.
        std::string next = PeriodUtil::shift(shown.back(), 1);
        while (closed.contains(next)) next = PeriodUtil::shift(next, 1);
        return next;
    });
    std::string period = defaultPeriod();
    try {
        period = co_await std::move(pickOpen);
    } catch (...) {
        // Without the closes the editor starts where the range ends; the save still checks the month.
    }
    if (!self) co_return;
    // Loaded before the editor opens, so the code suggestions are there from the first keystroke.
    auto subjects = loadSubjects(taxId);
    co_await std::move(subjects);
    if (!self) co_return;
    LedgerWorker& ledger = d_.ledger;
    // The editor stays open on a refusal, so what was typed is kept.
    auto filed = std::make_shared<std::string>(period);
    VoucherEditorDialog::SaveAction save = [&ledger, taxId, period, op, filed](VoucherDraft draft) -> QCoro::Task<void> {
        // A refused save throws out of this action, which keeps the editor open with what was
        // typed.
        auto create = createVoucherFromDraft(ledger, std::move(draft), taxId, period, op);
        const FiledVoucher stored = co_await std::move(create);
        *filed = stored.period;
    };
    auto open = editor_(std::nullopt, period, std::move(save));
    const std::optional<VoucherDraft> draft = co_await std::move(open);
    // No draft means the editor was closed without a save.
    if (!self || !draft) co_return;
    const std::string month = *filed;
    // The voucher is stored: a failing to-do count is told but does not reopen the editor.
    auto todos = write([month](LocalLedger& l) { l.refreshWorkbenchTodos(month); });
    co_await std::move(todos);
    if (!self) co_return;
    // The range jumps to the filed month, so the new voucher is listed after the reload.
    from_ = to_ = qs(month);
    emit rangeSet();
    // Filed elsewhere than the month the editor showed (closed or unreadable): never silently.
    emit toast(month == draftMonth(draft->date) ? QStringLiteral("凭证已保存")
                                                : QStringLiteral("已保存到 ") + qs(month));
    auto reload = load();
    co_await std::move(reload);
}

QCoro::Task<void> VouchersPageModel::editSelected() {
    QPointer<VouchersPageModel> self(this);
    VouchersActionEnd end{self, &actionsEnded_};
    // canChangeSelected keeps audited vouchers and vouchers of closed months out of the editor.
    if (!selected_ || tab_ != VoucherTab::active || !canChangeSelected()) co_return;
    // A copy, because the selection may change while the dialog is open.
    const LocalVoucher voucher = *selected_;
    const std::string op = operatorName();
    auto subjects = loadSubjects(voucher.tax_id);
    co_await std::move(subjects);
    if (!self) co_return;
    LedgerWorker& ledger = d_.ledger;
    VoucherEditorDialog::SaveAction save = [&ledger, voucher, op](VoucherDraft draft) -> QCoro::Task<void> {
        // Updates by the voucher's id under its own company.
        auto update = updateVoucherFromDraft(ledger, std::move(draft), voucher.id, voucher.tax_id, op);
        co_await std::move(update);
    };
    auto open = editor_(voucher, voucher.period, std::move(save));
    const std::optional<VoucherDraft> draft = co_await std::move(open);
    if (!self || !draft) co_return;
    emit toast(QStringLiteral("凭证已修改"));
    auto reload = load();
    co_await std::move(reload);
}

QCoro::Task<void> VouchersPageModel::toggleAudit() {
    QPointer<VouchersPageModel> self(this);
    VouchersActionEnd end{self, &actionsEnded_};
    if (!selected_ || tab_ != VoucherTab::active) co_return;
    const int64_t id = selected_->id;
    // Audited (status 1) becomes unaudited, and any other status becomes audited.
    const int64_t status = selected_->audit_status != 1 ? 1 : 0;
    const std::string period = selected_->period;
    const std::string op = operatorName();
    auto run = write([id, status, period, op](LocalLedger& l) {
        l.setVoucherAudit(id, status, op);
        // The to-do count of the voucher's month is refreshed in the same ledger trip as the audit
        // change.
        l.refreshWorkbenchTodos(period);
    });
    // A failed write has already been toasted; there is no reload then.
    if (!co_await std::move(run)) co_return;
    auto reload = load();
    co_await std::move(reload);
}

QCoro::Task<void> VouchersPageModel::moveToTrash() {
    QPointer<VouchersPageModel> self(this);
    VouchersActionEnd end{self, &actionsEnded_};
    if (!selected_ || tab_ != VoucherTab::active) co_return;
    const int64_t id = selected_->id;
    const QString no = displayNo(*selected_);
    // A write-off voucher says what its purge takes with it.
    bool settles = false;
    try {
        // Asked before the confirmation so the extra sentence can be added to its message.
        auto ask = d_.ledger.run([id](LocalLedger& l) { return l.voucherSettlesBankFlows(id); });
        settles = co_await std::move(ask);
    } catch (...) {
        settles = false;  // the question only adds a sentence
    }
    if (!self) co_return;
    QString message = QStringLiteral("确认将「") + no + QStringLiteral("」移入回收站？可在本页「回收站」中恢复或彻底删除。");
    if (settles) message += QStringLiteral("\n该凭证是银行流水的核销凭证：彻底删除时核销一并撤销，流水与待核销项恢复到核销前，可重新核销。");
    // Not marked destructive, since the trash can be restored.
    auto ask = confirmAction(QStringLiteral("删除凭证"), message, QStringLiteral("移入回收站"), false);
    if (!co_await std::move(ask)) co_return;
    const std::string op = operatorName();
    // The page_kit helper gets the move and the text to toast after it.
    auto run = page_kit::runThenReload(
        this, d_.ledger, [id, op](LocalLedger& l) { l.moveVoucherToTrash(id, op); },
        [] { return QStringLiteral("已移入回收站"); });
    co_await std::move(run);
}

QCoro::Task<void> VouchersPageModel::restoreFromTrash() {
    QPointer<VouchersPageModel> self(this);
    VouchersActionEnd end{self, &actionsEnded_};
    // Restore works only from the trash tab.
    if (!selected_ || tab_ != VoucherTab::trash) co_return;
    const int64_t id = selected_->id;
    const QString no = displayNo(*selected_);
    auto ask = confirmAction(QStringLiteral("恢复凭证"), QStringLiteral("确认将「") + no + QStringLiteral("」恢复到凭证列表？"),
                             QStringLiteral("恢复"), false);
    if (!co_await std::move(ask)) co_return;
    const std::string op = operatorName();
    auto run = page_kit::runThenReload(
        this, d_.ledger, [id, op](LocalLedger& l) { l.restoreVoucherFromTrash(id, op); },
        [no] { return QStringLiteral("已恢复 ") + no; });
    co_await std::move(run);
}

QCoro::Task<void> VouchersPageModel::purgeSelected() {
    QPointer<VouchersPageModel> self(this);
    VouchersActionEnd end{self, &actionsEnded_};
    if (!selected_ || tab_ != VoucherTab::trash) co_return;
    const int64_t id = selected_->id;
    const QString no = displayNo(*selected_);
    // Marked destructive: the purge cannot be undone.
    auto ask = confirmAction(QStringLiteral("彻底删除"),
                             QStringLiteral("确认彻底删除「") + no +
                                 QStringLiteral("」？此操作不可恢复，分录与关联原始文件将一并删除。"),
                             QStringLiteral("彻底删除"), true);
    if (!co_await std::move(ask)) co_return;
    const std::string op = operatorName();
    auto run = page_kit::runThenReload(
        this, d_.ledger, [id, op](LocalLedger& l) { l.permanentlyDeleteVoucher(id, op); },
        [no] { return QStringLiteral("已彻底删除 ") + no; });
    co_await std::move(run);
}

QCoro::Task<void> VouchersPageModel::openAttachment() {
    QPointer<VouchersPageModel> self(this);
    VouchersActionEnd end{self, &actionsEnded_};
    if (!selected_) co_return;
    // A voucher with a blank attachment path opens nothing.
    const std::string path = trim(selected_->attachment_path);
    if (path.empty()) co_return;
    std::optional<OpenerFailedError> failed;
    try {
        AttachmentStore store;
        auto open = store.open(path);
        const OpenOutcome opened = co_await std::move(open);
        // The opener's note, when it has one, is toasted.
        if (self && !opened.note.empty()) emit toast(QString::fromStdString(opened.note));
    } catch (const OpenerFailedError& e) {
        // Kept and handled after the try, because C++ does not allow co_await inside a catch
        // handler.
        failed = e;
    } catch (...) {
        const QString text = failureText(std::current_exception());
        if (self) emit toast(text);
    }
    // The folder is offered only for an open that failed, and only while the model exists.
    if (self && failed) {
        auto offer = offerFolder(QStringLiteral("无法打开原始文件"), *failed);
        co_await std::move(offer);
    }
}

QCoro::Task<std::vector<LocalVoucher>> VouchersPageModel::withLines(std::vector<LocalVoucher> vouchers) {
    auto read = d_.ledger.run([vouchers = std::move(vouchers)](LocalLedger& l) mutable {
        // The lines are read as stored now, in one ledger trip for the whole batch.
        for (LocalVoucher& v : vouchers) v.entries = l.listVoucherEntries(v.id);
        return std::move(vouchers);
    });
    std::vector<LocalVoucher> full = co_await std::move(read);
    co_return full;
}

QCoro::Task<VoucherAuditors> VouchersPageModel::readAuditors(std::vector<LocalVoucher> vouchers) {
    std::vector<std::pair<int64_t, std::string>> audited;
    // Only vouchers with audit status 1 are looked up; the others get no auditor entry.
    for (const LocalVoucher& v : vouchers)
        if (v.audit_status == 1) audited.emplace_back(v.id, v.tax_id);
    if (audited.empty()) co_return VoucherAuditors{};
    auto read = d_.ledger.run([audited](LocalLedger& l) {
        VoucherAuditors out;
        for (const auto& [id, tax] : audited) {
            // The largest limit reads every log row of the voucher, so even an old audit is found.
            const auto rows = l.listAuditLogs(std::numeric_limits<int64_t>::max(), std::string(audit_target::kVoucher),
                                              tax, std::to_string(id));
            std::string name = latestAuditor(rows);
            // A voucher with no audit row is left out of the result.
            if (!name.empty()) out.emplace(id, std::move(name));
        }
        return out;
    });
    VoucherAuditors auditors = co_await std::move(read);
    co_return auditors;
}

QCoro::Task<void> VouchersPageModel::printVoucher() {
    QPointer<VouchersPageModel> self(this);
    VouchersActionEnd end{self, &actionsEnded_};
    if (!selected_ || tab_ != VoucherTab::active) co_return;
    const LocalVoucher voucher = *selected_;
    std::optional<OpenerFailedError> failed;  // the print fell back to the viewer, which did not open
    try {
        // The selected voucher already carries its lines, so only its auditor is read.
        auto read = readAuditors({voucher});
        const VoucherAuditors auditors = co_await std::move(read);
        if (!self) co_return;
        auto print = printVouchers({voucher}, companyName(), printPreparer(), nullptr, auditors);
        co_await std::move(print);
    } catch (const OpenerFailedError& e) {
        failed = e;
    } catch (...) {
        const QString text = failureText(std::current_exception());
        if (self) emit toast(QStringLiteral("打印失败：") + text);
    }
    // Handled after the try, for the same co_await rule as in openAttachment.
    if (self && failed) {
        auto offer = offerFolder(QStringLiteral("未能打开 PDF 查看器"), *failed);
        co_await std::move(offer);
    }
}

QCoro::Task<void> VouchersPageModel::exportVoucherPdf() {
    QPointer<VouchersPageModel> self(this);
    VouchersActionEnd end{self, &actionsEnded_};
    if (!selected_ || tab_ != VoucherTab::active) co_return;
    const LocalVoucher voucher = *selected_;
    try {
        auto read = readAuditors({voucher});
        const VoucherAuditors auditors = co_await std::move(read);
        if (!self) co_return;
        auto save = exportVouchersPdf({voucher}, companyName(), printPreparer(), auditors);
        const std::optional<QString> path = co_await std::move(save);
        // Only a returned path is toasted; without one nothing is said.
        if (self && path) emit toast(QStringLiteral("已导出到 ") + *path);
    } catch (...) {
        const QString text = failureText(std::current_exception());
        if (self) emit toast(QStringLiteral("导出失败：") + text);
    }
}

QCoro::Task<std::optional<std::vector<LocalVoucher>>> VouchersPageModel::resolveBatchTargets(QString title,
                                                                                                QString confirmLabel) {
    // Checked vouchers of the months still read are not listed yet: the batch waits for them.
    if (restPending_) {
        emit toast(QStringLiteral("凭证列表仍在读取，请稍候"));
        co_return std::nullopt;
    }
    std::vector<LocalVoucher> targets;
    // Targets follow list order, not check order.
    for (const LocalVoucher& v : *vouchers_)
        if (isChecked(v.id)) targets.push_back(v);
    if (!targets.empty()) co_return targets;
    // With nothing checked, the whole list is taken, but only after the user confirms.
    targets = *vouchers_;
    auto ask = confirmAction(std::move(title),
                             QStringLiteral("未勾选凭证，是否对当前列表全部 %1 张执行？").arg(targets.size()),
                             std::move(confirmLabel), false);
    if (!co_await std::move(ask)) co_return std::nullopt;
    co_return targets;
}

QCoro::Task<std::optional<VouchersPageModel::OutputBatch>> VouchersPageModel::readOutputBatch(QString title,
                                                                                                QString confirmLabel) {
    QPointer<VouchersPageModel> self(this);
    auto resolve = resolveBatchTargets(std::move(title), std::move(confirmLabel));
    const std::optional<std::vector<LocalVoucher>> targets = co_await std::move(resolve);
    if (!self || !targets) co_return std::nullopt;
    // The lines are read again as stored now, not taken from the listed vouchers.
    auto lines = withLines(*targets);
    std::vector<LocalVoucher> full = co_await std::move(lines);
    if (!self) co_return std::nullopt;
    // The auditors are read from the re-read vouchers, so their audit status is current.
    auto read = readAuditors(full);
    VoucherAuditors auditors = co_await std::move(read);
    if (!self) co_return std::nullopt;
    co_return OutputBatch{std::move(full), std::move(auditors)};
}

QCoro::Task<void> VouchersPageModel::printBatch() {
    QPointer<VouchersPageModel> self(this);
    VouchersActionEnd end{self, &actionsEnded_};
    // Batches are offered only on the active tab of a selected company with a non-empty list.
    if (tab_ != VoucherTab::active || !hasCompany() || vouchers_->empty()) co_return;
    std::optional<OpenerFailedError> failed;
    try {
        auto read = readOutputBatch(QStringLiteral("批量打印"), QStringLiteral("打印全部"));
        const std::optional<OutputBatch> batch = co_await std::move(read);
        // No batch: the user declined, the list was still being read, or the model went away.
        if (!batch) co_return;
        auto print = printVouchers(batch->vouchers, companyName(), printPreparer(), nullptr, batch->auditors);
        // Only the printed outcome is toasted.
        const PrintOutcome outcome = co_await std::move(print);
        // Only a print the user confirmed is reported; a cancel says nothing.
        if (self && outcome == PrintOutcome::printed)
            emit toast(QStringLiteral("已提交打印 %1 张").arg(batch->vouchers.size()));
    } catch (const OpenerFailedError& e) {
        failed = e;
    } catch (...) {
        const QString text = failureText(std::current_exception());
        if (self) emit toast(QStringLiteral("批量打印失败：") + text);
    }
    // Handled after the try, for the same co_await rule as in openAttachment.
    if (self && failed) {
        auto offer = offerFolder(QStringLiteral("未能打开 PDF 查看器"), *failed);
        co_await std::move(offer);
    }
}

QCoro::Task<void> VouchersPageModel::offerFolder(QString title, OpenerFailedError failed) {
    QPointer<VouchersPageModel> self(this);
    // page_kit answers with text only when the folder could not be shown either.
    auto offer = page_kit::offerFolder(context_, std::move(title), std::move(failed));
    const std::optional<QString> left = co_await std::move(offer);
    if (self && left) emit notice(*left);  // the folder could not be shown either: where the file lies stays
}

QCoro::Task<void> VouchersPageModel::exportBatchPdf() {
    QPointer<VouchersPageModel> self(this);
    VouchersActionEnd end{self, &actionsEnded_};
    // The same guards as printBatch.
    if (tab_ != VoucherTab::active || !hasCompany() || vouchers_->empty()) co_return;
    try {
        auto read = readOutputBatch(QStringLiteral("导出 PDF"), QStringLiteral("导出全部"));
        const std::optional<OutputBatch> batch = co_await std::move(read);
        if (!batch) co_return;
        auto save = exportVouchersPdf(batch->vouchers, companyName(), printPreparer(), batch->auditors);
        const std::optional<QString> path = co_await std::move(save);
        // Without a path nothing is toasted; otherwise the toast gives the count and the path.
        if (self && path) emit toast(QStringLiteral("已导出 %1 张到 ").arg(batch->vouchers.size()) + *path);
    } catch (...) {
        const QString text = failureText(std::current_exception());
        if (self) emit toast(QStringLiteral("导出失败：") + text);
    }
}

}  // namespace tavrino
