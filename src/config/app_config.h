#pragma once
// The built-in configuration of the program. The service base URL is a build setting (the CMake
// cache variable TAVRINO_SERVICE_BASE_URL); there is no configuration file, command line or
// environment variable for it.
#include <string>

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
    static const char* flavorName(AppFlavor) { return "AppFlavor.user"; }
};

}  // namespace tavrino
