#include "session/ui_mode_controller.h"
