#pragma once
// Audit log rows.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrino {

// Action ids and target types written into local_audit_logs.
namespace audit_action {
inline constexpr const char* kVoucherCreate = "voucher_create";
inline constexpr const char* kVoucherUpdate = "voucher_update";
inline constexpr const char* kVoucherAudit = "voucher_audit";
inline constexpr const char* kVoucherUnaudit = "voucher_unaudit";
inline constexpr const char* kVoucherTrash = "voucher_trash";
inline constexpr const char* kVoucherRestore = "voucher_restore";
inline constexpr const char* kVoucherPurge = "voucher_purge";
inline constexpr const char* kAssetDepreciation = "asset_depreciation";
inline constexpr const char* kAssetCreate = "asset_create";
inline constexpr const char* kAssetUpdate = "asset_update";
inline constexpr const char* kAssetDelete = "asset_delete";
inline constexpr const char* kAssetStatus = "asset_status";
inline constexpr const char* kBankFlowWriteoff = "bank_flow_writeoff";
inline constexpr const char* kBankReceiptArchive = "bank_receipt_archive";
inline constexpr const char* kBankReceiptUpdate = "bank_receipt_update";
inline constexpr const char* kBankReceiptDelete = "bank_receipt_delete";
}  // namespace audit_action

namespace audit_target {
inline constexpr const char* kVoucher = "voucher";
inline constexpr const char* kFixedAsset = "fixed_asset";
inline constexpr const char* kOpenItem = "open_item";
inline constexpr const char* kBankReceipt = "bank_receipt";
}  // namespace audit_target

// One audit row as shown to users (id, tax_id and detail_json are not part of it).
struct AuditLogItem {
    std::string action;
    std::string target_type;
    std::string target_id;
    std::string summary;
    std::string operator_name;
    std::string created_at;

    // Chinese label of every action the ledger writes; an action of no label (a file written by
    // a later build) shows its id.
    std::string actionLabel() const;
};

}  // namespace tavrino
