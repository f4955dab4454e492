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
