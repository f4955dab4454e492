#include "platform/desktop_file_shell.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <QCoroProcess>

#include <memory>

namespace tavrino {
namespace {

// Runs the program with its arguments as a list (no command interpreter reads them, so a file
// name cannot smuggle in a command) and waits for it.
QCoro::Task<DesktopFileShell::Outcome> runProgram(QString program, QStringList arguments) {
    DesktopFileShell::Outcome out;
    // Looked up first: a program that is not there would only be noticed when the wait for its
    // start timed out.
    const QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty()) {
        out.exitCode = -1;
        out.missingProgram = program.toStdString();
        co_return out;
    }
    auto process = std::make_unique<QProcess>();
    process->setProgram(found);
    process->setArguments(arguments);
    process->start();
    auto started = qCoro(*process).waitForStarted(5000);
    if (!co_await std::move(started)) {
        out.exitCode = -1;
        out.errorOutput = process->errorString().toStdString();
        co_return out;
    }
    auto finished = qCoro(*process).waitForFinished(-1);
    co_await std::move(finished);
    out.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    out.errorOutput = QString::fromLocal8Bit(process->readAllStandardError()).trimmed().toStdString();
    if (out.exitCode != 0 && out.errorOutput.empty()) out.errorOutput = process->errorString().toStdString();
    co_return out;
}

QString absolute(const std::string& path) { return QFileInfo(QString::fromStdString(path)).absoluteFilePath(); }

class SystemFileShell : public DesktopFileShell {
public:
    QCoro::Task<Outcome> open(std::string path) override {
#ifdef _WIN32
        // Explorer opens a file with its associated program; "cmd /c start" would also read
        // the file name as commands wherever it holds "&" or "|".
        auto task = runProgram(QStringLiteral("explorer"), {QDir::toNativeSeparators(absolute(path))});
#else
        auto task = runProgram(QStringLiteral("xdg-open"), {absolute(path)});
#endif
        co_return co_await std::move(task);
    }
    QCoro::Task<Outcome> reveal(std::string path) override {
#ifdef _WIN32
        auto task = runProgram(QStringLiteral("explorer"),
                               {QStringLiteral("/select,"), QDir::toNativeSeparators(absolute(path))});
#else
        // The freedesktop opener has no "select": it opens the folder that holds the file.
        auto task = runProgram(QStringLiteral("xdg-open"), {QFileInfo(absolute(path)).absolutePath()});
#endif
        co_return co_await std::move(task);
    }
};

}  // namespace

DesktopFileShell& DesktopFileShell::system() {
    static SystemFileShell shell;
    return shell;
}

}  // namespace tavrino
