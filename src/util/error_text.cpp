#include "util/error_text.h"

#include <stdexcept>

#include "util/errors.h"

namespace tavrino {

std::string shortErrorText(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const LedgerError& e) {
        return e.what();
    } catch (const StateError& e) {
        return e.what();
    } catch (const std::invalid_argument& e) {
        return e.what();
    } catch (const RecordFormatError& e) {
        return e.what();
    } catch (...) {
    }
    return kTextLocalLedgerFailed;
}

std::string userFacingText(const std::exception_ptr& error, std::string_view generic) {
    std::string text;
    try {
        if (error) std::rethrow_exception(error);
    } catch (const LedgerError& e) {
        text = e.what();
    } catch (const UserError& e) {
        text = e.what();
    } catch (...) {
    }
    return text.empty() ? std::string(generic) : text;
}

}  // namespace tavrino
