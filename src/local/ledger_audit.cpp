// Voucher audit toggle, trash, restore, purge, and the audit log.
#include <algorithm>

#include "local/ledger_vouchers_internal.h"
#include "local/local_ledger.h"
#include "util/clock.h"
#include "util/errors.h"
#include "util/text.h"

namespace tavrino {

std::string LocalLedger::_voucherLabel(const std::string& word, int64_t number, const std::string& period) {
    return word + "-" + std::to_string(number) + "（" + period + "）";
}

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
    for (const auto& a : args) st.bind(++i, a);
    // A limit below 1 lists nothing (SQLite would read a negative limit as no limit).
    st.bind(++i, std::max<int64_t>(limit, 0));
    std::vector<AuditLogItem> out;
    while (st.step())
        out.push_back(AuditLogItem{st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.text(5)});
    return out;
}

}  // namespace tavrino
