// Subject balances asked for by code, name or keyword, and the money on hand split into cash,
// each bank account and other monetary funds.
#include <algorithm>
#include <cmath>

#include "local/agent/agent_answer_tools.h"
#include "local/agent/agent_common.h"
#include "local/local_ledger.h"
#include "local/own_parts.h"
#include "util/number_text.h"
#include "util/text.h"

namespace tavrino {

using agent::twoDecimalValue;

namespace {

// Ending debit minus ending credit, so a positive value is a debit balance and a negative one a
// credit balance.
double net(const SubjectBalanceRow& row) { return row.endingDebit - row.endingCredit; }

// Amounts under half a cent count as zero, so a row with net 0.004 and no period movement has no
// balance.
bool hasBalance(const SubjectBalanceRow& row) {
    return std::fabs(net(row)) > 0.005 || std::fabs(row.periodDebit) > 0.005 || std::fabs(row.periodCredit) > 0.005;
}

// zeroed reports every amount as 0; it is used only when no hit has a balance, so residues under
// 0.005 never appear as values.
Json hitMap(const SubjectBalanceRow& row, bool zeroed) {
    return Json{{"class_id", row.classId},
                {"class_name", row.className},
                {"ending_balance", zeroed ? 0.0 : twoDecimalValue(net(row))},
                {"period_debit", zeroed ? 0.0 : twoDecimalValue(row.periodDebit)},
                {"period_credit", zeroed ? 0.0 : twoDecimalValue(row.periodCredit)},
                {"level", row.effectiveLevel()}};
}

}  // namespace

std::vector<std::string> AgentAnswerTools::_parseStringList(const Json& value) { return agent::_stringList(value); }

// The single class_id comes first, then the class_ids list; empty codes and repeats are dropped
// and the first-seen order is kept.
std::vector<std::string> AgentAnswerTools::_parseClassIds(const Json& args) {
    std::vector<std::string> ids;
    const auto add = [&](std::string id) {
        if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
    };
    add(trim(jsonText(args, "class_id")));
    if (args.contains("class_ids"))
        for (auto& id : _parseStringList(args["class_ids"])) add(std::move(id));
    return ids;
}

// Needs a company and at least one of codes, names or keyword; otherwise it refuses and asks which
// subject is meant.
AgentStepLocalResult AgentAnswerTools::_subjectBalanceQuery(const Company& company, const std::string& period,
                                                            const Json& args) {
    if (!company) return noCompany();
    return guarded("科目余额查询失败：", [&] {
        const std::vector<std::string> ids = _parseClassIds(args);
        const auto namesIt = args.find("class_names");
        // class_names is used when present and not null; otherwise class_name is read, which may
        // be one text or a list.
        const Json& namesValue = namesIt != args.end() && !namesIt->is_null() ? *namesIt : args.value("class_name", Json());
        const std::vector<std::string> names = _parseStringList(namesValue);
        const std::string keyword = agent::argTextOr(args, "keyword", "q");
        if (ids.empty() && names.empty() && keyword.empty())
            return AgentStepLocalResult::refusal("请说明要查询的科目名称或编码，例如「应收账款」");

        const auto rows = ledger_.subjectBalanceSheet({period}, company->tax_id);
        std::vector<const SubjectBalanceRow*> hits;
        const auto addHit = [&](const SubjectBalanceRow& row) {
            for (const auto* h : hits)
                if (h->classId == row.classId) return;
            hits.push_back(&row);
        };
        for (const auto& id : ids) {
            // A code that exists exactly picks only that row; otherwise it works as a prefix, e.g.
            // "1122" with no such row picks "112201" and "112202".
            const bool exact = std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r.classId == id; });
            for (const auto& r : rows)
                if (exact ? r.classId == id : startsWith(r.classId, id)) addHit(r);
        }
        // Matching works both ways: "应收账款" finds "应收账款-甲", and a row named "应收" is also found
        // because the asked name contains it.
        for (const auto& name : names)
            for (const auto& r : rows)
                if (contains(r.className, name) || contains(name, r.className)) addHit(r);
        // The keyword is searched in names and codes only when codes and names found nothing, so
        // it never adds to their hits.
        if (hits.empty() && !keyword.empty())
            for (const auto& r : rows)
                if (contains(r.className, keyword) || contains(r.classId, keyword)) addHit(r);
        // Shallower levels sort first and codes break ties, so a parent subject leads its children
        // in the message and the lists.
        std::stable_sort(hits.begin(), hits.end(), [](const auto* a, const auto* b) {
            if (a->effectiveLevel() != b->effectiveLevel()) return a->effectiveLevel() < b->effectiveLevel();
            return a->classId < b->classId;
        });

        const std::string label = !names.empty() ? names.front() : !ids.empty() ? ids.front() : keyword;
        const std::string periodLabel = _periodZh(period);
        const bool named = !ids.empty() || !names.empty();
        Json summary = Json::object();
        summary["keyword"] = keyword;
        summary["class_ids"] = ids;
        summary["class_names"] = names;
        // A named query answers plainly that the subject has no balance; a keyword-only query is
        // wrapped by _emptyData as a no-data answer.
        if (hits.empty()) {
            summary["hit_count"] = 0;
            summary["hits"] = Json::array();
            summary["no_balance"] = named;
            return AgentStepLocalResult::answer(
                named ? periodLabel + "「" + label + "」该科目没有余额。"
                      : _emptyData(periodLabel + "账上没找到叫「" + keyword + "」的科目。"),
                std::move(summary));
        }
        std::vector<const SubjectBalanceRow*> withBalance;
        for (const auto* h : hits)
            if (hasBalance(*h)) withBalance.push_back(h);
        // Hits exist but all are under the tolerance: up to three names appear in the message and
        // up to eight zeroed entries in the summary.
        if (withBalance.empty()) {
            std::string shown;
            for (size_t i = 0; i < hits.size() && i < 3; ++i) shown += (i ? "、" : "") + hits[i]->className;
            if (shown.empty()) shown = label;
            Json list = Json::array();
            for (size_t i = 0; i < hits.size() && i < 8; ++i) list.push_back(hitMap(*hits[i], true));
            summary["hit_count"] = hits.size();
            summary["hits"] = std::move(list);
            summary["no_balance"] = true;
            return AgentStepLocalResult::answer(periodLabel + "「" + shown + "」该科目没有余额。", std::move(summary));
        }
        const auto& lead = *withBalance.front();
        std::string message = periodLabel + "「" + lead.className + "」(" + lead.classId + ") 期末余额 " +
                              formatFixed2(net(lead)) + " 元（本期借方 " + formatFixed2(lead.periodDebit) + "，贷方 " +
                              formatFixed2(lead.periodCredit) + "）。";
        // The summary keeps up to 15 hits with a balance, while the message details at most eight
        // after the lead, for nine in all.
        const size_t shown = std::min<size_t>(withBalance.size(), 15);
        if (shown > 1) {
            std::string details;
            for (size_t i = 1; i < shown && i <= 8; ++i)
                details += (i > 1 ? "；" : "") + withBalance[i]->className + "(" + withBalance[i]->classId + ") 余额 " +
                           formatFixed2(net(*withBalance[i])) + " 元";
            message += "\n明细：" + details + "。";
        }
        Json list = Json::array();
        for (size_t i = 0; i < shown; ++i) list.push_back(hitMap(*withBalance[i], false));
        summary["hit_count"] = withBalance.size();
        summary["hits"] = std::move(list);
        return AgentStepLocalResult::answer(std::move(message), std::move(summary));
    });
}

// Returns the account's own part of the name after a bank or other-funds prefix, or fallbackPrefix
// when nothing is left. The dashed forms come before the bare prefixes in the list.
std::string AgentAnswerTools::_bankDisplayName(std::string_view name, std::string_view fallbackPrefix) {
    static const std::vector<std::string> kPrefixes = {"银行存款-",     "银行存款—",     "银行存款_",
                                                       "银行存款",      "其他货币资金-", "其他货币资金—",
                                                       "其他货币资金_", "其他货币资金"};
    const std::string shown = _stripSubjectPrefix(name, kPrefixes);
    return shown.empty() ? std::string(fallbackPrefix) : shown;
}

AgentStepLocalResult AgentAnswerTools::_cashBalanceByBank(const Company& company, const std::string& period) {
    if (!company) return noCompany();
    return guarded("现金余额查询失败：", [&] {
        const auto sheet = ledger_.subjectBalanceSheet({period}, company->tax_id);
        // One row per trimmed code; a later row with the same code replaces the earlier one.
        std::vector<SubjectBalanceRow> rows;
        for (const auto& r : sheet) {
            SubjectBalanceRow copy = r;
            // Codes are trimmed first so " 1002" and "1002" are treated as one subject.
            copy.classId = trim(r.classId);
            auto same = std::find_if(rows.begin(), rows.end(), [&](const auto& o) { return o.classId == copy.classId; });
            if (same != rows.end()) *same = std::move(copy);
            else rows.push_back(std::move(copy));
        }
        // Each code's own part under the prefix, the prefix's own amounts among them.
        const OwnParts parts(rows);
        // Rows from the own parts whose code starts with the prefix, ordered by code; both the
        // sums and the per-account lines read them.
        const auto under = [&](const std::string& prefix) {
            std::vector<const SubjectBalanceRow*> out;
            for (const auto* r : parts)
                if (startsWith(r->classId, prefix)) out.push_back(r);
            std::stable_sort(out.begin(), out.end(), [](const auto* a, const auto* b) { return a->classId < b->classId; });
            return out;
        };
        const auto sumUnder = [&](const std::string& prefix) {
            double sum = 0;
            for (const auto* r : under(prefix)) sum += net(*r);
            return sum;
        };
        // The three totals are summed from own parts, so a parent and its children are each
        // counted by their own share and never twice.
        const double cash = sumUnder("1001");
        const double bank = sumUnder("1002");
        const double other = sumUnder("1012");
        const double total = cash + bank + other;

        Json details = Json::array();
        std::vector<std::pair<std::string, double>> shown;
        const auto addDetail = [&](const std::string& label, double amount, const std::string& classId) {
            // Amounts under 0.005 get neither a detail entry nor a message line.
            if (std::fabs(amount) < 0.005) return;
            details.push_back(Json{{"label", label}, {"class_id", classId}, {"ending_balance", twoDecimalValue(amount)}});
            shown.emplace_back(label, amount);
        };
        addDetail("库存现金", cash, "1001");
        const auto perAccount = [&](const std::string& prefix, const std::string& name, double amount) {
            const auto accounts = under(prefix);
            // The group is split into accounts when any row under the prefix has a longer code:
            // 1002 with 100201 and 100202 gives one line per account, named by _bankDisplayName,
            // and a 1002 row of its own keeps the general name.
            const bool split = std::any_of(accounts.begin(), accounts.end(), [&](const auto* r) { return r->classId != prefix; });
            if (!split) return addDetail(name, amount, prefix);
            for (const auto* r : accounts)
                addDetail(r->classId == prefix ? name : _bankDisplayName(r->className, name), net(*r), r->classId);
        };
        perAccount("1002", "银行存款", bank);
        perAccount("1012", "其他货币资金", other);

        const std::string label = _periodZh(period);
        std::string message;
        // A message with figures is also written when the total nets to about zero but some line
        // does not, e.g. cash 50 and bank -50.
        if (std::fabs(total) >= 0.005 || !shown.empty()) {
            message = label + "账上可用资金一共 " + formatFixed2(total) + " 元";
            if (shown.size() >= 2) {
                std::string parts;
                for (const auto& [name, amount] : shown)
                    parts += (parts.empty() ? "" : "；") + name + " " + formatFixed2(amount) + " 元";
                message += "。\n其中：" + parts + "。";
            } else {
                // With one line the message names where all the money is; with none it gives the
                // total alone.
                message += (shown.empty() ? "" : "，都在" + shown.front().first) + "。";
            }
        } else {
            message = label + "账上几乎没有可用资金（现金和银行存款都接近 0）。";
        }
        // The count is taken here because details is moved into the summary below.
        const size_t count = details.size();
        Json summary = Json::object();
        summary["period"] = period;
        summary["total"] = twoDecimalValue(total);
        summary["cash"] = twoDecimalValue(cash);
        summary["bank"] = twoDecimalValue(bank);
        summary["other_monetary"] = twoDecimalValue(other);
        summary["details"] = std::move(details);
        summary["detail_count"] = count;
        return AgentStepLocalResult::answer(std::move(message), std::move(summary));
    });
}

}  // namespace tavrino
