/*
 * Tests the JSON readers for agent jobs, mobile relay requests and desktop sync items, mostly with
 * values of the wrong type or shape. The tests check that numbers sent as text or as floats are
 * read leniently. Entries that are not objects are dropped from lists. A posting or result of the
 * wrong shape is read as absent or empty. Only the JSON literal true counts as true. Terminal job
 * statuses are matched exactly.
 */
#include <gtest/gtest.h>

#include "models/agent_job.h"
#include "models/desktop_sync.h"
#include "models/mobile_relay.h"
#include "util/json.h"

using namespace tavrino;

namespace {
// The optional from parseJson is dereferenced without a check, so every literal here must be valid
// JSON.
Json parse(const char* text) { return *parseJson(text); }
}  // namespace

TEST(AgentJob, ReadsAJobWithItsSteps) {
    // The second argument is the text cleaner. This one wraps its input in brackets, which makes
    // it visible which fields passed through it.
    const AgentJob job = AgentJob::fromJson(
        parse(R"({"job_id": 42, "tax_id": "9111", "period": "2024-05", "playbook": "agent", "user_ask": "利润多少",
                  "status": "awaiting_local", "message": "  处理中  ", "current_step": 2.9,
                  "created_at": "2024-05-01 09:30:00", "needs_clarify": "true",
                  "steps": [{"step_no": 1, "step_type": "server.declare_setup", "executor": "server",
                             "status": "succeeded"},
                            "x", 7,
                            {"step_no": 2, "step_type": "local.check_context", "executor": null,
                             "status": "awaiting_local", "need_confirm": true, "result_json": "{}",
                             "tool": " ledger_check ", "args": {"check": "pl_zero"}},
                            {"step_no": 2, "step_type": "later duplicate"}],
                  "traces": [{"step_no": "1", "tool": "t", "error_code": "exec_failed"}, null]})"),
        [](std::string_view t) { return "[" + std::string(t) + "]"; });
    EXPECT_EQ(job.job_id, "42");
    // 2.9 is read as 2, so the fraction is cut off, not rounded.
    EXPECT_EQ(job.current_step, 2);
    EXPECT_EQ(job.message, "[  处理中  ]") << "messages go through the cleaner";
    EXPECT_FALSE(job.needs_clarify) << "only JSON true is true";
    // Of the five array entries, "x" and 7 are dropped. The later step that repeats step_no 2 is
    // kept, which leaves three.
    ASSERT_EQ(job.steps.size(), 3u) << "non-object steps are skipped";
    EXPECT_EQ(job.steps[0].executor, "server");
    EXPECT_TRUE(job.steps[0].succeeded());
    EXPECT_EQ(job.steps[1].executor, "local") << "a null executor is local";
    EXPECT_TRUE(job.steps[1].need_confirm);
    EXPECT_EQ(job.steps[1].tool, " ledger_check ") << "kept as sent; the executor trims";
    EXPECT_EQ(job.steps[1].args, parse(R"({"check": "pl_zero"})"));
    // The step has no title, yet the title still went through the cleaner: an empty text became
    // "[]".
    EXPECT_EQ(job.steps[1].title, "[]");
    ASSERT_NE(job.activeStep(), nullptr);
    // Two kept steps have step_no 2, matching current_step. The earlier one is returned.
    EXPECT_EQ(job.activeStep()->step_type, "local.check_context") << "the first step with the number";
    ASSERT_EQ(job.traces.size(), 1u);
    // The trace's step_no was sent as the text "1" and is read as the number 1. The null trace is
    // dropped.
    EXPECT_EQ(job.traces[0].step_no, 1);
    EXPECT_EQ(job.traces[0].executor, "") << "a trace without executor stays empty";
    EXPECT_FALSE(job.isTerminal());
}

TEST(AgentJob, ReadsMalformedNumbersLenientlyAndKnowsTerminalStates) {
    struct Case {
        const char* json;
        int64_t current;
    } cases[] = {
        {R"({"current_step": "3"})", 3},   {R"({"current_step": " 4.7 "})", 4}, {R"({"current_step": "abc"})", 0},
        {R"({"current_step": [1]})", 0},   {R"({"current_step": true})", 0},    {R"({})", 0},
        {R"({"current_step": -2})", -2},   {R"({"current_step": 1e300})", 0},
    };
    for (const auto& c : cases) {
        const AgentJob job = AgentJob::fromJson(parse(c.json));
        EXPECT_EQ(job.current_step, c.current) << c.json;
        // With no steps, no step is active, whatever current_step holds.
        EXPECT_EQ(job.activeStep(), nullptr) << c.json;
        EXPECT_TRUE(job.steps.empty());
    }
    // Steps given as an object and traces given as a string both yield empty lists rather than an
    // error.
    const AgentJob bad = AgentJob::fromJson(parse(R"({"steps": {"step_no": 1}, "traces": "x",
        "current_step": 1})"));
    EXPECT_TRUE(bad.steps.empty());
    EXPECT_EQ(bad.activeStep(), nullptr);
    // A step_no that is not a number becomes 0, and args given as an array become empty.
    EXPECT_EQ(AgentJobStep::fromJson(parse(R"({"step_no": "x", "args": [1]})")).step_no, 0);
    EXPECT_TRUE(AgentJobStep::fromJson(parse(R"({"args": [1]})")).args.empty());

    // Exactly these three statuses are terminal. The match is case-sensitive, so "Succeeded" is
    // not terminal.
    for (const char* s : {"succeeded", "failed", "cancelled"})
        EXPECT_TRUE(AgentJob::fromJson(Json{{"status", s}}).isTerminal()) << s;
    for (const char* s : {"awaiting_local", "running", "Succeeded", ""})
        EXPECT_FALSE(AgentJob::fromJson(Json{{"status", s}}).isTerminal()) << s;
}

TEST(MobileRelayRequest, ReadsArgsAndResultShapes) {
    const auto r = MobileRelayRequest::fromJson(parse(R"({"request_id": 7, "tax_id": "9111", "period": "2024-05",
        "kind": "reports", "args": ["report_type"], "result": 3, "error_msg": null})"));
    // A numeric request_id is read as the text "7".
    EXPECT_EQ(r.request_id, "7");
    EXPECT_TRUE(r.args.is_object());
    EXPECT_TRUE(r.args.empty()) << "an array is no argument map";
    ASSERT_TRUE(r.result);
    // A result that is present but not an object becomes an empty map. A null result counts as
    // absent.
    EXPECT_EQ(*r.result, Json::object()) << "a result that is no object is an empty map";
    EXPECT_EQ(r.error_msg, "");

    const auto noResult = MobileRelayRequest::fromJson(parse(R"({"args": {"report_type": "balance"}, "result": null})"));
    EXPECT_FALSE(noResult.result);
    EXPECT_EQ(noResult.args["report_type"], "balance");
}

TEST(DesktopSyncPendingItem, ReadsThePostingWhenItReads) {
    const auto item = DesktopSyncPendingItem::fromJson(parse(R"({"sync_id": "s1", "tax_id": "9111",
        "upload_id": 5, "has_file": "true", "file_name": "a.pdf",
        "posting": {"id": 3, "posting_id": "P3", "status": 2}})"));
    // A numeric upload_id is read as text, and has_file is true only for the JSON literal true.
    EXPECT_EQ(item.upload_id, "5");
    EXPECT_FALSE(item.has_file) << "the text true is not true";
    ASSERT_TRUE(item.posting);
    EXPECT_EQ(item.posting->status, 2);

    // The posting is absent when it is missing, when it is not an object, or when one of its
    // fields has the wrong type, such as a text status or a numeric entries field.
    for (const char* json : {R"({"sync_id": "s"})", R"({"posting": "P3"})", R"({"posting": {"status": "done"}})",
                             R"({"posting": {"entries": 5}})"})
        EXPECT_FALSE(DesktopSyncPendingItem::fromJson(parse(json)).posting) << json;
    EXPECT_TRUE(DesktopSyncPendingItem::fromJson(parse(R"({"has_file": true})")).has_file);
}
