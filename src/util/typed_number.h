#pragma once
// Numbers as a person types them. A Chinese input method writes digits in their full-width forms
// (６０００); every reader of a typed amount, value or rate passes the text through here first, so that
// they read as the digits they are and the books only ever hold ASCII number text.
#include <string>
#include <string_view>

namespace tavrino {

// ０-９ ＋ － ， ． as their ASCII characters, and the ideographic full stop 。 as a point; everything
// else as it is.
std::string halfWidthNumberText(std::string_view text);

}  // namespace tavrino
