/*
 * Lists the selected company's archived bank-receipt files for a year-month range and keyword, and
 * archives picked files into the current accounting period, then opens, reveals, re-dates or
 * deletes them. BankReceiptsPageModel holds the range, the keyword and the loaded rows and runs
 * every action. BankReceiptsPage pushes the search text and the range into it, then redraws from
 * its state on each `changed` signal. `rangeSet` flows the other way, when the model moves the
 * range itself. Coroutines keep a QPointer to the model and check it after each suspension before
 * touching members or emitting.
 */
#include "ui/pages/bank/bank_receipts_page.h"
#include "ui/pages/page_load.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "local/local_ledger.h"
#include "platform/attachment_store.h"
#include "session/app_session.h"
#include "session/ledger_worker.h"
#include "ui/pages/page_kit.h"
#include "util/period_util.h"
#include "util/text.h"
#include "widgets/file_picking.h"
#include "widgets/mac_button.h"
#include "widgets/mac_icon_button.h"
#include "widgets/mac_icons.h"
#include "widgets/mac_text_field.h"
#include "widgets/period_pickers.h"
#include "widgets/lasting_notice.h"
#include "widgets/top_toast.h"
#include "widgets/ui_prompter.h"
#include "widgets/text_convert.h"

namespace tavrino {
namespace {

}  // namespace

// ---- model ----

BankReceiptsPageModel::BankReceiptsPageModel(BankReceiptsDeps deps, QWidget* context, QObject* parent)
    : QObject(parent), d_(deps), context_(context) {
    // Defaults to the real edit dialog, parented to context_; editMeta only calls editor_, so
    // whatever it holds decides what an edit returns.
    editor_ = [this](LocalBankReceipt r) { return editReceiptMeta(context_, std::move(r)); };
}

bool BankReceiptsPageModel::hasCompany() const { return d_.session.selectedCompany().has_value(); }

void BankReceiptsPageModel::setRange(const QString& from, const QString& to) {
    from_ = from;
    to_ = to;
}

std::string BankReceiptsPageModel::targetMonth() const { return page_kit::accountingMonth(d_.session); }

// Cuts a timestamp to the minute: a 19-character text keeps its first 16 characters and its first
// 'T' becomes a space; a text shorter than 16 characters comes back unchanged.
QString BankReceiptsPageModel::fmtTime(const std::string& text) {
    const QString t = qs(text);
    if (t.size() < 16) return t;
    QString cut = t.left(16);
    const auto at = cut.indexOf(u'T');
    if (at >= 0) cut[at] = u' ';
    return cut;
}

// The range shown is the normalized one, and the count is of the rows from the last applied load,
// not of the current field values.
QString BankReceiptsPageModel::infoLine() const {
    return QStringLiteral("查询区间 ") +
           qs(PeriodUtil::rangeLabel(PeriodUtil::normalize(from_.toStdString()), PeriodUtil::normalize(to_.toStdString()))) +
           QStringLiteral(" · 共 %1 个文件 · 归档落入当前会计期间（").arg(receipts_.size()) +
           qs(PeriodUtil::monthLabel(targetMonth())) + QStringLiteral("），查询可按起止年月筛选");
}

QString BankReceiptsPageModel::emptyText() const {
    if (!hasCompany()) return QStringLiteral("请先选择企业");
    return QStringLiteral("该区间暂无回单。可调整起止年月后查询；「归档回单」落入当前会计期间（") +
           qs(PeriodUtil::monthLabel(targetMonth())) + QStringLiteral("）。");
}

// The remark is left out when empty or when it just repeats the file name.
QString BankReceiptsPageModel::receiptLine(const LocalBankReceipt& r) {
    QString line = QStringLiteral("期间 ") + qs(r.period);
    if (!r.resume.empty() && r.resume != r.file_name) line += QStringLiteral(" · ") + qs(r.resume);
    return line + QStringLiteral(" · 归档于 ") + fmtTime(r.created_at);
}

// The range is seeded only on the first call, with both ends set to the session's period, and
// rangeSet makes the bar show it. Later calls leave a range the user has chosen alone and only
// hand the selected tax id to loadedFor_, with load as its callback.
void BankReceiptsPageModel::followSession() {
    if (!periodsSeeded_) {
        periodsSeeded_ = true;
        from_ = to_ = qs(d_.session.period());
        emit rangeSet();
    }
    loadedFor_.follow(page_kit::selectedTaxId(d_.session), this, [this] { load(); });
}

// With no company the rows are cleared. With an unparsable range the refusal is shown but the
// previous rows stay on screen.
QCoro::Task<void> BankReceiptsPageModel::load() {
    const auto& company = d_.session.selectedCompany();
    if (!company) {
        receipts_.clear();
        loads_.refuse(QStringLiteral("请先选择企业"));
        emit changed();
        co_return;
    }
    const std::string from = PeriodUtil::normalize(from_.toStdString());
    const std::string to = PeriodUtil::normalize(to_.toStdString());
    if (from.empty() || to.empty()) {
        loads_.refuse(QStringLiteral("请填写正确的起止年月（YYYY-MM）"));
        emit changed();
        co_return;
    }
    // Everything the ledger call needs is copied into locals and captured by value, so the closure
    // reads no model member while it runs.
    const std::string taxId = company->tax_id;
    const std::string keyword = keyword_.toStdString();
    auto run = loads_.run(
        this, d_.ledger,
        [taxId, keyword, from, to](LocalLedger& l) { return l.listBankReceipts(taxId, keyword, std::nullopt, from, to); },
        [this](std::vector<LocalBankReceipt> rows) { receipts_ = std::move(rows); }, [this] { emit changed(); });
    co_await std::move(run);
}

// The ledger reference, tax id and month are taken into locals up front. Once the files are
// picked, the archive loop reads nothing from the model and keeps going even if the model is
// destroyed partway; only the emits and member writes are guarded by self.
QCoro::Task<void> BankReceiptsPageModel::importFiles() {
    QPointer<BankReceiptsPageModel> self(this);
    LedgerWorker& ledger = d_.ledger;
    const auto& company = d_.session.selectedCompany();
    // importing_ turns away a second import while one is running; the button is also disabled for
    // it in rebuild.
    if (!company || importing_) co_return;
    const std::string taxId = company->tax_id;
    // The month is fixed before the picker opens, so every file of this import lands in the period
    // that was current when it started.
    const std::string month = targetMonth();
    QList<PickedLocalFile> files;
    try {
        auto pick = pickLocalFiles(QStringLiteral("归档回单"));
        files = co_await std::move(pick);
    } catch (...) {
        // The picker says why (a type not taken, and which are; an unreadable file).
        const std::exception_ptr error = std::current_exception();
        if (self) emit toast(page_kit::failureText(error));
        co_return;
    }
    if (!self || files.isEmpty()) co_return;
    importing_ = true;
    emit changed();
    const std::string op = page_kit::auditOperatorName(d_.auth);
    int count = 0;
    try {
        const std::string folder = LocalLedger::bankReceiptFolder(month);
        // Files are archived and recorded one at a time. A failure jumps to the catch below: files
        // already recorded stay, the rest are skipped, and no success toast or reload happens.
        for (const auto& f : files) {
            AttachmentStore store;
            auto archiving = store.archiveUnder(f.bytes, folder, f.name.toStdString(), taxId);
            const ArchivedAttachment archived = co_await std::move(archiving);
            const std::string picked = f.name.toStdString();
            auto record = ledger.run([taxId, month, archived, picked, op](LocalLedger& l) {
                return l.archiveBankReceipt(taxId, month, archived.path, archived.fileName, picked, op);
            });
            co_await std::move(record);
            ++count;
        }
        if (!self) co_return;
        emit toast(QStringLiteral("已归档 %1 个回单到 ").arg(count) + qs(PeriodUtil::monthLabel(month)));
        const std::string from = PeriodUtil::normalize(from_.toStdString());
        const std::string to = PeriodUtil::normalize(to_.toStdString());
        // The range is only widened to take in the month. For example, a range from month 3 to
        // month 5 with a target month of 7 keeps its start and moves its end to month 7.
        if (from.empty() || PeriodUtil::compare(from, month) > 0) from_ = qs(month);
        if (to.empty() || PeriodUtil::compare(to, month) < 0) to_ = qs(month);
        emit rangeSet();
        auto reload = load();
        co_await std::move(reload);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!self) co_return;
        emit toast(page_kit::failureText(error));
    }
    // Reached on both success and failure, so importing_ is always cleared while the model lives.
    if (!self) co_return;
    importing_ = false;
    emit changed();
}

// Answers a path only when the trimmed path is non-empty, a company is selected and the path lies
// in that company's attachment folder; every other case gives nullopt.
std::optional<std::string> BankReceiptsPageModel::containedPath(const LocalBankReceipt& r) const {
    const auto& company = d_.session.selectedCompany();
    const std::string path = trim(r.file_path);
    if (!company || path.empty() || !AttachmentStore::companyFolderHolds(path, company->tax_id)) return std::nullopt;
    return path;
}

QCoro::Task<void> BankReceiptsPageModel::openFile(LocalBankReceipt receipt) {
    return handToDesktop(std::move(receipt), false);
}

QCoro::Task<void> BankReceiptsPageModel::reveal(LocalBankReceipt receipt) {
    return handToDesktop(std::move(receipt), true);
}

// A receipt whose path is empty or outside the company's folder is reported as missing and never
// handed to the desktop.
QCoro::Task<void> BankReceiptsPageModel::handToDesktop(LocalBankReceipt receipt, bool reveal) {
    QPointer<BankReceiptsPageModel> self(this);
    const auto path = containedPath(receipt);
    if (!path) {
        emit toast(QStringLiteral("文件不存在"));
        co_return;
    }
    // The opener failure is kept and handled after the try block because co_await cannot appear
    // inside a catch handler. Any other error is only toasted.
    std::optional<OpenerFailedError> failed;
    try {
        AttachmentStore store(d_.shell);
        if (reveal) {
            auto hand = store.revealInFinder(*path);
            co_await std::move(hand);
        } else {
            auto hand = store.open(*path);
            const OpenOutcome opened = co_await std::move(hand);
            if (self && !opened.note.empty()) emit toast(qs(opened.note));
        }
    } catch (const OpenerFailedError& e) {
        failed = e;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (self) emit toast(page_kit::failureText(error));
    }
    // Also returns when the model is gone, so no dialog or notice is shown for a destroyed page.
    if (!self || !failed) co_return;
    // The file did not open: offer its folder instead. Showing the folder itself failed: where the
    // file lies stays on screen, to be copied.
    if (reveal) {
        emit notice(qs(failed->what()));
        co_return;
    }
    // Whatever text offerFolder answers is kept on screen as a lasting notice; no answer leaves
    // nothing.
    auto offer = page_kit::offerFolder(context_, QStringLiteral("无法打开回单"), *failed, d_.shell);
    const std::optional<QString> left = co_await std::move(offer);
    if (self && left) emit notice(*left);
}

QCoro::Task<void> BankReceiptsPageModel::editMeta(LocalBankReceipt receipt) {
    QPointer<BankReceiptsPageModel> self(this);
    LedgerWorker& ledger = d_.ledger;
    auto ask = editor_(receipt);
    const std::optional<ReceiptMetaEdit> edit = co_await std::move(ask);
    if (!self || !edit) co_return;
    // The dialog refuses as it closes; an edit that did not pass through it is refused here.
    if (const auto refusal = checkReceiptMeta(*edit)) {
        emit toast(refusal->text);
        co_return;
    }
    // The period is stored normalized after trimming, the same form checkReceiptMeta accepted.
    const std::string period = PeriodUtil::normalize(trim(edit->period.toStdString()));
    auto write = page_kit::runThenReload(
        this, ledger,
        [id = receipt.id, period, remark = edit->remark.toStdString(), op = page_kit::auditOperatorName(d_.auth)](
            LocalLedger& l) { l.updateBankReceiptMeta(id, period, remark, op); },
        [] { return QStringLiteral("已更新"); });
    co_await std::move(write);
}

QCoro::Task<void> BankReceiptsPageModel::deleteReceipt(LocalBankReceipt receipt) {
    QPointer<BankReceiptsPageModel> self(this);
    LedgerWorker& ledger = d_.ledger;
    // A file outside the company's folder (say, a path restored from another computer) is never
    // deleted from here: the row goes, the file stays where it is.
    const bool blank = trim(receipt.file_path).empty();
    const auto path = containedPath(receipt);
    ConfirmRequest request;
    request.title = QStringLiteral("删除回单");
    request.message = QStringLiteral("确认删除归档「") + qs(receipt.displayName()) +
                      (blank || path ? QStringLiteral("」？本地文件将一并删除。")
                                     : QStringLiteral("」？其文件不在本企业的归档文件夹中，将保留原文件，仅删除归档记录。"));
    request.confirmText = QStringLiteral("删除");
    request.destructive = true;
    auto question = UiPrompter::of(context_).confirm(context_, request);
    const bool yes = co_await std::move(question);
    if (!self || !yes) co_return;
    // The row (with its audit entry) first: a failure leaves the file with its row.
    DesktopFileShell* shell = d_.shell;
    bool removed = false;
    auto remove = page_kit::runThenReload(
        this, ledger,
        [id = receipt.id, op = page_kit::auditOperatorName(d_.auth)](LocalLedger& l) { l.deleteBankReceipt(id, op); },
        [&removed] {
            removed = true;
            return QStringLiteral("已删除");
        });
    const bool alive = co_await std::move(remove);
    // The file is removed only after its row is gone and only when it lies in the company's
    // folder.
    if (!removed || !path) co_return;
    try {
        AttachmentStore store(shell);
        auto removeFile = store.deleteFileIfExists(*path);
        co_await std::move(removeFile);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // alive comes from runThenReload; the file-removal error is toasted only when both it and
        // the model still hold.
        if (alive && self) emit toast(page_kit::failureText(error));
    }
}

// ---- the edit dialog ----

std::optional<ReceiptMetaRefusal> checkReceiptMeta(const ReceiptMetaEdit& edit) {
    // Only the period is checked; any remark, empty included, passes. The refusal names the period
    // field so the dialog can show it beside that field.
    if (PeriodUtil::normalize(trim(ss(edit.period))).empty())
        return ReceiptMetaRefusal{ReceiptMetaField::period, QStringLiteral("期间格式应为 YYYY-MM")};
    return std::nullopt;
}

QCoro::Task<std::optional<ReceiptMetaEdit>> editReceiptMeta(QWidget* parent, LocalBankReceipt receipt) {
    FormDialog* dialog = page_kit::titledDialog(parent, QStringLiteral("编辑归档信息"), 400);
    auto* v = static_cast<QVBoxLayout*>(dialog->layout());
    v->addWidget(page_kit::textLabel(qs(receipt.displayName()), 13, QFont::Normal, QStringLiteral("secondary"), dialog));
    auto* period = new MacTextField(QStringLiteral("所属期间"), QStringLiteral("YYYY-MM"), false, dialog);
    period->setText(qs(receipt.period));
    auto* calendar = new MacIconButton(MacGlyph::calendar, QStringLiteral("选择年月"), 16, dialog);
    // The dialog can be closed while the year-month picker is open, so the field is written only
    // if the dialog still exists.
    QObject::connect(calendar, &QAbstractButton::clicked, dialog, [dialog, period]() -> QCoro::Task<void> {
        QPointer<QDialog> alive(dialog);
        auto pick = UiPrompter::of(dialog).pickYearMonth(dialog, QStringLiteral("选择年月"), period->text().toStdString());
        const std::optional<std::string> month = co_await std::move(pick);
        if (alive && month) period->setText(qs(*month));
    });
    // Registers the period field, with the calendar button beside it, under the period's index,
    // which lets a refusal from checkReceiptMeta be shown at that field.
    v->addWidget(dialog->refusals().add(static_cast<size_t>(ReceiptMetaField::period), period, dialog, calendar));
    auto* remark = new MacTextField(QStringLiteral("备注（便于查找）"), QString(), false, dialog);
    remark->setText(qs(receipt.resume));
    v->addWidget(remark);
    page_kit::addCancelSaveRow(*dialog, *v);
    // The check runs on the field texts as the dialog tries to accept, so an invalid period keeps
    // it open.
    dialog->setCheck([period, remark] { return checkReceiptMeta({period->text(), remark->text()}); });
    auto wait = awaitDialog(dialog);
    const int code = co_await std::move(wait);
    // Any result other than Accepted, a plain close included, answers no edit.
    if (code != QDialog::Accepted) co_return std::nullopt;
    co_return ReceiptMetaEdit{period->text(), remark->text()};
}

// ---- page ----

BankReceiptsPage::BankReceiptsPage(BankReceiptsDeps deps, QWidget* parent) : QWidget(parent) {
    // The page is both the model's context for dialogs and prompts and its Qt parent, so the model
    // dies with the page.
    model_ = new BankReceiptsPageModel(deps, this, this);
    QVBoxLayout* root = page_kit::pageColumn(this);

    rangeRow_ = new QHBoxLayout;
    rangeRow_->setSpacing(10);
    range_ = new PeriodRangeBar(this);
    rangeRow_->addWidget(range_);
    rangeRow_->addStretch(0);  // keeps the range at the left when the rest moves to the second line
    searchRow_ = new QHBoxLayout;
    searchRow_->setSpacing(10);
    search_ = page_kit::searchField(QStringLiteral("搜索文件名 / 备注"), this);
    search_->setMinimumWidth(kSearchMinWidth);
    query_ = new MacButton(QStringLiteral("查询"), MacButtonStyle::secondary, this);
    query_->setButtonHeight(36);
    import_ = new MacButton(QStringLiteral("归档回单"), MacButtonStyle::primary, this);
    import_->setButtonHeight(36);
    root->addLayout(rangeRow_);
    root->addLayout(searchRow_);
    placeToolbar();

    info_ = page_kit::textLabel(QString(), 12, QFont::Normal, QStringLiteral("secondary"), this);
    info_->setWordWrap(true);
    root->addWidget(info_);
    error_ = page_kit::errorLine(this);
    root->addWidget(error_);

    list_ = new page_kit::ListCard(8, this);
    root->addWidget(list_, 1);

    // Each load first copies the search text and the bar's range into the model, so a query always
    // uses what is on screen.
    auto loadNow = [this] {
        model_->setKeyword(search_->text());
        model_->setRange(range_->startText(), range_->endText());
        model_->load();
    };
    connect(search_, &QLineEdit::returnPressed, model_, loadNow);
    query_->setOnPressed(loadNow);
    connect(range_, &PeriodRangeBar::changed, model_, loadNow);
    import_->setOnPressed([this] { model_->importFiles(); });
    connect(model_, &BankReceiptsPageModel::changed, this, &BankReceiptsPage::rebuild);
    connect(model_, &BankReceiptsPageModel::rangeSet, this,
            [this] { range_->setRange(model_->periodFrom(), model_->periodTo()); });
    connect(model_, &BankReceiptsPageModel::toast, this, [this](const QString& t) { showTopToast(this, t); });
    connect(model_, &BankReceiptsPageModel::notice, this, [this](const QString& t) { showLastingNotice(this, t); });
    connect(&deps.session, &AppSession::changed, model_, &BankReceiptsPageModel::followSession);
    page_kit::followBooks(model_, deps.ledger, &deps.session);
    // Runs before the first rebuild so the seeded range is already in the bar. The first explicit
    // load is deferred to the event loop, after construction ends.
    model_->followSession();
    rebuild();
    QTimer::singleShot(0, model_, [loadNow] { loadNow(); });
}

// Example: range 320, minimum search 200, query 70, import 100 and spacing 10 need
// 320+200+70+100+30+40 = 760 pixels, so a 759-pixel page puts the search, query and import on the
// second line.
void BankReceiptsPage::placeToolbar() {
    // One line when the search field keeps a useful width beside the range, else a second line.
    const int needed = range_->sizeHint().width() + kSearchMinWidth + query_->sizeHint().width() +
                       import_->sizeHint().width() + 3 * rangeRow_->spacing() + 40;
    const bool oneLine = width() >= needed;
    // Widgets move only on the first call or when the mode flips, not on every resize.
    if (toolbarPlaced_ && oneLine == oneLine_) return;
    toolbarPlaced_ = true;
    oneLine_ = oneLine;
    QHBoxLayout* target = oneLine ? rangeRow_ : searchRow_;
    // Each widget is removed from both rows because which row holds it is not tracked; the search
    // field takes the stretch.
    for (QWidget* w : {static_cast<QWidget*>(search_), static_cast<QWidget*>(query_), static_cast<QWidget*>(import_)}) {
        rangeRow_->removeWidget(w);
        searchRow_->removeWidget(w);
        target->addWidget(w, w == search_ ? 1 : 0);
    }
}

void BankReceiptsPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeToolbar();
}

void BankReceiptsPage::changeEvent(QEvent* event) {
    // Rows are built with fixed styles, so a style or palette change redraws them all.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) rebuild();
    QWidget::changeEvent(event);
}

// The list is emptied and rebuilt on every change. Loading shows only a spinner; no company or no
// rows shows the empty text.
void BankReceiptsPage::rebuild() {
    const BankReceiptsPageModel& m = *model_;
    import_->setEnabled(m.hasCompany() && !m.importing());
    import_->setLoading(m.importing());
    info_->setText(keepWordsWhole(m.infoLine()));
    page_kit::showError(error_, m.errorText());
    list_->clear();
    if (m.loading()) {
        list_->showSpinner();
        return;
    }
    if (!m.hasCompany() || m.receipts().empty()) {
        list_->showHint(m.emptyText())->setWordWrap(true);
        return;
    }
    for (const LocalBankReceipt& r : m.receipts()) {
        // The receipt is copied into each closure, so a row keeps acting on its own receipt after
        // a reload replaces the model's rows.
        auto* row = new page_kit::ClickRow([this, r] { model_->openFile(r); }, list_->host());
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(4, 10, 4, 10);
        h->setSpacing(10);
        auto* icon = new MacIconButton(MacGlyph::document, QString(), 16, row);
        // The icon lets clicks through to the row, so clicking it opens the file like the rest of
        // the row.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        h->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        for (QLabel* line : {page_kit::textLabel(qs(r.displayName()), 13, QFont::Medium, QString(), row),
                             page_kit::textLabel(keepWordsWhole(BankReceiptsPageModel::receiptLine(r)), 12, QFont::Normal,
                                                 QStringLiteral("secondary"), row)}) {
            line->setWordWrap(true);
            texts->addWidget(line);
        }
        h->addLayout(texts, 1);
        auto* more = new MacIconButton(MacGlyph::bulletList, QStringLiteral("更多"), 14, row);
        connect(more, &QAbstractButton::clicked, this, [this, more, r] {
            QMenu menu(more);
            QAction* open = menu.addAction(QStringLiteral("打开"));
            QAction* reveal = menu.addAction(QStringLiteral("在文件夹中显示"));
            QAction* edit = menu.addAction(QStringLiteral("备注 / 调整期间"));
            QAction* remove = menu.addAction(QStringLiteral("删除"));
            // exec blocks until the menu closes; a dismissed menu answers no action and nothing
            // runs.
            QAction* chosen = menu.exec(page_kit::menuPointUnder(&menu, more));
            if (chosen == open) model_->openFile(r);
            else if (chosen == reveal) model_->reveal(r);
            else if (chosen == edit) model_->editMeta(r);
            else if (chosen == remove) model_->deleteReceipt(r);
        });
        h->addWidget(more);
        list_->addRow(row);
    }
}

QStringList BankReceiptsPage::listTexts() const { return list_->texts(); }

}  // namespace tavrino
