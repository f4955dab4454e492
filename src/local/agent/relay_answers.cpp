/*
 * Answers a mobile query relayed by the service with a JSON object built from the local ledger,
 * without writing to the books. buildRelayResult checks the kind, then the company, then the
 * period, in that order, and hands the normalized month to one of three builders. Each builder
 * starts from the same head and adds its own rows: the kind, the tax id and the period as the
 * client sent it, trimmed.
 */
#include "local/agent/relay_answers.h"

#include "local/local_ledger.h"
#include "util/errors.h"
#include "util/period_util.h"
#include "util/text.h"

namespace tavrino {
namespace {

// Caps that keep a reply short: at most 80 balance rows and 8 recent vouchers, with voucher
// summaries cut to 40 UTF-16 units.
constexpr size_t kBalanceRows = 80;
constexpr size_t kRecentVouchers = 8;
constexpr size_t kResumeCut = 40;

// Every reply begins with these three fields, whatever its kind.
Json head(const char* kind, const std::string& taxId, const std::string& period) {
    Json r = Json::object();
    r["kind"] = kind;
    r["tax_id"] = taxId;
    r["period"] = period;
    return r;
}

// An absent or null report_type means the income statement. Any text other than the balance or
// cash-flow names also selects income, while report_type echoes the text as sent, so "profit"
// returns income lines labelled "profit".
Json reports(LocalLedger& ledger, const MobileRelayRequest& req, const std::string& taxId, const std::string& period,
             const std::string& month) {
    auto it = req.args.find("report_type");
    const std::string type = it == req.args.end() || it->is_null() ? "income" : trim(jsonValueText(*it));
    FinancialReportType selected = FinancialReportType::income;
    if (type == "balance") selected = FinancialReportType::balance;
    else if (type == "cash_flow" || type == "cashFlow") selected = FinancialReportType::cashFlow;
    Json r = head("reports", taxId, period);
    r["report_type"] = type;
    Json lines = Json::array();
    for (const auto& l : ledger.buildFinancialReport(month, taxId, selected)) {
        Json line = Json::object();
        line["code"] = l.code;
        line["name"] = l.name;
        line["amount"] = l.amount;
        line["level"] = l.level;
        line["emphasized"] = l.emphasized;
        lines.push_back(std::move(line));
    }
    r["lines"] = std::move(lines);
    return r;
}

Json subjectBalance(LocalLedger& ledger, const std::string& taxId, const std::string& period,
                    const std::string& month) {
    // total_rows counts the whole sheet while rows holds at most kBalanceRows, so a client can
    // tell the list was cut: 120 subjects give total_rows 120 and 80 rows.
    const auto sheet = ledger.subjectBalanceSheet({month}, taxId);
    Json r = head("subject_balance", taxId, period);
    r["total_rows"] = sheet.size();
    Json rows = Json::array();
    for (size_t i = 0; i < sheet.size() && i < kBalanceRows; ++i) {
        const auto& s = sheet[i];
        Json row = Json::object();
        row["class_id"] = s.classId;
        row["class_name"] = s.className;
        row["opening_debit"] = s.openingDebit;
        row["opening_credit"] = s.openingCredit;
        row["period_debit"] = s.periodDebit;
        row["period_credit"] = s.periodCredit;
        row["ending_debit"] = s.endingDebit;
        row["ending_credit"] = s.endingCredit;
        rows.push_back(std::move(row));
    }
    r["rows"] = std::move(rows);
    return r;
}

Json voucherSummary(LocalLedger& ledger, const std::string& taxId, const std::string& period,
                    const std::string& month) {
    // Both counts cover every voucher of the month, and unaudited means audit_status 0. recent
    // takes the first kRecentVouchers in the order listVouchers returns them.
    const auto vouchers = ledger.listVouchers(taxId, month);
    int64_t unaudited = 0;
    for (const auto& v : vouchers)
        if (v.audit_status == 0) ++unaudited;
    Json r = head("voucher_summary", taxId, period);
    r["voucher_count"] = vouchers.size();
    r["unaudited_count"] = unaudited;
    Json recent = Json::array();
    for (size_t i = 0; i < vouchers.size() && i < kRecentVouchers; ++i) {
        const auto& v = vouchers[i];
        std::string resume = v.resume;
        // A summary of 45 UTF-16 units becomes its first 40 units plus "…"; one of exactly 40 is
        // kept whole.
        if (utf16Length(resume) > kResumeCut) resume = utf16Left(resume, kResumeCut) + "…";
        Json item = Json::object();
        // The shown number joins the voucher word and the number with a hyphen: word "W" and
        // number 12 give "W-12".
        item["voucher_no"] = v.voucher_word + "-" + std::to_string(v.voucher_no);
        item["resume"] = std::move(resume);
        item["audit_status"] = v.audit_status;
        recent.push_back(std::move(item));
    }
    r["recent"] = std::move(recent);
    return r;
}

}  // namespace

Json buildRelayResult(LocalLedger& ledger, const MobileRelayRequest& request) {
    const std::string& kind = request.kind;
    if (kind != "reports" && kind != "subject_balance" && kind != "voucher_summary")
        throw LedgerError("不支持的查询类型");
    const std::string taxId = trim(request.tax_id);
    const std::string period = trim(request.period);
    // Only the books' own companies are answered; the service's word alone opens no books.
    bool known = false;
    // The loop scans every company without stopping early; known only records whether any company
    // has this tax id.
    for (const auto& c : ledger.listCompanies())
        if (c.tax_id == taxId) known = true;
    // An empty tax id is refused even if some company of the books has an empty tax id.
    if (taxId.empty() || !known) throw LedgerError("企业不存在");
    // The builders read the normalized month, while the reply keeps the trimmed period text the
    // client sent.
    const std::string month = PeriodUtil::normalize(period);
    if (month.empty()) throw LedgerError("属期无效");
    if (kind == "reports") return reports(ledger, request, taxId, period, month);
    if (kind == "subject_balance") return subjectBalance(ledger, taxId, period, month);
    return voucherSummary(ledger, taxId, period, month);
}

}  // namespace tavrino
