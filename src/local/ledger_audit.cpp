// Voucher audit toggle, trash, restore, purge, and the audit log.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "local/ledger_vouchers_internal.h"
#include "local/local_ledger.h"
#include "util/clock.h"
#include "util/errors.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace tavrino {
namespace {

LocalVoucher requireVoucher(sql::Database& db, int64_t id) {
    auto v = voucher_internal::readVoucherRow(db, id);
    if (!v) throw LedgerError("凭证不存在");
    return *v;
}

// A voucher counts as trashed only when both marks are set: voided and a non-empty deleted_at.
// moveVoucherToTrash writes the two together. A voided row with an empty stamp can be neither
// restored nor purged by the methods here.
bool inTrash(const LocalVoucher& v) { return v.voided && !v.deleted_at.empty(); }

// True when `file`, resolved through links and "..", names something strictly inside `root`.
bool liesInside(const fs::path& file, const fs::path& root) {
    // The error_code overloads keep resolution failures from throwing. Any failure answers false,
    // so a path that cannot be resolved is never treated as inside.
    std::error_code ec;
    const fs::path f = fs::weakly_canonical(file, ec);
    if (ec) return false;
    const fs::path r = fs::weakly_canonical(root, ec);
    // An empty root would let any file pass the component loop below, so it is refused outright.
    if (ec || r.empty()) return false;
    // Compares whole components, not characters. With root /a/b: /a/b/c.pdf passes; /a/bc/x fails
    // because "bc" differs from "b"; /a/b itself fails because nothing is left after the root.
    auto fi = f.begin();
    for (auto ri = r.begin(); ri != r.end(); ++ri, ++fi) {
        if (ri->empty()) continue;  // trailing separator of the root
        if (fi == f.end() || *fi != *ri) return false;
    }
    return fi != f.end();
}

}  // namespace

// Example: word "X", number 12 and period "2024-03" give "X-12（2024-03）", with full-width brackets
// around the period.
std::string LocalLedger::_voucherLabel(const std::string& word, int64_t number, const std::string& period) {
    return word + "-" + std::to_string(number) + "（" + period + "）";
}

// Runs on the shared connection, so a call made inside a caller's transaction commits or rolls
// back with it. Arguments are bound in column order: detailJson goes before operatorName, although
// the parameter list has them the other way round.
void LocalLedger::addAuditLog(const std::string& taxId, const std::string& action, const std::string& targetType,
                              const std::string& targetId, const std::string& summary, const std::string& operatorName,
                              const std::string& detailJson) {
    db().prepare(
            "INSERT INTO local_audit_logs (tax_id, action, target_type, target_id, summary, detail_json, operator_name, "
            "created_at) VALUES (?,?,?,?,?,?,?,?)")
        .bindAll(taxId, action, targetType, targetId, summary, detailJson, operatorName, nowIso())
        .exec();
}

std::vector<AuditLogItem> LocalLedger::listAuditLogs(int64_t limit, const std::optional<std::string>& targetType,
                                                     const std::string& taxId,
                                                     const std::optional<std::string>& targetId) {
    auto& d = db();
    std::string where;
    std::vector<std::string> args;
    // A filter is added only when its trimmed value is non-blank, so an empty taxId lists the logs
    // of every tax id. Values are collected in the order their placeholders appear.
    auto add = [&](const char* cond, const std::optional<std::string>& value) {
        const std::string v = trim(value.value_or(""));
        if (v.empty()) return;
        where += where.empty() ? " WHERE " : " AND ";
        where += cond;
        args.push_back(v);
    };
    add("tax_id = ?", taxId);
    add("target_type = ?", targetType);
    add("target_id = ?", targetId);
    auto st = d.prepare("SELECT action, target_type, target_id, summary, operator_name, created_at FROM local_audit_logs" +
                        where + " ORDER BY created_at DESC, id DESC LIMIT ?");
    int i = 0;
    // Placeholders are 1-based. The filter values come first, in the order they were added, and
    // the limit is always the last placeholder.
    for (const auto& a : args) st.bind(++i, a);
    // A limit below 1 lists nothing (SQLite would read a negative limit as no limit).
    st.bind(++i, std::max<int64_t>(limit, 0));
    std::vector<AuditLogItem> out;
    // Rows come newest first; id breaks ties between rows stamped with the same time.
    while (st.step())
        out.push_back(AuditLogItem{st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.text(5)});
    return out;
}

// Any status other than 1 is logged as an unaudit.
void LocalLedger::setVoucherAudit(int64_t voucherId, int64_t auditStatus, const std::string& operatorName) {
    auto& d = db();
    // Each voucher writer here reads the voucher and its month under the write lock, so that a
    // change from another window between the check and the write cannot slip through.
    sql::Transaction tx(d);
    // A missing voucher throws before commit, so nothing is written.
    const LocalVoucher v = requireVoucher(d, voucherId);
    const int64_t old = v.audit_status;
    // The UPDATE runs even when the status is unchanged, but a log row is written only on a real
    // change. Example: going from 0 to 1 logs the audit action with detail {"from":0,"to":1}.
    d.prepare("UPDATE local_vouchers SET audit_status = ? WHERE id = ?").bindAll(auditStatus, voucherId).exec();
    if (auditStatus != old) {
        const bool on = auditStatus == 1;
        const std::string detail = "{\"from\":" + std::to_string(old) + ",\"to\":" + std::to_string(auditStatus) + "}";
        addAuditLog(v.tax_id, on ? audit_action::kVoucherAudit : audit_action::kVoucherUnaudit, audit_target::kVoucher,
                    std::to_string(voucherId),
                    std::string(on ? "审核" : "反审核") + " " + _voucherLabel(v.voucher_word, v.voucher_no, v.period),
                    operatorName, detail);
    }
    tx.commit();
}

void LocalLedger::moveVoucherToTrash(int64_t voucherId, const std::string& operatorName) {
    auto& d = db();
    // Declared outside the block so the period is still at hand for the refresh after the
    // transaction has closed.
    LocalVoucher v;
    {
        sql::Transaction tx(d);
        v = requireVoucher(d, voucherId);
        // Checks run in a fixed order: already trashed, then still audited, then closed month.
        // Each one throws before anything is written.
        if (v.voided) throw LedgerError("凭证已在回收站");
        if (v.audit_status == 1) throw LedgerError("已审核凭证请先反审核，再移入回收站");
        _assertPeriodOpenIn(d, v.tax_id, v.period);
        // Sets both marks that inTrash tests, with the current time as the deletion stamp.
        d.prepare("UPDATE local_vouchers SET voided = 1, deleted_at = ? WHERE id = ?").bindAll(nowIso(), voucherId).exec();
        addAuditLog(v.tax_id, audit_action::kVoucherTrash, audit_target::kVoucher, std::to_string(voucherId),
                    "移入回收站 " + _voucherLabel(v.voucher_word, v.voucher_no, v.period), operatorName);
        tx.commit();
    }
    // Runs only after a successful commit; any throw above skips the refresh.
    refreshWorkbenchTodos(v.period);
}

void LocalLedger::restoreVoucherFromTrash(int64_t voucherId, const std::string& operatorName) {
    auto& d = db();
    LocalVoucher v;
    {
        sql::Transaction tx(d);
        v = requireVoucher(d, voucherId);
        if (!inTrash(v)) throw LedgerError("凭证不在回收站");
        _assertPeriodOpenIn(d, v.tax_id, v.period);
        // Clears both trash marks, so the voucher no longer passes inTrash. Like trashing, this is
        // refused when the month is closed.
        d.prepare("UPDATE local_vouchers SET voided = 0, deleted_at = '' WHERE id = ?").bind(1, voucherId).exec();
        addAuditLog(v.tax_id, audit_action::kVoucherRestore, audit_target::kVoucher, std::to_string(voucherId),
                    "从回收站恢复 " + _voucherLabel(v.voucher_word, v.voucher_no, v.period), operatorName);
        tx.commit();
    }
    refreshWorkbenchTodos(v.period);
}

void LocalLedger::permanentlyDeleteVoucher(int64_t voucherId, const std::string& operatorName) {
    auto& d = db();
    LocalVoucher v;
    {
        sql::Transaction tx(d);
        v = requireVoucher(d, voucherId);
        // Only a voucher that is already in the trash can be purged. Unlike trash and restore,
        // this step does not check whether the month is open.
        if (!inTrash(v)) throw LedgerError("请先移入回收站，再彻底删除");
        // The entry lines are deleted together with their voucher in the same transaction.
        d.prepare("DELETE FROM local_voucher_entries WHERE voucher_id = ?").bind(1, voucherId).exec();
        d.prepare("DELETE FROM local_vouchers WHERE id = ?").bind(1, voucherId).exec();
        // The posting task's link is cleared only while it still points at this voucher, so a task
        // that has since been linked to another voucher keeps that link.
        if (!v.posting_id.empty())
            d.prepare("UPDATE local_posting_tasks SET local_voucher_id = NULL WHERE posting_id = ? AND local_voucher_id = ?")
                .bindAll(v.posting_id, voucherId)
                .exec();
        // No flow or open item is left pointing at a voucher that is gone.
        _undoWriteOffsOfVoucher(d, voucherId);
        addAuditLog(v.tax_id, audit_action::kVoucherPurge, audit_target::kVoucher, std::to_string(voucherId),
                    "彻底删除 " + _voucherLabel(v.voucher_word, v.voucher_no, v.period), operatorName);
        tx.commit();
    }
    // File cleanup happens after the commit and outside it, so a failure here cannot undo the
    // purge.
    if (isBlank(v.attachment_path)) return;
    // The source document may be shared by the other vouchers of its posting task; and a path
    // from a row is deleted only inside the owner's own attachments folder.
    try {
        // The purged row is already gone, so any count above zero means another voucher still uses
        // the same attachment, and the file is kept.
        auto st = d.prepare("SELECT COUNT(*) FROM local_vouchers WHERE attachment_path = ?");
        st.bind(1, v.attachment_path);
        if (st.step() && st.int64(0) > 0) return;
        const fs::path file(v.attachment_path);
        const fs::path root = fs::path(supportDir_) / attachmentsDirNameForUid(ownerUid_);
        // The stored path must resolve to somewhere strictly inside this owner's attachments
        // folder under supportDir_; anything else is left alone.
        if (!liesInside(file, root)) return;
        std::error_code ec;
        // Directories and missing paths fail the regular-file test. The error_code overloads turn
        // failures into no-ops instead of exceptions.
        if (fs::is_regular_file(fs::weakly_canonical(file, ec), ec)) fs::remove(fs::weakly_canonical(file, ec), ec);
    } catch (const std::exception&) {
        // The purge itself is done; a file left behind is harmless.
    }
}

}  // namespace tavrino
