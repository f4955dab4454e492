// Overview answers of one period (ledger overview, voucher, invoice, bank-flow, open-item,
// cash-subject, fixed-asset and roster summaries), the month-close hint and the batch
// inspection that joins six of them.
#include <cmath>
#include <exception>

#include "local/agent/agent_answer_tools.h"
#include "local/agent/agent_common.h"
#include "local/local_ledger.h"
#include "util/error_text.h"
#include "util/number_text.h"
#include "util/text.h"

namespace tavrino {

using agent::twoDecimalValue;

// Runs the body and turns any thrown exception, not only std::exception, into a refusal whose text
// is the prefix followed by shortErrorText of the caught exception. The lambdas capture by
// reference, which is fine because the body runs before guarded returns.
AgentStepLocalResult AgentAnswerTools::guarded(std::string_view prefix,
                                               const std::function<AgentStepLocalResult()>& body) {
    try {
        return body();
    } catch (...) {
        return AgentStepLocalResult::refusal(std::string(prefix) + shortErrorText(std::current_exception()));
    }
}

// Builds one answer from four separate ledger reads for the period: vouchers, invoices, bank flows
// and open items. It reports their counts, with vouchers split by audit status and invoices split
// by direction.
AgentStepLocalResult AgentAnswerTools::_ledgerOverview(const Company& company, const std::string& period) {
    if (!company) return noCompany();
    return guarded("账本概览失败：", [&] {
        const std::string& tax = company->tax_id;
        const auto vouchers = ledger_.listVouchers(tax, period);
        const auto invoices = ledger_.listInvoices(tax, std::nullopt, "", period);
        const auto flows = ledger_.listBankFlows(period, tax);
        const auto items = ledger_.listOpenItems(tax, true, std::nullopt, period);
        int64_t unaudited = 0, in = 0, out = 0;
        for (const auto& v : vouchers)
            if (v.audit_status == 0) ++unaudited;
        // Any direction other than kInvoiceOutput is counted as input. For example, three output
        // invoices and two with any other direction give in=2, out=3.
        for (const auto& i : invoices) (i.direction == kInvoiceOutput ? out : in)++;
        const auto n = [](size_t v) { return std::to_string(v); };
        std::string message = "这个月大概情况：记了 " + n(vouchers.size()) + " 笔账（还有 " + std::to_string(unaudited) +
                              " 笔没审核），发票 " + n(invoices.size()) + " 张（进项" + std::to_string(in) + " / 销项" +
                              std::to_string(out) + "），银行流水 " + n(flows.size()) + " 笔，还没收清或付清的往来 " +
                              n(items.size()) + " 笔。";
        Json summary = Json::object();
        summary["voucher_count"] = vouchers.size();
        summary["unaudited_count"] = unaudited;
        summary["invoice_count"] = invoices.size();
        summary["invoice_in_count"] = in;
        summary["invoice_out_count"] = out;
        summary["bank_flow_count"] = flows.size();
        summary["open_item_count"] = items.size();
        // Open items do not count toward has_activity, so a period with only open items reports
        // false.
        summary["has_activity"] = !vouchers.empty() || !invoices.empty() || !flows.empty();
        return AgentStepLocalResult::answer(std::move(message), std::move(summary));
    });
}

AgentStepLocalResult AgentAnswerTools::_voucherSummary(const Company& company, const std::string& period) {
    if (!company) return noCompany();
    return guarded("凭证摘要失败：", [&] {
        const auto vouchers = ledger_.listVouchers(company->tax_id, period);
        Json recent = Json::array();
        // Takes the first eight vouchers in the order listVouchers returns them; nothing here
        // sorts them by date.
        for (size_t i = 0; i < vouchers.size() && i < 8; ++i) {
            const auto& v = vouchers[i];
            std::string resume = v.resume;
            // Truncation is measured in UTF-16 units. A 45-unit resume becomes its first 40 units
            // plus "…", while a resume of exactly 40 units is kept whole.
            if (utf16Length(resume) > 40) resume = utf16Left(resume, 40) + "…";
            // The label joins word and number with a hyphen, so word "记" and number 5 give "记-5".
            recent.push_back(Json{{"voucher_no", v.voucher_word + "-" + std::to_string(v.voucher_no)},
                                  {"resume", resume},
                                  {"audit_status", v.audit_status}});
        }
        std::string message =
            vouchers.empty() ? "这个月还没有记账凭证" : "这个月一共记了 " + std::to_string(vouchers.size()) + " 笔账";
        Json summary = Json::object();
        summary["voucher_count"] = vouchers.size();
        summary["recent"] = std::move(recent);
        return AgentStepLocalResult::answer(std::move(message), std::move(summary));
    });
}

AgentStepLocalResult AgentAnswerTools::_invoiceSummary(const Company& company, const std::string& period) {
    if (!company) return noCompany();
    return guarded("发票摘要失败：", [&] {
        const auto invoices = ledger_.listInvoices(company->tax_id, std::nullopt, "", period);
        int64_t inCount = 0, outCount = 0;
        double inTotal = 0, outTotal = 0;
        for (const auto& i : invoices) {
            // Totals are gross of tax: amount 100 with tax_amount 13 adds 113.
            const double gross = i.amount + i.tax_amount;
            // The comma operator bumps the count and the total together; every non-output invoice
            // lands on the input side.
            if (i.direction == kInvoiceOutput) ++outCount, outTotal += gross;
            else ++inCount, inTotal += gross;
        }
        std::string message = invoices.empty() ? "这个月发票台账还是空的"
                                               : "这个月发票：收到进项 " + std::to_string(inCount) + " 张（约 " +
                                                     formatFixed2(inTotal) + " 元），开出销项 " +
                                                     std::to_string(outCount) + " 张（约 " + formatFixed2(outTotal) +
                                                     " 元）";
        Json summary = Json::object();
        summary["invoice_count"] = invoices.size();
        summary["in_count"] = inCount;
        summary["out_count"] = outCount;
        // The totals are accumulated unrounded and only passed through twoDecimalValue when
        // written into the summary.
        summary["in_amount"] = twoDecimalValue(inTotal);
        summary["out_amount"] = twoDecimalValue(outTotal);
        return AgentStepLocalResult::answer(std::move(message), std::move(summary));
    });
}

AgentStepLocalResult AgentAnswerTools::_bankFlowSummary(const Company& company, const std::string& period) {
    if (!company) return noCompany();
    return guarded("流水摘要失败：", [&] {
        const auto flows = ledger_.listBankFlows(period, company->tax_id);
        int64_t inCount = 0, outCount = 0;
        double inTotal = 0, outTotal = 0;
        for (const auto& f : flows) {
            // Only direction 1 counts as income; every other direction value is treated as
            // expense. Amounts are added as stored, without any sign change.
            if (f.direction == 1) ++inCount, inTotal += f.amount;
            else ++outCount, outTotal += f.amount;
        }
        std::string message = flows.empty() ? "这个月还没有导入银行流水"
                                            : "这个月银行流水：进账 " + std::to_string(inCount) + " 笔约 " +
                                                  formatFixed2(inTotal) + " 元，出账 " + std::to_string(outCount) +
                                                  " 笔约 " + formatFixed2(outTotal) + " 元";
        Json summary = Json::object();
        summary["flow_count"] = flows.size();
        summary["income_count"] = inCount;
        summary["expense_count"] = outCount;
        summary["income_amount"] = twoDecimalValue(inTotal);
        summary["expense_amount"] = twoDecimalValue(outTotal);
        return AgentStepLocalResult::answer(std::move(message), std::move(summary));
    });
}

AgentStepLocalResult AgentAnswerTools::_openItemSummary(const Company& company, const std::string& period) {
    if (!company) return noCompany();
    return guarded("开放项摘要失败：", [&] {
        const auto items = ledger_.listOpenItems(company->tax_id, true, std::nullopt, period);
        Json byType = Json::object();  // first occurrence keeps its place
        double total = 0;
        for (const auto& item : items) {
            // Item types that are empty or only whitespace are grouped under "other".
            std::string type = trim(item.item_type);
            if (type.empty()) type = "other";
            // Counts per type: three items of the same type leave that key at 3. The total below
            // sums remaining across all types.
            byType[type] = byType.value(type, int64_t{0}) + 1;
            total += item.remaining;
        }
        std::string message = items.empty() ? "这个月没有还没收清或付清的往来款项"
                                            : "还有 " + std::to_string(items.size()) + " 笔往来没结清，合计约 " +
                                                  formatFixed2(total) + " 元";
        Json summary = Json::object();
        summary["open_count"] = items.size();
        summary["remaining_total"] = twoDecimalValue(total);
        summary["by_type"] = std::move(byType);
        return AgentStepLocalResult::answer(std::move(message), std::move(summary));
    });
}

AgentStepLocalResult AgentAnswerTools::_subjectBalanceHint(const Company& company, const std::string& period) {
    if (!company) return noCompany();
    return guarded("科目余额提示失败：", [&] {
        // Asks for the balance sheet of a single period, passed as a one-element list.
        const auto rows = ledger_.subjectBalanceSheet({period}, company->tax_id);
        Json hints = Json::array();
        for (const auto& row : rows) {
            // Stops once eight hints are collected, so later rows are never examined.
            if (hints.size() >= 8) break;
            const int level = row.effectiveLevel();
            if (level != 1 && level != 2) continue;
            bool money = false;
            // This is a substring test on the subject name. "现金" already covers "库存现金", and any
            // name containing "银行" qualifies.
            for (const char* word : {"库存现金", "银行存款", "现金", "银行"}) money = money || contains(row.className, word);
            if (!money) continue;
            // The balance is debit minus credit. Ending debit 500 and ending credit 200 give 300,
            // and a credit-heavy account gives a negative value.
            const double ending = row.endingDebit - row.endingCredit;
            // A row is skipped only when its ending balance and both period movements are all
            // under half a cent. A row that ends at zero but moved during the period is still
            // listed.
            if (std::fabs(ending) < 0.005 && std::fabs(row.periodDebit) < 0.005 && std::fabs(row.periodCredit) < 0.005)
                continue;
            hints.push_back(Json{{"class_id", row.classId},
                                 {"class_name", row.className},
                                 {"ending_balance", twoDecimalValue(ending)}});
        }
        std::string message = hints.empty() ? "重点货币资金科目无明显余额"
                                            : "已汇总 " + std::to_string(hints.size()) + " 个重点科目余额提示";
        Json summary = Json::object();
        // The count is read before hints is moved into the summary, because the moved-from array
        // cannot be relied on afterwards.
        const size_t count = hints.size();
        summary["hints"] = std::move(hints);
        summary["hint_count"] = count;
        return AgentStepLocalResult::answer(std::move(message), std::move(summary));
    });
}

AgentStepLocalResult AgentAnswerTools::_fixedAssetHint(const Company& company, const std::string& period) {
    if (!company) return noCompany();
    return guarded("固定资产提示失败：", [&] {
        const auto assets = ledger_.listFixedAssets(company->tax_id, false);
        // The depreciation preview is fetched even when there are no assets, and its fields fill
        // the summary in both branches.
        const auto preview = ledger_.previewDepreciation(company->tax_id, period);
        double book = 0;
        // Each asset's net value goes through twoDecimalValue before it is added, so the total is
        // a sum of per-asset values rather than one conversion of the raw sum.
        for (const auto& a : assets) book += twoDecimalValue(a.originalValue - a.accumulatedDepreciation);
        std::string message;
        if (assets.empty()) {
            message = _emptyData("本地暂无在用固定资产。");
        } else {
            message = "在用资产 " + std::to_string(assets.size()) + " 项，账面价值合计 " + formatFixed2(book) +
                      " 元；本期应提折旧 " + std::to_string(preview.dueCount) + " 项（金额 " +
                      formatFixed2(preview.dueAmount) + "）";
            if (preview.alreadyRun) message += "，本期已计提";
        }
        Json summary = Json::object();
        summary["active_count"] = assets.size();
        summary["net_value"] = twoDecimalValue(book);
        summary["due_count"] = preview.dueCount;
        summary["due_amount"] = twoDecimalValue(preview.dueAmount);
        summary["already_run"] = preview.alreadyRun;
        return AgentStepLocalResult::answer(std::move(message), std::move(summary));
    });
}

AgentStepLocalResult AgentAnswerTools::_employeeCountQuery(const Company& company, const std::string& period) {
    if (!company) return noCompany();
    return guarded("员工人数查询失败：", [&] {
        const auto rows = ledger_.listIitEmployees(period, company->tax_id);
        Json summary = Json::object();
        summary["period"] = period;
        // employee_count counts every roster row, including rows whose name is blank.
        summary["employee_count"] = rows.size();
        // An empty roster returns early, so the summary has no sample_names key.
        if (rows.empty())
            return AgentStepLocalResult::answer(
                _emptyData(_periodZh(period) + "本地花名册还没有员工。可在电脑端「智能申报」维护本月花名册。"),
                std::move(summary));
        std::vector<std::string> names;
        for (const auto& r : rows) {
            // Collects up to twelve non-blank names; blank names are skipped and do not count
            // toward the twelve.
            if (names.size() >= 12) break;
            std::string name = trim(r.xm);
            if (!name.empty()) names.push_back(std::move(name));
        }
        std::string message = "属期 " + period + " 花名册共 " + std::to_string(rows.size()) + " 名员工";
        if (!names.empty()) {
            std::string joined;
            for (const auto& name : names) joined += (joined.empty() ? "" : "、") + name;
            // " 等" is added whenever there are more rows than collected names. This also happens
            // with fewer than twelve rows if some names were blank.
            message += "，例如：" + joined + (rows.size() > names.size() ? " 等" : "");
        }
        message += "。";
        summary["sample_names"] = names;
        return AgentStepLocalResult::answer(std::move(message), std::move(summary));
    });
}

AgentStepLocalResult AgentAnswerTools::_monthCloseHint(const Company& company, const std::string& period) {
    if (!company) return noCompany();
    // Unlike the other tools this one does not use guarded. A failed preview still yields an
    // answer rather than a refusal.
    try {
        const auto preview = ledger_.previewMonthClose(company->tax_id, period);
        std::string message = preview.closed ? "这个月的账已经结过了"
                                             : "这个月还没结账：目前有 " + std::to_string(preview.voucherCount) +
                                                   " 笔记账，其中 " + std::to_string(preview.unauditedCount) +
                                                   " 笔还没审核";
        Json summary = Json::object();
        summary["already_closed"] = preview.closed;
        summary["voucher_count"] = preview.voucherCount;
        summary["unaudited_count"] = preview.unauditedCount;
        // Marks the result as advisory only, for whatever consumes the summary.
        summary["hint_only"] = true;
        return AgentStepLocalResult::answer(std::move(message), std::move(summary));
    } catch (...) {
        // The hint never fails a job step: an unreadable preview only skips it.
        return AgentStepLocalResult::answer("月结检查跳过：" + shortErrorText(std::current_exception()),
                                            Json{{"skipped", true}});
    }
}

AgentStepLocalResult AgentAnswerTools::_inspectBatch(const Company& company, const std::string& period) {
    // Without a company it returns a result built directly here and runs none of the tools.
    if (!company) return {false, "未选择企业", {"企业"}, Json::object(), false, "missing_context"};
    try {
        // Each tool answers its own failures, so a closed ledger still gives their failure lines.
        const std::vector<AgentStepLocalResult> answers = {
            _ledgerOverview(company, period), _voucherSummary(company, period), _invoiceSummary(company, period),
            _bankFlowSummary(company, period), _openItemSummary(company, period), _monthCloseHint(company, period)};
        std::string message;
        Json summary = Json::object();
        summary["batch"] = true;
        for (const auto& a : answers) {
            // Empty messages are skipped and the rest are joined with single newlines.
            if (!a.message().empty()) message += (message.empty() ? "" : "\n") + a.message();
            // Keys are merged flat, so later tools win on shared keys. For example, voucher_count
            // from the overview is replaced by the voucher summary's and then by the month-close
            // preview's, and a skipped month close adds "skipped": true.
            for (const auto& [key, value] : a.summary().items()) summary[key] = value;
        }
        // Used only when every tool returned an empty message.
        if (message.empty()) message = "账本看过了，暂时没什么特别情况";
        return AgentStepLocalResult::answer(std::move(message), std::move(summary));
    } catch (...) {
        return AgentStepLocalResult::refusal("账本巡检失败：" + shortErrorText(std::current_exception()),
                                             "exec_failed");
    }
}

}  // namespace tavrino
