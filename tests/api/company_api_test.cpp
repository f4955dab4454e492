/*
 * Tests CompanyApi's upsert, delete and list through a signed-in fixture. sample builds a
 * CompanyItem whose text fields carry extra spaces, so the tests can see which fields are trimmed.
 * lastBody reads the JSON of the latest request to a path. The tests check the key order and
 * values of the sent bodies, the mapping of the standard text and zero flag, and the optional area
 * code. They also check list parsing, and that failures arrive as ApiException.
 */
#include "api/company_api.h"

#include <gtest/gtest.h>

#include "api/api_exception.h"
#include "qt/run_task.h"
#include "qt/service_fixture.h"
#include "util/errors.h"
#include "util/json.h"

namespace tavrino {
namespace {

using standin::Answer;
using test::runTask;

class CompanyApiTest : public test::ServiceFixture {
protected:
    CompanyApiTest() { signInSeedUser(); }
    // Wraps the fixture's api, so its requests carry the token from the sign-in.
    CompanyApi companies{api};

    CompanyItem sample() {
        CompanyItem c;
        c.tax_id = "  91330100MA2TEST01 ";
        c.company_name = " 杭州测试有限公司 ";
        c.company_person = " 张三 ";
        c.company_industry = " 软件 ";
        c.tax_type = " 一般纳税人 ";
        c.accounting_standard = "企业会计准则";
        c.enable_period = "2024-01";
        c.is_zero = 1;
        c.legal_id_no = " 330100199001011231 ";
        c.legal_mobile = " 13900000000 ";
        c.legal_hire_date = " 2020-01-01 ";
        // The passwords are padded too, to show they are sent untrimmed; the business password is
        // empty.
        c.tax_login_password = " pa ss ";
        c.personal_tax_password = "iit";
        c.business_login_password = "";
        return c;
    }
    // Reads the newest request, so each case in one test sees its own body.
    Json lastBody(const std::string& path) { return service.requestsTo(path).back().json(); }
};

TEST_F(CompanyApiTest, UpsertBodyKeysOrderTrimmingAndSecretsUnchanged) {
    runTask(companies.upsert(sample()));
    const auto req = service.requestsTo("/api/v1/company/upsert").at(0);
    EXPECT_EQ(req.method, "POST");
    EXPECT_NE(req.header("Authorization").value_or("").find("Bearer "), std::string::npos);
    const Json body = req.json();
    std::vector<std::string> keys;
    for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
    // Only trimmed text is sent. enable_period is not a key, accounting_standard goes as the
    // number "standard", and is_zero goes as a boolean.
    EXPECT_EQ(keys, (std::vector<std::string>{"tax_id", "company_name", "company_person", "company_industry", "tax_type",
                                              "standard", "is_zero", "legal_id_no", "legal_mobile", "legal_hire_date",
                                              "tax_login_password", "personal_tax_password",
                                              "business_login_password"}))
        << "no area code, no standard text, no enable month";
    EXPECT_EQ(body["tax_id"], "91330100MA2TEST01");
    EXPECT_EQ(body["company_name"], "杭州测试有限公司");
    EXPECT_EQ(body["tax_type"], "一般纳税人");
    EXPECT_EQ(body["legal_hire_date"], "2020-01-01");
    EXPECT_EQ(body["standard"], 2);
    EXPECT_EQ(body["is_zero"], true);
    EXPECT_EQ(body["tax_login_password"], " pa ss ") << "passwords are sent as typed";
    EXPECT_EQ(body["business_login_password"], "");
    // The service stored it for the account.
    EXPECT_EQ(service.companies(standin::StandinService::kFullUid).size(), 1u);
}

TEST_F(CompanyApiTest, StandardZeroFlagAndAreaCodeTable) {
    struct Case {
        std::string standard;
        int64_t isZero;
        std::string area;
        int wantStandard;
        bool wantZero;
        std::optional<std::string> wantArea;
    };
    // These rows fix the standard codes: "企业会计准则" and a padded "企业会计制度" give 2, while "小企业会计准则"
    // and an empty text give 1. Only is_zero 1 is true; 2 is false. A blank or all-space area code
    // is left out, and any other is trimmed.
    const std::vector<Case> cases{
        {"企业会计准则", 0, "", 2, false, std::nullopt},
        {"小企业会计准则", 1, "   ", 1, true, std::nullopt},
        {"", 2, " 3301 ", 1, false, "3301"},
        {" 企业会计制度 ", 0, "", 2, false, std::nullopt},
    };
    // Each row starts from sample and changes only the three fields under test.
    for (const Case& k : cases) {
        CompanyItem c = sample();
        c.accounting_standard = k.standard;
        c.is_zero = k.isZero;
        runTask(companies.upsert(c, k.area));
        const Json body = lastBody("/api/v1/company/upsert");
        EXPECT_EQ(body["standard"], k.wantStandard) << k.standard;
        EXPECT_EQ(body["is_zero"], k.wantZero) << k.isZero;
        if (k.wantArea) {
            EXPECT_EQ(body.value("area_code", ""), *k.wantArea);
            // Placed after the hire date, before the passwords.
            auto it = body.find("area_code");
            EXPECT_EQ(std::next(it).key(), "tax_login_password");
        } else {
            EXPECT_FALSE(body.contains("area_code")) << "[" << k.area << "]";
        }
    }
}

TEST_F(CompanyApiTest, DeleteSendsTrimmedTaxId) {
    runTask(companies.upsert(sample()));
    // Tabs are trimmed too, and the body carries only tax_id.
    runTask(companies.deleteCompany("  91330100MA2TEST01\t"));
    EXPECT_EQ(dumpCompact(lastBody("/api/v1/company/delete")), R"({"tax_id":"91330100MA2TEST01"})");
    // The service no longer lists the company for the account.
    EXPECT_TRUE(service.companies(standin::StandinService::kFullUid).empty());
}

TEST_F(CompanyApiTest, ListReadsObjectsOnlyAndSendsPaging) {
    runTask(companies.upsert(sample()));
    CompanyListPage page = runTask(companies.list(100));
    const auto req = service.requestsTo("/api/v1/company_list").at(0);
    // Paging sends page 1 and the given limit as query parameters.
    EXPECT_EQ(req.param("page"), "1");
    EXPECT_EQ(req.param("limit"), "100");
    ASSERT_EQ(page.items.size(), 1u);
    EXPECT_EQ(page.items[0].tax_id, "91330100MA2TEST01");
    // The name reads back trimmed, since the service stored what upsert sent.
    EXPECT_EQ(page.items[0].company_name, "杭州测试有限公司");

    service.script("GET", "/api/v1/company_list",
                   Answer::envelope(Json::parse(
                       R"({"list":[{"tax_id":"A","company_name":"甲"},7,"x",{"tax_id":"B","is_zero":1}],"total":4,"page":null})")),
                   1);
    page = runTask(companies.list(100));
    // The entries 7 and "x" are skipped. A missing company_name reads as empty, and a null page is
    // accepted.
    ASSERT_EQ(page.items.size(), 2u);
    EXPECT_EQ(page.items[0].tax_id, "A");
    EXPECT_EQ(page.items[1].is_zero, 1);
    EXPECT_EQ(page.items[1].company_name, "");

    // Data that is no object, or no list: an empty page without failure.
    for (const char* data : {"null", "[1,2]", "5", R"({"total":0})"}) {
        service.script("GET", "/api/v1/company_list", Answer::envelope(Json::parse(data)), 1);
        EXPECT_TRUE(runTask(companies.list(100)).items.empty()) << data;
    }
    // A wrong type of list or counters is a format error, not an ApiException.
    for (const char* data : {R"({"list":{"a":1}})", R"({"list":[],"total":"3"})", R"({"limit":true})"}) {
        service.script("GET", "/api/v1/company_list", Answer::envelope(Json::parse(data)), 1);
        EXPECT_THROW(runTask(companies.list(100)), RecordFormatError) << data;
    }
}

TEST_F(CompanyApiTest, FailuresAreTheClientsApiExceptions) {
    // The envelope's own message reaches the caller.
    service.script("POST", "/api/v1/company/upsert", Answer::envelope(nullptr, 4001, "该税号已被其他账号绑定"), 1);
    try {
        runTask(companies.upsert(sample()));
        FAIL() << "no failure";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.message(), "该税号已被其他账号绑定");
    }
    // An empty 502 reply gives the server-error text.
    service.script("POST", "/api/v1/company/delete", Answer::empty(502), 1);
    try {
        runTask(companies.deleteCompany("A"));
        FAIL() << "no failure";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.message(), "服务器异常，请稍后重试");
    }
    // A dropped connection is a network failure with code -1.
    service.script("GET", "/api/v1/company_list", Answer::dropped(), 1);
    try {
        runTask(companies.list(100));
        FAIL() << "no failure";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.code(), -1);
        EXPECT_EQ(e.message(), "网络异常，请检查网络后重试");
    }
}

}  // namespace
}  // namespace tavrino
