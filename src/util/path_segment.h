#pragma once
// Folder and file names made from outside text (tax ids, posting ids, file names from the service,
// a ZIP or a database row). The result is always one plain name that every desktop file system
// accepts: no separators, no "." or "..", no control characters, no drive prefix, no reserved
// device name, no trailing dot or space, and short enough to keep a collision stamp.
#include <string>
#include <string_view>

namespace tavrino {

// A folder name: trimmed; every character but ASCII letters, digits, "_", "-" and "." becomes "_";
// `whenBlank` for blank text; "_" for a name made only of dots.
std::string safePathSegment(std::string_view text, std::string_view whenBlank = "unknown");

// A file name: trimmed, its last path segment (after the last "/" or "\"), the nine characters
// Windows refuses and every control character (NUL included) become "_"; `whenBlank` for blank text;
// "_" for a name made only of dots; a reserved device name (CON, NUL, COM1, LPT9, …, with or without
// extension) gets a "_" in front; cut to at most 200 UTF-16 units and 220 UTF-8 bytes keeping its
// extension. Other characters, Chinese included, stay.
std::string safeFileName(std::string_view name, std::string_view whenBlank = "attachment.bin");

// True for a name Windows reserves for a device (CON, PRN, AUX, NUL, COM0-9, LPT0-9), with or
// without an extension, in any case: such a name is refused where it cannot be renamed.
bool isReservedDeviceName(std::string_view name);

}  // namespace tavrino
