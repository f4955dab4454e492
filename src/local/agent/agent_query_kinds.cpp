// The kind table of the query tool: names, summary entity and operation of each kind, in the
// order `run` tests the names. A row without an operation answers like an unknown kind.
#include "local/agent/local_agent_ledger_query.h"

namespace tavrino {

namespace {
using Q = LocalAgentLedgerQuery;
using In = LocalAgentLedgerQuery::Input;
}  // namespace

// Builds the table once, on the first call, as a function-local static, so every caller sees the
// same rows. Each row holds its accepted names, the entity name used in summaries and a lambda
// that forwards the parsed Input to one private operation. In every row the first name equals the
// entity name, and no name appears in two rows, so a name selects at most one row.
const std::vector<LocalAgentLedgerQuery::Kind>& LocalAgentLedgerQuery::kinds() {
    // The lambdas pass different parts of Input. Only the voucher, voucher entry, invoice, bank
    // flow, bank receipt, open item, fixed asset, employee, company, companies and company status
    // rows pass agg on. The two close rows get no limit, company status gets no company, and
    // companies gets neither company nor period. Filling those Input fields has no effect for the
    // rows that leave them out.
    static const std::vector<Kind> table{
        {{"voucher", "vouchers"}, "voucher",
         [](Q& q, const In& in) { return q._vouchers(in.company, in.period, in.fields, in.filters, in.limit, in.agg); }},
        {{"voucher_entry", "voucher_entries", "entry"}, "voucher_entry",
         [](Q& q, const In& in) {
             // The alias entry reaches the same operation as voucher_entry, and the row uses the
             // same argument shape as the voucher row.
             return q._voucherEntries(in.company, in.period, in.fields, in.filters, in.limit, in.agg);
         }},
        {{"invoice", "invoices"}, "invoice",
         [](Q& q, const In& in) { return q._invoices(in.company, in.period, in.fields, in.filters, in.limit, in.agg); }},
        {{"bank_flow", "bank_flows"}, "bank_flow",
         [](Q& q, const In& in) { return q._bankFlows(in.company, in.period, in.fields, in.filters, in.limit, in.agg); }},
        {{"bank_receipt", "bank_receipts"}, "bank_receipt",
         [](Q& q, const In& in) {
             // Bank receipts take agg, so sum and count requests reach the operation, unlike the
             // report and ledger rows further down.
             return q._bankReceipts(in.company, in.period, in.fields, in.filters, in.limit, in.agg);
         }},
        {{"open_item", "open_items"}, "open_item",
         [](Q& q, const In& in) { return q._openItems(in.company, in.period, in.fields, in.filters, in.limit, in.agg); }},
        {{"subject_balance"}, "subject_balance",
         [](Q& q, const In& in) { return q._subjectBalance(in.company, in.period, in.fields, in.filters, in.limit); }},
        {{"subject_dict", "subject"}, "subject_dict",
         [](Q& q, const In& in) { return q._subjectDict(in.company, in.fields, in.filters, in.limit); }},
        {{"fixed_asset", "fixed_assets"}, "fixed_asset",
         [](Q& q, const In& in) { return q._fixedAssets(in.company, in.fields, in.filters, in.limit, in.agg); }},
        {{"iit_employee", "employee", "roster"}, "iit_employee",
         [](Q& q, const In& in) { return q._employees(in.company, in.period, in.fields, in.filters, in.limit, in.agg); }},
        {{"report_line", "report"}, "report_line",
         [](Q& q, const In& in) { return q._reportLines(in.company, in.period, in.fields, in.filters, in.limit); }},
        {{"opening_balance"}, "opening_balance",
         [](Q& q, const In& in) {
             // The opening_balance kind is answered through _openingViaBalance with period and
             // limit but without agg, so this row has no aggregate mode.
             return q._openingViaBalance(in.company, in.period, in.fields, in.filters, in.limit);
         }},
        {{"period_close", "month_close"}, "period_close",
         [](Q& q, const In& in) { return q._periodClose(in.company, in.period, in.fields, in.filters); }},
        {{"year_close"}, "year_close",
         [](Q& q, const In& in) { return q._yearClose(in.company, in.period, in.fields, in.filters); }},
        {{"audit_log", "audit"}, "audit_log",
         [](Q& q, const In& in) { return q._auditLogs(in.company, in.fields, in.filters, in.limit); }},
        {{"todo", "todos"}, "todo",
         [](Q& q, const In& in) { return q._todos(in.company, in.fields, in.filters, in.limit); }},
        {{"posting_task", "posting_tasks"}, "posting_task",
         [](Q& q, const In& in) { return q._postingTasks(in.company, in.period, in.fields, in.filters, in.limit); }},
        {{"asset_depreciation", "depreciation"}, "asset_depreciation",
         [](Q& q, const In& in) {
             // Depreciation gets period but not agg, while the fixed_asset row above gets agg but
             // not period.
             return q._assetDepreciations(in.company, in.period, in.fields, in.filters, in.limit);
         }},
        {{"declare_report", "declare_reports"}, "declare_report",
         [](Q& q, const In& in) { return q._declareReports(in.company, in.period, in.fields, in.filters, in.limit); }},
        {{"declare_partner", "partner", "partners"}, "declare_partner",
         [](Q& q, const In& in) { return q._declarePartners(in.company, in.fields, in.filters, in.limit); }},
        {{"company", "company_info"}, "company",
         [](Q& q, const In& in) { return q._companyInfo(in.company, in.fields, in.filters, in.limit, in.agg); }},
        {{"companies", "company_list", "clients"}, "companies",
         [](Q& q, const In& in) { return q._companies(in.fields, in.filters, in.limit, in.agg); }},
        {{"company_status", "company_workbench", "clients_status"}, "company_status",
         [](Q& q, const In& in) { return q._companyStatus(in.period, in.fields, in.filters, in.limit, in.agg); }},
        {{"trashed_voucher", "voucher_trash", "recycle_bin"}, "trashed_voucher",
         [](Q& q, const In& in) { return q._trashedVouchers(in.company, in.fields, in.filters, in.limit); }},
        {{"closed_period", "closed_periods"}, "closed_period",
         [](Q& q, const In& in) { return q._closedPeriods(in.company, in.fields, in.filters, in.limit); }},
        {{"period", "periods", "period_list"}, "period",
         [](Q& q, const In& in) { return q._periods(in.company, in.fields, in.filters, in.limit); }},
        {{"detail_ledger", "subsidiary_ledger"}, "detail_ledger",
         [](Q& q, const In& in) { return q._detailLedger(in.company, in.period, in.fields, in.filters, in.limit); }},
        {{"general_ledger", "gl"}, "general_ledger",
         [](Q& q, const In& in) { return q._generalLedger(in.company, in.period, in.fields, in.filters, in.limit); }},
    };
    // Returns a reference to the static table rather than a copy, so the reference stays valid for
    // the rest of the program.
    return table;
}

}  // namespace tavrino
