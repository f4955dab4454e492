/*
 * Sets up each test on top of LedgerTest. SetUp runs the base setup first so `ledger` exists, then
 * gives `company` tax id "T1" and three portal passwords. ask() builds a fresh
 * LocalAgentLedgerQuery for each call from the ledger and the current `question`, so a test may
 * change `question` between calls. voucher() and setVoucherColumns() seed rows under the same
 * "T1".
 */
#pragma once
// A real ledger with one company whose portal passwords are set, and a query tool over it.
#include <gtest/gtest.h>

#include <string>

#include "core/ledger_seed.h"
#include "core/ledger_fixture.h"
#include "local/agent/local_agent_ledger_query.h"
#include "util/json.h"

namespace tavrino::test {

class AgentQueryTest : public LedgerTest {
protected:
    void SetUp() override {
        LedgerTest::SetUp();
        company.company_name = "测试科技有限公司";
        company.tax_id = "T1";
        company.tax_login_password = "PW-TAX-9f3";
        company.personal_tax_password = "PW-IIT-7c1";
        company.business_login_password = "PW-BIZ-2a8";
    }

    // Period defaults to 2024-04; passing "" makes the query read every period.
    AgentStepLocalResult ask(const Json& args, const std::string& period = "2024-04") {
        return LocalAgentLedgerQuery(*ledger, question).run(args, company, period);
    }
    // Rows of the summary, compact.
    static std::string rowsOf(const AgentStepLocalResult& r) { return dumpCompact(r.summary().value("rows", Json())); }

    int64_t voucher(const SeedVoucher& v) { return seedVoucher(ledger->db(), "T1", v); }
    void setVoucherColumns(int64_t id, int64_t auditStatus, const std::string& attachment) {
        ledger->db()
            .prepare("UPDATE local_vouchers SET audit_status = ?, attachment_path = ? WHERE id = ?")
            .bindAll(auditStatus, attachment, id)
            .exec();
    }

    CompanyItem company;
    std::string question;
};

}  // namespace tavrino::test
