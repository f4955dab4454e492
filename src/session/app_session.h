#pragma once
// The state every desk page shares and that outlives a page: the selected company (memory only),
// the accounting period ("YYYY-MM", persisted) and the navigation lock with its reason.
// Observable: changed() fires after every change; a persisted change is written after it.
#include <QObject>

#include <QCoroTask>

#include <optional>
#include <string>
#include <string_view>

#include "api/declare_status.h"
#include "models/company.h"

namespace tavrino {

class PreferenceStore;
class SubjectSyncService;

class AppSession : public QObject {
    Q_OBJECT
public:
    static constexpr std::string_view kPeriodKey = "accounting_period";
    static constexpr const char* kDefaultLockReason = "请等待当前操作完成后再离开本页";

    explicit AppSession(PreferenceStore& prefs, QObject* parent = nullptr);

    // Reads the stored period; one that does not normalise gives the current month.
    QCoro::Task<void> load();
    // False (and nothing changes) when the text is no period; true otherwise, also when unchanged.
    bool setPeriod(std::string_view text);
    // None deselects. Tells the subject sync of the choice (not awaited).
    void selectCompany(std::optional<CompanyItem> company);
    // A blank or absent reason keeps the last one; unlocking keeps it too.
    void setNavigationLocked(bool locked, std::optional<std::string> reason = std::nullopt);

    void setSubjectSync(SubjectSyncService* sync) { subjectSync_ = sync; }
    // A company's declaration status as the service answered right after a declaration: the
    // pages that show it take it over without asking again.
    void publishDeclareStatus(const std::string& taxId, const std::string& period, const DeclarePeriodStatus& status) {
        emit declareStatusRead(taxId, period, status);
    }

    const std::optional<CompanyItem>& selectedCompany() const { return selectedCompany_; }
    const std::string& period() const { return period_; }
    bool periodLoaded() const { return periodLoaded_; }
    bool navigationLocked() const { return navigationLocked_; }
    const std::string& navigationLockReason() const { return navigationLockReason_; }

signals:
    void changed();
    void declareStatusRead(const std::string& taxId, const std::string& period, const DeclarePeriodStatus& status);

private:
    void persistPeriod();

    PreferenceStore& prefs_;
    SubjectSyncService* subjectSync_ = nullptr;
    std::optional<CompanyItem> selectedCompany_;
    std::string period_;
    bool periodLoaded_ = false;
    bool navigationLocked_ = false;
    std::string navigationLockReason_ = kDefaultLockReason;
};

}  // namespace tavrino
