/*
 * Maps stored audit action ids to the Chinese labels shown to users.
 */
#include "models/audit_log.h"

#include <string_view>
#include <utility>

namespace tavrino {

std::string AuditLogItem::actionLabel() const {
    // The table covers all sixteen ids in audit_action. The search is linear, and an unknown
    // action is returned unchanged as its id.
    static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
        {"voucher_create", "新增凭证"},   {"voucher_update", "修改凭证"},   {"voucher_audit", "审核凭证"},
        {"voucher_unaudit", "反审核凭证"}, {"voucher_trash", "移入回收站"}, {"voucher_restore", "恢复凭证"},
        {"voucher_purge", "彻底删除"},    {"asset_depreciation", "计提折旧"}, {"asset_create", "新增资产"},
        {"asset_update", "修改资产"},     {"asset_delete", "删除资产"},    {"asset_status", "资产状态变更"},
        {"bank_flow_writeoff", "流水核销"}, {"bank_receipt_archive", "归档银行回单"},
        {"bank_receipt_update", "修改银行回单"}, {"bank_receipt_delete", "删除银行回单"},
    };
    for (const auto& [id, label] : kLabels)
        if (action == id) return std::string(label);
    return action;
}

}  // namespace tavrino
