#pragma once
// A real ledger with one company for the executor's answer tools (the question is the job's
// user_ask; empty unless a test sets it).
#include "local/agent/agent_answer_tools.h"
#include "check_fixture.h"

namespace tavrino {

class AnswerToolsTest : public LedgerCheckTest {
protected:
    AgentAnswerTools tools(const std::string& question = "") { return AgentAnswerTools(*ledger, question); }
    void seedInvoice(int64_t direction, double amount, double tax, const std::string& period = "2024-05") {
        InvoiceUpsert in;
        in.tax_id = kTax;
        in.direction = direction;
        in.period = period;
        in.amount = amount;
        in.tax_amount = tax;
        in.invoice_no = "NO" + std::to_string(++invoiceNo_);
        ledger->upsertInvoice(in);
    }
    void seedItem(test::ItemSeed s) { test::seedOpenItem(ledger->db(), kTax, s); }
    void seedFlow(test::FlowSeed s) { test::seedBankFlow(ledger->db(), kTax, s); }
    // A two-line voucher moving `amount` from `credit` to `debit`.
    void move(int64_t no, const std::string& debitCode, const std::string& debitName, const std::string& creditCode,
              const std::string& creditName, const std::string& amount, const std::string& period = "2024-05") {
        seed({period, no, "", "调整", {{debitCode, debitName, 0, amount}, {creditCode, creditName, 1, amount}}});
    }

private:
    int invoiceNo_ = 0;
};

}  // namespace tavrino
