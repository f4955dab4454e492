#include "ui/pages/bank/bank_receipts_page.h"

#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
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
#include "widgets/loading_indicator.h"
#include "widgets/mac_button.h"
#include "widgets/mac_icon_button.h"
#include "widgets/mac_icons.h"
#include "widgets/mac_text_field.h"
#include "widgets/period_pickers.h"
#include "widgets/top_toast.h"
#include "widgets/ui_prompter.h"

namespace tavrino {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

class ClickRow : public QFrame {
public:
    ClickRow(std::function<void()> onClick, QWidget* parent) : QFrame(parent), onClick_(std::move(onClick)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick_) onClick_();
    }

private:
    std::function<void()> onClick_;
};

void collectTexts(const QWidget* w, QStringList& out) {
    for (const QObject* child : w->children()) {
        const auto* cw = qobject_cast<const QWidget*>(child);
        if (!cw || cw->isHidden()) continue;
        if (const auto* l = qobject_cast<const QLabel*>(cw); l && !l->text().isEmpty()) out << l->text();
        collectTexts(cw, out);
    }
}

}  // namespace

// ---- model ----

BankReceiptsPageModel::BankReceiptsPageModel(BankReceiptsDeps deps, QWidget* context, QObject* parent)
    : QObject(parent), d_(deps), context_(context) {
    editor_ = [this](LocalBankReceipt r) { return editReceiptMeta(context_, std::move(r)); };
}

bool BankReceiptsPageModel::hasCompany() const { return d_.session.selectedCompany().has_value(); }

void BankReceiptsPageModel::setRange(const QString& from, const QString& to) {
    from_ = from;
    to_ = to;
}

std::string BankReceiptsPageModel::targetMonth() const {
    const std::string p = PeriodUtil::normalize(d_.session.period());
    return p.empty() ? PeriodUtil::currentMonth() : p;
}

QString BankReceiptsPageModel::fmtTime(const std::string& text) {
    const QString t = qs(text);
    if (t.size() < 16) return t;
    QString cut = t.left(16);
    const auto at = cut.indexOf(u'T');
    if (at >= 0) cut[at] = u' ';
    return cut;
}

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

QString BankReceiptsPageModel::receiptLine(const LocalBankReceipt& r) {
    QString line = QStringLiteral("期间 ") + qs(r.period);
    if (!r.resume.empty() && r.resume != r.file_name) line += QStringLiteral(" · ") + qs(r.resume);
    return line + QStringLiteral(" · 归档于 ") + fmtTime(r.created_at);
}

void BankReceiptsPageModel::followSession() {
    if (!periodsSeeded_) {
        periodsSeeded_ = true;
        from_ = to_ = qs(d_.session.period());
        emit rangeSet();
    }
    const auto& c = d_.session.selectedCompany();
    const std::optional<std::string> taxId = c ? std::optional<std::string>(c->tax_id) : std::nullopt;
    if (lastTaxId_ && *lastTaxId_ == taxId) return;
    const bool first = !lastTaxId_;
    lastTaxId_ = taxId;
    if (!first) QTimer::singleShot(0, this, [this] { load(); });
}

QCoro::Task<void> BankReceiptsPageModel::load() {
    QPointer<BankReceiptsPageModel> self(this);
    LedgerWorker& ledger = d_.ledger;
    const int seq = ++loadSeq_;
    const auto& company = d_.session.selectedCompany();
    if (!company) {
        loading_ = false;
        receipts_.clear();
        error_ = QStringLiteral("请先选择企业");
        ++loadsEnded_;
        emit changed();
        co_return;
    }
    const std::string from = PeriodUtil::normalize(from_.toStdString());
    const std::string to = PeriodUtil::normalize(to_.toStdString());
    if (from.empty() || to.empty()) {
        loading_ = false;
        error_ = QStringLiteral("请填写正确的起止年月（YYYY-MM）");
        ++loadsEnded_;
        emit changed();
        co_return;
    }
    loading_ = true;
    error_.reset();
    emit changed();
    const std::string taxId = company->tax_id;
    const std::string keyword = keyword_.toStdString();
    try {
        auto read = ledger.run([taxId, keyword, from, to](LocalLedger& l) {
            return l.listBankReceipts(taxId, keyword, std::nullopt, from, to);
        });
        auto rows = co_await std::move(read);
        if (!self) co_return;
        if (seq == loadSeq_) receipts_ = std::move(rows);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!self) co_return;
        if (seq == loadSeq_) error_ = page_kit::failureText(error);
    }
    if (seq != loadSeq_) co_return;
    loading_ = false;
    ++loadsEnded_;
    emit changed();
}

QCoro::Task<void> BankReceiptsPageModel::importFiles() {
    QPointer<BankReceiptsPageModel> self(this);
    LedgerWorker& ledger = d_.ledger;
    const auto& company = d_.session.selectedCompany();
    if (!company || importing_) co_return;
    const std::string taxId = company->tax_id;
    const std::string month = targetMonth();
    QList<PickedLocalFile> files;
    try {
        auto pick = pickLocalFiles(QStringLiteral("归档回单"));
        files = co_await std::move(pick);
    } catch (...) {
        co_return;
    }
    if (!self || files.isEmpty()) co_return;
    importing_ = true;
    emit changed();
    int count = 0;
    try {
        const std::string folder = LocalLedger::bankReceiptFolder(month);
        for (const auto& f : files) {
            AttachmentStore store;
            auto archiving = store.archiveUnder(f.bytes, folder, f.name.toStdString(), taxId);
            const ArchivedAttachment archived = co_await std::move(archiving);
            const std::string picked = f.name.toStdString();
            auto record = ledger.run([taxId, month, archived, picked](LocalLedger& l) {
                return l.archiveBankReceipt(taxId, month, archived.path, archived.fileName, picked);
            });
            co_await std::move(record);
            ++count;
        }
        if (!self) co_return;
        emit toast(QStringLiteral("已归档 %1 个回单到 ").arg(count) + qs(PeriodUtil::monthLabel(month)));
        const std::string from = PeriodUtil::normalize(from_.toStdString());
        const std::string to = PeriodUtil::normalize(to_.toStdString());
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
    if (!self) co_return;
    importing_ = false;
    emit changed();
}

std::optional<std::string> BankReceiptsPageModel::containedPath(const LocalBankReceipt& r) const {
    const auto& company = d_.session.selectedCompany();
    const std::string path = trim(r.file_path);
    if (!company || path.empty() || !AttachmentStore::companyFolderHolds(path, company->tax_id)) return std::nullopt;
    return path;
}

QCoro::Task<void> BankReceiptsPageModel::openFile(LocalBankReceipt receipt) {
    QPointer<BankReceiptsPageModel> self(this);
    const auto path = containedPath(receipt);
    if (!path) {
        emit toast(QStringLiteral("文件不存在"));
        co_return;
    }
    try {
        AttachmentStore store(d_.shell);
        auto open = store.open(*path);
        co_await std::move(open);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (self) emit toast(page_kit::failureText(error));
    }
}

QCoro::Task<void> BankReceiptsPageModel::reveal(LocalBankReceipt receipt) {
    QPointer<BankReceiptsPageModel> self(this);
    const auto path = containedPath(receipt);
    if (!path) {
        emit toast(QStringLiteral("文件不存在"));
        co_return;
    }
    try {
        AttachmentStore store(d_.shell);
        auto show = store.revealInFinder(*path);
        co_await std::move(show);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (self) emit toast(page_kit::failureText(error));
    }
}

QCoro::Task<void> BankReceiptsPageModel::editMeta(LocalBankReceipt receipt) {
    QPointer<BankReceiptsPageModel> self(this);
    LedgerWorker& ledger = d_.ledger;
    auto ask = editor_(receipt);
    const std::optional<ReceiptMetaEdit> edit = co_await std::move(ask);
    if (!self || !edit) co_return;
    const std::string period = PeriodUtil::normalize(trim(edit->period.toStdString()));
    if (period.empty()) {
        emit toast(QStringLiteral("期间格式应为 YYYY-MM"));
        co_return;
    }
    try {
        const int64_t id = receipt.id;
        const std::string remark = edit->remark.toStdString();
        auto write = ledger.run([id, period, remark](LocalLedger& l) { l.updateBankReceiptMeta(id, period, remark); });
        co_await std::move(write);
        if (!self) co_return;
        emit toast(QStringLiteral("已更新"));
        auto reload = load();
        co_await std::move(reload);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (self) emit toast(page_kit::failureText(error));
    }
}

QCoro::Task<void> BankReceiptsPageModel::deleteReceipt(LocalBankReceipt receipt) {
    QPointer<BankReceiptsPageModel> self(this);
    LedgerWorker& ledger = d_.ledger;
    // A path outside the company's folder (say, restored from another computer) is left alone.
    const bool blank = trim(receipt.file_path).empty();
    const auto path = containedPath(receipt);
    if (!blank && !path) {
        emit toast(QStringLiteral("文件不存在"));
        co_return;
    }
    ConfirmRequest request;
    request.title = QStringLiteral("删除回单");
    request.message = QStringLiteral("确认删除归档「") + qs(receipt.displayName()) + QStringLiteral("」？本地文件将一并删除。");
    request.confirmText = QStringLiteral("删除");
    request.destructive = true;
    auto question = UiPrompter::of(context_).confirm(context_, request);
    const bool yes = co_await std::move(question);
    if (!self || !yes) co_return;
    try {
        // The row (with its audit entry) first: a failure leaves the file with its row.
        const int64_t id = receipt.id;
        auto remove = ledger.run([id](LocalLedger& l) { l.deleteBankReceipt(id); });
        co_await std::move(remove);
        if (path) {
            AttachmentStore store(d_.shell);
            auto removeFile = store.deleteFileIfExists(*path);
            co_await std::move(removeFile);
        }
        if (!self) co_return;
        emit toast(QStringLiteral("已删除"));
        auto reload = load();
        co_await std::move(reload);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (self) emit toast(page_kit::failureText(error));
    }
}

// ---- the edit dialog ----

QCoro::Task<std::optional<ReceiptMetaEdit>> editReceiptMeta(QWidget* parent, LocalBankReceipt receipt) {
    auto* dialog = new QDialog(parent ? parent->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("编辑归档信息"));
    dialog->setFixedWidth(400);
    auto* v = new QVBoxLayout(dialog);
    v->setContentsMargins(20, 18, 20, 16);
    v->setSpacing(10);
    v->addWidget(page_kit::textLabel(QStringLiteral("编辑归档信息"), 16, QFont::DemiBold, QString(), dialog));
    v->addWidget(page_kit::textLabel(qs(receipt.displayName()), 13, QFont::Normal, QStringLiteral("secondary"), dialog));
    auto* periodRow = new QHBoxLayout;
    auto* period = new MacTextField(QStringLiteral("所属期间"), QStringLiteral("YYYY-MM"), false, dialog);
    period->setText(qs(receipt.period));
    auto* calendar = new MacIconButton(MacGlyph::calendar, QStringLiteral("选择年月"), 16, dialog);
    QObject::connect(calendar, &QAbstractButton::clicked, dialog, [dialog, period]() -> QCoro::Task<void> {
        QPointer<QDialog> alive(dialog);
        auto pick = UiPrompter::of(dialog).pickYearMonth(dialog, QStringLiteral("选择年月"), period->text().toStdString());
        const std::optional<std::string> month = co_await std::move(pick);
        if (alive && month) period->setText(qs(*month));
    });
    periodRow->addWidget(period, 1);
    periodRow->addWidget(calendar, 0, Qt::AlignBottom);
    v->addLayout(periodRow);
    auto* remark = new MacTextField(QStringLiteral("备注（便于查找）"), QString(), false, dialog);
    remark->setText(qs(receipt.resume));
    v->addWidget(remark);
    page_kit::addCancelSaveRow(*dialog, *v);
    auto wait = awaitDialog(dialog);
    const int code = co_await std::move(wait);
    if (code != QDialog::Accepted) co_return std::nullopt;
    co_return ReceiptMetaEdit{period->text(), remark->text()};
}

// ---- page ----

BankReceiptsPage::BankReceiptsPage(BankReceiptsDeps deps, QWidget* parent) : QWidget(parent) {
    setProperty("macRole", QStringLiteral("page"));
    model_ = new BankReceiptsPageModel(deps, this, this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 18, 20, 18);
    root->setSpacing(10);

    rangeRow_ = new QHBoxLayout;
    rangeRow_->setSpacing(10);
    range_ = new PeriodRangeBar(this);
    rangeRow_->addWidget(range_);
    rangeRow_->addStretch(0);  // keeps the range at the left when the rest moves to the second line
    searchRow_ = new QHBoxLayout;
    searchRow_->setSpacing(10);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("搜索文件名 / 备注"));
    search_->setClearButtonEnabled(true);
    search_->setMinimumWidth(kSearchMinWidth);
    page_kit::addSearchIcon(search_);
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

    auto* card = new QFrame(this);
    card->setProperty("card", true);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(6, 6, 6, 6);
    listHost_ = new QWidget;
    list_ = new QVBoxLayout(listHost_);
    list_->setContentsMargins(8, 4, 8, 4);
    list_->setSpacing(0);
    cardLayout->addWidget(page_kit::listScrollArea(listHost_, card));
    root->addWidget(card, 1);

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
    connect(&deps.session, &AppSession::changed, model_, &BankReceiptsPageModel::followSession);
    model_->followSession();
    rebuild();
    QTimer::singleShot(0, model_, [loadNow] { loadNow(); });
}

void BankReceiptsPage::placeToolbar() {
    // One line when the search field keeps a useful width beside the range, else a second line.
    const int needed = range_->sizeHint().width() + kSearchMinWidth + query_->sizeHint().width() +
                       import_->sizeHint().width() + 3 * rangeRow_->spacing() + 40;
    const bool oneLine = width() >= needed;
    if (toolbarPlaced_ && oneLine == oneLine_) return;
    toolbarPlaced_ = true;
    oneLine_ = oneLine;
    QHBoxLayout* target = oneLine ? rangeRow_ : searchRow_;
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
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) rebuild();
    QWidget::changeEvent(event);
}

void BankReceiptsPage::rebuild() {
    const BankReceiptsPageModel& m = *model_;
    import_->setEnabled(m.hasCompany() && !m.importing());
    import_->setLoading(m.importing());
    info_->setText(m.infoLine());
    error_->setVisible(m.errorText().has_value());
    error_->setText(m.errorText().value_or(QString()));
    page_kit::clearLayout(list_);
    if (m.loading()) {
        list_->addStretch(1);
        list_->addWidget(new LoadingIndicator(listHost_, 28), 0, Qt::AlignHCenter);
        list_->addStretch(2);
        return;
    }
    if (!m.hasCompany() || m.receipts().empty()) {
        auto* empty = page_kit::textLabel(m.emptyText(), 13, QFont::Normal, QStringLiteral("hint"), listHost_);
        empty->setAlignment(Qt::AlignCenter);
        empty->setWordWrap(true);
        list_->addStretch(1);
        list_->addWidget(empty);
        list_->addStretch(2);
        return;
    }
    bool first = true;
    for (const LocalBankReceipt& r : m.receipts()) {
        if (!first) {
            auto* line = new QFrame(listHost_);
            line->setProperty("macRole", QStringLiteral("divider"));
            list_->addWidget(line);
        }
        first = false;
        auto* row = new ClickRow([this, r] { model_->openFile(r); }, listHost_);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(4, 10, 4, 10);
        h->setSpacing(10);
        auto* icon = new MacIconButton(MacGlyph::document, QString(), 16, row);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        h->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        for (QLabel* line : {page_kit::textLabel(qs(r.displayName()), 13, QFont::Medium, QString(), row),
                             page_kit::textLabel(BankReceiptsPageModel::receiptLine(r), 12, QFont::Normal,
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
            QAction* chosen = menu.exec(more->mapToGlobal(QPoint(0, more->height())));
            if (chosen == open) model_->openFile(r);
            else if (chosen == reveal) model_->reveal(r);
            else if (chosen == edit) model_->editMeta(r);
            else if (chosen == remove) model_->deleteReceipt(r);
        });
        h->addWidget(more);
        list_->addWidget(row);
    }
    list_->addStretch(1);
}

QStringList BankReceiptsPage::listTexts() const {
    QStringList out;
    collectTexts(listHost_, out);
    return out;
}

}  // namespace tavrino
