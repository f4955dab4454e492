// Posting import: a finished smart-posting task becomes vouchers, bank flows, open items, bank
// sub-accounts and fixed assets, followed by the automatic write-off of its flows.
#include <cmath>

#include "local/ledger_posting_cache_internal.h"
#include "local/ledger_vouchers_internal.h"
#include "local/local_ledger.h"
#include "util/error_text.h"
#include "util/clock.h"
#include "util/date_rule.h"
#include "util/errors.h"
#include "util/number_text.h"
#include "util/ordered_map.h"
#include "util/text.h"

namespace tavrino {

namespace {

// Map key for entries with a blank group when other entries name one. It is turned back into an
// empty group name, so those entries' voucher carries the plain posting id.
constexpr const char* kDefaultGroupKey = "_default";

// What the cache holds for a task when the import starts.
struct CachedTask {
    std::optional<int64_t> linkedVoucherId;
    std::string sourceFilePath;
    std::string sourceFileName;
    std::string fileHash;
};

// A missing row leaves every field empty and no linked voucher.
CachedTask readCachedTask(sql::Database& db, const std::string& postingId) {
    CachedTask c;
    auto st = db.prepare(
        "SELECT local_voucher_id, source_file_path, source_file_name, file_hash FROM local_posting_tasks "
        "WHERE posting_id = ? LIMIT 1");
    st.bind(1, postingId);
    if (st.step()) {
        c.linkedVoucherId = st.optInt64(0);
        c.sourceFilePath = st.text(1);
        c.sourceFileName = st.text(2);
        c.fileHash = st.text(3);
    }
    return c;
}

// A voucher that is not in the trash; a voided one still counts.
bool voucherAlive(sql::Database& db, int64_t id) {
    auto st = db.prepare("SELECT 1 FROM local_vouchers WHERE id = ? AND IFNULL(deleted_at, '') = '' LIMIT 1");
    st.bind(1, id);
    return st.step();
}

// Writes the whole cached row of the task. An existing row is updated in place so that the
// user's stored request (user_ask), which the task itself does not carry, survives.
void writeTaskRow(sql::Database& db, const PostingTaskDetail& detail, const std::string& postingId,
                  const std::string& taxId, const std::string& period, std::optional<int64_t> linkedVoucherId,
                  const CachedTask& cached, const std::string& fileHash) {
    // remote_id takes the task's numeric id, and balanced is stored as 0 or 1. The source file
    // fields come from the cached row, so a document recorded earlier survives the rewrite.
    db.prepare(
          "INSERT INTO local_posting_tasks (posting_id, remote_id, tax_id, status, summary, error_msg, balanced, "
          "entries_json, bank_flows_json, period, local_voucher_id, source_file_path, source_file_name, file_hash, "
          "updated_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) "
          "ON CONFLICT(posting_id) DO UPDATE SET remote_id = excluded.remote_id, tax_id = excluded.tax_id, "
          "status = excluded.status, summary = excluded.summary, error_msg = excluded.error_msg, "
          "balanced = excluded.balanced, entries_json = excluded.entries_json, "
          "bank_flows_json = excluded.bank_flows_json, period = excluded.period, "
          "local_voucher_id = excluded.local_voucher_id, source_file_path = excluded.source_file_path, "
          "source_file_name = excluded.source_file_name, file_hash = excluded.file_hash, "
          "updated_at = excluded.updated_at")
        .bindAll(postingId, detail.id, taxId, detail.status, detail.summary, detail.error_msg,
                 int64_t{detail.balanced ? 1 : 0}, posting_cache::entriesJson(detail.entries),
                 posting_cache::bankFlowsJson(detail.bank_flows), period, linkedVoucherId, cached.sourceFilePath,
                 cached.sourceFileName, fileHash, nowIso())
        .exec();
}

// A summary as named in a refusal: its head only.
std::string shortText(const std::string& text) {
    // A blank text gives the no-summary placeholder. A text over 20 UTF-16 units keeps its first
    // 20 and gains an ellipsis.
    const std::string t = trim(text);
    if (t.empty()) return "无摘要";
    return utf16Length(t) > 20 ? utf16Left(t, 20) + "…" : t;
}

// Bank flows, open items and fixed assets proposed by the task are held to the books' amount
// bound, as voucher lines are; a task beyond it is refused before anything is written.
void assertHintAmountsBounded(const PostingTaskDetail& detail) {
    // The index reported is one-based within its own list.
    auto check = [](double amount, const char* what, size_t index) {
        if (!withinAmountBound(amount))
            throw LedgerError(std::string("智能记账结果第 ") + std::to_string(index + 1) + " 条" + what +
                              "金额超出上限（须小于 1 万亿元）；整单未入库");
    };
    for (size_t i = 0; i < detail.bank_flows.size(); ++i) check(detail.bank_flows[i].amount, "银行流水", i);
    for (size_t i = 0; i < detail.open_items.size(); ++i) check(detail.open_items[i].amount, "待核销开放项", i);
    for (size_t i = 0; i < detail.fixed_assets.size(); ++i)
        check(detail.fixed_assets[i].original_value, "固定资产", i);
}

// Open items or fixed assets alone do not make a task importable.
bool hasContent(const PostingTaskDetail& detail) { return !detail.entries.empty() || !detail.bank_flows.empty(); }

// Any one of three tests marks the task as a trial balance: the doc type, a keyword in the
// business type, or a phrase in the summary.
bool isTrialBalanceTask(const PostingTaskDetail& detail) {
    return detail.doc_type == "opening_balance" || contains(detail.biz_type, "期初") ||
           contains(detail.summary, "科目余额表导入");
}

// The summary of the task's vouchers when a group has none of its own.
std::string taskVoucherSummary(const PostingTaskDetail& detail) {
    // Falls back from the task summary to the first entry's text, then to a fixed default.
    if (!detail.summary.empty()) return detail.summary;
    if (!detail.entries.empty() && !detail.entries.front().resume.empty()) return detail.entries.front().resume;
    return "智能分录";
}

// A result that reports nothing created. It carries the given voucher id (0 by default), and
// vouchersCreated is set to 1.
ImportPostingResult plainResult(const std::string& postingId, std::string message, int64_t voucherId = 0) {
    ImportPostingResult r;
    r.created = false;
    r.voucherId = voucherId;
    r.postingId = postingId;
    r.message = std::move(message);
    r.vouchersCreated = 1;
    return r;
}

// The open-item count is appended to the head only when it is positive.
std::string importedMessage(const std::string& head, int64_t openItems) {
    return openItems > 0 ? head + "，并补建 " + std::to_string(openItems) + " 条待核销" : head;
}

// The bank-flow rows of the task's hints, on the import's transaction. Returns how many flows
// are left to write off.
int64_t writeBankFlowRows(sql::Database& db, const PostingTaskDetail& detail, const std::string& taxId,
                          const std::string& postingId, const std::string& bookPeriod, const std::string& postingDate,
                          const std::string& voucherSummary,
                          const InsertionOrderedMap<std::string, int64_t>& voucherOfGroup, const std::string& now) {
    // A task's flows are written once: a second import of the same task (its cached row already
    // dropped) must not add the statement lines again, or they could be written off twice.
    {
        // Counts all rows of this task and the rows not linked to a voucher. When any row exists,
        // the unlinked count is returned as the pending number and nothing is inserted.
        auto seen = db.prepare(
            "SELECT COUNT(*), IFNULL(SUM(CASE WHEN voucher_id IS NULL THEN 1 ELSE 0 END), 0) "
            "FROM local_bank_flows WHERE tax_id = ? AND source_posting_id = ?");
        seen.bindAll(taxId, postingId);
        if (seen.step() && seen.int64(0) > 0) return seen.int64(1);
    }
    auto st = db.prepare(
        "INSERT INTO local_bank_flows (tax_id, trade_date, direction, amount, balance, counterpart, resume, "
        "account_no, voucher_id, match_type, need_accrue, source_posting_id, created_at) "
        "VALUES (?,?,?,?,0,?,?,?,?,?,?,?,?)");
    // pending counts flows left to write off. place is the one-based position in the task's list
    // and counts skipped hints too, so a refusal names the flow as the service listed it.
    int64_t pending = 0;
    int64_t place = 0;
    for (const auto& hint : detail.bank_flows) {
        ++place;
        // Zero, negative and NaN amounts are skipped.
        if (!(hint.amount > 0)) continue;
        // A day in any plain spelling keeps its day, a month alone takes the month's last; a text
        // that names neither refuses the task.
        std::string given = trim(hint.trade_date);
        if (given.empty()) {
            given = postingDate;
        } else if (const std::optional<std::string> day = calendarDateText(given)) {
            given = *day;
        } else if (PeriodUtil::normalize(given).empty()) {
            throw LedgerError("智能记账结果第 " + std::to_string(place) + " 笔银行流水有误：" +
                              dateRefusalText("交易日期") + "；整单未入库");
        }
        // Whatever date was given, the stored trade date falls in the book period and is clamped
        // to its length.
        const std::string tradeDate = LocalLedger::_dateForAccountingPeriod(given, bookPeriod);
        // The text falls back from the hint's own text to its type, then to the voucher summary.
        std::string resume = hint.resume;
        if (resume.empty()) resume = hint.tx_type;
        if (resume.empty()) resume = voucherSummary;
        std::optional<int64_t> voucherId;
        if (!hint.skip_posting) {
            // The default group has no name and never links.
            if (const int64_t* id = voucherOfGroup.find(hint.group)) voucherId = *id;
        }
        st.reset();
        // The balance column is always written as 0, and need_accrue as 0 or 1.
        st.bindAll(taxId, tradeDate, hint.direction, hint.amount, hint.counterpart, resume, hint.account_no, voucherId,
                   hint.match_type, int64_t{hint.need_accrue ? 1 : 0}, postingId, now);
        st.exec();
        // A flow counts as pending when it is marked to skip posting or when its group produced no
        // voucher.
        if (hint.skip_posting || !voucherId) ++pending;
    }
    return pending;
}

}  // namespace

// ---- periods and groups ----

std::optional<std::string> LocalLedger::_periodFromEntries(const PostingTaskDetail& detail) {
    // The first entry with a usable date decides. A full day gives its year-month and a month text
    // its normalized form. Any other text of at least seven UTF-16 units gives its first seven,
    // which _resolveBookPeriod normalizes again. With no usable entry the result is nullopt.
    for (const auto& e : detail.entries) {
        if (const std::optional<CivilDate> day = readDayText(e.date_record))
            return PeriodUtil::makePeriod(day->year, day->month);
        if (std::string month = PeriodUtil::normalize(e.date_record); !month.empty()) return month;
        const std::string d = trim(e.date_record);
        if (utf16Length(d) >= 7) return utf16Left(d, 7);
    }
    return std::nullopt;
}

namespace {

// What an entry's date gives its voucher: the day it names in any plain spelling; for a month
// alone, `monthDate` of the month; none when blank; any other text as it came, for the voucher
// writer to refuse by name.
template <typename MonthDate>
std::optional<std::string> postingEntryDate(const std::string& text, MonthDate monthDate) {
    const std::string d = trim(text);
    if (d.empty()) return std::nullopt;
    if (const std::optional<std::string> day = calendarDateText(d)) return day;
    if (const std::string month = PeriodUtil::normalize(d); !month.empty()) return monthDate(month);
    return d;
}

}  // namespace

// The first entry with a non-blank date gives the task's date. A month alone becomes its last day
// through _periodEndDate.
std::optional<std::string> LocalLedger::_dateFromEntries(const PostingTaskDetail& detail) {
    for (const auto& e : detail.entries)
        if (auto d = postingEntryDate(e.date_record, [](const std::string& m) { return _periodEndDate(m); })) return d;
    return std::nullopt;
}

// A non-blank period wins even when it cannot be read, and then falls back to the current month
// rather than to the entries. Only a blank period consults the entries: an entry dated
// "2024-03-15" then gives "2024-03".
std::string LocalLedger::_resolveBookPeriod(const std::string& period, const PostingTaskDetail& detail) {
    const std::string p = trim(period);
    if (!p.empty()) return _normalizePeriodYm(p).value_or(_defaultPeriod());
    if (const auto fromEntries = _periodFromEntries(detail))
        if (const auto normalized = _normalizePeriodYm(*fromEntries)) return *normalized;
    return _defaultPeriod();
}

std::vector<LocalLedger::EntryVoucherGroup> LocalLedger::_groupEntriesForVouchers(
    const std::vector<PostingEntry>& entries) {
    bool anyGroup = false;
    for (const auto& e : entries)
        if (!isBlank(e.voucher_group)) anyGroup = true;
    // With no named group, all entries form one unnamed, undated group, so the task's posting date
    // is used for it.
    if (!anyGroup) {
        EntryVoucherGroup g;
        g.entries = entries;
        if (!entries.empty()) g.resume = entries.front().resume;
        return {g};
    }

    // Groups keep the order in which each key first appears. Groups "A", blank, "A" give group A
    // with two lines, then the unnamed group with one.
    InsertionOrderedMap<std::string, std::vector<PostingEntry>> byKey;
    for (const auto& e : entries) {
        std::string key = trim(e.voucher_group);
        if (key.empty()) key = kDefaultGroupKey;
        if (auto* lines = byKey.find(key)) {
            lines->push_back(e);
        } else {
            byKey.insert(key, {e});
        }
    }
    std::vector<EntryVoucherGroup> out;
    for (const auto& [key, lines] : byKey) {
        EntryVoucherGroup g;
        g.group = key == kDefaultGroupKey ? std::string() : key;
        g.entries = lines;
        g.resume = lines.front().resume;
        for (const auto& e : lines) {
            // Within a group, the first entry with a date gives the group date. A month alone
            // becomes its first day here, whereas the task date takes the last.
            const auto date = postingEntryDate(e.date_record, [](const std::string& m) { return m + "-01"; });
            if (!date) continue;
            g.date = *date;
            break;
        }
        out.push_back(std::move(g));
    }
    return out;
}

// ---- sync and import ----

std::optional<ImportPostingResult> LocalLedger::syncPostingTask(const PostingTaskDetail& detail,
                                                                const std::optional<std::string>& companyName,
                                                                const std::string& period) {
    // A task with neither a posting id nor a remote id is ignored.
    if (detail.posting_id.empty() && detail.id < 1) return std::nullopt;
    const std::string postingId = detail.postingKey();
    const std::string taxId = trim(detail.tax_id);
    if (taxId.empty()) return plainResult(postingId, "缺少税号，无法入库");

    auto& d = db();
    // A company is created from the name only when the tax id has no company row; an existing
    // company keeps its name.
    if (companyName && !isBlank(*companyName)) {
        auto st = d.prepare("SELECT 1 FROM local_companies WHERE tax_id = ? LIMIT 1");
        st.bind(1, taxId);
        if (!st.step()) upsertCompany(trim(*companyName), taxId);
    }
    const std::string bookPeriod = _resolveBookPeriod(period, detail);

    CachedTask cached = readCachedTask(d, postingId);
    // A linked voucher that has been moved to the trash no longer counts, so the task can be
    // imported again.
    if (cached.linkedVoucherId && *cached.linkedVoucherId >= 1 && !voucherAlive(d, *cached.linkedVoucherId))
        cached.linkedVoucherId.reset();
    // The cache row is rewritten with the task's current state before anything else, so a later
    // failure still leaves the latest status listed.
    writeTaskRow(d, detail, postingId, taxId, bookPeriod, cached.linkedVoucherId, cached, cached.fileHash);

    if (detail.status == kPostingSucceeded && hasContent(detail)) {
        // Already imported: the stored document is copied to the voucher's attachment, missing
        // open items are added and the cache row is dropped.
        if (cached.linkedVoucherId && *cached.linkedVoucherId >= 1) {
            const int64_t vid = *cached.linkedVoucherId;
            if (!cached.sourceFilePath.empty()) {
                d.prepare("UPDATE local_vouchers SET attachment_path = ?, attachment_name = ? WHERE id = ?")
                    .bindAll(cached.sourceFilePath, cached.sourceFileName, vid)
                    .exec();
            }
            const int64_t n = _ensureOpenItemsForPosting(detail, bookPeriod, vid);
            discardLocalPostingTask(postingId);
            return plainResult(postingId, importedMessage("已入库", n), vid);
        }
        ImportPostingResult r;
        try {
            // On success the cache row is dropped. A non-creating result from
            // materializeVoucherFromPosting, such as a trial balance or a duplicate file, is
            // treated the same way.
            r = materializeVoucherFromPosting(detail, bookPeriod);
        } catch (...) {
            // The task stays listed with the reason, ready to be imported again.
            try {
                // A failure while recording the reason is swallowed, so that the import's own
                // error is the one rethrown.
                _recordPostingImportFailure(postingId, shortErrorText(std::current_exception()));
            } catch (const std::exception&) {
            }
            throw;
        }
        discardLocalPostingTask(postingId);
        return r;
    }

    // A succeeded task without entries or flows has nothing to import, so its row is dropped.
    // Tasks with other statuses keep their cached row.
    if (detail.status == kPostingSucceeded) discardLocalPostingTask(postingId);
    return plainResult(postingId,
                   detail.status == kPostingSucceeded ? "成功但无分录/待核销流水" : "任务未成功，仅缓存状态",
                   cached.linkedVoucherId.value_or(0));
}

// Writes a succeeded task into the books. Trial-balance tasks become opening balances; all others
// become vouchers, bank flows and open items in one transaction, followed by bank subjects, fixed
// assets and an optional write-off.
ImportPostingResult LocalLedger::materializeVoucherFromPosting(const PostingTaskDetail& detail,
                                                               const std::string& period) {
    const std::string postingId = detail.postingKey();
    const std::string taxId = trim(detail.tax_id);
    if (detail.status != kPostingSucceeded || !hasContent(detail))
        return plainResult(postingId, "仅成功且含分录/待核销流水的任务可入库");
    // Rows without a company would belong to no books.
    if (taxId.empty()) return plainResult(postingId, "缺少税号，无法入库");

    if (isTrialBalanceTask(detail)) {
        // Opening balances go only into books without data, as on 初始化期初余额: the refusal
        // keeps the task listed with its reason.
        const int64_t n = replaceOpeningBalancesFromPosting(_resolveBookPeriod(period, detail), detail, taxId);
        // n counts the subjects with a nonzero net.
        return plainResult(postingId, "已写入 " + std::to_string(n) + " 条期初余额（未生成凭证）");
    }

    assertHintAmountsBounded(detail);
    const std::string bookPeriod = _resolveBookPeriod(period, detail);
    // The automatic write-off runs afterwards only when some positive flow is marked to skip
    // posting.
    bool writeOffFlag = false;
    for (const auto& f : detail.bank_flows)
        if (f.amount > 0 && f.skip_posting) writeOffFlag = true;
    // The task date falls back to the last day of the book period.
    const std::string postingDate = _dateFromEntries(detail).value_or(_periodEndDate(bookPeriod));
    const std::string voucherSummary = taskVoucherSummary(detail);

    auto& d = db();
    // Everything the import writes to the books commits together, guards included, so that two
    // imports of one task never both write vouchers.
    ImportPostingResult R = [&]() -> ImportPostingResult {
        sql::Transaction tx(d);
        CachedTask cached = readCachedTask(d, postingId);
        // The hash is lowercased so it compares equal to the lowercased stored hashes of other
        // tasks.
        const std::string hash = asciiLower(trim(cached.fileHash));
        // Links this task's cache row to a voucher id inside the import's transaction.
        auto bindTaskToVoucher = [&](int64_t voucherId) {
            writeTaskRow(d, detail, postingId, taxId, bookPeriod, voucherId, cached, hash);
        };

        std::optional<int64_t> existing;
        bool foundByPostingId = false;
        // A live linked voucher means the task is already imported. Otherwise the company's live
        // vouchers are searched by posting id.
        if (cached.linkedVoucherId && *cached.linkedVoucherId >= 1 && voucherAlive(d, *cached.linkedVoucherId)) {
            existing = cached.linkedVoucherId;
        } else {
            // The task's own vouchers carry its id, or its id followed by "#" and the group.
            // Compared as plain text so that "%" or "_" in a service id match only themselves;
            // the lowest id keeps the answer the same on every run.
            const std::string prefix = postingId + "#";
            auto st = d.prepare(
                "SELECT id FROM local_vouchers WHERE tax_id = ? AND IFNULL(deleted_at, '') = '' "
                "AND (posting_id = ? OR substr(posting_id, 1, length(?)) = ?) ORDER BY id LIMIT 1");
            st.bindAll(taxId, postingId, prefix, prefix);
            if (st.step()) {
                existing = st.int64(0);
                foundByPostingId = true;
            }
        }
        if (existing) {
            // A voucher found through the cache is already linked, while one found by posting id
            // is linked now. In both cases open items are added if the task has none yet.
            if (foundByPostingId) bindTaskToVoucher(*existing);
            const int64_t n = _upsertOpenItemsFromPostingTxn(d, detail, bookPeriod, *existing);
            tx.commit();
            return plainResult(postingId, importedMessage(foundByPostingId ? "已入库（凭证已存在）" : "已入库", n),
                           *existing);
        }

        // When another task of the same company has the same document hash and a live voucher,
        // this task is linked to that voucher (the highest id) and nothing new is written.
        if (!hash.empty()) {
            auto st = d.prepare(
                "SELECT t.local_voucher_id FROM local_posting_tasks t JOIN local_vouchers v ON v.id = t.local_voucher_id "
                "WHERE t.tax_id = ? AND lower(trim(t.file_hash)) = ? AND t.local_voucher_id IS NOT NULL "
                "AND t.local_voucher_id > 0 AND t.posting_id <> ? AND IFNULL(v.deleted_at, '') = '' "
                "ORDER BY t.local_voucher_id DESC LIMIT 1");
            st.bindAll(taxId, hash, postingId);
            if (st.step()) {
                const int64_t other = st.int64(0);
                // Reset before bindTaskToVoucher writes on the same connection.
                st.reset();
                bindTaskToVoucher(other);
                tx.commit();
                return plainResult(postingId, "文件重复，已跳过入库（已有凭证 #" + std::to_string(other) + "）", other);
            }
        }

        // Groups without lines are dropped, so a task with bank flows only writes no voucher.
        std::vector<EntryVoucherGroup> groups;
        if (!detail.entries.empty())
            for (auto& g : _groupEntriesForVouchers(detail.entries))
                if (!g.entries.empty()) groups.push_back(std::move(g));

        const std::string now = nowIso();
        int64_t firstVoucherId = 0;
        int64_t vouchersWritten = 0;
        int64_t lastVoucherNo = 0;
        InsertionOrderedMap<std::string, int64_t> voucherOfGroup;
        for (const auto& g : groups) {
            LocalVoucher v;
            v.tax_id = taxId;
            v.period = bookPeriod;
            // The service's date, before it moves into the book month.
            const std::string& givenDate = g.date.empty() ? postingDate : g.date;
            // The voucher date is the group's date, or else the task's, moved into the book
            // period.
            v.date_record = _dateForAccountingPeriod(givenDate, bookPeriod);
            v.resume = g.resume.empty() ? voucherSummary : g.resume;
            // A named group gets the posting id followed by "#" and the group name. The
            // existing-voucher lookup and postingVoucherLabels both search for this form.
            v.posting_id = g.group.empty() ? postingId : postingId + "#" + g.group;
            v.audit_status = 0;
            v.attachment_path = cached.sourceFilePath;
            v.attachment_name = cached.sourceFileName;
            std::vector<LocalVoucherEntry> lines;
            for (const auto& e : g.entries) {
                LocalVoucherEntry line;
                line.class_id = e.class_id;
                line.class_name = e.class_name;
                line.class_side = e.class_side;
                line.amount = e.amount;
                line.resume = e.resume.empty() ? v.resume : e.resume;
                lines.push_back(std::move(line));
            }
            try {
                // The date is checked as the service gave it, before it is moved into the book
                // period; a group without a date is checked against postingDate.
                requireCalendarDate(givenDate, voucher_internal::kVoucherDateLabel);
                _assertVoucherLines(lines);  // in the order the service listed them
            } catch (const LedgerError& e) {
                // One bad voucher refuses the whole task: the transaction leaves nothing behind.
                throw LedgerError("智能记账结果第 " + std::to_string(vouchersWritten + 1) + " 张凭证（" +
                                  shortText(v.resume) + "）有误：" + e.what() + "；整单未入库");
            }
            // Lines are reordered debit first only after they have passed the checks.
            v.entries = orderDebitThenCredit(lines);
            _writeVoucherInTransaction(d, v);
            // One time stamp for every row of this import.
            d.prepare("UPDATE local_vouchers SET created_at = ? WHERE id = ?").bindAll(now, v.id).exec();
            if (firstVoucherId == 0) firstVoucherId = v.id;
            ++vouchersWritten;
            // The last number is used in the message only when exactly one voucher is written.
            lastVoucherNo = v.voucher_no;
            // Only named groups go into the map, and writeBankFlowRows links a flow to a voucher
            // only through it.
            if (!g.group.empty()) voucherOfGroup.insert(g.group, v.id);
        }

        const int64_t pendingFlows =
            writeBankFlowRows(d, detail, taxId, postingId, bookPeriod, postingDate, voucherSummary, voucherOfGroup, now);
        // When no voucher is written, the task is linked with 0. This still marks it imported in
        // the listing, and its open items carry source voucher 0.
        bindTaskToVoucher(firstVoucherId);
        const int64_t n = _upsertOpenItemsFromPostingTxn(d, detail, bookPeriod, firstVoucherId);

        // One voucher names the default word with its number, several give a count, and none gives
        // a bank-flows-only note. Open-item and pending-flow counts are appended when positive.
        std::string message = "已入库：";
        if (vouchersWritten == 0) {
            message += "无直接入账分录";
        } else if (vouchersWritten == 1) {
            message += "记-" + std::to_string(lastVoucherNo);
        } else {
            message += "共 " + std::to_string(vouchersWritten) + " 张";
        }
        if (n > 0) message += "，并生成 " + std::to_string(n) + " 条待核销开放项";
        if (pendingFlows > 0) message += "，待核销流水 " + std::to_string(pendingFlows) + " 笔";
        tx.commit();

        ImportPostingResult r;
        r.created = true;
        r.voucherId = firstVoucherId;
        r.postingId = postingId;
        r.vouchersCreated = vouchersWritten;
        r.message = std::move(message);
        return r;
    }();

    // Runs after the commit, outside the import transaction, so the vouchers stand whatever
    // happens here.
    _ensureCompanyBankSubjectsFromEntries(taxId, detail.entries);

    std::string assetNote;
    // Fixed assets are registered only for a newly created import with a voucher. A failure is
    // reported in the message and does not undo the import.
    if (R.created && R.voucherId > 0) {
        try {
            const int64_t n = _createFixedAssetsFromPosting(detail, bookPeriod, postingId, taxId, R.voucherId);
            if (n > 0) assetNote = "，已登记固定资产 " + std::to_string(n) + " 项";
        } catch (...) {
            assetNote = std::string("，固定资产登记失败：") + shortErrorText(std::current_exception());
        }
    }

    // Every path below appends assetNote exactly once.
    if (writeOffFlag) {
        try {
            const AutoWriteOffResult w = autoWriteOffBankFlows(bookPeriod, taxId);
            if (w.writtenOff > 0) {
                R.message += assetNote + "，已自动核销 " + std::to_string(w.writtenOff) + " 笔";
                if (!w.failures.empty()) R.message += "（部分失败 " + std::to_string(w.failures.size()) + "）";
                return R;
            }
            // With nothing written off, only the first failure reason is reported.
            if (!w.failures.empty()) {
                R.message += assetNote + "；自动核销未成功：" + w.failures.front();
                return R;
            }
        } catch (const std::exception&) {
            // The import itself went through; the flows stay listed for a manual write-off.
        }
    }
    R.message += assetNote;
    return R;
}

// ---- open items and bank subjects ----

int64_t LocalLedger::_upsertOpenItemsFromPostingTxn(sql::Database& db, const PostingTaskDetail& detail,
                                                    const std::string& period, int64_t voucherId) {
    // Must run inside the caller's transaction so the open items commit or roll back with the
    // vouchers; outside one it throws StateError.
    if (!db.inTransaction()) throw StateError("开放项须在事务中写入");
    const std::string postingId = detail.postingKey();
    const std::string taxId = trim(detail.tax_id);
    {
        // Writes at most one batch per posting id: any existing open item of the task makes this a
        // no-op that returns 0.
        auto st = db.prepare("SELECT 1 FROM local_open_items WHERE source_posting_id = ? LIMIT 1");
        st.bind(1, postingId);
        if (st.step()) return 0;
    }
    // Explicit hints from the task win. Only when there are none are hints derived from the
    // entries.
    const std::vector<PostingOpenItemHint> hints =
        !detail.open_items.empty() ? detail.open_items : _deriveOpenItemHintsFromEntries(detail, period);
    if (hints.empty()) return 0;

    // The given period overrides each hint's own period; only a blank one falls back to the
    // hint's.
    const std::string basePeriod = _normalizePeriodYm(period).value_or(trim(period));
    const std::string now = nowIso();
    auto st = db.prepare(
        "INSERT INTO local_open_items (tax_id, item_type, class_id, class_name, amount, remaining, period, "
        "expect_pay_period, source_posting_id, source_voucher_id, status, counterpart, resume, created_at, "
        "updated_at) VALUES (?,?,?,?,?,?,?,?,?,?,0,'',?,?,?)");
    int64_t count = 0;
    for (const auto& h : hints) {
        // Hints of 0.009 or less and hints without a subject code are skipped.
        if (!(h.amount > 0.009) || trim(h.class_id).empty()) continue;
        const std::string itemPeriod = !basePeriod.empty() ? basePeriod : trim(h.period);
        std::string expect = _normalizePeriodYm(itemPeriod).value_or(itemPeriod);
        // Social security is paid in the month it is booked, wages and taxes the month after.
        if (h.item_type != "si_company" && h.item_type != "si_personal") expect = _nextPeriod(expect);
        st.reset();
        // amount and remaining start equal; each item has status 0 and a blank counterpart.
        st.bindAll(taxId, h.item_type, h.class_id, h.class_name, h.amount, h.amount, itemPeriod, expect, postingId,
                   voucherId, h.resume.empty() ? detail.summary : h.resume, now, now);
        st.exec();
        ++count;
    }
    return count;
}

// Wraps the upsert in its own transaction; syncPostingTask uses it when the task already has a
// linked voucher.
int64_t LocalLedger::_ensureOpenItemsForPosting(const PostingTaskDetail& detail, const std::string& period,
                                                int64_t voucherId) {
    auto& d = db();
    sql::Transaction tx(d);
    const int64_t n = _upsertOpenItemsFromPostingTxn(d, detail, period, voucherId);
    tx.commit();
    return n;
}

std::vector<PostingOpenItemHint> LocalLedger::_deriveOpenItemHintsFromEntries(const PostingTaskDetail& detail,
                                                                              const std::string& period) {
    struct Kind {
        const char* itemType;
        const char* classId;
        const char* className;
        const char* label;
    };
    // Index i lines up with rule i in the loop below and with sums[i], so the three must stay in
    // the same order.
    static const Kind kinds[] = {
        {"payroll_net", "2211001", "应付职工薪酬-工资", "实发"},
        {"si_personal", "1221002", "其他应收款-社保", "个人社保"},
        {"iit", "2221011", "应交税费-应交个人所得税", "个税"},
        {"si_company", "2211003", "应付职工薪酬-社保（企业部分）", "企业社保"},
        {"vat", "2221002", "应交税费-未交增值税", "增值税"},
        {"stamp", "2221016", "应交税费-印花税", "印花税"},
        {"urban", "2221007", "应交税费-应交城市维护建设税", "城建税"},
        {"surcharge", "2221012", "应交税费-教育费附加", "附加税"},
        {"cit", "2221005", "应交税费-应交所得税", "企业所得税"},
    };
    double sums[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};

    for (const auto& e : detail.entries) {
        // Only credit-side lines with a positive amount are accrued.
        if (e.class_side != 1) continue;
        const double amount = parseAmount(e.amount);
        if (!(amount > 0)) continue;
        const std::string code = trim(e.class_id);
        const std::string& name = e.class_name;
        // Rules are tried in order and the first match wins; a code match or a name match selects
        // a rule. A payroll name about social security without the wages word skips rule 0 and
        // lands in rule 3. A name with 个人所得税 lands in rule 2 before the corporate rule, which also
        // excludes names containing 个人.
        int rule = -1;
        if (code == "2211001" || (contains(name, "应付职工薪酬") && contains(name, "工资"))) {
            rule = 0;
        } else if (code == "1221002" || (contains(name, "其他应收款") && contains(name, "社保"))) {
            rule = 1;
        } else if (code == "2221011" || contains(name, "个人所得税")) {
            rule = 2;
        } else if (code == "2211003" || (contains(name, "应付职工薪酬") && contains(name, "社保"))) {
            rule = 3;
        } else if (code == "2221002" || contains(name, "未交增值税")) {
            rule = 4;
        } else if (code == "2221016" || contains(name, "印花税")) {
            rule = 5;
        } else if (code == "2221007" || contains(name, "城市维护建设税") || contains(name, "城建税")) {
            rule = 6;
        } else if (code == "2221012" || code == "2221013" || contains(name, "教育费附加")) {
            rule = 7;
        } else if (code == "2221005" || (contains(name, "应交所得税") && !contains(name, "个人"))) {
            rule = 8;
        }
        if (rule >= 0) sums[rule] += amount;
    }

    // Each hint's text is the task summary, or a fixed default, followed by the kind's label in
    // brackets.
    const std::string base = detail.summary.empty() ? std::string("计提待核销") : detail.summary;
    std::vector<PostingOpenItemHint> out;
    for (int i = 0; i < 9; ++i) {
        // A sum of 0.009 or less gives no hint, and every hint takes the period passed in.
        if (!(sums[i] > 0.009)) continue;
        PostingOpenItemHint h;
        h.item_type = kinds[i].itemType;
        h.class_id = kinds[i].classId;
        h.class_name = kinds[i].className;
        h.amount = sums[i];
        h.period = period;
        h.resume = base + "（" + kinds[i].label + "）";
        out.push_back(std::move(h));
    }
    return out;
}

void LocalLedger::_ensureCompanyBankSubjectsFromEntries(const std::string& taxId,
                                                        const std::vector<PostingEntry>& entries) {
    const std::string tax = trim(taxId);
    if (tax.empty()) return;
    for (const auto& e : entries) {
        const std::string code = trim(e.class_id);
        // Only sub-accounts of 1002 qualify, meaning codes with more characters after that prefix.
        if (!startsWith(code, "1002") || utf16Length(code) <= 4) continue;
        const std::string name = trim(e.class_name);
        std::string levelOne = "银行存款";
        // A name with dashes gives its first part as level one (when non-blank) and the rest,
        // rejoined with dashes, as level two: "A-B-C" gives "A" and "B-C". Without a dash, a
        // leading deposit-name prefix is stripped for level two. A blank level two falls back to
        // the code, and INSERT OR IGNORE keeps any subject already stored for the code.
        std::string levelTwo;
        if (contains(name, "-")) {
            const auto parts = split(name, '-');
            const std::string first = trim(parts.front());
            if (!first.empty()) levelOne = first;
            std::string rest;
            for (size_t i = 1; i < parts.size(); ++i) {
                if (i > 1) rest += "-";
                rest += parts[i];
            }
            levelTwo = trim(rest);
        } else if (!name.empty() && name != "银行存款") {
            levelTwo = trim(startsWith(name, "银行存款") ? name.substr(std::string("银行存款").size()) : name);
        }
        // A bank account is a deposit: an asset with its balance on the debit side.
        db().prepare(
                "INSERT OR IGNORE INTO local_company_subjects (tax_id, class_id, class_level, class_name_one, "
                "class_name_two, class_name_three, class_name_four, class_name_five, class_side, class_type, status) "
                "VALUES (?, ?, 2, ?, ?, '', '', '', 0, 1, 0)")
            .bindAll(tax, code, levelOne, levelTwo.empty() ? code : levelTwo)
            .exec();
    }
}

// ---- fixed assets ----

std::string LocalLedger::_guessAssetCategoryId(std::string_view text) {
    struct Rule {
        const char* categoryId;
        std::vector<const char*> keywords;
    };
    static const Rule rules[] = {
        {"building", {"房", "楼", "建筑"}},
        {"vehicle", {"车", "汽车", "运输"}},
        {"electronics", {"电脑", "笔记本", "手机", "平板", "电子", "显示器"}},
        {"machine", {"机器", "机械", "生产设备", "设备"}},
        {"furniture", {"桌", "椅", "家具", "办公"}},
    };
    // The first matching rule in table order wins, so text with both a vehicle keyword and a
    // computer keyword gives vehicle; no match gives "other". Keywords are matched as substrings,
    // so a one-character keyword also matches inside longer words.
    for (const auto& r : rules)
        for (const char* k : r.keywords)
            if (contains(text, k)) return r.categoryId;
    return "other";
}

std::string LocalLedger::_guessAssetName(std::string_view resume, std::string_view className,
                                         std::string_view summary) {
    // The entry text is used unless it mentions fixed assets. Next comes the last dash part of the
    // subject name, unless that is the generic word. Last is the summary, cut to 40 UTF-16 units,
    // or the generic name when the summary is blank.
    const std::string r = trim(resume);
    if (!r.empty() && !contains(r, "固定资产")) return r;
    const std::string cn = trim(className);
    if (contains(cn, "-")) {
        const auto parts = split(cn, '-');
        const std::string last = trim(parts.back());
        if (!last.empty() && last != "固定资产") return last;
    }
    const std::string s = trim(summary);
    if (s.empty()) return "固定资产";
    return utf16Length(s) <= 40 ? s : utf16Left(s, 40);
}

std::vector<LocalLedger::FixedAssetProposal> LocalLedger::_fixedAssetHintsFromDetail(const PostingTaskDetail& detail) {
    std::vector<FixedAssetProposal> out;
    // Hints given by the task are taken as they are, and the entries are not looked at.
    if (!detail.fixed_assets.empty()) {
        for (const auto& h : detail.fixed_assets) {
            FixedAssetProposal p;
            p.categoryId = h.category_id;
            p.classId = h.class_id;
            p.className = h.class_name;
            p.name = h.name;
            p.resume = h.resume;
            p.usefulYears = h.useful_years;
            p.value = h.original_value;
            out.push_back(std::move(p));
        }
        return out;
    }
    for (const auto& e : detail.entries) {
        // Only debit lines of at least 0.005 are proposed, and only on a 1601 code or under a name
        // that mentions fixed assets but not 清理.
        if (e.class_side != 0) continue;
        const double amount = parseAmount(e.amount);
        if (!(amount >= 0.005)) continue;
        const std::string code = trim(e.class_id);
        const std::string name = trim(e.class_name);
        if (!startsWith(code, "1601") && !(contains(name, "固定资产") && !contains(name, "清理"))) continue;
        FixedAssetProposal p;
        // The category is guessed from the line text, subject name, summary and business type
        // together, and the useful life is that category's default.
        p.categoryId = _guessAssetCategoryId(e.resume + e.class_name + detail.summary + detail.biz_type);
        p.name = _guessAssetName(e.resume, e.class_name, detail.summary);
        p.usefulYears = FixedAssetCategory::byIdOrOther(p.categoryId).defaultYears;
        p.classId = e.class_id;
        p.className = e.class_name;
        p.resume = e.resume;
        p.value = amount;
        out.push_back(std::move(p));
    }
    return out;
}

int64_t LocalLedger::_createFixedAssetsFromPosting(const PostingTaskDetail& detail, const std::string& period,
                                                   const std::string& postingId, const std::string& taxId,
                                                   int64_t voucherId) {
    const auto proposals = _fixedAssetHintsFromDetail(detail);
    if (proposals.empty()) return 0;
    // Every asset starts use on the last day of the book period.
    const std::string startUse = _periodEndDate(period);
    const std::string tag = "智能分录:" + postingId;
    // Read once: two identical lines of one task are two assets.
    const auto existing = listFixedAssets(taxId, true);
    int64_t count = 0;
    for (const auto& p : proposals) {
        bool known = false;
        for (const auto& a : existing) {
            // An asset is skipped when an existing remark carries this task's tag, or when an
            // existing asset has the same name, a value within 0.02 and a start date in the same
            // period. So once any asset of the task exists, none of its proposals is added again.
            if (contains(a.remark, tag) || (a.name == p.name && std::fabs(a.originalValue - p.value) < 0.02 &&
                                            startsWith(a.startUseDate, period))) {
                known = true;
                break;
            }
        }
        if (known) continue;
        FixedAssetUpsert in;
        in.taxId = taxId;
        in.categoryId = p.categoryId;
        in.name = p.name;
        in.remark = trim(tag + " 凭证#" + std::to_string(voucherId) + " " + p.resume);
        in.startUseDate = startUse;
        in.originalValue = p.value;
        // A life below one year leaves usefulYears unset.
        if (p.usefulYears >= 1) in.usefulYears = static_cast<int>(p.usefulYears);
        // The expense subject is always 5602 under its fixed name.
        in.expenseClassId = "5602";
        in.expenseClassName = "管理费用";
        upsertFixedAsset(in);
        ++count;
    }
    return count;
}

}  // namespace tavrino
