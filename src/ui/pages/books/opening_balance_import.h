#pragma once
// Opening balances of a company whose books are still empty, read from another accounting
// program's balance table by the smart-posting service. The flow itself is
// SubjectBalanceModel::importOpeningBalance (defined in opening_balance_import.cpp); this header
// offers its fixed texts and the cover the page shows while it runs.
class QWidget;

namespace tavrino {

namespace opening_import {
// Sent as the task's user request: read the table as it is and fill the company subject library.
inline constexpr const char* kInstruction =
    "初始化期初余额：这是其他财务软件导出的科目余额表（可能来自金蝶/用友/柠檬云等）。请按表格原文解析科目编码、"
    "名称与借贷余额，映射到本系统基础科目库，写入公司科目库；不要生成记账凭证。";
inline constexpr const char* kLockReason = "正在初始化期初余额，请勿切换页面";
inline constexpr const char* kFeatureName = "初始化期初余额";
inline constexpr int kPollIntervalMs = 2000;
inline constexpr int kPollLimitSeconds = 180;
}  // namespace opening_import

// A translucent cover over the whole of `page` (following its size) that swallows every pointer
// event, with a card in its centre: a small spinner and "正在导入期初余额，请勿离开本页". Hidden at first.
QWidget* makeOpeningImportOverlay(QWidget* page);

}  // namespace tavrino
