/*
 * Tests SubjectSyncService, which copies the base and company subject libraries from the service
 * into the local ledger and records when each was fetched under "subject_sync_" preference keys.
 * The file also tests how SubjectApi parses and refuses replies, and how AppSession passes company
 * choices to the sync. The fixture pins Clock to a mutable `now`, signs in and bootstraps auth,
 * and opens the ledger for the full uid. It then scripts a two-subject company library and clears
 * the request log. Tests move `now` across the freshness windows and count requests per path.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "api/api_exception.h"
#include "api/subject_api.h"
#include "auth/auth_api.h"
#include "auth/auth_controller.h"
#include "qt/run_task.h"
#include "qt/service_fixture.h"
#include "session/app_session.h"
#include "session/ledger_worker.h"
#include "session/subject_sync_service.h"
#include "util/clock.h"
#include "util/errors.h"
#include "util/json.h"

namespace tavrino {
namespace {

using standin::Answer;
using standin::StandinService;
using test::runTask;

// Builds a company with the given tax id and accounting-standard text. The text decides which base
// library the sync asks for.
CompanyItem company(std::string taxId, std::string standard) {
    CompanyItem c;
    c.tax_id = std::move(taxId);
    c.company_name = "测试公司";
    c.accounting_standard = std::move(standard);
    return c;
}

// One subject object per code, all with the same name. For example {"1002001","2202001"} gives the
// two-entry company library used in SetUp.
Json subjectList(std::initializer_list<const char*> codes) {
    Json list = Json::array();
    for (const char* code : codes) {
        Json s = Json::object();
        s["class_id"] = code;
        s["class_name_one"] = "明细";
        list.push_back(s);
    }
    return list;
}

class SubjectSyncTest : public test::ServiceFixture {
protected:
    void SetUp() override {
        // Every time the code reads comes from `now`, so a test can step past a freshness window
        // without waiting. TearDown resets this with an empty function.
        now = Clock::now();
        Clock::setForTesting([this] { return now; });
        signInSeedUser();
        runTask(auth.bootstrap());
        runTask(ledger.bindOwner(StandinService::kFullUid));
        service.setCompanySubjects("91330000A", subjectList({"1002001", "2202001"}));
        // Clearing the log means requests made while signing in and binding do not count towards
        // any test's totals.
        service.clearLog();
    }
    void TearDown() override { Clock::setForTesting({}); }

    size_t fetches(std::string_view path) { return service.requestsTo(path).size(); }
    size_t baseFetches() { return fetches("/api/v1/subjects/base"); }
    size_t companyFetches() { return fetches("/api/v1/subjects/company"); }
    // Reads the local base library through the worker, optionally only one standard's code.
    std::vector<SubjectItem> localBase(std::optional<int64_t> standard = std::nullopt) {
        return runTask(ledger.run([standard](LocalLedger& l) { return l.listLocalBaseSubjects(standard); }));
    }

    TimePoint now;
    AuthApi authApi{api};
    AuthController auth{authApi, tokens};
    test::TempDir ledgerDir;
    LedgerWorker ledger{std::make_unique<LocalLedger>(ledgerDir.str())};
    SubjectApi subjectApi{api};
    SubjectSyncService sync{subjectApi, auth, ledger, prefs};
};

// Both enterprise texts, trimmed, map to 2. Anything else, including empty text, maps to 1.
TEST(SubjectStandardTest, EnterpriseStandardIsTwoEverythingElseOne) {
    EXPECT_EQ(SubjectSyncService::standardCode("企业会计准则"), 2);
    EXPECT_EQ(SubjectSyncService::standardCode(" 企业会计制度 "), 2);
    EXPECT_EQ(SubjectSyncService::standardCode("小企业会计准则"), 1);
    EXPECT_EQ(SubjectSyncService::standardCode(""), 1);
    EXPECT_EQ(SubjectSyncService::standardCode("民间非营利组织会计制度"), 1);
}

// The first sync trims " 91330000A " before sending and stores two subjects. At 599 s the library
// is still fresh, but a forced sync fetches anyway and resets the mark. The next step is 600 s
// after that forced fetch, and at that age the library is no longer fresh.
TEST_F(SubjectSyncTest, CompanyLibraryIsFreshForTenMinutesUnlessForced) {
    runTask(sync.syncCompany(" 91330000A ", false));
    EXPECT_EQ(companyFetches(), 1u);
    EXPECT_EQ(service.requestsTo("/api/v1/subjects/company")[0].param("tax_id"), "91330000A");
    EXPECT_EQ(runTask(ledger.run([](LocalLedger& l) { return l.listLocalCompanySubjects("91330000A"); })).size(), 2u);

    now += std::chrono::seconds(599);
    runTask(sync.syncCompany("91330000A", false));
    EXPECT_EQ(companyFetches(), 1u);
    runTask(sync.syncCompany("91330000A", true));
    EXPECT_EQ(companyFetches(), 2u);
    now += std::chrono::seconds(600);
    runTask(sync.syncCompany("91330000A", false));
    EXPECT_EQ(companyFetches(), 3u);
}

// A sign-in fetches both libraries, and asks for base standard 2 for the enterprise text. A minute
// later neither is fetched. `clearSyncMarks` removes only keys with the sync prefix, after which
// the next sign-in fetches both again.
TEST_F(SubjectSyncTest, ClearedMarksMakeTheNextSignInFetchBoth) {
    const CompanyItem c = company("91330000A", "企业会计准则");
    runTask(sync.onLoggedIn(c));
    EXPECT_EQ(baseFetches(), 1u);
    EXPECT_EQ(service.requestsTo("/api/v1/subjects/base")[0].param("standard"), "2");
    EXPECT_EQ(companyFetches(), 1u);
    now += std::chrono::seconds(60);
    runTask(sync.onLoggedIn(c));
    EXPECT_EQ(baseFetches() + companyFetches(), 2u);  // both fresh
    prefs.setString("unrelated_key", "keep");
    sync.clearSyncMarks();
    EXPECT_TRUE(prefs.keysWithPrefix("subject_sync_").empty());
    EXPECT_EQ(prefs.getString("unrelated_key"), "keep");
    runTask(sync.onLoggedIn(c));
    EXPECT_EQ(baseFetches(), 2u);
    EXPECT_EQ(companyFetches(), 2u);
}

// The local base table keeps one standard at a time. Selecting B2 replaces standard 1's 26
// entries, so going back to A1 five minutes later must fetch standard 1 again even though its mark
// is recent.
TEST_F(SubjectSyncTest, SwitchingStandardsFetchesTheOtherBaseLibraryAgain) {
    runTask(sync.onCompanySelected(company("A1", "小企业会计准则")));
    EXPECT_EQ(localBase(1).size(), 26u);
    runTask(sync.onCompanySelected(company("B2", "企业会计准则")));
    EXPECT_EQ(baseFetches(), 2u);
    EXPECT_TRUE(localBase(1).empty());  // the table holds one standard at a time
    // Back to the small-business company within the day: its library is gone, so it is fetched.
    now += std::chrono::minutes(5);
    runTask(sync.onCompanySelected(company("A1", "小企业会计准则")));
    EXPECT_EQ(baseFetches(), 3u);
    EXPECT_EQ(localBase(1).size(), 26u);
    EXPECT_EQ(service.requestsTo("/api/v1/subjects/base")[2].param("standard"), "1");
}

// `ensureForCompany` checks the local tables rather than only the marks. It forces a fetch of just
// the library found empty, and a failed local read, as on a closed ledger, is thrown to the
// caller.
TEST_F(SubjectSyncTest, EnsureForcesWhicheverLibraryIsEmptyLocally) {
    runTask(sync.onLoggedIn(company("91330000A", "")));
    service.clearLog();
    // Both present and fresh: nothing.
    runTask(sync.ensureForCompany(company("91330000A", "")));
    EXPECT_EQ(service.requests().size(), 0u);
    // The company library emptied locally: fetched again inside the ten minutes.
    runTask(ledger.run([](LocalLedger& l) { l.replaceCompanySubjects("91330000A", {}); }));
    runTask(sync.ensureForCompany(company("91330000A", "")));
    EXPECT_EQ(companyFetches(), 1u);
    EXPECT_EQ(baseFetches(), 0u);
    // A closed ledger: the read fails towards the caller.
    runTask(ledger.bindOwner(0));
    EXPECT_THROW(runTask(sync.ensureForCompany(company("91330000A", ""))), StateError);
}

// A reply whose data is an array rather than an object fails the company fetch. The sync swallows
// the failure, keeps both the old mark and the two stored subjects, while a direct API call throws
// with the message and no code.
TEST_F(SubjectSyncTest, FailuresAreSilentAndKeepTheLibraryAndMark) {
    runTask(sync.syncCompany("91330000A", true));
    const auto markBefore = prefs.getInt("subject_sync_company_at_91330000A");
    service.script("GET", "/api/v1/subjects/company", Answer::envelope(Json::array()));  // data not an object
    // An hour on, the library is stale, so the sync does attempt the scripted fetch.
    now += std::chrono::hours(1);
    runTask(sync.syncCompany("91330000A", false));
    EXPECT_EQ(prefs.getInt("subject_sync_company_at_91330000A"), markBefore);
    EXPECT_EQ(runTask(ledger.run([](LocalLedger& l) { return l.listLocalCompanySubjects("91330000A"); })).size(), 2u);
    try {
        runTask(subjectApi.listCompany("91330000A"));
        ADD_FAILURE() << "expected a failure";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.message(), "拉取公司科目失败");
        EXPECT_FALSE(e.code().has_value());
    }
}

// Once signed out, none of the entry points sends a request, not even a forced base sync.
TEST_F(SubjectSyncTest, OfflineOrSignedOutTouchesNothing) {
    auth.logout();
    runTask(sync.onLoggedIn(company("91330000A", "")));
    runTask(sync.syncBase(true, 1));
    runTask(sync.afterPostingSuccess("91330000A"));
    runTask(sync.onCompanySelected(company("91330000A", "")));
    EXPECT_EQ(service.requests().size(), 0u);
}

// A blank tax id is refused before anything is sent.
TEST_F(SubjectSyncTest, BlankTaxIdFailsWithoutARequest) {
    try {
        runTask(subjectApi.listCompany("  "));
        ADD_FAILURE() << "expected a failure";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.message(), "请填写税号");
    }
    EXPECT_EQ(service.requests().size(), 0u);
}

// Only object entries of "list" are kept, so 1 and "x" are dropped. A total of 2.9 becomes 2 and a
// null tax_id becomes "". A null list gives no items, while a list that is an object or a total
// that is a string throws RecordFormatError.
TEST(SubjectLibraryPageTest, KeepsOnlyObjectsAndRejectsWrongShapes) {
    const auto page = SubjectLibraryPage::fromJson(Json::parse(
        R"({"list":[1,{"class_id":"1001","class_name_one":"库存现金"},"x",{"class_id":"1002"}],"total":2.9,"standard":1,"tax_id":null})"));
    ASSERT_EQ(page.items.size(), 2u);
    EXPECT_EQ(page.items[0].class_id, "1001");
    EXPECT_EQ(page.total, 2);
    EXPECT_EQ(page.standard, 1);
    EXPECT_EQ(page.taxId, "");
    EXPECT_TRUE(SubjectLibraryPage::fromJson(Json::parse(R"({"list":null})")).items.empty());
    EXPECT_THROW(SubjectLibraryPage::fromJson(Json::parse(R"({"list":{}})")), RecordFormatError);
    EXPECT_THROW(SubjectLibraryPage::fromJson(Json::parse(R"({"total":"3"})")), RecordFormatError);
}

// Selecting a company starts the sync without awaiting it, so the test polls until the mark
// appears. Re-selecting the same company one second later fills only what is missing locally,
// while a different company forces a fetch.
TEST_F(SubjectSyncTest, SessionTellsTheSyncOfCompanyChoices) {
    AppSession session(prefs);
    session.setSubjectSync(&sync);
    // The session starts the sync without waiting; its company mark shows when it has finished.
    auto markOf = [&](const char* taxId) { return prefs.getInt(std::string("subject_sync_company_at_") + taxId); };
    session.selectCompany(company("91330000A", ""));  // a change: forced company fetch
    ASSERT_TRUE(QTest::qWaitFor([&] { return markOf("91330000A").has_value(); }, test::kWaitMs));
    EXPECT_EQ(companyFetches(), 1u);
    // The marks are 1000 apart for this one second, so they are in milliseconds, and A's mark
    // shows the second selection did not fetch again.
    now += std::chrono::seconds(1);
    session.selectCompany(company("91330000A", ""));  // the same again: only what is missing locally
    session.selectCompany(company("B2", "企业会计准则"));  // another: forced
    ASSERT_TRUE(QTest::qWaitFor([&] { return markOf("B2").has_value(); }, test::kWaitMs));
    EXPECT_EQ(companyFetches(), 2u);
    EXPECT_EQ(service.requestsTo("/api/v1/subjects/company")[1].param("tax_id"), "B2");
    EXPECT_EQ(markOf("91330000A"), markOf("B2").value() - 1000);  // A was not fetched again
}

}  // namespace
}  // namespace tavrino
