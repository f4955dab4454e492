#pragma once
// This machine's opener path with an "xdg-open" of ours first on PATH, for as long as the object
// lives: a folder is opened (and recorded), a file fails the way a desktop without a viewer does,
// with lines of English on the error stream and exit status 3. Also a capture of what the
// program logs meanwhile.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/temp_dir.h"

namespace tavrino::test {

class StubOpener {
public:
    // foldersFail: a folder fails as a file does (the desktop can show nothing at all).
    explicit StubOpener(bool foldersFail = false) : path_(qgetenv("PATH")) {
        const std::filesystem::path script = bin_ / "xdg-open";
        {
            std::ofstream out(script);
            out << "#!/bin/sh\n"
                   "if [ -d \"$1\" ]; then printf '%s\\n' \"$1\" >> '"
                << shown().string() << "'; " << (foldersFail ? "exit 3" : "exit 0")
                << "; fi\n"
                   "i=0\n"
                   "while [ $i -lt 16 ]; do echo \"/usr/bin/xdg-open: 882: x-www-browser: not found\" >&2; "
                   "i=$((i+1)); done\n"
                   "echo \"$1\" >&2\n"
                   "exit 3\n";
        }
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        qputenv("PATH", QByteArray::fromStdString(bin_.str() + ":/usr/bin:/bin"));
    }
    ~StubOpener() { qputenv("PATH", path_); }
    StubOpener(const StubOpener&) = delete;
    StubOpener& operator=(const StubOpener&) = delete;

    // The folders opened so far, one a line.
    std::string foldersShown() const {
        std::ifstream in(shown());
        return {std::istreambuf_iterator<char>(in), {}};
    }

private:
    std::filesystem::path shown() const { return bin_ / "shown.txt"; }
    TempDir bin_;
    QByteArray path_;
};

// Collects the program's log messages while it lives.
class LogCapture {
public:
    LogCapture() {
        lines() = {};
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            lines() << text;
        });
    }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    QString text() const { return lines().join(u'\n'); }

private:
    static QStringList& lines() {
        static QStringList all;
        return all;
    }
    QtMessageHandler previous_ = nullptr;
};

}  // namespace tavrino::test
