#pragma once
// The pages the start-up gate shows: the login page (LoginPage), for a user lacking a contact the
// binding page (BindRequiredPage), for the signed-in user the shell (WorkspacePage).
#include "ui/app_services.h"

namespace tavrino {

// The gate's pages.
GatePages standardGatePages();

}  // namespace tavrino
