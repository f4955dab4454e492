// The report query: lines of the month's income statement, balance sheet or cash-flow
// statement that match a keyword, or every line that carries an amount.
#include <cmath>

#include "local/agent/agent_answer_tools.h"
#include "local/agent/agent_common.h"
#include "local/local_ledger.h"
#include "util/number_text.h"
#include "util/text.h"

namespace tavrino {

using agent::twoDecimalValue;

namespace {

bool roundsToZero(double v) { return std::fabs(v) < 0.005; }

// One matching line. `map` becomes an entry of the summary's hits and `phrase` a sentence of the
// answer; both are built together so they stay in step.
struct ReportHit {
    Json map;
    std::string phrase;
};

}  // namespace

// Picks the statement from report_type: the balance-sheet and cash-flow aliases, else the income
// statement, including for an empty type. It builds that statement for the month of `period` and
// collects the matching lines. Example: "BS" lowers to "bs" and selects the balance sheet.
AgentStepLocalResult AgentAnswerTools::_reportQuery(const Company& company, const std::string& period,
                                                    const Json& args) {
    if (!company) return noCompany();
    return guarded("报表查询失败：", [&] {
        const std::string reportType = asciiLower(agent::argTextOr(args, "report_type", "type"));
        const std::string keyword = agent::argTextOr(args, "keyword", "q");
        const std::string& tax = company->tax_id;
        const bool balance = reportType == "balance" || reportType == "balance_sheet" || reportType == "bs";
        const bool cashFlow = reportType == "cash_flow" || reportType == "cashflow" || reportType == "cf";
        const std::string statement = balance ? "资产负债表" : cashFlow ? "现金流量表" : "利润表";

        std::vector<ReportHit> hits;
        if (balance) {
            // One side of a balance-sheet row; the second amount is the start-of-year one.
            const auto consider = [&](const std::string& rawName, int64_t rowNo, double ending, double opening) {
                const std::string name = trim(rawName);
                if (name.empty()) return;
                // With a keyword, only names containing it count. Without one, a side is kept
                // unless both of its amounts round to zero. An empty name is dropped before either
                // test.
                if (keyword.empty() ? roundsToZero(ending) && roundsToZero(opening) : !contains(name, keyword)) return;
                hits.push_back({Json{{"name", name},
                                     {"row_no", rowNo},
                                     {"ending", twoDecimalValue(ending)},
                                     {"opening", twoDecimalValue(opening)}},
                                name + "现在是 " + formatFixed2(ending) + " 元（年初 " + formatFixed2(opening) + " 元）"});
            };
            // Each row has two sides, so one row can give zero, one or two hits, left side first.
            for (const auto& row : ledger_.buildBalanceSheet(period, ReportGranularity::month, tax).rows) {
                consider(row.leftName, row.leftRowNo, row.leftEnding, row.leftOpening);
                consider(row.rightName, row.rightRowNo, row.rightEnding, row.rightOpening);
            }
        } else {
            const auto lines = cashFlow ? ledger_.buildCashFlowStatement(period, ReportGranularity::month, tax).lines
                                        : ledger_.buildIncomeStatement(period, ReportGranularity::month, tax).lines;
            for (const auto& line : lines) {
                // Without a keyword, bold lines are kept even at zero. Other lines need a period
                // or year-to-date amount that does not round to zero.
                const bool hit = !keyword.empty() ? contains(line.name, keyword)
                                                  : line.bold || !(roundsToZero(line.periodAmount) && roundsToZero(line.ytdAmount));
                if (!hit) continue;
                hits.push_back({Json{{"name", line.name},
                                     {"row_no", line.rowNo},
                                     {"period_amount", twoDecimalValue(line.periodAmount)},
                                     {"ytd_amount", twoDecimalValue(line.ytdAmount)}},
                                line.name + "这个月 " + formatFixed2(line.periodAmount) + " 元，今年累计 " +
                                    formatFixed2(line.ytdAmount) + " 元"});
            }
        }

        Json summary = Json::object();
        summary["report_type"] = reportType;
        summary["keyword"] = keyword;
        // hit_count is the full count, although at most 12 entries are listed below.
        summary["hit_count"] = hits.size();
        const std::string label = _periodZh(period);
        // Only a keyword search with no hits gets the no-data sentence. A query without a keyword
        // and with nothing to show still answers, with the headline alone.
        if (!keyword.empty() && hits.empty()) {
            summary["hits"] = Json::array();
            return AgentStepLocalResult::answer(
                _emptyData(label + "的" + statement + "里，没找到跟「" + keyword + "」对应的数字。"), std::move(summary));
        }
        Json list = Json::array();
        std::vector<std::string> phrases;
        // Caps both the JSON list and the text at 12, e.g. 20 hits give hit_count 20 with 12
        // listed.
        for (size_t i = 0; i < hits.size() && i < 12; ++i) {
            list.push_back(hits[i].map);
            phrases.push_back(hits[i].phrase);
        }
        summary["hits"] = std::move(list);
        // A single hit reads as one sentence. Otherwise, including zero hits, answerLines gives
        // the headline and one bullet per phrase.
        std::string message = phrases.size() == 1 ? label + "：" + phrases.front() + "。"
                                                  : agent::answerLines(label + statement + "查到这些：", phrases);
        return AgentStepLocalResult::answer(std::move(message), std::move(summary));
    });
}

}  // namespace tavrino
