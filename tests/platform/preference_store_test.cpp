/*
 * Runs one contract against the in-memory preference store and the INI-file-backed store: typed
 * reads with conversion between string, integer and boolean, an empty string kept apart from a
 * missing key, and listing and removal by key prefix. A separate test reopens the file store and
 * checks that large integers, INI-special characters and the sorted key list survive.
 */
#include "platform/preference_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

#include "core/temp_dir.h"

namespace tavrino {
namespace {

// Both stores keep the same contract; the settings store is also read back from its file.
struct StoreKind {
    const char* name;
    // Receives the test's temporary folder; the memory store ignores it.
    std::function<std::unique_ptr<PreferenceStore>(const std::string& dir)> make;
};
// The test listings show the store's name, not the bytes of the struct.
void PrintTo(const StoreKind& kind, std::ostream* os) { *os << kind.name; }

class PreferenceStoreContract : public ::testing::TestWithParam<StoreKind> {
protected:
    // Each test gets its own temporary folder, so the settings file starts out empty.
    std::unique_ptr<PreferenceStore> make() { return GetParam().make(dir.str()); }
    test::TempDir dir;
};

TEST_P(PreferenceStoreContract, TypedValuesAndConversions) {
    auto store = make();
    EXPECT_FALSE(store->getString("missing"));
    store->setString("kvr_remembered_email", "会计@example.com");
    store->setBool("flag", true);
    store->setInt("scale", -42);
    store->setString("number_text", "17");
    store->setString("word", "yes");

    EXPECT_EQ(store->getString("kvr_remembered_email"), "会计@example.com");
    EXPECT_EQ(store->getBool("flag"), true);
    EXPECT_EQ(store->getInt("scale"), -42);
    // Integers and booleans read as strings give "-42" and "true".
    EXPECT_EQ(store->getString("scale"), "-42");
    EXPECT_EQ(store->getString("flag"), "true");
    EXPECT_EQ(store->getInt("number_text"), 17);
    // "yes" is accepted neither as an integer nor as a boolean.
    EXPECT_FALSE(store->getInt("word"));
    EXPECT_FALSE(store->getBool("word"));
    EXPECT_FALSE(store->getInt("kvr_remembered_email"));

    // An empty string is a stored value, so the key still exists.
    store->setString("kvr_remembered_email", "");
    EXPECT_EQ(store->getString("kvr_remembered_email"), "");
    EXPECT_TRUE(store->contains("kvr_remembered_email"));
}

TEST_P(PreferenceStoreContract, RemoveAndPrefixes) {
    auto store = make();
    store->setInt("subject_sync_base_at_1", 1);
    store->setInt("subject_sync_company_at_9111", 2);
    store->setString("subject_other", "x");
    store->setString("accounting_period", "2024-05");
    // "subject_other" does not match the prefix; both stores must return the matching keys in this
    // order.
    EXPECT_EQ(store->keysWithPrefix("subject_sync_"),
              (std::vector<std::string>{"subject_sync_base_at_1", "subject_sync_company_at_9111"}));
    store->removeWithPrefix("subject_sync_");
    EXPECT_TRUE(store->keysWithPrefix("subject_sync_").empty());
    EXPECT_EQ(store->getString("subject_other"), "x");
    store->remove("accounting_period");
    // Removing a key that is absent, or the empty key, does nothing and does not throw.
    store->remove("never_there");
    store->remove("");
    EXPECT_FALSE(store->contains("accounting_period"));
    EXPECT_TRUE(store->contains("subject_other"));
}

INSTANTIATE_TEST_SUITE_P(
    Stores, PreferenceStoreContract,
    ::testing::Values(StoreKind{"memory", [](const std::string&) { return std::make_unique<MemoryPreferenceStore>(); }},
                      StoreKind{"settings",
                                [](const std::string& dir) {
                                    return std::make_unique<SettingsPreferenceStore>(dir + "/prefs.ini");
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsPreferenceStore, ValuesSurviveReopening) {
    test::TempDir dir;
    const std::string path = dir.str() + "/prefs.ini";
    {
        SettingsPreferenceStore store(path);
        store.setBool("app_font_scale_big", false);
        // 9000000000 is larger than 2147483647, so the value only survives if it is stored and
        // read as a 64-bit integer.
        store.setInt("count", 9000000000LL);
        // Backslashes, "=" and ";" all have meaning in INI syntax, yet they must read back
        // unchanged.
        store.setString("path", "C:\\账套\\a=b;c");
    }
    SettingsPreferenceStore store(path);
    EXPECT_EQ(store.getBool("app_font_scale_big"), false);
    EXPECT_EQ(store.getInt("count"), 9000000000LL);
    EXPECT_EQ(store.getString("path"), "C:\\账套\\a=b;c");
    // An empty prefix matches every key, and they come back sorted.
    EXPECT_EQ(store.keysWithPrefix(""), (std::vector<std::string>{"app_font_scale_big", "count", "path"}));
}

}  // namespace
}  // namespace tavrino
