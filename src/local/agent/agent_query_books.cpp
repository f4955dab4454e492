// Book and statement kinds of the query tool: general and detail ledger, subject balances, the
// chart, opening balances and statement lines. Each reads the step's period alone, by month.
#include <algorithm>
#include <cmath>

#include "local/agent/agent_common.h"
#include "local/agent/agent_query_rows.h"
#include "local/agent/local_agent_ledger_query.h"
#include "local/local_ledger.h"
#include "util/number_text.h"
#include "util/text.h"

namespace tavrino {

using namespace agent;

namespace {

// Default column lists, one per kind, passed as the third argument of _pick next to the caller's
// requested fields.
const std::vector<std::string> kGeneralDefaults{"class_id", "class_name", "debit", "credit", "balance_label"};
const std::vector<std::string> kDetailDefaults{"date_record", "voucher_no", "resume",
                                               "debit",       "credit",     "balance_label"};
const std::vector<std::string> kBalanceDefaults{"class_id", "class_name", "ending_balance", "period_debit",
                                                "period_credit"};
const std::vector<std::string> kDictDefaults{"class_id", "display_name", "class_level"};
const std::vector<std::string> kOpeningDefaults{"class_id", "class_name", "debit", "credit", "as_of_period"};
// Used as the requested fields when the opening-balance fallback asks _subjectBalance for rows.
// kBalanceDefaults lacks opening_debit and opening_credit, and the fallback's lines read exactly
// those two columns.
const std::vector<std::string> kOpeningViaBalanceFields{"class_id", "class_name", "opening_debit", "opening_credit"};
const std::vector<std::string> kSheetSideDefaults{"name", "ending", "opening"};
const std::vector<std::string> kStatementLineDefaults{"name", "period_amount", "ytd_amount"};

bool nearZero(double v) { return std::fabs(v) < 0.005; }

// The subject a keyword names: the shortest matching code, ties in list order.
template <class List, class Code, class Matches>
std::string shortestMatch(const List& list, Code code, Matches matches) {
    // An empty best means no match yet, so a list with no match returns an empty string. The
    // strict "<" keeps the earliest of equally short codes. For example, "1002" and "100201" both
    // matching "银行" gives "1002", the parent subject. Length is counted in UTF-16 units.
    std::string best;
    for (const auto& s : list) {
        if (!matches(s)) continue;
        const std::string c = code(s);
        if (best.empty() || utf16Length(c) < utf16Length(best)) best = c;
    }
    return best;
}

// Looks the keyword up in the company's own chart, matching either the display name or the code.
std::string chartSubjectFor(LocalLedger& ledger, const std::string& taxId, const std::string& keyword) {
    return shortestMatch(
        ledger.listLocalCompanySubjects(taxId), [](const SubjectItem& s) { return s.class_id; },
        [&](const SubjectItem& s) { return contains(s.displayName(), keyword) || contains(s.class_id, keyword); });
}

// Looks the keyword up in the ledger's subject list (name or code). The detail ledger uses it when
// the chart gives no code.
std::string bookSubjectFor(LocalLedger& ledger, const std::string& taxId, const std::string& keyword) {
    return shortestMatch(
        ledger.listSubjects(taxId), [](const LedgerSubject& s) { return s.code; },
        [&](const LedgerSubject& s) { return contains(s.name, keyword) || contains(s.code, keyword); });
}

// "keyword", else "class_name".
std::string subjectKeyword(const Json& filters) {
    std::string k = _textFilter(filters, "keyword");
    return k.empty() ? _textFilter(filters, "class_name") : k;
}

// A prefix test, so a parent code covers all of its children: "1002" covers "1002" and "100201".
bool codeUnder(const std::string& code, const std::string& root) { return startsWith(code, root); }

}  // namespace

AgentStepLocalResult LocalAgentLedgerQuery::_generalLedger(const CompanyItem& company, const std::string& period,
                                                           const std::vector<std::string>& fields,
                                                           const Json& filters, int64_t limit) {
    // An explicit class_id wins. The keyword is only used to find a code when class_id is absent.
    std::string classId = _textFilter(filters, "class_id");
    const std::string keyword = subjectKeyword(filters);
    // The level cap defaults to 2 and is applied only when no subject code is known.
    const int64_t levelMax = _intFilter(filters, "level_max").value_or(2);
    // An empty result here leaves the keyword to be matched against the sheet rows below.
    if (classId.empty() && !keyword.empty()) classId = chartSubjectFor(ledger_, company.tax_id, keyword);

    Json rows = Json::array();
    std::vector<std::string> taken;
    // Only the period-total row of each subject is reported. Every other row kind of the sheet is
    // skipped.
    for (const auto& g : ledger_.generalLedgerSheet({period}, company.tax_id)) {
        if (g.kind != GeneralLedgerRowKind::periodTotal) continue;
        // With a resolved code, every descendant is listed regardless of level or zero amounts.
        // Without one, the keyword, level cap and non-zero test all apply.
        if (!classId.empty()) {
            if (!codeUnder(g.classId, classId)) continue;
        } else {
            if (!keyword.empty() && !contains(g.className, keyword) && !contains(g.classId, keyword)) continue;
            if (g.effectiveLevel() > levelMax) continue;
            if (nearZero(g.debit) && nearZero(g.credit)) continue;
        }
        // Keeps only the first period-total row seen for each subject code. The search is linear
        // over the codes taken so far.
        if (std::find(taken.begin(), taken.end(), g.classId) != taken.end()) continue;
        taken.push_back(g.classId);
        Json r = Json::object();
        r["class_id"] = g.classId;
        r["class_name"] = g.className;
        r["level"] = g.effectiveLevel();
        // Rows without their own period are labelled with the step's period.
        r["period"] = g.period.empty() ? period : g.period;
        r["debit"] = twoDecimalValue(g.debit);
        r["credit"] = twoDecimalValue(g.credit);
        r["balance"] = twoDecimalValue(g.balance);
        r["balance_label"] = balanceLabelOf(g.balance);
        rows.push_back(_pick(fields, r, kGeneralDefaults));
        // The limit is checked after each push, so a limit of zero or less still yields the first
        // matching row.
        if (static_cast<int64_t>(rows.size()) >= limit) break;
    }
    const std::string label = _periodZh(period);
    if (rows.empty()) return noDataAnswer("general_ledger", label + "还没有匹配的总账本期合计。");
    std::vector<std::string> lines;
    for (const auto& r : rows)
        lines.push_back(rowText(r, "class_id") + " " + rowText(r, "class_name") + " 借 " + rowFixed2(r, "debit") +
                        " / 贷 " + rowFixed2(r, "credit") + " → " + rowText(r, "balance_label"));
    const std::string headline = label + "总账本期合计 " + std::to_string(rows.size()) + " 条：";
    return listAnswer("general_ledger", headline, lines, rows);
}

AgentStepLocalResult LocalAgentLedgerQuery::_detailLedger(const CompanyItem& company, const std::string& period,
                                                          const std::vector<std::string>& fields,
                                                          const Json& filters, int64_t limit) {
    // Subject resolution is the same as in the general ledger, except that a keyword the chart
    // cannot resolve is retried against the ledger's subject list.
    std::string classId = _textFilter(filters, "class_id");
    const std::string keyword = subjectKeyword(filters);
    if (classId.empty() && !keyword.empty()) {
        classId = chartSubjectFor(ledger_, company.tax_id, keyword);
        if (classId.empty()) classId = bookSubjectFor(ledger_, company.tax_id, keyword);
    }
    // The detail ledger is per subject, so with neither a code nor a resolvable keyword the step
    // is refused rather than listing every subject.
    if (classId.empty()) return AgentStepLocalResult::refusal("请说明要查的科目，例如「银行存款明细账」「1002 明细账」");

    Json rows = Json::array();
    // The opening row's line does not depend on whether "kind" was among the fields asked for.
    std::vector<bool> openingRows;
    // openingRows[i] records whether rows[i] is the opening row. The two vectors grow together, so
    // their indexes stay aligned.
    for (const auto& d : ledger_.detailLedger(classId, {period}, company.tax_id)) {
        const bool opening = d.kind == DetailLedgerRowKind::opening;
        // Only opening and entry rows are reported. Any other detail row kind is skipped.
        if (!opening && d.kind != DetailLedgerRowKind::entry) continue;
        Json r = Json::object();
        // Every row carries the requested code, even when the ledger returns entries of its child
        // subjects.
        r["class_id"] = classId;
        r["kind"] = opening ? "期初" : "分录";
        // The opening row has no date or voucher, and its summary is the fixed text for an opening
        // balance.
        r["date_record"] = opening ? std::string() : d.dateRecord;
        r["voucher_no"] = opening ? std::string() : d.voucherNo;
        r["resume"] = opening ? std::string("期初余额") : d.summary;
        r["debit"] = twoDecimalValue(d.debit);
        r["credit"] = twoDecimalValue(d.credit);
        r["balance"] = twoDecimalValue(d.balance);
        r["balance_label"] = d.balanceLabel();
        r["period"] = d.period.empty() ? period : d.period;
        rows.push_back(_pick(fields, r, kDetailDefaults));
        openingRows.push_back(opening);
        // The opening row counts toward the limit like any entry.
        if (static_cast<int64_t>(rows.size()) >= limit) break;
    }
    const std::string label = _periodZh(period);
    if (rows.empty()) return noDataAnswer("detail_ledger", label + "科目 " + classId + " 还没有明细账发生额。");

    // Falls back to the bare code when no subject with that code has a name. When several match,
    // the last named one wins. A failing subject lookup is swallowed, so the answer is still
    // returned.
    std::string subjectLabel = classId;
    try {
        for (const auto& s : ledger_.listSubjects(company.tax_id))
            if (s.code == classId && !s.name.empty()) subjectLabel = s.name;
    } catch (const std::exception&) {
        // The code alone still names the subject.
    }
    std::vector<std::string> lines;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Json& r = rows[i];
        // The opening line shows only the balance label, because its debit and credit carry no
        // meaning of their own.
        if (openingRows[i]) {
            lines.push_back("期初 " + rowText(r, "balance_label"));
            continue;
        }
        lines.push_back(rowText(r, "date_record") + " " + rowText(r, "voucher_no") + " " + rowText(r, "resume") +
                        " 借 " + rowFixed2(r, "debit") + " / 贷 " + rowFixed2(r, "credit") + " → " +
                        rowText(r, "balance_label"));
    }
    const std::string headline = label + "「" + subjectLabel + "」明细账 " + std::to_string(rows.size()) + " 行：";
    return listAnswer("detail_ledger", headline, lines, rows);
}

AgentStepLocalResult LocalAgentLedgerQuery::_subjectBalance(const CompanyItem& company, const std::string& period,
                                                            const std::vector<std::string>& fields,
                                                            const Json& filters, int64_t limit) {
    const std::string classId = _textFilter(filters, "class_id");
    const std::string prefix = _textFilter(filters, "class_id_prefix");
    const std::string keyword = subjectKeyword(filters);
    const auto levelMax = _intFilter(filters, "level_max");
    // "!= false" makes the non-zero filter the default: an absent filter keeps it on, and only an
    // explicit false turns it off.
    const bool nonZeroOnly = _boolFilter(filters, "non_zero_only") != false;

    Json rows = Json::array();
    for (const auto& b : ledger_.subjectBalanceSheet({period}, company.tax_id)) {
        // class_id and class_id_prefix are both prefix tests, and both apply when both are given.
        if (!classId.empty() && !codeUnder(b.classId, classId)) continue;
        if (!prefix.empty() && !startsWith(b.classId, prefix)) continue;
        if (!keyword.empty() && !contains(b.className, keyword) && !contains(b.classId, keyword)) continue;
        // There is no default level cap here, unlike the general ledger's 2.
        if (levelMax && b.effectiveLevel() > *levelMax) continue;
        // A subject is dropped only when its net ending balance and both period amounts are all
        // near zero. Opening amounts are not checked.
        if (nonZeroOnly && nearZero(b.endingDebit - b.endingCredit) && nearZero(b.periodDebit) &&
            nearZero(b.periodCredit))
            continue;
        Json r = Json::object();
        r["class_id"] = b.classId;
        r["class_name"] = b.className;
        r["level"] = b.effectiveLevel();
        r["opening_debit"] = twoDecimalValue(b.openingDebit);
        r["opening_credit"] = twoDecimalValue(b.openingCredit);
        r["period_debit"] = twoDecimalValue(b.periodDebit);
        r["period_credit"] = twoDecimalValue(b.periodCredit);
        // Net ending balance, debit minus credit, so a credit balance is negative: ending debit 0
        // and ending credit 1200 gives -1200.00.
        r["ending_balance"] = twoDecimalValue(b.endingDebit - b.endingCredit);
        rows.push_back(_pick(fields, r, kBalanceDefaults));
        if (static_cast<int64_t>(rows.size()) >= limit) break;
    }
    const std::string label = _periodZh(period);
    if (rows.empty()) {
        // With a keyword or code, the empty message names the keyword first, else the code. A bare
        // request gets the generic empty text.
        std::string message = !keyword.empty() || !classId.empty()
                                  ? label + "「" + (keyword.empty() ? classId : keyword) + "」该科目没有余额。"
                                  : _emptyForAsk(label + "还没有科目余额数据。");
        // An empty result is returned as an ok list with no rows rather than a no-data answer.
        // _openingViaBalance relies on reading its summary either way.
        return _okList("subject_balance", std::move(message), Json::array());
    }
    std::vector<std::string> lines;
    for (const auto& r : rows)
        lines.push_back(rowText(r, "class_name") + "(" + rowText(r, "class_id") + ") 余额 " +
                        rowFixed2(r, "ending_balance") + " 元");
    const std::string headline = label + "科目余额 " + std::to_string(rows.size()) + " 条：";
    return listAnswer("subject_balance", headline, lines, rows);
}

AgentStepLocalResult LocalAgentLedgerQuery::_subjectDict(const CompanyItem& company,
                                                         const std::vector<std::string>& fields,
                                                         const Json& filters, int64_t limit) {
    // source "base", in any ASCII case, reads the base chart. Any other value, or none, reads the
    // company's chart.
    const bool base = asciiLower(_textFilter(filters, "source")) == "base";
    const std::string prefix = _textFilter(filters, "class_id_prefix");
    const auto levelMax = _intFilter(filters, "level_max");
    // Only "keyword" is read here. The class_name fallback of the book kinds does not apply.
    const std::string keyword = _textFilter(filters, "keyword");
    Json rows = Json::array();
    for (const auto& s : base ? ledger_.listLocalBaseSubjects() : ledger_.listLocalCompanySubjects(company.tax_id)) {
        const std::string name = s.displayName();
        if (!prefix.empty() && !startsWith(s.class_id, prefix)) continue;
        if (levelMax && s.class_level > *levelMax) continue;
        if (!keyword.empty() && !contains(name, keyword) && !contains(s.class_id, keyword)) continue;
        Json r = Json::object();
        r["class_id"] = s.class_id;
        r["class_level"] = s.class_level;
        r["display_name"] = name;
        r["class_side"] = s.class_side;
        r["class_type"] = s.class_type;
        rows.push_back(_pick(fields, r, kDictDefaults));
        if (static_cast<int64_t>(rows.size()) >= limit) break;
    }
    if (rows.empty()) return noDataAnswer("subject_dict", "本地还没有匹配的科目字典。");
    std::vector<std::string> lines;
    for (const auto& r : rows) lines.push_back(rowText(r, "class_id") + " " + rowText(r, "display_name"));
    const std::string headline = "科目字典 " + std::to_string(rows.size()) + " 条：";
    return listAnswer("subject_dict", headline, lines, rows);
}

AgentStepLocalResult LocalAgentLedgerQuery::_openingViaBalance(const CompanyItem& company, const std::string& period,
                                                               const std::vector<std::string>& fields,
                                                               const Json& filters, int64_t limit) {
    const std::string keyword = _textFilter(filters, "keyword");
    const std::string classId = _textFilter(filters, "class_id");
    // The snapshot period comes from as_of_period, else the "period" filter, and never from the
    // step's period. When both are empty, no period narrows the lookup.
    std::string asOf = _textFilter(filters, "as_of_period");
    if (asOf.empty()) asOf = _textFilter(filters, "period");
    // Empty filter text becomes "not given" instead of a filter on the empty string.
    const auto optional = [](const std::string& s) { return s.empty() ? std::nullopt : std::optional<std::string>(s); };

    // The limit goes to the store, so the rows below are not counted again.
    const auto stored =
        ledger_.listOpeningBalanceSummaries(company.tax_id, optional(asOf), optional(classId), keyword, limit);
    if (!stored.empty()) {
        Json rows = Json::array();
        std::vector<std::string> lines;
        for (const auto& s : stored) {
            Json r = Json::object();
            r["class_id"] = jsonText(s, "class_id");
            r["class_name"] = jsonText(s, "class_name");
            r["debit"] = twoDecimalValue(jsonDouble(s, "debit"));
            r["credit"] = twoDecimalValue(jsonDouble(s, "credit"));
            r["as_of_period"] = jsonText(s, "as_of_period");
            const Json row = _pick(fields, r, kOpeningDefaults);
            const std::string name = rowText(row, "class_name");
            // When class_name was not among the picked columns, the line names the subject by its
            // code instead.
            std::string line = (rowValue(row, "class_name") ? name : rowText(row, "class_id")) + " 借 " +
                               rowFixed2(row, "debit") + " / 贷 " + rowFixed2(row, "credit");
            if (const std::string at = rowText(row, "as_of_period"); !isBlank(at)) line += "（截至 " + at + "）";
            lines.push_back(std::move(line));
            rows.push_back(row);
        }
        const std::string headline = "期初余额快照 " + std::to_string(rows.size()) + " 条：";
        return listAnswer("opening_balance", headline, lines, rows);
    }

    // When no snapshot is stored, openings are read from the subject balance sheet for the step's
    // period. Forcing non_zero_only to false keeps every subject, since the balance kind would
    // otherwise drop subjects with no ending balance or period activity.
    Json sheetFilters = filters;
    sheetFilters["non_zero_only"] = false;
    const auto sheet =
        _subjectBalance(company, period, fields.empty() ? kOpeningViaBalanceFields : fields, sheetFilters, limit);
    const std::string label = _periodZh(period);
    // Emptiness and rows are read from the balance answer's summary, so this relies on
    // _subjectBalance always reporting hit_count and rows.
    if (sheet.summary().value("hit_count", int64_t{0}) == 0)
        return _okList("opening_balance", _emptyForAsk(label + "还没有期初余额数据。"), Json::array());
    const Json rows = sheet.summary().at("rows");
    std::vector<std::string> lines;
    for (const auto& r : rows)
        lines.push_back(rowText(r, "class_name") + " 期初借 " + rowFixed2(r, "opening_debit") + " / 贷 " +
                        rowFixed2(r, "opening_credit"));
    const std::string headline = label + "期初余额 " + std::to_string(rows.size()) + " 条：";
    return listAnswer("opening_balance", headline, lines, rows);
}

AgentStepLocalResult LocalAgentLedgerQuery::_reportLines(const CompanyItem& company, const std::string& period,
                                                         const std::vector<std::string>& fields,
                                                         const Json& filters, int64_t limit) {
    std::string type = asciiLower(_textFilter(filters, "report_type"));
    // report_type is lower-cased and defaults to the income statement. Any value that is not a
    // balance-sheet or cash-flow alias also falls through to the income statement.
    if (type.empty()) type = "income";
    const std::string keyword = _textFilter(filters, "keyword");
    const bool nonZeroOnly = _boolFilter(filters, "non_zero_only") == true;
    // Shared limit test for both report shapes.
    const auto full = [&](const Json& rows) { return static_cast<int64_t>(rows.size()) >= limit; };

    Json rows = Json::array();
    if (type == "balance" || type == "balance_sheet" || type == "bs") {
        const auto sheet = ledger_.buildBalanceSheet(period, ReportGranularity::month, company.tax_id);
        // Adds one side of a balance-sheet row. Names are trimmed and blank sides are skipped, so
        // a row with only one side filled adds one line.
        const auto side = [&](const std::string& rawName, int64_t rowNo, double ending, double opening) {
            const std::string name = trim(rawName);
            if (name.empty()) return;
            if (!keyword.empty() && !contains(name, keyword)) return;
            if (nonZeroOnly && nearZero(ending) && nearZero(opening)) return;
            Json r = Json::object();
            r["report_type"] = "balance";
            r["name"] = name;
            r["row_no"] = rowNo;
            r["ending"] = twoDecimalValue(ending);
            r["opening"] = twoDecimalValue(opening);
            rows.push_back(_pick(fields, r, kSheetSideDefaults));
        };
        // The limit is tested only after both sides are added, so it can be exceeded by one. With
        // limit 3, two full rows give 4 lines.
        for (const auto& row : sheet.rows) {
            side(row.leftName, row.leftRowNo, row.leftEnding, row.leftOpening);
            side(row.rightName, row.rightRowNo, row.rightEnding, row.rightOpening);
            if (full(rows)) break;
        }
    } else {
        const bool cashFlow = type == "cash_flow" || type == "cashflow" || type == "cf";
        // Both statements expose lines with a name, row number, period amount and year-to-date
        // amount, so one loop serves both.
        const auto lines = cashFlow ? ledger_.buildCashFlowStatement(period, ReportGranularity::month, company.tax_id).lines
                                    : ledger_.buildIncomeStatement(period, ReportGranularity::month, company.tax_id).lines;
        for (const auto& line : lines) {
            if (!keyword.empty() && !contains(line.name, keyword)) continue;
            // non_zero_only is off unless explicitly true here, unlike the subject balance kind.
            if (nonZeroOnly && nearZero(line.periodAmount) && nearZero(line.ytdAmount)) continue;
            Json r = Json::object();
            r["report_type"] = cashFlow ? "cash_flow" : "income";
            r["name"] = line.name;
            r["row_no"] = line.rowNo;
            r["period_amount"] = twoDecimalValue(line.periodAmount);
            r["ytd_amount"] = twoDecimalValue(line.ytdAmount);
            rows.push_back(_pick(fields, r, kStatementLineDefaults));
            if (full(rows)) break;
        }
    }
    const std::string label = _periodZh(period);
    if (rows.empty()) return noDataAnswer("report_line", label + "报表里还没有相关数据。");
    std::vector<std::string> lines;
    for (const auto& r : rows) {
        // Balance-sheet lines are told apart by an "ending" key in the picked row, not by
        // report_type. A balance-sheet row picked without "ending" is printed in the statement
        // format.
        if (r.contains("ending"))
            lines.push_back(rowText(r, "name") + " 期末 " + rowFixed2(r, "ending"));
        else
            lines.push_back(rowText(r, "name") + " 本期 " + rowFixed2(r, "period_amount") + " / 累计 " +
                            rowFixed2(r, "ytd_amount"));
    }
    const std::string headline = label + "报表行 " + std::to_string(rows.size()) + " 条：";
    return listAnswer("report_line", headline, lines, rows);
}

}  // namespace tavrino
