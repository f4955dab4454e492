// Declaration status records and the status calls against the loopback stand-in.
#include <gtest/gtest.h>

#include "api/api_exception.h"
#include "api/declare_api.h"
#include "qt/run_task.h"
#include "qt/service_fixture.h"
#include "util/errors.h"
#include "util/json.h"

namespace tavrino {
namespace {

using standin::Answer;

// Walks mergeWithIit through each combination of the two declared flags, checking which side
// supplies iitSource and iitLabel, how localOk and upstreamOk are set, and then how the two
// message texts are joined.
TEST(DeclareStatusTest, MergeWithIit) {
    DeclarePeriodStatus p = DeclarePeriodStatus::empty("91A", "202403");
    IitDeclarationStatus i = IitDeclarationStatus::undeclared();
    i.message = "";

    // Only the period status says IIT declared.
    p.iitDeclared = true;
    p.iitLabel = "已申报(本地)";
    // Only the period flag is set here, so the merge reports source "local" and keeps the period's
    // own label, with localOk true and upstreamOk false.
    DeclarePeriodStatus m = p.mergeWithIit(i);
    EXPECT_TRUE(m.iitDeclared);
    EXPECT_EQ(m.iitSource, "local");
    EXPECT_EQ(m.iitLabel, "已申报(本地)");
    EXPECT_TRUE(m.localOk);
    EXPECT_FALSE(m.upstreamOk);

    // Only the IIT status, from upstream; then both.
    p.iitDeclared = false;
    i.declared = true;
    i.source = "upstream";
    i.label = "已申报";
    i.upstreamOk = true;
    // Now only the IIT record is declared, from upstream: its source and label are used, and the
    // ok flags turn over (localOk false, upstreamOk true).
    m = p.mergeWithIit(i);
    EXPECT_EQ(m.iitSource, "upstream");
    EXPECT_EQ(m.iitLabel, "已申报");
    EXPECT_FALSE(m.localOk);
    EXPECT_TRUE(m.upstreamOk);
    p.iitDeclared = true;
    // With both flags true the source becomes "both", while the label still comes from the IIT
    // record.
    EXPECT_EQ(p.mergeWithIit(i).iitSource, "both");
    EXPECT_EQ(p.mergeWithIit(i).iitLabel, "已申报");

    // Neither: label back to 未申报 whatever the period status said.
    p.iitDeclared = false;
    i.declared = false;
    // When neither side is declared, the source is "none" and the label goes back to 未申报, even
    // though p.iitLabel still holds the local label set above.
    m = p.mergeWithIit(i);
    EXPECT_EQ(m.iitSource, "none");
    EXPECT_EQ(m.iitLabel, "未申报");

    struct Msg {
        const char* mine;
        const char* theirs;
        const char* merged;
    };
    // The cases pin these merge rules: each side is trimmed, equal texts collapse to one, two
    // different texts are joined with the full-width "；", and an empty side adds nothing, so ("",
    // " B ") gives "B".
    for (const Msg& c : {Msg{" 已受理 ", "已受理", "已受理"}, Msg{"A", "B", "A；B"}, Msg{"", "", ""}, Msg{"", " B ", "B"}}) {
        p.message = c.mine;
        i.message = c.theirs;
        EXPECT_EQ(p.mergeWithIit(i).message, c.merged);
    }
}

// fromJson treats only a JSON true as set, so 1 and "true" both leave the flag false. A numeric
// period becomes its digit string, and a null or missing label falls back to 未申报 with source
// "none".
TEST(DeclareStatusTest, OnlyLiteralTrueIsAFlagAndDefaultsFillGaps) {
    const Json j = Json::parse(R"({"tax_id":"91A","period":202403,"tax_declared":1,"iit_declared":"true",
        "local_ok":true,"tax_label":null})");
    const DeclarePeriodStatus s = DeclarePeriodStatus::fromJson(j);
    EXPECT_EQ(s.period, "202403");
    EXPECT_FALSE(s.taxDeclared);
    EXPECT_FALSE(s.iitDeclared);
    EXPECT_TRUE(s.localOk);
    EXPECT_EQ(s.taxLabel, "未申报");
    EXPECT_EQ(s.taxSource, "none");
    // An IIT record that lacks the expected fields is rejected with RecordFormatError rather than
    // filled with defaults.
    EXPECT_THROW(IitDeclarationStatus::fromJson(Json::parse(R"({"srze":"12"})")), RecordFormatError);
    EXPECT_EQ(IitDeclarationStatus::undeclared().message, "本属期综合所得尚未申报");
    // toYyyyMm trims the input and keeps only the digits without padding the month, so "2024/3"
    // gives "20243" rather than "202403".
    EXPECT_EQ(DeclareApi::toYyyyMm(" 2024-03 "), "202403");
    EXPECT_EQ(DeclareApi::toYyyyMm("2024/3"), "20243");
}

// Each test signs in the seed user first, and declare wraps the fixture's api client so that its
// calls reach the scripted service.
class DeclareApiTest : public test::ServiceFixture {
protected:
    void SetUp() override { signInSeedUser(); }
    DeclareApi declare{api};
};

// batchPeriodStatus trims each id and drops blank ones before sending. The reply list is keyed by
// tax_id, so of the two entries for 91A the later, declared one is kept, and the entry without a
// tax_id and the bare number 5 are both skipped.
TEST_F(DeclareApiTest, BatchTrimsIdsAndKeepsTheLastOfDuplicates) {
    service.script("POST", "/api/v1/declare/period_status/batch",
                   Answer::envelope(Json::parse(R"([{"tax_id":"91A","tax_declared":false},
                       {"tax_id":"91A","tax_declared":true}, {"tax_declared":true}, 5])")), 1);
    const DeclareStatusMap map = test::runTask(declare.batchPeriodStatus({"  91A ", "", " "}, "2024-03", true));
    ASSERT_EQ(map.size(), 1u);
    EXPECT_TRUE(map.at("91A").taxDeclared);
    const auto sent = service.requestsTo("/api/v1/declare/period_status/batch");
    ASSERT_EQ(sent.size(), 1u);
    // The body carries the period already converted to yyyymm and only the id that survived
    // trimming.
    EXPECT_EQ(dumpCompact(sent[0].json()), R"({"period":"202403","tax_ids":["91A"],"include_upstream":true})");

    service.clearLog();
    // When every id is blank, the call returns an empty map and sends no request at all.
    EXPECT_TRUE(test::runTask(declare.batchPeriodStatus({" ", ""}, "2024-03", false)).empty());
    EXPECT_TRUE(service.requests().empty());

    // An object in place of the list yields an empty map, while an HTTP 500 surfaces as
    // ApiException.
    service.script("POST", "/api/v1/declare/period_status/batch", Answer::envelope(Json::object()), 1);
    EXPECT_TRUE(test::runTask(declare.batchPeriodStatus({"91A"}, "2024-03", false)).empty());
    service.script("POST", "/api/v1/declare/period_status/batch", Answer::empty(500), 1);
    EXPECT_THROW(test::runTask(declare.batchPeriodStatus({"91A"}, "2024-03", false)), ApiException);
}

// resolveDeclareStatus reads the period status and the IIT status and merges them, and it does not
// throw. A failed read falls back to its default record and is reported through periodAnswered and
// iitAnswered.
TEST_F(DeclareApiTest, ResolveMergesAndSwallowsFailures) {
    service.script("GET", "/api/v1/declare/period_status",
                   Answer::envelope(Json::parse(R"({"tax_id":"91A","period":"202403","tax_declared":true,"message":"甲"})")), 1);
    service.script("GET", "/api/v1/declare/iit_status",
                   Answer::envelope(Json::parse(R"({"declared":true,"source":"local","label":"已申报","message":"乙"})")), 1);
    ResolvedDeclareStatus r = test::runTask(declare.resolveDeclareStatus(" 91A ", "2024-03"));
    EXPECT_TRUE(r.period.taxDeclared);
    EXPECT_TRUE(r.period.iitDeclared);
    EXPECT_EQ(r.period.iitSource, "local");
    // The merge joins the two messages 甲 and 乙 with "；".
    EXPECT_EQ(r.period.message, "甲；乙");
    EXPECT_TRUE(r.periodAnswered);
    EXPECT_TRUE(r.iitAnswered);
    const auto sent = service.requestsTo("/api/v1/declare/iit_status");
    ASSERT_FALSE(sent.empty());
    // The id is trimmed before it goes into the query, and the period is converted to 202403.
    EXPECT_EQ(sent.back().param("tax_id"), std::optional<std::string>("91A"));
    EXPECT_EQ(sent.back().param("period"), std::optional<std::string>("202403"));

    // A failing period call and a malformed IIT reply: both defaults, merged.
    service.script("GET", "/api/v1/declare/period_status", Answer::empty(503), 1);
    service.script("GET", "/api/v1/declare/iit_status", Answer::envelope(Json::array()), 1);
    r = test::runTask(declare.resolveDeclareStatus("91A", "2024-03"));
    // The period fallback carries the id and period exactly as passed, with 2024-03 left
    // unconverted.
    EXPECT_EQ(r.period.taxId, "91A");
    EXPECT_EQ(r.period.period, "2024-03");
    EXPECT_FALSE(r.period.taxDeclared);
    EXPECT_FALSE(r.period.iitDeclared);
    EXPECT_EQ(r.period.iitLabel, "未申报");
    // The array reply gives the undeclared IIT default. Its message becomes the merged message
    // because the period side has none.
    EXPECT_EQ(r.iit.message, "本属期综合所得尚未申报");
    EXPECT_EQ(r.period.message, "本属期综合所得尚未申报");
    EXPECT_FALSE(r.periodAnswered);
    EXPECT_TRUE(r.iitAnswered);  // an answer without a status object is still an answer

    // The period read fails beside a good IIT read: the IIT answer stays.
    service.script("GET", "/api/v1/declare/period_status", Answer::empty(500), 1);
    service.script("GET", "/api/v1/declare/iit_status",
                   Answer::envelope(Json::parse(R"({"declared":true,"source":"upstream","label":"已申报"})")), 1);
    // The IIT answer is still merged into the period default, so iitDeclared and the label come
    // from it.
    r = test::runTask(declare.resolveDeclareStatus("91A", "2024-03"));
    EXPECT_FALSE(r.periodAnswered);
    EXPECT_TRUE(r.iitAnswered);
    EXPECT_TRUE(r.iit.declared);
    EXPECT_TRUE(r.period.iitDeclared);
    EXPECT_EQ(r.period.iitLabel, "已申报");

    // Both fail: the defaults, neither read answered.
    service.script("GET", "/api/v1/declare/period_status", Answer::dropped(), 1);
    service.script("GET", "/api/v1/declare/iit_status", Answer::empty(502), 1);
    // A dropped connection and a 502 both count as unanswered, and both default records remain.
    r = test::runTask(declare.resolveDeclareStatus("91A", "2024-03"));
    EXPECT_FALSE(r.periodAnswered);
    EXPECT_FALSE(r.iitAnswered);
    EXPECT_FALSE(r.period.iitDeclared);
    EXPECT_EQ(r.period.taxLabel, "未申报");
    EXPECT_EQ(r.iit.message, "本属期综合所得尚未申报");
}

}  // namespace
}  // namespace tavrino
