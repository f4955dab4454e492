// Voucher kinds of the query tool: live vouchers, their entries and the trash.
#include "local/agent/agent_common.h"
#include "local/agent/agent_query_rows.h"
#include "local/agent/local_agent_ledger_query.h"
#include "local/local_ledger.h"
#include "util/number_text.h"
#include "util/text.h"

namespace tavrino {

using namespace agent;

namespace {

// Default column sets for live vouchers, entry lines and trashed vouchers, passed to _pick.
const std::vector<std::string> kVoucherDefaults{"voucher_no", "date_record", "resume", "has_attachment"};
const std::vector<std::string> kEntryDefaults{"voucher_no", "side_label", "class_name", "amount", "resume"};
const std::vector<std::string> kTrashedDefaults{"period",     "voucher_no", "date_record",
                                                "resume",     "deleted_at", "has_attachment"};

// Word, dash, number. For example, word "记" with number 12 gives "记-12".
std::string voucherNo(const LocalVoucher& v) { return v.voucher_word + "-" + std::to_string(v.voucher_no); }
// A path that is empty or only whitespace counts as no attachment.
bool hasAttachment(const LocalVoucher& v) { return !isBlank(v.attachment_path); }

// Holds more keys than kVoucherDefaults (audit_status, period, posting_id). Those extra keys
// appear only when fields asks for them.
Json voucherRow(const LocalVoucher& v) {
    Json r = Json::object();
    r["voucher_no"] = voucherNo(v);
    r["date_record"] = v.date_record;
    r["resume"] = v.resume;
    r["audit_status"] = v.audit_status;
    r["has_attachment"] = hasAttachment(v);
    r["period"] = v.period;
    r["posting_id"] = v.posting_id;
    return r;
}

// The amount is the value already parsed by the caller, rounded through twoDecimalValue, so
// filtering and display use the same number.
Json entryRow(const LocalVoucher& v, const LocalVoucherEntry& e, double amount) {
    Json r = Json::object();
    r["voucher_no"] = voucherNo(v);
    r["date_record"] = v.date_record;
    r["line_no"] = e.line_no;
    r["class_id"] = e.class_id;
    r["class_name"] = e.class_name;
    r["class_side"] = e.class_side;
    // Side 0 is 借. Any other side value is labelled 贷.
    r["side_label"] = e.class_side == 0 ? "借" : "贷";
    r["amount"] = twoDecimalValue(amount);
    // A blank entry summary falls back to the voucher's summary.
    r["resume"] = isBlank(e.resume) ? v.resume : e.resume;
    return r;
}

Json trashedRow(const LocalVoucher& v) {
    Json r = Json::object();
    r["period"] = v.period;
    r["voucher_no"] = voucherNo(v);
    r["date_record"] = v.date_record;
    r["resume"] = v.resume;
    r["deleted_at"] = v.deleted_at;
    r["has_attachment"] = hasAttachment(v);
    return r;
}

// The tag reads the projected row, so if has_attachment was not picked the line always says 〔无附件〕.
std::string attachmentTag(const Json& row) { return rowTrue(row, "has_attachment") ? "〔有附件〕" : "〔无附件〕"; }

// An empty keyword becomes nullopt so the ledger receives no keyword filter at all.
std::optional<std::string> keywordArg(const std::string& keyword) {
    return keyword.empty() ? std::nullopt : std::optional<std::string>(keyword);
}

}  // namespace

// The keyword is pushed to listVouchers. The voided, attachment and audit filters are applied
// here. In count mode every match is counted but only the first limit rows are kept; in list mode
// the walk stops once the rows are full.
AgentStepLocalResult LocalAgentLedgerQuery::_vouchers(const CompanyItem& company, const std::string& period,
                                                      const std::vector<std::string>& fields, const Json& filters,
                                                      int64_t limit, const std::string& agg) {
    const std::string keyword = _textFilter(filters, "keyword");
    const bool counting = agg == "count";
    // Defaults to false, so voided vouchers are excluded unless the filter asks for them, and then
    // only voided ones are returned.
    const bool voided = _boolFilter(filters, "voided").value_or(false);
    const auto attachment = _boolFilter(filters, "has_attachment");
    const auto audit = _intFilter(filters, "audit_status");
    const std::string shape = _textFilter(filters, "answer_shape");

    Json rows = Json::array();
    int64_t hits = 0;
    for (const auto& v : ledger_.listVouchers(company.tax_id, period, std::nullopt, keywordArg(keyword))) {
        if (v.voided != voided) continue;
        if (attachment && hasAttachment(v) != *attachment) continue;
        if (audit && v.audit_status != *audit) continue;
        // Example with limit 5 and 8 matching vouchers: list mode ends with hits 5, while count
        // mode ends with hits 8 and 5 rows.
        const bool full = static_cast<int64_t>(rows.size()) >= limit;
        if (full && !counting) break;
        ++hits;
        if (!full) rows.push_back(_pick(fields, voucherRow(v), kVoucherDefaults));
    }

    const std::string label = _periodZh(period);
    // No matches still goes through _okList, with an empty row array and the agg, shape, keyword
    // and period options. The text comes from _existenceEmptyMessage over the period's fallback
    // sentence.
    if (hits == 0) {
        std::string message = _existenceEmptyMessage(filters, "凭证", _emptyForAsk(label + "还没有符合条件的凭证。"), period);
        return _okList("voucher", std::move(message), Json::array(),
                       OkListOptions().withAgg(agg).withAnswerShape(shape).withKeyword(keyword).withPeriod(period));
    }
    if (counting) {
        std::string message;
        // The existence shape reports only the count, with no note about capped rows.
        if (shape == "existence") {
            message = label + "已有凭证 " + std::to_string(hits) + " 张。";
        } else {
            message = label + "共找到 " + std::to_string(hits) + " 张凭证";
            // With limit 5 and 8 hits, this appends "（摘要列 5 张）".
            if (static_cast<int64_t>(rows.size()) < hits) message += "（摘要列 " + std::to_string(limit) + " 张）";
            message += "。";
        }
        return _okList("voucher", std::move(message), std::move(rows),
                       OkListOptions().withAgg(agg).withAnswerShape(shape).withPeriod(period).withHitCount(hits));
    }
    std::vector<std::string> lines;
    for (const auto& r : rows) {
        std::string line = rowText(r, "voucher_no") + "（" + rowText(r, "date_record") + "）";
        // The summary is added only when it is not blank, so a voucher without one prints as
        // number and date only.
        if (const std::string resume = rowText(r, "resume"); !isBlank(resume)) line += " " + resume;
        lines.push_back(line + attachmentTag(r));
    }
    const std::string headline = label + "凭证 " + std::to_string(rows.size()) + " 张：";
    return listAnswer("voucher", headline, lines, rows);
}

// Scans every entry of each non-voided voucher in the period. Side, exact code, code prefix,
// amount range and keyword filters must all pass; sum and count modes total amounts over every
// hit, while list mode stops once limit rows are kept.
AgentStepLocalResult LocalAgentLedgerQuery::_voucherEntries(const CompanyItem& company, const std::string& period,
                                                            const std::vector<std::string>& fields,
                                                            const Json& filters, int64_t limit,
                                                            const std::string& agg) {
    const bool aggregating = agg == "sum" || agg == "count";
    const auto side = _intFilter(filters, "class_side");
    const std::string classId = _textFilter(filters, "class_id");
    const std::string prefix = _textFilter(filters, "class_id_prefix");
    const auto amountMin = _numFilter(filters, "amount_min");
    const auto amountMax = _numFilter(filters, "amount_max");
    const std::string keyword = _textFilter(filters, "keyword");

    Json rows = Json::array();
    int64_t hits = 0;
    double sum = 0;
    bool stopped = false;
    for (const auto& v : ledger_.listVouchers(company.tax_id, period)) {
        if (v.voided) continue;
        for (const auto& e : v.entries) {
            // The class code is trimmed for the exact and prefix matches. The keyword test below
            // uses the untrimmed e.class_id.
            const std::string code = trim(e.class_id);
            // The amount is parsed once up front because the range filters, the sum and the row
            // all use it.
            const double amount = parseAmount(e.amount);
            if (side && e.class_side != *side) continue;
            if (!classId.empty() && code != classId) continue;
            if (!prefix.empty() && !startsWith(code, prefix)) continue;
            if (amountMin && amount < *amountMin) continue;
            if (amountMax && amount > *amountMax) continue;
            if (!keyword.empty() && !contains(e.resume, keyword) && !contains(e.class_name, keyword) &&
                !contains(e.class_id, keyword) && !contains(v.resume, keyword))
                continue;
            // The stopped flag is needed because this break only leaves the entry loop; the check
            // after the inner loop ends the voucher loop.
            const bool full = static_cast<int64_t>(rows.size()) >= limit;
            if (full && !aggregating) {
                stopped = true;
                break;
            }
            ++hits;
            // In list mode this totals only the kept rows, since the walk stops at the first hit
            // that finds the rows full.
            sum += amount;
            if (!full) rows.push_back(_pick(fields, entryRow(v, e, amount), kEntryDefaults));
        }
        if (stopped) break;
    }

    const std::string label = _periodZh(period);
    // Unlike _vouchers, an empty result here is a no-data answer rather than an empty list.
    if (hits == 0) return noDataAnswer("voucher_entry", label + "还没有符合条件的分录。");
    if (aggregating) {
        // Both sum and count answers give the hit count and the rounded total, noting the cap when
        // fewer rows were kept than hits.
        std::string message = label + "分录命中 " + std::to_string(hits) + " 行，金额合计约 " + formatFixed2(sum) + " 元";
        if (static_cast<int64_t>(rows.size()) < hits) message += "（摘要列 " + std::to_string(limit) + " 行）";
        message += "。";
        return _okList("voucher_entry", std::move(message), std::move(rows), OkListOptions().withAgg(agg).withSum(sum));
    }
    std::vector<std::string> lines;
    for (const auto& r : rows) {
        // rowPlain prints "0" when amount was not picked, and rowText gives empty text for any
        // other missing column.
        std::string line = rowText(r, "voucher_no") + " " + rowText(r, "side_label") + rowText(r, "class_name") + " " +
                           rowPlain(r, "amount") + " 元";
        if (const std::string resume = rowText(r, "resume"); !isBlank(resume)) line += "（" + resume + "）";
        lines.push_back(std::move(line));
    }
    const std::string headline = label + "分录 " + std::to_string(rows.size()) + " 行：";
    return listAnswer("voucher_entry", headline, lines, rows);
}

// The keyword goes to listTrashedVouchers and the attachment filter is applied here. The limit is
// checked after each push, so at least one row is returned whenever anything matches.
AgentStepLocalResult LocalAgentLedgerQuery::_trashedVouchers(const CompanyItem& company,
                                                             const std::vector<std::string>& fields,
                                                             const Json& filters, int64_t limit) {
    const std::string keyword = _textFilter(filters, "keyword");
    const auto attachment = _boolFilter(filters, "has_attachment");
    Json rows = Json::array();
    for (const auto& v : ledger_.listTrashedVouchers(company.tax_id, keywordArg(keyword))) {
        if (attachment && hasAttachment(v) != *attachment) continue;
        rows.push_back(_pick(fields, trashedRow(v), kTrashedDefaults));
        if (static_cast<int64_t>(rows.size()) >= limit) break;
    }
    if (rows.empty()) return noDataAnswer("trashed_voucher", "回收站还没有符合条件的凭证。");
    std::vector<std::string> lines;
    for (const auto& r : rows)
        lines.push_back(rowText(r, "period") + " " + rowText(r, "voucher_no") + " " + rowText(r, "resume") +
                        attachmentTag(r));
    const std::string headline = "回收站凭证 " + std::to_string(rows.size()) + " 张：";
    return listAnswer("trashed_voucher", headline, lines, rows);
}

}  // namespace tavrino
