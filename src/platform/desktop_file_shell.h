#pragma once
// Opening a file with its associated program and showing it in the file manager: the desktop's
// own commands behind one small interface, so callers and tests need not know which desktop runs.
#include <QCoroTask>

#include <string>

namespace tavrino {

class DesktopFileShell {
public:
    struct Outcome {
        int exitCode = 0;
        std::string errorOutput;     // what the command wrote on its error stream
        std::string missingProgram;  // the opener this machine lacks (nothing was started)
    };

    virtual ~DesktopFileShell() = default;
    // Runs the command that opens `path` with its associated program and waits for it. A program
    // that is not installed is looked up first and reported at once, never waited for.
    virtual QCoro::Task<Outcome> open(std::string path) = 0;
    // Runs the command that shows `path` selected in the file manager and waits for it.
    virtual QCoro::Task<Outcome> reveal(std::string path) = 0;

    // This machine's: Explorer on Windows, the freedesktop opener elsewhere.
    static DesktopFileShell& system();
};

}  // namespace tavrino
