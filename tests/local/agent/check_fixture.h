/*
 * Gives ledger-check tests a real ledger with one company. SetUp runs the base fixture's SetUp
 * first, then names the company and sets its tax id. checkArgs builds a fresh
 * LocalAgentLedgerCheck on each call and runs it for a period, and check wraps a bare id into the
 * args object. The seed helpers and audit write straight into the ledger's database.
 */
#pragma once
// A real ledger with one company, for the ledger-check tests: run a check by id or with an args
// map, seed vouchers, flows and open items.
#include <gtest/gtest.h>

#include "core/ledger_fixture.h"
#include "core/ledger_seed.h"
#include "local/agent/local_agent_ledger_check.h"
#include "local/local_ledger.h"
#include "util/json.h"

namespace tavrino {

// Seeds and the company share this tax id, so the checks find the seeded rows under it.
constexpr const char* kTax = "91110000TEST";

inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class LedgerCheckTest : public test::LedgerTest {
protected:
    void SetUp() override {
        LedgerTest::SetUp();
        company.company_name = "测试公司";
        company.tax_id = kTax;
    }
    AgentStepLocalResult checkArgs(const Json& args, const std::string& period = "2024-05",
                               const std::string& question = "") {
        LocalAgentLedgerCheck tool(*ledger, question);
        return tool.run(args, company, period);
    }
    AgentStepLocalResult check(const std::string& id, const std::string& period = "2024-05") {
        return checkArgs(Json{{"check", id}}, period);
    }
    int64_t seed(const test::SeedVoucher& v) { return test::seedVoucher(ledger->db(), kTax, v); }
    // A balanced two-line voucher.
    int64_t seedSimple(const std::string& period, int64_t no, const std::string& date, const std::string& resume,
                       const std::string& amount, const std::string& debitCode = "5602",
                       const std::string& debitName = "管理费用") {
        // Direction 0 is the debit line and 1 the credit, here on 1002, both for the same amount.
        return seed({period, no, date, resume, {{debitCode, debitName, 0, amount}, {"1002", "银行存款", 1, amount}}});
    }
    void audit(int64_t id) {
        ledger->db().prepare("UPDATE local_vouchers SET audit_status = 1 WHERE id = ?").bindAll(id).exec();
    }
    CompanyItem company;
};

}  // namespace tavrino
