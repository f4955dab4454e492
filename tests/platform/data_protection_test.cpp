/*
 * Tests the data protector, which turns a value into a marker plus base64 of protected bytes and
 * back, using a 32-byte key file kept with mode 0600 in the folder it was made for. Tampered
 * values, foreign keys and key files of the wrong size read as no value, and unusable key files
 * are renamed aside rather than overwritten. When descriptors run out, protect, set-aside and
 * unprotect throw instead of replacing the key or reporting an empty value, and the ledger keeps
 * company passwords through such a failed read. The token store tests check that tokens and user
 * details reach the preference file only in protected form, and that clear values already stored
 * are read and then rewritten protected.
 */
#include "platform/data_protection.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>

#include <QByteArray>
#include <filesystem>
#include <fstream>

#include "auth/token_store.h"
#include "core/no_free_descriptors.h"
#include "core/temp_dir.h"
#include "local/local_ledger.h"
#include "util/json.h"
#include "platform/preference_store.h"

namespace tavrino {
namespace {

namespace fs = std::filesystem;

// Flips one bit of the protected bytes (not of the base64 text, whose padding bits are ignored).
std::string tamper(const std::string& stored) {
    // Strips the marker and decodes the rest, then flips the lowest bit of the middle byte, so 40
    // decoded bytes change at index 20. Length and base64 validity are kept, so only the integrity
    // check can reject the result.
    const auto marker = DataProtector::kMarker.size();
    QByteArray raw = QByteArray::fromBase64(QByteArray::fromStdString(stored.substr(marker)));
    raw[raw.size() / 2] = static_cast<char>(raw[raw.size() / 2] ^ 0x01);
    return std::string(DataProtector::kMarker) + raw.toBase64().toStdString();
}

// Binary mode returns the file's bytes unchanged, so key bytes and rejected key contents compare
// exactly.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DataProtection, RoundTripWithMarkerAndPrivateKeyFile) {
    test::TempDir dir;
    auto protector = makeDataProtector(dir.path() / "appdata");
    // An empty value stays empty and gets no marker.
    EXPECT_EQ(protector->protect(""), "");
    const std::string stored = protector->protect("eyJhbGciOi.token");
    EXPECT_TRUE(DataProtector::isProtected(stored));
    EXPECT_EQ(stored.find("eyJhbGciOi"), std::string::npos);
    // Two protections of the same text differ, so tests compare through unprotect, never by equal
    // stored strings.
    EXPECT_NE(protector->protect("eyJhbGciOi.token"), stored) << "a fresh nonce every time";
    EXPECT_EQ(protector->unprotect(stored), "eyJhbGciOi.token");

    // The "appdata" folder did not exist beforehand; the first protect created it together with
    // the key file.
    const fs::path key = dir.path() / "appdata" / kDataKeyFileName;
    struct stat st {};
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    // Masking with 0777 keeps only the permission bits, dropping the file type bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(fs::file_size(key), 32u);

    // Another instance over the same folder reads it; a clear value passes as is.
    auto again = makeDataProtector(dir.path() / "appdata");
    // The second instance shares nothing with the first except the key file on disk.
    EXPECT_EQ(again->unprotect(stored), "eyJhbGciOi.token");
    // Text without the marker is returned as it is rather than rejected.
    EXPECT_EQ(again->unprotect("plain-old-value"), "plain-old-value");
}

// Each broken or foreign value comes back as an empty result, not as an exception.
TEST(DataProtection, TamperedOrForeignValuesReadAsNone) {
    test::TempDir dir;
    auto protector = makeDataProtector(dir.path());
    std::string stored = protector->protect("secret");
    EXPECT_FALSE(protector->unprotect(tamper(stored)));
    EXPECT_FALSE(protector->unprotect(std::string(DataProtector::kMarker) + "!!not base64!!"));
    EXPECT_FALSE(protector->unprotect(std::string(DataProtector::kMarker)));

    test::TempDir otherDir;
    auto other = makeDataProtector(otherDir.path());
    // The new folder has no key file yet, and reading with no key gives no value.
    EXPECT_FALSE(other->unprotect(stored)) << "no key yet";
    // Protecting creates this folder's own key, which cannot open values sealed under the first
    // folder's key.
    other->protect("x");
    EXPECT_FALSE(other->unprotect(stored)) << "another key";
}

// A key file whose permissions were widened is still used and is set back to 0600 when a new
// protector reads it.
TEST(DataProtection, WideKeyFileIsNarrowed) {
    test::TempDir dir;
    auto protector = makeDataProtector(dir.path());
    const std::string stored = protector->protect("v");
    const fs::path key = dir.path() / kDataKeyFileName;
    ::chmod(key.c_str(), 0644);
    // A new instance is used so the key file is opened again and its mode is checked.
    EXPECT_EQ(makeDataProtector(dir.path())->unprotect(stored), "v");
    struct stat st {};
    ::stat(key.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Key files that are not 32 bytes long ("short" is 5, the other 33) are renamed with a
// ".unusable-" suffix and a fresh key is written in their place, so their bytes are never lost.
TEST(DataProtection, AnUnusableKeyFileIsSetAsideNeverOverwritten) {
    test::TempDir dir;
    const fs::path key = dir.path() / kDataKeyFileName;
    for (const std::string& bad : {std::string("short"), std::string(33, 'k')}) {
        { std::ofstream(key, std::ios::binary | std::ios::trunc) << bad; }
        auto protector = makeDataProtector(dir.path());
        EXPECT_FALSE(protector->unprotect(std::string(DataProtector::kMarker) + "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
        const std::string stored = protector->protect("v");  // a fresh key, beside the old one
        // A separate instance reads the fresh key from disk, which shows it was written under the
        // usual name.
        EXPECT_EQ(makeDataProtector(dir.path())->unprotect(stored), "v");
        std::vector<fs::path> aside;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename().string().rfind(std::string(kDataKeyFileName) + ".unusable-", 0) == 0)
                aside.push_back(e.path());
        ASSERT_FALSE(aside.empty()) << bad;
        bool kept = false;
        // Files set aside in the first pass are still present in the second, so any of them may
        // hold the bad bytes.
        for (const auto& p : aside) kept = kept || fileText(p.string()) == bad;
        EXPECT_TRUE(kept) << bad;
        // Leaves the folder with no key file, which is the first case checked after the loop.
        fs::remove(key);
    }
    // At start: a usable key or none stays where it is; a folder in its place is moved aside.
    EXPECT_FALSE(setAsideUnusableDataKey(dir.path()));
    makeDataProtector(dir.path())->protect("x");
    EXPECT_FALSE(setAsideUnusableDataKey(dir.path()));
    fs::remove(key);
    // A directory with contents now sits where the key file should be.
    fs::create_directories(key / "inner");
    const auto moved = setAsideUnusableDataKey(dir.path());
    ASSERT_TRUE(moved);
    // The returned path is where the directory went, moved whole with its contents.
    EXPECT_TRUE(fs::is_directory(*moved / "inner"));
    EXPECT_FALSE(fs::exists(key));
}

// Out of file descriptors for a moment: the sound key is neither set aside nor replaced, and it
// reads again once descriptors are free.
TEST(DataProtection, AKeyThatCannotBeOpenedForAMomentStaysWhereItIs) {
    // Skips on systems where the helper cannot use up every descriptor.
    if (!test::NoFreeDescriptors::kUsable) GTEST_SKIP() << test::NoFreeDescriptors::kSkipReason;
    test::TempDir dir;
    const std::string sealed = makeDataProtector(dir.path())->protect("tax-portal-secret");
    const fs::path key = dir.path() / kDataKeyFileName;
    // Snapshot of the key bytes, used to show the key is never rewritten.
    const std::string keyBytes = fileText(key.string());
    // This instance's first protect or unprotect must open the key file.
    auto fresh = makeDataProtector(dir.path());  // has not read the key yet

    std::string protectError, setAsideError, readError;
    {
        // Descriptors are exhausted only while this object lives, and the block's end frees them.
        test::NoFreeDescriptors busy;
        try {
            // Failing to open the sound key must throw, not make a new key.
            fresh->protect("another");
        } catch (const std::runtime_error& e) {
            protectError = e.what();
        }
        try {
            setAsideUnusableDataKey(dir.path());
        } catch (const std::runtime_error& e) {
            setAsideError = e.what();
        }
        try {
            // A read fails with KeyUnavailableError rather than returning an empty result, which
            // would look like a broken value.
            fresh->unprotect(sealed);
        } catch (const KeyUnavailableError& e) {
            readError = e.what();
        }
    }

    EXPECT_NE(protectError.find("系统错误 " + std::to_string(EMFILE)), std::string::npos) << protectError;
    EXPECT_FALSE(setAsideError.empty());
    // A read then is an error, never "no value": the value is sound, only the key is out of reach.
    EXPECT_EQ(readError, "暂时无法读取本地密钥（系统错误 " + std::to_string(EMFILE) + "），已保存的数据没有改动，请稍后重试");
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir.path())) files.push_back(e.path().filename().string());
    // Only the original key file is present, so nothing was set aside or added.
    EXPECT_EQ(files, std::vector<std::string>{kDataKeyFileName});
    EXPECT_EQ(fileText(key.string()), keyBytes);
    // The same instance reads again once descriptors are free, so the failed open is not kept as
    // its state.
    EXPECT_EQ(fresh->unprotect(sealed), "tax-portal-secret");
    // A value this instance seals opens through another instance, so it still uses the original
    // key.
    EXPECT_EQ(makeDataProtector(dir.path())->unprotect(fresh->protect("another")), "another");
}

// A company read while the key cannot be read for a moment must not come back with empty
// passwords: the editor would show them empty and its save, a minute later, would store them so.
TEST(DataProtection, CompanyPasswordsSurviveAKeyThatCannotBeReadForAMoment) {
    if (!test::NoFreeDescriptors::kUsable) GTEST_SKIP() << test::NoFreeDescriptors::kSkipReason;
    test::TempDir dir;
    LocalLedger ledger((dir.path() / "books").string());
    ledger.bindOwner(1);
    // The key lives in its own folder, apart from the ledger's books.
    ledger.setDataProtector(makeDataProtector(dir.path() / "key"));
    ledger.upsertCompany("甲公司", "T1", {.taxLoginPassword = "tax-pw", .personalTaxPassword = "iit-pw"});
    // The stored record, with protected passwords, used to show it is unchanged at the end.
    const Json before = *ledger.getLocalCompany("T1");
    ledger.setDataProtector(makeDataProtector(dir.path() / "key"));  // a window that has not read the key yet

    std::vector<CompanyItem> read;
    std::string error;
    {
        test::NoFreeDescriptors busy;
        try {
            // The throw leaves the list empty, so the save loop writes nothing; returning
            // companies with empty passwords would overwrite them.
            read = ledger.listCompanies();
        } catch (const KeyUnavailableError& e) {
            error = e.what();
        }
    }
    // What the companies page does with what it read: the editor saves the fields it showed.
    for (const CompanyItem& c : read)
        ledger.upsertCompany(c.company_name, c.tax_id,
                             {.taxLoginPassword = c.tax_login_password, .personalTaxPassword = c.personal_tax_password,
                              .businessLoginPassword = c.business_login_password});

    EXPECT_NE(error.find("暂时无法读取本地密钥（系统错误 " + std::to_string(EMFILE) + "）"), std::string::npos) << error;
    EXPECT_EQ(*ledger.getLocalCompany("T1"), before);
    const auto now = ledger.listCompanies();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].tax_login_password, "tax-pw");
    EXPECT_EQ(now[0].personal_tax_password, "iit-pw");
}

// The protector is declared after dir because members initialise in declaration order and its
// initialiser uses dir.path().
class TokenStoreOnFile : public ::testing::Test {
protected:
    std::string iniPath() const { return dir.str() + "/prefs.ini"; }
    test::TempDir dir;
    std::unique_ptr<DataProtector> protector = makeDataProtector(dir.path() / "key");
};

TEST_F(TokenStoreOnFile, SecretsNeverReachTheFileInClear) {
    UserInfo user;
    user.uid = 10001;
    user.phone = "13800000001";
    user.email = "demo@tavrino.test";
    {
        SettingsPreferenceStore prefs(iniPath());
        TokenStore store(prefs, *protector);
        store.saveToken("tok-0123456789abcdef");
        store.saveUser(user);
    }
    const std::string text = fileText(iniPath());
    // The key name stays readable; only the values are protected.
    EXPECT_NE(text.find(kPrefJwtToken), std::string::npos);
    EXPECT_EQ(text.find("tok-0123456789abcdef"), std::string::npos);
    EXPECT_EQ(text.find("13800000001"), std::string::npos);
    EXPECT_EQ(text.find("demo@tavrino.test"), std::string::npos);

    // New store objects read the values back from the file.
    SettingsPreferenceStore prefs(iniPath());
    TokenStore store(prefs, *protector);
    EXPECT_EQ(store.readToken(), "tok-0123456789abcdef");
    EXPECT_EQ(store.readUser(), user);
    store.clear();
    EXPECT_FALSE(store.readToken());
    EXPECT_FALSE(store.readUser());
}

// Values stored in clear are returned on read and rewritten in protected form, so later reads go
// through unprotect.
TEST_F(TokenStoreOnFile, ClearValuesOfEarlierVersionsAreReadThenProtected) {
    SettingsPreferenceStore prefs(iniPath());
    prefs.setString(kPrefJwtToken, "legacy-token");
    prefs.setString(kPrefCachedUser, R"({"uid":7,"phone":"139","phone_bind":"TRUE"})");
    TokenStore store(prefs, *protector);
    EXPECT_EQ(store.readToken(), "legacy-token");
    ASSERT_TRUE(store.readUser());
    EXPECT_EQ(store.readUser()->uid, 7);
    EXPECT_TRUE(DataProtector::isProtected(*prefs.getString(kPrefJwtToken)));
    EXPECT_TRUE(DataProtector::isProtected(*prefs.getString(kPrefCachedUser)));
    EXPECT_EQ(fileText(iniPath()).find("legacy-token"), std::string::npos);
    EXPECT_EQ(store.readToken(), "legacy-token");
}

TEST_F(TokenStoreOnFile, TamperedOrMalformedValuesReadAsNone) {
    MemoryPreferenceStore prefs;
    TokenStore store(prefs, *protector);
    store.saveToken("tok");
    prefs.setString(kPrefJwtToken, tamper(*prefs.getString(kPrefJwtToken)));
    EXPECT_FALSE(store.readToken());

    // None of these carries the marker, so each reaches the user parser as it is: empty text, a
    // JSON array, non-JSON text and a uid that is not a number are all rejected.
    for (const char* bad : {"", "[1,2]", "not json", R"({"uid":"abc"})"}) {
        prefs.setString(kPrefCachedUser, bad);
        EXPECT_FALSE(store.readUser()) << bad;
    }
}

}  // namespace
}  // namespace tavrino
