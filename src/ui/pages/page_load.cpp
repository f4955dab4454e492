/*
 * Helpers shared by list pages: the selected company's tax id, the accounting month, and
 * `followBooks`, which turns each `booksChanged` from the ledger worker into at most one `load`
 * per frame. A shared `due` flag drops further writes until the zero-delay timer runs. The timer
 * then calls `load` only if no load is running and, when `companyOf` is given, a company is
 * selected.
 */
#include "ui/pages/page_load.h"

#include <memory>

#include "session/app_session.h"
#include "session/ledger_worker.h"
#include "util/period_util.h"

namespace tavrino::page_kit {

std::optional<std::string> selectedTaxId(const AppSession& session) {
    const auto& c = session.selectedCompany();
    return c ? std::optional<std::string>(c->tax_id) : std::nullopt;
}

std::string accountingMonth(const AppSession& session) {
    const std::string p = PeriodUtil::normalize(session.period());
    // A period that normalizes to empty falls back to the current month.
    return p.empty() ? PeriodUtil::currentMonth() : p;
}

void followBooks(QObject* owner, LedgerWorker& ledger, std::function<bool()> loading, std::function<void()> load,
                 const AppSession* companyOf) {
    auto due = std::make_shared<bool>(false);
    const auto wanted = [loading = std::move(loading), companyOf] {
        return !loading() && (!companyOf || companyOf->selectedCompany().has_value());
    };
    QObject::connect(&ledger, &LedgerWorker::booksChanged, owner, [owner, due, wanted, load = std::move(load)] {
        // A timer is already pending for this frame, so this write is covered by the load it will
        // run.
        if (*due) return;
        *due = true;
        QTimer::singleShot(0, owner, [due, wanted, load] {
            *due = false;
            if (wanted()) load();
        });
    });
}

}  // namespace tavrino::page_kit
