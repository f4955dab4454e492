#include "util/error_text.h"

#include "local/ledger_failures.h"
#include "local/sqlite.h"
#include "util/errors.h"

namespace tavrino {

std::string userFacingText(const std::exception_ptr& error, std::string_view generic) {
    std::string text;
    try {
        if (error) std::rethrow_exception(error);
    } catch (const LedgerError& e) {
        text = e.what();
    } catch (const UserError& e) {
        text = e.what();
    } catch (const sql::SqliteError& e) {
        return sqliteFailureText(e.code());  // the local books, as the ledger worker says it
    } catch (const StateError&) {
        return kTextLocalLedgerFailed;  // a ledger not open, or misused
    } catch (...) {
    }
    return text.empty() ? std::string(generic) : text;
}

std::string shortErrorText(const std::exception_ptr& error) { return userFacingText(error, kTextLocalLedgerFailed); }

}  // namespace tavrino
