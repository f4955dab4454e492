#pragma once
// What the user reads when the ledger fails below its own rules: raw SQLite, file-system and
// system errors become one Chinese sentence each, saying what happened and that the books
// already saved are whole. The ledger worker passes every failure through here once.
#include <exception>
#include <string>
#include <system_error>

namespace tavrino {

// The failure as the pages show it: a LedgerError with the sentence for SQLite, file-system and
// system errors; any other failure (LedgerError, StateError, …) unchanged.
std::exception_ptr translateLedgerFailure(std::exception_ptr failure);

// The sentence for a system error code (disk full, failing, no permission, …).
std::string systemFailureText(const std::error_code& code);

// The sentence for an SQLite result code, wherever the failure is caught (here, and in the texts
// of the window and the agent's answers): one failure reads the same everywhere. A code without a
// sentence of its own reads as a closed or misused ledger does, "本地账本操作失败".
std::string sqliteFailureText(int code);

}  // namespace tavrino
