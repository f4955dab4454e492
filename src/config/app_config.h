#pragma once
// The configuration of the program. The service base URL is a build setting (the CMake cache
// variable TAVRINO_SERVICE_BASE_URL, https). For trying the program on one machine it may be
// pointed at run time to a loopback address only: "--service-url URL" on the command line or
// TAVRINO_SERVICE_URL in the environment (the option wins).
#include <string>
#include <vector>

namespace tavrino {

enum class AppFlavor { user };

struct AppConfig {
    AppFlavor flavor = AppFlavor::user;
    std::string appTitle = "岚舟财务智能体";
    std::string apiBaseUrl;

    // The configuration this build was made with.
    static AppConfig fromBuild() {
        AppConfig c;
#ifdef TAVRINO_SERVICE_BASE_URL
        c.apiBaseUrl = TAVRINO_SERVICE_BASE_URL;
#endif
        return c;
    }
    // The build's configuration with the run-time service address, if one is given. args are the
    // command-line arguments after the program name; envUrl the environment's value (null: none).
    // An address other than http(s) to 127.0.0.1, localhost or [::1] (or an unknown argument)
    // leaves `error` set with the message to show and the build's address in place.
    static AppConfig fromRunTime(const std::vector<std::string>& args, const char* envUrl, std::string& error);
    // Whether url is http(s) to a loopback host, with nothing but an optional port and "/".
    static bool isLoopbackServiceUrl(const std::string& url);

    static const char* flavorName(AppFlavor) { return "AppFlavor.user"; }
};

}  // namespace tavrino
