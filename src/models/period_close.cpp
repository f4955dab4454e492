/*
 * Serialises a PeriodSummary for the period overview as ordered JSON.
 */
#include "models/period_close.h"

#include "util/json.h"

namespace tavrino {

Json PeriodSummary::toJson() const {
    Json j = Json::object();
    j["period"] = period;
    j["closed"] = closed;
    j["closed_at"] = closed_at;
    // A missing carry voucher is written as null, whereas voucher_count below is left out entirely
    // when absent.
    j["carry_voucher_id"] = carry_voucher_id ? Json(*carry_voucher_id) : Json(nullptr);
    j["has_voucher"] = has_voucher;
    if (voucher_count) j["voucher_count"] = *voucher_count;
    return j;
}

}  // namespace tavrino
