#pragma once
// Short Chinese texts of caught failures, for answers that reach the user or leave the desktop.
// Our own errors (LedgerError, StateError, std::invalid_argument, RecordFormatError) carry a
// message meant for the user and keep it; anything else (SQLite and file-system failures, whose
// texts may name files and paths) becomes "本地账本操作失败". No text is led by the name of a
// type ("Exception: ", "Bad state: "): the user reads it as it stands.
#include <exception>
#include <string>
#include <string_view>

namespace tavrino {

inline constexpr const char* kTextLocalLedgerFailed = "本地账本操作失败";
inline constexpr const char* kTextActionFailed = "操作失败，请稍后重试";

// What the user is shown of a failure: the sentence of the program's own user-facing errors
// (LedgerError, UserError and the service's ApiException, which is one), else `generic`. Whether a
// text reads as Chinese says nothing: a system error names paths, and a path may be Chinese.
std::string userFacingText(const std::exception_ptr& error, std::string_view generic = kTextActionFailed);

std::string shortErrorText(const std::exception_ptr& error);

}  // namespace tavrino
