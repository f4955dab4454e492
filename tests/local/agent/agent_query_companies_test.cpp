// Company, company-status, to-do, audit-log and posting-task kinds of the query tool.
#include "agent_query_fixture.h"

namespace tavrino::test {
namespace {

class AgentCompaniesQueryTest : public AgentQueryTest {
protected:
    // A stored password is derived from the tax id; taxType defaults to 小规模纳税人 and the legal
    // person to empty, which is what missing_person matches.
    void addCompany(const std::string& name, const std::string& taxId, const std::string& industry,
                    const std::string& taxType = "小规模纳税人", const std::string& person = "") {
        CompanyFields f;
        f.companyIndustry = industry;
        f.taxType = taxType;
        f.companyPerson = person;
        f.accountingStandard = "小企业会计准则";
        f.taxLoginPassword = "PW-STORED-" + taxId;
        ledger->upsertCompany(name, taxId, f);
    }
    // The source path is /f/ plus the file name, or empty when there is no file; has_source_file
    // tests this path.
    void postingTask(const std::string& id, int64_t status, const std::string& period, int balanced,
                     const std::string& sourceName, const std::string& error, const std::string& updatedAt) {
        ledger->db()
            .prepare("INSERT INTO local_posting_tasks (posting_id, tax_id, status, summary, error_msg, balanced, period, "
                     "source_file_name, source_file_path, updated_at) VALUES (?, 'T1', ?, '摘要', ?, ?, ?, ?, ?, ?)")
            .bindAll(id, status, error, balanced, period, sourceName, sourceName.empty() ? "" : "/f/" + sourceName,
                     updatedAt)
            .exec();
    }
};

TEST_F(AgentCompaniesQueryTest, CurrentCompanyFillsGapsFromTheStoredSummary) {
    addCompany("测试科技有限公司", "T1", "软件和信息技术服务业", "一般纳税人", "王总");
    // The in-memory tax_type is blank, so the answer takes 一般纳税人 from the stored record, while
    // enable_period and is_zero (零申报) come from memory.
    company.tax_type = "";
    company.enable_period = "2024-01";
    company.is_zero = 1;
    const auto r = ask(Json{{"entity", "company"}, {"filters", {{"keyword", "测试"}}}});
    EXPECT_EQ(r.message(),
              "当前企业：名称 测试科技有限公司；税号 T1；纳税人类型 一般纳税人；行业 软件和信息技术服务业；"
              "会计准则 小企业会计准则；启用属期 2024-01；套餐 零申报。");
    // company_person likewise comes from the stored record.
    EXPECT_EQ(r.summary().at("rows")[0].at("company_person"), "王总");

    // A blank tax id reads no stored company at all.
    addCompany("别家", "T9", "餐饮");
    // A tax id of a single space reads no stored company, even though T1 and T9 both exist.
    company.tax_id = " ";
    company.company_name = "";
    question = "";
    EXPECT_EQ(ask(Json{{"entity", "company_info"}}).message(), "还没有相关数据。还没有当前企业信息。");
}

TEST_F(AgentCompaniesQueryTest, ListQuestionsHandOverToTheCompanyList) {
    addCompany("甲", "T1", "软件");
    addCompany("乙", "T2", "餐饮");
    // Each of these filters turns a company question into the companies list.
    for (const Json& filters : {Json{{"scope", "all"}}, Json{{"list", "true"}}, Json{{"company_industry", "餐饮"}}}) {
        const auto r = ask(Json{{"entity", "company"}, {"filters", filters}});
        EXPECT_EQ(r.summary().at("entity"), "companies") << filters.dump();
    }
    // Only 乙 is in 餐饮, and the header repeats the filter.
    EXPECT_EQ(ask(Json{{"entity", "company"}, {"filters", {{"company_industry", "餐饮"}}}}).message(),
              "客户企业 1 家（行业=餐饮）：\n· 乙｜税号 T2｜小规模纳税人｜小企业会计准则｜行业 餐饮");
    // The filter's second name alone does not make it a list question.
    EXPECT_EQ(ask(Json{{"entity", "company"}, {"filters", {{"industry", "餐饮"}}}}).summary().at("entity"), "company");
}

TEST_F(AgentCompaniesQueryTest, CompanyListCountAndGroups) {
    addCompany("丙", "T3", "");
    addCompany("甲", "T1", "软件");
    addCompany("乙", "T2", " ", "一般纳税人");
    const auto groups = ask(Json{{"entity", "companies"}, {"agg", "group_by_industry"}});
    // 丙's empty industry and 乙's blank one both group as （未填）.
    EXPECT_EQ(groups.message(), "按行业分组（共 3 家）：\n· （未填） × 2\n· 软件 × 1");
    EXPECT_EQ(rowsOf(groups), R"([{"company_industry":"（未填）","count":2},{"company_industry":"软件","count":1}])");
    // by_standard and group_by_accounting_standard both group by accounting standard.
    for (const char* agg : {"by_standard", "group_by_accounting_standard"})
        EXPECT_EQ(ask(Json{{"entity", "clients"}, {"agg", agg}}).message(), "按会计准则分组（共 3 家）：\n· 小企业会计准则 × 3");
    // An unknown grouping falls back to taxpayer type.
    EXPECT_EQ(ask(Json{{"entity", "clients"}, {"agg", "group_by_x"}}).message(),
              "按纳税人类型分组（共 3 家）：\n· 小规模纳税人 × 2\n· 一般纳税人 × 1");

    // The person flag counts but is not named; the list names it.
    const auto counted = ask(Json{{"entity", "companies"}, {"agg", "count"},
                                  {"filters", {{"missing_person", true}, {"taxpayer_type", "小规模"}, {"missing_industry", "yes"}}}});
    // All three lack a person; 小规模 keeps 丙 and 甲; a missing industry keeps 丙 and 乙 (blank),
    // leaving only 丙.
    EXPECT_EQ(counted.message(), "本地共 1 家匹配企业（纳税人类型含「小规模」）（行业未填）。");
    // The row echoes the tax-type filter and leaves the unused text fields empty.
    EXPECT_EQ(rowsOf(counted), R"([{"count":1,"tax_type":"小规模","accounting_standard":"","company_industry":""}])");
    EXPECT_EQ(ask(Json{{"entity", "companies"}, {"filters", {{"missing_person", true}, {"keyword", "丙"}}}}).message(),
              "客户企业 1 家（法人未填，关键词=丙）：\n· 丙｜税号 T3｜小规模纳税人｜小企业会计准则");
    // Text filters are matched literally.
    question = "";
    // Matched as a literal %, so no company name contains it.
    EXPECT_EQ(ask(Json{{"entity", "companies"}, {"filters", {{"keyword", "%"}}}}).message(),
              "还没有相关数据。本地还没有匹配的客户企业。");
}

TEST_F(AgentCompaniesQueryTest, CompanyStatusOfAPeriod) {
    addCompany("甲", "T1", "软件");
    addCompany("乙", "T2", "餐饮");
    // This April voucher for T1 counts as one voucher and one still awaiting audit.
    voucher({"2024-04", 1, "", "a", {}});
    // T2's March is marked closed directly in local_periods.
    ledger->db().exec("INSERT INTO local_periods (tax_id, period, closed, closed_at) VALUES ('T2','2024-03',1,'x')");
    EXPECT_EQ(ask(Json{{"entity", "company_status"}}).message(),
              "2024年4月企业状态 2 家：\n· 乙｜未结账｜凭证 0｜待审 0｜待分录 0\n· 甲｜未结账｜凭证 1｜待审 1｜待分录 0");
    // With the period set to 2024-03, only 乙 is closed.
    const auto closed = ask(Json{{"entity", "clients_status"}, {"agg", "count"}, {"filters", {{"closed", true}, {"period", "2024-03"}}}});
    EXPECT_EQ(closed.message(), "2024年3月匹配企业 1 家（已结账）。");
    EXPECT_EQ(rowsOf(closed), R"([{"count":1,"period":"2024-03"}])");
    // has_unaudited false drops 甲, the company with the unaudited voucher.
    EXPECT_EQ(ask(Json{{"entity", "company_workbench"}, {"filters", {{"has_unaudited", false}}}}).message(),
              "2024年4月企业状态 1 家：\n· 乙｜未结账｜凭证 0｜待审 0｜待分录 0");
}

TEST_F(AgentCompaniesQueryTest, TodosOfTheCompanyOrOfEveryCompany) {
    ledger->setTodo("T1", "甲", "audit", 3);
    ledger->setTodo("T2", "乙", "posting", 2);
    // With a tax id set, only that company's to-dos are listed.
    EXPECT_EQ(ask(Json{{"entity", "todos"}}).message(), "待办 1 项：\n· 甲 待审核 × 3");
    company.tax_id = "";
    // An empty tax id lists every company's to-dos.
    EXPECT_EQ(ask(Json{{"entity", "todo"}}).message(), "待办 2 项：\n· 乙 待分录 × 2\n· 甲 待审核 × 3");
    EXPECT_EQ(ask(Json{{"entity", "todo"}, {"filters", {{"todo_type", "posting"}}}}).summary().at("hit_count"), 1);
}

TEST_F(AgentCompaniesQueryTest, AuditLogFetchWidensForInMemoryFilters) {
    for (int i = 0; i < 120; ++i)
        ledger->addAuditLog("T1", i < 20 ? "voucher_audit" : "company_edit", "voucher", std::to_string(i),
                            "第" + std::to_string(i) + "条", i % 2 ? "小王" : "");
    // Newest first: the 100 newest entries hold no audit action, so a limit of 30 finds none of them.
    question = "";
    EXPECT_EQ(ask(Json{{"entity", "audit"}, {"limit", 30}, {"filters", {{"action", "voucher"}}}}).message(),
              "还没有相关数据。还没有相关操作审计记录。");
    const auto r = ask(Json{{"entity", "audit_log"}, {"limit", 2}, {"fields", "action_label summary operator_name"},
                            {"filters", {{"keyword", "审核凭证"}}}});
    EXPECT_TRUE(r.summary().at("no_data").get<bool>());  // 10 fetched, all newer than the audit entries
    // This new voucher_trash entry is the newest, so limit 1 reaches it; it is labelled 移入回收站.
    ledger->addAuditLog("T1", "voucher_trash", "voucher", "x", "删了", "小李");
    EXPECT_EQ(ask(Json{{"entity", "audit_log"}, {"limit", 1}, {"fields", "created_at action_label summary operator_name"},
                       {"filters", {{"action", "voucher"}}}})
                  .summary().at("rows")[0].at("action_label"), "移入回收站");
}

TEST_F(AgentCompaniesQueryTest, PostingTasksWithStatusLabels) {
    // Status 3 reads 失败 with its error; -1 has no label and shows as 状态-1; P3 belongs to March.
    postingTask("P1", 3, "2024-04", 0, "a.pdf", "识别失败", "2024-04-03T00:00:00.000");
    postingTask("P2", -1, "2024-04", 1, "", "", "2024-04-02T00:00:00.000");
    postingTask("P3", 2, "2024-03", 1, "c.pdf", "", "2024-04-01T00:00:00.000");
    // Only P1 and P2 are in April, and they are listed by updated_at, newest first.
    EXPECT_EQ(ask(Json{{"entity", "posting_tasks"}, {"filters", {{"period", "2024-04"}}}}).message(),
              "智能分录任务 2 条：\n· 2024-04 失败 a.pdf 摘要（识别失败）\n· 2024-04 状态-1  摘要");
    // P1 is not balanced and P2 has no file, so only P3 passes; "1" counts as true.
    EXPECT_EQ(rowsOf(ask(Json{{"entity", "posting_task"}, {"fields", "posting_id has_source_file balanced"},
                              {"filters", {{"has_source_file", true}, {"balanced", "1"}}}})),
              R"([{"posting_id":"P3","has_source_file":true,"balanced":true}])");
    question = "";
    // No task has status 0, and the empty answer names the step's own period, 2024-04.
    EXPECT_EQ(ask(Json{{"entity", "posting_task"}, {"filters", {{"status", 0}}}}).message(),
              "还没有相关数据。2024年4月还没有相关智能分录任务。");
}

}  // namespace
}  // namespace tavrino::test
