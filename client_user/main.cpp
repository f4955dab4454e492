// Entry point: prepares the toolkit and the SQLite library, then shows the application root with
// the configuration this build was made with.
#include <QApplication>
#include <QStyleFactory>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

    // A loopback service address may be given at run time (trying the program with the stand-in).
    std::vector<std::string> args;
    for (const QString& a : QApplication::arguments().mid(1)) args.push_back(a.toStdString());
    std::string problem;
    const tavrino::AppConfig config = tavrino::AppConfig::fromRunTime(args, std::getenv("TAVRINO_SERVICE_URL"), problem);
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 2;
    }

    tavrino::TavrinoApp root(config, tavrino::AppPlatform::system());
    root.window()->show();
    return app.exec();
}
