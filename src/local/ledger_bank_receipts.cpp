// Bank receipts: archived receipt files registered under an accounting period.
#include <algorithm>

#include "local/local_ledger.h"
#include "util/clock.h"
#include "util/errors.h"
#include "util/path_segment.h"
#include "util/text.h"

namespace tavrino {
namespace {

// Receipt audit rows carry no detail.
void auditReceipt(LocalLedger& ledger, const std::string& taxId, const std::string& action, int64_t id,
                  const std::string& summary, const std::string& operatorName) {
    // Passes no detail argument, so receipt log rows carry whatever addAuditLog uses when none is
    // given.
    ledger.addAuditLog(taxId, action, audit_target::kBankReceipt, std::to_string(id), summary, operatorName);
}

}  // namespace

std::string LocalLedger::bankReceiptPeriod(std::string_view period) {
    // The period names the receipt's folder: only a real month in the "YYYY-MM" form passes,
    // so texts such as "../../x" or "2024-13" never reach the file system.
    const std::string t = trim(period);
    // Anything shorter than 7 UTF-16 units, such as "2024-3", is rejected before normalizing.
    // Normalization returning empty is rejected as well.
    std::string p = utf16Length(t) < 7 ? std::string() : PeriodUtil::normalize(t);
    if (p.empty()) throw LedgerError("所属期间无效");
    return p;
}

std::string LocalLedger::bankReceiptFolder(std::string_view period) {
    // Example: period "2024-05" gives "bank_receipts/" plus the safe segment of "2024-05". An
    // invalid period throws here instead of producing a folder.
    return "bank_receipts/" + safePathSegment(bankReceiptPeriod(period));
}

std::vector<LocalBankReceipt> LocalLedger::listBankReceipts(const std::string& taxId, const std::string& keyword,
                                                            const std::optional<std::string>& period,
                                                            const std::optional<std::string>& periodFrom,
                                                            const std::optional<std::string>& periodTo) {
    auto& d = db();
    // The explicit bounds win; period fills in whichever one is missing. Period alone, e.g.
    // "2024-05", sets both bounds and lists exactly that month.
    const std::string lower = trim(periodFrom.value_or(period.value_or("")));
    const std::string upper = trim(periodTo.value_or(period.value_or("")));
    std::string where = "tax_id = ?";
    std::vector<std::string> args{taxId};
    if (!lower.empty() && !upper.empty()) {
        // The bounds may come in either order.
        where += " AND period >= ? AND period <= ?";
        // The bounds are ordered by plain string comparison. Example: from "2024-06" to "2024-03"
        // becomes period >= 2024-03 AND period <= 2024-06.
        args.push_back(std::min(lower, upper));
        args.push_back(std::max(lower, upper));
    } else if (!lower.empty()) {
        where += " AND period >= ?";
        args.push_back(lower);
    } else if (!upper.empty()) {
        where += " AND period <= ?";
        args.push_back(upper);
    }
    const std::string kw = trim(keyword);
    if (!kw.empty()) {
        // Matched literally: "%" and "_" in the search text are not wildcards.
        where += " AND (resume LIKE ? ESCAPE '\\' OR file_name LIKE ? ESCAPE '\\' OR period LIKE ? ESCAPE '\\')";
        // The same escaped pattern fills all three LIKE placeholders, matching resume, file name
        // and period.
        const std::string pattern = "%" + escapeLike(kw) + "%";
        for (int i = 0; i < 3; ++i) args.push_back(pattern);
    }
    auto st = d.prepare("SELECT * FROM local_bank_receipts WHERE " + where +
                        " ORDER BY period DESC, created_at DESC, id DESC");
    // Arguments are bound 1-based, in the order they were appended, which matches the order of the
    // placeholders in where.
    for (size_t i = 0; i < args.size(); ++i) st.bind(static_cast<int>(i + 1), args[i]);
    std::vector<LocalBankReceipt> out;
    while (st.step()) out.push_back(LocalBankReceipt::fromRow(st));
    return out;
}

std::optional<LocalBankReceipt> LocalLedger::getBankReceipt(int64_t id) {
    auto st = db().prepare("SELECT * FROM local_bank_receipts WHERE id = ? LIMIT 1");
    st.bindAll(id);
    // A missing id gives nullopt instead of throwing.
    if (!st.step()) return std::nullopt;
    return LocalBankReceipt::fromRow(st);
}

int64_t LocalLedger::archiveBankReceipt(const std::string& taxId, const std::string& period,
                                        const std::string& filePath, const std::string& fileName,
                                        const std::string& resume, const std::string& operatorName) {
    auto& d = db();
    // The period is validated before the transaction opens, so a bad period writes nothing.
    const std::string p = bankReceiptPeriod(period);
    const std::string path = trim(filePath);
    if (path.empty()) throw LedgerError("缺少回单文件");
    const std::string name = trim(fileName);
    // A blank resume falls back to the trimmed file name as the summary.
    const std::string summary = isBlank(resume) ? name : trim(resume);
    // The receipt and its audit row commit together.
    sql::Transaction tx(d);
    // The trade date is the first day of the month, e.g. "2024-05-01". Direction is fixed at 2,
    // amount at 0, and no voucher is linked.
    d.prepare(R"(INSERT INTO local_bank_receipts
  (tax_id, period, trade_date, direction, amount, counterpart, resume, account_no, receipt_no,
   file_path, file_name, voucher_id, created_at)
  VALUES (?, ?, ?, 2, 0, '', ?, '', '', ?, ?, NULL, ?))")
        .bindAll(taxId, p, p + "-01", summary, path, name, nowIso())
        .exec();
    // Read straight after the receipt insert: the audit insert that follows would change the last
    // row id.
    const int64_t id = d.lastInsertRowId();
    auditReceipt(*this, taxId, audit_action::kBankReceiptArchive, id, "归档银行回单 " + name + "（" + p + "）",
                 operatorName);
    tx.commit();
    return id;
}

void LocalLedger::updateBankReceiptMeta(int64_t id, const std::string& period, const std::string& resume,
                                        const std::string& operatorName) {
    auto& d = db();
    sql::Transaction tx(d);
    const auto receipt = getBankReceipt(id);
    if (!receipt) throw LedgerError("回单不存在");
    // Existence is checked first, so a missing receipt reports not-found even when the period is
    // also bad.
    const std::string p = bankReceiptPeriod(period);
    // The trade date follows the new period, again as the first of the month.
    d.prepare("UPDATE local_bank_receipts SET period = ?, trade_date = ?, resume = ? WHERE id = ?")
        .bindAll(p, p + "-01", trim(resume), id)
        .exec();
    auditReceipt(*this, receipt->tax_id, audit_action::kBankReceiptUpdate, id,
                 "更新回单归档信息 " + receipt->displayName(), operatorName);
    tx.commit();
}

void LocalLedger::deleteBankReceipt(int64_t id, const std::string& operatorName) {
    auto& d = db();
    sql::Transaction tx(d);
    const auto receipt = getBankReceipt(id);
    // A missing receipt returns quietly, writing no audit row and committing nothing.
    if (!receipt) return;
    // Only the row is removed; the archived file at file_path is not touched here.
    d.prepare("DELETE FROM local_bank_receipts WHERE id = ?").bindAll(id).exec();
    auditReceipt(*this, receipt->tax_id, audit_action::kBankReceiptDelete, id,
                 "删除银行回单 " + receipt->displayName(), operatorName);
    tx.commit();
}

}  // namespace tavrino
