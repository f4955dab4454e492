#pragma once
// A real ledger file in a temporary folder, bound to owner 1.
#include <gtest/gtest.h>

#include <string>

#include "core/temp_dir.h"
#include "local/local_ledger.h"
#include "util/errors.h"

namespace tavrino::test {

class LedgerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ledger = std::make_unique<LocalLedger>(dir.str());
        ledger->bindOwner(1);
    }
    TempDir dir;
    std::unique_ptr<LocalLedger> ledger;
};

// What the ledger refuses a call with, or "(no error)".
template <class F>
std::string failure(F&& f) {
    try {
        f();
    } catch (const LedgerError& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace tavrino::test
