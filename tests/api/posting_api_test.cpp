/*
 * Tests PostingApi against the fixture's scripted service. generate uploads a file as a multipart
 * form and returns a PostingTaskBrief, get reads a PostingTaskDetail by id, and retry reposts a
 * task. Scripted answers replace the service's normal reply so that each test can feed a malformed
 * envelope. failureText turns the failure a task ends with into its message, so the client-side
 * texts for bad input and unusable replies can be compared directly.
 */
#include "api/posting_api.h"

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

// Rethrows the captured failure and returns its text. The ApiException in these tests is expected
// to carry no code, and a null pointer yields "no failure".
std::string failureText(std::exception_ptr e) {
    try {
        if (e) std::rethrow_exception(e);
    } catch (const ApiException& a) {
        EXPECT_FALSE(a.code()) << a.message();
        return a.message();
    } catch (const std::exception& other) {
        // Other exception types get a prefix, so comparing them against an expected message fails
        // visibly.
        return std::string("other: ") + other.what();
    }
    return "no failure";
}

class PostingApiTest : public test::ServiceFixture {
protected:
    PostingApiTest() { signInSeedUser(); }
    PostingApi posting{api};
};

// A blank period and a blank user_ask are left out of the form, leaving exactly two parts. tax_id
// is sent untrimmed; in the second call period is trimmed and user_ask is not.
TEST_F(PostingApiTest, GenerateSendsOnlyWhatIsGiven) {
    const PostingTaskBrief brief =
        runTask(posting.generate(QByteArray("%PDF-1.4"), "发票.pdf", "   ", " 91110000X ", ""));
    EXPECT_FALSE(brief.postingId.empty());
    EXPECT_EQ(brief.status, 0);
    // Status 0 is labelled 待处理; the other codes are checked in BriefReading.
    EXPECT_EQ(brief.statusLabel(), "待处理");
    const auto r = service.requestsTo("/api/v1/posting/generate").at(0);
    ASSERT_EQ(r.parts.size(), 2u);
    EXPECT_EQ(r.part("tax_id")->content, " 91110000X ") << "sent unchanged";
    EXPECT_EQ(r.part("file")->fileName, "发票.pdf");
    EXPECT_EQ(r.part("file")->content, "%PDF-1.4");

    runTask(posting.generate(QByteArray("x"), "a.xlsx", " 2024-05 ", "9111", " 期初 "));
    const auto r2 = service.requestsTo("/api/v1/posting/generate").at(1);
    EXPECT_EQ(r2.part("period")->content, "2024-05");
    EXPECT_EQ(r2.part("user_ask")->content, " 期初 ");
}

TEST_F(PostingApiTest, BriefReading) {
    // A numeric posting_id is read as its digits and the float id 12.0 as 12, with the missing
    // fields at their defaults.
    service.script("POST", "/api/v1/posting/generate",
                   Answer::envelope(Json::parse(R"({"id":12.0,"posting_id":900123})")), 1);
    const PostingTaskBrief brief = runTask(posting.generate(QByteArray("x"), "a.pdf", "", "9111", ""));
    EXPECT_EQ(brief, (PostingTaskBrief{12, "900123", 0, ""}));

    // A string status is a format error and is not coerced. An array where an object is expected
    // gives the client's own 创建分录任务失败 failure instead.
    service.script("POST", "/api/v1/posting/generate", Answer::envelope(Json::parse(R"({"status":"2"})")), 1);
    EXPECT_THROW(runTask(posting.generate(QByteArray("x"), "a.pdf", "", "9111", "")), RecordFormatError);
    service.script("POST", "/api/v1/posting/generate", Answer::envelope(Json::array()), 1);
    EXPECT_EQ(failureText(test::failureOf(posting.generate(QByteArray("x"), "a.pdf", "", "9111", ""))),
              "创建分录任务失败");

    EXPECT_EQ(postingStatusLabel(1), "处理中");
    EXPECT_EQ(postingStatusLabel(2), "成功");
    EXPECT_EQ(postingStatusLabel(3), "失败");
    // Any code outside 0 to 3 is labelled 未知.
    EXPECT_EQ(postingStatusLabel(-1), "未知");
}

TEST_F(PostingApiTest, GetReadsTheTaskAndRefusesMissingIds) {
    Json task = Json::parse(R"({"id":5,"posting_id":"a/b","tax_id":"9111","status":2,"error_msg":"",
        "understand":{"summary":"银行流水"},"entries":[{"class_id":"1002","class_name":"银行存款",
        "class_side":0,"amount":"1,200.00"}]})");
    service.setPostingTask("a/b", task);
    // The id is trimmed and then percent-encoded, so "a/b" stays a single path segment.
    const PostingTaskDetail detail = runTask(posting.get("  a/b "));
    EXPECT_EQ(detail.status, 2);
    EXPECT_EQ(detail.summary, "银行流水");
    ASSERT_EQ(detail.entries.size(), 1u);
    EXPECT_EQ(detail.entries[0].amount, "1,200.00");
    EXPECT_EQ(service.requests().back().target, "/api/v1/posting/a%2Fb") << "one path segment";

    service.clearLog();
    // Blank ids and the segments "." and ".." are refused before any request, by both get and
    // retry, as the empty log afterwards shows.
    for (const char* bad : {"  ", "", " . ", ".."})
        EXPECT_EQ(failureText(test::failureOf(posting.get(bad))), "请输入分录任务 ID") << bad;
    EXPECT_EQ(failureText(test::failureOf(posting.retry(" "))), "请输入分录任务 ID");
    EXPECT_TRUE(service.requests().empty());

    // A null payload in the envelope reads as a task that does not exist.
    service.script("GET", "/api/v1/posting/P1", Answer::envelope(nullptr), 1);
    EXPECT_EQ(failureText(test::failureOf(posting.get("P1"))), "分录任务不存在");
}

// The task is set to status 3 in the service; retry trims the id, posts "{}" to its /retry path,
// and the reply brings the status back to 0.
TEST_F(PostingApiTest, RetrySendsAnEmptyObjectToTheTrimmedId) {
    const PostingTaskBrief created = runTask(posting.generate(QByteArray("x"), "a.pdf", "", "9111", ""));
    Json failed = *service.postingTask(created.postingId);
    failed["status"] = 3;
    service.setPostingTask(created.postingId, failed);

    const PostingTaskBrief retried = runTask(posting.retry(" " + created.postingId + " "));
    EXPECT_EQ(retried.status, 0);
    const auto r = service.requests().back();
    EXPECT_EQ(r.path, "/api/v1/posting/" + created.postingId + "/retry");
    EXPECT_EQ(r.body, "{}");

    // A string payload in place of an object gives the client failure 重试失败.
    service.script("POST", r.path, Answer::envelope("ok"), 1);
    EXPECT_EQ(failureText(test::failureOf(posting.retry(created.postingId))), "重试失败");
}

}  // namespace
}  // namespace tavrino
