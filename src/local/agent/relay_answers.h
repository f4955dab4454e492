#pragma once
// Answers to a mobile client's questions about a company's books, relayed by the service: a short
// statement, the subject balances or a voucher summary of one month. Read-only.
#include "models/mobile_relay.h"

namespace tavrino {

class LocalLedger;

// The relay result of the request's kind ("reports", "subject_balance", "voucher_summary",
// compared exactly). Throws LedgerError "不支持的查询类型" for any other kind, "企业不存在" when
// the tax id names no company of the books, "属期无效" when the period is no month.
Json buildRelayResult(LocalLedger& ledger, const MobileRelayRequest& request);

}  // namespace tavrino
