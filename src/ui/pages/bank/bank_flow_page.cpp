/*
 * Shows one company's bank flows for the accounting month, with its open items, and lets a flow be
 * written off against one of those items or deleted. BankFlowPageModel loads three things in one
 * ledger-worker call whenever followSession sees the session's tax id or month: the flows, every
 * open item and the month's open-item count. After each load it emits changed, and BankFlowPage
 * rebuilds its header, chip box and flow rows from scratch. A write-off ranks the loaded items
 * through ranker_ on the worker, asks chooser_ for a candidate, then writes through runThenReload.
 * By default chooser_ opens the candidate dialog in this file. Deleting asks for confirmation
 * first, and both actions report through the toast signal.
 */
#include "ui/pages/bank/bank_flow_page.h"
#include "ui/pages/page_load.h"

#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "local/local_ledger.h"
#include "session/app_session.h"
#include "session/ledger_worker.h"
#include "theme/mac_palette.h"
#include "widgets/sticky_header_table.h"
#include "ui/pages/page_kit.h"
#include "util/number_text.h"
#include "util/period_util.h"
#include "util/text.h"
#include "widgets/flow_layout.h"
#include "widgets/mac_button.h"
#include "widgets/mac_icon_button.h"
#include "widgets/mac_icons.h"
#include "widgets/status_chip.h"
#include "widgets/top_toast.h"
#include "widgets/ui_prompter.h"
#include "widgets/text_convert.h"

namespace tavrino {
namespace {

// Any string that isBlank accepts shows as a dash.
QString ifEmpty(const std::string& s) { return isBlank(s) ? QStringLiteral("—") : qs(s); }

// Depth first in child order. A hidden widget is skipped along with everything under it; a label
// gives its text without joiners (empty labels give nothing), and a chip gives its text.
void collectFlowTexts(const QWidget* w, QStringList& out) {
    for (const QObject* child : w->children()) {
        const auto* cw = qobject_cast<const QWidget*>(child);
        if (!cw || cw->isHidden()) continue;
        if (const auto* l = qobject_cast<const QLabel*>(cw)) {
            if (!l->text().isEmpty()) out << withoutJoiners(l->text());
        } else if (const auto* c = qobject_cast<const StatusChip*>(cw)) {
            out << c->text();
        }
        collectFlowTexts(cw, out);
    }
}

}  // namespace

// ---- model ----

BankFlowPageModel::BankFlowPageModel(BankFlowDeps deps, QWidget* context, QObject* parent)
    : QObject(parent), d_(deps), context_(context) {
    // The default chooser opens the candidate dialog over context_, the widget passed in at
    // construction.
    chooser_ = [this](BankFlowItem flow, std::vector<OpenItemMatchCandidate> candidates) {
        return chooseWriteOffCandidate(context_, std::move(flow), std::move(candidates));
    };
    // The default ranking is the ledger's own; writeOffFlow runs it on the ledger worker.
    ranker_ = [](LocalLedger& l, const BankFlowItem& flow, const std::vector<OpenItem>& items) {
        return l.rankOpenItemMatches(flow, items);
    };
}

// Without a company only the bare title; with one, the name, month and flow count, plus the
// month's open-item count when nonzero. For example, 12 flows and 3 items end in "（12） · 待核销 3".
QString BankFlowPageModel::header() const {
    const auto& c = d_.session.selectedCompany();
    if (!c) return QStringLiteral("银行流水");
    QString text = qs(c->company_name) + QStringLiteral(" · ") + qs(page_kit::accountingMonth(d_.session)) +
                   QStringLiteral(" 银行流水（%1）").arg(flows_.size());
    // Beside the month's flows, the month's items (of the month or expected in it); the box below
    // lists every open item, as any of them can be written off.
    if (monthOpenItems_ > 0) text += QStringLiteral(" · 待核销 %1").arg(monthOpenItems_);
    return text;
}

// The trade date, two spaces, then the summary, or "-" when the summary is empty (only an empty
// one; a blank one is kept).
QString BankFlowPageModel::flowTitle(const BankFlowItem& flow) {
    return qs(flow.trade_date) + QStringLiteral("  ") + (flow.resume.empty() ? QStringLiteral("-") : qs(flow.resume));
}

QString BankFlowPageModel::flowSubtitle(const BankFlowItem& flow) {
    QStringList parts;
    if (!isBlank(flow.counterpart)) parts << qs(flow.counterpart);
    // The type by its label; a code without one (tax_fee, or unknown) is not shown.
    if (const auto label = knownOpenItemTypeLabel(trim(flow.match_type))) parts << QStringLiteral("类型:") + qs(*label);
    if (flow.need_accrue) parts << QStringLiteral("需先计提");
    if (flow.isLinked()) parts << QStringLiteral("已核销→凭证 #%1").arg(*flow.voucher_id);
    if (canWriteOff(flow)) parts << QStringLiteral("点击可核销");
    // The parts are joined with " · "; a flow with none of them shows a dash.
    return parts.isEmpty() ? QStringLiteral("—") : parts.join(QStringLiteral(" · "));
}

// Linked wins over direction: a linked flow shows the written-off chip whatever its direction.
// Otherwise direction 2 and direction 1 each get their own chip, and any other value gets the last
// one.
QString BankFlowPageModel::flowChip(const BankFlowItem& flow) {
    if (flow.isLinked()) return QStringLiteral("已核销");
    if (flow.direction == 2) return QStringLiteral("待核销");
    return flow.direction == 1 ? QStringLiteral("收入") : QStringLiteral("支出");
}

// The type label, a space, the remaining amount to two decimals (1200.5 gives 1200.50), then the
// period in full-width parentheses.
QString BankFlowPageModel::openItemChip(const OpenItem& item) {
    return qs(item.typeLabel()) + u' ' + qs(formatFixed2(item.remaining)) + QStringLiteral("（") + qs(item.period) +
           QStringLiteral("）");
}

// Hands the current tax id and month to loadedFor_ with load as its callback; it runs from the
// page's constructor and on every session change.
void BankFlowPageModel::followSession() {
    loadedFor_.follow({page_kit::selectedTaxId(d_.session), page_kit::accountingMonth(d_.session)}, this,
                      [this] { load(); });
}

// Without a company every cached list is emptied and itemsTaxId_ is cleared, so a later
// writeOffFlow finds no items to rank.
QCoro::Task<void> BankFlowPageModel::load() {
    const auto& company = d_.session.selectedCompany();
    if (!company) {
        flows_.clear();
        openItems_.clear();
        monthOpenItems_ = 0;
        itemsTaxId_.clear();
        loads_.refuse(QStringLiteral("请先选择企业"));
        emit changed();
        co_return;
    }
    // Copied by value before the worker call, so the read uses the company and month as they were
    // when it started.
    const std::string taxId = company->tax_id;
    const std::string period = page_kit::accountingMonth(d_.session);
    auto run = loads_.run(
        this, d_.ledger,
        [taxId, period](LocalLedger& l) {
            // One worker call makes three reads: the month's flows, the company's open items, and
            // those restricted to the month, of which only the count is kept.
            return std::make_tuple(l.listBankFlows(period, taxId), l.listOpenItems(taxId, true),
                                   l.listOpenItems(taxId, true, std::nullopt, period).size());
        },
        [this, taxId](std::tuple<std::vector<BankFlowItem>, std::vector<OpenItem>, size_t> result) {
            flows_ = std::move(std::get<0>(result));
            openItems_ = std::move(std::get<1>(result));
            monthOpenItems_ = std::get<2>(result);
            // Records which company the items were read for; writeOffFlow compares against it
            // before handing them to the ranking.
            itemsTaxId_ = taxId;
        },
        [this] { emit changed(); });
    co_await std::move(run);
}

QCoro::Task<void> BankFlowPageModel::writeOffFlow(BankFlowItem flow) {
    QPointer<BankFlowPageModel> self(this);
    LedgerWorker& ledger = d_.ledger;
    // Rejected flows return before any worker call. The flow arrives by value, as captured when
    // its row was built.
    if (flow.direction != 2) {
        emit toast(QStringLiteral("仅支出流水可核销"));
        co_return;
    }
    if (flow.isLinked()) {
        emit toast(QStringLiteral("该流水已关联凭证 #%1").arg(*flow.voucher_id));
        co_return;
    }
    // Only the open items loaded for the flow's company, which must be the one shown.
    std::vector<OpenItem> items;
    const auto& company = d_.session.selectedCompany();
    // The selected company, the company the items were loaded for and the flow's own tax id (both
    // trimmed) must all agree. If the session switched company before a reload finished, items
    // stays empty and the ranking sees none.
    if (company && company->tax_id == itemsTaxId_ && trim(flow.tax_id) == trim(itemsTaxId_))
        for (const auto& item : openItems_)
            if (item.tax_id == itemsTaxId_) items.push_back(item);
    std::vector<OpenItemMatchCandidate> candidates;
    try {
        // The ranker, flow and items are captured by copy, so the worker never reads the model's
        // members.
        auto rank = ledger.run([ranker = ranker_, flow, items](LocalLedger& l) { return ranker(l, flow, items); });
        candidates = co_await std::move(rank);
    } catch (...) {
        // A failed ranking is told as what it is, not as "nothing matches".
        const std::exception_ptr error = std::current_exception();
        if (!self) co_return;
        emit toast(page_kit::failureText(error));
        // Only a failed ranking and a finished write-off are counted; a rejected flow, an empty
        // ranking or a cancelled choice are not.
        ++actionsEnded_;
        co_return;
    }
    if (!self) co_return;
    if (candidates.empty()) {
        emit toast(QStringLiteral("未找到金额匹配的待核销项（请确认工资计提已入库）"));
        co_return;
    }
    auto ask = chooser_(flow, candidates);
    // No value means the dialog was cancelled, so nothing is written.
    const std::optional<OpenItemMatchCandidate> chosen = co_await std::move(ask);
    if (!self || !chosen) co_return;
    // Copied out before the write so the worker lambda holds its own item.
    const OpenItem item = chosen->item;
    auto write = page_kit::runThenReload(
        this, ledger,
        [flow, item, op = page_kit::auditOperatorName(d_.auth)](LocalLedger& l) {
            return l.writeOffBankFlow(flow, item, std::nullopt, true, op);
        },
        [](WriteOffResult result) { return qs(result.message); });
    // A false result from runThenReload ends the action uncounted; on success the result's message
    // becomes the toast text.
    if (!co_await std::move(write)) co_return;
    ++actionsEnded_;
}

QCoro::Task<void> BankFlowPageModel::deleteFlow(BankFlowItem flow) {
    QPointer<BankFlowPageModel> self(this);
    LedgerWorker& ledger = d_.ledger;
    ConfirmRequest request;
    request.title = QStringLiteral("删除流水");
    request.message = QStringLiteral("确认删除该流水？已生成的凭证不受影响。");
    request.confirmText = QStringLiteral("删除");
    request.destructive = true;
    // The question is asked over context_, as the write-off dialog is.
    auto question = UiPrompter::of(context_).confirm(context_, request);
    const bool yes = co_await std::move(question);
    if (!self || !yes) co_return;
    auto remove = page_kit::runThenReload(
        this, ledger, [id = flow.id](LocalLedger& l) { l.deleteBankFlow(id); }, [] { return QStringLiteral("已删除"); });
    if (!co_await std::move(remove)) co_return;
    ++actionsEnded_;
}

// ---- candidate dialog ----

namespace {

// One candidate of the write-off dialog: a click selects it, a double click chooses it.
class CandidateRow : public QFrame {
public:
    // Both callbacks come from the dialog: select updates every row's highlight, and choose
    // accepts when a candidate is held.
    CandidateRow(std::function<void(CandidateRow*)> select, std::function<void()> choose, QWidget* parent)
        : QFrame(parent), select_(std::move(select)), choose_(std::move(choose)) {
        setObjectName(QStringLiteral("writeOffCandidate"));
        setCursor(Qt::PointingHandCursor);
    }
    bool selected() const { return selected_; }
    void setSelected(bool on) {
        // Skips the repaint when nothing changes, since select calls this on every row at each
        // click.
        if (on == selected_) return;
        selected_ = on;
        update();
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // The row is selected on press, then the frame's normal handling runs.
        if (event->button() == Qt::LeftButton) select_(this);
        QFrame::mousePressEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        // Selects first, so chosen holds this row's candidate before choose_ tries to accept.
        if (event->button() != Qt::LeftButton) return;
        select_(this);
        choose_();
    }
    void paintEvent(QPaintEvent* event) override {
        // The fill is painted before the frame's own painting, so the frame and its labels draw
        // above it.
        if (selected_) {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(Qt::NoPen);
            p.setBrush(MacColors::of(this).selectedFill);
            p.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        QFrame::paintEvent(event);
    }

private:
    std::function<void(CandidateRow*)> select_;
    std::function<void()> choose_;
    bool selected_ = false;
};

}  // namespace

QString BankFlowPageModel::candidateHeadline(const OpenItemMatchCandidate& c) {
    // The type label and the remaining amount, e.g. remaining 300 gives "余额 300.00".
    return qs(c.item.typeLabel()) + QStringLiteral("  余额 ") + qs(formatFixed2(c.item.remaining));
}

QStringList BankFlowPageModel::candidateDetails(const OpenItemMatchCandidate& c) {
    QStringList lines;
    QString when = QStringLiteral("期间 ") + ifEmpty(c.item.period);
    // The expected payment period is trimmed and added only when not blank; an empty period itself
    // falls back to the dash.
    if (!isBlank(c.item.expect_pay_period)) when += QStringLiteral(" · 预计付款 ") + qs(trim(c.item.expect_pay_period));
    lines << when + QStringLiteral(" · 计提 ") + qs(formatFixed2(c.item.amount));
    // Class name and counterpart each fall back to the dash when blank.
    lines << QStringLiteral("科目 ") + ifEmpty(c.item.class_name) + QStringLiteral(" · 对方 ") + ifEmpty(c.item.counterpart);
    return lines;
}

QStringList BankFlowPageModel::candidateReasons(const OpenItemMatchCandidate& c) {
    QStringList out;
    // Split on the full-width semicolon with empty pieces dropped, so "A；；B" gives two bulleted
    // lines.
    for (const QString& r : qs(c.reasons).split(QStringLiteral("；"), Qt::SkipEmptyParts))
        out << QStringLiteral("· ") + r.trimmed();
    return out;
}

QCoro::Task<std::optional<OpenItemMatchCandidate>> chooseWriteOffCandidate(QWidget* parent, BankFlowItem flow,
                                                                          std::vector<OpenItemMatchCandidate> candidates) {
    // 420 wide; the title carries the flow's amount to two decimals.
    QDialog* dialog = page_kit::titledDialog(parent, QStringLiteral("核销流水 ") + qs(formatFixed2(flow.amount)), 420);
    // The cast requires titledDialog's layout to be a QVBoxLayout.
    auto* v = static_cast<QVBoxLayout*>(dialog->layout());
    auto* resume = page_kit::textLabel(QStringLiteral("摘要：") + ifEmpty(flow.resume), 13, QFont::Normal,
                                       QStringLiteral("secondary"), dialog);
    resume->setWordWrap(true);
    v->addWidget(resume);
    v->addWidget(page_kit::textLabel(QStringLiteral("选中一项后点「核销」，或双击该项"), 12, QFont::Normal,
                                     QStringLiteral("hint"), dialog));
    auto* host = new QWidget;
    auto* list = new QVBoxLayout(host);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    auto* confirm = new MacButton(QStringLiteral("核销"), MacButtonStyle::primary, dialog);
    // Shared so that every copy of select and accept, held by each row and the confirm button,
    // sees one row list and one chosen value that outlives the coroutine's suspension.
    auto rows = std::make_shared<std::vector<CandidateRow*>>();
    auto chosen = std::make_shared<std::optional<OpenItemMatchCandidate>>();
    // Rows are pushed in candidate order, so a row's index in rows is its candidate's index in
    // candidates; only the picked row is marked and its candidate copied.
    const auto select = [rows, chosen, candidates, confirm](CandidateRow* picked) {
        for (size_t i = 0; i < rows->size(); ++i) {
            (*rows)[i]->setSelected((*rows)[i] == picked);
            if ((*rows)[i] == picked) *chosen = candidates[i];
        }
        // Once a row is picked, chosen is never emptied again, so confirm stays enabled.
        confirm->setEnabled(chosen->has_value());
    };
    const auto accept = [dialog, chosen] {
        // Accepts only when a candidate is held; a double click always selects first, so it always
        // has one.
        if (chosen->has_value()) dialog->accept();
    };
    for (size_t i = 0; i < candidates.size(); ++i) {
        const auto& c = candidates[i];
        // Dividers go between rows only, none above the first.
        if (i > 0) list->addWidget(page_kit::divider(host));
        auto* row = new CandidateRow(select, accept, host);
        rows->push_back(row);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(8, 8, 8, 8);
        h->setSpacing(10);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(page_kit::textLabel(BankFlowPageModel::candidateHeadline(c), 13, QFont::Medium, QString(), row));
        for (const QString& line : BankFlowPageModel::candidateDetails(c)) {
            auto* l = page_kit::textLabel(line, 12, QFont::Normal, QStringLiteral("secondary"), row);
            l->setWordWrap(true);
            texts->addWidget(l);
        }
        for (const QString& reason : BankFlowPageModel::candidateReasons(c)) {
            auto* l = page_kit::textLabel(reason, 12, QFont::Normal, QString(), row);
            l->setWordWrap(true);
            texts->addWidget(l);
        }
        h->addLayout(texts, 1);
        auto* score = new QVBoxLayout;
        score->setSpacing(0);
        auto* caption = page_kit::textLabel(QStringLiteral("匹配分"), 11, QFont::Normal, QStringLiteral("secondary"), row);
        caption->setAlignment(Qt::AlignRight);
        score->addWidget(caption);
        auto* points = new QLabel(QString::number(c.score), row);
        points->setFont(amountFont(15, QFont::DemiBold));
        points->setAlignment(Qt::AlignRight);
        score->addWidget(points);
        score->addStretch(1);
        h->addLayout(score);
        list->addWidget(row);
    }
    list->addStretch(1);
    auto* scroll = page_kit::listScrollArea(host, dialog);
    // As high as the candidates laid out at the dialog's width (wrapped lines included), at most 320.
    const QMargins m = v->contentsMargins();
    const int width = dialog->width() - m.left() - m.right();
    // Activated so the rows are laid out before their height is measured.
    list->activate();
    const int height = host->hasHeightForWidth() ? host->heightForWidth(width) : host->sizeHint().height();
    // Wrapped candidates measuring 500 pixels get a 320-high area that scrolls; 180 pixels of them
    // get exactly 180.
    scroll->setFixedHeight(std::min(320, height));
    v->addWidget(scroll);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new MacButton(QStringLiteral("取消"), MacButtonStyle::secondary, dialog);
    for (MacButton* b : {cancel, confirm}) {
        b->setButtonHeight(36);
        buttons->addWidget(b);
    }
    cancel->setOnPressed([dialog] { dialog->reject(); });
    confirm->setOnPressed(accept);
    confirm->setEnabled(false);  // until a candidate is selected
    v->addLayout(buttons);
    auto wait = awaitDialog(dialog);
    const int code = co_await std::move(wait);
    // Any result other than Accepted, closing the window included, gives no candidate.
    if (code != QDialog::Accepted) co_return std::nullopt;
    // Accept runs only with a candidate held, so chosen has a value here.
    co_return *chosen;
}

// ---- page ----

BankFlowPage::BankFlowPage(BankFlowDeps deps, QWidget* parent) : QWidget(parent) {
    // The page is both the model's parent and its context_, so write-off and delete dialogs open
    // over it.
    model_ = new BankFlowPageModel(deps, this, this);
    QVBoxLayout* root = page_kit::pageColumn(this);
    header_ = page_kit::textLabel(QString(), 16, QFont::DemiBold, QString(), this);
    root->addWidget(header_);
    error_ = page_kit::errorLine(this);
    root->addWidget(error_);

    itemsBox_ = new QFrame(this);
    itemsBox_->setProperty("card", true);
    itemsLayout_ = new QVBoxLayout(itemsBox_);
    itemsLayout_->setContentsMargins(14, 10, 14, 12);
    itemsLayout_->setSpacing(8);
    root->addWidget(itemsBox_);

    list_ = new page_kit::ListCard(8, this);
    list_->host()->setObjectName(QStringLiteral("bankFlowList"));
    root->addWidget(list_, 1);

    connect(model_, &BankFlowPageModel::changed, this, &BankFlowPage::rebuild);
    connect(model_, &BankFlowPageModel::toast, this, [this](const QString& t) { showTopToast(this, t); });
    // The model is the receiver, so session changes stop reaching it once it is destroyed.
    connect(&deps.session, &AppSession::changed, model_, &BankFlowPageModel::followSession);
    page_kit::followBooks(model_, deps.ledger, &deps.session);
    model_->followSession();
    rebuild();
    // Queued with the model as context, so it never runs if the page is destroyed first.
    QTimer::singleShot(0, model_, [m = model_] { m->load(); });
}

void BankFlowPage::changeEvent(QEvent* event) {
    // Rebuilding recreates every row, so the rows pick up the new style or palette.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) rebuild();
    QWidget::changeEvent(event);
}

// Each call discards and recreates the chip box content and every flow row, so rows hold no state.
// rows_ is refilled in the order of the flows.
void BankFlowPage::rebuild() {
    const BankFlowPageModel& m = *model_;
    header_->setText(m.header());
    page_kit::showError(error_, m.errorText());

    page_kit::clearLayout(itemsLayout_);
    // The box lists all the company's open items, not only the month's, and disappears when there
    // are none.
    itemsBox_->setVisible(!m.openItems().empty());
    if (!m.openItems().empty()) {
        auto* caption = page_kit::textLabel(
            QStringLiteral("待核销开放项（缴税流水顺序：社保→个税→增值税→印花→城建→附加→企税→罚款→滞纳金）"), 12,
            QFont::DemiBold, QString(), itemsBox_);
        caption->setWordWrap(true);
        itemsLayout_->addWidget(caption);
        auto* chips = new QWidget(itemsBox_);
        auto* flow = new FlowLayout(chips);
        // At most kChipLimit chips; further items get no chip.
        const size_t n = std::min<size_t>(m.openItems().size(), BankFlowPageModel::kChipLimit);
        for (size_t i = 0; i < n; ++i)
            flow->addWidget(new StatusChip(BankFlowPageModel::openItemChip(m.openItems()[i]), StatusChipTone::warning, false, chips));
        itemsLayout_->addWidget(chips);
    }

    list_->clear();
    rows_.clear();
    // While loading, only the spinner shows and rows_ stays empty, so flowRow returns null.
    if (m.loading()) {
        list_->showSpinner();
        return;
    }
    if (m.flows().empty()) {
        list_->showHint(QStringLiteral("暂无银行流水\n请先在智能分录入库银行流水（税费/发薪会进入待核销）"));
        return;
    }
    for (const BankFlowItem& f : m.flows()) {
        const bool can = BankFlowPageModel::canWriteOff(f);
        auto* row = new page_kit::ClickRow(
            can ? std::function<void()>([this, f] { model_->writeOffFlow(f); }) : std::function<void()>(), list_->host());
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(4, 10, 4, 10);
        h->setSpacing(10);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto* title = page_kit::textLabel(BankFlowPageModel::flowTitle(f), 13, QFont::Medium, QString(), row);
        title->setWordWrap(true);
        texts->addWidget(title);
        auto* sub = page_kit::textLabel(BankFlowPageModel::flowSubtitle(f), 12, QFont::Normal, QStringLiteral("secondary"), row);
        sub->setWordWrap(true);
        texts->addWidget(sub);
        h->addLayout(texts, 1);
        const StatusChipTone tone = f.isLinked() ? StatusChipTone::positive
                                    : can        ? StatusChipTone::warning
                                                 : StatusChipTone::neutral;
        h->addWidget(new StatusChip(BankFlowPageModel::flowChip(f), tone, f.isLinked() || f.direction == 1, row));
        auto* amount = new QLabel(qs(formatFixed2(f.amount)), row);
        amount->setFont(amountFont(13, QFont::DemiBold));
        amount->setMinimumWidth(90);
        amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        h->addWidget(amount);
        auto* remove = new MacIconButton(MacGlyph::close, QStringLiteral("删除"), 12, row);
        if (can) {
            auto* writeOff = new MacIconButton(MacGlyph::clipboard, QStringLiteral("核销"), 14, row);
            // The button and the row click both start the same write-off, which re-checks the flow
            // itself.
            connect(writeOff, &QAbstractButton::clicked, model_, [this, f] { model_->writeOffFlow(f); });
            h->addWidget(writeOff);
        } else {
            h->addSpacing(remove->sizeHint().width() + h->spacing());  // the amounts stay in one column
        }
        // The flow is captured by value, so the handler acts on the flow as drawn even after the
        // model's list is replaced.
        connect(remove, &QAbstractButton::clicked, model_, [this, f] { model_->deleteFlow(f); });
        h->addWidget(remove);
        list_->addRow(row);
        rows_.push_back(row);
    }
}

// Visible texts in display order: the open-item box first when shown, then the flow rows.
QStringList BankFlowPage::texts() const {
    QStringList out;
    if (!itemsBox_->isHidden()) collectFlowTexts(itemsBox_, out);
    collectFlowTexts(list_->host(), out);
    return out;
}

// A negative or out-of-range index gives null, as does any index while the list shows a spinner or
// the empty hint.
QWidget* BankFlowPage::flowRow(int index) const {
    return index >= 0 && index < static_cast<int>(rows_.size()) ? rows_[index] : nullptr;
}

}  // namespace tavrino
