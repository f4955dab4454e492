/*
 * Prefers the application's set version, falls back to the compiled-in build version, and gives
 * none when both are blank.
 */
#include "update/local_version.h"

#include <QCoreApplication>

#include "config/build_info.h"

namespace tavrino {

std::optional<LocalVersion> applicationVersion() {
    QString v = QCoreApplication::applicationVersion().trimmed();
    if (v.isEmpty()) v = QString::fromUtf8(buildVersion()).trimmed();
    if (v.isEmpty()) return std::nullopt;
    return LocalVersion{v.toStdString(), buildNumber()};
}

}  // namespace tavrino
