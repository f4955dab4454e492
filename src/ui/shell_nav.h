#pragma once
// The shell's navigation table: the sidebar's fourteen entries with their titles and icons, the
// title of any navigation key, and the texts of the profile footer.
#include <QString>

#include <optional>
#include <vector>

#include "widgets/mac_icons.h"

namespace tavrino {

struct UserInfo;

struct MacNavItem {
    QString key;
    QString title;
    MacGlyph icon;
};

namespace nav_key {
inline const QString kWorkbench = QStringLiteral("workbench");
inline const QString kProfile = QStringLiteral("profile");
}  // namespace nav_key

// The sidebar entries, in their order.
const std::vector<MacNavItem>& shellNavItems();
// The title-bar text of a key: the entry's title, "个人中心" for the profile, empty otherwise.
QString shellTitleFor(const QString& key);
// Whether the key names a page of the shell (the sidebar entries and the profile).
bool isShellKey(const QString& key);

// Footer: the first non-empty of nickname, phone and e-mail (trimmed), else "个人中心".
QString profileDisplayName(const std::optional<UserInfo>& user);
// Footer's second line: "离线模式" when offline, else "个人中心".
QString profileSecondLine(bool offline);

}  // namespace tavrino
