// Vouchers: reading, numbering, manual vouchers, edits and the system-voucher writer.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "local/ledger_vouchers_internal.h"
#include "local/local_ledger.h"
#include "util/clock.h"
#include "util/errors.h"
#include "util/json.h"
#include "util/number_text.h"
#include "util/text.h"

namespace tavrino {
namespace {

// WHERE clause of a voucher query with its bound values, in order.
struct VoucherFilter {
    std::string where;
    std::vector<std::string> args;

    void add(std::string cond) {
        where += where.empty() ? " WHERE " : " AND ";
        where += cond;
    }
    void addKeyword(const std::optional<std::string>& keyword) {
        const std::string kw = trim(keyword.value_or(""));
        if (kw.empty()) return;
        // The keyword is matched literally: %, _ and \ typed by the user are not wildcards.
        add("(resume LIKE ? ESCAPE '\\' OR date_record LIKE ? ESCAPE '\\' OR posting_id LIKE ? ESCAPE '\\' "
            "OR period LIKE ? ESCAPE '\\' OR CAST(voucher_no AS TEXT) LIKE ? ESCAPE '\\' "
            "OR (voucher_word || '-' || voucher_no) LIKE ? ESCAPE '\\')");
        const std::string pattern = "%" + escapeLike(kw) + "%";
        for (int i = 0; i < 6; ++i) args.push_back(pattern);
    }
    void bind(sql::Statement& st) const {
        int i = 0;
        for (const auto& a : args) st.bind(++i, a);
    }
};

// Reads the vouchers matching `filter` in `order`, then all their lines with one more query.
std::vector<LocalVoucher> loadVouchers(sql::Database& db, const VoucherFilter& filter, const char* order) {
    std::vector<LocalVoucher> out;
    {
        auto st = db.prepare(std::string("SELECT ") + LocalVoucher::kColumns + " FROM local_vouchers" +
                             filter.where + " ORDER BY " + order);
        filter.bind(st);
        while (st.step()) out.push_back(LocalVoucher::fromRow(st));
    }
    if (out.empty()) return out;
    std::unordered_map<int64_t, size_t> byId;
    byId.reserve(out.size());
    for (size_t i = 0; i < out.size(); ++i) byId.emplace(out[i].id, i);

    // Lines come through the voucher-id index, each voucher's in id order; sorting them by line
    // number here is cheaper than an ORDER BY over every line of the company.
    auto st = db.prepare(std::string("SELECT voucher_id, ") + LocalVoucherEntry::kColumns +
                         " FROM local_voucher_entries WHERE voucher_id IN (SELECT id FROM local_vouchers" +
                         filter.where + ")");
    filter.bind(st);
    while (st.step()) {
        const int64_t vid = st.int64(0);
        const auto it = byId.find(vid);
        if (it == byId.end()) continue;
        out[it->second].entries.push_back(LocalVoucherEntry::fromRow(st, vid, 1));
    }
    const auto byLine = [](const LocalVoucherEntry& a, const LocalVoucherEntry& b) {
        return a.line_no != b.line_no ? a.line_no < b.line_no : a.id < b.id;
    };
    for (auto& v : out)
        if (!std::is_sorted(v.entries.begin(), v.entries.end(), byLine))
            std::sort(v.entries.begin(), v.entries.end(), byLine);
    return out;
}

// Audit-detail form of lines: {"class_id","class_name","side","amount"} each.
Json entriesJson(const std::vector<LocalVoucherEntry>& lines) {
    Json arr = Json::array();
    for (const auto& e : lines) {
        Json o = Json::object();
        o["class_id"] = e.class_id;
        o["class_name"] = e.class_name;
        o["side"] = e.class_side;
        o["amount"] = e.amount;
        arr.push_back(std::move(o));
    }
    return arr;
}

// "YYYY-MM-DD" naming a real calendar day.
bool isIsoDate(const std::string& d) {
    if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
    const std::string y = d.substr(0, 4), m = d.substr(5, 2), day = d.substr(8, 2);
    if (!isAsciiDigits(y) || !isAsciiDigits(m) || !isAsciiDigits(day)) return false;
    const int year = std::stoi(y), month = std::stoi(m), dd = std::stoi(day);
    if (month < 1 || month > 12) return false;
    return dd >= 1 && dd <= PeriodUtil::daysInMonth(year, month);
}

void requireTwoLines(const std::vector<LocalVoucherEntry>& entries) {
    if (entries.size() < 2) throw LedgerError("至少需要两行分录");
}

void insertLines(sql::Database& db, LocalVoucher& v) {
    auto& st = db.cached(
        "INSERT INTO local_voucher_entries (voucher_id, tax_id, line_no, class_id, class_name, class_side, amount, resume) "
        "VALUES (?,?,?,?,?,?,?,?)");
    int64_t lineNo = 0;
    for (auto& e : v.entries) {
        e.voucher_id = v.id;
        e.tax_id = v.tax_id;
        e.line_no = ++lineNo;
        st.reset();
        st.bindAll(e.voucher_id, e.tax_id, e.line_no, e.class_id, e.class_name, e.class_side, e.amount, e.resume);
        st.exec();
        e.id = db.lastInsertRowId();
    }
}

}  // namespace

namespace voucher_internal {

std::optional<LocalVoucher> readVoucherRow(sql::Database& db, int64_t id) {
    auto st = db.prepare(std::string("SELECT ") + LocalVoucher::kColumns + " FROM local_vouchers WHERE id = ? LIMIT 1");
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    return LocalVoucher::fromRow(st);
}

}  // namespace voucher_internal

std::vector<LocalVoucher> LocalLedger::_buildListVouchers(const std::string& taxId, const std::optional<std::string>& period,
                                                    const std::optional<std::vector<std::string>>& periods,
                                                    const std::optional<std::string>& keyword) {
    auto& d = db();
    VoucherFilter f;
    f.add("tax_id = ?");
    f.args.push_back(taxId);
    f.add("voided = 0");
    const std::string p = trim(period.value_or(""));
    if (!p.empty()) {
        f.add("period = ?");
        f.args.push_back(p);
    } else if (periods && !periods->empty()) {
        std::string in = "period IN (";
        for (size_t i = 0; i < periods->size(); ++i) {
            in += i ? ",?" : "?";
            f.args.push_back(trim((*periods)[i]));
        }
        f.add(in + ")");
    }
    f.addKeyword(keyword);
    return loadVouchers(d, f, "period DESC, voucher_no DESC, id DESC");
}

std::vector<LocalVoucher> LocalLedger::listTrashedVouchers(const std::string& taxId,
                                                           const std::optional<std::string>& keyword) {
    auto& d = db();
    VoucherFilter f;
    f.add("tax_id = ?");
    f.args.push_back(taxId);
    f.add("voided = 1");
    f.add("deleted_at != ''");
    f.addKeyword(keyword);
    return loadVouchers(d, f, "deleted_at DESC, id DESC");
}

std::optional<LocalVoucher> LocalLedger::getVoucherById(int64_t id) {
    auto v = voucher_internal::readVoucherRow(db(), id);
    if (v) v->entries = listVoucherEntries(v->id);
    return v;
}

std::vector<LocalVoucherEntry> LocalLedger::listVoucherEntries(int64_t voucherId) {
    auto& d = db();
    auto st = d.prepare(std::string("SELECT ") + LocalVoucherEntry::kColumns +
                        " FROM local_voucher_entries WHERE voucher_id = ? ORDER BY line_no ASC, id ASC");
    st.bind(1, voucherId);
    std::vector<LocalVoucherEntry> out;
    while (st.step()) out.push_back(LocalVoucherEntry::fromRow(st, voucherId));
    return out;
}

// ---- writing ----

std::vector<LocalVoucherEntry> LocalLedger::orderDebitThenCredit(const std::vector<LocalVoucherEntry>& entries) {
    std::vector<LocalVoucherEntry> out;
    out.reserve(entries.size());
    for (const auto& e : entries)
        if (e.class_side == 0) out.push_back(e);
    for (const auto& e : entries)
        if (e.class_side != 0) out.push_back(e);
    int64_t n = 0;
    for (auto& e : out) e.line_no = ++n;
    return out;
}

void LocalLedger::_assertBalanced(const std::vector<LocalVoucherEntry>& entries) {
    double debit = 0, credit = 0;
    for (const auto& e : entries) (e.class_side == 0 ? debit : credit) += parseAmount(e.amount);
    const double diff = debit - credit;
    if (std::abs(diff) > 0.005)
        throw LedgerError("借贷不平衡：借 " + formatShortest(debit) + " / 贷 " + formatShortest(credit));
}

void LocalLedger::_assertVoucherLines(const std::vector<LocalVoucherEntry>& entries) {
    bool debit = false, credit = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        const std::string line = "第 " + std::to_string(i + 1) + " 行";
        if (trim(e.class_id).empty()) throw LedgerError(line + "缺少科目");
        const std::string shown = trim(e.amount);
        if (shown.empty()) throw LedgerError(line + "缺少金额");
        const auto amount = parseAmountText(shown);
        if (!amount) {
            // Only the head of a long text is echoed back.
            const std::string head = utf16Length(shown) > 24 ? utf16Left(shown, 24) + "…" : shown;
            throw LedgerError(line + "金额「" + head + "」不是有效数字");
        }
        if (!withinAmountBound(*amount)) throw LedgerError(line + "金额超出上限（须小于 1 万亿元）");
        (e.class_side == 0 ? debit : credit) = true;
    }
    if (!debit || !credit) throw LedgerError("凭证须至少有一行借方和一行贷方");
    _assertBalanced(entries);
}

void LocalLedger::_assertPeriodOpen(const std::string& taxId, const std::string& period) {
    _assertPeriodOpenIn(db(), taxId, period);
}

void LocalLedger::_assertPeriodOpenIn(sql::Database& db, const std::string& taxId, const std::string& period) {
    if (_periodCloseIn(db, taxId, period).closed) throw LedgerError("期间 " + period + " 已结账，不可增改凭证");
}

int64_t LocalLedger::_nextVoucherNo(sql::Database& db, const std::string& taxId, const std::string& period) {
    auto st = db.prepare(
        "SELECT IFNULL(MAX(voucher_no), 0) AS m FROM local_vouchers WHERE tax_id = ? AND period = ? AND voucher_word = ?");
    st.bindAll(taxId, period, std::string("记"));
    return (st.step() ? st.int64(0) : 0) + 1;
}

void LocalLedger::_writeVoucherInTransaction(sql::Database& db, LocalVoucher& v, bool intoClosedPeriod) {
    if (!db.inTransaction()) throw StateError("凭证须在事务中写入");
    // Checked under the write lock, so that no other writer closes the month in between.
    _assertVoucherLines(v.entries);
    if (!intoClosedPeriod) _assertPeriodOpenIn(db, v.tax_id, v.period);
    v.voucher_word = "记";
    v.voucher_no = _nextVoucherNo(db, v.tax_id, v.period);
    v.voided = false;
    v.deleted_at.clear();
    db.cached(
          "INSERT INTO local_vouchers (tax_id, period, voucher_word, voucher_no, date_record, resume, posting_id, "
          "audit_status, voided, created_at, attachment_path, attachment_name) VALUES (?,?,?,?,?,?,?,?,0,?,?,?)")
        .bindAll(v.tax_id, v.period, v.voucher_word, v.voucher_no, v.date_record, v.resume, v.posting_id,
                 v.audit_status, nowIso(), v.attachment_path, v.attachment_name)
        .exec();
    v.id = db.lastInsertRowId();
    insertLines(db, v);
}

int64_t LocalLedger::_insertManualVoucherInTransaction(sql::Database& db, const std::string& taxId,
                                                       const std::string& period, const std::string& dateRecord,
                                                       const std::string& resume,
                                                       const std::vector<LocalVoucherEntry>& entries,
                                                       int64_t auditStatus, bool intoClosedPeriod) {
    LocalVoucher v;
    v.tax_id = taxId;
    v.period = period;
    v.date_record = dateRecord;
    v.resume = resume;
    v.audit_status = auditStatus;
    v.entries = orderDebitThenCredit(entries);
    _writeVoucherInTransaction(db, v, intoClosedPeriod);
    return v.id;
}

int64_t LocalLedger::_insertManualVoucher(const std::string& taxId, const std::string& period,
                                          const std::string& dateRecord, const std::string& resume,
                                          const std::vector<LocalVoucherEntry>& entries, int64_t auditStatus) {
    auto& d = db();
    sql::Transaction tx(d);
    const int64_t id = _insertManualVoucherInTransaction(d, taxId, period, dateRecord, resume, entries, auditStatus);
    tx.commit();
    return id;
}

int64_t LocalLedger::createManualVoucher(const std::string& taxId, const std::string& period, const std::string& date,
                                         const std::string& summary, const std::vector<LocalVoucherEntry>& entries,
                                         const std::string& operatorName) {
    auto& d = db();
    requireTwoLines(entries);
    LocalVoucher v;
    v.entries = orderDebitThenCredit(entries);
    _assertVoucherLines(v.entries);
    v.tax_id = taxId;
    v.period = _normalizePeriodYm(period).value_or(_defaultPeriod());
    v.date_record = _dateForAccountingPeriod(date, v.period);
    v.resume = summary;
    for (auto& e : v.entries)
        if (e.resume.empty()) e.resume = summary;

    Json detail = Json::object();
    detail["date_record"] = v.date_record;
    detail["resume"] = summary;
    detail["entries"] = entriesJson(v.entries);

    // The audit row commits with the voucher: a failure leaves neither behind, so the user
    // who is told the save failed does not end up with the voucher twice. The month is checked
    // open inside the transaction (by the writer).
    sql::Transaction tx(d);
    _writeVoucherInTransaction(d, v);
    addAuditLog(taxId, audit_action::kVoucherCreate, audit_target::kVoucher, std::to_string(v.id),
                "新增 " + _voucherLabel(v.voucher_word, v.voucher_no, v.period), operatorName, dumpCompact(detail));
    tx.commit();
    return v.id;
}

void LocalLedger::updateVoucher(int64_t voucherId, const std::string& date, const std::string& summary,
                                const std::vector<LocalVoucherEntry>& entries, const std::string& operatorName) {
    auto& d = db();
    requireTwoLines(entries);
    std::vector<LocalVoucherEntry> lines = orderDebitThenCredit(entries);
    _assertVoucherLines(lines);
    // The voucher and its month are read under the write lock: a close or an audit from
    // another window between the check and the write would otherwise be overwritten.
    sql::Transaction tx(d);
    const auto stored = voucher_internal::readVoucherRow(d, voucherId);
    if (!stored) throw LedgerError("凭证不存在");
    if (stored->voided) throw LedgerError("已作废凭证不可修改");
    if (stored->audit_status == 1) throw LedgerError("已审核凭证请先反审核再修改");
    _assertPeriodOpenIn(d, stored->tax_id, stored->period);
    const std::string trimmedDate = trim(date);
    if (!isIsoDate(trimmedDate)) throw LedgerError("凭证日期格式应为 YYYY-MM-DD");
    // The date is kept inside the voucher's own period, as creation does.
    const std::string newDate =
        _normalizePeriodYm(stored->period) ? _dateForAccountingPeriod(trimmedDate, stored->period) : trimmedDate;
    const std::string newSummary = trim(summary);
    for (auto& e : lines)
        if (e.resume.empty()) e.resume = newSummary;

    Json before = Json::object();
    before["date_record"] = stored->date_record;
    before["resume"] = stored->resume;
    before["entries"] = entriesJson(listVoucherEntries(voucherId));
    Json after = Json::object();
    after["date_record"] = newDate;
    after["resume"] = newSummary;
    after["entries"] = entriesJson(lines);
    Json detail = Json::object();
    detail["before"] = std::move(before);
    detail["after"] = std::move(after);

    d.prepare("UPDATE local_vouchers SET date_record = ?, resume = ? WHERE id = ?").bindAll(newDate, newSummary, voucherId).exec();
    d.prepare("DELETE FROM local_voucher_entries WHERE voucher_id = ?").bind(1, voucherId).exec();
    LocalVoucher v = *stored;
    v.entries = std::move(lines);
    insertLines(d, v);
    addAuditLog(stored->tax_id, audit_action::kVoucherUpdate, audit_target::kVoucher, std::to_string(voucherId),
                "修改 " + _voucherLabel(stored->voucher_word, stored->voucher_no, stored->period), operatorName,
                dumpCompact(detail));
    tx.commit();
}

}  // namespace tavrino
