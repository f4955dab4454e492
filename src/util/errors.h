#pragma once
// The error types of the core. Messages of LedgerError and UserError (RecordFormatError is one)
// are the Chinese texts shown to the user; what the user is shown of any other failure is a plain
// sentence (util/error_text.h).
#include <stdexcept>
#include <string>

namespace tavrino {

// A failed check or business rule; what() is the message the pages show.
class LedgerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failure told to the user in the program's own words (a file that cannot be read, no printer,
// an opener that failed): what() is one finished Chinese sentence, never a library's or a tool's
// text, which goes to the log if anywhere.
class UserError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The account's ledger is held by another window of this program.
class LedgerInUseError : public LedgerError {
public:
    LedgerInUseError() : LedgerError(kMessage) {}
    static constexpr const char* kMessage = "账套正在其他窗口使用";
};

// Misuse of the ledger: not open, bind/init order, nested transactions.
class StateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A malformed record: a non-number in a numeric field, a wrong JSON shape. Its text is a Chinese
// sentence naming the field ("字段 srze 不是数字"), shown to the user as it stands.
class RecordFormatError : public UserError {
public:
    using UserError::UserError;
};

}  // namespace tavrino
