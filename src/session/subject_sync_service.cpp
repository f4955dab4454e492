/*
 * Keeps the local ledger's subject libraries in step with the service by means of freshness marks
 * in the preference store. Each successful fetch stamps a key with the current time in
 * milliseconds, and isDue compares that stamp with the library's limit. syncBase and syncCompany
 * are the only fetchers. The event handlers pick a standard code and a force flag and call them
 * with the base library first. Concurrent runs are held off by baseSyncRunning_ across all
 * standards and by companySyncInFlight_ for each trimmed tax id. A fetch or write that throws
 * leaves the old data and its mark in place.
 */
#include "session/subject_sync_service.h"

#include "api/subject_api.h"
#include "auth/auth_controller.h"
#include "platform/preference_store.h"
#include "session/ledger_worker.h"
#include "util/clock.h"
#include "util/text.h"

namespace tavrino {
namespace {

// This is the unit in which marks are stored and compared.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// Example: standard 2 gives kBaseMarkPrefix followed by "2".
std::string baseKey(int standard) { return std::string(SubjectSyncService::kBaseMarkPrefix) + std::to_string(standard); }

}  // namespace

SubjectSyncService::SubjectSyncService(SubjectApi& api, AuthController& auth, LedgerWorker& ledger, PreferenceStore& prefs)
    : api_(api), auth_(auth), ledger_(ledger), prefs_(prefs) {}

int SubjectSyncService::standardCode(std::string_view accountingStandard) {
    const std::string t = trim(accountingStandard);
    // Example: "小企业会计准则" contains "企业会计" but also "小企业", so it gives 1. An empty text gives 1 as
    // well.
    return contains(t, "企业会计") && !contains(t, "小企业") ? 2 : 1;
}

bool SubjectSyncService::canNetwork() const { return auth_.user().has_value() && !auth_.offline(); }

bool SubjectSyncService::isDue(const std::string& key, std::chrono::seconds limit) const {
    std::optional<int64_t> at;
    try {
        // A read that throws is treated like a missing mark, so the library counts as due.
        at = prefs_.getInt(key);
    } catch (...) {
    }
    // Example with a 600 s limit: a mark 599999 ms old is not due, while one 600000 ms old is.
    if (!at || *at <= 0) return true;
    return nowMs() - *at >= std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
}

void SubjectSyncService::stamp(const std::string& key) { prefs_.setInt(key, nowMs()); }

QCoro::Task<void> SubjectSyncService::syncBase(bool force, int standard) {
    // A call made while a base sync runs returns at once without waiting, even when it is for the
    // other standard. Force does not override this check.
    if (!canNetwork() || baseSyncRunning_) co_return;
    const std::string key = baseKey(standard);
    if (!force && !isDue(key, kBaseFreshFor)) co_return;
    // The flag is set before the first co_await, so a call that arrives during the fetch sees it.
    baseSyncRunning_ = true;
    try {
        SubjectLibraryPage page = co_await api_.listBase(standard);
        // Named first: g++ 12 destroys temporaries inside a co_await expression twice (a capturing
        // lambda, a conditional's result), so co_await expressions here hold only named values.
        auto replace = [items = std::move(page.items)](LocalLedger& l) { l.replaceBaseSubjects(items); };
        co_await ledger_.run(std::move(replace));
        // The mark is stamped only after the ledger write succeeds, so a failed write keeps the
        // library due.
        stamp(key);
        // The ledger keeps one base library at a time: the other standard's library is gone now,
        // so its mark must not keep it from being fetched when a company of that standard is chosen.
        prefs_.remove(baseKey(standard == 2 ? 1 : 2));
        auth_.markOnline();
    } catch (...) {
        // Silent: the previous library and its mark stay, so the next trigger tries again.
    }
    // The flag is cleared after the try block, so both success and failure release it.
    baseSyncRunning_ = false;
}

QCoro::Task<void> SubjectSyncService::syncCompany(std::string taxId, bool force) {
    if (!canNetwork()) co_return;
    const std::string t = trim(taxId);
    // Tax ids are tracked trimmed, so " A" and "A" share one in-flight entry.
    if (t.empty() || companySyncInFlight_.count(t)) co_return;
    const std::string key = std::string(kCompanyMarkPrefix) + t;
    if (!force && !isDue(key, kCompanyFreshFor)) co_return;
    companySyncInFlight_.insert(t);
    try {
        SubjectLibraryPage page = co_await api_.listCompany(t);
        auto replace = [t, items = std::move(page.items)](LocalLedger& l) { l.replaceCompanySubjects(t, items); };
        co_await ledger_.run(std::move(replace));
        stamp(key);
        auth_.markOnline();
    } catch (...) {
    }
    companySyncInFlight_.erase(t);
}

QCoro::Task<void> SubjectSyncService::onLoggedIn(std::optional<CompanyItem> company) {
    if (!canNetwork()) co_return;
    // Without a company, standardCode("") selects standard 1.
    const int code = company ? standardCode(company->accounting_standard) : standardCode("");
    co_await syncBase(false, code);
    // On login the company library is fetched only when due and only when a tax id is present.
    if (company && !trim(company->tax_id).empty()) co_await syncCompany(company->tax_id, false);
}

QCoro::Task<void> SubjectSyncService::onCompanySelected(CompanyItem company) {
    if (!canNetwork()) co_return;
    const int code = standardCode(company.accounting_standard);
    co_await syncBase(false, code);
    co_await syncCompany(company.tax_id, true);
}

QCoro::Task<void> SubjectSyncService::ensureForCompany(CompanyItem company) {
    if (!canNetwork()) co_return;
    const int code = standardCode(company.accounting_standard);
    const std::string taxId = company.tax_id;
    auto read = [code, taxId](LocalLedger& l) {
        return std::pair{l.listLocalBaseSubjects(code).empty(), l.listLocalCompanySubjects(taxId).empty()};
    };
    const auto [baseEmpty, companyEmpty] = co_await ledger_.run(std::move(read));
    // The force flag is the emptiness itself: an empty local library is fetched regardless of its
    // mark, while a filled one is fetched only when due.
    co_await syncBase(baseEmpty, code);
    co_await syncCompany(taxId, companyEmpty);
}

QCoro::Task<void> SubjectSyncService::afterPostingSuccess(std::string taxId) {
    if (!canNetwork()) co_return;
    co_await syncCompany(std::move(taxId), true);
}

void SubjectSyncService::clearSyncMarks() {
    try {
        // Both base and company marks begin with kMarkPrefix, so all of them go. A failure is
        // swallowed.
        prefs_.removeWithPrefix(kMarkPrefix);
    } catch (...) {
    }
}

}  // namespace tavrino
