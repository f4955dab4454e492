// Bank flows and open items: lists, manual write-off, ranking, bank subject and the automatic run.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>

#include "core/ledger_fixture.h"
#include "util/errors.h"
#include "core/ledger_seed.h"

namespace tavrino::test {
namespace {

// Plain copy of one stored voucher line; lines() fills these in line_no order.
struct VoucherLine {
    std::string classId, className;
    int64_t side;
    std::string amount, resume;
};

// Fixture for company T1. Its helpers seed flows and items through the seed functions and then
// read the rows back, so tests work from what the database holds rather than from the seed values.
class WriteOffTest : public LedgerTest {
protected:
    sql::Database& d() { return ledger->db(); }

    // Seeds an open item for T1 and returns the stored row.
    OpenItem item(const ItemSeed& s) {
        return stored(seedOpenItem(d(), "T1", s));
    }
    // Reads an open item row by id and converts it with OpenItem::fromRow; a missing row fails the
    // EXPECT.
    OpenItem stored(int64_t id) {
        auto st = d().prepare("SELECT * FROM local_open_items WHERE id = ?");
        st.bind(1, id);
        EXPECT_TRUE(st.step());
        return OpenItem::fromRow(st);
    }
    // Seeds a bank flow for T1 and returns the stored row.
    BankFlowItem flow(const FlowSeed& s) {
        return storedFlow(seedBankFlow(d(), "T1", s));
    }
    BankFlowItem storedFlow(int64_t id) {
        auto st = d().prepare("SELECT * FROM local_bank_flows WHERE id = ?");
        st.bind(1, id);
        EXPECT_TRUE(st.step());
        return BankFlowItem::fromRow(st);
    }
    // Collects every line of one voucher in line_no order.
    std::vector<VoucherLine> lines(int64_t voucherId) {
        std::vector<VoucherLine> out;
        auto st = d().prepare(
            "SELECT class_id, class_name, class_side, amount, resume FROM local_voucher_entries WHERE voucher_id = ? "
            "ORDER BY line_no");
        st.bind(1, voucherId);
        while (st.step()) out.push_back({st.text(0), st.text(1), st.int64(2), st.text(3), st.text(4)});
        return out;
    }
    // Reads the first column of the first row; used for COUNT, MAX and id queries.
    int64_t scalar(const std::string& sql) {
        auto st = d().prepare(sql);
        st.step();
        return st.int64(0);
    }
    // Money that left the bank through write-off vouchers of the company: credit lines on 1002….
    double bankCredits() {
        // LIKE '1002%' matches 1002 and detail codes such as 1002001. The CAST lets text amounts
        // be summed, and IFNULL yields 0 when no line matches.
        auto st = d().prepare(
            "SELECT IFNULL(SUM(CAST(amount AS REAL)), 0) FROM local_voucher_entries WHERE class_side = 1 "
            "AND class_id LIKE '1002%'");
        st.step();
        return st.real(0);
    }
    // Every stored value of a table, with its storage class, in row order: equal only when byte for byte equal.
    std::vector<std::string> rowsOf(const std::string& table) {
        std::vector<std::string> out;
        auto st = d().prepare("SELECT * FROM " + table + " ORDER BY id");
        while (st.step()) {
            std::string row;
            for (int c = 0; c < st.columnCount(); ++c) {
                row += st.columnName(c) + "=";
                // Takes the storage class from the raw sqlite handle and prefixes each value with
                // it, so an integer 5 and a real 5.0 compare as different.
                switch (sqlite3_column_type(st.handle(), c)) {
                    case SQLITE_NULL: row += "NULL"; break;
                    case SQLITE_FLOAT: {
                        char buf[40];
                        // %.17g prints enough digits to tell any two distinct doubles apart, so a
                        // remaining restored as 999.9900000001 shows up as different from 999.99.
                        std::snprintf(buf, sizeof buf, "%.17g", st.real(c));
                        row += std::string("real:") + buf;
                        break;
                    }
                    case SQLITE_INTEGER: row += "int:" + st.text(c); break;
                    default: row += "text:" + st.text(c);
                }
                row += ";";
            }
            out.push_back(row);
        }
        return out;
    }
    // Sends the voucher to the trash, then deletes it for good; the write-off undo tests go
    // through both steps.
    void purge(int64_t voucherId) {
        ledger->moveVoucherToTrash(voucherId, "x");
        ledger->permanentlyDeleteVoucher(voucherId, "x");
    }
    // Replaces T1's chart with bank subjects. An empty name makes a level-1 code, and any other
    // name makes a level-2 detail under 银行存款.
    void chart(const std::vector<std::pair<std::string, std::string>>& codes) {
        std::vector<SubjectItem> subjects;
        for (const auto& [code, name] : codes) {
            SubjectItem s;
            s.class_id = code;
            s.class_name_one = "银行存款";
            s.class_name_two = name;
            s.class_level = name.empty() ? 1 : 2;
            subjects.push_back(s);
        }
        ledger->replaceCompanySubjects("T1", subjects);
    }
};

// ---- lists ----

TEST_F(WriteOffTest, BankFlowsListNewestFirstAndFilterByTheUntrimmedMonth) {
    const auto a = flow({.date = "2024-04-10"});
    const auto b = flow({.date = "2024-04-12"});
    const auto c = flow({.date = "2024-04-10"});
    const auto e = flow({.date = "2024-05-01"});
    // An April flow for company T2, which no T1 list may include.
    d().exec("INSERT INTO local_bank_flows (tax_id, trade_date, direction, amount, created_at) "
             "VALUES ('T2', '2024-04-10', 2, 1, 'c')");
    std::vector<int64_t> ids;
    for (const auto& f : ledger->listBankFlows("", "T1")) ids.push_back(f.id);
    // Newest date first. Flows a and c share 10 April, and c, inserted later, comes before a.
    EXPECT_EQ(ids, (std::vector<int64_t>{e.id, b.id, c.id, a.id}));
    EXPECT_EQ(ledger->listBankFlows("2024-04", "T1").size(), 3u);
    // The month filter is neither trimmed nor zero-padded: " 2024-04" and "2024-4" match nothing.
    EXPECT_TRUE(ledger->listBankFlows(" 2024-04", "T1").empty());
    EXPECT_TRUE(ledger->listBankFlows("2024-4", "T1").empty());
}

TEST_F(WriteOffTest, OpenItemsFilterByStateMonthAndType) {
    // An item with 0.009 remaining and status 1 drops out of the open list while 0.01 stays, so
    // the cut falls at one cent.
    const auto edge = item({.remaining = 0.009, .status = 1});
    const auto cent = item({.remaining = 0.01, .status = 1});
    const auto done = item({.remaining = 5, .status = 2});
    const auto vat = item({.type = "vat", .remaining = 50, .period = "2024-04", .expect = "2024-05"});
    const auto older = item({.type = "iit", .remaining = 20, .period = "2024-02", .expect = "2024-03"});

    std::vector<int64_t> open;
    for (const auto& o : ledger->listOpenItems("T1", true)) open.push_back(o.id);
    EXPECT_EQ(open, (std::vector<int64_t>{vat.id, cent.id, older.id}));  // period DESC, id DESC
    // Without the open-only flag all five items come back, including the settled one and the one
    // under a cent.
    EXPECT_EQ(ledger->listOpenItems("T1", false).size(), 5u);
    (void)edge;
    (void)done;

    // A March item expected in April belongs to April's list.
    std::vector<int64_t> april;
    // Unlike listBankFlows, this month argument is trimmed; older, expected in March, is not in
    // April's list.
    for (const auto& o : ledger->listOpenItems("T1", true, std::nullopt, " 2024-04 ")) april.push_back(o.id);
    EXPECT_EQ(april, (std::vector<int64_t>{vat.id, cent.id}));
    // A blank type counts as no filter, giving the same three items as the open list.
    EXPECT_EQ(ledger->listOpenItems("T1", true, std::string("  ")).size(), 3u);
    // The type is trimmed before it filters; across all states, vat has one item.
    EXPECT_EQ(ledger->listOpenItems("T1", false, std::string(" vat ")).size(), 1u);
}

TEST_F(WriteOffTest, DeletingAFlowLeavesItsVoucherAndItems) {
    const auto f = flow({.amount = 100});
    const auto o = item({.remaining = 300});
    ledger->writeOffBankFlow(f, o);
    ledger->deleteBankFlow(f.id);
    // Deleting an id that does not exist raises no error.
    ledger->deleteBankFlow(9999);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM local_bank_flows"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM local_vouchers"), 1);
    // The item keeps the write-off after its flow is gone: 300 - 100 = 200.
    EXPECT_DOUBLE_EQ(stored(o.id).remaining, 200);
}

// ---- purging a write-off voucher ----

TEST_F(WriteOffTest, PurgingAWriteOffVoucherPutsFlowAndItemBackAsTheyWere) {
    const auto f = flow({.amount = 1000.00, .resume = "代发工资"});
    const auto o = item({.remaining = 999.99});  // the cent over settles it: the remaining cannot be added back
    // Snapshots taken before the write-off; the purge must bring both tables back to them byte for
    // byte.
    const auto flowsBefore = rowsOf("local_bank_flows");
    const auto itemsBefore = rowsOf("local_open_items");

    const WriteOffResult r = ledger->writeOffBankFlow(f, o);
    EXPECT_EQ(stored(o.id).status, 2);
    // The new voucher is recognised as one that settles bank flows, which is what makes the purge
    // reach the flow and the item.
    EXPECT_TRUE(ledger->voucherSettlesBankFlows(r.voucherId));
    purge(r.voucherId);
    EXPECT_EQ(rowsOf("local_bank_flows"), flowsBefore);
    EXPECT_EQ(rowsOf("local_open_items"), itemsBefore);

    // And it can be written off again, manually and by the run.
    const auto again = ledger->writeOffBankFlow(storedFlow(f.id), stored(o.id));
    EXPECT_EQ(storedFlow(f.id).voucher_id, again.voucherId);
    EXPECT_EQ(stored(o.id).status, 2);
    purge(again.voucherId);
    // The automatic run pairs the same flow and item for April again.
    EXPECT_EQ(ledger->autoWriteOffBankFlows("2024-04", "T1").writtenOff, 1);
    EXPECT_EQ(stored(o.id).status, 2);
    EXPECT_TRUE(storedFlow(f.id).isLinked());
    EXPECT_NEAR(bankCredits(), 1000, 1e-6);  // the item's 999.99 and the wage excess of 0.01
}

TEST_F(WriteOffTest, PurgingAnEarlierWriteOffReturnsOnlyItsAmount) {
    const auto o = item({.remaining = 1000});
    const auto first = flow({.amount = 300, .date = "2024-04-10"});
    const auto second = flow({.amount = 200, .date = "2024-04-11"});
    const auto a = ledger->writeOffBankFlow(first, o);
    const auto b = ledger->writeOffBankFlow(second, stored(o.id));
    // An unrelated pair whose flow must keep its own voucher through both purges.
    const auto untouched = ledger->writeOffBankFlow(flow({.amount = 5}), item({.remaining = 50}));

    purge(a.voucherId);
    // Purging the first write-off returns only its 300: 1000 - 300 - 200 + 300 = 800. The status
    // stays 1 because the second write-off still applies.
    EXPECT_DOUBLE_EQ(stored(o.id).remaining, 800);
    EXPECT_EQ(stored(o.id).status, 1);
    EXPECT_FALSE(storedFlow(first.id).voucher_id);
    EXPECT_EQ(storedFlow(second.id).voucher_id, b.voucherId);
    purge(b.voucherId);
    EXPECT_DOUBLE_EQ(stored(o.id).remaining, 1000);
    // Once the item is back to its full 1000, the status returns to 0, not 1.
    EXPECT_EQ(stored(o.id).status, 0);
    EXPECT_FALSE(storedFlow(second.id).voucher_id);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM local_bank_flows WHERE voucher_id = " + std::to_string(untouched.voucherId)),
              1);
}

TEST_F(WriteOffTest, PurgingAnOrdinaryVoucherTouchesNoFlowOrItem) {
    LocalVoucherEntry dr, cr;
    dr.class_id = "6602", dr.amount = "10";
    cr.class_id = "1002", cr.class_side = 1, cr.amount = "10";
    const int64_t plain = ledger->createManualVoucher("T1", "2024-04", "2024-04-02", "办公费", {dr, cr}, "x");
    const auto w = ledger->writeOffBankFlow(flow({.amount = 10}), item({.remaining = 10}));
    const auto flowsBefore = rowsOf("local_bank_flows");
    const auto itemsBefore = rowsOf("local_open_items");
    // An ordinary bank payment voucher is not reported as a write-off, so purging it must leave
    // every flow and item row unchanged.
    EXPECT_FALSE(ledger->voucherSettlesBankFlows(plain));
    purge(plain);
    EXPECT_EQ(rowsOf("local_bank_flows"), flowsBefore);
    EXPECT_EQ(rowsOf("local_open_items"), itemsBefore);
    EXPECT_TRUE(ledger->voucherSettlesBankFlows(w.voucherId));
}

TEST_F(WriteOffTest, EveryOperationNeedsAnOpenLedger) {
    // A ledger built on the fixture's directory that is never opened; every call on it must raise
    // StateError.
    LocalLedger closed(dir.str());
    const std::string msg = "LocalLedger 未初始化";
    // Returns the StateError message, or "(no error)" when the call returns normally; other
    // exception types escape and fail the test.
    const auto stateError = [&](auto&& fn) {
        try {
            fn();
        } catch (const StateError& e) {
            return std::string(e.what());
        }
        return std::string("(no error)");
    };
    EXPECT_EQ(stateError([&] { closed.listBankFlows("", "T1"); }), msg);
    EXPECT_EQ(stateError([&] { closed.listOpenItems("T1", true); }), msg);
    EXPECT_EQ(stateError([&] { closed.deleteBankFlow(1); }), msg);
    EXPECT_EQ(stateError([&] { closed.writeOffBankFlow(BankFlowItem{}, OpenItem{}); }), msg);
    EXPECT_EQ(stateError([&] { closed.autoWriteOffBankFlows("2024-04", "T1"); }), msg);
}

// ---- manual write-off ----

TEST_F(WriteOffTest, ACentOverTheRemainingIsAcceptedAndSettlesTheItem) {
    const auto f = flow({.amount = 1000.00, .resume = "代发工资"});
    const auto o = item({.remaining = 999.99});
    const WriteOffResult r = ledger->writeOffBankFlow(f, o);
    // Numbering starts at 记-1 in a month that has no vouchers.
    EXPECT_EQ(r.message, "已核销并生成凭证 记-1");

    const OpenItem after = stored(o.id);
    EXPECT_EQ(after.status, 2);
    EXPECT_DOUBLE_EQ(after.remaining, 0);
    EXPECT_EQ(storedFlow(f.id).voucher_id, r.voucherId);

    const auto v = ledger->getVoucherById(r.voucherId);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->period, "2024-04");
    EXPECT_EQ(v->date_record, "2024-04-10");
    EXPECT_EQ(v->resume, "核销实发工资：代发工资");
    // The generated voucher is unaudited and belongs to no posting task.
    EXPECT_EQ(v->audit_status, 0);
    EXPECT_EQ(v->posting_id, "");
    const auto ls = lines(r.voucherId);
    ASSERT_EQ(ls.size(), 2u);
    // The debit goes to 2211001 for the whole 1000.00 flow, not just the item's 999.99.
    EXPECT_EQ(ls[0].classId, "2211001");
    EXPECT_EQ(ls[0].side, 0);
    EXPECT_EQ(ls[0].amount, "1000.00");
    EXPECT_EQ(ls[0].resume, "核销实发工资：代发工资");
    EXPECT_EQ(ls[1].classId, "1002");
    EXPECT_EQ(ls[1].className, "银行存款");
    EXPECT_EQ(ls[1].side, 1);
    EXPECT_EQ(ls[1].amount, "1000.00");

    // The log is filed under target type open_item with the item's id. The operator is empty
    // because no operator was passed.
    const auto logs = ledger->listAuditLogs(10, std::string("open_item"), "T1");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].action, "bank_flow_writeoff");
    EXPECT_EQ(logs[0].target_id, std::to_string(o.id));
    EXPECT_EQ(logs[0].operator_name, "");
    EXPECT_EQ(logs[0].summary, "流水#" + std::to_string(f.id) + " 核销 实发工资 1000.00 → 凭证#" +
                                   std::to_string(r.voucherId));
}

TEST_F(WriteOffTest, AmountsRoundToCentsAndLeaveTheRightStatus) {
    struct Case {
        double remaining;
        double amount;
        int64_t status;
        double left;
    };
    // Three cases. 1000 - 300 leaves 700 with status 1. 100.01 - 100 leaves 0.01, still open.
    // 99.995 rounds to 100.00, which settles the item with nothing left and status 2.
    const std::vector<Case> cases = {{1000, 300, 1, 700}, {100.01, 100, 1, 0.01}, {100.00, 99.995, 2, 0}};
    for (const auto& c : cases) {
        const auto o = item({.remaining = c.remaining});
        // The 1000 flow covers each case; the third argument is the amount to write off.
        ledger->writeOffBankFlow(flow({.amount = 1000}), o, c.amount);
        const OpenItem after = stored(o.id);
        EXPECT_EQ(after.status, c.status) << c.remaining << " - " << c.amount;
        EXPECT_DOUBLE_EQ(after.remaining, c.left) << c.remaining << " - " << c.amount;
    }
}

TEST_F(WriteOffTest, RefusalsComeInTheOrderOfTheChecksAndWriteNothing) {
    const auto open = item({.remaining = 1000});
    const auto settled = item({.remaining = 0, .status = 2});
    const auto out = flow({.amount = 1000.50});
    // Only this local copy is marked as linked to voucher 42; the stored row is not. The refusal
    // therefore comes from the copy that was passed in.
    BankFlowItem linked = flow({.amount = 10});
    linked.voucher_id = 42;

    EXPECT_EQ(failure([&] { ledger->writeOffBankFlow(flow({.direction = 1}), open); }), "仅支出流水可核销");
    EXPECT_EQ(failure([&] { ledger->writeOffBankFlow(linked, open); }), "该流水已关联凭证 #42");
    // A valid flow with a settled item: the flow checks pass, so the item's state decides.
    EXPECT_EQ(failure([&] { ledger->writeOffBankFlow(out, settled); }), "开放项已核销完毕");
    // An amount of 0.004 rounds to 0.00 and is refused as invalid.
    EXPECT_EQ(failure([&] { ledger->writeOffBankFlow(out, open, 0.004); }), "核销金额无效");
    // With no amount given, the flow's whole 1000.50 is tried, and it exceeds the item's 1000.00.
    EXPECT_EQ(failure([&] { ledger->writeOffBankFlow(out, open); }), "核销金额 1000.50 超过待核销余额 1000.00");
    // No refusal wrote a voucher or an audit log.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM local_vouchers"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM local_audit_logs"), 0);
}

TEST_F(WriteOffTest, TheItemIsCheckedAgainInsideTheTransaction) {
    const auto f = flow({.amount = 100});
    // The copy still says 500 while the row is changed beneath it. Each refusal below comes from
    // the row as reread inside the transaction.
    const OpenItem copy = item({.remaining = 500});

    d().prepare("UPDATE local_open_items SET remaining = 50 WHERE id = ?").bind(1, copy.id).exec();
    // Asks for the flow's 100 against the 50 now stored.
    EXPECT_EQ(failure([&] { ledger->writeOffBankFlow(f, copy); }), "待核销余额不足");
    d().prepare("UPDATE local_open_items SET status = 2, remaining = 0 WHERE id = ?").bind(1, copy.id).exec();
    EXPECT_EQ(failure([&] { ledger->writeOffBankFlow(f, copy); }), "开放项已核销");
    d().prepare("DELETE FROM local_open_items WHERE id = ?").bind(1, copy.id).exec();
    EXPECT_EQ(failure([&] { ledger->writeOffBankFlow(f, copy); }), "开放项不存在");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM local_vouchers"), 0);
    EXPECT_FALSE(storedFlow(f.id).voucher_id);
}

TEST_F(WriteOffTest, AFlowSettledSinceItWasReadIsNotSettledTwice) {
    const BankFlowItem copy = flow({.amount = 100});
    const auto o = item({.remaining = 500});
    ledger->writeOffBankFlow(copy, o);
    // The first write-off linked the stored flow, but the copy still carries no voucher id.
    const int64_t first = *storedFlow(copy.id).voucher_id;
    EXPECT_EQ(failure([&] { ledger->writeOffBankFlow(copy, o, 100.0); }), "该流水已关联凭证 #" + std::to_string(first));
    // Only the call without an amount reports the flow as fully written off; both calls with an
    // amount report the link instead.
    EXPECT_EQ(failure([&] { ledger->writeOffBankFlow(copy, o); }), "该流水已全部核销");
    EXPECT_EQ(failure([&] { ledger->writeOffBankFlow(copy, o, 10.0, false); }),
              "该流水已关联凭证 #" + std::to_string(first));
    // The item was reduced only once: 500 - 100 = 400.
    EXPECT_DOUBLE_EQ(stored(o.id).remaining, 400);
}

TEST_F(WriteOffTest, AShortTradeDateBooksIntoTheExpectedMonth) {
    const auto o = item({.remaining = 100, .period = "2024-03", .expect = "2024-04"});
    // A trade date of only a year gives no month, so the voucher falls in the item's expected
    // month, dated on its first. The empty resume makes the summary end with the item's period.
    const auto r = ledger->writeOffBankFlow(flow({.amount = 100, .date = "2024", .resume = ""}), o);
    const auto v = ledger->getVoucherById(r.voucherId);
    EXPECT_EQ(v->period, "2024-04");
    EXPECT_EQ(v->date_record, "2024-04-01");
    EXPECT_EQ(v->resume, "核销实发工资 2024-03");
}

TEST_F(WriteOffTest, NumbersFollowTheMonthsHighestNumber) {
    seedVoucher(d(), "T1", SeedVoucher("2024-04", 7, "", "旧", {}, 1, "2024-05-01"));  // in the trash
    const auto r = ledger->writeOffBankFlow(flow({.amount = 10}), item({.remaining = 10}));
    // The number follows 7 even though that voucher is in the trash.
    EXPECT_EQ(r.message, "已核销并生成凭证 记-8");
}

// ---- ranking ----

TEST_F(WriteOffTest, RankingScoresAmountMonthAndType) {
    // An 8000 wage flow of 15 April, typed payroll_net, ranked against one item at a time.
    const BankFlowItem wage = flow({.amount = 8000, .date = "2024-04-15", .resume = "4月工资", .matchType = "payroll_net"});
    struct Case {
        double remaining;
        int64_t score;
        std::string reasons;
    };
    // An exact amount scores 100, the expected month 35 and the type 40, for 175. A 0.60 gap
    // counts as near, scoring 40 + 35 + 40 = 115. A 1.20 gap drops the item.
    const std::vector<Case> cases = {
        {8000.00, 175, "金额精确匹配；符合预计付款月(上月计提本月付)；类型命中实发工资"},
        {8000.60, 115, "金额接近；符合预计付款月(上月计提本月付)；类型命中实发工资"},
        {8001.20, 0, ""},
    };
    for (const auto& c : cases) {
        OpenItem o;
        o.id = 1;
        o.item_type = "payroll_net";
        o.remaining = c.remaining;
        o.period = "2024-03";
        o.expect_pay_period = "2024-04";
        const auto ranked = ledger->rankOpenItemMatches(wage, {o});
        // A score of 0 marks the case where no candidate comes back at all.
        if (c.score == 0) {
            EXPECT_TRUE(ranked.empty()) << c.remaining;
            continue;
        }
        ASSERT_EQ(ranked.size(), 1u) << c.remaining;
        EXPECT_EQ(ranked[0].score, c.score);
        EXPECT_EQ(ranked[0].reasons, c.reasons);
    }
}

TEST_F(WriteOffTest, RankingNeedsSixtyMorePointsForANearAmountAndKeepsTheListOrder) {
    const BankFlowItem f = flow({.amount = 500, .date = "2024-04-15", .resume = "缴纳社保", .matchType = "tax_fee"});
    const auto mk = [](int64_t id, const std::string& type, double rem, const std::string& period,
                       const std::string& expect, int64_t status = 0) {
        OpenItem o;
        o.id = id;
        o.item_type = type;
        o.remaining = rem;
        o.period = period;
        o.expect_pay_period = expect;
        o.status = status;
        return o;
    };
    const std::vector<OpenItem> items = {
        mk(1, "si_company", 500.5, "2024-03", ""),    // 40 + 30 (next month) + 25 (words) = 95
        mk(2, "vat", 500, "2024-01", ""),             // 100, no month, no words
        mk(3, "si_company", 500, "2024-04", ""),      // 100 + 15 + 25 = 140
        mk(4, "si_company", 500, "2024-03", "", 2),   // settled
        mk(5, "si_personal", 500, "2024-02", "2024-04"),  // 100 + 35 + 25 = 160
        mk(6, "iit", 500, "2023-01", ""),             // 100, equal to item 2: stays after it
    };
    // Candidates come out by descending score, with ties kept in list order. A near amount needs
    // 60 points on top of its own 40, and item 1 reaches only 95, so it is left out along with
    // settled item 4.
    const auto ranked = ledger->rankOpenItemMatches(f, items);
    std::vector<std::pair<int64_t, int64_t>> got;
    for (const auto& c : ranked) got.emplace_back(c.item.id, c.score);
    EXPECT_EQ(got, (std::vector<std::pair<int64_t, int64_t>>{{5, 160}, {3, 140}, {2, 100}, {6, 100}}));
    EXPECT_EQ(ranked[0].reasons, "金额精确匹配；符合预计付款月(上月计提本月付)；摘要命中个人社保");

    // An inflow, or a flow of zero, gets no candidates.
    EXPECT_TRUE(ledger->rankOpenItemMatches(flow({.amount = 500, .direction = 1}), items).empty());
    EXPECT_TRUE(ledger->rankOpenItemMatches(flow({.amount = 0}), items).empty());
}

TEST(WriteOffRules, MatchTypeInferenceTakesTheFirstRuleThatHolds) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"代发工资 滞纳金", "payroll_net"}, {"税收滞纳金", "late_fee"},     {"税务罚款", "tax_fine"},
        {"代扣个税", "iit"},                {"个税 增值税", "vat"},         {"个人社保", "si_personal"},
        {"公积金", "si_company"},           {"印花税", "stamp"},            {"城市维护建设税", "urban"},
        {"地方教育附加", "surcharge"},      {"企业所得税", "cit"},          {"所得税", "cit"},
        {"个人 所得税", ""},         {"增值税", "vat"},              {"实时缴税", "tax_fee"},
        {"房租", ""},
    };
    // Each text is inferred with an empty second argument. Where a text holds words of two types,
    // the expected type shows which rule is tried first.
    for (const auto& [text, type] : cases)
        EXPECT_EQ(LocalLedger::_inferBankFlowMatchType(text, ""), type) << text;
    // Here the first text matches no rule, and the second argument alone gives tax_fee.
    EXPECT_EQ(LocalLedger::_inferBankFlowMatchType("转账", "国家税务局"), "tax_fee");
}

TEST(WriteOffRules, KeywordScoresAndBankDetailCodes) {
    // A keyword hit scores 25 for most types and 30 for iit; a miss, or a type with no words,
    // scores 0.
    EXPECT_EQ(LocalLedger::_openItemKeywordScore("payroll_net", "march salary"), 25);
    EXPECT_EQ(LocalLedger::_openItemKeywordScore("si_company", "社保局"), 25);
    EXPECT_EQ(LocalLedger::_openItemKeywordScore("iit", "代扣个税"), 30);
    EXPECT_EQ(LocalLedger::_openItemKeywordScore("iit", "工资"), 0);
    EXPECT_EQ(LocalLedger::_openItemKeywordScore("other_tax", "税款"), 0);

    // Trimmed codes under 1002 and longer than it count as bank details; 1002 itself and codes
    // under other heads do not.
    EXPECT_TRUE(LocalLedger::_isBankDetailClassId(" 1002001 "));
    EXPECT_FALSE(LocalLedger::_isBankDetailClassId("1002"));
    EXPECT_FALSE(LocalLedger::_isBankDetailClassId("1001001"));
}

// ---- bank subject ----

TEST_F(WriteOffTest, BankSubjectComesFromChartUseAndPosting) {
    const BankFlowItem f = flow({});
    // With no chart and no use, the plain 1002 银行存款 is the answer.
    EXPECT_EQ(ledger->_resolveBankSubject("T1", f), (SubjectCodeName{"1002", "银行存款"}));

    chart({{"1002", ""}, {"1002001", "工商银行"}, {"1002002", "招商银行"}});
    // Once the chart has details and none is used yet, 1002001 is chosen, named with its level-1
    // prefix.
    EXPECT_EQ(ledger->_resolveBankSubject("T1", f), (SubjectCodeName{"1002001", "银行存款-工商银行"}));

    // The one most used on live vouchers wins; named as the chart names it.
    for (int i = 0; i < 2; ++i)
        seedVoucher(d(), "T1", SeedVoucher("2024-03", i + 1, "", "x", {SeedLine("1002002", "招行", 1, "1")}));
    seedVoucher(d(), "T1", SeedVoucher("2024-03", 5, "", "x", {SeedLine("1002001", "工行", 1, "1")}));
    // Two uses of 1002002 outweigh one of 1002001. The name comes from the chart, not from the
    // voucher's 招行.
    EXPECT_EQ(ledger->_resolveBankSubject("T1", f), (SubjectCodeName{"1002002", "银行存款-招商银行"}));

    // The posting task's own vouchers decide first; "%" and "_" in its id are plain characters.
    d().exec("INSERT INTO local_vouchers (tax_id, period, voucher_word, voucher_no, date_record, resume, posting_id, "
             "voided, created_at) VALUES ('T1', '2024-03', '记', 9, '2024-03-01', 'x', 'p%#1', 0, 'c'), "
             "('T1', '2024-03', '记', 10, '2024-03-01', 'x', 'pX_#2', 0, 'c')");
    // lastInsertRowId gives the second voucher inserted, posting pX_#2; the 民生银行 line is hung on
    // it.
    const int64_t other = d().lastInsertRowId();
    d().prepare("INSERT INTO local_voucher_entries (voucher_id, tax_id, line_no, class_id, class_name, class_side, "
                "amount) VALUES (?, 'T1', 1, '1002009', '民生银行', 1, '1')")
        .bind(1, other)
        .exec();
    // If % acted as a wildcard, "p%" would reach the line under pX_#2; it finds nothing. "pX_#"
    // finds nothing either, while the trimmed " pX_ " finds pX_#2.
    EXPECT_FALSE(ledger->_bankDetailFromSourcePosting("T1", "p%"));
    EXPECT_FALSE(ledger->_bankDetailFromSourcePosting("T1", "pX_#"));
    EXPECT_EQ(ledger->_bankDetailFromSourcePosting("T1", " pX_ "), (SubjectCodeName{"1002009", "民生银行"}));
    // A flow with a posting id takes that posting's bank detail ahead of the chart and the use
    // counts.
    EXPECT_EQ(ledger->_resolveBankSubject("T1", flow({.postingId = "pX_"})), (SubjectCodeName{"1002009", "民生银行"}));
    // A blank posting id yields nothing.
    EXPECT_FALSE(ledger->_bankDetailFromSourcePosting("T1", " "));

    // A bank detail subject used but not in a chart without detail subjects.
    ledger->replaceCompanySubjects("T1", {});
    // In a chart with no details, the most used code, 1002002, is taken under the name from its
    // voucher line.
    EXPECT_EQ(ledger->_resolveBankSubject("T1", f), (SubjectCodeName{"1002002", "招行"}));
}

TEST_F(WriteOffTest, ASingleChartBankSubjectIsCreditedWhateverIsUsed) {
    // The chart has the single detail 1002003; it is credited even though vouchers used 1002002.
    chart({{"1002003", "建设银行"}});
    seedVoucher(d(), "T1", SeedVoucher("2024-03", 1, "", "x", {SeedLine("1002002", "招行", 1, "1")}));
    const auto r = ledger->writeOffBankFlow(flow({.amount = 10}), item({.remaining = 10}));
    EXPECT_EQ(lines(r.voucherId)[1].classId, "1002003");
    EXPECT_EQ(lines(r.voucherId)[1].className, "银行存款-建设银行");
}

// ---- automatic run ----

TEST_F(WriteOffTest, ATaxPaymentIsSpreadInTheFixedOrder) {
    const auto vat = item({.type = "vat", .remaining = 800, .classId = "2221001", .className = "应交税费-增值税"});
    const auto iit = item({.type = "iit", .remaining = 200, .classId = "2221011"});
    const auto si = item({.type = "si_company", .remaining = 300, .period = "2024-04", .expect = "", .classId = "2241"});
    const auto f = flow({.amount = 1000, .resume = "实时缴税"});

    // The month is given as "2024年4月" and is still understood as April.
    const auto r = ledger->autoWriteOffBankFlows("2024年4月", "T1");
    EXPECT_EQ(r.writtenOff, 1);
    EXPECT_TRUE(r.failures.empty());
    EXPECT_EQ(stored(si.id).status, 2);
    EXPECT_EQ(stored(iit.id).status, 2);
    EXPECT_EQ(stored(vat.id).status, 1);
    EXPECT_DOUBLE_EQ(stored(vat.id).remaining, 300);
    // One voucher per applied item: si 300, iit 200, then vat 500 out of the 1000, leaving vat 800
    // - 500 = 300. The flow links to the last voucher.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM local_vouchers"), 3);
    const int64_t last = scalar("SELECT MAX(id) FROM local_vouchers");
    EXPECT_EQ(storedFlow(f.id).voucher_id, last);
    EXPECT_EQ(lines(last)[0].classId, "2221001");
    EXPECT_EQ(lines(last)[0].amount, "500.00");
}

TEST_F(WriteOffTest, PaymentsWithoutItemsGoToExpenseSubjects) {
    struct Case {
        FlowSeed flow;
        std::string debit, debitName, summary;
    };
    // Plain tax text goes to 6711, and late fees and fines to its details. A matchType padded with
    // spaces is trimmed, and other_tax falls back to 6711. An empty resume gives a summary without
    // the colon.
    const std::vector<Case> cases = {
        {{.amount = 70, .resume = "缴税"}, "6711", "营业外支出", "税费未明归属：缴税"},
        {{.amount = 20, .resume = "税收滞纳金"}, "6711010", "营业外支出-税收滞纳金", "税费未明归属：税收滞纳金"},
        {{.amount = 30, .resume = "", .matchType = "tax_fine"}, "6711011", "营业外支出-罚款支出", "税费未明归属营业外支出"},
        {{.amount = 40, .resume = "其他", .matchType = " other_tax "}, "6711", "营业外支出", "税费未明归属：其他"},
    };
    for (const auto& c : cases) {
        const auto f = flow(c.flow);
        // Flows from earlier cases are already linked, so each run writes off only the new one.
        const auto r = ledger->autoWriteOffBankFlows("2024-04", "T1");
        EXPECT_EQ(r.writtenOff, 1) << c.summary;
        const auto vid = storedFlow(f.id).voucher_id;
        ASSERT_TRUE(vid) << c.summary;
        const auto ls = lines(*vid);
        EXPECT_EQ(ls[0].classId, c.debit);
        EXPECT_EQ(ls[0].className, c.debitName);
        EXPECT_EQ(ls[0].resume, c.summary);
        EXPECT_EQ(ls[1].classId, "1002");
    }
}

TEST_F(WriteOffTest, AWageOverpaymentGoesToWagesPayable) {
    const auto o = item({.remaining = 9000});
    const auto f = flow({.amount = 10000, .resume = "代发工资4月"});
    // 10000 against a 9000 item: the 9000 settles it, and the last voucher puts the 1000 over on
    // 2211001. The bank is credited the full 10000.
    const auto r = ledger->autoWriteOffBankFlows("2024-04", "T1");
    EXPECT_EQ(r.writtenOff, 1);
    EXPECT_EQ(stored(o.id).status, 2);
    const int64_t last = scalar("SELECT MAX(id) FROM local_vouchers");
    EXPECT_EQ(storedFlow(f.id).voucher_id, last);
    const auto ls = lines(last);
    EXPECT_EQ(ls[0].classId, "2211001");
    EXPECT_EQ(ls[0].className, "应付职工薪酬-工资");
    EXPECT_EQ(ls[0].amount, "1000.00");
    EXPECT_EQ(ls[0].resume, "工资多付（未计提）：代发工资4月");
    EXPECT_EQ(bankCredits(), 10000);
}

TEST_F(WriteOffTest, StampDutyWithoutAnItemIsAccruedThenWrittenOff) {
    const auto f = flow({.amount = 50, .resume = "印花税"});
    // With no stamp item present, the run first accrues 50 (debit 6403, credit 2221016) and then
    // writes the flow off against that new item.
    const auto r = ledger->autoWriteOffBankFlows("2024-04", "T1");
    EXPECT_EQ(r.writtenOff, 1);
    const auto items = ledger->listOpenItems("T1", false);
    ASSERT_EQ(items.size(), 1u);
    const OpenItem& o = items[0];
    EXPECT_EQ(o.item_type, "stamp");
    EXPECT_EQ(o.class_id, "2221016");
    EXPECT_DOUBLE_EQ(o.amount, 50);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.period, "2024-04");
    EXPECT_EQ(o.expect_pay_period, "2024-04");
    ASSERT_TRUE(o.source_voucher_id);
    EXPECT_EQ(o.source_posting_id, "accrue_" + std::to_string(*o.source_voucher_id));
    EXPECT_EQ(o.resume, "计提印花税：印花税");

    const auto accrual = lines(*o.source_voucher_id);
    EXPECT_EQ(accrual[0].classId, "6403");
    EXPECT_EQ(accrual[0].className, "税金及附加-印花税");
    EXPECT_EQ(accrual[1].classId, "2221016");
    EXPECT_EQ(accrual[1].className, "应交税费-印花税");
    const auto link = storedFlow(f.id).voucher_id;
    ASSERT_TRUE(link);
    // The write-off voucher is separate from the accrual voucher.
    EXPECT_NE(*link, *o.source_voucher_id);
    EXPECT_EQ(lines(*link)[0].classId, "2221016");
    EXPECT_EQ(lines(*link)[1].classId, "1002");
}

TEST_F(WriteOffTest, AnOlderUnsettledTaxItemIsUsedInsteadOfAnAccrual) {
    const auto old = item({.type = "stamp", .remaining = 80, .period = "2023-11", .expect = "2023-12",
                           .classId = "2221016"});
    flow({.amount = 50, .resume = "印花税"});
    // The older unsettled stamp item takes the 50 instead of a new accrual: 80 - 50 = 30 remains,
    // its status is 1, and there is still only one item.
    EXPECT_EQ(ledger->autoWriteOffBankFlows("2024-04", "T1").writtenOff, 1);
    EXPECT_EQ(ledger->listOpenItems("T1", false).size(), 1u);
    EXPECT_DOUBLE_EQ(stored(old.id).remaining, 30);
    EXPECT_EQ(stored(old.id).status, 1);
}

TEST_F(WriteOffTest, ASmallerItemIsSettledAndTheRestGoesToExpense) {
    const auto o = item({.type = "vat", .remaining = 400, .classId = "2221001"});
    const auto f = flow({.amount = 1000, .resume = "增值税"});
    // The 400 settles the item, and the 600 rest goes to 6711 in the last voucher.
    EXPECT_EQ(ledger->autoWriteOffBankFlows("2024-04", "T1").writtenOff, 1);
    EXPECT_EQ(stored(o.id).status, 2);
    const int64_t last = scalar("SELECT MAX(id) FROM local_vouchers");
    EXPECT_EQ(storedFlow(f.id).voucher_id, last);
    EXPECT_EQ(lines(last)[0].classId, "6711");
    EXPECT_EQ(lines(last)[0].amount, "600.00");
}

TEST_F(WriteOffTest, UnmatchedInflowsLinkedAndOtherMonthsAreLeftAlone) {
    const auto unknown = flow({.amount = 123, .resume = "房租"});
    const auto in = flow({.amount = 100, .direction = 1});
    const auto linked = flow({.amount = 100, .voucherId = 77});
    const auto may = flow({.amount = 100, .date = "2024-05-02"});
    item({.remaining = 100});
    // Left alone: a text with no type, an inflow, a flow already linked to 77, and a May flow
    // outside the run month. The 100 item is not matched to any of them.
    const auto r = ledger->autoWriteOffBankFlows("2024-04", "T1");
    EXPECT_EQ(r.writtenOff, 0);
    EXPECT_TRUE(r.failures.empty());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM local_vouchers"), 0);
    EXPECT_FALSE(storedFlow(unknown.id).voucher_id);
    EXPECT_FALSE(storedFlow(in.id).voucher_id);
    EXPECT_EQ(storedFlow(linked.id).voucher_id, 77);
    EXPECT_FALSE(storedFlow(may.id).voucher_id);
}

TEST_F(WriteOffTest, ARerunAfterAFailedSpreadAppliesOnlyTheRest) {
    item({.type = "si_company", .remaining = 300, .period = "2024-04", .expect = ""});
    const auto iit = item({.type = "iit", .remaining = 200});
    const auto vat = item({.type = "vat", .remaining = 800});
    const auto f = flow({.amount = 1000, .resume = "实时缴税"});
    // The trigger fails only the iit item's update, so the spread stops after the si 300.
    d().exec("CREATE TRIGGER boom BEFORE UPDATE ON local_open_items WHEN OLD.id = " + std::to_string(iit.id) +
             " BEGIN SELECT RAISE(ABORT, '磁盘故障'); END");

    const auto first = ledger->autoWriteOffBankFlows("2024-04", "T1");
    // The si voucher stays (300 credited), but the flow stays unlinked and the run reports one
    // failure naming the flow.
    EXPECT_EQ(first.writtenOff, 0);
    ASSERT_EQ(first.failures.size(), 1u);
    EXPECT_NE(first.failures[0].find("流水#" + std::to_string(f.id) + ": "), std::string::npos);
    EXPECT_EQ(bankCredits(), 300);
    EXPECT_FALSE(storedFlow(f.id).voucher_id);

    d().exec("DROP TRIGGER boom");
    // The rerun applies only the unapplied 700, iit 200 and vat 500, for 1000 in all rather than
    // 1300.
    const auto second = ledger->autoWriteOffBankFlows("2024-04", "T1");
    EXPECT_EQ(second.writtenOff, 1);
    EXPECT_TRUE(second.failures.empty());
    EXPECT_EQ(bankCredits(), 1000);
    EXPECT_DOUBLE_EQ(stored(vat.id).remaining, 300);
    EXPECT_EQ(storedFlow(f.id).voucher_id, scalar("SELECT MAX(id) FROM local_vouchers"));

    // A third run finds nothing left to do.
    EXPECT_EQ(ledger->autoWriteOffBankFlows("2024-04", "T1").writtenOff, 0);
    EXPECT_EQ(bankCredits(), 1000);
}

TEST_F(WriteOffTest, ARerunAfterAFailedLinkOnlyLinks) {
    item({.type = "iit", .remaining = 200});
    const auto f = flow({.amount = 200, .resume = "代扣个税"});
    // Every flow update now fails, so the first run writes its voucher but cannot link the flow to
    // it.
    d().exec("CREATE TRIGGER boom BEFORE UPDATE ON local_bank_flows BEGIN SELECT RAISE(ABORT, '磁盘故障'); END");
    EXPECT_EQ(ledger->autoWriteOffBankFlows("2024-04", "T1").failures.size(), 1u);
    EXPECT_FALSE(storedFlow(f.id).voucher_id);
    d().exec("DROP TRIGGER boom");

    // The voucher from the first run remains, and the rerun only links to it: still one voucher
    // and 200 credited.
    EXPECT_EQ(ledger->autoWriteOffBankFlows("2024-04", "T1").writtenOff, 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM local_vouchers"), 1);
    EXPECT_EQ(storedFlow(f.id).voucher_id, scalar("SELECT MAX(id) FROM local_vouchers"));
    EXPECT_EQ(bankCredits(), 200);
}

TEST_F(WriteOffTest, AManualWriteOffOfAPartlyAppliedFlowTakesTheRest) {
    const auto si = item({.type = "si_company", .remaining = 300, .period = "2024-04", .expect = ""});
    const auto iit = item({.type = "iit", .remaining = 900});
    const auto f = flow({.amount = 1000, .resume = "实时缴税"});
    d().exec("CREATE TRIGGER boom BEFORE UPDATE ON local_open_items WHEN OLD.id = " + std::to_string(iit.id) +
             " BEGIN SELECT RAISE(ABORT, 'x'); END");
    // The si 300 is applied and iit fails, leaving 700 of the flow unapplied.
    ledger->autoWriteOffBankFlows("2024-04", "T1");
    d().exec("DROP TRIGGER boom");
    EXPECT_EQ(stored(si.id).status, 2);

    // 800 exceeds the flow's unapplied 700, even though iit still has 900.
    EXPECT_EQ(failure([&] { ledger->writeOffBankFlow(f, stored(iit.id), 800.0); }),
              "核销金额 800.00 超过流水未核销金额 700.00");
    // With no amount given, the remaining 700 is taken: 900 - 700 = 200, and credits come to 300 +
    // 700 = 1000.
    ledger->writeOffBankFlow(f, stored(iit.id));
    EXPECT_DOUBLE_EQ(stored(iit.id).remaining, 200);
    EXPECT_EQ(bankCredits(), 1000);
}

TEST_F(WriteOffTest, TheRepairCompletesOnlyTheRunMonthsRows) {
    const auto shortDate = flow({.amount = 5, .date = "2024-04-5", .resume = "房租"});
    const auto clamped = flow({.amount = 5, .date = "2024-04-31", .resume = "房租"});
    const auto march = flow({.amount = 5, .date = "2024-03-5", .resume = "房租"});
    const auto blank = item({.type = "vat", .remaining = 1, .period = "2024-04", .expect = ""});
    const auto siBlank = item({.type = "si_company", .remaining = 1, .period = "2024-04", .expect = ""});
    const auto other = item({.type = "vat", .remaining = 1, .period = "2024-03", .expect = ""});
    // Repairs April only: a short day is zero-padded and day 31 becomes 30, while the March flow
    // keeps its date. Blank expected months are filled, vat with the next month and si_company
    // with the same month; the March item stays blank.
    ledger->_repairWriteOffData("2024-04", "T1");
    EXPECT_EQ(storedFlow(shortDate.id).trade_date, "2024-04-05");
    EXPECT_EQ(storedFlow(clamped.id).trade_date, "2024-04-30");
    EXPECT_EQ(storedFlow(march.id).trade_date, "2024-03-5");
    EXPECT_EQ(stored(blank.id).expect_pay_period, "2024-05");
    EXPECT_EQ(stored(siBlank.id).expect_pay_period, "2024-04");
    EXPECT_EQ(stored(other.id).expect_pay_period, "");
}

}  // namespace
}  // namespace tavrino::test
