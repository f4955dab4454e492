/*
 * Reads and writes the remembered login choice in the preference store: an on flag, the tab used
 * and that tab's identifier.
 */
#include "auth/remembered_account_store.h"

#include "platform/preference_store.h"
#include "util/text.h"

namespace tavrino {

RememberedAccount RememberedAccountStore::load() const {
    RememberedAccount r;
    // Only a stored true turns it on; a missing or unreadable flag gives the defaults.
    if (prefs_.getBool(kPrefRememberAccount) != std::optional<bool>(true)) return r;
    r.enabled = true;
    // Only a stored 1 selects the phone tab; for example, a stored 2 reads as 0.
    r.tab = prefs_.getInt(kPrefRememberedLoginTab) == std::optional<int64_t>(1) ? 1 : 0;
    r.email = prefs_.getString(kPrefRememberedEmail).value_or("");
    r.phone = prefs_.getString(kPrefRememberedPhone).value_or("");
    return r;
}

void RememberedAccountStore::save(bool remember, int tab, const std::string& email, const std::string& phone) {
    const bool phoneTab = tab == 1;
    const std::string value = trim(phoneTab ? phone : email);
    // Example: remember on, tab 1, phone " 138 " stores "138" and removes the e-mail; a blank
    // value forgets everything.
    if (remember && !value.empty()) {
        prefs_.setBool(kPrefRememberAccount, true);
        prefs_.setInt(kPrefRememberedLoginTab, phoneTab ? 1 : 0);
        if (phoneTab) {
            prefs_.setString(kPrefRememberedPhone, value);
            prefs_.remove(kPrefRememberedEmail);
        } else {
            prefs_.setString(kPrefRememberedEmail, value);
            prefs_.remove(kPrefRememberedPhone);
        }
        return;
    }
    prefs_.setBool(kPrefRememberAccount, false);
    prefs_.remove(kPrefRememberedEmail);
    prefs_.remove(kPrefRememberedPhone);
    prefs_.remove(kPrefRememberedLoginTab);
}

}  // namespace tavrino
