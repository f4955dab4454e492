#pragma once
// The conversions between the ledger's UTF-8 texts and the toolkit's strings, in one place.
#include <QString>
#include <string>

#include "util/text.h"

namespace tavrino {

inline QString qs(const std::string& s) { return QString::fromStdString(s); }
inline std::string ss(const QString& s) { return s.toStdString(); }
// What the user typed, without the spaces around it.
inline std::string trimmed(const QString& s) { return trim(s.toStdString()); }

}  // namespace tavrino
