#pragma once
// GoogleTest's hook for custom printers: gtest-printers.h includes this header by this path at its
// end, and tests/support comes before the system folders on the include path, so every test file
// sees the printers below without including anything. A QString otherwise prints as a list of
// "2-byte object <A1-7B>"; here it prints as its UTF-8 text.
#if __has_include(<QString>)
#include <QString>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
#endif
