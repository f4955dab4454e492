// Entry point: prepares the toolkit and the SQLite library, then shows the application root with
// the configuration this build was made with.
#include <QApplication>
#include <QStyleFactory>

#include <sqlite3.h>

#include "config/app_config.h"
#include "ui/tavrino_app.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tavrino"));
    QApplication::setApplicationName(QStringLiteral("Tavrino"));
    QApplication::setApplicationVersion(QStringLiteral(TAVRINO_VERSION));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    // Load SQLite once up front, so a broken library shows at start rather than at the first bind.
    sqlite3* probe = nullptr;
    sqlite3_open(":memory:", &probe);
    sqlite3_close(probe);

    tavrino::TavrinoApp root(tavrino::AppConfig::fromBuild(), tavrino::AppPlatform::system());
    root.window()->show();
    return app.exec();
}
