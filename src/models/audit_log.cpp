#include "models/audit_log.h"

#include <string_view>
#include <utility>

namespace tavrino {

std::string AuditLogItem::actionLabel() const {
    static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
        {"voucher_create", "新增凭证"},   {"voucher_update", "修改凭证"},   {"voucher_audit", "审核凭证"},
        {"voucher_unaudit", "反审核凭证"}, {"voucher_trash", "移入回收站"}, {"voucher_restore", "恢复凭证"},
        {"voucher_purge", "彻底删除"},
    };
    for (const auto& [id, label] : kLabels)
        if (action == id) return std::string(label);
    return action;
}

}  // namespace tavrino
