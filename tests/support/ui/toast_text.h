#pragma once
// The message of the toast on top of the window, or "" when none shows; and the messages that stay
// on top of a window until the user closes them.
#include <QString>
#include <QStringList>

#include "widgets/lasting_notice.h"
#include "widgets/top_toast.h"

namespace tavrino::test {

inline QString toastText() { return currentTopToast() ? currentTopToast()->message() : QString(); }

inline QStringList lastingNotices(QWidget* context) {
    LastingNotice* bar = lastingNoticeOf(context);
    return bar ? bar->messages() : QStringList();
}

}  // namespace tavrino::test
