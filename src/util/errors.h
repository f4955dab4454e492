#pragma once
// The error types of the core. Messages of LedgerError are the Chinese texts shown to the user.
#include <stdexcept>
#include <string>

namespace tavrino {

// A failed check or business rule; what() is the message the pages show.
class LedgerError : public std::runtime_error {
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

// A malformed record: a non-number in a numeric field, a wrong JSON shape.
class RecordFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tavrino
