// Audit toggle, trash, restore, purge and the audit log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "core/ledger_fixture.h"
#include "util/clock.h"
#include "util/errors.h"

namespace fs = std::filesystem;

namespace tavrino::test {
namespace {

// Tests the voucher audit flag, the trash, restore and permanent-delete steps, and the audit log
// rows these steps write, all built on the shared LedgerTest fixture. The helpers create balanced
// two-line vouchers for tax id T1 and read log rows back by entity. They also write to the
// database directly to close a month, link a path and posting id, or fetch the newest detail_json,
// so states the ledger's own calls would refuse can be set up. Each test checks both the state
// change and the log row it leaves, newest row first. One test reads the source tree and checks
// that every action id the ledger writes has a Chinese label.
class VoucherAuditTest : public LedgerTest {
protected:
    // One debit line on 1001 and one credit line on 6001 (class_side 1), both 10, so the voucher
    // balances. Calling it seven times in one period makes the last voucher number 7, which the
    // summaries below quote.
    int64_t create(const std::string& period = "2024-03") {
        LocalVoucherEntry d, c;
        d.class_id = "1001", d.amount = "10";
        c.class_id = "6001", c.class_side = 1, c.amount = "10";
        return ledger->createManualVoucher("T1", period, "2024-03-15", "摘要", {d, c}, "张三");
    }
    // At most 30 rows, filtered by entity type "voucher", tax id T1 and the voucher id as text;
    // index 0 is the newest row.
    std::vector<AuditLogItem> logsOf(int64_t id) {
        return ledger->listAuditLogs(30, std::string("voucher"), "T1", std::to_string(id));
    }
    // The highest log id is the row inserted last. An empty table gives an empty string.
    std::string detailOfLast() {
        auto st = ledger->db().prepare("SELECT detail_json FROM local_audit_logs ORDER BY id DESC LIMIT 1");
        return st.step() ? st.text(0) : "";
    }
    // INSERT OR REPLACE closes the period whether or not it already has a row.
    void closeMonth(const std::string& p) {
        ledger->db().prepare("INSERT OR REPLACE INTO local_periods (tax_id, period, closed) VALUES ('T1', ?, 1)").bind(1, p).exec();
    }
    // Writes the columns directly, past the ledger's own checks; an empty path leaves only the P1
    // posting link.
    void attach(int64_t id, const std::string& path) {
        ledger->db().prepare("UPDATE local_vouchers SET attachment_path = ?, posting_id = 'P1' WHERE id = ?").bindAll(path, id).exec();
    }
    fs::path makeFile(const fs::path& p) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "pdf";
        return p;
    }
    // Attachments directory for user id 1 under the test's temporary dir; purge deletes files only
    // when they lie inside it.
    fs::path attachments() { return dir.path() / LocalLedger::attachmentsDirNameForUid(1); }
};

// Seven vouchers make the last one 记-7, the number the summaries below quote.
TEST_F(VoucherAuditTest, AuditToggleLogsOnlyChanges) {
    int64_t id = 0;
    for (int i = 0; i < 7; ++i) id = create();
    ledger->setVoucherAudit(id, 1, "王五");
    ledger->setVoucherAudit(id, 1, "王五");  // unchanged: no row
    ledger->setVoucherAudit(id, 0, "王五");
    const auto logs = logsOf(id);
    // Three rows, not four: create, audit and unaudit, because the repeated audit added none.
    ASSERT_EQ(logs.size(), 3u);
    EXPECT_EQ(logs[0].summary, "反审核 记-7（2024-03）");
    EXPECT_EQ(logs[0].actionLabel(), "反审核凭证");
    // The newest detail records the transition as integers, from 1 to 0.
    EXPECT_EQ(detailOfLast(), "{\"from\":1,\"to\":0}");
    EXPECT_EQ(logs[1].summary, "审核 记-7（2024-03）");
    EXPECT_EQ(logs[1].operator_name, "王五");
    EXPECT_EQ(logs[2].action, "voucher_create");
    // failure() returns the thrown message; an unknown id gets the not-found message.
    EXPECT_EQ(failure([&] { ledger->setVoucherAudit(999, 1, "x"); }), "凭证不存在");
    closeMonth("2024-03");
    EXPECT_NO_THROW(ledger->setVoucherAudit(id, 1, "x"));  // audit ignores the close state
}

// Vouchers 1 to 3: one audited, one plain, and one voided straight in the table with deleted_at
// left empty.
TEST_F(VoucherAuditTest, TrashRestoreAndPurgeRules) {
    const int64_t audited = create(), a = create(), voided = create();
    ledger->setVoucherAudit(audited, 1, "x");
    ledger->db().prepare("UPDATE local_vouchers SET voided = 1 WHERE id = ?").bind(1, voided).exec();
    // An audited voucher must be unaudited before it can go to the trash.
    EXPECT_EQ(failure([&] { ledger->moveVoucherToTrash(audited, "x"); }), "已审核凭证请先反审核，再移入回收站");
    // voided = 1 alone makes trash treat the voucher as already trashed, yet restore refuses it as
    // not trashed, so restore also wants a deleted_at.
    EXPECT_EQ(failure([&] { ledger->moveVoucherToTrash(voided, "x"); }), "凭证已在回收站");
    EXPECT_EQ(failure([&] { ledger->restoreVoucherFromTrash(voided, "x"); }), "凭证不在回收站");
    // Purge only takes a voucher that is already in the trash.
    EXPECT_EQ(failure([&] { ledger->permanentlyDeleteVoucher(a, "x"); }), "请先移入回收站，再彻底删除");
    EXPECT_EQ(failure([&] { ledger->moveVoucherToTrash(999, "x"); }), "凭证不存在");

    ledger->moveVoucherToTrash(a, "赵六");
    // One row, not two: the voucher voided without a deleted_at is not listed as trashed.
    EXPECT_EQ(ledger->listTrashedVouchers("T1").size(), 1u);
    EXPECT_EQ(logsOf(a)[0].summary, "移入回收站 记-2（2024-03）");
    ledger->restoreVoucherFromTrash(a, "赵六");
    // Restore clears voided and deleted_at and keeps the original number 2 rather than handing out
    // a new one.
    const auto back = ledger->getVoucherById(a);
    EXPECT_FALSE(back->voided);
    EXPECT_EQ(back->deleted_at, "");
    EXPECT_EQ(back->voucher_no, 2);
    EXPECT_EQ(logsOf(a)[0].summary, "从回收站恢复 记-2（2024-03）");
    EXPECT_EQ(logsOf(a)[0].actionLabel(), "恢复凭证");

    ledger->moveVoucherToTrash(a, "赵六");
    closeMonth("2024-03");
    // Restoring into a closed period is refused, yet the purge on the next line still works in
    // that closed month.
    EXPECT_EQ(failure([&] { ledger->restoreVoucherFromTrash(a, "x"); }), "期间 2024-03 已结账，不可增改凭证");
    ledger->permanentlyDeleteVoucher(a, "赵六");
    // The voucher row and its entries are gone, but its log rows stay, so logsOf still finds the
    // purge row.
    EXPECT_FALSE(ledger->getVoucherById(a));
    EXPECT_TRUE(ledger->listVoucherEntries(a).empty());
    EXPECT_EQ(logsOf(a)[0].summary, "彻底删除 记-2（2024-03）");
    EXPECT_EQ(logsOf(a)[0].actionLabel(), "彻底删除");
}

// Numbers are taken as the period's highest number plus one, so only freeing the top number
// changes the next one.
TEST_F(VoucherAuditTest, PurgeFreesOnlyTheHighestNumberAndUnlinksTheTask) {
    for (int i = 0; i < 5; ++i) create();
    // listVouchers puts the highest number first, so index 0 is voucher 5.
    const int64_t fifth = ledger->listVouchers("T1")[0].id;
    ledger->moveVoucherToTrash(fifth, "x");
    // Trashed voucher 5 still holds its number, so the next voucher is 6.
    EXPECT_EQ(ledger->getVoucherById(create())->voucher_no, 6);
    const int64_t sixth = ledger->listVouchers("T1")[0].id;
    // An empty path sets only the P1 posting link, so no file is involved in this purge.
    attach(sixth, "");
    // A posting task whose local_voucher_id points at voucher 6.
    ledger->db().exec("INSERT INTO local_posting_tasks (posting_id, tax_id, status, local_voucher_id, updated_at) VALUES ('P1','T1',2," +
                      std::to_string(sixth) + ",'')");
    ledger->moveVoucherToTrash(sixth, "x");
    ledger->permanentlyDeleteVoucher(sixth, "x");
    // The task row survives the purge, but its voucher link is set to NULL.
    auto st = ledger->db().prepare("SELECT local_voucher_id FROM local_posting_tasks");
    ASSERT_TRUE(st.step());
    EXPECT_TRUE(st.isNull(0));
    // Purging 6, the highest number, frees it, so the next voucher takes 6 again.
    EXPECT_EQ(ledger->getVoucherById(create())->voucher_no, 6);
    // Purging 5 while a 6 exists frees nothing at the top, so the next voucher is 7.
    ledger->permanentlyDeleteVoucher(fifth, "x");
    EXPECT_EQ(ledger->getVoucherById(create())->voucher_no, 7);  // a gap below the highest stays
}

// A file shared by three vouchers is deleted only with the last of them; files outside the
// attachments dir are never deleted here.
TEST_F(VoucherAuditTest, PurgeDeletesASharedDocumentWithItsLastVoucherOnlyInsideAttachments) {
    const fs::path shared = makeFile(attachments() / "T1" / "P1" / "bank.pdf");
    const fs::path outside = makeFile(dir.path() / "elsewhere.pdf");
    // Starts inside the attachments dir but climbs two levels out to the same outside file; the
    // check after the loop shows that file survives.
    const fs::path sneaky = attachments() / "T1" / ".." / ".." / "elsewhere.pdf";
    std::vector<int64_t> ids;
    for (int i = 0; i < 3; ++i) {
        ids.push_back(create());
        attach(ids.back(), shared.string());
        ledger->moveVoucherToTrash(ids.back(), "x");
    }
    // Two of the three are purged; a voucher still points at the file, so it stays.
    ledger->permanentlyDeleteVoucher(ids[0], "x");
    ledger->permanentlyDeleteVoucher(ids[1], "x");
    EXPECT_TRUE(fs::exists(shared));
    ledger->permanentlyDeleteVoucher(ids[2], "x");
    EXPECT_FALSE(fs::exists(shared));

    // Three paths outside the attachments dir: a plain outside file, the dot-dot path and the
    // temporary dir itself. Each purge still removes the voucher and throws nothing.
    for (const fs::path& p : {outside, sneaky, dir.path()}) {
        const int64_t id = create();
        attach(id, p.string());
        ledger->moveVoucherToTrash(id, "x");
        EXPECT_NO_THROW(ledger->permanentlyDeleteVoucher(id, "x"));
        EXPECT_FALSE(ledger->getVoucherById(id));
    }
    EXPECT_TRUE(fs::exists(outside));
    // A missing file does not fail the purge.
    const int64_t id = create();
    attach(id, (attachments() / "gone.pdf").string());
    ledger->moveVoucherToTrash(id, "x");
    EXPECT_NO_THROW(ledger->permanentlyDeleteVoucher(id, "x"));
}

TEST_F(VoucherAuditTest, FailedAuditRowKeepsTheVoucherWhereItWas) {
    const int64_t id = create();
    // RAISE(ABORT) makes every insert into local_audit_logs fail with an error.
    ledger->db().exec("CREATE TRIGGER no_audit BEFORE INSERT ON local_audit_logs BEGIN SELECT RAISE(ABORT, 'disk'); END");
    EXPECT_ANY_THROW(ledger->moveVoucherToTrash(id, "x"));
    // Still not voided: the trash update and its log row are kept together or not at all.
    EXPECT_FALSE(ledger->getVoucherById(id)->voided);
    EXPECT_ANY_THROW(ledger->setVoucherAudit(id, 1, "x"));
    // The audit flag stays 0 for the same reason.
    EXPECT_EQ(ledger->getVoucherById(id)->audit_status, 0);
}

TEST_F(VoucherAuditTest, AuditLogListingAndLabels) {
    // Pinning the clock gives all 36 rows the same timestamp, so the order falls back to id.
    Clock::setForTesting([] { return fromLocal(LocalDateTime{2024, 3, 5, 14, 7, 9, 123456}); });
    // 35 rows for T1 and fixed_asset A1, then one for T2 whose entity is a voucher with the same
    // id A1.
    for (int i = 0; i < 35; ++i) ledger->addAuditLog("T1", "asset_create", "fixed_asset", "A1", "s" + std::to_string(i), "");
    ledger->addAuditLog("T2", "voucher_trash", "voucher", "A1", "other", "", "{}");
    Clock::setForTesting({});
    // The entity type is padded with spaces and still matches, so it is trimmed; the limit of 30
    // cuts 35 matching rows to 30.
    const auto logs = ledger->listAuditLogs(30, std::string(" fixed_asset "), "T1", std::string("A1"));
    ASSERT_EQ(logs.size(), 30u);
    EXPECT_EQ(logs[0].summary, "s34");  // same instant: highest id first
    // created_at is local time with a T separator and six fractional digits.
    EXPECT_EQ(logs[0].created_at, "2024-03-05T14:07:09.123456");
    EXPECT_EQ(logs[0].actionLabel(), "新增资产");
    // A nullopt type, an empty tax id and a nullopt entity apply no filter, which gives all 36
    // rows from both tax ids.
    EXPECT_EQ(ledger->listAuditLogs(100, std::nullopt, "", std::nullopt).size(), 36u);
    // A blank tax id counts as no filter, and entity id A1 matches rows of both tax ids.
    EXPECT_EQ(ledger->listAuditLogs(100, std::nullopt, "  ", std::string("A1")).size(), 36u);
    // A limit of 0 returns nothing.
    EXPECT_TRUE(ledger->listAuditLogs(0, std::nullopt, "", std::nullopt).empty());

    // Known actions map to their labels; an unknown action, or an empty one, comes back unchanged.
    const std::pair<const char*, const char*> labels[] = {
        {"voucher_create", "新增凭证"},   {"voucher_update", "修改凭证"},   {"voucher_audit", "审核凭证"},
        {"voucher_unaudit", "反审核凭证"}, {"voucher_trash", "移入回收站"}, {"voucher_restore", "恢复凭证"},
        {"voucher_purge", "彻底删除"},     {"asset_depreciation", "计提折旧"}, {"bank_flow_writeoff", "流水核销"},
        {"bank_receipt_archive", "归档银行回单"}, {"some_later_action", "some_later_action"}, {"", ""}};
    for (const auto& [action, label] : labels) {
        AuditLogItem item;
        item.action = action;
        EXPECT_EQ(item.actionLabel(), label);
    }
}

// Every action the ledger writes has its Chinese label. The actions are found in the sources, by
// the search `grep -rn "addAuditLog(" src` (each call's second argument) and the ids declared in
// `namespace audit_action` of src/models/audit_log.h: a call must name its action by one of those
// constants (or pass on a helper's `action` parameter, whose callers name the constant), so that
// the declared ids are every id written.
TEST(AuditActionLabels, EveryActionTheLedgerWritesHasItsChineseLabel) {
    const fs::path root(TAVRINO_SOURCE_DIR);
    const auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };

    const std::string header = read(root / "src/models/audit_log.h");
    // The block runs from the namespace line to the next '}', so the constants are read only up to
    // the first brace after it.
    const size_t open = header.find("namespace audit_action {");
    ASSERT_NE(open, std::string::npos);
    const std::string block = header.substr(open, header.find('}', open) - open);
    // Collects only declarations written exactly as constexpr const char* kName = "lower_snake";
    // with single spaces.
    const std::regex declared(R"re(constexpr const char\* (k\w+) = "([a-z_]+)";)re");
    std::vector<std::pair<std::string, std::string>> actions;  // constant, id
    for (auto it = std::sregex_iterator(block.begin(), block.end(), declared); it != std::sregex_iterator(); ++it)
        actions.emplace_back((*it)[1], (*it)[2]);
    // At least 16 ids must be found, so a regex that matches nothing cannot pass quietly.
    ASSERT_GE(actions.size(), 16u);

    // The second argument of each call, up to the comma that ends it at the call's own depth.
    int calls = 0;
    const std::regex constant(R"(audit_action::(k\w+))");
    // Accepts one ternary choosing between two constants, with a condition made of word
    // characters, ::, ., ->, !, - and parentheses.
    const std::regex conditional(R"(^[\w:.>()!-]+ \? audit_action::k\w+ : audit_action::k\w+$)");
    for (const auto& entry : fs::recursive_directory_iterator(root / "src")) {
        if (entry.path().extension() != ".cpp") continue;
        const std::string text = read(entry.path());
        const std::string name = fs::relative(entry.path(), root).string();
        for (size_t at = text.find("addAuditLog("); at != std::string::npos; at = text.find("addAuditLog(", at + 1)) {
            // An occurrence right after LocalLedger:: is taken as the definition and skipped.
            if (at >= 13 && text.compare(at - 13, 13, "LocalLedger::") == 0) continue;  // the definition
            std::vector<std::string> args(1);
            int depth = 0;
            // Starts just after "addAuditLog(", which is 12 characters long. Parentheses raise and
            // lower depth, a ')' at depth 0 ends the call, and only commas at depth 0 start a new
            // argument. Example: addAuditLog(t, f(a, b), c) gives "t", " f(a, b)" and " c".
            for (size_t i = at + 12; i < text.size(); ++i) {
                const char c = text[i];
                if (c == '(') ++depth;
                if (c == ')' && depth-- == 0) break;
                if (c == ',' && depth == 0) {
                    args.emplace_back();
                    continue;
                }
                args.back() += c;
            }
            // Every call needs a second argument, the action.
            ASSERT_GE(args.size(), 2u) << name;
            // Whitespace runs become one space, then one leading and one trailing space are
            // stripped, so a constant broken across lines compares as one token.
            std::string action = std::regex_replace(args[1], std::regex(R"(\s+)"), " ");
            action = std::regex_replace(action, std::regex(R"(^ | $)"), "");
            ++calls;
            if (action == "action") continue;  // a helper's parameter: its callers name the constant
            const bool single = std::regex_match(action, std::regex(R"(audit_action::k\w+)"));
            EXPECT_TRUE(single || std::regex_match(action, conditional))
                << name << ": the action \"" << action << "\" is not an audit_action constant";
            // Every constant named, including both arms of a ternary, must be one of the declared
            // ones.
            for (auto it = std::sregex_iterator(action.begin(), action.end(), constant); it != std::sregex_iterator(); ++it)
                EXPECT_TRUE(std::any_of(actions.begin(), actions.end(), [&](const auto& a) { return a.first == (*it)[1]; }))
                    << name << ": " << (*it)[1];
        }
    }
    // At least ten calls must be found, so a scan that finds none cannot pass.
    EXPECT_GE(calls, 10);

    for (const auto& [name, id] : actions) {
        AuditLogItem item;
        item.action = id;
        const std::string label = item.actionLabel();
        // A label equal to its id would be the unknown-action fallback, so each declared id must
        // map to something else.
        EXPECT_NE(label, id) << name;
        // A label is words of the program, not an id: no ASCII letter in it.
        EXPECT_TRUE(std::none_of(label.begin(), label.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
            << id << " → " << label;
    }
}

TEST_F(VoucherAuditTest, TrashAndRestoreRefreshTheAuditToDo) {
    ledger->db().exec("INSERT INTO local_companies (tax_id, company_name, created_at) VALUES ('T1', '甲', '')");
    const int64_t a = create();
    create();
    // A third voucher in April; the other two are in March.
    create("2024-04");
    ledger->moveVoucherToTrash(a, "x");
    auto todos = ledger->listTodos();
    ASSERT_EQ(todos.size(), 1u);
    EXPECT_EQ(todos[0].todo_type, "audit");
    EXPECT_EQ(todos[0].count, 1);  // the voucher's period only
    ledger->restoreVoucherFromTrash(a, "x");
    EXPECT_EQ(ledger->listTodos()[0].count, 2);
}

}  // namespace
}  // namespace tavrino::test
