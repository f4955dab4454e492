// The agent's reading tools leave the books as they found them: every check id and every query
// kind over a small company with vouchers, flows, open items, an asset and a roster, with every
// row of every table compared before and after. Only the kept derived sums (local_line_sums*),
// which the ledger refills from the rows, may change.
#include <gtest/gtest.h>

#include "check_fixture.h"
#include "local/agent/local_agent_ledger_query.h"

namespace tavrino {
namespace {

class ReadOnlySweepTest : public LedgerCheckTest {
protected:
    void SetUp() override {
        LedgerCheckTest::SetUp();
        ledger->upsertCompany(company.company_name, kTax, {.enablePeriod = "2024-01"});
        for (const char* p : {"2024-03", "2024-04", "2024-05"}) {
            const std::string month(p);
            audit(seed({month, 1, month + "-05", "销售货物", {{"1122", "应收账款", 0, "1130"},
                                                          {"5001", "主营业务收入", 1, "1000"},
                                                          {"2221", "应交税费", 1, "130"}}}));
            seedSimple(month, 2, month + "-20", "房租", "300");
            seed({month, 3, month + "-25", "收到货款", {{"1002", "银行存款", 0, "1130"}, {"1122", "应收账款", 1, "1130"}}});
        }
        test::seedOpenItem(ledger->db(), kTax, {.type = "payroll_net", .remaining = 3000, .period = "2024-04"});
        test::seedBankFlow(ledger->db(), kTax, {.amount = 1130, .date = "2024-05-25", .resume = "货款", .direction = 1});
        FixedAssetUpsert asset;
        asset.taxId = kTax;
        asset.categoryId = "electronics";
        asset.name = "笔记本电脑";
        asset.startUseDate = "2024-01-10";
        asset.originalValue = 8999;
        asset.usefulYears = 3;
        ledger->upsertFixedAsset(asset);
        IitEmployeeRow person;
        person.tax_id = kTax;
        person.period = "2024-05";
        person.xm = "张三";
        person.zzhm = "110101199001011234";
        ledger->replaceIitEmployees({person}, "2024-05", kTax);
    }

    // Every row of every table but the derived sums, with each value's type.
    std::vector<std::string> books() {
        std::vector<std::string> tables;
        auto list = ledger->db().prepare(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'local_line_sums%' ORDER BY name");
        while (list.step()) tables.push_back(list.text(0));
        std::vector<std::string> rows;
        for (const auto& t : tables) {
            // quote() writes every value with its type: 1 and '1' and 1.0 differ.
            std::string columns;
            auto info = ledger->db().prepare("SELECT name FROM pragma_table_info(?)");
            info.bindAll(t);
            while (info.step()) columns += (columns.empty() ? "quote(\"" : " || '|' || quote(\"") + info.text(0) + "\")";
            auto st = ledger->db().prepare("SELECT " + columns + " FROM \"" + t + "\" ORDER BY rowid");
            while (st.step()) rows.push_back(t + ":" + st.text(0));
        }
        return rows;
    }
};

TEST_F(ReadOnlySweepTest, EveryCheckAndQueryKindLeavesEveryRowAsItWas) {
    const std::vector<std::string> before = books();
    ASSERT_GT(before.size(), 20u);
    // A blank period asks about every month; some tools refuse it, none may write for it.
    for (const std::string period : {"2024-05", "2024-03", "2024-13", ""}) {
        for (const auto& id : allCheckIds()) {
            const auto a = check(std::string(id.id), period);
            if (!period.empty()) {
                EXPECT_TRUE(a.ok()) << id.id << " " << period << ": " << a.message();
            }
        }
        for (const auto& k : LocalAgentLedgerQuery::kinds()) {
            LocalAgentLedgerQuery tool(*ledger, "");
            // A subject for the kinds that need one (the detail ledger).
            const Json args = {{"entity", std::string(k.names.front())}, {"filters", {{"class_id", "1002"}}}};
            const auto a = tool.run(args, company, period);
            if (!period.empty()) {
                EXPECT_TRUE(a.ok()) << k.entity << " " << period << ": " << a.message();
            }
        }
    }
    EXPECT_EQ(books(), before);
}

}  // namespace
}  // namespace tavrino
