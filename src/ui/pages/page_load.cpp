#include "ui/pages/page_load.h"

#include "session/app_session.h"
#include "util/period_util.h"

namespace tavrino::page_kit {

std::optional<std::string> selectedTaxId(const AppSession& session) {
    const auto& c = session.selectedCompany();
    return c ? std::optional<std::string>(c->tax_id) : std::nullopt;
}

std::string accountingMonth(const AppSession& session) {
    const std::string p = PeriodUtil::normalize(session.period());
    return p.empty() ? PeriodUtil::currentMonth() : p;
}

}  // namespace tavrino::page_kit
