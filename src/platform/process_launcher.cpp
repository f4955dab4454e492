/*
 * Implements ProcessLauncher for the real machine. startDetached converts each argument to a
 * QString, builds a QStringList and passes it to QProcess::startDetached; exitApplication calls
 * QCoreApplication::exit. system() hands out one function-local static instance for the whole run.
 */
#include "platform/process_launcher.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

namespace tavrino {
namespace {

class SystemLauncher : public ProcessLauncher {
public:
    bool startDetached(const std::string& program, const std::vector<std::string>& arguments) override {
        QStringList args;
        for (const auto& a : arguments) args << QString::fromStdString(a);
        return QProcess::startDetached(QString::fromStdString(program), args);
    }
    void exitApplication(int code) override { QCoreApplication::exit(code); }
};

}  // namespace

ProcessLauncher& ProcessLauncher::system() {
    static SystemLauncher launcher;
    return launcher;
}

}  // namespace tavrino
