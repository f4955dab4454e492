#pragma once
// What this build is: the version of CMakeLists.txt and the build number set for the build
// (the git commit count of a checkout, 0 when neither is known).

namespace tavrino {

const char* buildVersion();
int buildNumber();

}  // namespace tavrino
