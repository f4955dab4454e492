#pragma once
// A real ledger file in a temporary folder, bound to owner 1.
#include <gtest/gtest.h>

#include "core/temp_dir.h"
#include "local/local_ledger.h"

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

}  // namespace tavrino::test
