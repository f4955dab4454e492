#pragma once
// Starting another program detached and ending this one: the two steps of installing an update,
// behind one small interface so that tests can see what would run without running it.
#include <string>
#include <vector>

namespace tavrino {

class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // Starts program with the arguments as a list (no command interpreter reads them); true when
    // it started.
    virtual bool startDetached(const std::string& program, const std::vector<std::string>& arguments) = 0;
    // Ends this program with the exit code.
    virtual void exitApplication(int code) = 0;

    // This machine's.
    static ProcessLauncher& system();
};

}  // namespace tavrino
