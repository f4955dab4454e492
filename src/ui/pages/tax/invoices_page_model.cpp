/*
 * Checks typed edit and issue forms, and keeps the selected company's invoice range together with
 * the invoices last loaded for it. Loads run through the ledger worker with the current range and
 * keyword; edits and deletes write through it and then reload. Issuing goes through the declare
 * service: startIssue either checks a stored pending task or asks for a buyer type, then
 * issueViaServer awaits the issue form and the service, stores the task id in the preferences
 * while it runs, and reports the outcome as a toast. Every action ends with actionEnded, which
 * bumps a counter and emits changed, except when a write fails or the model is destroyed
 * mid-await.
 */
#include "ui/pages/tax/invoices_page_model.h"

#include "api/api_exception.h"
#include "api/declare_api.h"
#include "api/error_texts.h"
#include "local/local_ledger.h"
#include "platform/preference_store.h"
#include "session/app_session.h"
#include "session/ledger_worker.h"
#include "ui/pages/page_kit.h"
#include "ui/pages/page_load.h"
#include "util/date_rule.h"
#include "util/form_values.h"
#include "util/number_text.h"
#include "util/period_util.h"
#include "util/text.h"
#include "widgets/ui_prompter.h"
#include "widgets/text_convert.h"

namespace tavrino {
namespace {

// The tax id is trimmed, so " X " and "X" lead to the same preference key.
std::string pendingKey(const std::string& taxId) { return InvoicesPageModel::kPendingIssuePrefix + trim(taxId); }

QString stillRunningText(const std::string& taskId) {
    return QStringLiteral("开票任务仍在处理，请稍后查看：") + qs(taskId);
}

// The toast of an ended issue task.
QString issueResultText(const DeclareTaskView& task) {
    // A success message is shown untrimmed; a failure message is trimmed, and each falls back to a
    // fixed text when it is empty.
    if (task.ok()) return task.message.empty() ? QStringLiteral("开票成功") : qs(task.message);
    const std::string m = trim(task.message);
    return m.empty() ? QStringLiteral("开票失败") : qs(m);
}

// An edit's amount or tax: a blank field is 0, any other text must be money.
MoneyValue editMoney(const QString& text) {
    const std::string t = text.toStdString();
    // A blank field yields a default MoneyValue, which is counted as 0; any other text must parse
    // as money.
    return isBlank(t) ? MoneyValue{} : readMoney(t, false);
}

}  // namespace

std::optional<IssueRefusal> checkIssueForm(int buyerType, const IssueFormFields& form) {
    const bool enterprise = buyerType == kBuyerEnterprise;
    // A buyer tax id is read only for an enterprise buyer; for a person any typed tax id is
    // ignored, so the format check below applies only to enterprises.
    const std::string buyerTaxId = enterprise ? trim(form.buyerTaxId.toStdString()) : std::string();
    if (trim(form.buyerName.toStdString()).empty()) return IssueRefusal{IssueField::buyerName, QStringLiteral("请填写购方名称")};
    if (enterprise && buyerTaxId.empty())
        return IssueRefusal{IssueField::buyerTaxId, QStringLiteral("开给企业须填写购方税号")};
    if (!buyerTaxId.empty() && !isBuyerTaxId(buyerTaxId))
        return IssueRefusal{IssueField::buyerTaxId, QString::fromUtf8(kBuyerTaxIdRefusal)};
    // An empty amount counts as 0 and is refused with it; typed text that is no amount says so.
    const std::string amount = form.amount.toStdString();
    // A blank amount is refused with notPositive without being parsed, so it gets the same message
    // as a typed 0.
    const MoneyFault fault = isBlank(amount) ? MoneyFault::notPositive : readMoney(amount, true).fault;
    if (fault != MoneyFault::none) return IssueRefusal{IssueField::amount, qs(moneyFaultText(fault, "不含税金额"))};
    // The rate must parse here; issueViaServer later dereferences the same parse without checking
    // it again.
    if (!readVatRate(form.rate.toStdString())) return IssueRefusal{IssueField::rate, QString::fromUtf8(kVatRateRefusal)};
    return std::nullopt;
}

std::optional<EditRefusal> checkInvoiceEdit(const InvoiceEditFields& form) {
    if (form.direction != kInvoiceInput && form.direction != kInvoiceOutput)
        return EditRefusal{EditField::direction, QStringLiteral("请选择进项或销项")};
    if (isBlank(form.invoiceNo.toStdString())) return EditRefusal{EditField::invoiceNo, QStringLiteral("请填写发票号码")};
    const std::string date = form.invoiceDate.toStdString();
    // The date is optional: only non-blank text has to be a calendar date.
    if (!isBlank(date) && !calendarDateText(date)) return EditRefusal{EditField::invoiceDate, qs(dateRefusalText("开票日期"))};
    const std::string period = trim(form.period.toStdString());
    if (period.empty()) return EditRefusal{EditField::period, QStringLiteral("请填写所属期")};
    // The period must normalise to something non-empty; edit stores that normalised form, not the
    // typed text.
    if (PeriodUtil::normalize(period).empty())
        return EditRefusal{EditField::period, QStringLiteral("所属期格式应为 YYYY-MM")};
    if (const MoneyValue amount = editMoney(form.amount); !amount.ok())
        return EditRefusal{EditField::amount, qs(moneyFaultText(amount.fault, "不含税金额"))};
    if (const MoneyValue tax = editMoney(form.taxAmount); !tax.ok())
        return EditRefusal{EditField::taxAmount, qs(moneyFaultText(tax.fault, "税额"))};
    return std::nullopt;
}

InvoicesPageModel::InvoicesPageModel(InvoicesDeps deps, QWidget* context, QObject* parent)
    : QObject(parent), d_(deps), context_(context) {
    // The range opens on the accounting period the other pages work in.
    const std::string period = PeriodUtil::normalize(d_.session.period());
    // When the session's period does not normalise, the range starts at today's month.
    const CivilDate start = period.empty() ? PeriodUtil::today() : PeriodUtil::toDate(period);
    year_ = start.year;
    month_ = start.month;
    // The quarter follows from the month: months 1 to 3 give 1, 7 gives 6/3+1 = 3, 12 gives 11/3+1
    // = 4.
    quarter_ = (month_ - 1) / 3 + 1;
}

bool InvoicesPageModel::hasCompany() const { return d_.session.selectedCompany().has_value(); }

QString InvoicesPageModel::monthText() const { return qs(PeriodUtil::makePeriod(year_, month_)); }

QString InvoicesPageModel::rangeLabel() const {
    switch (mode_) {
        case RangeMode::month:
            return monthText();
        case RangeMode::quarter:
            return QStringLiteral("%1年Q%2").arg(year_).arg(quarter_);
        case RangeMode::year:
            return QStringLiteral("%1年").arg(year_);
    }
    return {};
}

std::vector<std::string> InvoicesPageModel::quarterPeriods() const {
    return PeriodUtil::monthsOfQuarter(year_, quarter_);
}

double InvoicesPageModel::inputTotal() const {
    double sum = 0;
    for (const LocalInvoice& i : invoices_)
        if (i.direction == kInvoiceInput) sum += i.amount + i.tax_amount;
    return sum;
}

double InvoicesPageModel::outputTotal() const {
    double sum = 0;
    for (const LocalInvoice& i : invoices_)
        if (i.direction == kInvoiceOutput) sum += i.amount + i.tax_amount;
    return sum;
}

QString InvoicesPageModel::totalsLine() const {
    return QStringLiteral("进项合计 ") + qs(formatFixed2(inputTotal())) + QStringLiteral(" · 销项合计 ") +
           qs(formatFixed2(outputTotal())) + QStringLiteral(" · 共 %1 张").arg(invoices_.size());
}

QString InvoicesPageModel::emptyText() const {
    return hasCompany() ? QStringLiteral("该期间暂无发票") : QStringLiteral("请先选择企业");
}

std::optional<std::string> InvoicesPageModel::pendingIssue() const {
    const auto& company = d_.session.selectedCompany();
    if (!company) return std::nullopt;
    auto id = d_.prefs.getString(pendingKey(company->tax_id));
    // A stored id that is blank after trimming counts as no pending issue; a real id is returned
    // trimmed.
    if (!id || trim(*id).empty()) return std::nullopt;
    return trim(*id);
}

QString InvoicesPageModel::issueButtonLabel() const {
    // The running state takes precedence over a pending issue in the label.
    if (issuing_) return QStringLiteral("开具中…");
    return pendingIssue() ? QStringLiteral("查询开票结果") : QStringLiteral("开具发票");
}

QString InvoicesPageModel::directionLabel(int64_t direction) {
    // Any direction other than output is labelled as input.
    return direction == kInvoiceOutput ? QStringLiteral("销项") : QStringLiteral("进项");
}

QString InvoicesPageModel::detailLine(const LocalInvoice& i) {
    QStringList parts;
    // The code and the date appear only when present, while the period is always shown, so a bare
    // invoice shows only its period.
    if (!i.invoice_code.empty()) parts << QStringLiteral("代码 ") + qs(i.invoice_code);
    parts << QStringLiteral("所属期 ") + qs(i.period);
    if (!i.invoice_date.empty()) parts << QStringLiteral("开票 ") + qs(i.invoice_date);
    return parts.join(QStringLiteral(" · "));
}

// ---- loads and the range ----

void InvoicesPageModel::followSession() {
    // changed is emitted only when follow reports a change; otherwise nothing is redrawn.
    if (loadedFor_.follow(page_kit::selectedTaxId(d_.session), this, [this] { load(); })) emit changed();
}

QCoro::Task<void> InvoicesPageModel::load() {
    const auto& company = d_.session.selectedCompany();
    // Without a company the list is cleared and the refusal becomes the error text, so the page
    // shows it instead of stale rows.
    if (!company) {
        invoices_.clear();
        loads_.refuse(QStringLiteral("请先选择企业"));
        emit changed();
        co_return;
    }
    // Everything the worker lambda needs is copied here, so the lambda reads no model state while
    // it runs.
    const std::string taxId = company->tax_id;
    const std::string keyword = keyword_.toStdString();
    std::optional<std::string> period;
    std::optional<std::string> prefix;
    std::optional<std::vector<std::string>> periods;
    // Exactly one filter is set per mode: the year as a prefix such as "2024", the quarter's three
    // month periods, or the single month period.
    switch (mode_) {
        case RangeMode::year:
            prefix = std::to_string(year_);
            break;
        case RangeMode::quarter:
            periods = quarterPeriods();
            break;
        case RangeMode::month:
            period = monthText().toStdString();
            break;
    }
    auto run = loads_.run(
        this, d_.ledger,
        [taxId, keyword, period, prefix, periods](LocalLedger& l) {
            return l.listInvoices(taxId, std::nullopt, keyword, period, prefix, periods);
        },
        [this](std::vector<LocalInvoice> rows) { invoices_ = std::move(rows); }, [this] { emit changed(); });
    co_await std::move(run);
}

void InvoicesPageModel::modeChip(RangeMode mode) {
    // Tapping the chip that is already selected does not reload.
    if (mode == mode_) return;
    mode_ = mode;
    load();
}

void InvoicesPageModel::shiftRange(int step) {
    switch (mode_) {
        case RangeMode::year:
            // Shifting by years leaves month_ and quarter_ unchanged, so switching back to month
            // mode keeps the same month.
            year_ += step;
            break;
        case RangeMode::quarter:
            quarter_ += step;
            // Quarters wrap across years: Q1 of 2024 shifted by -1 becomes Q4 of 2023, and Q4
            // shifted by +1 becomes Q1 of the next year.
            if (quarter_ < 1) {
                quarter_ = 4;
                --year_;
            } else if (quarter_ > 4) {
                quarter_ = 1;
                ++year_;
            }
            // The month moves to the quarter's first month, for example Q4 gives 4*3-2 = 10, so
            // month mode later opens on October.
            month_ = quarter_ * 3 - 2;
            break;
        case RangeMode::month: {
            const std::string p = PeriodUtil::shift(PeriodUtil::makePeriod(year_, month_), step);
            year_ = PeriodUtil::yearOf(p);
            month_ = PeriodUtil::monthOf(p);
            // After a month shift the quarter is recomputed, keeping all three fields consistent.
            quarter_ = (month_ - 1) / 3 + 1;
            break;
        }
    }
    load();
}

// ---- edit and delete ----

void InvoicesPageModel::actionEnded() {
    // actionsEnded_ counts each action that ends, including cancelled and refused ones.
    ++actionsEnded_;
    emit changed();
}

QCoro::Task<void> InvoicesPageModel::deleteInvoice(LocalInvoice invoice) {
    QPointer<InvoicesPageModel> self(this);
    ConfirmRequest request;
    request.title = QStringLiteral("删除发票");
    request.message = QStringLiteral("确认删除发票「") + qs(invoice.invoice_no) + QStringLiteral("」？");
    request.confirmText = QStringLiteral("删除");
    request.destructive = true;
    auto question = UiPrompter::of(context_).confirm(context_, request);
    const bool yes = co_await std::move(question);
    // If the model was destroyed while the dialog was open, nothing else happens.
    if (!self) co_return;
    if (yes) {
        const int64_t id = invoice.id;
        // Told, not swallowed: the row stays and the user should know why.
        auto write = page_kit::runThenReload(
            this, d_.ledger, [id](LocalLedger& l) { l.deleteInvoice(id); }, [] { return QStringLiteral("已删除"); });
        // When the write reports failure, the action returns here and is not counted as ended.
        if (!co_await std::move(write)) co_return;
    }
    // Declining the confirmation also counts as an ended action.
    actionEnded();
}

QCoro::Task<void> InvoicesPageModel::edit(LocalInvoice invoice) {
    QPointer<InvoicesPageModel> self(this);
    const auto& company = d_.session.selectedCompany();
    // Without a company or an edit form, the action returns silently and is not counted.
    if (!company || !editForm_) co_return;
    // The invoice stays with the company it was listed for.
    const std::string taxId = company->tax_id;
    auto ask = editForm_(invoice, monthText());
    const std::optional<InvoiceEditFields> form = co_await std::move(ask);
    if (!self) co_return;
    // A cancelled form still counts as an ended action.
    if (!form) {
        actionEnded();
        co_return;
    }
    // The form checks as it closes; a form that did not is refused here the same way, before
    // anything is stored.
    if (const auto refusal = checkInvoiceEdit(*form)) {
        emit toast(refusal->text);
        actionEnded();
        co_return;
    }
    // The check above has already accepted the period, so this normalisation is never empty.
    const std::string period = PeriodUtil::normalize(trim(form->period.toStdString()));
    InvoiceUpsert row;
    // The listed invoice's id makes the upsert replace that invoice rather than add a new one.
    row.id = invoice.id;
    row.tax_id = taxId;
    row.direction = form->direction;
    row.period = period;
    row.invoice_date = form->invoiceDate.toStdString();
    row.invoice_no = form->invoiceNo.toStdString();
    row.invoice_code = form->invoiceCode.toStdString();
    row.counterpart = form->counterpart.toStdString();
    row.resume = form->remark.toStdString();
    // Both money fields passed checkInvoiceEdit, so value holds the parsed amount, or 0 for a
    // blank field.
    row.amount = editMoney(form->amount).value;
    row.tax_amount = editMoney(form->taxAmount).value;
    // The voucher link and the issue data are not supplied, so the store keeps them.
    auto write = page_kit::runThenReload(
        this, d_.ledger, [row](LocalLedger& l) { l.upsertInvoice(row); }, [] { return QStringLiteral("发票已更新"); });
    if (!co_await std::move(write)) co_return;
    actionEnded();
}

// ---- issuing ----

void InvoicesPageModel::setIssuing(bool on) {
    // Emitting changed makes rebuild update the button label and remove or restore its handler.
    issuing_ = on;
    emit changed();
}

QCoro::Task<void> InvoicesPageModel::startIssue() {
    QPointer<InvoicesPageModel> self(this);
    const auto& company = d_.session.selectedCompany();
    // With no company, or with an issue already running, the press is ignored.
    if (!company || issuing_) co_return;
    // A pending task is checked instead of issuing again, and the buyer choice is not asked.
    if (pendingIssue()) {
        auto check = checkPendingIssue();
        co_await std::move(check);
        co_return;
    }
    // A copy of the company is taken so that switching companies during the prompt does not change
    // who the invoice is issued for.
    const CompanyItem chosenFor = *company;
    ChoiceRequest request;
    request.title = QStringLiteral("选择开票对象");
    request.message = QStringLiteral("发票由服务端通过税局数电发票系统开具，开具失败会返回错误信息；本机不会自行开具。");
    request.choices = {QStringLiteral("开给企业"), QStringLiteral("开给个人")};
    auto ask = UiPrompter::of(context_).choose(context_, request);
    const std::optional<QString> answer = co_await std::move(ask);
    if (!self) co_return;
    if (!answer) {
        actionEnded();
        co_return;
    }
    // Any answer other than the person choice issues to an enterprise.
    const int buyerType = *answer == QStringLiteral("开给个人") ? kBuyerPerson : kBuyerEnterprise;
    auto issue = issueViaServer(buyerType, chosenFor);
    co_await std::move(issue);
}

QCoro::Task<void> InvoicesPageModel::issueViaServer(int buyerType, CompanyItem company) {
    QPointer<InvoicesPageModel> self(this);
    // Root-owned services, still there if the page goes while the issue runs.
    DeclareApi& declare = d_.declare;
    PreferenceStore& prefs = d_.prefs;
    // This is checked after the service references are taken, so a form is never opened while
    // another issue runs.
    if (issuing_ || !issueForm_) co_return;
    auto ask = issueForm_(buyerType, company);
    const std::optional<IssueFormFields> form = co_await std::move(ask);
    if (!self) co_return;
    if (!form) {
        actionEnded();
        co_return;
    }
    // The form checks as it closes; a form that did not is refused here the same way.
    if (const auto refusal = checkIssueForm(buyerType, *form)) {
        emit toast(refusal->text);
        actionEnded();
        co_return;
    }
    const std::string buyerName = trim(form->buyerName.toStdString());
    const std::string buyerTaxId = buyerType == kBuyerEnterprise ? trim(form->buyerTaxId.toStdString()) : std::string();
    const std::string goods = trim(form->goodsName.toStdString());
    // checkIssueForm has already accepted the amount and the rate, so the parsed value is used and
    // the rate is dereferenced directly.
    const double amount = readMoney(form->amount.toStdString(), true).value;
    const double rate = *readVatRate(form->rate.toStdString());
    // The key comes from the company this issue was chosen for, not from the current selection.
    const std::string key = pendingKey(company.tax_id);
    setIssuing(true);
    // From the moment the service has the task until it is seen to end, its id is the company's
    // pending issue: leaving the page, a lost connection or the wait's end keep it.
    auto keep = [&prefs, key](const std::string& taskId) { prefs.setString(key, taskId); };
    try {
        auto issue = declare.issueBlueInvoice(buyerName, buyerTaxId, buyerType, goods.empty() ? kDefaultGoods : goods,
                                              company.tax_id, amount, rate, keep);
        // An exception from this await goes to one of the handlers below, and the key is left as
        // keep last set it, unless a timeout rewrites it.
        const DeclareTaskView task = co_await std::move(issue);
        // The key is removed before the self check, so an ended task is forgotten even if the page
        // has gone.
        prefs.remove(key);
        if (!self) co_return;
        emit toast(issueResultText(task));
    } catch (const TaskWaitTimeout& timeout) {
        // Still running at the service (under the id it last answered).
        prefs.setString(key, timeout.taskId());
        if (!self) co_return;
        emit toast(stillRunningText(timeout.taskId()));
    } catch (...) {
        // The exception is captured before the self check; other errors leave whatever keep
        // stored, so the next press checks that task.
        const std::exception_ptr error = std::current_exception();
        if (!self) co_return;
        emit toast(qs(friendlyNetworkRequired(error, "开票")));
    }
    // This runs only when the model still exists; every earlier return happens after the model is
    // gone.
    setIssuing(false);
    actionEnded();
}

QCoro::Task<void> InvoicesPageModel::checkPendingIssue() {
    QPointer<InvoicesPageModel> self(this);
    DeclareApi& declare = d_.declare;
    PreferenceStore& prefs = d_.prefs;
    const auto& company = d_.session.selectedCompany();
    const std::optional<std::string> taskId = pendingIssue();
    // Without a company, a pending id or a free issue button, nothing happens and nothing is
    // counted.
    if (!company || !taskId || issuing_) co_return;
    const std::string key = pendingKey(company->tax_id);
    setIssuing(true);
    try {
        auto read = declare.getTask(*taskId);
        const DeclareTaskView task = co_await std::move(read);
        // Only a finished task clears the key; an unfinished one keeps it, and the toast shows the
        // stored id.
        if (task.finished()) prefs.remove(key);
        if (!self) co_return;
        emit toast(task.finished() ? issueResultText(task) : stillRunningText(*taskId));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!self) co_return;
        emit toast(qs(friendlyNetworkRequired(error, "开票")));
    }
    setIssuing(false);
    actionEnded();
}

}  // namespace tavrino
