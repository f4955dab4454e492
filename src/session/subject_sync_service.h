#pragma once
// Copies the subject libraries from the service into the local ledger and keeps them fresh: a
// base library (one per accounting standard) is fetched again after a day, a company library
// after ten minutes, and some events force a fetch at once. Never reports anything: failures are
// swallowed and pages read the subjects from the ledger afterwards. Only ensureForCompany lets a
// failure of its ledger reads reach the caller.
#include <QCoroTask>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "models/company.h"

namespace tavrino {

class AuthController;
class LedgerWorker;
class PreferenceStore;
class SubjectApi;

class SubjectSyncService {
public:
    static constexpr std::string_view kMarkPrefix = "subject_sync_";
    static constexpr std::string_view kBaseMarkPrefix = "subject_sync_base_at_";
    static constexpr std::string_view kCompanyMarkPrefix = "subject_sync_company_at_";
    static constexpr std::chrono::seconds kBaseFreshFor{86400};
    static constexpr std::chrono::seconds kCompanyFreshFor{600};

    SubjectSyncService(SubjectApi& api, AuthController& auth, LedgerWorker& ledger, PreferenceStore& prefs);

    // 2 for the enterprise standard ("企业会计…" but not "小企业…"), else 1.
    static int standardCode(std::string_view accountingStandard);

    QCoro::Task<void> syncBase(bool force, int standard);
    QCoro::Task<void> syncCompany(std::string taxId, bool force);
    QCoro::Task<void> onLoggedIn(std::optional<CompanyItem> company);
    QCoro::Task<void> onCompanySelected(CompanyItem company);
    // Forces a fetch of whichever library is empty locally; ledger read failures reach the caller.
    QCoro::Task<void> ensureForCompany(CompanyItem company);
    QCoro::Task<void> afterPostingSuccess(std::string taxId);
    // The next sync of every library fetches.
    void clearSyncMarks();

    bool baseSyncRunning() const { return baseSyncRunning_; }

private:
    bool canNetwork() const;
    bool isDue(const std::string& key, std::chrono::seconds limit) const;
    void stamp(const std::string& key);

    SubjectApi& api_;
    AuthController& auth_;
    LedgerWorker& ledger_;
    PreferenceStore& prefs_;
    bool baseSyncRunning_ = false;  // one flag for all standards
    std::set<std::string> companySyncInFlight_;
};

}  // namespace tavrino
