/*
 * Checks that RememberedAccountStore writes to preferences only the identifier of the login tab in
 * use (email for tab 0, phone for tab 1) and removes the other. It forgets everything when
 * remembering is off or the identifier is blank. It also checks that load reads the flag, tab and
 * identifier back.
 */
#include "auth/remembered_account_store.h"

#include <gtest/gtest.h>

#include "platform/preference_store.h"

namespace tavrino {
namespace {

TEST(RememberedAccountStoreTest, KeepsOnlyTheIdentifierOfTheTabUsed) {
    MemoryPreferenceStore prefs;
    RememberedAccountStore store(prefs);
    // The email is trimmed, and since tab 0 is used the phone is not stored.
    store.save(true, 0, "  a@b.test ", "13800000009");
    EXPECT_EQ(prefs.getBool(kPrefRememberAccount), true);
    EXPECT_EQ(prefs.getInt(kPrefRememberedLoginTab), 0);
    EXPECT_EQ(prefs.getString(kPrefRememberedEmail), "a@b.test");
    EXPECT_FALSE(prefs.contains(kPrefRememberedPhone));

    // Switching to tab 1 stores the phone and removes the email key written before.
    store.save(true, 1, "a@b.test", "13800000009");
    EXPECT_EQ(prefs.getInt(kPrefRememberedLoginTab), 1);
    EXPECT_EQ(prefs.getString(kPrefRememberedPhone), "13800000009");
    EXPECT_FALSE(prefs.contains(kPrefRememberedEmail));
    const RememberedAccount r = store.load();
    EXPECT_TRUE(r.enabled);
    EXPECT_EQ(r.tab, 1);
    EXPECT_EQ(r.phone, "13800000009");
    EXPECT_EQ(r.email, "");
}

TEST(RememberedAccountStoreTest, OffOrNothingToRememberForgetsEverything) {
    // Remembering switched off, and a blank phone on tab 1, both write false and clear every
    // kvr_remembered_ key.
    for (const auto& [remember, phone] : {std::pair{false, "13800000009"}, std::pair{true, "   "}}) {
        MemoryPreferenceStore prefs;
        RememberedAccountStore store(prefs);
        store.save(true, 0, "a@b.test");
        store.save(remember, 1, "a@b.test", phone);
        EXPECT_EQ(prefs.getBool(kPrefRememberAccount), false);
        EXPECT_TRUE(prefs.keysWithPrefix("kvr_remembered_").empty());
        EXPECT_FALSE(store.load().enabled);
    }
}

TEST(RememberedAccountStoreTest, LoadReadsOnlyAnExplicitOneAsThePhoneTab) {
    MemoryPreferenceStore prefs;
    RememberedAccountStore store(prefs);
    EXPECT_FALSE(store.load().enabled);  // nothing stored
    prefs.setBool(kPrefRememberAccount, true);
    prefs.setString(kPrefRememberedPhone, "13800000009");
    EXPECT_EQ(store.load().tab, 0);  // tab missing
    // 2, -1 and 0 all load as tab 0; only a stored 1 selects the phone tab.
    for (int64_t stored : {2, -1, 0}) {
        prefs.setInt(kPrefRememberedLoginTab, stored);
        EXPECT_EQ(store.load().tab, 0) << stored;
    }
    prefs.setInt(kPrefRememberedLoginTab, 1);
    EXPECT_EQ(store.load().tab, 1);
    // A flag stored as the string "false" loads as not enabled.
    prefs.setString(kPrefRememberAccount, "false");
    EXPECT_FALSE(store.load().enabled);
}

}  // namespace
}  // namespace tavrino
