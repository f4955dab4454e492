// Bank flows and open items: listing, manual write-off, candidate ranking and the automatic
// write-off run with its tax accruals and remainder vouchers.
#include <algorithm>
#include <array>
#include <cmath>

#include "local/local_ledger.h"
#include "util/error_text.h"
#include "util/clock.h"
#include "util/errors.h"
#include "util/json.h"
#include "util/number_text.h"
#include "util/text.h"

namespace tavrino {
namespace {

namespace T = open_item_type;

// Amount comparisons carry a tolerance; the tiny extra keeps a one-cent difference such as
// 1000.00 − 999.99 (0.0100000000000477 in binary) inside "at most 0.01".
constexpr double kFuzz = 1e-9;
// True when a and b differ by at most tol, with kFuzz added to the bound; for 1000.00 against
// 999.99 with tol 0.01 the difference 0.0100000000000477 stays under 0.010000001, so the two count
// as matching.
bool withinTolerance(double a, double b, double tol) { return std::fabs(a - b) <= tol + kFuzz; }
// One-sided: true only when a is larger than b by more than tol, so a smaller a never exceeds;
// with tol 0.01, 100.02 exceeds 100.00 but 100.01 does not.
bool exceedsBy(double a, double b, double tol) { return a - b > tol + kFuzz; }

// Spliced as raw text right after "v.tax_id = ? AND", so it must have no placeholders of its own;
// a voucher counts as live when it is not voided and its deleted_at is NULL or empty.
constexpr const char* kLiveVoucher = "v.voided = 0 AND (v.deleted_at IS NULL OR v.deleted_at = '')";
// The bank subject _resolveBankSubject gives when the company lists no bank detail subject and no
// live voucher uses one.
const SubjectCodeName kFallbackBank{"1002", "银行存款"};
// Debit side of the voucher _postBankFlowCustom writes for the part of a payroll payment that no
// accrued item covers.
const SubjectCodeName kWageExcess{"2211001", "应付职工薪酬-工资"};

// The order in which one tax payment is spread over the accrued items.
constexpr std::array<const char*, 10> kTaxSpreadOrder = {T::kSiCompany, T::kSiPersonal, T::kIit,  T::kVat,
                                                         T::kStamp,     T::kUrban,      T::kSurcharge,
                                                         T::kCit,       T::kTaxFine,    T::kLateFee};

// Social security items fall due in their own period; every other type falls due in the next one
// (see _openItemsDueInFlowPeriod and _repairWriteOffData).
bool isSocialSecurity(std::string_view type) { return type == T::kSiCompany || type == T::kSiPersonal; }
// Exactly the types _taxPayableSubject has a payable subject for; the automatic run accrues an
// item only for these, and any other type would make _taxPayableSubject throw.
bool isAccruableTax(std::string_view type) {
    return type == T::kStamp || type == T::kUrban || type == T::kSurcharge;
}

// "YYYY-MM" of a trade date, or empty when it is shorter.
std::string monthOf(const std::string& tradeDate) {
    // Lengths and cuts count UTF-16 units: "2024-04-15" gives "2024-04", while "2024-4" (six
    // units) gives an empty text.
    return utf16Length(tradeDate) >= 7 ? utf16Left(tradeDate, 7) : std::string();
}

// Period and date of a voucher the run writes for a flow: the trade date's month (the current
// month when the date is too short) and day (the first of the period when too short).
struct VoucherWhen {
    std::string period;
    std::string date;
};
// For example "2024-04-15 10:00" gives period "2024-04" and date "2024-04-15", "2024-04" gives
// "2024-04" and "2024-04-01", and an empty date gives the default period and its first day.
VoucherWhen whenForTradeDate(const std::string& tradeDate) {
    VoucherWhen w;
    w.period = monthOf(tradeDate);
    if (w.period.empty()) w.period = LocalLedger::_defaultPeriod();
    w.date = utf16Length(tradeDate) >= 10 ? utf16Left(tradeDate, 10) : w.period + "-01";
    return w;
}

// The two-line bank voucher: debit line 1, credit line 2, one amount, the summary on both.
// Runs inside the caller's transaction.
LocalVoucher writeTwoLineVoucher(sql::Database& db, const std::string& taxId, const VoucherWhen& when,
                                 const std::string& summary, const SubjectCodeName& debit,
                                 const SubjectCodeName& credit, double amount) {
    LocalVoucher v;
    v.tax_id = taxId;
    v.period = when.period;
    v.date_record = when.date;
    v.resume = summary;
    // Every voucher written here starts with audit status 0.
    v.audit_status = 0;
    // Both lines get the same two-decimal text, so the voucher's debit and credit always agree.
    const std::string text = formatFixed2(amount);
    LocalVoucherEntry dr;
    dr.class_id = debit.class_id;
    dr.class_name = debit.class_name;
    dr.class_side = 0;
    dr.amount = text;
    dr.resume = summary;
    // The credit line starts as a copy of the debit line, so amount and summary are shared and
    // only subject and side change.
    LocalVoucherEntry cr = dr;
    cr.class_id = credit.class_id;
    cr.class_name = credit.class_name;
    cr.class_side = 1;
    v.entries = {dr, cr};
    LocalLedger::_writeVoucherInTransaction(db, v);
    // Callers take the new voucher's id and number from the returned value.
    return v;
}

struct FlowRow {
    double amount = 0;
    std::optional<int64_t> voucherId;
};
// Reads the stored row, not the caller's copy, so checks see what other writers committed; nullopt
// when no flow has that id.
std::optional<FlowRow> readFlowRow(sql::Database& db, int64_t id) {
    auto st = db.prepare("SELECT amount, voucher_id FROM local_bank_flows WHERE id = ? LIMIT 1");
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    return FlowRow{st.real(0), st.optInt64(1)};
}

// Inside a transaction: refuses a flow that a voucher already settles, so that two writers
// working from older copies of the same flow cannot both settle it.
void requireFlowUnlinked(sql::Database& db, int64_t flowId) {
    // An id of zero or below is a flow that was never stored, so there is no row to check.
    if (flowId <= 0) return;
    const auto row = readFlowRow(db, flowId);
    // A voucher_id of zero or below counts as unlinked, the same as NULL.
    if (row && row->voucherId && *row->voucherId > 0)
        throw LedgerError("该流水已关联凭证 #" + std::to_string(*row->voucherId));
}

// Overwrites any earlier link without checking it; callers that must refuse a linked flow call
// requireFlowUnlinked first in the same transaction.
void linkFlowToVoucher(sql::Database& db, int64_t flowId, int64_t voucherId) {
    db.prepare("UPDATE local_bank_flows SET voucher_id = ? WHERE id = ?").bindAll(voucherId, flowId).exec();
}

// Write-off audit summaries begin with this; the blank after the id keeps flow 12 apart from 123.
std::string appliedSummaryPrefix(int64_t flowId) { return "流水#" + std::to_string(flowId) + " 核销 "; }

// No live-voucher filter: a voided voucher whose row is still stored counts as existing.
bool voucherExists(sql::Database& db, int64_t id) {
    auto st = db.prepare("SELECT 1 FROM local_vouchers WHERE id = ? LIMIT 1");
    st.bind(1, id);
    return st.step();
}

// Adds up the amounts of every write-off audit row for the flow whose voucher still exists;
// lastVoucherId ends as the voucher of the last such row in id order.
BankFlowApplied readApplied(sql::Database& db, int64_t flowId) {
    BankFlowApplied out;
    if (flowId <= 0) return out;
    const std::string prefix = appliedSummaryPrefix(flowId);
    // substr compares the prefix exactly, where LIKE would treat "%" or "_" as wildcards; the
    // prefix is bound twice, once for length() and once for the comparison.
    auto st = db.prepare(
        "SELECT detail_json FROM local_audit_logs WHERE action = ? AND target_type = ? "
        "AND substr(summary, 1, length(?)) = ? ORDER BY id");
    st.bindAll(std::string(audit_action::kBankFlowWriteoff), std::string(audit_target::kOpenItem), prefix, prefix);
    while (st.step()) {
        const auto detail = parseJson(st.text(0));
        // A row with unreadable detail is skipped instead of failing the whole sum.
        if (!detail || !detail->is_object()) continue;
        try {
            // The summary is free text, so the flow id recorded in the detail is checked as well.
            if (jsonInt(*detail, "flow_id") != flowId) continue;
            // A write-off whose voucher was purged has been undone with it.
            if (!voucherExists(db, jsonInt(*detail, "voucher_id"))) continue;
            // Rounding after each addition keeps the total at whole cents: 0.1 plus 0.2 gives 0.3,
            // not 0.30000000000000004.
            out.amount = round2(out.amount + jsonDouble(*detail, "amount"));
            if (const auto v = jsonOptInt(*detail, "voucher_id")) out.lastVoucherId = *v;
        } catch (const RecordFormatError&) {
            continue;
        }
    }
    return out;
}

// The trade date inside `period` keeping its day (clamped to the month's length; the month's
// last day when no day can be read), so "2024-04-5" becomes "2024-04-05".
std::string repairedTradeDate(const std::string& date, const std::string& period) {
    const std::string t = trim(date);
    // The day is read from offset 8, two units long, only when the trimmed text is longer than
    // eight units: "2024-04-5" gives "5" and "2024-04-15" gives "15"; a shorter text or an
    // unreadable day falls back to the period's end.
    const std::optional<int64_t> day = utf16Length(t) > 8 ? parseInt64(utf16Mid(t, 8, 2)) : std::nullopt;
    if (!day || *day < 1) return LocalLedger::_periodEndDate(period);
    // The day is joined to `period`, not to the date's own month; _repairWriteOffData only passes
    // dates whose first seven units already equal the period.
    return LocalLedger::_dateForAccountingPeriod(period + "-" + (*day < 10 ? "0" : "") + std::to_string(*day),
                                                 period);
}

// The item's updated_at, or empty when there is no row; writeOffBankFlow records it as the stamp
// to put back on undo.
std::string openItemStamp(sql::Database& db, int64_t id) {
    auto st = db.prepare("SELECT updated_at FROM local_open_items WHERE id = ? LIMIT 1");
    st.bind(1, id);
    return st.step() ? st.text(0) : std::string();
}

std::optional<OpenItem> readOpenItem(sql::Database& db, int64_t id) {
    auto st = db.prepare("SELECT * FROM local_open_items WHERE id = ? LIMIT 1");
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    return OpenItem::fromRow(st);
}

// Groups of bank detail lines on live vouchers, the one with the most lines; `extraWhere`
// narrows the vouchers with its bound texts.
std::optional<SubjectCodeName> mostUsedBankDetailWhere(sql::Database& db, const std::string& taxId,
                                                       const std::string& extraWhere,
                                                       const std::vector<std::string>& extraArgs) {
    // `extraWhere` is appended right after kLiveVoucher, so it must begin with " AND"; its
    // placeholders are bound after the tax id. LIKE '1002%' together with length > 4 keeps the
    // subcodes of 1002 and leaves out 1002 itself.
    auto st = db.prepare(std::string("SELECT e.class_id, e.class_name FROM local_voucher_entries e "
                                     "JOIN local_vouchers v ON v.id = e.voucher_id WHERE v.tax_id = ? AND ") +
                         kLiveVoucher + extraWhere +
                         " AND e.class_id LIKE '1002%' AND length(e.class_id) > 4 "
                         // Ties go to the subject used first, so the answer does not change between runs.
                         "GROUP BY e.class_id, e.class_name ORDER BY COUNT(*) DESC, MIN(e.id) LIMIT 1");
    int i = 0;
    st.bind(++i, taxId);
    // The extra texts take placeholders 2, 3 and so on, in the order given.
    for (const auto& a : extraArgs) st.bind(++i, a);
    if (!st.step()) return std::nullopt;
    // Trimmed after reading, so the check below can still refuse a group: a stored "1002 " passes
    // the SQL length test but trims to "1002" and gives nullopt.
    SubjectCodeName s{trim(st.text(0)), trim(st.text(1))};
    if (!LocalLedger::_isBankDetailClassId(s.class_id)) return std::nullopt;
    // A subject without a name is shown by its code.
    if (s.class_name.empty()) s.class_name = s.class_id;
    return s;
}

}  // namespace

// ---- lists ----

std::vector<BankFlowItem> LocalLedger::listBankFlows(const std::string& period, const std::string& taxId) {
    auto& d = db();
    // Without a period every flow of the company is listed; with one, the first seven units of
    // trade_date must equal it.
    std::string sql = "SELECT * FROM local_bank_flows WHERE tax_id = ?";
    if (!period.empty()) sql += " AND substr(trade_date, 1, 7) = ?";
    // Newest first with id as the tie-break; the automatic run works through the flows in this
    // order.
    sql += " ORDER BY trade_date DESC, id DESC";
    auto st = d.prepare(sql);
    st.bind(1, taxId);
    // Placeholder 2 exists only when the period clause was added.
    if (!period.empty()) st.bind(2, period);
    std::vector<BankFlowItem> out;
    while (st.step()) out.push_back(BankFlowItem::fromRow(st));
    return out;
}

std::vector<OpenItem> LocalLedger::listOpenItems(const std::string& taxId, bool onlyOpen,
                                                 const std::optional<std::string>& itemType,
                                                 const std::optional<std::string>& period) {
    auto& d = db();
    std::string sql = "SELECT * FROM local_open_items WHERE tax_id = ?";
    std::vector<std::string> args{taxId};
    // Status 2 is what writeOffBankFlow stores for a settled item; a remainder of 0.009 or less
    // counts as nothing left.
    if (onlyOpen) sql += " AND status != 2 AND remaining > 0.009";
    const std::string p = trim(period.value_or(""));
    if (!p.empty()) {
        // The period matches either the accrual period or the expected pay month, so the same text
        // is bound twice.
        sql += " AND (period = ? OR expect_pay_period = ?)";
        args.push_back(p);
        args.push_back(p);
    }
    // A blank type puts no filter on item_type.
    const std::string type = trim(itemType.value_or(""));
    if (!type.empty()) {
        sql += " AND item_type = ?";
        args.push_back(type);
    }
    sql += " ORDER BY period DESC, id DESC";
    auto st = d.prepare(sql);
    int i = 0;
    // The texts are bound in the order their clauses were appended.
    for (const auto& a : args) st.bind(++i, a);
    std::vector<OpenItem> out;
    while (st.step()) out.push_back(OpenItem::fromRow(st));
    return out;
}

void LocalLedger::deleteBankFlow(int64_t id) {
    // Removes only the flow row: the vouchers and write-off audit rows written for it remain.
    db().prepare("DELETE FROM local_bank_flows WHERE id = ?").bind(1, id).exec();
}

// ---- manual write-off ----

BankFlowApplied LocalLedger::_bankFlowApplied(const BankFlowItem& flow) { return readApplied(db(), flow.id); }

namespace {

// One committed write-off as its audit row recorded it.
struct RecordedWriteOff {
    int64_t itemId = 0;
    double amount = 0;
    // The item's remaining, status and updated_at before the write-off.
    std::optional<Json> itemBefore;  // absent in rows written before the item was recorded
    // The updated_at that the write-off itself stored on the item.
    std::string writtenAt;
};

// The write-offs recorded into one voucher, newest first; rows whose target id, detail or fields
// cannot be read are skipped.
std::vector<RecordedWriteOff> writeOffsOfVoucher(sql::Database& db, int64_t voucherId) {
    // The summary ends with the voucher id; "#5" at the end never matches "#15".
    const std::string suffix = "→ 凭证#" + std::to_string(voucherId);
    // substr with a negative start takes the tail of the summary, which is compared exactly.
    auto st = db.prepare(
        "SELECT target_id, detail_json FROM local_audit_logs WHERE action = ? AND target_type = ? "
        "AND substr(summary, -length(?)) = ? ORDER BY id DESC");
    st.bindAll(std::string(audit_action::kBankFlowWriteoff), std::string(audit_target::kOpenItem), suffix, suffix);
    std::vector<RecordedWriteOff> out;
    while (st.step()) {
        // target_id holds the item id as text, as writeOffBankFlow writes it.
        const auto itemId = parseInt64(st.text(0));
        const auto detail = parseJson(st.text(1));
        if (!itemId || !detail || !detail->is_object()) continue;
        try {
            // The voucher id in the detail must match too, not just the summary's ending.
            if (jsonInt(*detail, "voucher_id") != voucherId) continue;
            RecordedWriteOff w;
            w.itemId = *itemId;
            w.amount = jsonDouble(*detail, "amount");
            // A missing or non-object item_before leaves the field empty, and undo then falls back
            // to adding the amount back.
            if (const auto it = detail->find("item_before"); it != detail->end() && it->is_object())
                w.itemBefore = *it;
            w.writtenAt = jsonText(*detail, "written_at");
            out.push_back(std::move(w));
        } catch (const RecordFormatError&) {
            continue;
        }
    }
    return out;
}

}  // namespace

// Puts back the open items of every write-off recorded into the voucher, then unlinks the flows
// pointing at it; the caller supplies the connection, so this runs inside the caller's
// transaction.
void LocalLedger::_undoWriteOffsOfVoucher(sql::Database& d, int64_t voucherId) {
    for (const RecordedWriteOff& w : writeOffsOfVoucher(d, voucherId)) {
        auto st = d.prepare("SELECT amount, remaining, updated_at FROM local_open_items WHERE id = ? LIMIT 1");
        st.bind(1, w.itemId);
        if (!st.step()) continue;  // the item is gone; nothing points at the voucher
        const double accrued = st.real(0);
        const double remaining = st.real(1);
        const std::string stamp = st.text(2);
        // writeOffBankFlow stores the same instant as the item's updated_at and as written_at, so
        // an unchanged stamp means nothing wrote the item since, and its earlier row can come back
        // exactly, status included.
        if (w.itemBefore && !w.writtenAt.empty() && stamp == w.writtenAt) {
            // Untouched since this write-off: the row as it was before it.
            d.prepare("UPDATE local_open_items SET remaining = ?, status = ?, updated_at = ? WHERE id = ?")
                .bindAll(jsonDouble(*w.itemBefore, "remaining"), jsonInt(*w.itemBefore, "status"),
                         jsonText(*w.itemBefore, "updated_at"), w.itemId)
                .exec();
            continue;
        }
        // Written since (or recorded without its earlier state): only this write-off's amount returns.
        const double back = std::min(accrued, round2(remaining + w.amount));
        // Status 0 when the item is back to its full amount (within 0.009), otherwise 1, the
        // partly settled status.
        const int64_t status = withinTolerance(back, accrued, 0.009) ? 0 : 1;
        d.prepare("UPDATE local_open_items SET remaining = ?, status = ?, updated_at = ? WHERE id = ?")
            .bindAll(back, status, nowIso(), w.itemId)
            .exec();
    }
    // Clears every flow linked to the voucher, whether the link came from a write-off or from a
    // remainder voucher.
    d.prepare("UPDATE local_bank_flows SET voucher_id = NULL WHERE voucher_id = ?").bind(1, voucherId).exec();
}

bool LocalLedger::voucherSettlesBankFlows(int64_t voucherId) {
    auto& d = db();
    auto st = d.prepare("SELECT 1 FROM local_bank_flows WHERE voucher_id = ? LIMIT 1");
    st.bind(1, voucherId);
    // The audit rows also cover write-offs made with linkFlow false, where the flow links to a
    // different voucher or to none.
    return st.step() || !writeOffsOfVoucher(d, voucherId).empty();
}

// Checks the caller's copies first, then reads the item and flow again inside one transaction that
// writes the voucher, updates the item, optionally links the flow and writes the audit row, so
// either all four land or none.
WriteOffResult LocalLedger::writeOffBankFlow(const BankFlowItem& flow, const OpenItem& item,
                                             std::optional<double> amount, bool linkFlow,
                                             const std::string& operatorName) {
    auto& d = db();
    // Only flows with direction 2 are written off.
    if (flow.direction != 2) throw LedgerError("仅支出流水可核销");
    // Checked on the caller's copy only when linking; for any stored flow the re-read inside the
    // transaction refuses a linked flow either way.
    if (linkFlow && flow.voucher_id && *flow.voucher_id > 0)
        throw LedgerError("该流水已关联凭证 #" + std::to_string(*flow.voucher_id));
    if (!item.isUnsettled()) throw LedgerError("开放项已核销完毕");
    // Without an amount the flow's unapplied part is written off: all of it, unless an earlier
    // automatic run applied some of it before failing.
    double amt = 0;
    if (amount) {
        amt = round2(*amount);
    } else {
        const double applied = readApplied(d, flow.id).amount;
        amt = round2(flow.amount - applied);
        // A flow that has already applied everything is refused with its own message: flow 1000
        // with 1000 applied gives amount 0 and this error; with 400 applied the amount is 600.
        if (applied > 0.009 && !(amt > 0.009)) throw LedgerError("该流水已全部核销");
    }
    if (!(amt > 0)) throw LedgerError("核销金额无效");
    // One cent over is allowed: 100.01 against a remaining 100.00 passes, and the item then ends
    // settled with remaining 0.
    if (exceedsBy(amt, item.remaining, 0.01))
        throw LedgerError("核销金额 " + formatFixed2(amt) + " 超过待核销余额 " + formatFixed2(item.remaining));

    // Resolved before the transaction opens.
    const SubjectCodeName bank = _resolveBankSubject(item.tax_id, flow);
    VoucherWhen when;
    // The period comes from the trade date as in whenForTradeDate, but a short date falls back to
    // the item's months before the default.
    if (utf16Length(flow.trade_date) >= 7) {
        when.period = utf16Left(flow.trade_date, 7);
    } else {
        // A voucher never goes into an empty period: the expected month, else the item's own.
        when.period = trim(item.expect_pay_period);
        if (when.period.empty()) when.period = trim(item.period);
        if (when.period.empty()) when.period = _defaultPeriod();
    }
    when.date = utf16Length(flow.trade_date) >= 10 ? utf16Left(flow.trade_date, 10) : when.period + "-01";
    const std::string label = item.typeLabel();
    const std::string summary =
        !flow.resume.empty() ? "核销" + label + "：" + flow.resume : "核销" + label + " " + item.period;

    sql::Transaction tx(d);
    // The item is read again inside the transaction; the caller's copy may be stale.
    const auto row = readOpenItem(d, item.id);
    if (!row) throw LedgerError("开放项不存在");
    if (!row->isUnsettled()) throw LedgerError("开放项已核销");
    if (exceedsBy(amt, row->remaining, 0.01)) throw LedgerError("待核销余额不足");
    // A flow with no stored row has no link or applied total to check.
    if (flow.id > 0) {
        // The flow is read again here too: a settled flow, or more than its unapplied part,
        // would book the same payment twice.
        if (const auto flowRow = readFlowRow(d, flow.id)) {
            if (flowRow->voucherId && *flowRow->voucherId > 0)
                throw LedgerError("该流水已关联凭证 #" + std::to_string(*flowRow->voucherId));
            // Stored amount minus everything already applied, never below zero: a flow of 1000
            // with 700 applied leaves 300, so an amount of 350 is refused.
            const double open = std::max(0.0, round2(flowRow->amount - readApplied(d, flow.id).amount));
            if (exceedsBy(amt, open, 0.01))
                throw LedgerError("核销金额 " + formatFixed2(amt) + " 超过流水未核销金额 " + formatFixed2(open));
        }
    }

    // Read before the update below replaces it, so undo can restore the item's earlier stamp.
    const std::string itemStampBefore = openItemStamp(d, row->id);
    // Debit the item's own subject, credit the bank.
    const LocalVoucher v = writeTwoLineVoucher(d, row->tax_id, when, summary,
                                               SubjectCodeName{row->class_id, row->class_name}, bank, amt);
    const double left = round2(row->remaining - amt);
    // A remainder of 0.009 or less counts as settled: it is stored as 0 with status 2; otherwise
    // the remainder with status 1.
    const bool settled = !(left > 0.009);
    // This one value goes into the item's updated_at and the detail's written_at, which
    // _undoWriteOffsOfVoucher compares.
    const std::string now = nowIso();
    d.prepare("UPDATE local_open_items SET remaining = ?, status = ?, updated_at = ? WHERE id = ?")
        .bindAll(settled ? 0.0 : left, static_cast<int64_t>(settled ? 2 : 1), now, row->id)
        .exec();
    if (linkFlow) linkFlowToVoucher(d, flow.id, v.id);

    // The audit row commits with the write-off: its detail is the record of what the flow has
    // applied, which a later run reads to book only the rest of a partly settled flow, and of the
    // item as it was, which a purge of the voucher puts back.
    Json detail = Json::object();
    detail["flow_id"] = flow.id;
    detail["voucher_id"] = v.id;
    detail["amount"] = amt;
    Json before = Json::object();
    before["remaining"] = row->remaining;
    before["status"] = row->status;
    before["updated_at"] = itemStampBefore;
    detail["item_before"] = std::move(before);
    detail["written_at"] = now;
    // The summary must begin with appliedSummaryPrefix(flow.id) and end with "→ 凭证#" plus the
    // voucher id: readApplied and writeOffsOfVoucher find their rows by exactly these two shapes.
    addAuditLog(item.tax_id, audit_action::kBankFlowWriteoff, audit_target::kOpenItem, std::to_string(item.id),
                "流水#" + std::to_string(flow.id) + " 核销 " + label + " " + formatFixed2(amt) + " → 凭证#" +
                    std::to_string(v.id),
                operatorName, dumpCompact(detail));
    tx.commit();
    return WriteOffResult{v.id, "已核销并生成凭证 记-" + std::to_string(v.voucher_no)};
}

// ---- ranking ----

int64_t LocalLedger::_openItemKeywordScore(std::string_view itemType, std::string_view words) {
    struct Row {
        std::vector<std::string_view> types;
        std::vector<std::string_view> words;
        int64_t score;
    };
    // Each item type in the table sits in exactly one row.
    static const std::vector<Row> kRows = {
        {{T::kPayrollNet}, {"工资", "代发", "薪酬", "薪资", "payroll", "salary"}, 25},
        {{T::kSiPersonal, T::kSiCompany}, {"社保", "医保", "公积金", "五险", "社保局"}, 25},
        {{T::kIit}, {"个税", "个人所得税"}, 30},
        {{T::kVat}, {"增值税", "未交增值税"}, 30},
        {{T::kStamp}, {"印花税"}, 30},
        {{T::kUrban}, {"城建税", "城市维护建设税"}, 30},
        {{T::kSurcharge}, {"教育费附加", "地方教育附加", "附加税"}, 30},
        {{T::kCit}, {"企业所得税"}, 30},
        {{T::kTaxFine}, {"罚款", "罚金"}, 25},
        {{T::kLateFee}, {"滞纳金"}, 25},
    };
    // The first row listing the item type decides: a word hit gives its score, no hit gives 0.
    // Callers pass lower-cased words, so "payroll" and "salary" match in any ASCII case.
    for (const auto& r : kRows) {
        if (std::find(r.types.begin(), r.types.end(), itemType) == r.types.end()) continue;
        for (const auto w : r.words)
            if (contains(words, w)) return r.score;
        return 0;
    }
    // Types the table does not list score 0.
    return 0;
}

std::string LocalLedger::_inferBankFlowMatchType(std::string_view resume, std::string_view counterpart) {
    // The blank keeps a word from matching across the join of resume and counterpart.
    const std::string text = std::string(resume) + " " + std::string(counterpart);
    const auto any = [&](std::initializer_list<std::string_view> words) {
        return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return contains(text, w); });
    };
    // The first test that hits decides, so the order matters: late fees and fines are tested
    // before the tax names, and a text naming both a fine and a tax is typed as the fine.
    if (any({"代发工资", "代发薪", "工资发放"})) return T::kPayrollNet;
    if (any({"滞纳金"})) return T::kLateFee;
    if (any({"罚款", "罚金"})) return T::kTaxFine;
    if (any({"个人所得税", "代扣个税"})) return T::kIit;
    if (any({"个税"}) && !any({"增值税"})) return T::kIit;
    // A social security payment counts as the personal share only when the text also says "个人".
    if (any({"社保", "医保", "公积金", "五险"})) return any({"个人"}) ? T::kSiPersonal : T::kSiCompany;
    if (any({"印花税"})) return T::kStamp;
    if (any({"城建税", "城市维护建设税"})) return T::kUrban;
    if (any({"教育费附加", "地方教育附加", "附加税"})) return T::kSurcharge;
    if (any({"企业所得税"})) return T::kCit;
    // "所得税" alone means the company tax unless "个人" also appears; "个人所得税" was already caught
    // above.
    if (any({"所得税"}) && !any({"个人"})) return T::kCit;
    if (any({"增值税"})) return T::kVat;
    // Only general tax words: the automatic run spreads a flow of this type over every accrued tax
    // type instead of matching a single item.
    if (any({"税费", "税款", "缴税", "完税", "税务局", "实时缴税"})) return T::kTaxFee;
    return {};
}

std::vector<OpenItemMatchCandidate> LocalLedger::rankOpenItemMatches(const BankFlowItem& flow,
                                                                     const std::vector<OpenItem>& items) const {
    std::vector<OpenItemMatchCandidate> out;
    // Only direction 2 flows with a positive amount have candidates.
    if (flow.direction != 2 || !(flow.amount > 0)) return out;
    // Lower-cased for the ASCII words of _openItemKeywordScore.
    const std::string words = asciiLower(flow.resume + " " + flow.counterpart);
    const std::string month = monthOf(flow.trade_date);
    // A stored match type wins over the one inferred from the texts.
    const std::string type =
        !isBlank(flow.match_type) ? trim(flow.match_type) : _inferBankFlowMatchType(flow.resume, flow.counterpart);

    for (const auto& item : items) {
        if (!item.isUnsettled()) continue;
        int64_t score = 0;
        std::vector<std::string> reasons;
        // The amount decides whether an item qualifies at all: within 0.01 scores 100, within 1.00
        // scores 40, anything further off is dropped.
        if (withinTolerance(item.remaining, flow.amount, 0.01)) {
            score = 100;
            reasons.emplace_back("金额精确匹配");
        } else if (withinTolerance(item.remaining, flow.amount, 1.00)) {
            score = 40;
            reasons.emplace_back("金额接近");
        } else {
            continue;
        }
        // At most one month bonus, the first that applies: expected pay month 35, month after the
        // item's period 30, same month 15.
        if (!month.empty()) {
            if (item.expect_pay_period == month) {
                score += 35;
                reasons.emplace_back("符合预计付款月(上月计提本月付)");
            } else if (_nextPeriod(item.period) == month) {
                score += 30;
                reasons.emplace_back("归属期次月");
            } else if (item.period == month) {
                score += 15;
                reasons.emplace_back("归属期同月");
            }
        }
        // The general tax type names no single item type, so it earns only keyword points.
        if (!type.empty() && type != T::kTaxFee && type == item.item_type) {
            score += 40;
            reasons.push_back("类型命中" + item.typeLabel());
        } else if (const int64_t kw = _openItemKeywordScore(item.item_type, words); kw > 0) {
            score += kw;
            reasons.push_back("摘要命中" + item.typeLabel());
        }
        // An exact amount always passes; a near amount needs 60 more, e.g. 40 + 35 + 40 = 115
        // passes while 40 + 30 + 25 = 95 is dropped.
        if (score < 100) continue;
        std::string joined;
        for (const auto& r : reasons) joined += (joined.empty() ? "" : "；") + r;
        out.push_back(OpenItemMatchCandidate{item, score, joined});
    }
    // The sort is stable, so equal scores keep the order of `items`.
    std::stable_sort(out.begin(), out.end(),
                     [](const OpenItemMatchCandidate& a, const OpenItemMatchCandidate& b) { return a.score > b.score; });
    return out;
}

// ---- bank subject ----

bool LocalLedger::_isBankDetailClassId(std::string_view code) {
    const std::string c = trim(code);
    // "100201" qualifies; "1002" itself does not.
    return startsWith(c, "1002") && utf16Length(c) > 4;
}

std::optional<SubjectCodeName> LocalLedger::_mostUsedBankDetail(const std::string& taxId) {
    return mostUsedBankDetailWhere(db(), taxId, "", {});
}

std::optional<SubjectCodeName> LocalLedger::_bankDetailFromSourcePosting(const std::string& taxId,
                                                                         const std::string& postingId) {
    auto& d = db();
    const std::string id = trim(postingId);
    if (id.empty()) return std::nullopt;
    // The task's own vouchers carry its id, or its id followed by "#" and the group. The prefix
    // is compared exactly so that "%" or "_" in an id cannot reach the vouchers of other tasks.
    const std::string prefix = id + "#";
    // The exact prefix test matches "T7" and "T7#2" for id "T7" but not "T70".
    return mostUsedBankDetailWhere(d, taxId, " AND (v.posting_id = ? OR substr(v.posting_id, 1, length(?)) = ?)",
                                   {id, prefix, prefix});
}

// Tries in turn the bank detail most used by the flow's source posting, the company's only bank
// detail subject, the most used one overall, the first one listed, and finally kFallbackBank.
SubjectCodeName LocalLedger::_resolveBankSubject(const std::string& taxId, const BankFlowItem& flow) {
    if (!isBlank(flow.source_posting_id))
        if (auto s = _bankDetailFromSourcePosting(taxId, flow.source_posting_id)) return *s;
    std::vector<SubjectCodeName> candidates;
    for (const auto& s : listLocalCompanySubjects(taxId))
        if (_isBankDetailClassId(s.class_id)) candidates.push_back({s.class_id, s.displayName()});
    if (candidates.size() == 1) return candidates.front();
    if (auto used = _mostUsedBankDetail(taxId)) {
        for (const auto& c : candidates)
            if (c.class_id == used->class_id) return c;
        // The most used subject is taken even when the company's subject list does not hold it.
        return *used;
    }
    return candidates.empty() ? kFallbackBank : candidates.front();
}

// ---- automatic write-off ----

SubjectCodeName LocalLedger::_taxExpenseSubject(std::string_view type) {
    if (type == T::kStamp) return {"6403", "税金及附加-印花税"};
    if (type == T::kUrban) return {"6403", "税金及附加-城建税"};
    if (type == T::kSurcharge) return {"6403", "税金及附加-教育费附加"};
    if (type == T::kLateFee) return {"6711010", "营业外支出-税收滞纳金"};
    if (type == T::kTaxFine) return {"6711011", "营业外支出-罚款支出"};
    // Every other type, including the general and other-tax types, books to 6711.
    return {"6711", "营业外支出"};
}

SubjectCodeName LocalLedger::_taxPayableSubject(std::string_view type) {
    if (type == T::kStamp) return {"2221016", "应交税费-印花税"};
    if (type == T::kUrban) return {"2221007", "应交税费-应交城市维护建设税"};
    if (type == T::kSurcharge) return {"2221012", "应交税费-教育费附加"};
    // Called before anything is written, so an unsupported type stops _accrueTaxOpenItem with no
    // voucher and no item.
    throw LedgerError("不支持计提的税种：" + std::string(type));
}

// The unsettled items of one type due in the flow's month, the ones whose remaining the flow can
// cover first; when none are due, every unsettled item of the type.
std::vector<OpenItem> LocalLedger::_openItemsDueInFlowPeriod(const std::vector<OpenItem>& items,
                                                             const BankFlowItem& flow, const std::string& type) const {
    const std::string month = monthOf(flow.trade_date);
    std::vector<OpenItem> ofType;
    for (const auto& it : items)
        if (it.item_type == type && it.isUnsettled()) ofType.push_back(it);

    std::vector<OpenItem> due;
    // A flow without a readable month takes every unsettled item of the type.
    if (month.empty()) {
        due = ofType;
    } else {
        for (const auto& it : ofType) {
            // With no expected pay month, the due month is derived from the period: the period
            // itself for social security, the next month for the rest.
            std::string dueMonth = trim(it.expect_pay_period);
            if (dueMonth.empty()) {
                std::string p = PeriodUtil::normalize(trim(it.period));
                if (p.empty()) p = trim(it.period);
                dueMonth = isSocialSecurity(it.item_type) ? p : _nextPeriod(p);
            }
            // A flow in 2024-05 picks up an item of 2024-04 (due next month), one of 2024-05, and
            // one expected for 2024-05.
            if (dueMonth == month || it.period == month || _nextPeriod(it.period) == month) due.push_back(it);
        }
    }
    // When nothing is due that month, the payment may still settle items of the type from other
    // months.
    std::vector<OpenItem> out = due.empty() ? ofType : due;
    std::stable_sort(out.begin(), out.end(), [&](const OpenItem& a, const OpenItem& b) {
        // Items the flow can cover (within a cent) come first, then by ascending id: for a flow of
        // 300, items with 500 (id 1), 200 (id 2) and 100 (id 3) come as 2, 3, 1.
        const bool fitsA = !exceedsBy(a.remaining, flow.amount, 0.01);
        const bool fitsB = !exceedsBy(b.remaining, flow.amount, 0.01);
        if (fitsA != fitsB) return fitsA;
        return a.id < b.id;
    });
    return out;
}

namespace {

// Spreads the flow's amount over the items in order; returns what is left and the last voucher.
struct SpreadResult {
    double left = 0;
    std::optional<int64_t> lastVoucher;
};
// Takes the lesser of what is left and the item's remainder from each item in turn: 300 over items
// of 200 and 500 takes 200, then 100, and leaves 0.
template <class WriteOff>
void spreadOver(const std::vector<OpenItem>& due, SpreadResult& r, WriteOff&& writeOff) {
    for (const auto& item : due) {
        // Less than a cent left stops the spread.
        if (!(r.left > 0.009)) break;
        const double take = std::min(r.left, item.remaining);
        // An item with less than a cent remaining is passed over.
        if (!(take > 0.009)) continue;
        r.lastVoucher = writeOff(item, take);
        r.left = round2(r.left - take);
    }
}

}  // namespace

// Each write-off commits in its own transaction with linkFlow false; the flow is linked once at
// the end, either to the last write-off voucher or to the remainder voucher, which links it
// itself. Returns whether anything was booked.
bool LocalLedger::_writeOffTaxFeeFlow(const BankFlowItem& flow, const std::vector<OpenItem>& items) {
    SpreadResult r{round2(flow.amount), std::nullopt};
    if (!(r.left > 0)) return false;
    const auto writeOff = [&](const OpenItem& item, double take) {
        return writeOffBankFlow(flow, item, take, false).voucherId;
    };
    // Types are tried in kTaxSpreadOrder, so social security and income tax take the payment
    // before the other taxes.
    for (const char* type : kTaxSpreadOrder) {
        if (!(r.left > 0.009)) break;
        spreadOver(_openItemsDueInFlowPeriod(items, flow, type), r, writeOff);
    }
    if (r.left > 0.009) {
        // The remainder books to the expense subject of the general tax type, 6711.
        _postBankFlowRemainderToNonOp(flow, T::kTaxFee, r.left);
    } else if (r.lastVoucher) {
        linkFlowToVoucher(db(), flow.id, *r.lastVoucher);
    }
    // A flow whose every due item was under a cent books nothing and returns false.
    return r.lastVoucher.has_value() || r.left > 0.009;
}

bool LocalLedger::_writeOffPayrollFlow(const BankFlowItem& flow, const std::vector<OpenItem>& items) {
    SpreadResult r{round2(flow.amount), std::nullopt};
    if (!(r.left > 0)) return false;
    spreadOver(_openItemsDueInFlowPeriod(items, flow, T::kPayrollNet), r, [&](const OpenItem& item, double take) {
        return writeOffBankFlow(flow, item, take, false).voucherId;
    });
    if (r.left > 0.009) {
        // An overpayment without an accrual is debited to kWageExcess.
        _postBankFlowCustom(flow, flow.resume.empty() ? "工资多付（未计提）" : "工资多付（未计提）：" + flow.resume,
                            r.left);
    } else if (r.lastVoucher) {
        linkFlowToVoucher(db(), flow.id, *r.lastVoucher);
    }
    return r.lastVoucher.has_value() || r.left > 0.009;
}

void LocalLedger::_postBankFlowCustom(const BankFlowItem& flow, const std::string& summary, double amount) {
    const double amt = round2(amount);
    // Nothing to book below a cent.
    if (!(amt > 0.009)) return;
    const SubjectCodeName bank = _resolveBankSubject(flow.tax_id, flow);
    auto& d = db();
    sql::Transaction tx(d);
    // Checked inside the transaction, so a flow linked meanwhile is refused before any voucher is
    // written.
    requireFlowUnlinked(d, flow.id);
    const LocalVoucher v =
        writeTwoLineVoucher(d, flow.tax_id, whenForTradeDate(flow.trade_date), summary, kWageExcess, bank, amt);
    linkFlowToVoucher(d, flow.id, v.id);
    tx.commit();
}

void LocalLedger::_postBankFlowRemainderToNonOp(const BankFlowItem& flow, const std::string& type, double amount) {
    const double amt = round2(amount);
    if (!(amt > 0.009)) return;
    const SubjectCodeName bank = _resolveBankSubject(flow.tax_id, flow);
    const std::string summary = flow.resume.empty() ? "税费未明归属营业外支出" : "税费未明归属：" + flow.resume;
    auto& d = db();
    sql::Transaction tx(d);
    requireFlowUnlinked(d, flow.id);
    const LocalVoucher v = writeTwoLineVoucher(d, flow.tax_id, whenForTradeDate(flow.trade_date), summary,
                                               _taxExpenseSubject(type.empty() ? T::kOtherTax : type), bank, amt);
    linkFlowToVoucher(d, flow.id, v.id);
    tx.commit();
}

void LocalLedger::_postBankFlowToNonOpExpense(const BankFlowItem& flow, const std::string& type) {
    // The whole flow amount goes to expense.
    _postBankFlowRemainderToNonOp(flow, type, flow.amount);
}

// Writes the accrual voucher (debit expense, credit payable) and a matching open item in one
// transaction; the item's period and expected pay month are both the trade month, so
// _openItemsDueInFlowPeriod finds it for the same flow.
OpenItem LocalLedger::_accrueTaxOpenItem(const std::string& type, const std::string& flowResume,
                                         const std::string& taxId, const std::string& tradeDate, double amount) {
    auto& d = db();
    const SubjectCodeName expense = _taxExpenseSubject(type);
    const SubjectCodeName payable = _taxPayableSubject(type);
    const VoucherWhen when = whenForTradeDate(tradeDate);
    const std::string label = openItemTypeLabel(type);
    const std::string summary = "计提" + label + "：" + (flowResume.empty() ? label : flowResume);
    const double amt = round2(amount);

    sql::Transaction tx(d);
    const LocalVoucher v = writeTwoLineVoucher(d, taxId, when, summary, expense, payable, amt);
    const std::string now = nowIso();
    d.prepare(
         "INSERT INTO local_open_items (tax_id, item_type, class_id, class_name, amount, remaining, period, "
         "expect_pay_period, source_posting_id, source_voucher_id, status, counterpart, resume, created_at, "
         "updated_at) VALUES (?,?,?,?,?,?,?,?,?,?,0,'',?,?,?)")
        .bindAll(taxId, type, payable.class_id, payable.class_name, amt, amt, when.period, when.period,
                 "accrue_" + std::to_string(v.id), v.id, summary, now, now)
        .exec();
    // Read back on the same connection before commit, so lastInsertRowId is the row just inserted.
    const auto item = readOpenItem(d, d.lastInsertRowId());
    tx.commit();
    return *item;
}

void LocalLedger::_repairWriteOffData(const std::string& period, const std::string& taxId) {
    // Only the run month's own rows are touched: re-dating rows of other months would rewrite
    // recorded trade dates and accrual periods that the page lists and the ageing checks read.
    auto& d = db();
    sql::Transaction tx(d);
    std::vector<std::pair<int64_t, std::string>> dates;
    {
        // Only unlinked outgoing flows of the run month are re-dated.
        auto st = d.prepare(
            "SELECT id, trade_date FROM local_bank_flows WHERE tax_id = ? AND substr(trade_date, 1, 7) = ? "
            "AND direction = 2 AND (voucher_id IS NULL OR voucher_id < 1)");
        st.bindAll(taxId, period);
        while (st.step()) {
            const std::string date = st.text(1);
            const std::string fixed = repairedTradeDate(date, period);
            // Only the first ten units are compared: "2024-04-5" becomes "2024-04-05", while
            // "2024-04-15 10:30" is left alone. The ids are collected first so that no update runs
            // while this select is still stepping.
            if (utf16Left(date, 10) != fixed) dates.emplace_back(st.int64(0), fixed);
        }
    }
    for (const auto& [id, date] : dates)
        d.prepare("UPDATE local_bank_flows SET trade_date = ? WHERE id = ?").bindAll(date, id).exec();

    const std::string now = nowIso();
    const std::string next = _nextPeriod(period);
    // Fills a blank expected pay month the same way _openItemsDueInFlowPeriod derives it: the
    // period for social security, the next month for the rest; only open items of the run month
    // are touched.
    d.prepare(
         "UPDATE local_open_items SET expect_pay_period = CASE WHEN item_type IN ('si_company', 'si_personal') "
         "THEN ? ELSE ? END, updated_at = ? WHERE tax_id = ? AND period = ? AND status != 2 AND remaining > 0.009 "
         "AND TRIM(IFNULL(expect_pay_period, '')) = ''")
        .bindAll(period, next, now, taxId, period)
        .exec();
    tx.commit();
}

AutoWriteOffResult LocalLedger::autoWriteOffBankFlows(const std::string& period, const std::string& taxId) {
    db();
    // An unreadable or empty period runs on the default period.
    const std::string runPeriod = _normalizePeriodYm(period).value_or(_defaultPeriod());
    AutoWriteOffResult result;
    try {
        _repairWriteOffData(runPeriod, taxId);
    } catch (const std::exception&) {
        // Best effort: the matching below reads the rows as they are.
    }
    const std::vector<BankFlowItem> flows = listBankFlows(runPeriod, taxId);
    // Every open item of the company in any period, since a payment may settle an older accrual.
    std::vector<OpenItem> items = listOpenItems(taxId, true);
    // Reloaded after each flow that wrote something, so later flows see the reduced remainders.
    const auto reload = [&] { items = listOpenItems(taxId, true); };

    for (const BankFlowItem& listed : flows) {
        // Outgoing flows only; linked flows are already done.
        if (listed.direction != 2 || listed.isLinked()) continue;
        try {
            // A flow that an earlier run wrote off in part is worked on with its rest only.
            BankFlowItem flow = listed;
            const BankFlowApplied applied = _bankFlowApplied(listed);
            // Flow 1000 with 600 applied is worked on as 400; with all of it applied, the flow is
            // linked to the last surviving write-off voucher and counted.
            if (applied.amount > 0.009) {
                const double rest = round2(listed.amount - applied.amount);
                if (!(rest > 0.009)) {
                    if (applied.lastVoucherId) linkFlowToVoucher(db(), listed.id, *applied.lastVoucherId);
                    ++result.writtenOff;
                    continue;
                }
                flow.amount = rest;
            }

            const std::string type = !isBlank(flow.match_type)
                                         ? trim(flow.match_type)
                                         : _inferBankFlowMatchType(flow.resume, flow.counterpart);
            if (type == T::kTaxFee) {
                if (_writeOffTaxFeeFlow(flow, items)) {
                    reload();
                    ++result.writtenOff;
                }
                continue;
            }
            if (type == T::kPayrollNet) {
                if (_writeOffPayrollFlow(flow, items)) {
                    reload();
                    ++result.writtenOff;
                }
                continue;
            }
            // With no item due for an accruable tax, the whole rest of the flow is accrued first,
            // so the matching below finds the new item.
            if (isAccruableTax(type) && _openItemsDueInFlowPeriod(items, flow, type).empty()) {
                _accrueTaxOpenItem(type, flow.resume, taxId, flow.trade_date, flow.amount);
                reload();
            }

            std::optional<OpenItem> chosen;
            if (!type.empty()) {
                // An item of the type matching the amount within a cent wins; otherwise the first
                // due item, those the flow can cover coming first.
                const auto due = _openItemsDueInFlowPeriod(items, flow, type);
                for (const auto& it : due)
                    if (withinTolerance(it.remaining, flow.amount, 0.01)) {
                        chosen = it;
                        break;
                    }
                if (!chosen && !due.empty()) chosen = due.front();
            }
            if (!chosen) {
                const auto ranked = rankOpenItemMatches(flow, items);
                // Ranking looks across all open items of any type; it already keeps only scores of
                // 100 and up.
                if (!ranked.empty() && ranked.front().score >= 100) chosen = ranked.front().item;
            }
            if (!chosen) {
                // Fines, late fees and other taxes with nothing to match go straight to expense;
                // any other unmatched flow is left for manual work and not counted.
                if (type == T::kTaxFine || type == T::kLateFee || type == T::kOtherTax) {
                    _postBankFlowToNonOpExpense(flow, type);
                    ++result.writtenOff;
                }
                continue;
            }

            // Capped at the item's remainder only when the flow exceeds it by more than a cent:
            // flow 1200 against 1000 writes off 1000 and books 200 as a remainder; 1000.01 against
            // 1000 writes off all of it.
            const double amount = exceedsBy(flow.amount, chosen->remaining, 0.01) ? chosen->remaining : flow.amount;
            const WriteOffResult w = writeOffBankFlow(flow, *chosen, amount, false);
            const double rest = round2(flow.amount - round2(amount));
            if (rest > 0.009) {
                _postBankFlowRemainderToNonOp(flow, type.empty() ? T::kOtherTax : type, rest);
            } else {
                // Fully applied: the flow links to the write-off voucher.
                linkFlowToVoucher(db(), flow.id, w.voucherId);
            }
            reload();
            ++result.writtenOff;
        } catch (...) {
            result.failures.push_back("流水#" + std::to_string(listed.id) + ": " + shortErrorText(std::current_exception()));
            // Work committed before the failure may have changed the items.
            try {
                reload();
            } catch (const std::exception&) {
            }
        }
    }
    return result;
}

}  // namespace tavrino
