#pragma once
// Short Chinese texts of caught failures, for what the user reads: a page's notice and the agent's
// answers, which the service relays to the user. One rule for both: the program's own user-facing
// errors (LedgerError, UserError: the service's ApiException, a malformed record's
// RecordFormatError, an opener's failure) keep their sentence; a fault of the local books reads
// as the ledger worker says it: an SQLite failure by sqliteFailureText (a full disk, a file in use,
// … each its own sentence, any other code "本地账本操作失败"), a ledger not open or misused
// (StateError) "本地账本操作失败"; anything else (std::invalid_argument, file-system and library
// errors, whose texts may be English or name files and paths) reads the caller's generic sentence.
// No text is led by the name of a type.
#include <exception>
#include <string>
#include <string_view>

namespace tavrino {

inline constexpr const char* kTextLocalLedgerFailed = "本地账本操作失败";
inline constexpr const char* kTextActionFailed = "操作失败，请稍后重试";

// The rule above. Whether a text reads as Chinese says nothing: a system error names paths, and a
// path may be Chinese.
std::string userFacingText(const std::exception_ptr& error, std::string_view generic = kTextActionFailed);

// The same rule where the work that failed was on the local books (the agent's steps):
// anything not the program's own reads "本地账本操作失败".
std::string shortErrorText(const std::exception_ptr& error);

}  // namespace tavrino
