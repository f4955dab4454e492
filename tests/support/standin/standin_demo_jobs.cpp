// The agent jobs `tavrino_local_service --demo-jobs` plays, one after another: what a user would
// ask the agent from a phone, planned as the service plans it (local steps for the desktop, a
// server step where the service itself acts).
#include "standin/standin_service.h"

namespace tavrino::standin {
namespace {

Json step(int no, const char* tool, const char* title, Json args = Json::object()) {
    Json s = Json::object();
    s["step_no"] = no;
    s["step_type"] = std::string("local.") + tool;
    s["title"] = title;
    s["executor"] = "local";
    s["tool"] = tool;
    s["args"] = std::move(args);
    return s;
}

Json serverStep(int no, const char* stepType, const char* title) {
    Json s = Json::object();
    s["step_no"] = no;
    s["step_type"] = stepType;
    s["title"] = title;
    s["executor"] = "server";
    return s;
}

// Blank company and period: the desktop runs the job for the company and period it shows.
Json job(const char* playbook, const char* ask, Json steps) {
    Json j = Json::object();
    j["tax_id"] = "";
    j["period"] = "";
    j["playbook"] = playbook;
    j["user_ask"] = ask;
    j["steps"] = std::move(steps);
    return j;
}

}  // namespace

std::vector<Json> StandinService::demoAgentJobs() {
    std::vector<Json> jobs;
    jobs.push_back(job("agent", "这个月管理费用花了多少？",
                       Json::array({step(1, "ledger_query", "查询管理费用",
                                         {{"entity", "subject_balance"},
                                          {"filters", {{"keyword", "管理费用"}}}})})));
    jobs.push_back(job("agent", "帮我把账本巡检一遍",
                       Json::array({step(1, "inspect_batch", "账本巡检"),
                                    step(2, "ledger_check", "风险总览", {{"check", "risk_overview"}})})));
    jobs.push_back(job("invoice_blue", "给上海示例贸易开一张 1000 元的技术服务费发票",
                       Json::array({step(1, "collect_invoice_args", "填写开票信息",
                                         {{"gmf_nsrmc", "上海示例贸易有限公司"},
                                          {"gmf_nsrsbh", "91310000MA1DEM0B19"},
                                          {"jshj", 1000},
                                          {"tax_rate", 0.01},
                                          {"goods_name", "技术服务费"}}),
                                    step(2, "user_confirm", "确认开具"),
                                    serverStep(3, "server.invoice_blue", "开具数电蓝票")})));
    jobs.push_back(job("agent", "把这个月的账结了",
                       Json::array({step(1, "month_close_hint", "月结检查"),
                                    step(2, "user_confirm", "确认结账", {{"title", "本月月末结账"}}),
                                    step(3, "month_close_run", "月末结账")})));
    return jobs;
}

}  // namespace tavrino::standin
