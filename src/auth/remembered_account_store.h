#pragma once
// The "remember account" choice of the login page: whether it is on, the tab that was used and
// the one identifier of that tab. Preference reads and writes are local and quick, so these calls
// are plain functions.
#include <string>

namespace tavrino {

class PreferenceStore;

inline constexpr const char* kPrefRememberAccount = "kvr_remember_account";
inline constexpr const char* kPrefRememberedLoginTab = "kvr_remembered_login_tab";
inline constexpr const char* kPrefRememberedEmail = "kvr_remembered_email";
inline constexpr const char* kPrefRememberedPhone = "kvr_remembered_phone";

struct RememberedAccount {
    std::string email;
    bool enabled = false;
    std::string phone;
    int tab = 0;  // 0 e-mail, 1 phone
};

class RememberedAccountStore {
public:
    explicit RememberedAccountStore(PreferenceStore& prefs) : prefs_(prefs) {}

    RememberedAccount load() const;
    // Keeps the identifier of the tab used (trimmed) and drops the other one; remembering off, or
    // nothing to remember, forgets everything.
    void save(bool remember, int tab, const std::string& email = {}, const std::string& phone = {});

private:
    PreferenceStore& prefs_;
};

}  // namespace tavrino
