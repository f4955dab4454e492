#pragma once
// A stand-in service on 127.0.0.1 with a client wired to it: in-memory preferences, a data
// protector with its key in a private temporary folder, the token store and the ApiClient.
#include <gtest/gtest.h>

#include <QTest>

#include <chrono>
#include <memory>

#include "api/api_activity.h"
#include "api/api_client.h"
#include "auth/token_store.h"
#include "core/temp_dir.h"
#include "platform/data_protection.h"
#include "platform/preference_store.h"
#include "qt/test_waits.h"
#include "standin/standin_service.h"

namespace tavrino::test {

class ServiceFixture : public ::testing::Test {
protected:
    explicit ServiceFixture(std::chrono::milliseconds timeout = ApiClient::kDefaultInactivityTimeout)
        : api(service.baseUrl(), &tokens, timeout) {}

    // Stores a valid token of the seed user with both contacts bound.
    std::string signInSeedUser(int64_t uid = standin::StandinService::kFullUid) {
        std::string token = service.issueToken(uid);
        tokens.saveToken(token);
        return token;
    }

    // Every request sent so far has had its answer read, and what the answer started ran up to its
    // next wait: checks that a late answer changed nothing follow it, never a fixed wait. (Requests
    // of earlier tests whose client was destroyed mid-way never end: they are the baseline.)
    bool waitForAnswers() const {
        return QTest::qWaitFor([this] { return runningApiRequests() <= answersBaseline; }, kWaitMs);
    }
    const int answersBaseline = runningApiRequests();

    standin::StandinService service;
    TempDir keyDir;
    MemoryPreferenceStore prefs;
    std::unique_ptr<DataProtector> protector = makeDataProtector(keyDir.path());
    TokenStore tokens{prefs, *protector};
    ApiClient api;
};

}  // namespace tavrino::test
