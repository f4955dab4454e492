/*
 * Keeps the session's period, selected company and navigation lock, and emits changed() after each
 * update. The period starts as the current month. load() replaces it with the stored value, and
 * setPeriod() writes it back after emitting. Errors from the preference store are swallowed. When
 * a company with a nonblank tax id is selected, it goes to the subject sync. Reselecting the same
 * tax id runs ensureForCompany in a detached coroutine, while a different company calls
 * onCompanySelected.
 */
#include "session/app_session.h"

#include "platform/preference_store.h"
#include "session/subject_sync_service.h"
#include "util/period_util.h"
#include "util/text.h"

namespace tavrino {

AppSession::AppSession(PreferenceStore& prefs, QObject* parent)
    : QObject(parent), prefs_(prefs), period_(PeriodUtil::currentMonth()) {}

QCoro::Task<void> AppSession::load() {
    std::string stored;
    try {
        // A store that throws or holds nothing leaves stored empty, which normalises to empty and
        // so falls back to the current month.
        stored = prefs_.getString(kPeriodKey).value_or("");
    } catch (...) {
    }
    const std::string p = PeriodUtil::normalize(trim(stored));
    period_ = p.empty() ? PeriodUtil::currentMonth() : p;
    periodLoaded_ = true;
    emit changed();
    co_return;
}

bool AppSession::setPeriod(std::string_view text) {
    const std::string p = PeriodUtil::normalize(text);
    if (p.empty()) return false;
    // Before load(), even a period equal to the default current month is marked loaded, announced
    // and persisted.
    if (p != period_ || !periodLoaded_) {
        period_ = p;
        periodLoaded_ = true;
        emit changed();
        persistPeriod();
    }
    return true;
}

void AppSession::persistPeriod() {
    try {
        prefs_.setString(kPeriodKey, period_);
    } catch (...) {
        // Not reported: the period stays set for this run.
    }
}

void AppSession::selectCompany(std::optional<CompanyItem> company) {
    std::optional<std::string> previousTaxId;
    if (selectedCompany_) previousTaxId = selectedCompany_->tax_id;
    selectedCompany_ = std::move(company);
    emit changed();
    if (!subjectSync_ || !selectedCompany_ || trim(selectedCompany_->tax_id).empty()) return;
    // Started, not awaited; the sync reports nothing.
    if (previousTaxId && *previousTaxId == selectedCompany_->tax_id) {
        // The company is taken by value, so the coroutine keeps its own copy after selectCompany
        // returns; exceptions from the sync end there.
        [](SubjectSyncService* sync, CompanyItem c) -> QCoro::Task<void> {
            try {
                co_await sync->ensureForCompany(std::move(c));
            } catch (...) {
            }
        }(subjectSync_, *selectedCompany_);
    } else {
        subjectSync_->onCompanySelected(*selectedCompany_);
    }
}

void AppSession::setNavigationLocked(bool locked, std::optional<std::string> reason) {
    navigationLocked_ = locked;
    if (reason) {
        const std::string r = trim(*reason);
        if (!r.empty()) navigationLockReason_ = r;
    }
    emit changed();
}

}  // namespace tavrino
