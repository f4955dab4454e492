#pragma once
// The message of the toast on top of the window, or "" when none shows.
#include <QString>

#include "widgets/top_toast.h"

namespace tavrino::test {

inline QString toastText() { return currentTopToast() ? currentTopToast()->message() : QString(); }

}  // namespace tavrino::test
