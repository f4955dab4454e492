/*
 * Holds the declaration page's state and runs its actions as QCoro coroutines, and the page
 * redraws from its signals: changed, legalChanged, toast, runStarted and runEnded. load reads a
 * company's books in one worker call (companies, statement files, roster, partners) and, when
 * online, the SMS-number and declaration status from the declare API, then commits all of it at
 * once. Each action keeps a QPointer to the model and drops its result once the model is gone;
 * load also drops results that a newer load has overtaken, through loadSeq_. Saves write the local
 * ledger first and reach the server only when online, and busy_ keeps the declaration, save and
 * sync actions from overlapping.
 */
#include "ui/pages/tax/declare_page_model.h"

#include <QTimer>

#include <algorithm>
#include <functional>

#include "api/api_exception.h"
#include "api/declare_api.h"
#include "api/error_texts.h"
#include "auth/auth_controller.h"
#include "local/declare_reports.h"
#include "local/local_ledger.h"
#include "platform/attachment_store.h"
#include "session/app_session.h"
#include "session/ledger_worker.h"
#include "ui/pages/page_kit.h"
#include "util/form_values.h"
#include "util/number_text.h"
#include "util/period_util.h"
#include "util/text.h"
#include "widgets/ui_prompter.h"
#include "widgets/text_convert.h"

namespace tavrino {
namespace {

// Uppercases and then trims, so "11010119900101123x " and "11010119900101123X" compare equal;
// every ID comparison, check and saved value in this file passes through it.
std::string idNumber(const QString& s) { return trim(ss(s.toUpper())); }

// Prefix of the toast shown when the local write succeeded but the server call threw an
// ApiException; the server's message follows it.
const QString kSavedLocalSyncFailed = QStringLiteral("已保存到本地；同步服务端失败：");

// Counts an action as ended when its coroutine leaves, on every path, while the model lives.
struct DeclareEndMark {
    // The QPointer turns null once the model is destroyed, so mark is skipped and no counter of a
    // dead model is touched.
    QPointer<DeclarePageModel> model;
    std::function<void()> mark;
    // Runs when the coroutine frame ends, whether by co_return, an early refusal or an exception,
    // so each started action or load is counted exactly once.
    ~DeclareEndMark() {
        if (model && mark) mark();
    }
};

// All four lists come from one worker call, so they reflect one state of the books rather than
// four separate reads.
struct DeclareLoadSnapshot {
    std::vector<CompanyItem> companies;
    std::vector<DeclareReportFile> reports;
    std::vector<IitEmployeeRow> roster;
    std::vector<DeclarePartnerItem> partners;
};

// What the page shows of the books for one company and period, read in one worker call.
QCoro::Task<DeclareLoadSnapshot> readDeclareBooks(LedgerWorker& ledger, std::string taxId, std::string period) {
    // The lambda runs on the ledger worker; taxId and period are captured by value so it owns its
    // copies while the coroutine waits.
    auto read = ledger.run([taxId, period](LocalLedger& l) {
        return DeclareLoadSnapshot{l.listCompanies(), l.listDeclareReports(period, taxId), l.listIitEmployees(period, taxId),
                                   l.listDeclarePartners(taxId)};
    });
    // An exception thrown by the worker call comes out of this await and reaches the caller's try.
    co_return co_await std::move(read);
}

// The snapshot's report files by type, roster (a placeholder ID shown as missing) and partners.
void takeDeclareLists(DeclareLoadSnapshot& snap, std::array<std::optional<DeclareReportFile>, 3>& reports,
                      std::vector<IitEmployeeRow>& roster, std::vector<DeclarePartnerItem>& partners) {
    // An ID that the books mark as missing becomes empty, so the page shows the cell blank.
    for (IitEmployeeRow& r : snap.roster)
        if (isMissingIdNumber(r.zzhm)) r.zzhm.clear();
    // Reset first, so a type whose file was cleared shows as empty; a file whose code matches no
    // kDeclareReportTypes entry is dropped, and when two files share a type the later one in the
    // list wins.
    reports = {};
    for (const DeclareReportFile& f : snap.reports)
        for (size_t i = 0; i < kDeclareReportTypes.size(); ++i)
            if (f.report_type == kDeclareReportTypes[i].code) reports[i] = f;
    roster = std::move(snap.roster);
    partners = std::move(snap.partners);
}

// Both goals send the roster: runDeclare runs the same roster checks for a first declaration and
// for a correction.
bool isPayrollGoal(const std::string& goal) { return goal == DeclareGoal::kIitPayroll || goal == DeclareGoal::kIitCorrect; }

// Sum of a row's four deduction amounts, rounded to two decimals; e.g. 400.10 + 100.05 + 10 + 300
// = 810.15. A positive sum counts the row as merged in syncEmployeesFromPayroll.
double specialSubtotal(const IitEmployeeRow& r) { return round2(r.jbylaobxf + r.jbylbxf + r.sybxf + r.zfgjj); }

// Field order is name, ID number, mobile, hire date, the same order the rest of this file builds
// LegalPersonFields in.
LegalPersonFields legalOf(const CompanyItem& c) {
    return {qs(c.company_person), qs(c.legal_id_no), qs(c.legal_mobile), qs(c.legal_hire_date)};
}

// The roster rows without a name or ID number (blank or the books' placeholder), each by its number in the list and its name when
// it has one: "有 2 人缺少姓名或证件号（第 2 行「张三」、第 5 行），请补全后再申报".
std::optional<std::string> missingPeopleText(const std::vector<IitEmployeeRow>& roster) {
    std::vector<std::string> named;
    for (size_t i = 0; i < roster.size(); ++i) {
        const IitEmployeeRow& r = roster[i];
        // A row with both a name and a real ID number is fine and is not listed.
        if (!isBlank(r.xm) && !isMissingIdNumber(r.zzhm)) continue;
        // Rows are numbered from 1 in list order, so roster[1] is reported as "第 2 行".
        std::string who = "第 " + std::to_string(i + 1) + " 行";
        if (!isBlank(r.xm)) who += "「" + trim(r.xm) + "」";
        named.push_back(std::move(who));
    }
    if (named.empty()) return std::nullopt;
    // At most five rows are named: with 7 incomplete rows the first five are listed, then " 等",
    // and the count still says 7.
    constexpr size_t kNamedAtMost = 5;
    std::string list;
    for (size_t i = 0; i < std::min(named.size(), kNamedAtMost); ++i) list += (i ? "、" : "") + named[i];
    if (named.size() > kNamedAtMost) list += " 等";
    return "有 " + std::to_string(named.size()) + " 人缺少姓名或证件号（" + list + "），请补全后再申报";
}

}  // namespace

// Normalizes the typed values first (trimmed, ID number uppercased). The page's legal-person form
// needs all four fields, while the dialogs need only name and ID number; the values then go to
// checkPerson against today's date, and the refusal is mapped onto the form field to mark.
std::optional<PersonFormRefusal> checkPersonForm(const LegalPersonFields& typed, PersonFormKind kind) {
    using F = PersonFormField;
    const std::string name = trimmed(typed.name), id = idNumber(typed.idNo), phone = trimmed(typed.mobile),
                      date = trimmed(typed.hireDate);
    // For the page form the first empty field, in the order name, ID, mobile, hire date, is the
    // one the refusal points at.
    if (kind == PersonFormKind::pageLegal) {
        const std::pair<F, const std::string*> asked[] = {{F::name, &name}, {F::idNo, &id}, {F::mobile, &phone}, {F::hireDate, &date}};
        for (const auto& [field, value] : asked)
            if (value->empty()) return PersonFormRefusal{field, QStringLiteral("请完整填写法人姓名、证件号码、电话、任职受雇日期")};
    } else if (name.empty() || id.empty()) {
        // When both are empty the name is checked first and gets the mark.
        return PersonFormRefusal{name.empty() ? F::name : F::idNo, QStringLiteral("姓名与证件号码必填")};
    }
    // A partner's date goes to checkPerson under kPartnerDateLabel, while legal persons use the
    // hire-date label.
    const std::string label = kind == PersonFormKind::dialogPartner ? kPartnerDateLabel : "任职受雇日期";
    const std::optional<PersonRefusal> refusal = checkPerson({kResidentIdType, id, phone, date, label}, PeriodUtil::today());
    if (!refusal) return std::nullopt;
    // checkPerson's ID and phone fields map to their form fields; any other field it names is
    // taken as the date.
    const F field = refusal->field == PersonField::idNumber ? F::idNo
                    : refusal->field == PersonField::phone  ? F::mobile
                                                            : F::hireDate;
    return PersonFormRefusal{field, qs(refusal->text)};
}

DeclarePageModel::DeclarePageModel(DeclareDeps deps, QObject* parent) : QObject(parent), d_(deps) {}

// Read from the session on each call, so the model never holds a stale period.
const std::string& DeclarePageModel::period() const { return d_.session.period(); }

// Needs both a signed-in user and an online account; load, saveLegalPerson and savePartners skip
// the server when false.
bool DeclarePageModel::online() const { return d_.auth.user().has_value() && !d_.auth.offline(); }

// Emits only on a real change, so repeated setBusy(false) calls cause no extra redraw.
void DeclarePageModel::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    emit changed();
}

// ---- derived display values ----

bool DeclarePageModel::zeroCompany() const { return company_ && company_->is_zero == 1; }
// False without a company, which also makes taxStateText show the out-of-period text.
bool DeclarePageModel::inPeriod() const { return company_ && company_->canDeclareEnterpriseTaxInPeriod(period()); }
QString DeclarePageModel::periodHint() const { return company_ ? qs(company_->enterpriseTaxPeriodHint(period())) : QString(); }

QString DeclarePageModel::taxStateText() const {
    // Outside the tax period this text wins even when a status was read.
    if (!inPeriod()) return QStringLiteral("非征期");
    // A read that failed says nothing about the declaration: never show it as undeclared.
    if (!status_ || !status_->periodAnswered) return QStringLiteral("未查询");
    return status_->period.taxDeclared ? QStringLiteral("已申报") : QStringLiteral("未申报");
}

// Either the period summary or the IIT read saying "declared" is enough.
bool DeclarePageModel::iitDeclared() const { return status_ && (status_->period.iitDeclared || status_->iit.declared); }

QString DeclarePageModel::iitLabel() const {
    // The status label is shown only when at least one of the two status reads answered.
    if (!status_ || (!status_->periodAnswered && !status_->iitAnswered)) return QStringLiteral("未查询");
    return qs(status_->period.iitLabel);
}

QString DeclarePageModel::iitMessage() const {
    if (!status_ || (!status_->periodAnswered && !status_->iitAnswered)) return {};
    // The server's message is trimmed and passed through sanitizeClientFacingText before it is
    // shown.
    return qs(sanitizeClientFacingText(trim(status_->period.message)));
}

QString DeclarePageModel::iitSubmitLabel() const {
    // Once declared, the submit button turns into a correction, for zero and payroll companies
    // alike.
    if (iitDeclared()) return QStringLiteral("更正并重新申报");
    return zeroCompany() ? QStringLiteral("提交个税零申报") : QStringLiteral("提交个税申报");
}

QString DeclarePageModel::taxSubtitle() const {
    // Out of period the subtitle is only the period hint, without the package text.
    if (!inPeriod()) return periodHint();
    return (zeroCompany() ? QStringLiteral("零申报套餐：一键完成企税清册申报。")
                          : QStringLiteral("正常申报：从本地账本生成三大表并一键申报。")) +
           periodHint();
}

QString DeclarePageModel::iitSubtitle() const {
    QString tail;
    // Three cases: a non-zero company uses the payroll roster, a zero partnership sends the legal
    // person and all partners, a zero limited company sends only the legal person.
    if (!zeroCompany())
        tail = QStringLiteral("有流水请「从工资表同步」。本属期若已申报，可更正后按花名册重报（反结账后同样适用）。");
    else if (company_ && company_->isPartnership())
        tail = QStringLiteral("零申报：合伙企业报送法人及全部股东（收入为 0）。");
    else
        tail = QStringLiteral("零申报：有限公司只报送法人（收入为 0）。可「加载零申报人员」带入已存档案。");
    const QString message = iitMessage();
    // A server message goes above the tail on its own line; with no message only the tail is
    // shown.
    return message.isEmpty() ? tail : message + QLatin1Char('\n') + tail;
}

QString DeclarePageModel::statementPeriodText() const {
    if (!company_) return {};
    // The anchor is the period the statements are declared for; an empty anchor means no
    // statement-period text at all.
    const std::string anchor = DeclareReportsBuilder::declaredPeriod(*company_, period());
    if (anchor.empty()) return {};
    return qs(PeriodUtil::granularityLabel(DeclareReportsBuilder::resolveGranularity(*company_, anchor), anchor));
}

std::vector<DeclareChip> DeclarePageModel::taxChips() const {
    std::vector<DeclareChip> chips;
    if (!company_) return chips;
    // The package chip's flag is set only for a zero company.
    chips.push_back({qs(company_->packageLabel()), StatusChipTone::neutral, zeroCompany()});
    // The type is recognized by the substring "一般" in tax_type; any other value is shown as
    // small-scale quarterly.
    chips.push_back({contains(company_->tax_type, "一般") ? QStringLiteral("一般纳税人·月报") : QStringLiteral("小规模·季报"),
                     StatusChipTone::neutral, false});
    const QString state = taxStateText();
    StatusChipTone tone = StatusChipTone::neutral;
    // Out of period the state chip stays neutral; in period it is positive only when declared, and
    // a warning for both undeclared and not queried.
    if (inPeriod()) tone = state == QStringLiteral("已申报") ? StatusChipTone::positive : StatusChipTone::warning;
    chips.push_back({QStringLiteral("企税·") + state, tone, false});
    return chips;
}

std::vector<DeclareChip> DeclarePageModel::iitChips() const {
    const bool declared = iitDeclared();
    // The label chip's flag is set when a status was read and it does not say declared.
    return {{iitLabel(), declared ? StatusChipTone::positive : StatusChipTone::neutral, !declared && status_.has_value()},
            {zeroCompany() ? QStringLiteral("法人零申报") : QStringLiteral("全员申报"), StatusChipTone::neutral, false}};
}

// ---- loading ----

void DeclarePageModel::sessionChanged() {
    // Reloads only when the selected company's tax ID or the period really changed; the first call
    // always loads.
    const auto& selected = d_.session.selectedCompany();
    std::optional<std::string> taxId;
    if (selected) taxId = selected->tax_id;
    const std::string p = d_.session.period();
    // Two empty optionals compare equal, so staying without a company does not reload.
    if (seenOnce_ && taxId == lastTaxId_ && lastPeriod_ == p) return;
    seenOnce_ = true;
    lastTaxId_ = taxId;
    lastPeriod_ = p;
    // Deferred to the event loop, so load starts after the code that changed the session has
    // returned.
    QTimer::singleShot(0, this, [this] { load(); });
}

// Loads one company and period; without a selected company it clears everything at once. It reads
// the books, prefers the stored company record over the session's copy and, when online, reads the
// SMS status (a failure is ignored) and the declaration status (a failure fails the whole load),
// and only then commits everything together.
QCoro::Task<void> DeclarePageModel::load() {
    QPointer<DeclarePageModel> self(this);
    // loadsEnded_ counts every load that leaves, including stale and failed ones.
    DeclareEndMark end{self, [this] { ++loadsEnded_; }};
    // Each later load bumps loadSeq_, so this one drops its result after any await once it has
    // been overtaken.
    const int seq = ++loadSeq_;
    const std::optional<CompanyItem> selected = d_.session.selectedCompany();
    if (!selected) {
        loading_ = false;
        company_.reset();
        reports_ = {};
        roster_.clear();
        partners_.clear();
        xphone_.reset();
        status_.reset();
        emit changed();
        co_return;
    }
    // While loading_ is set, followBooks does nothing.
    loading_ = true;
    emit changed();

    const std::string period = d_.session.period();
    const std::string taxId = selected->tax_id;
    try {
        auto read = readDeclareBooks(d_.ledger, taxId, period);
        DeclareLoadSnapshot snap = co_await std::move(read);
        if (!self || seq != loadSeq_) co_return;

        // Falls back to the session's copy when the stored list has no record with this tax ID.
        CompanyItem working = *selected;
        for (const CompanyItem& c : snap.companies) {
            if (c.tax_id != taxId) continue;
            working = c;
            // The session then carries the stored flag and ID (same company and period: no reload).
            if (c.is_zero != selected->is_zero || c.legal_id_no != selected->legal_id_no) d_.session.selectCompany(c);
            break;
        }

        std::optional<DeclareXphoneStatus> xphone;
        std::optional<ResolvedDeclareStatus> status;
        if (online()) {
            // A failed SMS-status read leaves xphone empty and does not stop the load.
            try {
                auto fetch = d_.declare.getXphone(taxId);
                xphone = co_await std::move(fetch);
            } catch (...) {
            }
            if (!self || seq != loadSeq_) co_return;
            // A failed status read throws to the outer catch: nothing is committed, loading_ is
            // cleared and the failure is toasted.
            auto resolve = d_.declare.resolveDeclareStatus(taxId, period);
            status = co_await std::move(resolve);
            if (!self || seq != loadSeq_) co_return;
        }

        // Commits only after the last await, so the page never shows lists of one load beside the
        // status of another.
        company_ = working;
        // legal_ is overwritten from the stored record, so values typed but not saved are replaced
        // by the stored ones.
        legal_ = legalOf(working);
        takeDeclareLists(snap, reports_, roster_, partners_);
        xphone_ = xphone;
        status_ = status;
        loading_ = false;
        emit legalChanged();
        emit changed();
    } catch (...) {
        // A stale or orphaned load fails silently; only the current one clears loading_ and
        // toasts.
        if (!self || seq != loadSeq_) co_return;
        loading_ = false;
        emit changed();
        emit toast(page_kit::failureText(std::current_exception()));
    }
}

// Rereads only the books' lists and the stored company after a write elsewhere, keeping status,
// SMS number and legal_ as they are. It does not bump loadSeq_, so a load started meanwhile wins.
QCoro::Task<void> DeclarePageModel::followBooks() {
    if (loading_ || !company_) co_return;
    QPointer<DeclarePageModel> self(this);
    const int seq = loadSeq_;
    const std::string period = d_.session.period();
    const std::string taxId = company_->tax_id;
    try {
        auto read = readDeclareBooks(d_.ledger, taxId, period);
        DeclareLoadSnapshot snap = co_await std::move(read);
        // Drops the result if a load started or is running, or the company changed, while the read
        // ran.
        if (!self || seq != loadSeq_ || loading_ || !company_ || company_->tax_id != taxId) co_return;
        for (CompanyItem& c : snap.companies)
            if (c.tax_id == taxId) company_ = std::move(c);
        takeDeclareLists(snap, reports_, roster_, partners_);
        emit changed();
    } catch (...) {
        // The next write or load tells again; a failed follow-up read is no news for the user.
    }
}

// ---- declaration runs ----

QCoro::Task<void> DeclarePageModel::runDeclare(QString goalText, QString labelText) {
    // Runs one declaration goal. The period and person checks come first, then busy and
    // runStarted, the goal's preparation, runAndWait, runEnded with a toast, and, after a success,
    // a fresh status read. Refused while busy or without a company.
    if (busy_ || !company_) co_return;
    QPointer<DeclarePageModel> self(this);
    DeclareEndMark end{self, [this] { ++actionsEnded_; }};
    // A copy, so a load during the awaits cannot change the company being declared.
    const CompanyItem company = *company_;
    const std::string goal = ss(goalText);
    const std::string period = d_.session.period();
    const std::string taxId = company.tax_id;
    // Only the two corporate-tax goals are bound to the tax period; IIT goals run in any period.
    if ((goal == DeclareGoal::kTaxZero || goal == DeclareGoal::kTaxFlow) && !inPeriod()) {
        emit toast(periodHint());
        co_return;
    }
    // The zero IIT declaration sends the legal person and a partnership's partners first: each is
    // checked before anything leaves (partners may come from older versions or a backup).
    if (goal == DeclareGoal::kIitZero) {
        // The same normalization as the page form: trimmed fields and an uppercased ID number.
        std::optional<std::string> refusal = legalPersonRefusal(trimmed(legal_.name), idNumber(legal_.idNo),
                                                                trimmed(legal_.mobile), trimmed(legal_.hireDate),
                                                                PeriodUtil::today(), true);
        // The partner list is checked only when the legal person passed, so at most one refusal is
        // shown.
        if (!refusal && company.isPartnership()) refusal = partnersRefusal(partners_, PeriodUtil::today());
        if (refusal) {
            emit toast(qs(*refusal));
            co_return;
        }
    }
    // Busy is set only after the refusals, so a refused run never leaves the buttons disabled.
    setBusy(true);
    // An empty label falls back to the goal's own label.
    const QString label = labelText.isEmpty() ? qs(DeclareGoal::label(goal)) : labelText;
    emit runStarted(label + QStringLiteral(" 执行中…"));
    try {
        std::optional<DeclareReportsPayload> payload;
        std::optional<std::vector<IitEmployeeRow>> roster;
        // For the zero IIT goal the legal person is saved on the server first, then a
        // partnership's non-empty partner list; an exception here aborts before the run.
        if (goal == DeclareGoal::kIitZero) {
            auto save = d_.declare.saveLegalPerson(taxId, trimmed(legal_.name), idNumber(legal_.idNo),
                                                   trimmed(legal_.mobile), trimmed(legal_.hireDate));
            co_await std::move(save);
            if (!self) co_return;
            if (company.isPartnership() && !partners_.empty()) {
                auto send = d_.declare.savePartners(taxId, partners_);
                co_await std::move(send);
            }
        } else if (goal == DeclareGoal::kTaxFlow) {
            // A copy of the files, so a reload during the awaits cannot change the loop; each
            // stored file with a path is registered by name under its type code before the
            // statements are built.
            const auto files = reports_;
            for (size_t i = 0; i < files.size(); ++i) {
                if (!files[i] || isBlank(files[i]->file_path)) continue;
                auto reg = d_.declare.saveReport(taxId, period, kDeclareReportTypes[i].code, files[i]->file_name);
                co_await std::move(reg);
            }
            // The statements are built on the worker from the local books, using the company copy
            // taken above.
            auto build = d_.ledger.run([company, period, taxId](LocalLedger& l) {
                return DeclareReportsBuilder::buildFromLedger(company, l, period, taxId);
            });
            payload = co_await std::move(build);
        } else if (isPayrollGoal(goal)) {
            // The payroll checks run in order (empty roster, incomplete people, rosterRefusal for
            // a declaration); each throws an ApiException that the catch below turns into runEnded
            // and a toast.
            if (roster_.empty()) throw ApiException("暂无申报人员，请从工资表同步或手动添加");
            if (const std::optional<std::string> missing = missingPeopleText(roster_)) throw ApiException(*missing);
            if (const auto refusal = rosterRefusal(roster_, PeriodUtil::today(), RosterCheck::declaration))
                throw ApiException(*refusal);
            roster = roster_;
        }
        // Only a corporate-tax flow declaration sends statements and only a payroll goal sends the
        // roster; other goals send neither.
        auto run = d_.declare.runAndWait(taxId, goal, period, std::move(payload), std::move(roster));
        const DeclareTaskView task = co_await std::move(run);
        if (!self) co_return;
        emit runEnded();
        // The server's message when it has one, otherwise the task's status; a failure toast also
        // carries the status and the task ID.
        const QString result = qs(isBlank(task.message) ? task.status : trim(task.message));
        if (task.ok())
            emit toast(label + QStringLiteral(" 成功：") + result);
        else
            emit toast(label + QLatin1Char(' ') + qs(task.status) + QStringLiteral("：") + result +
                       QStringLiteral("（任务 ") + qs(task.taskId) + QStringLiteral("）"));
        // The roster stays after a payroll run: a correction re-declares it, and the later checks
        // read it. After a declaration the company's status is read once more while the buttons
        // stay disabled, so that nothing invites declaring twice; the workbench takes the same
        // answer from the session.
        if (task.ok() && goal != DeclareGoal::kSetup) {
            AppSession& session = d_.session;
            auto resolve = d_.declare.resolveDeclareStatus(taxId, period);
            // A failure of this status read goes to the catch below even though the declaration
            // itself ran.
            ResolvedDeclareStatus fresh = co_await std::move(resolve);
            // Published to the session only when the period part answered, and before the lifetime
            // check, so the session gets the answer even if the page has closed.
            if (fresh.periodAnswered) session.publishDeclareStatus(taxId, period, fresh.period);
            if (!self) co_return;
            // Adopted only while the page still shows the same company and period as the run.
            if (company_ && company_->tax_id == taxId && d_.session.period() == period) {
                status_ = fresh;
                emit changed();
            }
        }
    } catch (...) {
        if (!self) co_return;
        emit runEnded();
        emit toast(page_kit::failureText(std::current_exception()));
    }
    // Reached after both a finished run and a caught failure, so busy is released on both.
    setBusy(false);
}

// A zero company checks the page's legal-person form and, for a partnership, that partners exist,
// then runs the zero IIT goal; other companies need a non-empty roster and run the payroll goal.
// The run label says correction once the period shows as declared.
QCoro::Task<void> DeclarePageModel::submitIit() {
    if (busy_ || !company_) co_return;
    if (zeroCompany()) {
        // The page refuses beside the fields first; this is the last line.
        if (const auto refusal = checkPersonForm(legal_, PersonFormKind::pageLegal)) {
            emit toast(refusal->text);
            co_return;
        }
        // An empty partner list is refused here, before runDeclare checks each partner.
        if (company_->isPartnership() && partners_.empty()) {
            emit toast(QStringLiteral("合伙企业请先添加全部股东后再申报"));
            co_return;
        }
        auto run = runDeclare(QString::fromUtf8(DeclareGoal::kIitZero),
                              iitDeclared() ? QStringLiteral("个税更正并重新零申报") : QStringLiteral("个税法人零申报"));
        co_await std::move(run);
        co_return;
    }
    if (roster_.empty()) {
        emit toast(QStringLiteral("暂无申报人员，请先从工资表同步"));
        co_return;
    }
    auto run = runDeclare(QString::fromUtf8(DeclareGoal::kIitPayroll),
                          iitDeclared() ? QStringLiteral("个税更正并重新申报") : QStringLiteral("个税全员申报"));
    co_await std::move(run);
}

// ---- statement files ----

QCoro::Task<void> DeclarePageModel::registerReport(int typeIndex, QByteArray bytes, QString fileName) {
    // An out-of-range type index returns without a toast.
    if (!company_ || typeIndex < 0 || typeIndex >= static_cast<int>(kDeclareReportTypes.size())) co_return;
    QPointer<DeclarePageModel> self(this);
    DeclareEndMark end{self, [this] { ++actionsEnded_; }};
    const DeclareReportType type = kDeclareReportTypes[static_cast<size_t>(typeIndex)];
    const std::string taxId = company_->tax_id;
    const std::string period = d_.session.period();
    ArchivedAttachment archived;
    try {
        AttachmentStore store;
        // The file is archived under a name built from "declare_", the period and the type code,
        // e.g. period P and code C give "declare_P_C".
        auto write = store.archiveUnder(std::move(bytes), "declare_" + period + "_" + type.code, ss(fileName), taxId);
        archived = co_await std::move(write);
    } catch (...) {
        // If archiving fails, neither the server nor the books hear of the file.
        if (self) emit toast(QStringLiteral("报表登记失败：") + page_kit::failureText(std::current_exception()));
        co_return;
    }
    if (!self) co_return;
    try {
        // The server registers the file first, then the local books; if the server call fails, the
        // local row stays as it was.
        auto remote = d_.declare.saveReport(taxId, period, type.code, archived.fileName);
        co_await std::move(remote);
        if (!self) co_return;
        auto local = d_.ledger.run([archived, period, code = std::string(type.code), taxId](LocalLedger& l) {
            l.upsertDeclareReport(archived.fileName, archived.path, period, code, taxId);
        });
        co_await std::move(local);
        if (!self) co_return;
        emit toast(QString::fromUtf8(type.label) + QStringLiteral("已上传"));
    } catch (const ApiException& e) {
        if (self) emit toast(qs(e.message()));
        co_return;
    } catch (...) {
        if (self) emit toast(QStringLiteral("报表登记失败：") + page_kit::failureText(std::current_exception()));
        co_return;
    }
    // A full load follows, so the new file and the status are shown from the books.
    auto reload = load();
    co_await std::move(reload);
}

QCoro::Task<void> DeclarePageModel::clearReport(int typeIndex) {
    // Clears only the local row for the type; the server is not told.
    if (!company_ || typeIndex < 0 || typeIndex >= static_cast<int>(kDeclareReportTypes.size())) co_return;
    QPointer<DeclarePageModel> self(this);
    const std::string code = kDeclareReportTypes[static_cast<size_t>(typeIndex)].code;
    const std::string taxId = company_->tax_id;
    const std::string period = d_.session.period();
    try {
        auto clear = d_.ledger.run([=](LocalLedger& l) { l.clearDeclareReport(period, code, taxId); });
        co_await std::move(clear);
    } catch (...) {
        if (self) emit toast(page_kit::failureText(std::current_exception()));
        co_return;
    }
    if (!self) co_return;
    // Reloads so the report row shows as empty.
    auto reload = load();
    co_await std::move(reload);
}

// ---- legal person ----

QCoro::Task<void> DeclarePageModel::persistLegalLocal(LegalPersonFields fields) {
    // Writes only the four legal-person fields, reads the stored record back in the same worker
    // call and hands it to the session and the model. A failed write throws to the caller, which
    // toasts it.
    if (!company_) co_return;
    QPointer<DeclarePageModel> self(this);
    const std::string taxId = company_->tax_id;
    const std::string name = company_->company_name;
    // Only the four legal-person fields: the rest of the stored record (its protected passwords
    // above all) stays as stored.
    CompanyFields f;
    f.companyPerson = ss(fields.name);
    f.legalIdNo = ss(fields.idNo);
    f.legalMobile = ss(fields.mobile);
    f.legalHireDate = ss(fields.hireDate);
    auto write = d_.ledger.run([name, taxId, f](LocalLedger& l) {
        // Keyed by the current company name and tax ID, so the name stays as stored.
        l.upsertCompany(name, taxId, f);
        std::optional<CompanyItem> stored;
        for (CompanyItem& c : l.listCompanies())
            if (c.tax_id == taxId) {
                stored = std::move(c);
                break;
            }
        return stored;
    });
    const std::optional<CompanyItem> stored = co_await std::move(write);
    // The session then carries the stored record, as load does for the flag and ID.
    if (stored) d_.session.selectCompany(*stored);
    if (!self) co_return;
    if (stored) company_ = stored;
    // legal_ takes the given fields even when no stored record came back.
    legal_ = fields;
    emit legalChanged();
    emit changed();
}

// Normalizes the fields, checks them, writes them locally and, when online, sends them to the
// server. An ApiException from the server keeps the local save and says so; any other failure goes
// to the outer catch.
QCoro::Task<void> DeclarePageModel::saveLegalPerson() {
    if (busy_ || !company_) co_return;
    QPointer<DeclarePageModel> self(this);
    DeclareEndMark end{self, [this] { ++actionsEnded_; }};
    const LegalPersonFields fields{qs(trimmed(legal_.name)), qs(idNumber(legal_.idNo)), qs(trimmed(legal_.mobile)),
                                   qs(trimmed(legal_.hireDate))};
    // The page refuses beside the fields first; this is the last line.
    if (const auto refusal = checkPersonForm(fields, PersonFormKind::pageLegal)) {
        emit toast(refusal->text);
        co_return;
    }
    const std::string taxId = company_->tax_id;
    setBusy(true);
    try {
        auto local = persistLegalLocal(fields);
        co_await std::move(local);
        if (!self) co_return;
        // Offline, the save stays local and the toast says so.
        if (!online()) {
            emit toast(QStringLiteral("法人信息已保存到本地"));
        } else {
            try {
                auto remote = d_.declare.saveLegalPerson(taxId, ss(fields.name), ss(fields.idNo), ss(fields.mobile),
                                                         ss(fields.hireDate));
                co_await std::move(remote);
                if (self) emit toast(QStringLiteral("法人信息已保存到本地并同步服务端"));
            } catch (const ApiException& e) {
                if (self) emit toast(kSavedLocalSyncFailed + qs(e.message()));
            }
        }
    } catch (...) {
        if (self) emit toast(page_kit::failureText(std::current_exception()));
    }
    // Busy is released only while the model lives.
    if (self) setBusy(false);
}

// Asks for confirmation through UiPrompter on context_, then writes four empty fields locally; the
// server is not told.
QCoro::Task<void> DeclarePageModel::clearLegalLocal() {
    if (!company_) co_return;
    QPointer<DeclarePageModel> self(this);
    ConfirmRequest request;
    request.title = QStringLiteral("清除法人信息");
    request.message = QStringLiteral("将清除本机保存的法人姓名、证件号、电话与任职日期。确定？");
    request.confirmText = QStringLiteral("清除");
    request.destructive = true;
    auto ask = UiPrompter::of(context_).confirm(context_, request);
    const bool confirmed = co_await std::move(ask);
    if (!self || !confirmed) co_return;
    try {
        // An empty LegalPersonFields writes empty strings for all four fields.
        auto clear = persistLegalLocal({});
        co_await std::move(clear);
        if (self) emit toast(QStringLiteral("法人信息已从本地清除"));
    } catch (...) {
        if (self) emit toast(page_kit::failureText(std::current_exception()));
    }
}

// Replaces legal_ and partners_ from the books, discarding typed values. The record used is the
// stored one, else the session's selection, else the page's company.
QCoro::Task<void> DeclarePageModel::loadZeroPersonArchive() {
    if (!company_) co_return;
    QPointer<DeclarePageModel> self(this);
    // Both copies are taken before the await, so a session change during the read does not change
    // the fallback.
    const CompanyItem given = *company_;
    const std::optional<CompanyItem> selected = d_.session.selectedCompany();
    try {
        const std::string taxId = given.tax_id;
        auto read = d_.ledger.run([taxId](LocalLedger& l) {
            std::optional<CompanyItem> stored;
            for (CompanyItem& c : l.listCompanies())
                if (c.tax_id == taxId) {
                    stored = std::move(c);
                    break;
                }
            return std::make_pair(stored, l.listDeclarePartners(taxId));
        });
        auto [stored, partners] = co_await std::move(read);
        if (!self) co_return;
        const CompanyItem record = stored ? *stored : selected ? *selected : given;
        legal_ = legalOf(record);
        partners_ = partners;
        emit legalChanged();
        emit changed();
        // Success needs both a name and an ID number on the record; a partnership's toast also
        // gives the partner count.
        if (!isBlank(record.company_person) && !isBlank(record.legal_id_no))
            emit toast(record.isPartnership()
                           ? QStringLiteral("已加载法人与 %1 名股东档案").arg(partners.size())
                           : QStringLiteral("已加载法人档案：") + qs(record.company_person));
        else
            emit toast(QStringLiteral("本机暂无法人档案，请先点「添加人员」保存"));
    } catch (...) {
        if (self) emit toast(page_kit::failureText(std::current_exception()));
    }
}

// Per field, a non-blank page value wins, otherwise the stored one; e.g. a blank page name and a
// stored name "X" give "X". The session's selection is preferred over company_ as the stored
// source.
LegalPersonFields DeclarePageModel::legalDefaults() const {
    const std::optional<CompanyItem>& ref = d_.session.selectedCompany() ? d_.session.selectedCompany() : company_;
    const LegalPersonFields stored = ref ? legalOf(*ref) : LegalPersonFields{};
    auto pick = [](const QString& page, const QString& kept) { return page.trimmed().isEmpty() ? kept : page; };
    return {pick(legal_.name, stored.name), pick(legal_.idNo, stored.idNo), pick(legal_.mobile, stored.mobile),
            pick(legal_.hireDate, stored.hireDate)};
}

// In a partnership an edit always saves as a partner, whatever the role; outside a partnership
// every person saves as the legal person.
bool DeclarePageModel::savesAsPartner(const QString& role, bool editing) const {
    return company_ && company_->isPartnership() && (editing || role == QStringLiteral("partner"));
}

// Builds the partner list as it would be after this save. E.g. with A (id1) and B (id2), editing A
// to id3 drops A and appends the new A after B; adding C with id2 and another name keeps B, so
// partnersRefusal then sees id2 twice.
std::vector<DeclarePartnerItem> DeclarePageModel::partnersWith(const LegalPersonFields& person,
                                                               const std::optional<DeclarePartnerItem>& editing) const {
    const std::string previousId = editing ? idNumber(qs(editing->sfz)) : std::string();
    const std::string newId = idNumber(person.idNo);
    const std::string name = trimmed(person.name);
    std::vector<DeclarePartnerItem> next;
    for (const DeclarePartnerItem& x : partners_) {
        const std::string id = idNumber(qs(x.sfz));
        // The partner edited, or the same partner entered again, is replaced; another person
        // with the same ID number stays, and the list is refused naming both.
        if ((editing && id == previousId) || (id == newId && trim(x.name) == name)) continue;
        next.push_back(x);
    }
    // The saved partner is always appended, so an edited partner moves to the end of the list.
    DeclarePartnerItem added;
    added.name = name;
    added.sfz = newId;
    added.phone = trimmed(person.mobile);
    added.join_date = trimmed(person.hireDate);
    next.push_back(added);
    return next;
}

// The person is checked first; only for a partner is the resulting list checked as a whole, and
// that refusal is placed on the ID field.
std::optional<PersonFormRefusal> DeclarePageModel::personRefusal(const QString& role, const LegalPersonFields& typed,
                                                                 const std::optional<DeclarePartnerItem>& editing) const {
    const bool asPartner = savesAsPartner(role, editing.has_value());
    if (auto refusal = checkPersonForm(typed, asPartner ? PersonFormKind::dialogPartner : PersonFormKind::dialogLegal))
        return refusal;
    if (!asPartner) return std::nullopt;
    // The person passed: what is left is the list as a whole, above all two partners with one
    // ID number, which the ID field is where to correct.
    if (const auto refusal = partnersRefusal(partnersWith(typed, editing), PeriodUtil::today()))
        return PersonFormRefusal{PersonFormField::idNo, qs(*refusal)};
    return std::nullopt;
}

// Normalizes the typed person, checks again, then saves either the legal person or the partner
// list, locally only.
QCoro::Task<void> DeclarePageModel::savePerson(QString role, LegalPersonFields person,
                                               std::optional<DeclarePartnerItem> editing) {
    if (!company_) co_return;
    QPointer<DeclarePageModel> self(this);
    const LegalPersonFields p{qs(trimmed(person.name)), qs(idNumber(person.idNo)), qs(trimmed(person.mobile)),
                              qs(trimmed(person.hireDate))};
    // The dialog refuses as it closes; values that did not pass through it, or a partner list
    // that changed under it, are refused here.
    if (const auto refusal = personRefusal(role, p, editing)) {
        emit toast(refusal->text);
        co_return;
    }
    try {
        if (!savesAsPartner(role, editing.has_value())) {
            auto save = persistLegalLocal(p);
            co_await std::move(save);
            if (self) emit toast(QStringLiteral("法人已保存到本地"));
            co_return;
        }
        auto save = persistPartnersLocal(partnersWith(p, editing));
        co_await std::move(save);
        if (self) emit toast(editing ? QStringLiteral("股东已更新到本地") : QStringLiteral("股东已保存到本地"));
    } catch (...) {
        if (self) emit toast(page_kit::failureText(std::current_exception()));
    }
}

// ---- partners ----

QCoro::Task<void> DeclarePageModel::persistPartnersLocal(std::vector<DeclarePartnerItem> partners) {
    // Replaces the stored list as a whole; partners_ changes only after the write succeeded.
    if (!company_) co_return;
    QPointer<DeclarePageModel> self(this);
    const std::string taxId = company_->tax_id;
    auto write = d_.ledger.run([partners, taxId](LocalLedger& l) { l.replaceDeclarePartners(partners, taxId); });
    co_await std::move(write);
    if (!self) co_return;
    partners_ = std::move(partners);
    emit changed();
}

// Checks the current partner list, writes it locally and, when online, sends it; an ApiException
// from the server keeps the local save and says so.
QCoro::Task<void> DeclarePageModel::savePartners() {
    if (busy_ || !company_) co_return;
    QPointer<DeclarePageModel> self(this);
    DeclareEndMark end{self, [this] { ++actionsEnded_; }};
    const std::string taxId = company_->tax_id;
    // A copy, so an edit during the awaits cannot change what is checked and sent.
    const std::vector<DeclarePartnerItem> partners = partners_;
    if (const auto refusal = partnersRefusal(partners, PeriodUtil::today())) {
        emit toast(qs(*refusal));
        co_return;
    }
    setBusy(true);
    try {
        auto local = persistPartnersLocal(partners);
        co_await std::move(local);
        if (!self) co_return;
        if (!online()) {
            emit toast(QStringLiteral("股东信息已保存到本地"));
        } else {
            try {
                auto remote = d_.declare.savePartners(taxId, partners);
                co_await std::move(remote);
                if (self) emit toast(QStringLiteral("股东信息已保存到本地并同步服务端"));
            } catch (const ApiException& e) {
                if (self) emit toast(kSavedLocalSyncFailed + qs(e.message()));
            }
        }
    } catch (...) {
        if (self) emit toast(page_kit::failureText(std::current_exception()));
    }
    if (self) setBusy(false);
}

// Removes every partner whose stored ID equals the chosen one exactly, so duplicates with that ID
// go together; local only.
QCoro::Task<void> DeclarePageModel::deletePartner(int index) {
    if (index < 0 || index >= static_cast<int>(partners_.size())) co_return;
    QPointer<DeclarePageModel> self(this);
    const std::string id = partners_[static_cast<size_t>(index)].sfz;
    std::vector<DeclarePartnerItem> next;
    for (const DeclarePartnerItem& p : partners_)
        if (p.sfz != id) next.push_back(p);
    try {
        auto save = persistPartnersLocal(std::move(next));
        co_await std::move(save);
        if (self) emit toast(QStringLiteral("股东已从本地删除"));
    } catch (...) {
        if (self) emit toast(page_kit::failureText(std::current_exception()));
    }
}

// ---- IIT roster ----

QCoro::Task<void> DeclarePageModel::syncEmployeesFromPayroll() {
    // Reads a roster preview for the period from the server, stamps each row with this company and
    // period, and keeps only usable rows. The whole result is refused or replaces the roster,
    // which is then saved as a draft, and the toast counts people.
    if (busy_ || !company_) co_return;
    QPointer<DeclarePageModel> self(this);
    DeclareEndMark end{self, [this] { ++actionsEnded_; }};
    const std::string taxId = company_->tax_id;
    const std::string period = d_.session.period();
    setBusy(true);
    try {
        auto preview = d_.declare.previewIitFromPayroll(taxId, period);
        const IitFromPayrollResult result = co_await std::move(preview);
        if (!self) co_return;
        if (result.employees.empty()) {
            emit toast(QStringLiteral("未解析到人员：请确认本属期已上传工资表，或手动添加"));
        } else {
            std::vector<IitEmployeeRow> kept;
            for (IitEmployeeRow r : result.employees) {
                r.tax_id = taxId;
                r.period = period;
                // The reply may carry the books' own placeholder: that person has no ID number.
                if (isMissingIdNumber(r.zzhm)) r.zzhm.clear();
                // A row without a source is marked as coming from payroll.
                if (isBlank(r.source)) r.source = "payroll";
                if (r.isUsablePayrollPerson()) kept.push_back(std::move(r));
            }
            // Checked before anything is replaced, so an empty or refused result leaves the old
            // roster untouched.
            const std::optional<std::string> refusal = rosterRefusal(kept, PeriodUtil::today());
            if (kept.empty()) {
                emit toast(QStringLiteral("未解析到有效人员：工资表空行/表头标签已忽略，请核对后手动添加"));
            } else if (refusal) {
                emit toast(qs(*refusal));
            } else {
                // The roster changes and is shown before the draft write, so a failed write is
                // toasted while the new rows stay on screen.
                roster_ = std::move(kept);
                emit changed();
                auto save = persistEmployeesDraft();
                co_await std::move(save);
                if (!self) co_return;
                int missing = 0;
                int merged = 0;
                for (const IitEmployeeRow& r : roster_) {
                    if (isMissingIdNumber(r.zzhm)) ++missing;
                    if (specialSubtotal(r) > 0) ++merged;
                }
                const int n = static_cast<int>(roster_.size());
                // E.g. 10 people with 2 missing IDs and 6 with positive deductions give "已同步 10
                // 人（缺证 2；社保专项 6 人）".
                if (missing > 0)
                    emit toast(QStringLiteral("已同步 %1 人（缺证 %2；社保专项 %3 人）").arg(n).arg(missing).arg(merged));
                else if (merged > 0)
                    emit toast(QStringLiteral("已同步 %1 人，其中 %2 人已合并社保专项扣除").arg(n).arg(merged));
                else
                    emit toast(QStringLiteral("已同步 %1 人（未找到同属期社保表分项时专项为 0）").arg(n));
            }
        }
    } catch (...) {
        if (self) emit toast(page_kit::failureText(std::current_exception()));
    }
    if (self) setBusy(false);
}

// Replaces the stored roster of this company and period with copies of roster_; a failed write
// throws to the caller.
QCoro::Task<void> DeclarePageModel::persistEmployeesDraft() {
    if (!company_) co_return;
    const std::string taxId = company_->tax_id;
    const std::string period = d_.session.period();
    std::vector<IitEmployeeRow> copies;
    for (size_t i = 0; i < roster_.size(); ++i) {
        IitEmployeeRow r = roster_[i];
        // The copies go into the replace without their row ids, stamped with the current company
        // and period.
        r.id.reset();
        r.tax_id = taxId;
        r.period = period;
        r.zzhm = trim(r.zzhm);
        // The store keeps one row per ID number: a row without one is kept under its position.
        if (isMissingIdNumber(r.zzhm)) r.zzhm = pendingIdNumber(i);
        copies.push_back(std::move(r));
    }
    auto write = d_.ledger.run([copies, period, taxId](LocalLedger& l) { l.replaceIitEmployees(copies, period, taxId); });
    co_await std::move(write);
}

QCoro::Task<void> DeclarePageModel::deleteRosterRow(int index) {
    // Removes the row and every row like it, saves the draft and, for a partner row, removes the
    // matching partner as well.
    if (index < 0 || index >= static_cast<int>(roster_.size())) co_return;
    QPointer<DeclarePageModel> self(this);
    const IitEmployeeRow gone = roster_[static_cast<size_t>(index)];
    const std::string goneId = trim(gone.zzhm);
    std::vector<IitEmployeeRow> next;
    for (size_t i = 0; i < roster_.size(); ++i) {
        const IitEmployeeRow& r = roster_[i];
        const std::string id = trim(r.zzhm);
        // Rows match by position, by the same trimmed non-empty ID, or, when the removed row has
        // no ID, by having no ID with the same xm and sre.
        const bool same = static_cast<int>(i) == index || (!goneId.empty() && id == goneId) ||
                          (goneId.empty() && id.empty() && r.xm == gone.xm && r.sre == gone.sre);
        if (!same) next.push_back(r);
    }
    try {
        // The roster changes before the write, so a failed write leaves the row gone from the
        // screen with a toast.
        roster_ = std::move(next);
        emit changed();
        auto save = persistEmployeesDraft();
        co_await std::move(save);
        if (!self) co_return;
        // The partner is matched through idNumber on both sides, unlike deletePartner's exact
        // comparison.
        if (trim(gone.role) == "partner") {
            const std::string upper = idNumber(qs(gone.zzhm));
            std::vector<DeclarePartnerItem> partners;
            for (const DeclarePartnerItem& p : partners_)
                if (idNumber(qs(p.sfz)) != upper) partners.push_back(p);
            auto drop = persistPartnersLocal(std::move(partners));
            co_await std::move(drop);
        }
    } catch (...) {
        if (self) emit toast(page_kit::failureText(std::current_exception()));
    }
}

// ---- SMS number ----

void DeclarePageModel::setXphone(const DeclareXphoneStatus& status) {
    // Replaces the SMS-number status and redraws; refreshXphone comes through here.
    xphone_ = status;
    emit changed();
}

// A failed read is silent and keeps the last status.
QCoro::Task<void> DeclarePageModel::refreshXphone() {
    if (!company_) co_return;
    QPointer<DeclarePageModel> self(this);
    try {
        auto fetch = d_.declare.getXphone(company_->tax_id);
        const DeclareXphoneStatus s = co_await std::move(fetch);
        if (self) setXphone(s);
    } catch (...) {
    }
}

}  // namespace tavrino
