#pragma once
// Short Chinese texts of caught failures, for answers that reach the user or leave the desktop.
// Our own errors (LedgerError, StateError, std::invalid_argument, RecordFormatError) carry a
// message meant for the user and keep it; anything else (SQLite and file-system failures, whose
// texts may name files and paths) becomes "本地账本操作失败". No text is led by the name of a
// type ("Exception: ", "Bad state: "): the user reads it as it stands.
#include <exception>
#include <string>

namespace tavrino {

inline constexpr const char* kTextLocalLedgerFailed = "本地账本操作失败";

std::string shortErrorText(const std::exception_ptr& error);

}  // namespace tavrino
