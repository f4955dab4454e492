#pragma once
// Whether a control should draw its focus ring: it has the focus and the focus last moved by the
// keyboard (Tab, arrows). A click gives the focus without the ring, as people expect.
#include <QWidget>

namespace tavrino {

inline bool showsFocusRing(const QWidget* w) {
    return w->hasFocus() && w->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

}  // namespace tavrino
