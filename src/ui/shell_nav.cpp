/*
 * Holds the shell's fixed navigation table and the lookups built on it. The table is built once on
 * first use and returned by reference. Title lookup scans it in order, with the profile key
 * handled separately because it has no sidebar entry, and isShellKey is derived from that lookup.
 * The profile footer texts come from the optional signed-in user and the offline flag.
 */
#include "ui/shell_nav.h"

#include "auth/user_info.h"
#include "util/text.h"

namespace tavrino {

const std::vector<MacNavItem>& shellNavItems() {
    // A function-local static, so it is built once, on the first call, and the returned reference
    // stays valid for the rest of the program.
    static const std::vector<MacNavItem> items = {
        {QStringLiteral("workbench"), QStringLiteral("工作概览"), MacGlyph::grid},
        {QStringLiteral("companies"), QStringLiteral("企业管理"), MacGlyph::building},
        {QStringLiteral("posting"), QStringLiteral("智能分录"), MacGlyph::document},
        {QStringLiteral("vouchers"), QStringLiteral("凭证管理"), MacGlyph::bulletList},
        {QStringLiteral("assets"), QStringLiteral("资产管理"), MacGlyph::cube},
        {QStringLiteral("month_close"), QStringLiteral("结转结账"), MacGlyph::calendar},
        {QStringLiteral("subject_balance"), QStringLiteral("科目余额"), MacGlyph::table},
        {QStringLiteral("ledger_books"), QStringLiteral("账簿查询"), MacGlyph::book},
        {QStringLiteral("reports"), QStringLiteral("财务报表"), MacGlyph::barChart},
        {QStringLiteral("bank_flow"), QStringLiteral("银行流水"), MacGlyph::creditCard},
        {QStringLiteral("bank_receipts"), QStringLiteral("银行回单"), MacGlyph::richDocument},
        {QStringLiteral("invoices"), QStringLiteral("智能开票"), MacGlyph::clipboard},
        {QStringLiteral("declare"), QStringLiteral("智能申报"), MacGlyph::paperPlane},
        {QStringLiteral("settings"), QStringLiteral("系统设置"), MacGlyph::gear},
    };
    return items;
}

QString shellTitleFor(const QString& key) {
    // The profile has no sidebar entry, so it is matched before the table scan.
    if (key == nav_key::kProfile) return QStringLiteral("个人中心");
    for (const MacNavItem& item : shellNavItems())
        if (item.key == key) return item.title;
    return {};
}

// A key is a shell key exactly when a title is found for it; every table entry has a non-empty
// title.
bool isShellKey(const QString& key) { return key == nav_key::kProfile || !shellTitleFor(key).isEmpty(); }

QString profileDisplayName(const std::optional<UserInfo>& user) {
    if (user) {
        // Fields are tried in order, nickname, phone, e-mail, and one made only of whitespace is
        // skipped: with a nickname of spaces, an empty phone and an e-mail, the trimmed e-mail is
        // shown.
        for (const std::string* s : {&user->nickname, &user->phone, &user->email}) {
            const std::string t = trim(*s);
            if (!t.empty()) return QString::fromStdString(t);
        }
    }
    return QStringLiteral("个人中心");
}

QString profileSecondLine(bool offline) { return offline ? QStringLiteral("离线模式") : QStringLiteral("个人中心"); }

}  // namespace tavrino
