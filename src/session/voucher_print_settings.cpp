/*
 * Keeps the trimmed preparer name in memory, loads it from the preference store and writes changes
 * back, emitting changed() on each load and each actual change. resolvePreparer falls back to the
 * caller's trimmed name while the stored one is empty.
 */
#include "session/voucher_print_settings.h"

#include "platform/preference_store.h"
#include "util/text.h"

namespace tavrino {

VoucherPrintSettings::VoucherPrintSettings(PreferenceStore& prefs, std::string preparer, QObject* parent)
    : QObject(parent), prefs_(prefs), preparer_(trim(preparer)) {}

QCoro::Task<void> VoucherPrintSettings::load() {
    preparer_ = trim(prefs_.getString(kPreparerKey).value_or(""));
    loaded_ = true;
    emit changed();
    co_return;
}

QCoro::Task<void> VoucherPrintSettings::setPreparer(std::string name) {
    std::string t = trim(name);
    if (t == preparer_) co_return;
    preparer_ = t;
    emit changed();
    prefs_.setString(kPreparerKey, t);
}

std::string VoucherPrintSettings::resolvePreparer(std::string_view fallback) const {
    return preparer_.empty() ? trim(fallback) : preparer_;
}

}  // namespace tavrino
