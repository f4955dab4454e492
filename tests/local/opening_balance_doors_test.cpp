// Opening balances are written only into books without data, whichever door a trial balance
// comes through; books with data refuse it alike and nothing is written.
//
// The doors are the callers of the one writer; find them again with
//   grep -rn "replaceOpeningBalancesFromPosting\|isTrialBalanceTask" src
//   - 科目余额 › 初始化期初余额 (src/ui/pages/books/opening_balance_import.cpp) calls the writer
//   - the posting import (materializeVoucherFromPosting in src/local/ledger_posting_import.cpp),
//     reached through syncPostingTask by 智能分录's refresh (src/session/posting_recorder.cpp)
//     and by the desktop bridge's sync items (src/bridge/desktop_bridge_service.cpp)
#include <gtest/gtest.h>

#include <functional>

#include "core/ledger_fixture.h"
#include "core/ledger_seed.h"
#include "util/errors.h"

using namespace tavrino;

namespace {

constexpr const char* kObDoorsTax = "91330100MA2OBD0001";
constexpr const char* kObDoorsRefusal = "该账套已有数据，不能再次初始化期初余额";

PostingTaskDetail obDoorsTrialBalance() {
    PostingTaskDetail t;
    t.posting_id = "OB-DOOR";
    t.tax_id = kObDoorsTax;
    t.status = kPostingSucceeded;
    t.doc_type = "opening_balance";
    t.summary = "科目余额表导入";
    for (auto [code, name, side, amount] : std::vector<std::tuple<const char*, const char*, int64_t, const char*>>{
             {"1002", "银行存款", 0, "120000"}, {"3001", "实收资本", 1, "120000"}}) {
        PostingEntry e;
        e.class_id = code;
        e.class_name = name;
        e.class_side = side;
        e.amount = amount;
        t.entries.push_back(e);
    }
    return t;
}

struct ObDoor {
    const char* name;
    std::function<void(LocalLedger&, const PostingTaskDetail&)> write;
};

struct ObBooks {
    const char* name;
    std::function<void(LocalLedger&)> seed;  // none: new books
};

class OpeningBalanceDoorsTest : public test::LedgerTest {
protected:
    int64_t countOf(const std::string& sqlText) {
        auto st = ledger->db().prepare(sqlText);
        st.bind(1, kObDoorsTax);
        st.step();
        return st.int64(0);
    }
};

TEST_F(OpeningBalanceDoorsTest, BothDoorsWriteOnlyIntoBooksWithoutData) {
    const std::vector<ObDoor> doors = {
        {"初始化期初余额", [](LocalLedger& l, const PostingTaskDetail& t) { l.replaceOpeningBalancesFromPosting("2024-02", t, kObDoorsTax); }},
        {"智能分录 import", [](LocalLedger& l, const PostingTaskDetail& t) { l.syncPostingTask(t, std::nullopt, "2024-02"); }},
    };
    const std::vector<ObBooks> books = {
        {"new books", nullptr},
        {"a voucher", [](LocalLedger& l) {
             test::seedVoucher(l.db(), kObDoorsTax, {"2023-11", 1, "", "已有凭证", {{"5602", "管理费用", 0, "1"}, {"1002", "银行存款", 1, "1"}}});
         }},
        {"a voided voucher outside the trash", [](LocalLedger& l) {
             test::seedVoucher(l.db(), kObDoorsTax, {"2024-03", 1, "", "作废", {{"5602", "管理费用", 0, "1"}}, 1});
         }},
        {"balances of another month", [](LocalLedger& l) {
             test::seedOpening(l.db(), kObDoorsTax, "1001", "库存现金", 500, 0, "2024-01");
         }},
    };
    for (const ObDoor& door : doors) {
        for (const ObBooks& b : books) {
            SCOPED_TRACE(std::string(door.name) + " into " + b.name);
            ledger->db().exec("DELETE FROM local_opening_balances; DELETE FROM local_voucher_entries; "
                              "DELETE FROM local_vouchers; DELETE FROM local_posting_tasks");
            if (b.seed) b.seed(*ledger);
            const int64_t before = countOf("SELECT COUNT(*) FROM local_opening_balances WHERE tax_id = ?");
            const std::string refused = test::failure([&] { door.write(*ledger, obDoorsTrialBalance()); });
            const int64_t after = countOf("SELECT COUNT(*) FROM local_opening_balances WHERE tax_id = ?");
            if (!b.seed) {
                EXPECT_EQ(refused, "(no error)");
                EXPECT_EQ(after, 2);
                continue;
            }
            EXPECT_EQ(refused, kObDoorsRefusal);
            EXPECT_EQ(after, before);
            EXPECT_EQ(countOf("SELECT COUNT(*) FROM local_opening_balances WHERE tax_id = ? AND as_of_period = '2024-02'"), 0);
            if (std::string(door.name) == "智能分录 import") {
                // Kept, not imported, with the reason shown on its row.
                const auto listed = ledger->listActiveLocalPostingTasks(kObDoorsTax);
                ASSERT_EQ(listed.size(), 1u);
                auto st = ledger->db().prepare("SELECT error_msg FROM local_posting_tasks WHERE posting_id = 'OB-DOOR'");
                ASSERT_TRUE(st.step());
                EXPECT_EQ(st.text(0), kObDoorsRefusal);
            }
        }
    }
}

}  // namespace
