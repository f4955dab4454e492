// GoogleTest main for the Qt test executables: offscreen platform, hermetic XDG folders (so that
// QSettings, QStandardPaths and the data-protection key never touch the real home), no proxy.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QNetworkProxy>
#include <QTemporaryDir>

// The UI tests link Qt Widgets and need a QApplication; the services tests have only Qt Core.
#if __has_include(<QApplication>)
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir sandbox;
    if (!sandbox.isValid()) return 2;
    for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = sandbox.path() + QLatin1Char('/') + QLatin1String(v);
        QDir().mkpath(dir);
        qputenv(v, dir.toLocal8Bit());
    }
    QFile::setPermissions(qEnvironmentVariable("XDG_RUNTIME_DIR"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    TestApplication app(argc, argv);
    TestApplication::setOrganizationName(QStringLiteral("TavrinoTest"));
    TestApplication::setApplicationName(QStringLiteral("tavrino_tests"));
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);

    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
