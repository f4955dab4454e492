/*
 * Implements the companies page model: the form check shared with the editor, the tile texts, the
 * editor's initial values, and the coroutines that load, save and delete companies. Each coroutine
 * holds a QPointer to the model and returns at once after an await if the model is gone, and a
 * CompaniesEndMark bumps loadsEnded_ or actionsEnded_ however the coroutine finishes. Local reads
 * and writes go through the ledger worker's run, and cloud calls go through CompanyApi. Save and
 * delete both end by awaiting load, so the list matches the stored rows.
 */
#include "ui/pages/company/companies_page_model.h"

#include <exception>
#include <functional>
#include <tuple>
#include <utility>

#include "api/company_api.h"
#include "local/local_ledger.h"
#include "session/app_session.h"
#include "session/ledger_worker.h"
#include "session/subject_sync_service.h"
#include "ui/pages/page_kit.h"
#include "util/form_values.h"
#include "util/period_util.h"
#include "util/text.h"
#include "widgets/ui_prompter.h"
#include "widgets/text_convert.h"

namespace tavrino {
namespace {

// Separator between the parts of a tile's detail line and its credentials line.
const QString kSep = QStringLiteral("  ·  ");

using page_kit::failureText;

// Counts an action as ended when its coroutine leaves, on every path, while the model lives.
struct CompaniesEndMark {
    QPointer<CompaniesPageModel> model;
    std::function<void()> mark;
    // Runs when the coroutine frame is destroyed, after a co_return or an escaping exception. The
    // QPointer check keeps mark, which captures the model's this, from running on a deleted model.
    ~CompaniesEndMark() {
        if (model && mark) mark();
    }
};

}  // namespace

// The tax id is checked only when adding, since an existing company keeps its tax id. It is
// trimmed first, so surrounding spaces pass. The three person fields are checked together by
// checkPerson against today's date, and the name rule is applied only when that check passes.
std::optional<CompanyRefusal> checkCompanyForm(const CompanyForm& form, bool adding) {
    const std::string taxId = trim(ss(form.taxId));
    if (adding && taxId.empty()) return CompanyRefusal{CompanyField::taxId, QStringLiteral("请填写税号")};
    if (adding && !isBuyerTaxId(taxId)) return CompanyRefusal{CompanyField::taxId, QStringLiteral("税号格式不正确")};
    const std::string id = ss(form.legalIdNo), mobile = ss(form.legalMobile), hired = ss(form.legalHireDate);
    const auto refusal = checkPerson({kResidentIdType, id, mobile, hired, "任职受雇日期"}, PeriodUtil::today());
    // The legal person may wait, but an ID number never goes out without the person's name.
    if (!refusal && !isBlank(id) && isBlank(ss(form.companyPerson)))
        return CompanyRefusal{CompanyField::legalIdNo, QStringLiteral("已填写证件号码，请同时填写法人")};
    if (!refusal) return std::nullopt;
    // The person check's field is mapped by its numeric value: 0 becomes legalIdNo, 1 legalMobile
    // and 2 legalHireDate. Its text is carried over unchanged.
    static constexpr CompanyField kFields[] = {CompanyField::legalIdNo, CompanyField::legalMobile,
                                               CompanyField::legalHireDate};
    return CompanyRefusal{kFields[static_cast<size_t>(refusal->field)], qs(refusal->text)};
}

CompaniesPageModel::CompaniesPageModel(CompaniesDeps deps, QObject* parent) : QObject(parent), d_(deps) {}

bool CompaniesPageModel::isCurrent(const CompanyItem& c) const {
    // Companies are matched by tax id alone, so a session holding an older copy of the same
    // company still counts it as current.
    const auto& selected = d_.session.selectedCompany();
    return selected && selected->tax_id == c.tax_id;
}

QString CompaniesPageModel::titleOf(const CompanyItem& c) {
    const std::string name = trim(c.company_name);
    return name.empty() ? QStringLiteral("未命名企业") : qs(name);
}

// A part whose trimmed value is empty is dropped, but the package part is always added. Example:
// tax id "A", is_zero 1, every other field empty and an empty enablePeriodLabel give "税号 A  ·
// 零申报套餐". Any is_zero other than 1 reads as the normal package.
QString CompaniesPageModel::detailLine(const CompanyItem& c) {
    QStringList parts;
    auto add = [&](const QString& prefix, const std::string& value) {
        const std::string v = trim(value);
        if (!v.empty()) parts << prefix + qs(v);
    };
    add(QStringLiteral("税号 "), c.tax_id);
    parts << (c.is_zero == 1 ? QStringLiteral("零申报套餐") : QStringLiteral("正常申报套餐"));
    add(QStringLiteral("法人 "), c.company_person);
    add(QString(), c.tax_type);
    add(QString(), c.accounting_standard);
    add(QString(), c.company_industry);
    add(QStringLiteral("启用 "), c.enablePeriodLabel());
    return parts.join(kSep);
}

QString CompaniesPageModel::credentialsLine(const CompanyItem& c) {
    // Gives filledLabel of each stored password, always in the order tax bureau, personal tax,
    // business.
    return QStringLiteral("税局") + qs(CompanyItem::filledLabel(c.tax_login_password)) + kSep + QStringLiteral("个税") +
           qs(CompanyItem::filledLabel(c.personal_tax_password)) + kSep + QStringLiteral("工商") +
           qs(CompanyItem::filledLabel(c.business_login_password));
}

// A new company gets the struct defaults and the current month. For an existing one, any stored
// tax type other than the general taxpayer, including empty, becomes small scale, and any standard
// other than the enterprise one becomes the small enterprise standard, matching the editor's
// two-item combos. An enable period that normalizes to empty keeps the current month.
CompanyForm CompaniesPageModel::formFor(const std::optional<CompanyItem>& existing) {
    CompanyForm f;
    f.enablePeriod = qs(PeriodUtil::currentMonth());
    if (!existing) return f;
    const CompanyItem& c = *existing;
    f.companyName = qs(c.company_name);
    f.taxId = qs(c.tax_id);
    f.companyPerson = qs(c.company_person);
    f.isZero = c.is_zero == 1;
    const QString type = qs(c.tax_type);
    f.taxType = type == kGeneralTaxpayer ? kGeneralTaxpayer : kSmallScaleTaxpayer;
    const QString standard = qs(c.accounting_standard);
    f.accountingStandard = standard == kEnterpriseStandard ? kEnterpriseStandard : kSmallEnterpriseStandard;
    f.companyIndustry = qs(c.company_industry);
    if (const std::string month = PeriodUtil::normalize(c.enable_period); !month.empty()) f.enablePeriod = qs(month);
    f.legalIdNo = qs(c.legal_id_no);
    f.legalMobile = qs(c.legal_mobile);
    f.legalHireDate = qs(c.legal_hire_date);
    f.taxLoginPassword = qs(c.tax_login_password);
    f.personalTaxPassword = qs(c.personal_tax_password);
    f.businessLoginPassword = qs(c.business_login_password);
    return f;
}

// Each call takes a new sequence number, and its result is applied only if no later load started
// meanwhile. Example: load A takes seq 1, a search starts load B with seq 2, and A finishes last;
// A sees 1 != 2 and returns, leaving loading_, the list and the error to B. The keyword is copied
// before the await, so typing during the read does not change it.
QCoro::Task<void> CompaniesPageModel::load() {
    QPointer<CompaniesPageModel> self(this);
    CompaniesEndMark end{self, [this] { ++loadsEnded_; }};
    const int seq = ++loadSeq_;
    loading_ = true;
    // Loading is set and the error cleared before the first await, so changed() lets the page show
    // the spinner at once.
    error_.reset();
    emit changed();
    const std::string keyword = ss(search_);
    std::optional<std::vector<CompanyItem>> list;
    std::optional<QString> failure;
    try {
        auto read = d_.ledger.run([keyword](LocalLedger& l) { return l.listCompanies(keyword); });
        list = co_await std::move(read);
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    if (!self) co_return;
    if (seq != loadSeq_) co_return;  // a newer load owns the page now
    if (list) {
        companies_ = std::move(*list);
        ++companiesVersion_;
    } else {
        // On failure companies_ and companiesVersion_ stay unchanged, so the page can keep the
        // last good list beside the error.
        error_ = failure;  // the previous list stays
    }
    loading_ = false;
    emit changed();
}

void CompaniesPageModel::select(const CompanyItem& c) { d_.session.selectCompany(c); }

QCoro::Task<void> CompaniesPageModel::save(CompanyForm form, bool adding) {
    QPointer<CompaniesPageModel> self(this);
    CompaniesEndMark end{self, [this] { ++actionsEnded_; }};
    // The editor checks as it closes; a form that did not is refused here, before anything is
    // sent or stored.
    if (const auto refusal = checkCompanyForm(form, adding)) {
        emit toast(refusal->text);
        co_return;
    }
    try {
        // The same enable value is stored and later compared with the session's period.
        std::string enable = PeriodUtil::normalize(ss(form.enablePeriod));
        if (enable.empty()) enable = PeriodUtil::currentMonth();
        CompanyItem c;
        // Only the tax id and the name are trimmed; the other fields are stored as typed.
        c.tax_id = trim(ss(form.taxId));
        c.company_name = trim(ss(form.companyName));
        c.company_person = ss(form.companyPerson);
        c.company_industry = ss(form.companyIndustry);
        c.tax_type = ss(form.taxType);
        c.accounting_standard = ss(form.accountingStandard);
        c.enable_period = enable;
        c.is_zero = form.isZero ? 1 : 0;
        c.legal_id_no = ss(form.legalIdNo);
        c.legal_mobile = ss(form.legalMobile);
        c.legal_hire_date = ss(form.legalHireDate);
        c.tax_login_password = ss(form.taxLoginPassword);
        c.personal_tax_password = ss(form.personalTaxPassword);
        c.business_login_password = ss(form.businessLoginPassword);

        // A new company is bound to the account in the cloud before it exists locally, so a
        // tax id the service refuses never reaches the books.
        if (adding) {
            std::optional<QString> refused;
            try {
                auto push = d_.companyApi.upsert(c);
                co_await std::move(push);
            } catch (...) {
                refused = failureText(std::current_exception());
            }
            if (!self) co_return;
            // Returning here leaves the local books untouched, so a refused add has nothing to
            // undo.
            if (refused) {
                emit toast(*refused);
                co_return;
            }
        }

        CompanyFields f;
        f.companyPerson = c.company_person;
        f.taxType = c.tax_type;
        f.accountingStandard = c.accounting_standard;
        f.companyIndustry = c.company_industry;
        f.enablePeriod = c.enable_period;
        f.taxLoginPassword = c.tax_login_password;
        f.personalTaxPassword = c.personal_tax_password;
        f.businessLoginPassword = c.business_login_password;
        f.isZero = c.is_zero;
        f.legalIdNo = c.legal_id_no;
        f.legalMobile = c.legal_mobile;
        f.legalHireDate = c.legal_hire_date;
        auto write = d_.ledger.run(
            [name = c.company_name, tax = c.tax_id, f](LocalLedger& l) { l.upsertCompany(name, tax, f); });
        co_await std::move(write);
        if (!self) co_return;

        std::optional<QString> cloudFailure;
        if (!adding) {
            try {
                auto push = d_.companyApi.upsert(c);
                co_await std::move(push);
            } catch (...) {
                cloudFailure = failureText(std::current_exception());
            }
            if (!self) co_return;
        }
        // Runs on its own; it swallows its failures.
        if (!cloudFailure) d_.subjectSync.syncCompany(c.tax_id, true);

        // The whole list is read without the search keyword, so the saved row is found whatever
        // the search says. The session then selects that stored row rather than the typed copy.
        auto read = d_.ledger.run([](LocalLedger& l) { return l.listCompanies(); });
        const std::vector<CompanyItem> all = co_await std::move(read);
        if (!self) co_return;
        for (const CompanyItem& fresh : all) {
            if (fresh.tax_id != c.tax_id) continue;
            // A new company is what the user just made: it becomes the current one.
            if (adding || isCurrent(fresh)) {
                d_.session.selectCompany(fresh);
                // Warns when the session's accounting period lies before the new enable month.
                if (PeriodUtil::isBeforeEnable(d_.session.period(), enable))
                    emit toast(QStringLiteral("账套已启用于 ") + qs(PeriodUtil::monthLabel(enable)) +
                               QStringLiteral("，当前会计期间更早，请到「设置」把会计期间调到启用月及以后"));
            }
            break;
        }

        auto todos = d_.ledger.run([](LocalLedger& l) { l.refreshWorkbenchTodos(); });
        co_await std::move(todos);
        if (!self) co_return;
        // The reload uses the current search text, so the saved company may not be in the shown
        // list.
        auto again = load();
        co_await std::move(again);
        if (!self) co_return;
        if (cloudFailure) emit toast(QStringLiteral("本地已保存，云端同步失败：") + *cloudFailure);
    } catch (...) {
        if (!self) co_return;
        emit toast(failureText(std::current_exception()));
    }
}

// The confirmation is asked in context_'s prompter; context_ is read once, at that moment.
QCoro::Task<void> CompaniesPageModel::deleteCompany(CompanyItem company) {
    QPointer<CompaniesPageModel> self(this);
    CompaniesEndMark end{self, [this] { ++actionsEnded_; }};
    ConfirmRequest ask;
    ask.title = QStringLiteral("删除账套");
    ask.message = QStringLiteral("确认删除「") + qs(company.company_name) +
                  QStringLiteral("」？\n将同时解除云端绑定（其他账号可再绑定该税号），并清除本机该企业待办。");
    ask.confirmText = QStringLiteral("删除");
    ask.cancelText = QStringLiteral("取消");
    ask.destructive = true;
    QWidget* context = context_;
    auto question = UiPrompter::of(context).confirm(context, ask);
    const bool yes = co_await std::move(question);
    // Declining, or the model going away, ends with nothing changed, and the end mark still counts
    // the action.
    if (!self || !yes) co_return;

    std::optional<QString> failure;
    try {
        // The cloud copy is deleted first. If that fails, both copies stay as they were and only a
        // toast is shown.
        auto cloud = d_.companyApi.deleteCompany(company.tax_id);
        co_await std::move(cloud);
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    if (!self) co_return;
    if (failure) {
        emit toast(QStringLiteral("云端删除失败：") + *failure);
        co_return;
    }
    try {
        auto local = d_.ledger.run([tax = company.tax_id](LocalLedger& l) { l.deleteCompany(tax); });
        co_await std::move(local);
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    if (!self) co_return;
    if (failure) {
        // The cloud copy is gone while the local row stays, and the next start-up push would bind
        // it again: the user has to delete it once more, so this stays until read.
        emit notice(QStringLiteral("云端已删除，本地删除失败：") + *failure);
    } else if (isCurrent(company)) {
        // The selection is cleared only when the local row was removed; after a local failure the
        // session keeps the company.
        d_.session.selectCompany(std::nullopt);
    }
    // The list is reloaded whether or not the local delete succeeded.
    auto again = load();
    co_await std::move(again);
}

}  // namespace tavrino
