// Workbench to-dos and the company overviews.
#include <gtest/gtest.h>

#include "core/ledger_fixture.h"
#include "util/json.h"

namespace tavrino::test {
namespace {

// Inserts vouchers and posting tasks straight into the tables, and renders listTodos as
// tax:type=count in the order listed.
class TodosTest : public LedgerTest {
protected:
    void voucher(const std::string& tax, const std::string& period, int audited = 0, int voided = 0) {
        // voucher_no is one more than the maximum over every company's vouchers, so each inserted
        // voucher gets its own number.
        ledger->db()
            .prepare("INSERT INTO local_vouchers (tax_id, period, voucher_no, date_record, audit_status, voided, created_at) "
                     "VALUES (?,?,(SELECT IFNULL(MAX(voucher_no),0)+1 FROM local_vouchers),'',?,?,'')")
            .bindAll(tax, period, audited, voided)
            .exec();
    }
    void task(const std::string& tax, const std::string& id, int status) {
        ledger->db()
            .prepare("INSERT INTO local_posting_tasks (posting_id, tax_id, status, updated_at) VALUES (?,?,?,'')")
            .bindAll(id, tax, status)
            .exec();
    }
    std::string todos() {
        std::string out;
        for (const auto& t : ledger->listTodos()) out += t.tax_id + ":" + t.todo_type + "=" + std::to_string(t.count) + " ";
        return out;
    }
};

TEST_F(TodosTest, RefreshCountsPerCompanyAndPeriod) {
    ledger->upsertCompany("乙", "T2");
    ledger->upsertCompany("甲", "T1");
    ledger->upsertCompany("丙", "T3");
    // T1 has three plain vouchers in 2024-03 and two in 2024-04; the audited and the voided ones
    // are never counted.
    for (int i = 0; i < 3; ++i) voucher("T1", "2024-03");
    for (int i = 0; i < 2; ++i) voucher("T1", "2024-04");
    voucher("T1", "2024-03", 1);     // audited
    voucher("T1", "2024-03", 0, 1);  // trashed or voided
    // Only two of T2's three tasks count as pending, as the expected posting=2 shows.
    task("T2", "P1", 0);
    task("T2", "P2", 1);
    task("T2", "P3", 2);
    ledger->refreshWorkbenchTodos(std::string("2024-03"));
    EXPECT_EQ(todos(), "T2:posting=2 T1:audit=3 ");  // 乙 sorts before 甲 by code point; 丙 has none
    // Without a period the audit count spans every period: 3 plus 2 gives 5.
    ledger->refreshWorkbenchTodos();
    EXPECT_EQ(todos(), "T2:posting=2 T1:audit=5 ");
    // An empty period string counts across all periods, the same 5.
    EXPECT_EQ(ledger->countUnauditedVouchers("T1", std::string("")), 5);
    EXPECT_EQ(ledger->countPendingPostingTasks("T2"), 2);

    // Once the company is deleted and the to-dos refreshed, its posting to-do is gone.
    ledger->deleteCompany("T2");
    ledger->refreshWorkbenchTodos();
    EXPECT_EQ(todos(), "T1:audit=5 ");

    // Setting the audit count to 0 leaves the listing empty.
    ledger->setTodo("T1", "甲", "audit", 0);
    EXPECT_EQ(todos(), "");
}

TEST_F(TodosTest, FailedRefreshKeepsThePreviousToDos) {
    ledger->upsertCompany("A", "T1");
    ledger->upsertCompany("B", "T2");
    voucher("T1", "2024-03");
    voucher("T2", "2024-03");
    ledger->refreshWorkbenchTodos();
    const std::string before = todos();
    // The trigger aborts any to-do insert for T2, and T1's extra voucher would change its count;
    // the unchanged listing shows a failed refresh writes nothing.
    ledger->db().exec(
        "CREATE TRIGGER no_t2 BEFORE INSERT ON local_todos WHEN NEW.tax_id = 'T2' BEGIN SELECT RAISE(ABORT, 'disk'); END");
    voucher("T1", "2024-03");
    EXPECT_ANY_THROW(ledger->refreshWorkbenchTodos());
    EXPECT_EQ(todos(), before);
}

TEST_F(TodosTest, CompanySummariesFilters) {
    ledger->upsertCompany("A", "T1", {.taxType = "一般纳税人", .companyIndustry = "", .isZero = 1, .legalIdNo = " "});
    ledger->upsertCompany("B", "T2", {.taxType = "小规模纳税人", .companyIndustry = "  ", .legalMobile = "138"});
    ledger->upsertCompany("C_x", "T3", {.taxType = "小规模纳税人", .companyIndustry = "软件"});
    ledger->db().exec("UPDATE local_companies SET company_industry = NULL WHERE tax_id = 'T1'");
    auto ids = [](const std::vector<CompanySummary>& rows) {
        std::string out;
        for (const auto& r : rows) out += r.tax_id + " ";
        return out;
    };
    const auto none = std::nullopt;
    // Missing industry matches the NULL industry of T1 and the blank-only one of T2, not 软件.
    EXPECT_EQ(ids(ledger->listCompanySummaries(none, none, none, 50, none, {.missingIndustry = true})), "T1 T2 ");
    // The tax type filter is trimmed and matched as a part of the stored type.
    EXPECT_EQ(ids(ledger->listCompanySummaries(none, none, none, 50, std::string(" 小规模 "))), "T2 T3 ");
    // The underscore is taken literally, so only C_x matches and not every name.
    EXPECT_EQ(ids(ledger->listCompanySummaries(none, none, std::string("_"), 50, none)), "T3 ");
    EXPECT_EQ(ids(ledger->listCompanySummaries(none, none, none, 50, none, {.isZero = 1})), "T1 ");
    EXPECT_EQ(ids(ledger->listCompanySummaries(none, none, none, 50, none, {.taxId = " T2 "})), "T2 ");
    // A limit of 0 still returns one row.
    EXPECT_EQ(ids(ledger->listCompanySummaries(none, none, none, 0, none)), "T1 ");
    EXPECT_EQ(dumpCompact(ledger->listCompanySummaries(none, none, none, 1, none)[0].toJson()),
              "{\"company_name\":\"A\",\"tax_id\":\"T1\",\"tax_type\":\"一般纳税人\",\"company_person\":\"\","
              "\"company_industry\":\"\",\"accounting_standard\":\"\",\"enable_period\":\"\",\"is_zero_package\":true,"
              "\"has_legal_id\":false,\"has_legal_mobile\":false}");

    {
        sql::Transaction tx(ledger->db());
        for (int i = 0; i < 205; ++i)
            ledger->db().prepare("INSERT INTO local_companies (tax_id, company_name, created_at) VALUES (?, ?, '')")
                .bindAll("X" + std::to_string(i), "X" + std::to_string(i)).exec();
        tx.commit();
    }
    // 205 extra companies plus 3 exceed the cap: a limit of 1000 returns 200 rows.
    EXPECT_EQ(ledger->listCompanySummaries(none, none, none, 1000, none).size(), 200u);
}

TEST_F(TodosTest, CompanyStatusSummaries) {
    ledger->upsertCompany("A", "T1");
    ledger->upsertCompany("B", "T2");
    ledger->upsertCompany("C", "T3");
    ledger->db().exec("INSERT INTO local_periods (tax_id, period, closed, closed_at) VALUES ('T2', '2024-03', 1, '2024-04-01T00:00:00.000')");
    voucher("T1", "2024-03");
    voucher("T1", "2024-03", 1);
    voucher("T1", "2024-03", 0, 1);
    task("T3", "P1", 0);
    // Only the closed, pending and unaudited filters and the limit vary; the period is passed with
    // spaces around it and must be trimmed.
    auto ids = [&](std::optional<bool> closed, std::optional<bool> pending, std::optional<bool> unaudited, int64_t limit) {
        std::string out;
        for (const auto& r : ledger->listCompanyStatusSummaries(std::nullopt, closed, std::nullopt, pending, unaudited,
                                                                std::nullopt, limit, " 2024-03 ", std::nullopt))
            out += r.company.tax_id + " ";
        return out;
    };
    // T1 and T3 have no period row for 2024-03 and count as open; only T2 is closed.
    EXPECT_EQ(ids(false, std::nullopt, std::nullopt, 10), "T1 T3 ");
    EXPECT_EQ(ids(true, std::nullopt, std::nullopt, 10), "T2 ");
    EXPECT_EQ(ids(std::nullopt, true, std::nullopt, 10), "T3 ");
    // T2 has no pending task and no unaudited voucher.
    EXPECT_EQ(ids(std::nullopt, false, false, 10), "T2 ");
    EXPECT_EQ(ids(std::nullopt, std::nullopt, std::nullopt, 0), "T1 ");
    // A text filter of A keeps T1 alone.
    const auto rows = ledger->listCompanyStatusSummaries(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                         std::nullopt, std::string("A"), 10, "2024-03", std::nullopt);
    ASSERT_EQ(rows.size(), 1u);
    // voucher_count 2 covers the unaudited and the audited voucher but not the voided one, and
    // closed_at is empty for a period without a row.
    EXPECT_EQ(dumpCompact(rows[0].toJson()),
              "{\"company_name\":\"A\",\"tax_id\":\"T1\",\"tax_type\":\"\",\"company_person\":\"\",\"company_industry\":\"\","
              "\"accounting_standard\":\"\",\"enable_period\":\"\",\"is_zero_package\":false,\"has_legal_id\":false,"
              "\"has_legal_mobile\":false,\"period\":\"2024-03\",\"closed\":false,\"closed_at\":\"\",\"unaudited_count\":1,"
              "\"pending_posting_count\":0,\"voucher_count\":2,\"has_unaudited\":true,\"has_pending_posting\":false}");
}

}  // namespace
}  // namespace tavrino::test
