// Answers that name something to look for: vouchers by keyword, and who owes the company and
// whom it owes (leaf receivable and payable subjects plus unsettled open items).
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

namespace agent {

// Returns the trimmed text of the first key when it is present and not null, otherwise the text of
// the second key; non-object args give an empty string. {"keyword":null,"q":"工资"} yields "工资",
// while an empty-string keyword is still chosen and yields "".
std::string argTextOr(const Json& args, std::string_view first, std::string_view second) {
    if (!args.is_object()) return {};
    const auto it = args.find(first);
    const bool useFirst = it != args.end() && !it->is_null();
    return trim(jsonText(args, useFirst ? first : second));
}

}  // namespace agent

namespace {

// Expands each name into four prefixes, with "-", "—", "_" and then no separator. "应收账款" gives
// "应收账款-" first and the bare "应收账款" last, so separator forms are tried before the bare name.
std::vector<std::string> prefixList(std::initializer_list<const char*> names) {
    std::vector<std::string> out;
    for (const char* name : names)
        for (const char* sep : {"-", "—", "_", ""}) out.push_back(std::string(name) + sep);
    return out;
}

// Subject codes are matched both exactly and as leading prefixes in _counterpartyLeaves, so
// "112201" falls under "1122".
const std::vector<std::string> kReceivableCodes = {"1121", "1122", "1221"};
const std::vector<std::string> kPayableCodes = {"2201", "2202", "2241", "2211"};

void stableSortByAbsAmount(std::vector<Json>& entries) {
    // Orders entries by descending absolute amount; equal magnitudes keep their earlier order. For
    // example, -500 sorts before 300.
    std::stable_sort(entries.begin(), entries.end(), [](const Json& a, const Json& b) {
        return std::fabs(a["amount"].get<double>()) > std::fabs(b["amount"].get<double>());
    });
}

double sumAmounts(const std::vector<Json>& entries) {
    double total = 0;
    // Adds signed amounts, so negative entries reduce the total.
    for (const auto& e : entries) total += e["amount"].get<double>();
    return total;
}

// "· label amount 元" lines of the first 20 entries under the section's headline.
std::string sectionText(const std::string& headline, double total, const std::vector<Json>& entries) {
    std::vector<std::string> lines;
    // Lists at most 20 entries, but the headline total passed in covers every entry.
    for (size_t i = 0; i < entries.size() && i < 20; ++i)
        lines.push_back(entries[i]["label"].get<std::string>() + " " +
                        formatFixed2(entries[i]["amount"].get<double>()) + " 元");
    // The headline reads headline + total + "元", adds the top-20 note only when there are more
    // than 20 entries, then ends with a colon before the lines.
    return agent::answerLines(headline + formatFixed2(total) + " 元" + (entries.size() > 20 ? "（列出前 20 家）" : "") +
                                  "：",
                              lines);
}

// Copies up to n entries in their current order into a JSON array.
Json firstN(const std::vector<Json>& entries, size_t n) {
    Json out = Json::array();
    for (size_t i = 0; i < entries.size() && i < n; ++i) out.push_back(entries[i]);
    return out;
}

}  // namespace

const std::vector<std::string>& AgentAnswerTools::receivablePrefixes() {
    // The function-local static is built on the first call and reused afterwards.
    static const auto kList = prefixList({"应收账款", "应收票据", "其他应收款", "其他应收"});
    return kList;
}

const std::vector<std::string>& AgentAnswerTools::payablePrefixes() {
    static const auto kList = prefixList({"应付账款", "应付票据", "其他应付款", "其他应付", "应付职工薪酬"});
    return kList;
}

// Strips the first matching prefix from the trimmed name and trims the rest. "其他应收款-乙" loses
// "其他应收款-" to give "乙" because longer names precede their shorter forms in the list. A name equal
// to a bare prefix becomes empty.
std::string AgentAnswerTools::_stripSubjectPrefix(std::string_view name, const std::vector<std::string>& prefixes) {
    const std::string trimmed = trim(name);
    for (const auto& prefix : prefixes)
        if (startsWith(trimmed, prefix)) return trim(std::string_view(trimmed).substr(prefix.size()));
    return trimmed;
}

std::vector<Json> AgentAnswerTools::_counterpartyLeaves(const std::vector<SubjectBalanceRow>& rows, bool payable,
                                                        const std::vector<std::string>& codes,
                                                        const std::vector<std::string>& prefixes) {
    std::vector<Json> out;
    // Each row yielded by OwnParts is classified by its trimmed code; rows with empty codes are
    // ignored.
    for (const SubjectBalanceRow* part : OwnParts(rows)) {
        const std::string code = trim(part->classId);
        if (code.empty()) continue;
        bool exact = false, under = false;
        // exact means the code equals a listed code, and under means it starts with one. "1122" is
        // both, while "112201" is only under.
        for (const auto& c : codes) {
            exact = exact || code == c;
            under = under || startsWith(code, c);
        }
        if (!under) continue;
        const auto& row = *part;
        // The sign is chosen so a normal balance comes out positive: credit minus debit for
        // payables, debit minus credit for receivables.
        const double amount = payable ? row.endingCredit - row.endingDebit : row.endingDebit - row.endingCredit;
        // Balances under half a cent in magnitude are dropped.
        if (std::fabs(amount) < 0.005) continue;
        const std::string name = trim(row.className);
        std::string label;
        // An exact top-level code takes its own name, or "未分明细" when the name is blank. A child
        // code uses the stripped name when stripping changed it and left text, else the full name,
        // else the code. So "应收账款-甲公司" gives "甲公司", and a blank name gives the code.
        if (exact) {
            label = name.empty() ? "未分明细" : name;
        } else {
            const std::string stripped = _stripSubjectPrefix(name, prefixes);
            label = !stripped.empty() && stripped != name ? stripped : (name.empty() ? code : name);
        }
        out.push_back(Json{{"label", label},
                           {"class_id", code},
                           {"class_name", row.className},
                           {"amount", twoDecimalValue(amount)},
                           {"source", "subject"}});
    }
    stableSortByAbsAmount(out);
    return out;
}

AgentStepLocalResult AgentAnswerTools::_voucherQuery(const Company& company, const std::string& period,
                                                     const Json& args) {
    if (!company) return noCompany();
    return guarded("凭证查询失败：", [&] {
        const std::string keyword = agent::argTextOr(args, "keyword", "q");
        if (keyword.empty()) return AgentStepLocalResult::refusal("请说明要查找的凭证关键词，例如摘要或科目");
        Json hits = Json::array();
        std::vector<std::string> lines;
        for (const auto& v : ledger_.listVouchers(company->tax_id, period)) {
            // Stops after twelve hits; the hit list and the text lines grow together, so hit_count
            // equals lines.size().
            if (hits.size() >= 12) break;
            // Voided vouchers are never matched.
            if (v.voided) continue;
            std::vector<std::string> matched;
            double debit = 0;
            for (const auto& e : v.entries) {
                // The debit total adds side-0 amounts of every entry, not only matching ones. An
                // amount that fails to parse adds 0.
                if (e.class_side == 0) debit += parseDouble(e.amount).value_or(0);
                // An entry matches on its resume, subject name or subject code, and is rendered as
                // 借 or 贷 plus subject name and raw amount text.
                if (contains(e.resume, keyword) || contains(e.class_name, keyword) || contains(e.class_id, keyword))
                    matched.push_back((e.class_side == 0 ? "借" : "贷") + e.class_name + " " + e.amount);
            }
            // A voucher is kept if any entry matched or its own resume contains the keyword.
            if (matched.empty() && !contains(v.resume, keyword)) continue;
            std::string preview;
            // The preview shows the voucher resume when only the header matched; otherwise it
            // shows up to three matched entry lines joined with "，".
            if (matched.empty()) preview = v.resume;
            for (size_t i = 0; i < matched.size() && i < 3; ++i) preview += (i ? "，" : "") + matched[i];
            const std::string label = v.voucher_word + "-" + std::to_string(v.voucher_no);
            hits.push_back(Json{{"voucher", label},
                                {"date", v.date_record},
                                {"resume", v.resume},
                                {"debit_total", twoDecimalValue(debit)},
                                {"preview", preview}});
            lines.push_back(label + "（" + v.date_record + "）" + (isBlank(v.resume) ? "" : " " + v.resume) +
                            "，金额约 " + formatFixed2(debit) + " 元");
        }
        Json summary = Json::object();
        summary["keyword"] = keyword;
        summary["hit_count"] = hits.size();
        const bool none = hits.empty();
        summary["hits"] = std::move(hits);
        if (none)
            return AgentStepLocalResult::answer(_emptyData(_periodZh(period) + "没找到跟「" + keyword + "」有关的记账。"),
                                                std::move(summary));
        return AgentStepLocalResult::answer(
            agent::answerLines(_periodZh(period) + "跟「" + keyword + "」有关的记账共 " + std::to_string(lines.size()) +
                                   " 笔：",
                               lines),
            std::move(summary));
    });
}

AgentStepLocalResult AgentAnswerTools::_counterpartyBalance(const Company& company, const std::string& period,
                                                            const Json& args) {
    if (!company) return noCompany();
    return guarded("往来欠款查询失败：", [&] {
        // Side is trimmed and lowercased; empty means both. Any other value such as "x" enables
        // neither side, leaving no sections and an empty message.
        std::string side = asciiLower(trim(jsonText(args, "side")));
        if (side.empty()) side = "both";
        const bool receivable = side == "receivable" || side == "ar" || side == "both";
        const bool payable = side == "payable" || side == "ap" || side == "both";

        const auto rows = ledger_.subjectBalanceSheet({period}, company->tax_id);
        // Open items are read without the period and before the side check. They are only used
        // when the payable side is enabled.
        const auto items = ledger_.listOpenItems(company->tax_id, true);
        std::vector<Json> receivables, payablesBook, itemEntries;
        if (receivable) receivables = _counterpartyLeaves(rows, false, kReceivableCodes, receivablePrefixes());
        if (payable) {
            payablesBook = _counterpartyLeaves(rows, true, kPayableCodes, payablePrefixes());
            // Every open item is added to the payable side whatever its type, labelled with its
            // type label plus "-counterpart" when a counterpart is given.
            for (const auto& item : items) {
                const std::string label =
                    isBlank(item.counterpart) ? item.typeLabel() : item.typeLabel() + "-" + item.counterpart;
                itemEntries.push_back(Json{{"label", label},
                                           {"class_id", item.class_id},
                                           {"class_name", item.class_name},
                                           {"amount", twoDecimalValue(item.remaining)},
                                           {"source", "open_item"},
                                           {"item_type", item.item_type}});
            }
        }
        const double receivableTotal = sumAmounts(receivables);
        const double bookTotal = sumAmounts(payablesBook);
        const double itemTotal = sumAmounts(itemEntries);
        // The payable total adds book balances and open-item remainders; for example, 1000 on
        // subjects plus 250 in open items gives 1250.
        const double payableTotal = bookTotal + itemTotal;
        const std::string label = _periodZh(period);

        std::vector<std::string> sections;
        if (receivable)
            sections.push_back(receivables.empty()
                                   ? _emptyData(label + "目前没有人欠咱们钱（应收账款等明细都接近 0）。")
                                   : sectionText(label + "还有人欠咱们钱，一共 ", receivableTotal, receivables));
        std::vector<Json> allPayables = payablesBook;
        allPayables.insert(allPayables.end(), itemEntries.begin(), itemEntries.end());
        if (payable) {
            // The text lists book and open-item payables re-sorted together by magnitude, while
            // the summary keeps the unsorted concatenation.
            std::vector<Json> sorted = allPayables;
            stableSortByAbsAmount(sorted);
            sections.push_back(sorted.empty() ? _emptyData(label + "咱们目前没什么对外欠款。")
                                              : sectionText(label + "咱们还欠外面一共 ", payableTotal, sorted));
        }
        std::string message;
        // Receivable and payable sections are separated by a blank line.
        for (const auto& s : sections) message += (message.empty() ? "" : "\n\n") + s;

        // Book payables sorted, then the open items as read; the list holds at most 30 entries.
        Json summary = Json::object();
        summary["period"] = period;
        summary["side"] = side;
        summary["receivable_total"] = twoDecimalValue(receivableTotal);
        summary["payable_total"] = twoDecimalValue(payableTotal);
        summary["payable_book_total"] = twoDecimalValue(bookTotal);
        summary["open_item_total"] = twoDecimalValue(itemTotal);
        summary["receivables"] = firstN(receivables, 30);
        summary["payables"] = firstN(allPayables, 30);
        return AgentStepLocalResult::answer(std::move(message), std::move(summary));
    });
}

}  // namespace tavrino
