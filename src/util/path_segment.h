#pragma once
// One rule for turning outside text (a tax id, a posting id, a folder name) into one path segment
// below a root: it can hold no separator, never climbs or stays put ("." and ".."), and is never empty.
#include <string>
#include <string_view>

namespace tavrino {

// Trimmed; every character but ASCII letters, digits, "_", "-" and "." becomes "_"; a segment of
// dots only becomes "_"; "unknown" when empty.
std::string safePathSegment(std::string_view text);

// A name Windows reserves for a device (CON, PRN, AUX, NUL, COM1-9, LPT1-9), with or without an
// extension, in any case.
bool isReservedDeviceName(std::string_view segment);

}  // namespace tavrino
