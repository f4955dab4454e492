// Fixed-asset, depreciation, roster, partner and statement-file kinds of the query tool.
#include "agent_query_fixture.h"

namespace tavrino::test {
namespace {

// Each helper writes straight to the local ledger for taxpayer T1, so every test controls exactly
// which assets, depreciation rows and roster people the query tool reads.
class AgentAssetsQueryTest : public AgentQueryTest {
protected:
    // Stores one asset with a fixed category (电子设备), three useful years, start date 2024-01-10 and
    // classes 1601/6602, and returns its row id for depreciation rows to point at; answers show
    // net value as value minus accumulated, e.g. 6000 - 1000 = 5000.
    int64_t asset(const std::string& no, const std::string& name, double value, double accumulated,
                  const std::string& status) {
        ledger->db()
            .prepare("INSERT INTO local_fixed_assets (tax_id, asset_no, name, category_id, category_label, original_value, "
                     "useful_years, start_use_date, asset_class_id, asset_class_name, expense_class_id, "
                     "expense_class_name, accumulated_depreciation, status, created_at) "
                     "VALUES ('T1',?,?,'dz','电子设备',?,3,'2024-01-10','1601','固定资产','6602','管理费用',?,?,'x')")
            .bindAll(no, name, value, accumulated, status)
            .exec();
        // The id is read right after the insert on the same connection, so it belongs to the asset
        // just written.
        return ledger->db().lastInsertRowId();
    }
    // Writes one period's depreciation; in these tests a voucherId of 0 marks a row as not posted,
    // and any other value marks it posted (〔已入账〕).
    void depreciation(int64_t assetId, const std::string& period, double amount, int64_t voucherId) {
        ledger->db()
            .prepare("INSERT INTO local_asset_depreciations (tax_id, asset_id, period, amount, voucher_id, created_at) "
                     "VALUES ('T1',?,?,?,?,'x')")
            .bindAll(assetId, period, amount, voucherId)
            .exec();
    }
    // The two fixed contributions add up to 100 + 50.5 = 150.5, which is the insurance_total the
    // roster test expects.
    static IitEmployeeRow person(const std::string& name, const std::string& id, double income) {
        IitEmployeeRow p;
        p.xm = name;
        p.zzhm = id;
        p.sre = income;
        p.jbylaobxf = 100;
        p.zfgjj = 50.5;
        return p;
    }
};

// The disposed asset nets 9000 - 3000 = 6000, the fully depreciated one 2000 - 1900 = 100.
TEST_F(AgentAssetsQueryTest, FixedAssetsByStatusWithListedAndAllTotals) {
    asset("DZ-0001", "电脑", 6000, 1000, "active");
    asset("DZ-0002", "打印机", 2000, 1900, "fully_depreciated");
    asset("DZ-0003", "旧服务器", 9000, 3000, "disposed");
    // Without agg the header counts and sums only the listed rows: 5000 + 100 = 5100.
    const auto listed = ask(Json{{"entity", "fixed_assets"}, {"limit", 2}});
    EXPECT_EQ(listed.message(),
              "固定资产 2 项，账面价值合计约 5100.00 元：\n· DZ-0001 电脑 净值 5000.00 元（在用）\n· DZ-0002 打印机 净值 100.00 元（已提足）");
    // With agg the header covers all three assets (5000 + 100 + 6000 = 11100) and notes how many
    // are listed; fixed_asset and fixed_assets name the same kind.
    const auto all = ask(Json{{"entity", "fixed_asset"}, {"agg", "sum"}, {"limit", 2}});
    EXPECT_EQ(all.message(), "固定资产 3 项，账面价值合计约 11100.00 元（摘要列 2 项）。");
    EXPECT_EQ(all.summary().at("hit_count"), 2);  // the listed rows, while the message counts every asset
    EXPECT_EQ(all.summary().at("sum"), 11100.0);
    // The status filter matches the stored status text, so only DZ-0003 is left.
    EXPECT_EQ(ask(Json{{"entity", "fixed_asset"}, {"filters", {{"status", "disposed"}}}}).message(),
              "固定资产 1 项，账面价值合计约 6000.00 元：\n· DZ-0003 旧服务器 净值 6000.00 元（已处置）");
    // agg count still reports the matched asset's net value, 6000 - 1000 = 5000.
    EXPECT_EQ(ask(Json{{"entity", "fixed_asset"}, {"agg", "count"}, {"filters", {{"status", "active"}}}}).message(),
              "固定资产 1 项，账面价值合计约 5000.00 元。");
    // The fixture's question is emptied; the expected reply is the no-data lead-in followed by the
    // kind's own empty sentence.
    question = "";
    EXPECT_EQ(ask(Json{{"entity", "fixed_asset"}, {"filters", {{"status", "lost"}}}}).message(),
              "还没有相关数据。本地还没有符合条件的固定资产。");
    // All three assets share the category label 电子设备 and none has 电子 in its name, so the keyword
    // must be matching the category.
    EXPECT_EQ(ask(Json{{"entity", "fixed_asset"}, {"filters", {{"keyword", "电子"}}}}).summary().at("hit_count"), 3);
}

// Only the has_voucher flag widens the fetch, and the widening grows with the limit: 50 rows for
// limit 20 and 30 for limit 10.
TEST_F(AgentAssetsQueryTest, DepreciationFetchWidensOnlyForTheVoucherFlag) {
    const int64_t a = asset("DZ-0001", "电脑", 60000, 0, "active");
    // 55 months: the 45 newest without voucher, the 10 oldest with one.
    for (int i = 0; i < 55; ++i) {
        char period[24];
        // Month i becomes year 2020 + i / 12 and month i % 12 + 1, so i = 0 gives 2020-01 and i =
        // 54 gives 2024-07.
        std::snprintf(period, sizeof period, "%04d-%02d", 2020 + i / 12, i % 12 + 1);
        // Indices 0 to 9 (2020-01 to 2020-10) carry voucher 5; the rest carry 0.
        depreciation(a, period, 100, i < 10 ? 5 : 0);
    }
    // Limit 20 with the flag reads the newest 50 (not 60): 5 of them have a voucher.
    EXPECT_EQ(ask(Json{{"entity", "depreciation"}, {"limit", 20}, {"filters", {{"has_voucher", true}}}}, "")
                  .summary().at("rows").size(), 5u);
    // Limit 10 reads 30, none with a voucher.
    question = "";
    // The string "yes" acts like true here: were the flag ignored or read as false, the 30 newest
    // rows would come back.
    EXPECT_EQ(ask(Json{{"entity", "depreciation"}, {"limit", 10}, {"filters", {{"has_voucher", "yes"}}}}, "").message(),
              "还没有相关数据。还没有符合条件的折旧计提记录。");
    // A period filter replaces the step's period for the fetch; the answer still names the step's.
    EXPECT_EQ(ask(Json{{"entity", "depreciation"}, {"filters", {{"period", "2019-01"}}}}).message(),
              "还没有相关数据。2024年4月还没有符合条件的折旧计提记录。");
    // asset_depreciation is another name for the kind; without the voucher flag, 20 of the 55 rows
    // come back.
    EXPECT_EQ(ask(Json{{"entity", "asset_depreciation"}, {"limit", 20}}, "").summary().at("rows").size(), 20u);
    const auto one = ask(Json{{"entity", "depreciation"}, {"filters", {{"period", "2020-02"}}}});
    // 2020-02 is index 1, one of the ten rows with voucher 5, so it is marked as posted.
    EXPECT_EQ(one.message(), "折旧计提 1 条：\n· 2020-02 DZ-0001 电脑 100.00〔已入账〕");
}

TEST_F(AgentAssetsQueryTest, RosterNamesIncomesAndMissingIds) {
    // All three are stored for 2024-04: 张三 has a full ID, 李四 an empty one, and 王五 the __pending__
    // placeholder; incomes total 8000 + 6000.5 + 5000 = 19000.5.
    ledger->replaceIitEmployees({person("张三", "110101199001011234", 8000), person("李四", "", 6000.5),
                                 person("王五", "__pending__2", 5000)},
                                "2024-04", "T1");
    const auto r = ask(Json{{"entity", "roster"}, {"limit", 2}});
    // Only the two listed people are summed (8000 + 6000.5 = 14000.5), and 李四's empty ID earns the
    // 〔缺证件号〕 mark.
    EXPECT_EQ(r.message(), "2024年4月花名册 2 人，收入合计约 14000.50 元：\n· 张三 收入 8000.00 元\n· 李四 收入 6000.50 元〔缺证件号〕");
    const auto all = ask(Json{{"entity", "employee"}, {"agg", "count"}, {"limit", 2}, {"fields", "xm insurance_total"}});
    // With agg the total covers all three people (19000.5), and employee names the same kind.
    EXPECT_EQ(all.message(), "2024年4月花名册 3 人，收入合计约 19000.50 元（摘要列 2 人）。");
    EXPECT_EQ(all.summary().at("hit_count"), 2);
    // fields keeps only the two named keys; the insurance total of 150.5 comes from person().
    EXPECT_EQ(all.summary().at("rows")[0], (Json{{"xm", "张三"}, {"insurance_total", 150.5}}));
    // A person stored under the placeholder has no ID number.
    EXPECT_EQ(ask(Json{{"entity", "iit_employee"}, {"agg", "count"}, {"filters", {{"has_id", false}}}}).summary().at("sum"),
              11000.5);
    // The roster exists only for 2024-04, so asking for 2024-05 sets no_data.
    EXPECT_TRUE(ask(Json{{"entity", "roster"}}, "2024-05").summary().at("no_data").get<bool>());
}

TEST_F(AgentAssetsQueryTest, PartnersAndStatementFiles) {
    // a has an ID and a salary but no position; b has a position but no ID.
    DeclarePartnerItem a;
    a.name = "赵六";
    a.sfz = "110101198001011234";
    a.salary = 3000;
    DeclarePartnerItem b;
    b.name = "钱七";
    b.position = "股东";
    ledger->replaceDeclarePartners({a, b}, "T1");
    // With no position set, a's role reads 合伙人; b shows no salary and is marked as lacking an ID.
    EXPECT_EQ(ask(Json{{"entity", "partners"}}).message(),
              "合伙人 2 人：\n· 赵六 合伙人 工资 3000.00\n· 钱七 股东〔缺证件号〕");
    // The keyword matches b's position 股东; no phone was set, so has_phone is false.
    EXPECT_EQ(rowsOf(ask(Json{{"entity", "partner"}, {"fields", "name has_phone"}, {"filters", {{"keyword", "股东"}}}})),
              R"([{"name":"钱七","has_phone":false}])");

    ledger->upsertDeclareReport("利润表.xlsx", "/d/p.xlsx", "2024-03", "profit", "T1");
    // The March cash-flow entry has an empty path; the April one is typed cash_flow rather than
    // cashflow.
    ledger->upsertDeclareReport("现金流量表.xlsx", "", "2024-03", "cashflow", "T1");
    ledger->upsertDeclareReport("现金流量表2.xlsx", "/d/c.xlsx", "2024-04", "cash_flow", "T1");
    // The entry with an empty path is flagged 缺文件, and each type is shown by its statement name.
    EXPECT_EQ(ask(Json{{"entity", "declare_reports"}}, "2024-03").message(),
              "2024年3月申报表登记 2 份：\n· 利润表 利润表.xlsx\n· 现金流量表 现金流量表.xlsx（缺文件）");
    // The period filter overrides the step's 2024-03, and cash_flow gets the same 现金流量表 label as
    // cashflow.
    const auto april = ask(Json{{"entity", "declare_report"}, {"filters", {{"period", "2024-04"}}}}, "2024-03");
    EXPECT_EQ(april.message(), "2024年4月申报表登记 1 份：\n· 现金流量表 现金流量表2.xlsx");
    // answer_shape existence turns the query into a count and words it as whether files exist.
    const auto exists = ask(Json{{"entity", "declare_report"}, {"answer_shape", "existence"}}, "2024-03");
    EXPECT_EQ(exists.message(), "2024年3月已有申报三大表文件 2 份。");
    EXPECT_EQ(exists.summary().at("agg"), "count");
    // No files exist for 2024-05, so the answer says none have been imported.
    EXPECT_EQ(ask(Json{{"entity", "declare_report"}, {"answer_shape", "existence"}}, "2024-05").message(),
              "2024年5月还没有申报三大表文件（尚未导入/上传）。");
}

}  // namespace
}  // namespace tavrino::test
