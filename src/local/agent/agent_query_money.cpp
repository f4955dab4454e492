// Invoice, bank-flow, bank-receipt and open-item kinds of the query tool. Each walks one ledger
// list: in aggregate mode ("sum" or "count") every hit is counted and totalled while the rows stay
// capped at the limit; in list mode the walk stops at the first hit that finds the rows full.
#include "local/agent/agent_common.h"
#include "local/agent/agent_query_rows.h"
#include "local/agent/local_agent_ledger_query.h"
#include "local/local_ledger.h"
#include "util/number_text.h"
#include "util/text.h"

namespace tavrino {

using namespace agent;

namespace {

// Default columns handed to _pick for invoice rows. Each name must match a key set by the row
// builder in _invoices, such as direction_label rather than direction.
const std::vector<std::string> kInvoiceDefaults{"direction_label", "invoice_no", "counterpart",
                                                "amount",          "tax_amount", "has_voucher"};
// Defaults for bank flow rows. The builder also sets balance, account_no and match_type, but they
// are left out here.
const std::vector<std::string> kFlowDefaults{"trade_date", "direction_label", "amount",
                                             "counterpart", "resume",         "has_voucher"};
// Defaults for bank receipt rows. display_name comes from the receipt's displayName() rather than
// from a stored column.
const std::vector<std::string> kReceiptDefaults{"period", "display_name", "resume", "has_file", "has_voucher"};
// Defaults for open item rows. overdue and age_months are computed per item against the asked
// period and are not read from the ledger.
const std::vector<std::string> kOpenItemDefaults{"type_label", "counterpart", "remaining", "period",
                                                 "status_label", "overdue",   "age_months"};

// A voucher counts as attached only when the id is present and at least 1. An empty optional, 0 or
// a negative id all read as no voucher, for both the has_voucher filter and the has_voucher
// column.
bool voucherAttached(const std::optional<int64_t>& voucherId) { return voucherId && *voucherId >= 1; }
// Turns a blank string into an empty optional, so the ledger list applies no constraint instead of
// filtering on an empty value. A non-blank string is wrapped as given, without trimming.
std::optional<std::string> nonBlank(const std::string& s) {
    return isBlank(s) ? std::nullopt : std::optional<std::string>(s);
}

// The stored status is trimmed and lowercased, then counts as issued when it contains issued or
// 已开. The wanted value is first checked against the issued and pending synonym sets, which test
// that flag. Any other wanted value is a substring test on the normalised text. Example: stored "
// Issued " becomes issued, so wanted pending gives false and wanted iss gives true.
bool invoiceIssueStatusPasses(const std::string& stored, const std::string& wanted) {
    const std::string s = asciiLower(trim(stored));
    const bool issued = contains(s, "issued") || contains(s, "已开");
    if (wanted == "issued" || wanted == "已开" || wanted == "已开票") return issued;
    if (wanted == "pending" || wanted == "未开" || wanted == "未开票" || wanted == "empty") return !issued;
    return contains(s, wanted);
}

}  // namespace

// Direction, keyword and period go into the ledger call. Counterpart, voucher, PDF, gross amount
// and issue status are then tested per invoice. For an existence shape the keyword is dropped from
// the ledger call, so the count covers every invoice of that direction and period.
AgentStepLocalResult LocalAgentLedgerQuery::_invoices(const CompanyItem& company, const std::string& period,
                                                      const std::vector<std::string>& fields, const Json& filters,
                                                      int64_t limit, const std::string& agg) {
    const std::string shape = _textFilter(filters, "answer_shape");
    const bool existence = shape == "existence";
    const std::string keywordText = _textFilter(filters, "keyword");
    std::optional<int64_t> direction = _intFilter(filters, "direction");
    // The filter value 2 is replaced by kInvoiceInput before the ledger call. Any other number, or
    // no direction at all, is passed as given.
    if (direction == 2) direction = kInvoiceInput;
    const std::string counterpart = _textFilter(filters, "counterpart");
    const auto hasVoucher = _boolFilter(filters, "has_voucher");
    const auto hasPdf = _boolFilter(filters, "has_pdf");
    const auto amountMin = _numFilter(filters, "amount_min");
    const auto amountMax = _numFilter(filters, "amount_max");
    // Lowercased here but not trimmed, so the match compares the wanted value as the caller sent
    // it, apart from case.
    const std::string issueStatus = asciiLower(_textFilter(filters, "issue_status"));

    // Both sum and count switch on aggregate mode, so a count request still totals amounts. Any
    // other agg value, including empty, gives list mode.
    AggregatingScan scan{limit, agg == "sum" || agg == "count"};
    for (const auto& inv : ledger_.listInvoices(company.tax_id, direction, existence ? std::string() : keywordText,
                                                nonBlank(period))) {
        // Gross is price plus tax, and it is what the amount filters compare and what the scan
        // totals. An invoice with amount 100 and tax 13 is tested and summed as 113.
        const double gross = inv.amount + inv.tax_amount;
        const bool pdf = !isBlank(inv.pdf_path);
        if (!counterpart.empty() && !contains(inv.counterpart, counterpart)) continue;
        // An absent optional filter skips its test. A present one must match exactly, so false
        // asks for invoices with no voucher.
        if (hasVoucher && voucherAttached(inv.voucher_id) != *hasVoucher) continue;
        if (hasPdf && pdf != *hasPdf) continue;
        if (amountMin && gross < *amountMin) continue;
        if (amountMax && gross > *amountMax) continue;
        if (!issueStatus.empty() && !invoiceIssueStatusPasses(inv.issue_status, issueStatus)) continue;
        // take gets the value to total and a builder for the row. A false result ends the walk.
        const bool more = scan.take(gross, [&] {
            Json r = Json::object();
            r["direction"] = inv.direction;
            // Only kInvoiceOutput is labelled 销项; every other direction value is labelled 进项.
            r["direction_label"] = inv.direction == kInvoiceOutput ? "销项" : "进项";
            r["invoice_date"] = inv.invoice_date;
            r["invoice_no"] = inv.invoice_no;
            r["counterpart"] = inv.counterpart;
            r["amount"] = twoDecimalValue(inv.amount);
            r["tax_amount"] = twoDecimalValue(inv.tax_amount);
            r["goods_name"] = inv.goods_name;
            r["tax_rate"] = inv.tax_rate;
            r["issue_status"] = inv.issue_status;
            r["has_pdf"] = pdf;
            r["has_voucher"] = voucherAttached(inv.voucher_id);
            r["period"] = inv.period;
            return _pick(fields, r, kInvoiceDefaults);
        });
        if (!more) break;
    }

    const std::string label = _periodZh(period);
    // With no hits, the message comes from _existenceEmptyMessage, which receives the filters, the
    // noun and a fallback from _emptyForAsk. The rows are an empty array.
    if (scan.hits == 0) {
        std::string message =
            _existenceEmptyMessage(filters, "发票", _emptyForAsk(label + "还没有符合条件的发票。"), period);
        return _okList("invoice", std::move(message), Json::array(),
                       OkListOptions().withAgg(agg).withAnswerShape(shape).withPeriod(period).withKeyword(keywordText));
    }
    // Hits and total cover every matching invoice even though rows are capped. The sum message
    // appends cappedNote with the unit 张, and an existence question gets only the count.
    if (scan.aggregating) {
        const std::string message =
            existence ? label + "已有发票 " + std::to_string(scan.hits) + " 张。"
                      : label + "发票 " + std::to_string(scan.hits) + " 张，价税合计约 " + formatFixed2(scan.total) +
                            " 元" + scan.cappedNote("张") + "。";
        return _okList("invoice", message, scan.rows,
                       OkListOptions().withAgg(agg).withSum(scan.total).withHitCount(scan.hits).withAnswerShape(shape).withPeriod(period));
    }
    std::vector<std::string> lines;
    for (const auto& r : scan.rows)
        lines.push_back(rowText(r, "direction_label") + " " + rowText(r, "invoice_no") + " " +
                        rowText(r, "counterpart") + " 金额 " + rowFixed2(r, "amount"));
    // Uses rows.size() rather than hits, because the walk stopped once the rows were full.
    const std::string headline = label + "发票 " + std::to_string(scan.rows.size()) + " 张：";
    return listAnswer("invoice", headline, lines, scan.rows);
}

// Every structured filter runs first. The keyword runs last, after raw is counted, so raw holds
// the flows that passed everything except the keyword. For an existence shape the keyword is
// cleared.
AgentStepLocalResult LocalAgentLedgerQuery::_bankFlows(const CompanyItem& company, const std::string& period,
                                                       const std::vector<std::string>& fields, const Json& filters,
                                                       int64_t limit, const std::string& agg) {
    const std::string shape = _textFilter(filters, "answer_shape");
    const bool existence = shape == "existence";
    // Unlike invoices, the direction number is compared with the stored direction unchanged.
    const auto direction = _intFilter(filters, "direction");
    const std::string accountNo = _textFilter(filters, "account_no");
    const auto needAccrue = _boolFilter(filters, "need_accrue");
    const auto hasVoucher = _boolFilter(filters, "has_voucher");
    const std::string matchType = _textFilter(filters, "match_type");
    const auto amountMin = _numFilter(filters, "amount_min");
    const auto amountMax = _numFilter(filters, "amount_max");
    // Only an explicit true turns on the private transfer test; false and an absent filter both
    // leave it off.
    const bool privateLike = _boolFilter(filters, "private_like") == true;
    const std::string keyword = existence ? std::string() : _textFilter(filters, "keyword");

    AggregatingScan scan{limit, agg == "sum" || agg == "count"};
    int64_t raw = 0;
    for (const auto& f : ledger_.listBankFlows(period, company.tax_id)) {
        if (direction && f.direction != *direction) continue;
        if (!accountNo.empty() && !contains(f.account_no, accountNo)) continue;
        if (needAccrue && f.need_accrue != *needAccrue) continue;
        if (hasVoucher && f.isLinked() != *hasVoucher) continue;
        if (!matchType.empty() && !contains(f.match_type, matchType)) continue;
        if (amountMin && f.amount < *amountMin) continue;
        if (amountMax && f.amount > *amountMax) continue;
        if (privateLike && !_looksLikePrivateTransfer(f.counterpart, f.resume)) continue;
        // raw stops growing when the walk breaks in list mode. With no hits the walk never stops
        // early, so in the empty case raw is a full count.
        ++raw;
        if (!keyword.empty() && !contains(f.counterpart, keyword) && !contains(f.resume, keyword) &&
            !contains(f.account_no, keyword))
            continue;
        const bool more = scan.take(f.amount, [&] {
            Json r = Json::object();
            r["trade_date"] = f.trade_date;
            r["direction"] = f.direction;
            // Only direction 1 is labelled 收入; any other value is labelled 支出.
            r["direction_label"] = f.direction == 1 ? "收入" : "支出";
            r["amount"] = twoDecimalValue(f.amount);
            r["balance"] = twoDecimalValue(f.balance);
            r["counterpart"] = f.counterpart;
            r["resume"] = f.resume;
            r["account_no"] = f.account_no;
            r["match_type"] = f.match_type;
            r["need_accrue"] = f.need_accrue;
            r["has_voucher"] = f.isLinked();
            return _pick(fields, r, kFlowDefaults);
        });
        if (!more) break;
    }

    const std::string label = _periodZh(period);
    // Builds a fresh options chain on each call, so the aggregate branch can append sum and hit
    // count without changing the options used by the empty branch.
    const auto extras = [&] {
        return OkListOptions().withAgg(agg).withAnswerShape(shape).withPeriod(period).withKeyword(keyword).withRawCount(raw);
    };
    if (scan.hits == 0) {
        // Example: with a keyword and 12 flows passing the other filters but none matching the
        // keyword, the answer says 12 flows exist but none match, instead of saying there are
        // none.
        std::string message =
            !keyword.empty() && raw > 0
                ? label + "有 " + std::to_string(raw) + " 笔银行流水，但没有匹配「" + keyword + "」的记录。"
                : _existenceEmptyMessage(filters, "银行流水", _emptyForAsk(label + "还没有符合条件的银行流水。"), period);
        return _okList("bank_flow", std::move(message), Json::array(), extras());
    }
    if (scan.aggregating) {
        // The side word appears only for direction 1 or 2. With no direction, or any other value,
        // the message names no side.
        const std::string side = direction == 1 ? "收入" : direction == 2 ? "支出" : "";
        const std::string message =
            existence ? label + "已有银行流水 " + std::to_string(scan.hits) + " 笔。"
                      : label + "银行流水" + side + " " + std::to_string(scan.hits) + " 笔，金额合计约 " +
                            formatFixed2(scan.total) + " 元" + scan.cappedNote("笔") + "。";
        return _okList("bank_flow", message, scan.rows, extras().withSum(scan.total).withHitCount(scan.hits));
    }
    std::vector<std::string> lines;
    for (const auto& r : scan.rows)
        lines.push_back(rowText(r, "trade_date") + " " + rowText(r, "direction_label") + " " + rowFixed2(r, "amount") +
                        " 元 " + rowText(r, "counterpart") + " " + rowText(r, "resume"));
    const std::string message =
        answerLines(label + "银行流水 " + std::to_string(scan.rows.size()) + " 笔：", lines);
    // List mode passes only shape and period, so agg, keyword and raw are not reported.
    return _okList("bank_flow", message, scan.rows, OkListOptions().withAnswerShape(shape).withPeriod(period));
}

// Receipts are fetched with the keyword and a blank-to-empty period, then filtered on file,
// voucher and direction. Unlike invoices and flows, the keyword reaches the ledger even for an
// existence question.
AgentStepLocalResult LocalAgentLedgerQuery::_bankReceipts(const CompanyItem& company, const std::string& period,
                                                          const std::vector<std::string>& fields,
                                                          const Json& filters, int64_t limit,
                                                          const std::string& agg) {
    const std::string shape = _textFilter(filters, "answer_shape");
    const std::string keyword = _textFilter(filters, "keyword");
    const auto hasFile = _boolFilter(filters, "has_file");
    const auto hasVoucher = _boolFilter(filters, "has_voucher");
    const auto direction = _intFilter(filters, "direction");

    AggregatingScan scan{limit, agg == "sum" || agg == "count"};
    for (const auto& b : ledger_.listBankReceipts(company.tax_id, keyword, nonBlank(period))) {
        // A receipt has a file when its file_path is not blank; the has_file filter and column
        // both use this test.
        const bool file = !isBlank(b.file_path);
        if (hasFile && file != *hasFile) continue;
        if (hasVoucher && voucherAttached(b.voucher_id) != *hasVoucher) continue;
        if (direction && b.direction != *direction) continue;
        const bool more = scan.take(b.amount, [&] {
            Json r = Json::object();
            r["period"] = b.period;
            r["trade_date"] = b.trade_date;
            r["direction"] = b.direction;
            // Directions 1 and 2 get income and expense labels; anything else is labelled 往来.
            r["direction_label"] = b.direction == 1 ? "收入" : b.direction == 2 ? "支出" : "往来";
            r["amount"] = twoDecimalValue(b.amount);
            r["counterpart"] = b.counterpart;
            r["resume"] = b.resume;
            r["receipt_no"] = b.receipt_no;
            r["file_name"] = b.file_name;
            r["has_file"] = file;
            r["has_voucher"] = voucherAttached(b.voucher_id);
            r["display_name"] = b.displayName();
            return _pick(fields, r, kReceiptDefaults);
        });
        if (!more) break;
    }

    const std::string label = _periodZh(period);
    if (scan.hits == 0) {
        std::string message =
            _existenceEmptyMessage(filters, "银行回单", _emptyForAsk(label + "还没有符合条件的银行回单。"), period);
        return _okList("bank_receipt", std::move(message), Json::array(),
                       OkListOptions().withAgg(agg).withAnswerShape(shape).withPeriod(period).withKeyword(keyword));
    }
    if (scan.aggregating) {
        const std::string message =
            shape == "existence" ? label + "已有银行回单 " + std::to_string(scan.hits) + " 笔。"
                                 : label + "银行回单 " + std::to_string(scan.hits) + " 笔，金额合计约 " +
                                       formatFixed2(scan.total) + " 元" + scan.cappedNote("笔") + "。";
        return _okList("bank_receipt", message, scan.rows,
                       OkListOptions().withAgg(agg).withSum(scan.total).withHitCount(scan.hits).withAnswerShape(shape).withPeriod(period));
    }
    std::vector<std::string> lines;
    // Each line marks a receipt with no file as （无文件） and a receipt with a voucher as 〔已入账〕,
    // reading both flags back from the built row.
    for (const auto& r : scan.rows)
        lines.push_back(rowText(r, "period") + " " + rowText(r, "display_name") +
                        (rowTrue(r, "has_file") ? "" : "（无文件）") + (rowTrue(r, "has_voucher") ? "〔已入账〕" : ""));
    const std::string headline = label + "银行回单 " + std::to_string(scan.rows.size()) + " 份：";
    return listAnswer("bank_receipt", headline, lines, scan.rows);
}

// only_open defaults to true, so settled items stay out unless the caller sends false. Item type
// and period go to the ledger through nonBlank, and the other filters run per item.
AgentStepLocalResult LocalAgentLedgerQuery::_openItems(const CompanyItem& company, const std::string& period,
                                                       const std::vector<std::string>& fields, const Json& filters,
                                                       int64_t limit, const std::string& agg) {
    const std::string shape = _textFilter(filters, "answer_shape");
    const bool onlyOpen = _boolFilter(filters, "only_open").value_or(true);
    const std::string itemType = _textFilter(filters, "item_type");
    const auto status = _intFilter(filters, "status");
    const std::string counterpart = _textFilter(filters, "counterpart");
    const auto remainingMin = _numFilter(filters, "remaining_min");
    const auto ageMin = _intFilter(filters, "age_months_min");
    const bool overdueOnly = _boolFilter(filters, "overdue") == true;
    const std::string keyword = _textFilter(filters, "keyword");

    AggregatingScan scan{limit, agg == "sum" || agg == "count"};
    for (const auto& item : ledger_.listOpenItems(company.tax_id, onlyOpen, nonBlank(itemType), nonBlank(period))) {
        // Age comes from _monthDiff between the item's period and the asked period. It feeds both
        // the age_months_min filter and the age_months column.
        const int64_t age = _monthDiff(item.period, period);
        const std::string expect = trim(item.expect_pay_period);
        // Overdue needs three things: a non-blank expected pay period, that period sorting before
        // the asked period as a plain string, and an unsettled item. With an empty asked period
        // nothing is overdue, because no non-empty string sorts before an empty one.
        const bool overdue = !expect.empty() && expect < period && item.isUnsettled();
        const std::string typeLabel = item.typeLabel();
        if (status && item.status != *status) continue;
        if (!counterpart.empty() && !contains(item.counterpart, counterpart)) continue;
        if (remainingMin && item.remaining < *remainingMin) continue;
        if (ageMin && age < *ageMin) continue;
        if (overdueOnly && !overdue) continue;
        // The keyword matches if it occurs in the counterpart, resume, class name, item type or
        // computed type label.
        if (!keyword.empty() && !contains(item.counterpart, keyword) && !contains(item.resume, keyword) &&
            !contains(item.class_name, keyword) && !contains(item.item_type, keyword) && !contains(typeLabel, keyword))
            continue;
        // The scan totals the remaining balance, not the original amount.
        const bool more = scan.take(item.remaining, [&] {
            Json r = Json::object();
            r["item_type"] = item.item_type;
            r["type_label"] = typeLabel;
            r["class_id"] = item.class_id;
            r["class_name"] = item.class_name;
            r["amount"] = twoDecimalValue(item.amount);
            r["remaining"] = twoDecimalValue(item.remaining);
            r["period"] = item.period;
            r["expect_pay_period"] = item.expect_pay_period;
            r["status"] = item.status;
            // Status 1 is labelled partly written off, 2 fully written off, and any other value
            // pending.
            r["status_label"] = item.status == 1 ? "部分核销" : item.status == 2 ? "已核销" : "待核销";
            r["counterpart"] = item.counterpart;
            r["resume"] = item.resume;
            r["overdue"] = overdue;
            r["age_months"] = age;
            return _pick(fields, r, kOpenItemDefaults);
        });
        if (!more) break;
    }

    const std::string label = _periodZh(period);
    if (scan.hits == 0) {
        std::string message =
            _existenceEmptyMessage(filters, "开放项", _emptyForAsk(label + "还没有符合条件的开放项。"), period);
        return _okList("open_item", std::move(message), Json::array(),
                       OkListOptions().withAgg(agg).withAnswerShape(shape).withPeriod(period).withKeyword(keyword));
    }
    if (scan.aggregating) {
        const std::string message =
            shape == "existence" ? label + "已有开放项 " + std::to_string(scan.hits) + " 笔。"
                                 : label + "开放项 " + std::to_string(scan.hits) + " 笔，剩余合计约 " +
                                       formatFixed2(scan.total) + " 元" + scan.cappedNote("笔") + "。";
        return _okList("open_item", message, scan.rows,
                       OkListOptions().withAgg(agg).withSum(scan.total).withHitCount(scan.hits).withAnswerShape(shape).withPeriod(period));
    }
    std::vector<std::string> lines;
    for (const auto& r : scan.rows) {
        const std::string who = rowText(r, "counterpart");
        // When an item has no counterpart, the line names its class instead.
        lines.push_back(rowText(r, "type_label") + " " + (who.empty() ? rowText(r, "class_name") : who) + " 剩余 " +
                        rowFixed2(r, "remaining") + " 元（" + rowText(r, "status_label") +
                        (rowTrue(r, "overdue") ? "·逾期" : "") + "）");
    }
    // Unlike the other list answers, this headline also states scan.total as the remaining sum.
    const std::string message = answerLines(label + "开放项 " + std::to_string(scan.rows.size()) + " 笔，剩余合计约 " +
                                                formatFixed2(scan.total) + " 元：",
                                            lines);
    // This result carries agg and the sum, but not the shape or period that the other branches
    // pass.
    return _okList("open_item", message, scan.rows, OkListOptions().withAgg(agg).withSum(scan.total));
}

}  // namespace tavrino
