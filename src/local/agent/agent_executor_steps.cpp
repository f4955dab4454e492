/*
 * Helpers the executor calls around its local steps: confirmation copy and answers, the scope of
 * the user's consent, ask_user answers, the collect_invoice_args form, the income-tax roster, and
 * the two book-writing steps ensureReports and monthCloseRun. A confirmation is built from
 * confirmCopy (or a month-close variant) and confirmFacts, and confirmResult answers it.
 * JobConsent then records what was agreed, and `lets` decides each later step. The two tool-name
 * tables drive both the facts shown before a write and the test of whether a step writes or sends.
 * The invoice path runs invoiceFormFromArgs, checkInvoiceForm, invoiceFormResult and then
 * invoiceResult.
 */
#include "local/agent/agent_executor_steps.h"

#include <algorithm>
#include <exception>

#include "local/declare_reports.h"
#include "local/ledger_company_month.h"
#include "local/local_ledger.h"
#include "models/agent_tool.h"
#include "util/error_text.h"
#include "util/errors.h"
#include "util/form_values.h"
#include "util/number_text.h"
#include "util/period_util.h"
#include "util/text.h"
#include "util/typed_number.h"

namespace tavrino::executor {
namespace {

// Tools whose finished messages are facts worth showing before a write.
constexpr std::string_view kAnswerTools[] = {
    "ledger_overview",      "voucher_summary",      "invoice_summary",      "bank_flow_summary",
    "subject_balance_hint", "cash_balance_by_bank", "report_query",         "subject_balance_query",
    "voucher_query",        "counterparty_balance", "employee_count",       "month_close_hint",
    "ensure_reports",       "open_item_summary",    "fixed_asset_hint",     "inspect_batch",
    "ledger_check",         "ledger_query",         "collect_invoice_args",
};

// Local tools that neither write for the service nor prepare what it writes: all that may follow
// the close's own question (the close itself, reading tools, questions that ask on their own).
constexpr std::string_view kCloseMayBeFollowedBy[] = {
    "check_context",        "month_close_hint",     "month_close_run",      "ask_user",
    "user_confirm",         "ledger_overview",      "voucher_summary",      "invoice_summary",
    "bank_flow_summary",    "subject_balance_hint", "cash_balance_by_bank", "report_query",
    "subject_balance_query", "voucher_query",       "counterparty_balance", "employee_count",
    "open_item_summary",    "fixed_asset_hint",     "inspect_batch",        "ledger_check",
    "ledger_query",
};

// Gives the text form of args[key]. A non-object, a missing key and null all give an empty string,
// so callers cannot tell these apart; hasArg can.
std::string argText(const Json& args, std::string_view key) {
    if (!args.is_object()) return {};
    const auto it = args.find(key);
    if (it == args.end() || it->is_null()) return {};
    return jsonValueText(*it);
}

bool hasArg(const Json& args, std::string_view key) {
    if (!args.is_object()) return false;
    const auto it = args.find(key);
    return it != args.end() && !it->is_null();
}

// What a close does, for whom: every question that lets it happen names it in these words.
std::string closeWork(const CompanyItem& company, std::string_view month) {
    return "为「" + company.company_name + "」（税号 " + company.tax_id + "）属期 " + std::string(month) +
           " 执行月末结账：计提到期折旧、生成损益结转凭证，并将该月标记为已结账。";
}

AgentStepLocalResult result(bool ok, std::string message, std::vector<std::string> missing, Json summary,
                            bool cancelled, std::string code) {
    return AgentStepLocalResult(ok, std::move(message), std::move(missing), std::move(summary), cancelled,
                                std::move(code));
}

}  // namespace

// ---- user_confirm ----

std::vector<std::string> confirmFacts(const Json& args, std::string_view companyName, std::string_view period,
                                      const std::vector<AgentJobStep>& succeededSteps) {
    // Company and period always come first. Walking the steps newest first, at most four more
    // facts are added up to the cap of six, and a title can then make seven.
    std::vector<std::string> facts = {"企业：" + std::string(companyName), "属期：" + std::string(period)};
    for (auto it = succeededSteps.rbegin(); it != succeededSteps.rend() && facts.size() < 6; ++it) {
        // Steps whose status is not exactly "succeeded" are skipped, whatever list they arrive in.
        if (it->status != "succeeded") continue;
        std::string tool = trim(it->tool);
        // A step with a blank tool field gets its tool from AgentToolCall::fromStep.
        if (tool.empty()) tool = AgentToolCall::fromStep(*it).tool;
        const std::string message = trim(it->message);
        // The roster step always yields a fact, using a fixed sentence when its message is empty.
        // Answer tools count only when they have a message.
        if (tool == "ensure_iit_roster") {
            facts.push_back(message.empty() ? "花名册已就绪" : message);
        } else if (std::find(std::begin(kAnswerTools), std::end(kAnswerTools), tool) != std::end(kAnswerTools)) {
            if (!message.empty()) facts.push_back(message);
        }
    }
    const std::string title = trim(argText(args, "title"));
    // The title is added only when no fact already equals it, so a title that repeats a step
    // message is not shown twice.
    if (!title.empty() && std::find(facts.begin(), facts.end(), title) == facts.end()) facts.push_back(title);
    return facts;
}

ConfirmCopy confirmCopy(std::string_view playbook, std::string_view companyName, std::string_view period) {
    const std::string name(companyName), p(period);
    const std::string who = "将为「" + name + "」属期 " + p;
    // Each known playbook has fixed copy. Any other value, including an empty one, falls through
    // to the zero-declaration copy at the end.
    if (playbook == "invoice_blue")
        return {"确认开具蓝票",
                {"将为「" + name + "」按下方要点开具数电蓝票。", "开具由服务端完成，聊天只回报号码等摘要；票面文件不落服务端长期存档。",
                 "", "请核对确认要点。"}};
    if (playbook == "tax_flow")
        return {"确认发起有流水企税申报",
                {who + " 执行：", "1. 申报通道初始化", "2. 企税有流水申报（已从本地账本生成三大表）", "",
                 "请确认税局密码已维护完整。"}};
    if (playbook == "iit_payroll")
        return {"确认发起全员个税申报",
                {who + " 执行个税全员工资申报。", "个税只需企业管理中的个税申报密码（无需办税小号）。",
                 "请确认花名册与个税密码已维护完整。"}};
    if (playbook == "smart_posting")
        return {"确认智能分录", {who + " 逐个上传票据并识别生成凭证。", "原件仅作识别，不长期存服务端。"}};
    if (playbook == "agent")
        return {"确认继续执行",
                {who + " 按当前工具流继续写操作。", "涉及申报/分录/结账的步骤会调用服务端或改写本地账本；明细仍只在本地。", "",
                 "请核对下方确认要点。"}};
    return {"确认发起零申报",
            {who + " 依次发起：", "1. 申报通道初始化", "2. 智能企税零申报", "3. 智能个税法人零申报", "",
             "请确认法人信息与税务密码已在企业管理/申报页维护完整。"}};
}

std::string companyNameOf(const std::optional<CompanyItem>& company) {
    return company ? company->company_name : std::string("未选企业");
}

AgentStepLocalResult confirmResult(bool confirmed, std::string_view playbook, const std::vector<std::string>& facts,
                                   bool onlyTheClose) {
    // A declined confirmation is a cancelled result with an empty code. It is not a failure that
    // lists missing items.
    if (!confirmed) return result(false, "用户取消确认", {}, Json::object(), true, "");
    Json s = Json::object();
    s["confirmed"] = true;
    s["playbook"] = std::string(playbook);
    Json list = Json::array();
    for (const auto& f : facts) list.push_back(f);
    s["facts"] = std::move(list);
    // The scope key is set only when the caller passes onlyTheClose; otherwise the summary has no
    // scope at all.
    if (onlyTheClose) s["confirmed_scope"] = "month_close";
    return AgentStepLocalResult::answer("用户已确认", std::move(s));
}

bool confirmIsMonthClose(const Json& args, std::string_view month) {
    // Only a month already in normalised form qualifies, so a blank month or one that normalises
    // differently never matches.
    if (month.empty() || PeriodUtil::normalize(month) != month) return false;
    std::string headline;
    // Splitting with no extra separators and joining the pieces drops whatever splitWords splits
    // at, so spacing in the title does not matter.
    for (const std::string& word : splitWords(argText(args, "title"), U"")) headline += word;
    const std::string year = std::to_string(PeriodUtil::yearOf(month)) + "年";
    const std::string names[] = {"", "本月", std::string(month), year + std::to_string(PeriodUtil::monthOf(month)) + "月",
                                 year + std::string(month.substr(5, 2)) + "月"};
    // The headline must equal one of ten forms: an optional 确认, then nothing, 本月, the month as
    // given, or the year with the month unpadded or two-digit, then 月末结账. For "2024-03" these
    // include 月末结账, 确认本月月末结账, 2024-03月末结账, 确认2024年3月月末结账 and 2024年03月月末结账.
    for (const char* ask : {"", "确认"})
        for (const std::string& name : names)
            if (headline == ask + name + "月末结账") return true;
    return false;
}

ConfirmCopy monthCloseCopy(const CompanyItem& company, std::string_view month) {
    CloseConsent consent = monthCloseConsent(company, month);
    return {std::move(consent.title), {std::move(consent.body)}};
}

ConfirmCopy confirmCopyWithClose(std::string_view playbook, std::string_view companyName, std::string_view period,
                                 const CompanyItem& company, std::string_view month) {
    ConfirmCopy copy = confirmCopy(playbook, companyName, period);
    // After what the copy says will happen, before its closing hint.
    const auto at = copy.body.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(2, copy.body.size()));
    copy.body.insert(at, "确认后也将" + closeWork(company, month));
    return copy;
}

bool stepWritesOrSends(const AgentJobStep& step) {
    // Any non-local step counts as writing or sending. A local step counts only when its tool is
    // not in kCloseMayBeFollowedBy, so a blank or unknown local tool counts too.
    if (step.executor != "local") return true;
    const std::string tool = trim(AgentToolCall::fromStep(step).tool);
    return std::find(std::begin(kCloseMayBeFollowedBy), std::end(kCloseMayBeFollowedBy), tool) ==
           std::end(kCloseMayBeFollowedBy);
}

bool onlyTheCloseCanFollow(const std::vector<AgentJobStep>& laterSteps) {
    // An empty list of later steps also gives true.
    return std::none_of(laterSteps.begin(), laterSteps.end(), stepWritesOrSends);
}

// A step as planned: what the service writes into it while it runs does not make it another step.
JobConsent::Step JobConsent::named(const AgentJobStep& step) {
    // A step's identity is its number, executor, step type and trimmed tool. If any of these
    // differs, `lets` refuses the step.
    return {step.step_no, step.executor, step.step_type, trim(step.tool)};
}

void JobConsent::agreeToSteps(const std::optional<std::vector<AgentJobStep>>& laterSteps) {
    agreed_ = true;
    // With no list of later steps, the consent covers every step. An empty list covers none of the
    // writing ones.
    if (!laterSteps) {
        everyStep_ = true;
        return;
    }
    for (const AgentJobStep& s : *laterSteps)
        if (stepWritesOrSends(s)) steps_.push_back(named(s));
}

void JobConsent::agreeToClose(const std::string& taxId, const std::string& month) {
    agreed_ = true;
    // The pairs are kept without duplicates. Agreeing to a close also marks the consent as agreed,
    // so from then on `lets` requires a recorded match for each writing step.
    if (!coversClose(taxId, month)) closes_.push_back({taxId, month});
}

bool JobConsent::coversClose(const std::string& taxId, const std::string& month) const {
    return std::any_of(closes_.begin(), closes_.end(),
                       [&](const Close& c) { return c.taxId == taxId && c.month == month; });
}

bool JobConsent::lets(const AgentJobStep& step) const {
    // Before any agreement, every step passes. After it, read-only local steps still pass, and
    // only writing or sending steps need a match.
    if (!agreed_ || everyStep_ || !stepWritesOrSends(step)) return true;
    // The same step as asked about: a step the service renamed or added since is not.
    return std::find(steps_.begin(), steps_.end(), named(step)) != steps_.end();
}

// ---- ask_user ----

std::string askQuestion(const Json& args) {
    const std::string q = trim(argText(args, "question"));
    return q.empty() ? "请补充完成任务所需信息" : q;
}

AgentStepLocalResult askResult(const std::optional<std::string>& answer, std::string_view question) {
    // A prompt closed without an answer is a cancellation with the code "cancelled". An answer
    // that is blank after trimming is a failure that asks for the user's answer.
    if (!answer) return result(false, "用户取消补充", {}, Json::object(), true, "cancelled");
    const std::string a = trim(*answer);
    if (a.empty()) return result(false, "未填写补充信息", {"用户回答"}, Json::object(), false, "missing_context");
    Json s = Json::object();
    s["answer"] = a;
    s["question"] = std::string(question);
    s["asked"] = true;
    return AgentStepLocalResult::answer("已收到补充：" + a, std::move(s));
}

// ---- collect_invoice_args ----

const std::vector<double>& invoiceTaxRates() {
    // The fixed rate choices, written as fractions (0.13, not 13).
    static const std::vector<double> kRates = {0.01, 0.03, 0.06, 0.09, 0.13};
    return kRates;
}

InvoiceForm invoiceFormFromArgs(const Json& args) {
    InvoiceForm f;
    f.buyerName = argText(args, "gmf_nsrmc");
    f.buyerTaxId = argText(args, "gmf_nsrsbh");
    // jshj wins whenever it is present and not null, even as an empty text. amount is read only
    // otherwise.
    f.total = hasArg(args, "jshj") ? argText(args, "jshj") : argText(args, "amount");
    // A text such as "500.0" becomes "500". Other decimals are left as they are.
    if (endsWith(f.total, ".0")) f.total.resize(f.total.size() - 2);
    const std::string goods = argText(args, "goods_name");
    f.goodsName = isBlank(goods) ? "技术服务费" : goods;
    // Anything but "1" becomes "0", and anything but "032" becomes "030". Unknown values fall back
    // to these instead of being refused.
    f.buyerType = trim(argText(args, "gmf_lx")) == "1" ? "1" : "0";
    f.invoiceType = trim(argText(args, "fplxdm")) == "032" ? "032" : "030";
    // Read as the issuing form reads a typed rate ("13", "13%", "0.13"; 0 stays 0): a rate that
    // reads as none is left for the user to pick, never replaced by a guess.
    f.taxRate = readVatRate(halfWidthNumberText(argText(args, "tax_rate")));
    return f;
}

std::optional<InvoiceFormRefusal> checkInvoiceForm(const InvoiceForm& f) {
    using F = InvoiceFormField;
    // The checks run in field order and the first refusal wins. Each refusal names the field it
    // concerns.
    if (trim(f.buyerName).empty()) return InvoiceFormRefusal{F::buyerName, "请填写购方名称"};
    const MoneyValue total = readMoney(f.total, true);
    // An empty or zero total asks for one; typed text that is no amount says so.
    if (isBlank(f.total) || total.fault == MoneyFault::notPositive) return InvoiceFormRefusal{F::total, "请填写价税合计"};
    if (!total.ok()) return InvoiceFormRefusal{F::total, moneyFaultText(total.fault, "价税合计")};
    const std::string buyerTaxId = trim(f.buyerTaxId);
    // Buyer type "0" requires a tax ID. For "1" the ID may be empty, but any ID that is given must
    // still pass isBuyerTaxId.
    if (f.buyerType == "0" && buyerTaxId.empty()) return InvoiceFormRefusal{F::buyerTaxId, "企业购方请填写税号"};
    if (!buyerTaxId.empty() && !isBuyerTaxId(buyerTaxId)) return InvoiceFormRefusal{F::buyerTaxId, kBuyerTaxIdRefusal};
    if (!f.taxRate || !isVatRateFraction(*f.taxRate)) return InvoiceFormRefusal{F::taxRate, kVatRateRefusal};
    return std::nullopt;
}

std::optional<std::string> validateInvoiceForm(const InvoiceForm& f) {
    if (auto refusal = checkInvoiceForm(f)) return std::move(refusal->text);
    return std::nullopt;
}

Json invoiceFormResult(const InvoiceForm& f) {
    Json m = Json::object();
    m["gmf_nsrmc"] = trim(f.buyerName);
    m["gmf_nsrsbh"] = trim(f.buyerTaxId);
    m["gmf_lx"] = f.buyerType;
    m["fplxdm"] = f.invoiceType;
    // This is meant to follow a passing checkInvoiceForm. jshj is the total re-read as a number,
    // not the typed text.
    m["jshj"] = readMoney(f.total, true).value;
    // A missing rate becomes JSON null rather than 0, so the receiver can tell it apart from a
    // zero rate.
    m["tax_rate"] = f.taxRate ? Json(*f.taxRate) : Json(nullptr);
    const std::string goods = trim(f.goodsName);
    m["goods_name"] = goods.empty() ? "技术服务费" : goods;
    return m;
}

AgentStepLocalResult invoiceResult(const std::optional<Json>& map) {
    // Cancelling the form gives a cancelled result with an empty code.
    if (!map) return result(false, "已取消填写开票信息", {}, Json::object(), true, "");
    const Json& m = *map;
    const std::string kind = jsonText(m, "fplxdm") == "032" ? "专票" : "普票";
    return AgentStepLocalResult::answer("已填写开票信息：购方 " + jsonText(m, "gmf_nsrmc") + "，" + kind + "，价税合计 " +
                                            formatFixed2(jsonDouble(m, "jshj")),
                                        m);
}

// ---- ensure_iit_roster ----

std::vector<IitEmployeeRow> rosterFromPayroll(const std::vector<IitEmployeeRow>& people, const std::string& taxId,
                                              const std::string& period) {
    std::vector<IitEmployeeRow> rows;
    for (size_t i = 0; i < people.size(); ++i) {
        IitEmployeeRow r = people[i];
        // Each row is a copy: its id is cleared and its tax ID and period are set to the job's, so
        // the result is a new draft rather than the stored rows.
        r.id.reset();
        r.tax_id = taxId;
        r.period = period;
        r.zzhm = trim(r.zzhm);
        // A placeholder in the reply is a missing ID too, kept under this row's own position.
        if (isMissingIdNumber(r.zzhm)) r.zzhm = pendingIdNumber(i);
        if (isBlank(r.source)) r.source = "payroll";
        // Rows still unusable after these fixes are dropped without notice, so the result can be
        // shorter than `people`.
        if (r.isUsablePayrollPerson()) rows.push_back(std::move(r));
    }
    return rows;
}

AgentStepLocalResult rosterAnswer(std::vector<IitEmployeeRow> roster) {
    for (auto& r : roster)
        if (isMissingIdNumber(r.zzhm)) r.zzhm.clear();
    if (const auto refusal = rosterRefusal(roster, PeriodUtil::today()))
        return result(false, *refusal, {"个税花名册"}, Json{{"count", roster.size()}}, false, "");
    // rosterRefusal is checked before emptiness, so an empty roster may get that refusal's text
    // instead of this one.
    if (roster.empty())
        return result(false, "本属期花名册为空：请先智能分录上传工资表，或到经典做账 · 智能申报手动添加", {"个税花名册"},
                      Json{{"count", 0}}, false, "");
    const auto missing = std::count_if(roster.begin(), roster.end(), [](const IitEmployeeRow& r) { return isMissingIdNumber(r.zzhm); });
    if (missing > 0)
        return result(false, "花名册有 " + std::to_string(missing) + " 人缺证件号，请到智能申报补全后再继续", {"证件号码"},
                      Json{{"count", roster.size()}, {"missing_id_count", missing}}, false, "");
    Json employees = Json::array();
    for (const auto& r : roster) employees.push_back(r.toServerJson());
    Json s = Json::object();
    s["count"] = roster.size();
    s["employees"] = std::move(employees);
    return AgentStepLocalResult::answer("花名册已就绪，共 " + std::to_string(roster.size()) + " 人（当次草稿，不落长期库）",
                                        std::move(s));
}

AgentStepLocalResult contextRefusal(std::string reason) {
    // Only the exact kCompanyNotInBooks text marks the company as missing. Any other reason is put
    // on the period.
    const bool company = reason == kCompanyNotInBooks;
    return result(false, std::move(reason), {company ? "企业" : "属期"}, Json::object(), false, "missing_context");
}

// ---- book steps ----

AgentStepLocalResult ensureReports(LocalLedger& ledger, const CompanyItem& company, std::string_view period) {
    std::string month;
    try {
        // The statements go to the tax office: only for a month of this company's books.
        month = checkedCompanyMonth(ledger, company.tax_id, std::string(period), true);
    } catch (const LedgerError& e) {
        // A company-month error becomes a missing_context refusal. Errors raised while the
        // statements are built are caught separately below.
        return contextRefusal(e.what());
    }
    try {
        const DeclareReportsPayload payload = DeclareReportsBuilder::buildFromLedger(company, ledger, month, company.tax_id);
        std::string message = "已从账本生成三大表（" + payload.granularity + " · " + payload.anchor + "）";
        for (const auto& line : payload.income) {
            // Only the first matching line's year-to-date amount is appended. A line matches when
            // its name contains 净利润 or its row number is 32.
            if (contains(line.name, "净利润") || line.rowNo == 32) {
                message += "；净利润累计 " + formatShortest(line.ytdAmount);
                break;
            }
        }
        Json s = Json::object();
        s["ready"] = true;
        s["from_ledger"] = true;
        s["income_rows"] = payload.income.size();
        s["balance_rows"] = payload.balance.size();
        s["cash_flow_rows"] = payload.cashFlow.size();
        s["reports"] = payload.toJson();
        return AgentStepLocalResult::answer(std::move(message), std::move(s));
    } catch (...) {
        const std::string text = shortErrorText(std::current_exception());
        return result(false, "账本无法生成三大表：" + text + "。请确认属期凭证齐全后重试", {"账本报表"},
                      Json{{"from_ledger", true}, {"error", text}}, false, "");
    }
}

AgentStepLocalResult monthCloseRun(LocalLedger& ledger, const CompanyItem& company, std::string_view period) {
    try {
        // The service may ask for no month ahead of today's.
        const std::string month = checkedCompanyMonth(ledger, company.tax_id, std::string(period), true);
        // Never audits vouchers on the user's behalf: the close refuses unaudited ones itself.
        const ImportPostingResult r = ledger.runMonthClose(month, company.tax_id, false);
        // A refused close ("尚有 2 张未审核凭证…") leaves the month open: that is no success.
        if (!ledger.getPeriodClose(company.tax_id, month).closed)
            return result(false, "月末结账失败：" + r.message, {}, Json::object(), false, "exec_failed");
        std::string message = r.message;
        // An empty message is replaced, with wording that depends on whether a voucher was
        // created.
        if (message.empty()) message = r.created ? "已完成月末结账" : "月末结账完成";
        Json s = Json::object();
        s["created"] = r.created;
        s["voucher_id"] = r.voucherId;
        // Echoes the period as it was passed, not the checked month returned above.
        s["period"] = std::string(period);
        return AgentStepLocalResult::answer(std::move(message), std::move(s));
    } catch (...) {
        return result(false, "月末结账失败：" + shortErrorText(std::current_exception()), {}, Json::object(), false,
                      "exec_failed");
    }
}

CloseConsent monthCloseConsent(const CompanyItem& company, std::string_view period) {
    return {"确认月末结账", "将" + closeWork(company, period), "确认结账"};
}

AgentStepLocalResult monthCloseDeclined() {
    return result(false, "用户取消月末结账", {}, Json::object(), true, "");
}

}  // namespace tavrino::executor
