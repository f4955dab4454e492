// Runs the loopback stand-in of the vendor service for trying the desktop client on one machine.
//   tavrino_local_service [--port N] [--password TEXT] [--demo-jobs]
// Its demo account signs in with the fixed demo password (printed), or with the one given by
// --password; the stand-in listens on 127.0.0.1 only, and refuses a port something already
// listens on (one line naming it, status 1: scripts/run then opens no window). Uploaded documents
// finish with the entries of their kind. --demo-jobs hands the signed-in desktop a few agent jobs,
// one after another; POST /standin/jobs (a job as JSON) queues any other. What the account and
// codes are goes to standard output; how each agent job moves on and what the desktop answered to
// standard error, as it happens (some jobs run only as local steps, with nothing of them in the
// window).
#include <pthread.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "standin/standin_service.h"

namespace {

// The same on every run, so that a password noted once keeps signing in.
constexpr const char* kDemoPassword = "tavrino-demo";

int usage() {
    std::cerr << "usage: tavrino_local_service [--port N] [--password TEXT] [--demo-jobs]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using tavrino::standin::StandinService;
    StandinService::Options options;
    options.port = 8787;
    options.autoAdvancePostingTasks = true;
    options.demoPayrollPreview = true;
    options.password = kDemoPassword;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            char* end = nullptr;
            const long port = std::strtol(argv[++i], &end, 10);
            if (!end || *end != '\0' || port < 0 || port > 65535) return usage();
            options.port = static_cast<int>(port);
        } else if (arg == "--password" && i + 1 < argc) {
            options.password = argv[++i];
            if (options.password.empty()) return usage();
        } else if (arg == "--demo-jobs") {
            options.demoJobs = true;
        } else {
            return usage();
        }
    }

    // The server threads inherit a mask without SIGINT/SIGTERM; the main thread waits for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        StandinService service(options);
        service.setJobLog([](const std::string& line) { std::cerr << line << std::endl; });

        std::cout << "Tavrino local service listening on " << service.baseUrl() << "\n"
                  << "Start the client with --service-url " << service.baseUrl() << "\n\n"
                  << "Account with phone and e-mail: " << StandinService::kFullEmail << " / phone "
                  << StandinService::kFullPhone << "\n"
                  << "Account without e-mail:        phone " << StandinService::kPhoneOnlyPhone << "\n";
        std::cout << "Password: " << service.password() << "\n";
        std::cout << "SMS code: " << StandinService::kSmsCode << "    e-mail code: " << StandinService::kEmailCode
                  << "\n"
                  << "Agent jobs: POST " << service.baseUrl() << "/standin/jobs queues one (JSON)"
                  << (options.demoJobs ? "; demo jobs start once a signed-in account has a company" : "") << "\n"
                  << "Press Ctrl+C to stop." << std::endl;
        int received = 0;
        sigwait(&stopSignals, &received);
        service.stop();
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
