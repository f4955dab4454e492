// Month close, year close and reopening.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "local/ledger_company_month.h"
#include "local/local_ledger.h"
#include "local/own_parts.h"
#include "util/clock.h"
#include "util/errors.h"
#include "util/json.h"
#include "util/number_text.h"
#include "util/text.h"

namespace tavrino {

namespace {

// Balances smaller than this are not carried.
constexpr double kCarryEpsilon = 0.000001;

LocalVoucherEntry carryLine(const std::string& classId, const std::string& className, bool debit,
                            const std::string& amountText, const std::string& summary) {
    LocalVoucherEntry e;
    e.class_id = classId;
    e.class_name = className;
    e.class_side = debit ? 0 : 1;
    e.amount = amountText;
    e.resume = summary;
    return e;
}

void numberLines(std::vector<LocalVoucherEntry>& lines) {
    int64_t n = 0;
    for (auto& l : lines) l.line_no = ++n;
}

// A carried amount as written on the voucher, and the value that text stands for, so that the
// counter line is the sum of what the lines show and the voucher balances to the cent.
struct CentAmount {
    std::string text;
    double value = 0;
};

CentAmount cents(double v) {
    CentAmount c;
    c.text = formatFixed2(v);
    c.value = parseDouble(c.text).value_or(0);
    return c;
}

int64_t yearOfPeriodArg(const std::string& period) {
    if (utf16Length(period) >= 4) {
        if (const auto y = parseInt64(utf16Left(period, 4))) return *y;
    }
    return PeriodUtil::today().year;
}

void voidVoucher(sql::Database& d, int64_t voucherId) {
    d.prepare("UPDATE local_vouchers SET voided = 1 WHERE id = ?").bindAll(voucherId).exec();
}

void writePeriodRow(sql::Database& d, const std::string& taxId, const std::string& period, bool closed,
                    std::optional<int64_t> carryVoucherId) {
    d.prepare(
         "INSERT OR REPLACE INTO local_periods (tax_id, period, closed, carry_voucher_id, closed_at) "
         "VALUES (?, ?, ?, ?, ?)")
        .bindAll(taxId, period, static_cast<int64_t>(closed ? 1 : 0), carryVoucherId,
                 closed ? nowIso() : std::string())
        .exec();
}

void writeYearRow(sql::Database& d, const std::string& taxId, int64_t year, bool closed,
                  std::optional<int64_t> carryVoucherId) {
    d.prepare(
         "INSERT OR REPLACE INTO local_year_closes (tax_id, year, closed, carry_voucher_id, closed_at) "
         "VALUES (?, ?, ?, ?, ?)")
        .bindAll(taxId, year, static_cast<int64_t>(closed ? 1 : 0), carryVoucherId, closed ? nowIso() : std::string())
        .exec();
}

// The depreciation reversal inside the caller's transaction.
void revertDepreciationInTransaction(LocalLedger& ledger, sql::Database& d, const std::string& taxId,
                                     const std::string& period) {
    struct Record {
        int64_t assetId = 0;
        double amount = 0;
        int64_t voucherId = 0;
    };
    std::vector<Record> records;
    {
        auto st = d.prepare(
            "SELECT asset_id, amount, voucher_id FROM local_asset_depreciations WHERE tax_id = ? AND period = ? "
            "ORDER BY id");
        st.bindAll(taxId, period);
        while (st.step()) records.push_back({st.int64(0), st.real(1), st.int64(2)});
    }
    if (records.empty()) return;
    std::vector<int64_t> vouchers;
    auto upd = d.prepare("UPDATE local_fixed_assets SET accumulated_depreciation = ?, status = ? WHERE id = ?");
    for (const auto& r : records) {
        if (r.voucherId > 0 && std::find(vouchers.begin(), vouchers.end(), r.voucherId) == vouchers.end()) {
            vouchers.push_back(r.voucherId);
        }
        const auto asset = ledger.getFixedAsset(r.assetId);
        if (!asset) continue;
        const double kept = std::max(0.0, std::min(asset->accumulatedDepreciation - r.amount, asset->originalValue));
        const double accumulated = assetCents(kept);
        std::string status;
        if (asset->status == "disposed") {
            status = "disposed";
        } else if (accumulated + 0.005 >= asset->depreciableAmount()) {
            status = "fully_depreciated";
        } else {
            status = "active";
        }
        upd.reset();
        upd.bindAll(accumulated, status, r.assetId);
        upd.exec();
    }
    d.prepare("DELETE FROM local_asset_depreciations WHERE tax_id = ? AND period = ?").bindAll(taxId, period).exec();
    auto voidSt = d.prepare("UPDATE local_vouchers SET voided = 1 WHERE id = ? AND tax_id = ?");
    for (const int64_t id : vouchers) {
        voidSt.reset();
        voidSt.bindAll(id, taxId);
        voidSt.exec();
    }
}

// Reopens a closed month "YYYY-MM"; false when it was open (nothing changes).
bool reopenClosedMonth(LocalLedger& ledger, const std::string& taxId, const std::string& period) {
    auto& d = ledger.db();
    // Voiding the carry-over voucher, reversing depreciation and reopening the month commit
    // together, with the close state read under the same lock: a closed month never loses its
    // carry-over voucher half-way.
    sql::Transaction tx(d);
    if (endsWith(period, "-12")) {
        if (const auto year = parseInt64(period.substr(0, 4)); year && ledger.getYearClose(taxId, *year).closed)
            throw LedgerError("该年度已完成年度结账，请先在「年度结账」中反结账后再反结账 12 月");
    }
    const auto close = ledger.getPeriodClose(taxId, period);
    if (!close.closed) return false;
    if (close.carryVoucherId.value_or(0) > 0) voidVoucher(d, *close.carryVoucherId);
    revertDepreciationInTransaction(ledger, d, taxId, period);
    writePeriodRow(d, taxId, period, false, std::nullopt);
    tx.commit();
    return true;
}

// The earliest open month before `month` ("YYYY-MM"), counted from the company's first month: its
// start month, or its first month with vouchers when that is earlier. "" when every one is closed.
// A later month closed first would carry the earlier months' profit and loss, and they carry it again.
// `start` receives the company's start month ("" when it has none).
std::string earliestOpenMonthBefore(LocalLedger& ledger, const std::string& taxId, const std::string& month,
                                    std::string& start) {
    if (const auto company = ledger.getLocalCompany(taxId))
        start = PeriodUtil::normalize(jsonText(*company, "enable_period"));
    std::string first = start;
    const std::string firstVoucher = firstVoucherMonth(ledger, taxId);
    if (!firstVoucher.empty() && (first.empty() || firstVoucher < first)) first = firstVoucher;
    if (first.empty() || first >= month) return "";
    std::unordered_set<std::string> closed;
    for (const auto& c : ledger.listClosedPeriods(taxId)) closed.insert(PeriodUtil::normalize(c.period));
    for (std::string m = first; m < month; m = PeriodUtil::shift(m, 1))
        if (!closed.count(m)) return m;
    return "";
}

// The one sentence every door shows for a close out of order. A month with vouchers before the start
// month cannot be closed at all (no write goes before the start), so there the way on is the start month.
std::string closeOrderRefusal(const std::string& earlierOpen, const std::string& start) {
    if (earlierOpen.empty()) return "";
    if (!start.empty() && earlierOpen < start)
        return "账本中 " + earlierOpen + " 已有凭证，早于企业启用期间 " + start +
               "：请先在企业管理中更正启用年月，再按月份顺序结账";
    return "请先完成 " + earlierOpen + " 月末结转并结账（月份须按顺序结账）";
}

ImportPostingResult closeResult(bool created, int64_t voucherId, std::string message) {
    ImportPostingResult r;
    r.created = created;
    r.voucherId = voucherId;
    r.postingId = "";
    r.message = std::move(message);
    r.vouchersCreated = 1;
    return r;
}

}  // namespace

// ---- month close ----

MonthClosePreview LocalLedger::previewMonthClose(const std::string& taxId, const std::string& period) {
    db();
    MonthClosePreview p;
    const auto vouchers = listVouchers(taxId, period);
    const auto meta = _subjectMetaMap(taxId);
    p.voucherCount = static_cast<int64_t>(vouchers.size());
    for (const auto& v : vouchers) {
        if (v.audit_status == 0) ++p.unauditedCount;
        for (const auto& line : v.entries) {
            const double amount = parseAmount(line.amount);
            const auto* m = meta.find(line.class_id);
            const PlKind kind = _plKind(line.class_id, line.class_name, m ? m->classType : 0);
            const bool debit = line.class_side == 0;
            if (kind == PlKind::income) {
                p.incomeTotal += debit ? -amount : amount;
            } else if (kind == PlKind::expense) {
                p.expenseTotal += debit ? amount : -amount;
            }
        }
    }
    const auto close = getPeriodClose(taxId, period);
    p.closed = close.closed;
    p.hasCarryVoucher = close.carryVoucherId.value_or(0) > 0;
    const auto dep = previewDepreciation(taxId, period);
    p.activeAssetCount = dep.activeCount;
    p.depreciationDueCount = dep.dueCount;
    p.depreciationDueAmount = dep.dueAmount;
    p.depreciationDone = dep.alreadyRun;
    if (const std::string month = PeriodUtil::normalize(period); !p.closed && !month.empty()) {
        std::string start;
        p.earlierOpenPeriod = earliestOpenMonthBefore(*this, taxId, month, start);
        p.orderRefusal = closeOrderRefusal(p.earlierOpenPeriod, start);
    }
    return p;
}

ImportPostingResult LocalLedger::runMonthClose(const std::string& periodText, const std::string& taxId,
                                               bool forceAuditAll, const std::string& operatorName) {
    auto& d = db();
    // Depreciation, forced audit, carry-over voucher and close row commit together, and every
    // guard and balance is read under the write lock: a voucher saved from another window in
    // the meantime is either carried over or refused, and two closes never both post.
    sql::Transaction tx(d);
    // Only a real month of a company in the books is closed: a close of "2024-13" or of a text
    // with a line break would post carry-overs no statement ever reads back.
    const std::string period = checkedCompanyMonth(*this, taxId, periodText);
    const auto preview = previewMonthClose(taxId, period);
    if (preview.closed) {
        return closeResult(false, _periodCloseIn(d, taxId, period).carryVoucherId.value_or(0), "该期间已结账");
    }
    // Refused before anything is written: the earlier month closes first.
    if (!preview.orderRefusal.empty()) return closeResult(false, 0, preview.orderRefusal);

    std::string prefix;
    if (preview.activeAssetCount >= 1 && !preview.depreciationDone) {
        const auto dep = _runMonthlyDepreciationInTransaction(period, taxId, operatorName);
        if (dep.ok) {
            prefix = "已计提折旧 " + formatFixed2(dep.amount) + "；";
            // The close was confirmed with its depreciation: that voucher is audited with it and never
            // blocks the close that made it; the user's own unaudited vouchers still do.
            d.prepare("UPDATE local_vouchers SET audit_status = 1 WHERE id IN (SELECT voucher_id FROM "
                      "local_asset_depreciations WHERE tax_id = ? AND period = ? AND voucher_id IS NOT NULL)")
                .bindAll(taxId, period)
                .exec();
        }
    }

    if (forceAuditAll) {
        d.prepare("UPDATE local_vouchers SET audit_status = 1 WHERE tax_id = ? AND period = ? AND voided = 0")
            .bindAll(taxId, period)
            .exec();
    } else {
        const auto again = previewMonthClose(taxId, period);
        if (again.unauditedCount > 0) {
            // The month's depreciation stays posted: the message counts its voucher among those
            // to audit.
            tx.commit();
            return closeResult(false, 0,
                               prefix + "尚有 " + std::to_string(again.unauditedCount) +
                                   " 张未审核凭证（含折旧凭证），请先审核或勾选强制审核后结转");
        }
    }

    const auto balances = subjectBalanceSheet({period}, taxId);
    const auto meta = _subjectMetaMap(taxId);
    const auto profit = _resolveCurrentYearProfitSubject(taxId);

    // Each code's own part is carried, a parent's own amounts beside its children's, so that no
    // profit-and-loss subject keeps a balance after the close.
    std::vector<LocalVoucherEntry> lines;
    double debitBalances = 0, creditBalances = 0;        // unrounded, decide whether a profit line is due
    double debitBalancesCents = 0, creditBalancesCents = 0;  // what the carried lines show
    for (const SubjectBalanceRow* part : OwnParts(balances)) {
        const SubjectBalanceRow& row = *part;
        if (_isCurrentYearProfitSubject(row.classId, row.className)) continue;
        const auto* m = meta.find(row.classId);
        const PlKind kind = _plKind(row.classId, row.className, m ? m->classType : 0);
        if (kind != PlKind::income && kind != PlKind::expense) continue;
        const double net = row.endingDebit - row.endingCredit;
        if (std::abs(net) < kCarryEpsilon) continue;
        const std::string name = row.className.empty() ? row.classId : row.className;
        const std::string summary = kind == PlKind::income ? "月末结转本期收入" : "月末结转本期费用";
        const CentAmount amount = cents(std::abs(net));
        if (net > 0) {
            lines.push_back(carryLine(row.classId, name, false, amount.text, summary));
            debitBalances += net;
            debitBalancesCents += amount.value;
        } else {
            lines.push_back(carryLine(row.classId, name, true, amount.text, summary));
            creditBalances += -net;
            creditBalancesCents += amount.value;
        }
    }
    if (debitBalances >= kCarryEpsilon) {
        lines.push_back(carryLine(profit.classId, profit.className, true, formatFixed2(debitBalancesCents),
                                  "月末结转本期费用"));
    }
    if (creditBalances >= kCarryEpsilon) {
        lines.push_back(carryLine(profit.classId, profit.className, false, formatFixed2(creditBalancesCents),
                                  "月末结转本期收入"));
    }

    if (lines.empty()) {
        writePeriodRow(d, taxId, period, true, std::nullopt);
        tx.commit();
        return closeResult(false, 0, prefix + "本期损益科目已无余额，已直接结账");
    }
    numberLines(lines);
    // The carry-over voucher and the close row commit together, so a closed month always names
    // the voucher that reopening must void.
    const int64_t voucherId =
        _insertManualVoucherInTransaction(d, taxId, period, _periodEndDate(period), "月末损益结转", lines, 1);
    writePeriodRow(d, taxId, period, true, voucherId);
    tx.commit();
    return closeResult(true, voucherId, prefix + "已生成结转凭证并完成月结");
}

bool LocalLedger::_isCurrentYearProfitSubject(std::string_view classId, std::string_view className) {
    const std::string code = trim(classId);
    if (startsWith(code, "4103") || startsWith(code, "3103")) return true;
    return contains(className, "本年利润");
}

LocalLedger::CloseSubject LocalLedger::_resolveCurrentYearProfitSubject(const std::string& taxId) {
    const auto meta = _subjectMetaMap(taxId);
    for (const char* code : {"4103", "3103"}) {
        if (const auto* m = meta.find(code)) return {code, m->name.empty() ? "本年利润" : m->name};
    }
    std::vector<const std::pair<std::string, SubjectMeta>*> named;
    for (const auto& entry : meta) {
        if (contains(entry.second.name, "本年利润")) named.push_back(&entry);
    }
    std::stable_sort(named.begin(), named.end(), [](const auto* a, const auto* b) {
        return utf16Length(a->first) < utf16Length(b->first);
    });
    if (!named.empty()) return {named.front()->first, named.front()->second.name};
    return {"4103", "本年利润"};
}

// ---- year close ----

bool LocalLedger::_isRetainedEarningsSubject(std::string_view classId, std::string_view className) {
    if (contains(className, "未分配利润")) return true;
    return classId == "4104006" || classId == "3104006" || classId == "310415" || classId == "310405";
}

LocalLedger::CloseSubject LocalLedger::_resolveRetainedEarningsSubject(const std::string& taxId) {
    const auto meta = _subjectMetaMap(taxId);
    std::vector<const std::pair<std::string, SubjectMeta>*> candidates;
    for (const auto& entry : meta) {
        if (_isRetainedEarningsSubject(entry.first, entry.second.name)) candidates.push_back(&entry);
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto* a, const auto* b) {
        const bool an = contains(a->second.name, "未分配利润");
        const bool bn = contains(b->second.name, "未分配利润");
        if (an != bn) return an;
        return utf16Length(a->first) > utf16Length(b->first);
    });
    if (!candidates.empty()) return {candidates.front()->first, candidates.front()->second.name};
    for (const char* code : {"4104", "3104"}) {
        if (const auto* m = meta.find(code)) return {code, m->name.empty() ? "利润分配-未分配利润" : m->name};
    }
    return {"4104006", "利润分配-未分配利润"};
}

std::vector<LocalLedger::ProfitBalance> LocalLedger::_yearProfitNets(const std::vector<SubjectBalanceRow>& rows,
                                                                     const std::string& profitClassId,
                                                                     const std::string& profitClassName) {
    for (const auto& row : rows) {
        if (row.classId == profitClassId) {
            return {{row.classId, row.className.empty() ? profitClassName : row.className,
                     row.endingDebit - row.endingCredit}};
        }
    }
    std::vector<ProfitBalance> out;
    for (const SubjectBalanceRow* row : OwnParts(rows)) {
        if (!_isCurrentYearProfitSubject(row->classId, row->className)) continue;
        out.push_back({row->classId, row->className.empty() ? "本年利润" : row->className,
                       row->endingDebit - row->endingCredit});
    }
    if (out.empty()) out.push_back({profitClassId, profitClassName, 0});
    return out;
}

bool LocalLedger::_nextYearHasVouchers(const std::string& taxId, int64_t year) {
    auto st =
        db().prepare("SELECT 1 FROM local_vouchers WHERE tax_id = ? AND voided = 0 AND period LIKE ? LIMIT 1");
    st.bindAll(taxId, std::to_string(year + 1) + "-%");
    return st.step();
}

YearClosePreview LocalLedger::previewYearClose(const std::string& taxId, const std::string& period) {
    db();
    YearClosePreview p;
    p.year = yearOfPeriodArg(period);
    p.decemberPeriod = std::to_string(p.year) + "-12";
    p.decemberClosed = getPeriodClose(taxId, p.decemberPeriod).closed;
    const auto yearState = getYearClose(taxId, p.year);
    p.yearClosed = yearState.closed;
    p.hasYearCloseVoucher = yearState.carryVoucherId.value_or(0) > 0;
    const auto balances = subjectBalanceSheet(PeriodUtil::monthsOfYear(static_cast<int>(p.year)), taxId);
    const auto profit = _resolveCurrentYearProfitSubject(taxId);
    p.profitClassId = profit.classId;
    p.profitClassName = profit.className;
    double net = 0;
    for (const auto& b : _yearProfitNets(balances, profit.classId, profit.className)) net += b.netDebit;
    p.yearProfit = -net;
    const auto target = _resolveRetainedEarningsSubject(taxId);
    p.targetClassId = target.classId;
    p.targetClassName = target.className;
    p.nextYearHasVouchers = _nextYearHasVouchers(taxId, p.year);
    p.nextYearFirstPeriod = std::to_string(p.year + 1) + "-01";
    return p;
}

ImportPostingResult LocalLedger::runYearClose(const std::string& period, const std::string& taxId) {
    auto& d = db();
    // Guards and balances are read under the write lock, as month close does.
    sql::Transaction tx(d);
    // Only a year named by a real month of a company in the books is closed: "2026-13" or "abc"
    // would otherwise close the current year. The year's December is the month the close writes.
    const std::string month = checkedMonthText(period);
    const std::string december = checkedCompanyMonth(*this, taxId, month.substr(0, 4) + "-12");
    const auto preview = previewYearClose(taxId, december);
    if (!preview.decemberClosed) {
        return closeResult(false, 0, "请先完成 " + preview.decemberPeriod + " 月末结转并结账");
    }
    if (preview.yearClosed) {
        const int64_t stored =
            preview.hasYearCloseVoucher ? getYearClose(taxId, preview.year).carryVoucherId.value_or(0) : 0;
        return closeResult(false, stored, std::to_string(preview.year) + " 年度已完成年度结账");
    }

    const auto balances = subjectBalanceSheet(PeriodUtil::monthsOfYear(static_cast<int>(preview.year)), taxId);
    const auto profit = _resolveCurrentYearProfitSubject(taxId);
    const auto nets = _yearProfitNets(balances, profit.classId, profit.className);
    const auto target = _resolveRetainedEarningsSubject(taxId);

    std::vector<LocalVoucherEntry> lines;
    double total = 0;       // unrounded: decides whether the lines cancel out
    double totalCents = 0;  // what the lines show, signed like the nets
    for (const auto& n : nets) {
        if (std::abs(n.netDebit) < kCarryEpsilon) continue;
        total += n.netDebit;
        const CentAmount amount = cents(std::abs(n.netDebit));
        if (n.netDebit >= 0) {
            lines.push_back(carryLine(n.classId, n.className, false, amount.text, "年度结转本年亏损"));
            totalCents += amount.value;
        } else {
            lines.push_back(carryLine(n.classId, n.className, true, amount.text, "年度结转本年利润"));
            totalCents -= amount.value;
        }
    }

    const std::string next = preview.nextYearFirstPeriod;
    std::optional<int64_t> voucherId;
    if (!lines.empty() && std::abs(total) >= kCarryEpsilon) {
        if (total >= 0) {
            lines.push_back(
                carryLine(target.classId, target.className, true, formatFixed2(totalCents), "年度结转本年亏损"));
        } else {
            lines.push_back(
                carryLine(target.classId, target.className, false, formatFixed2(-totalCents), "年度结转本年利润"));
        }
        numberLines(lines);
        // The year-end carry-over is the one voucher that goes into its closed December.
        voucherId = _insertManualVoucherInTransaction(d, taxId, preview.decemberPeriod,
                                                      _periodEndDate(preview.decemberPeriod), "年度利润结转", lines, 1,
                                                      true);
    }
    writeYearRow(d, taxId, preview.year, true, voucherId);
    tx.commit();
    if (voucherId) {
        return closeResult(true, *voucherId,
                           "已结转至 " + target.className + "（" + target.classId + "），本年利润已归零；请切换至 " +
                               next);
    }
    return closeResult(false, 0, std::to_string(preview.year) + " 年本年利润为零，已完成年度结账；请切换至 " + next);
}

// ---- reopening ----

void LocalLedger::reopenPeriods(const std::string& taxId, const std::vector<std::string>& periods) {
    db();
    std::vector<std::string> months;
    for (const auto& p : periods) {
        if (isBlank(p)) continue;
        // Every text is checked before anything is reopened: one that names no month refuses the lot.
        std::string m = checkedMonthText(p);
        if (std::find(months.begin(), months.end(), m) == months.end()) months.push_back(std::move(m));
    }
    if (months.empty()) throw LedgerError("请选择要反结账的月份");
    if (!getLocalCompany(taxId)) throw LedgerError(kCompanyNotInBooks);
    std::sort(months.begin(), months.end(), std::greater<>());
    bool reopened = false;
    for (const auto& m : months) reopened = reopenClosedMonth(*this, taxId, m) || reopened;
    // The caller reports the months it asked for as reopened: a request that changed nothing says so.
    if (!reopened) throw LedgerError("所选月份均未结账，没有月份被反结账");
}

void LocalLedger::reopenPeriod(const std::string& taxId, const std::string& period) {
    reopenClosedMonth(*this, taxId, checkedMonthText(period));
}

void LocalLedger::_revertDepreciationForPeriod(const std::string& taxId, const std::string& period) {
    auto& d = db();
    sql::Transaction tx(d);
    revertDepreciationInTransaction(*this, d, taxId, period);
    tx.commit();
}

void LocalLedger::reopenYearClose(const std::string& taxId, int64_t year) {
    auto& d = db();
    sql::Transaction tx(d);
    const auto state = getYearClose(taxId, year);
    if (!state.closed) throw LedgerError("该年度尚未年度结账");
    if (_nextYearHasVouchers(taxId, year)) {
        throw LedgerError("下一年已有业务凭证，无法反结账；请先删除或作废下年凭证后再试");
    }
    std::vector<int64_t> ids;
    if (state.carryVoucherId.value_or(0) > 0) ids.push_back(*state.carryVoucherId);
    {
        auto st = d.prepare(
            "SELECT id FROM local_vouchers WHERE tax_id = ? AND period = ? AND voided = 0 "
            "AND (deleted_at IS NULL OR deleted_at = '') AND resume LIKE '%年度利润结转%' ORDER BY id");
        st.bindAll(taxId, std::to_string(year) + "-12");
        while (st.step()) {
            const int64_t id = st.int64(0);
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        }
    }
    for (const int64_t id : ids) voidVoucher(d, id);
    writeYearRow(d, taxId, year, false, std::nullopt);
    tx.commit();
}

}  // namespace tavrino
