// The posting import reads every date the service sends through the one reader
// (util/date_rule.h): the entries' dates of an ungrouped task (the posting date), of each voucher
// group, and the bank flows' trade dates. A real day in any plain spelling is that day; a month
// alone keeps the day of the import's rule (an ungrouped task and a flow the month's last day,
// a group the 1st); a text that names neither refuses the whole task by the voucher or the flow,
// and nothing of the task is stored.
//
// Dates from the task found by: grep -n "date_record\|trade_date" src/local/ledger_posting_import.cpp
#include <gtest/gtest.h>

#include "core/ledger_fixture.h"
#include "models/posting_task.h"
#include "util/errors.h"

using namespace tavrino;

namespace {

const std::string kImportDatesTax = "91330100MA2DATE02";

enum class DatedBy { entries, groups, flow };

PostingTaskDetail datedTask(DatedBy by, const std::string& date, int serial) {
    PostingTaskDetail t;
    t.posting_id = "PD-" + std::to_string(serial);
    t.tax_id = kImportDatesTax;
    t.status = kPostingSucceeded;
    t.summary = "采购";
    const std::string entryDate = by == DatedBy::flow ? "2024-05-02" : date;
    for (const auto& [group, amount] : {std::pair<std::string, std::string>{"G1", "100"}, {"G2", "50"}}) {
        for (int64_t side : {0, 1}) {
            PostingEntry e;
            e.class_id = side == 0 ? "5602" : "1002";
            e.class_name = side == 0 ? "管理费用" : "银行存款";
            e.class_side = side;
            e.amount = amount;
            e.resume = "办公用品" + group;
            // The second group is always dated soundly: a refusal of the first leaves it unwritten too.
            e.date_record = group == "G1" ? entryDate : "2024-05-02";
            e.voucher_group = by == DatedBy::groups ? group : "";
            t.entries.push_back(e);
        }
    }
    if (by == DatedBy::flow) {
        BankFlowTxHint h;
        h.amount = 80;
        h.direction = 2;
        h.trade_date = date;
        h.resume = "付款";
        h.skip_posting = true;
        t.bank_flows = {h, h};
        t.bank_flows[0].trade_date = "2024-05-03";
    }
    return t;
}

std::string firstOf(LocalLedger& l, const std::string& query) {
    auto st = l.db().prepare(query);
    return st.step() ? st.text(0) : "<none>";
}

int64_t rowsIn(LocalLedger& l, const std::string& table) {
    auto st = l.db().prepare("SELECT COUNT(*) FROM " + table);
    st.step();
    return st.int64(0);
}

}  // namespace

TEST(PostingImportDates, EverySpellingGroupedUngroupedAndForFlows) {
    struct Spelling {
        const char* text;
        // The stored day for entries without groups, in a group, and of a flow; none: refused.
        const char* ungrouped;
        const char* grouped;
        const char* flow;
    };
    const Spelling spellings[] = {
        {"2024-05-18", "2024-05-18", "2024-05-18", "2024-05-18"},
        {"2024-5-18", "2024-05-18", "2024-05-18", "2024-05-18"},
        {" 2024-05-18", "2024-05-18", "2024-05-18", "2024-05-18"},
        {"2024/05/18", "2024-05-18", "2024-05-18", "2024-05-18"},
        {"2024.05.18", "2024-05-18", "2024-05-18", "2024-05-18"},
        {"20240518", "2024-05-18", "2024-05-18", "2024-05-18"},
        {"2024年5月18日", "2024-05-18", "2024-05-18", "2024-05-18"},
        {"2024-05-18 09:30:00", "2024-05-18", "2024-05-18", "2024-05-18"},
        {"2024-05", "2024-05-31", "2024-05-01", "2024-05-31"},
        {"2024年5月", "2024-05-31", "2024-05-01", "2024-05-31"},
        {"2024-13-01", nullptr, nullptr, nullptr},
        {"2024-02-30", nullptr, nullptr, nullptr},
        {"2024-00-10", nullptr, nullptr, nullptr},
        {"abc", nullptr, nullptr, nullptr},
    };
    int serial = 0;
    for (const Spelling& s : spellings) {
        for (DatedBy by : {DatedBy::entries, DatedBy::groups, DatedBy::flow}) {
            const char* expected = by == DatedBy::entries ? s.ungrouped : by == DatedBy::groups ? s.grouped : s.flow;
            SCOPED_TRACE(std::string(s.text) + " / " + std::to_string(static_cast<int>(by)));
            test::TempDir dir;
            LocalLedger ledger(dir.str());
            ledger.bindOwner(1);
            const PostingTaskDetail task = datedTask(by, s.text, ++serial);
            std::string refusal;
            try {
                ledger.materializeVoucherFromPosting(task, "2024-05");
            } catch (const LedgerError& e) {
                refusal = e.what();
            }
            if (!expected) {
                EXPECT_EQ(refusal, by == DatedBy::flow
                                       ? "智能记账结果第 2 笔银行流水有误：交易日期须为有效日期（YYYY-MM-DD）；整单未入库"
                                       : "智能记账结果第 1 张凭证（办公用品G1）有误：凭证日期须为有效日期（YYYY-MM-DD）；整单未入库");
                for (const char* table : {"local_vouchers", "local_voucher_entries", "local_bank_flows",
                                          "local_open_items", "local_posting_tasks"})
                    EXPECT_EQ(rowsIn(ledger, table), 0) << table;
                continue;
            }
            EXPECT_EQ(refusal, "");
            if (by == DatedBy::flow) {
                EXPECT_EQ(firstOf(ledger, "SELECT trade_date FROM local_bank_flows ORDER BY id DESC"), expected);
            } else {
                EXPECT_EQ(firstOf(ledger, "SELECT date_record FROM local_vouchers ORDER BY id"), expected);
                if (by == DatedBy::groups) {
                    EXPECT_EQ(firstOf(ledger, "SELECT date_record FROM local_vouchers ORDER BY id DESC"), "2024-05-02");
                }
            }
        }
    }
}
