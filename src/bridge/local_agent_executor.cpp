/*
 * Runs one local step of an agent job. run() maps the step to a tool by its name, or by its step
 * type when the name is not served, bounds the argument texts, calls the tool member through a
 * pointer and tags the answer. Read tools run one closure on the LedgerWorker thread. Asking tools
 * open dialogs through the AgentDialogHost passed in as context. Writing tools recheck the ledger
 * owner on the worker thread right before they write. A JobConsent shared with the bridge records
 * which closes and later steps a yes covered, and confirmations add to it. Any exception from a
 * tool becomes an exec_failed answer.
 */
#include "bridge/local_agent_executor.h"

#include "api/api_exception.h"
#include "api/declare_api.h"
#include "bridge/agent_dialog_host.h"
#include "local/agent/agent_answer_tools.h"
#include "local/agent/agent_common.h"
#include "local/agent/agent_executor_steps.h"
#include "local/agent/local_agent_ledger_check.h"
#include "local/ledger_company_month.h"
#include "local/local_ledger.h"
#include "util/error_text.h"
#include "util/errors.h"
#include "local/agent/local_agent_ledger_query.h"
#include "models/agent_tool.h"
#include "session/ledger_worker.h"
#include "util/period_util.h"
#include "util/text.h"

namespace tavrino {

using Tools = AgentAnswerTools;

// A missing owner guard is taken from the worker at the first run(). A null consent gets a private
// record, so yeses then last only as long as this executor.
LocalAgentExecutor::LocalAgentExecutor(LedgerWorker& ledger, PostingApi& postingApi, DeclareApi& declareApi,
                                       std::string question, std::optional<LedgerOwnerGuard> ownerGuard,
                                       std::shared_ptr<executor::JobConsent> consent)
    : AgentExecutorCore(std::move(question)), ledger_(ledger), postingApi_(postingApi), declareApi_(declareApi),
      ownerGuard_(ownerGuard), consent_(consent ? std::move(consent) : std::make_shared<executor::JobConsent>()) {}

const std::vector<LocalAgentExecutor::ToolRow>& LocalAgentExecutor::toolTable() {
    // Built once, on first use. served() searches it from the top and returns the first row whose
    // name matches.
    static const std::vector<ToolRow> kTable = {
        {"check_context", &LocalAgentExecutor::checkContextTool},
        {"month_close_hint", &LocalAgentExecutor::monthCloseHintTool},
        {"ledger_overview", &LocalAgentExecutor::ledgerOverviewTool},
        {"voucher_summary", &LocalAgentExecutor::voucherSummaryTool},
        {"invoice_summary", &LocalAgentExecutor::invoiceSummaryTool},
        {"bank_flow_summary", &LocalAgentExecutor::bankFlowSummaryTool},
        {"subject_balance_hint", &LocalAgentExecutor::subjectBalanceHintTool},
        {"cash_balance_by_bank", &LocalAgentExecutor::cashBalanceByBankTool},
        {"report_query", &LocalAgentExecutor::reportQueryTool},
        {"subject_balance_query", &LocalAgentExecutor::subjectBalanceQueryTool},
        {"voucher_query", &LocalAgentExecutor::voucherQueryTool},
        {"counterparty_balance", &LocalAgentExecutor::counterpartyBalanceTool},
        {"employee_count", &LocalAgentExecutor::employeeCountTool},
        {"open_item_summary", &LocalAgentExecutor::openItemSummaryTool},
        {"fixed_asset_hint", &LocalAgentExecutor::fixedAssetHintTool},
        {"month_close_run", &LocalAgentExecutor::monthCloseRunTool},
        {"ask_user", &LocalAgentExecutor::askUserTool},
        {"inspect_batch", &LocalAgentExecutor::inspectBatchTool},
        {"ledger_check", &LocalAgentExecutor::ledgerCheckTool},
        {"ledger_query", &LocalAgentExecutor::ledgerQueryTool},
        {"collect_invoice_args", &LocalAgentExecutor::collectInvoiceArgsTool},
        {"ensure_reports", &LocalAgentExecutor::ensureReportsTool},
        {"ensure_iit_roster", &LocalAgentExecutor::ensureIitRosterTool},
        {"user_confirm", &LocalAgentExecutor::userConfirmTool},
        {"posting_file", &LocalAgentExecutor::postingFileTool},
    };
    return kTable;
}

LocalAgentExecutor::Tool LocalAgentExecutor::served(std::string_view name) {
    for (const auto& row : toolTable())
        if (name == row.name) return row.tool;
    // nullptr means the name is not served; run() then tries the step-type fallback.
    return nullptr;
}

namespace {

// Every text of the step's arguments, bounded: nothing a tool echoes can make an answer huge.
Json boundedTexts(Json value) {
    // The limit is in UTF-16 units. A longer string is cut to its first 200 units, so a 250-unit
    // note comes back as its first 200. Arrays and objects are walked recursively, and numbers,
    // booleans and null pass unchanged.
    constexpr size_t kMaxText = 200;
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (utf16Length(text) > kMaxText) value = utf16Left(text, kMaxText);
    } else if (value.is_structured()) {
        for (auto& child : value) child = boundedTexts(std::move(child));
    }
    return value;
}

// A tool that failed on the way still answers: the job learns why instead of failing each tick.
AgentStepLocalResult toolFailure(const std::exception_ptr& error) {
    // The message is the short error text after a fixed prefix; missing is empty and the summary
    // is an empty object.
    return AgentStepLocalResult(false, "本地执行失败：" + shortErrorText(error), {}, Json::object(), false,
                                "exec_failed");
}

}  // namespace

QCoro::Task<AgentStepLocalResult> LocalAgentExecutor::run(std::optional<CompanyItem> company,
                                                          AgentDialogHost* context, std::string period,
                                                          std::string playbook,
                                                          std::vector<AgentJobStep> succeededSteps,
                                                          AgentJobStep step,
                                                          std::optional<std::vector<AgentJobStep>> laterSteps) {
    // Set on the first run only, so every later tool of this executor checks the same owner.
    if (!ownerGuard_) ownerGuard_ = ledger_.ownerGuard();
    // A real month is a few characters: a longer text is no month, and is echoed no longer.
    period = agent::capEcho(period);
    const AgentToolCall call = AgentToolCall::fromStep(step);
    const std::string tool = call.tool;
    // Arguments are bounded before any tool sees them, including arguments that a fallback later
    // replaces.
    AgentToolInputs in{std::move(company),        context,
                       std::move(period),         playbook,
                       std::move(succeededSteps), boundedTexts(call.args),
                       std::move(laterSteps)};

    Tool t = served(tool);
    // tag is the name the answer is marked with: normally the step's tool name, otherwise the
    // fallback's tool.
    std::string tag = tool;
    if (!t) {
        // A step whose tool is not served may still be served by its type.
        struct Fallback {
            const char* stepType;
            const char* tool;
        };
        static constexpr Fallback kByType[] = {
            {"local.check_context", "check_context"},   {"local.month_close_hint", "month_close_hint"},
            {"local.ensure_reports", "ensure_reports"}, {"local.ensure_iit_roster", "ensure_iit_roster"},
            {"local.user_confirm", "user_confirm"},     {"local.posting_file", "posting_file"},
        };
        // Only the first row whose step type matches is used. If that row's tool is not served,
        // the search stops.
        for (const auto& f : kByType) {
            if (step.step_type != f.stepType) continue;
            t = served(f.tool);
            if (!t) break;
            tag = f.tool;
            // A context check keeps the step's own non-blank tool name as its tag. A step with
            // tool "xyz" and type local.check_context is tagged "xyz".
            if (tag == "check_context" && !isBlank(tool)) tag = tool;
            // A user_confirm reached by step type drops the step's arguments, so the facts and the
            // close check see none of them.
            if (tag == "user_confirm") in.args = Json::object();
            break;
        }
    }
    // When neither the name nor the type is served, unknownTool answers with the raw tool name and
    // the step type.
    if (!t) co_return unknownTool(tool, step.step_type);
    try {
        // (this->*t) calls the member tool through its pointer. Exceptions raised while it is
        // awaited, including those from ledger work, are caught below and tagged the same way.
        AgentStepLocalResult result = co_await (this->*t)(std::move(in));
        co_return _tagged(result, tag);
    } catch (...) {
        co_return _tagged(toolFailure(std::current_exception()), tag);
    }
}

QCoro::Task<AgentStepLocalResult> LocalAgentExecutor::checkContextTool(AgentToolInputs in) {
    // Three checks in order: the plain context check on the raw period, then the company and month
    // check the writing tools use, and only then the answer with the period normalized.
    AgentStepLocalResult context = _checkContext(in.company, in.period);
    if (!context.ok()) co_return context;
    // What the writing tools would refuse is no context to go on with.
    auto checking = refuseContext(*in.company, in.period, Json::object());
    if (auto refused = co_await std::move(checking)) co_return std::move(*refused);
    co_return _checkContext(in.company, PeriodUtil::normalize(in.period));
}

QCoro::Task<AgentStepLocalResult> LocalAgentExecutor::ledgerQueryTool(AgentToolInputs in) {
    if (!in.company) co_return noCompany();
    auto call = [args = std::move(in.args), company = std::move(*in.company), period = std::move(in.period),
                 question = question()](LocalLedger& ledger) {
        return LocalAgentLedgerQuery(ledger, question).run(args, company, period);
    };
    co_return co_await ledger_.run(std::move(call));
}

QCoro::Task<AgentStepLocalResult> LocalAgentExecutor::ledgerCheckTool(AgentToolInputs in) {
    if (!in.company) co_return noCompany();
    auto call = [args = std::move(in.args), company = std::move(*in.company), period = std::move(in.period),
                 question = question()](LocalLedger& ledger) {
        return LocalAgentLedgerCheck(ledger, question).run(args, company, period);
    };
    co_return co_await ledger_.run(std::move(call));
}

// One worker call per answer tool; the tools catch their own failures. A period that names no
// month is answered with no data rather than scanned for.
QCoro::Task<AgentStepLocalResult> LocalAgentExecutor::answerTool(AgentToolInputs in, AnswerCall answer) {
    // An unreadable period still needs a company. With no company, noCompany() is the answer.
    // Otherwise the answer is empty data with no_data true, and the ledger is not called.
    const std::optional<std::string> month = agent::readablePeriod(in.period);
    if (!month) {
        if (!in.company) co_return noCompany();
        co_return AgentStepLocalResult::answer(_emptyData(agent::kInvalidPeriodHint), Json{{"no_data", true}});
    }
    // The closure receives the readable month, not the raw period text.
    auto call = [answer = std::move(answer), company = std::move(in.company), period = *month,
                 args = std::move(in.args), question = question()](LocalLedger& ledger) {
        AgentAnswerTools tools(ledger, question);
        return answer(tools, company, period, args);
    };
    co_return co_await ledger_.run(std::move(call));
}

QCoro::Task<AgentStepLocalResult> LocalAgentExecutor::monthCloseHintTool(AgentToolInputs in) {
    // Tools that take no arguments ignore the Json; the query tools further down pass it through.
    return answerTool(std::move(in), [](Tools& t, const auto& c, const auto& p, const Json&) {
        return t._monthCloseHint(c, p);
    });
}

QCoro::Task<AgentStepLocalResult> LocalAgentExecutor::ledgerOverviewTool(AgentToolInputs in) {
    return answerTool(std::move(in), [](Tools& t, const auto& c, const auto& p, const Json&) {
        return t._ledgerOverview(c, p);
    });
}

QCoro::Task<AgentStepLocalResult> LocalAgentExecutor::voucherSummaryTool(AgentToolInputs in) {
    return answerTool(std::move(in), [](Tools& t, const auto& c, const auto& p, const Json&) {
        return t._voucherSummary(c, p);
    });
}

QCoro::Task<AgentStepLocalResult> LocalAgentExecutor::invoiceSummaryTool(AgentToolInputs in) {
    return answerTool(std::move(in), [](Tools& t, const auto& c, const auto& p, const Json&) {
        return t._invoiceSummary(c, p);
    });
}

QCoro::Task<AgentStepLocalResult> LocalAgentExecutor::bankFlowSummaryTool(AgentToolInputs in) {
    return answerTool(std::move(in), [](Tools& t, const auto& c, const auto& p, const Json&) {
        return t._bankFlowSummary(c, p);
    });
}

QCoro::Task<AgentStepLocalResult> LocalAgentExecutor::subjectBalanceHintTool(AgentToolInputs in) {
    return answerTool(std::move(in), [](Tools& t, const auto& c, const auto& p, const Json&) {
        return t._subjectBalanceHint(c, p);
    });
}

QCoro::Task<AgentStepLocalResult> LocalAgentExecutor::cashBalanceByBankTool(AgentToolInputs in) {
    return answerTool(std::move(in), [](Tools& t, const auto& c, const auto& p, const Json&) {
        return t._cashBalanceByBank(c, p);
    });
}

QCoro::Task<AgentStepLocalResult> LocalAgentExecutor::reportQueryTool(AgentToolInputs in) {
    return answerTool(std::move(in), [](Tools& t, const auto& c, const auto& p, const Json& a) {
        return t._reportQuery(c, p, a);
    });
}

QCoro::Task<AgentStepLocalResult> LocalAgentExecutor::subjectBalanceQueryTool(AgentToolInputs in) {
    return answerTool(std::move(in), [](Tools& t, const auto& c, const auto& p, const Json& a) {
        return t._subjectBalanceQuery(c, p, a);
    });
}

QCoro::Task<AgentStepLocalResult> LocalAgentExecutor::voucherQueryTool(AgentToolInputs in) {
    return answerTool(std::move(in), [](Tools& t, const auto& c, const auto& p, const Json& a) {
        return t._voucherQuery(c, p, a);
    });
}

QCoro::Task<AgentStepLocalResult> LocalAgentExecutor::counterpartyBalanceTool(AgentToolInputs in) {
    return answerTool(std::move(in), [](Tools& t, const auto& c, const auto& p, const Json& a) {
        return t._counterpartyBalance(c, p, a);
    });
}

QCoro::Task<AgentStepLocalResult> LocalAgentExecutor::employeeCountTool(AgentToolInputs in) {
    return answerTool(std::move(in), [](Tools& t, const auto& c, const auto& p, const Json&) {
        return t._employeeCountQuery(c, p);
    });
}

QCoro::Task<AgentStepLocalResult> LocalAgentExecutor::openItemSummaryTool(AgentToolInputs in) {
    return answerTool(std::move(in), [](Tools& t, const auto& c, const auto& p, const Json&) {
        return t._openItemSummary(c, p);
    });
}

QCoro::Task<AgentStepLocalResult> LocalAgentExecutor::fixedAssetHintTool(AgentToolInputs in) {
    return answerTool(std::move(in), [](Tools& t, const auto& c, const auto& p, const Json&) {
        return t._fixedAssetHint(c, p);
    });
}

QCoro::Task<AgentStepLocalResult> LocalAgentExecutor::inspectBatchTool(AgentToolInputs in) {
    return answerTool(std::move(in), [](Tools& t, const auto& c, const auto& p, const Json&) {
        return t._inspectBatch(c, p);
    });
}

// Needs neither the ledger nor a dialog: the answer comes from _postingFile alone.
QCoro::Task<AgentStepLocalResult> LocalAgentExecutor::postingFileTool(AgentToolInputs) {
    co_return _postingFile();
}

// ---- asking the user ----

QCoro::Task<AgentStepLocalResult> LocalAgentExecutor::userConfirmTool(AgentToolInputs in) {
    // The job's playbook chooses the copy: a step's own playbook would ask about another job.
    const std::string& playbook = in.playbook;
    const std::string name = executor::companyNameOf(in.company);
    // The facts are built once and used both in the dialog and in the answer.
    const std::vector<std::string> facts = executor::confirmFacts(in.args, name, in.period, in.succeededSteps);
    // A close's headline names the job's month close, with the job's company and month, never
    // from the step's words.
    const std::string month = PeriodUtil::normalize(in.period);
    // With no company the question never names a close.
    const bool namesClose = in.company && executor::confirmIsMonthClose(in.args, month);
    // Asked as the close alone only when nothing but the close can follow; otherwise the question
    // names the close among all else its yes lets happen.
    const bool closeAlone = namesClose && in.laterSteps && executor::onlyTheCloseCanFollow(*in.laterSteps);
    bool confirmed = false;
    // With no window the answer is "not confirmed", the same as a cancel.
    if (in.context) {
        executor::ConfirmCopy copy = closeAlone   ? executor::monthCloseCopy(*in.company, month)
                                     : namesClose ? executor::confirmCopyWithClose(playbook, name, in.period,
                                                                                   *in.company, month)
                                                  : executor::confirmCopy(playbook, name, in.period);
        auto asking = in.context->confirmFacts(std::move(copy), facts);
        confirmed = co_await std::move(asking);
    }
    // A yes that named the close records it for this tax id and month. Unless the question was the
    // close alone, the yes also records the later steps, which the bridge then lets run.
    if (confirmed) {
        if (namesClose) consent_->agreeToClose(in.company->tax_id, month);
        if (!closeAlone) consent_->agreeToSteps(in.laterSteps);
    }
    // The last argument marks a yes given to the close alone.
    co_return executor::confirmResult(confirmed, playbook, facts, confirmed && closeAlone);
}

QCoro::Task<std::optional<AgentStepLocalResult>> LocalAgentExecutor::refuseContext(const CompanyItem& company,
                                                                                    std::string period, Json summary) {
    // Only a LedgerError becomes a refusal; any other exception passes to the awaiting tool.
    auto checking = ledger_.run([taxId = company.tax_id, period](LocalLedger& l) -> std::optional<AgentStepLocalResult> {
        try {
            checkedCompanyMonth(l, taxId, period, true);
            return std::nullopt;
        } catch (const LedgerError& e) {
            return executor::contextRefusal(e.what());
        }
    });
    std::optional<AgentStepLocalResult> refusal = co_await std::move(checking);
    // The refusal is rebuilt with the caller's summary and the missing_context code, keeping its
    // message and missing list.
    if (refusal) refusal = AgentStepLocalResult(false, refusal->message(), refusal->missing(), std::move(summary),
                                                false, "missing_context");
    co_return refusal;
}

QCoro::Task<AgentStepLocalResult> LocalAgentExecutor::askUserTool(AgentToolInputs in) {
    const std::string question = executor::askQuestion(in.args);
    std::optional<std::string> answer;
    // With no window the answer stays empty, as if the user had cancelled.
    if (in.context) {
        auto asking = in.context->askText(question);
        answer = co_await std::move(asking);
    }
    co_return executor::askResult(answer, question);
}

QCoro::Task<AgentStepLocalResult> LocalAgentExecutor::collectInvoiceArgsTool(AgentToolInputs in) {
    // A blank tax id is treated as no company.
    if (!in.company || isBlank(in.company->tax_id))
        co_return AgentStepLocalResult(false, "未选择企业", {"企业"}, Json::object(), false, "missing_context");
    // The form leads to an invoice issued in this company's name: only for a company and month
    // of these books.
    auto checking = refuseContext(*in.company, in.period, Json::object());
    if (auto refused = co_await std::move(checking)) co_return std::move(*refused);
    std::optional<executor::InvoiceForm> form;
    if (in.context) {
        // The form opens prefilled from the step's arguments, under the company's name.
        auto asking = in.context->invoiceForm(in.company->company_name, executor::invoiceFormFromArgs(in.args));
        form = co_await std::move(asking);
    }
    std::optional<Json> map;
    if (form) {
        // The form refuses what it cannot send; a value that got past it still goes nowhere.
        if (const auto refusal = executor::validateInvoiceForm(*form))
            co_return AgentStepLocalResult(false, *refusal, {}, Json::object(), false, "exec_failed");
        map = executor::invoiceFormResult(*form);
    }
    // invoiceResult receives none when the form was cancelled or there was no window to show it.
    co_return executor::invoiceResult(map);
}

// ---- preparation and month close ----

QCoro::Task<AgentStepLocalResult> LocalAgentExecutor::ensureReportsTool(AgentToolInputs in) {
    if (!in.company) co_return noCompany();
    auto call = [company = *in.company, period = in.period](LocalLedger& l) {
        return executor::ensureReports(l, company, period);
    };
    co_return co_await ledger_.run(std::move(call));
}

QCoro::Task<AgentStepLocalResult> LocalAgentExecutor::ensureIitRosterTool(AgentToolInputs in) {
    if (!in.company) co_return noCompany();
    // The refusal's summary carries count 0, as a roster answer does.
    auto checking = refuseContext(*in.company, in.period, Json{{"count", 0}});
    if (auto refused = co_await std::move(checking)) co_return std::move(*refused);
    const std::string taxId = in.company->tax_id, period = PeriodUtil::normalize(in.period);
    // Reads the roster for the normalized month. A non-empty roster is answered as it is, without
    // calling the service.
    auto reading = ledger_.run([taxId, period](LocalLedger& l) { return l.listIitEmployees(period, taxId); });
    std::vector<IitEmployeeRow> roster = co_await std::move(reading);
    if (roster.empty()) {
        std::vector<IitEmployeeRow> people;
        std::string failure;
        try {
            // Only an empty roster asks the service for a payroll-based preview.
            auto asking = declareApi_.previewIitFromPayroll(taxId, period);
            people = (co_await std::move(asking)).employees;
        } catch (const ApiException& e) {
            failure = e.what();
        } catch (...) {
            // The payroll sheet is read at the service: not a failure of the local books.
            failure = "从工资表同步失败：" + userFacingText(std::current_exception());
        }
        if (!failure.empty())
            co_return AgentStepLocalResult(false, failure, {"个税花名册"}, Json{{"count", 0}}, false, "");
        roster = executor::rosterFromPayroll(people, taxId, period);
        // A row with an impossible amount keeps the whole batch out of the books.
        if (rosterRefusal(roster, PeriodUtil::today())) co_return executor::rosterAnswer(std::move(roster));
        // An empty preview writes nothing and answers with an empty roster.
        if (!roster.empty()) {
            // Written only while the ledger is still the drive's owner's.
            auto writing = ledger_.run([this, rows = roster, taxId, period](LocalLedger& l) {
                // run() sets ownerGuard_ before any tool, so it is engaged here. The throw reaches
                // run() and becomes an exec_failed answer.
                if (!ledger_.holds(*ownerGuard_)) throw LedgerError("账套已切换，未写入花名册");
                l.replaceIitEmployees(rows, period, taxId);
                return true;
            });
            co_await std::move(writing);
        }
    }
    co_return executor::rosterAnswer(std::move(roster));
}

QCoro::Task<AgentStepLocalResult> LocalAgentExecutor::monthCloseRunTool(AgentToolInputs in) {
    if (!in.company) co_return noCompany();
    const CompanyItem company = *in.company;
    struct Before {
        std::string month;    // the checked month; empty when refused
        std::string refusal;  // the failure answer's text
        bool closed = false;
    };
    // Company and month are checked before anyone is asked: a nonsense close is refused, not offered.
    auto reading = ledger_.run([company, period = in.period](LocalLedger& l) {
        Before b;
        try {
            b.month = checkedCompanyMonth(l, company.tax_id, period, true);
            b.closed = l.getPeriodClose(company.tax_id, b.month).closed;
            // A close out of order is refused before anyone is asked to agree to it.
            if (!b.closed) {
                // Only an open month is checked for order; a closed month goes straight on to
                // monthCloseRun without asking.
                if (std::string order = l.previewMonthClose(company.tax_id, b.month).orderRefusal; !order.empty()) {
                    b.month.clear();
                    b.refusal = "月末结账失败：" + order;
                }
            }
        } catch (...) {
            // Any failure clears month, which is how the code after the await tells a refusal
            // apart.
            b.month.clear();
            b.refusal = "月末结账失败：" + shortErrorText(std::current_exception());
        }
        return b;
    });
    const Before before = co_await std::move(reading);
    if (before.month.empty())
        co_return AgentStepLocalResult(false, before.refusal, {}, Json::object(), false, "exec_failed");
    // A close the service planned needs the user's word here, unless a yes in this job named the
    // month close of this company and month, or the month is closed already. The question is the
    // close alone only when nothing but the close can follow; otherwise it is the job's question
    // naming the close among what the job goes on to do, and its yes covers those steps.
    if (!before.closed && !consent_->coversClose(company.tax_id, before.month)) {
        // When laterSteps is absent, the close is asked as part of the job's question.
        const bool closeAlone = in.laterSteps && executor::onlyTheCloseCanFollow(*in.laterSteps);
        bool agreed = false;
        // A close-alone question is a plain yes/no dialog. Otherwise the job's confirmation copy
        // names the close, with facts built from an empty argument set.
        if (in.context && closeAlone) {
            const executor::CloseConsent consent = executor::monthCloseConsent(company, before.month);
            auto asking = in.context->confirm(consent.title, consent.body, consent.confirmText);
            agreed = co_await std::move(asking);
        } else if (in.context) {
            const std::string name = executor::companyNameOf(in.company);
            auto asking = in.context->confirmFacts(
                executor::confirmCopyWithClose(in.playbook, name, in.period, company, before.month),
                executor::confirmFacts(Json::object(), name, in.period, in.succeededSteps));
            agreed = co_await std::move(asking);
        }
        // Having no window, or the user saying no, declines the close.
        if (!agreed) co_return executor::monthCloseDeclined();
        // The yes is remembered, so another close step for this company and month in the same job
        // is not asked again.
        consent_->agreeToClose(company.tax_id, before.month);
        if (!closeAlone) consent_->agreeToSteps(in.laterSteps);
    }
    // The owner is checked on the ledger thread right before closing. A switched ledger gets an
    // exec_failed answer instead of a close.
    auto closing = ledger_.run([this, company, period = in.period](LocalLedger& l) {
        if (!ledger_.holds(*ownerGuard_))
            return AgentStepLocalResult(false, "月末结账失败：账套已切换", {}, Json::object(), false,
                                        "exec_failed");
        // monthCloseRun receives the raw period, not the checked month.
        return executor::monthCloseRun(l, company, period);
    });
    co_return co_await std::move(closing);
}

}  // namespace tavrino
