#include "ui/pages/posting/posting_page.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "api/posting_task_brief.h"
#include "auth/auth_controller.h"
#include "session/app_session.h"
#include "theme/app_theme.h"
#include "theme/mac_palette.h"
#include "ui/pages/books/ledger_books_tables.h"
#include "ui/pages/page_kit.h"
#include "widgets/mac_button.h"
#include "widgets/mac_icons.h"
#include "widgets/mac_text_field.h"
#include "widgets/status_chip.h"
#include "widgets/top_toast.h"

namespace tavrino {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

constexpr int kLeftWidth = 340;

// The small icon at the head of a job: circling arrows while uploading, a document otherwise.
class GlyphMark : public QWidget {
public:
    GlyphMark(MacGlyph glyph, QWidget* parent) : QWidget(parent), glyph_(glyph) { setFixedSize(18, 18); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        paintGlyph(p, glyph_, QRectF(1, 1, 16, 16), MacColors::of(this).secondaryLabel);
    }

private:
    MacGlyph glyph_;
};

QLabel* mono(const QString& text, QWidget* parent, bool selectable = false) {
    auto* l = new QLabel(text, parent);
    l->setFont(ledgerAmountFont(12, QFont::Normal));
    if (selectable) l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

QLabel* wrapped(const QString& text, int px, const QString& role, QWidget* parent) {
    auto* l = page_kit::textLabel(text, px, QFont::Normal, role, parent);
    l->setWordWrap(true);
    return l;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setProperty("macRole", QStringLiteral("divider"));
    return line;
}

StatusChipTone toneOf(JobPhase phase) {
    switch (phase) {
        case JobPhase::submitted:
        case JobPhase::success: return StatusChipTone::positive;
        case JobPhase::failed: return StatusChipTone::warning;
        default: return StatusChipTone::neutral;
    }
}

void collectTexts(const QWidget* w, QStringList& out) {
    for (const QObject* child : w->children()) {
        if (const auto* cw = qobject_cast<const QWidget*>(child); cw && cw->isHidden()) continue;  // on its way out
        if (const auto* l = qobject_cast<const QLabel*>(child)) {
            if (!l->text().isEmpty()) out << l->text();
        } else if (const auto* c = qobject_cast<const StatusChip*>(child)) {
            out << c->text();
        } else if (const auto* b = qobject_cast<const MacButton*>(child)) {
            out << b->text();
        }
        if (const auto* cw = qobject_cast<const QWidget*>(child)) collectTexts(cw, out);
    }
}

}  // namespace

PostingPage::PostingPage(PostingDeps deps, QWidget* parent) : QWidget(parent) {
    setProperty("macRole", QStringLiteral("page"));
    model_ = new PostingPageModel(deps, this);

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(20, 18, 20, 18);
    root->setSpacing(16);

    // ---- left: the queue's controls ----
    auto* left = new QFrame(this);
    left->setProperty("card", true);
    left->setFixedWidth(kLeftWidth);
    auto* l = new QVBoxLayout(left);
    l->setContentsMargins(16, 16, 16, 16);
    l->setSpacing(10);
    l->addWidget(page_kit::textLabel(QStringLiteral("智能分录"), 18, QFont::DemiBold, QString(), left));
    status_ = wrapped(QString(), 12, QStringLiteral("secondary"), left);
    noCompany_ = wrapped(QStringLiteral("尚未选择企业：请先到左侧「企业管理」新增并选中企业"), 13, QStringLiteral("danger"), left);
    QFont bold = noCompany_->font();
    bold.setWeight(QFont::DemiBold);
    noCompany_->setFont(bold);
    noCompanyNote_ = wrapped(QStringLiteral("清空本地数据后需重新维护企业。未选企业时无法上传分录。"), 12, QStringLiteral("secondary"), left);
    noCompanyNote_->setObjectName(QStringLiteral("postingNoCompanyNote"));
    noCompanyNote_->setContentsMargins(10, 8, 10, 8);
    l->addWidget(status_);
    l->addWidget(noCompany_);
    l->addWidget(noCompanyNote_);

    pickFiles_ = new MacButton(QStringLiteral("选择文件（可多选）"), MacButtonStyle::secondary, left);
    pickFolder_ = new MacButton(QStringLiteral("选择文件夹（全部内容）"), MacButtonStyle::secondary, left);
    for (auto* b : {pickFiles_, pickFolder_}) {
        b->setExpand(true);
        b->setButtonHeight(36);
        l->addWidget(b);
    }
    pickLabel_ = wrapped(QString(), 12, QStringLiteral("secondary"), left);
    queued_ = page_kit::textLabel(QString(), 12, QFont::Medium, QString(), left);
    l->addWidget(pickLabel_);
    l->addWidget(queued_);

    note_ = new MacTextField(QStringLiteral("补充说明（可选，应用于本批）"), QStringLiteral("例如：本月费用发票"), false, left);
    l->addWidget(note_);

    start_ = new MacButton(QString(), MacButtonStyle::primary, left);
    start_->setExpand(true);
    start_->setButtonHeight(40);
    l->addWidget(start_);
    stop_ = new MacButton(QStringLiteral("停止（当前文件上传后）"), MacButtonStyle::plain, left);
    stop_->setExpand(true);
    l->addWidget(stop_);
    refreshStatus_ = new MacButton(QStringLiteral("刷新任务状态（按任务 ID）"), MacButtonStyle::secondary, left);
    refreshStatus_->setExpand(true);
    refreshStatus_->setButtonHeight(36);
    l->addWidget(refreshStatus_);
    auto* pair = new QHBoxLayout;
    pair->setSpacing(8);
    clearQueued_ = new MacButton(QStringLiteral("清空排队"), MacButtonStyle::surface, left);
    clearFinished_ = new MacButton(QStringLiteral("清除已完成"), MacButtonStyle::surface, left);
    for (auto* b : {clearQueued_, clearFinished_}) {
        b->setExpand(true);
        b->setButtonHeight(34);
        pair->addWidget(b, 1);
    }
    l->addLayout(pair);
    counters_ = page_kit::textLabel(QString(), 12, QFont::Normal, QStringLiteral("secondary"), left);
    counters_->setObjectName(QStringLiteral("postingCounters"));
    counters_->setContentsMargins(10, 8, 10, 8);
    l->addWidget(counters_);
    l->addStretch(1);
    notice_ = wrapped(QString(), 12, QStringLiteral("danger"), left);
    l->addWidget(notice_);
    root->addWidget(left);

    // ---- right: the task list ----
    auto* right = new QFrame(this);
    right->setProperty("card", true);
    auto* r = new QVBoxLayout(right);
    r->setContentsMargins(16, 14, 16, 14);
    r->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->addWidget(page_kit::textLabel(QStringLiteral("任务列表"), 15, QFont::DemiBold, QString(), right));
    header->addStretch(1);
    reload_ = new MacButton(QStringLiteral("刷新列表"), MacButtonStyle::plain, right);
    refreshStatus2_ = new MacButton(QStringLiteral("刷新状态"), MacButtonStyle::plain, right);
    header->addWidget(reload_);
    header->addWidget(refreshStatus2_);
    r->addLayout(header);
    r->addWidget(divider(right));
    scroll_ = new QScrollArea(right);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listHost_ = new QWidget;
    listHost_->setObjectName(QStringLiteral("postingListHost"));
    list_ = new QVBoxLayout(listHost_);
    list_->setContentsMargins(0, 0, 6, 0);
    list_->setSpacing(8);
    scroll_->setWidget(listHost_);
    r->addWidget(scroll_, 1);
    root->addWidget(right, 1);

    // ---- wiring ----
    pickFiles_->setOnPressed([this] { model_->pickFiles(); });
    pickFolder_->setOnPressed([this] { model_->pickFolder(); });
    start_->setOnPressed([this] {
        model_->setNote(note_->text());
        model_->startBatch();
    });
    stop_->setOnPressed([this] { model_->stopBatch(); });
    refreshStatus_->setOnPressed([this] { model_->refreshTaskStatuses(); });
    refreshStatus2_->setOnPressed([this] { model_->refreshTaskStatuses(); });
    reload_->setOnPressed([this] { model_->loadLocalTasks(); });
    clearQueued_->setOnPressed([this] { model_->clearQueued(); });
    clearFinished_->setOnPressed([this] { model_->clearFinished(); });
    connect(model_, &PostingPageModel::changed, this, &PostingPage::rebuild);
    connect(model_, &PostingPageModel::toast, this, [this](const QString& text) { showTopToast(this, text); });
    // The status line and the start label follow the company and period; a company change reloads.
    connect(&deps.session, &AppSession::changed, this, [this] {
        model_->followSession();
        rebuild();
    });
    connect(&deps.auth, &AuthController::changed, this, [this] {
        model_->followSession();
        rebuild();
    });

    lock_ = page_kit::installSignInLock(this, deps.auth);
    applyLook();
    rebuild();
    QTimer::singleShot(0, model_, [m = model_] { m->opened(); });
}

QWidget* PostingPage::signInLock() const { return lock_; }

void PostingPage::changeEvent(QEvent* event) {
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) {
        applyLook();
        rebuildList();
    }
    QWidget::changeEvent(event);
}

void PostingPage::applyLook() {
    const MacPalette& m = MacColors::of(this);
    const QString box = QStringLiteral("background: %1; border-radius: 8px;").arg(AppTheme::css(m.controlFill));
    noCompanyNote_->setStyleSheet(QStringLiteral("QLabel#postingNoCompanyNote { %1 }").arg(box));
    counters_->setStyleSheet(QStringLiteral("QLabel#postingCounters { %1 }").arg(box));
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    listHost_->setStyleSheet(QStringLiteral("QWidget#postingListHost { background: transparent; }"));
}

void PostingPage::rebuild() {
    const PostingPageModel& m = *model_;
    const bool company = m.hasCompany();
    const bool running = m.running();
    const bool refreshing = m.refreshing();
    status_->setVisible(company);
    status_->setText(m.statusLine());
    noCompany_->setVisible(!company);
    noCompanyNote_->setVisible(!company);
    pickFiles_->setEnabled(!running);
    pickFolder_->setEnabled(!running);
    pickLabel_->setVisible(m.pickLabel().has_value());
    pickLabel_->setText(m.pickLabel().value_or(QString()));
    queued_->setVisible(!m.queuedLine().isEmpty());
    queued_->setText(m.queuedLine());
    note_->setFieldEnabled(!running);
    start_->setLabel(m.startLabel());
    start_->setLoading(running);
    start_->setEnabled(!running);
    stop_->setVisible(running);
    stop_->setEnabled(running && !m.stopRequested());
    refreshStatus_->setLabel(refreshing ? QStringLiteral("查询状态中…") : QStringLiteral("刷新任务状态（按任务 ID）"));
    refreshStatus_->setLoading(refreshing);
    refreshStatus_->setEnabled(!running && !refreshing);
    refreshStatus2_->setEnabled(!running && !refreshing);
    reload_->setLabel(m.loadingTasks() ? QStringLiteral("刷新中…") : QStringLiteral("刷新列表"));
    reload_->setEnabled(!m.loadingTasks() && !running && !refreshing);
    clearQueued_->setEnabled(!running);
    counters_->setText(m.countersLine1() + u'\n' + m.countersLine2());
    notice_->setVisible(m.notice().has_value());
    notice_->setText(m.notice().value_or(QString()));
    rebuildList();
}

void PostingPage::rebuildList() {
    page_kit::clearLayout(list_);
    const PostingPageModel& m = *model_;
    const auto pending = m.pendingOnly();
    if (m.jobs().empty() && pending.empty()) {
        auto* empty = page_kit::textLabel(m.emptyText(), 13, QFont::Normal, QStringLiteral("hint"), listHost_);
        empty->setAlignment(Qt::AlignCenter);
        empty->setWordWrap(true);
        list_->addStretch(1);
        list_->addWidget(empty);
        list_->addStretch(2);
        return;
    }
    if (!m.jobs().empty()) {
        list_->addWidget(page_kit::textLabel(QStringLiteral("本批上传"), 12, QFont::DemiBold, QStringLiteral("secondary"), listHost_));
        for (const auto& job : m.jobs()) list_->addWidget(jobTile(job));
    }
    if (!pending.empty()) {
        if (!m.jobs().empty()) list_->addWidget(divider(listHost_));
        list_->addWidget(page_kit::textLabel(QStringLiteral("待处理 / 可重试"), 12, QFont::DemiBold, QStringLiteral("secondary"), listHost_));
        bool first = true;
        for (const auto& task : pending) {
            if (!first) list_->addWidget(divider(listHost_));
            first = false;
            list_->addWidget(historyTile(task));
        }
    }
    list_->addStretch(1);
}

QWidget* PostingPage::jobTile(const JobRef& job) {
    auto* tile = new QFrame(listHost_);
    tile->setObjectName(QStringLiteral("postingJobTile"));
    const MacPalette& pal = MacColors::of(this);
    tile->setStyleSheet(QStringLiteral("QFrame#postingJobTile { background: %1; border: 1px solid %2; border-radius: 10px; }")
                            .arg(AppTheme::css(pal.surface), AppTheme::css(pal.separator)));
    auto* v = new QVBoxLayout(tile);
    v->setContentsMargins(12, 10, 12, 10);
    v->setSpacing(6);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(new GlyphMark(job->phase == JobPhase::uploading ? MacGlyph::refresh : MacGlyph::document, tile));
    auto* name = page_kit::textLabel(QString(), 13, QFont::Medium, QString(), tile);
    name->setToolTip(job->fileName);
    name->setMinimumWidth(40);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    name->setText(job->fileName);
    row->addWidget(name, 1);
    const bool strong = job->phase == JobPhase::submitted || job->phase == JobPhase::success;
    row->addWidget(new StatusChip(jobPhaseLabel(job->phase), toneOf(job->phase), strong, tile));
    v->addLayout(row);

    auto* progressRow = new QHBoxLayout;
    auto* bar = new QProgressBar(tile);
    bar->setRange(0, 100);
    const int percent = static_cast<int>(std::lround(job->uploadProgress() * 100));
    bar->setValue(percent);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    progressRow->addWidget(bar, 1);
    progressRow->addWidget(mono(QStringLiteral("%1%").arg(percent), tile));
    v->addLayout(progressRow);

    if (!job->postingId.empty()) v->addWidget(mono(QStringLiteral("任务 ID：") + qs(job->postingId), tile, true));
    if (!job->message.isEmpty()) v->addWidget(wrapped(job->message, 12, QStringLiteral("secondary"), tile));
    if (job->detail && !job->detail->entries.empty())
        for (const QString& line : PostingPageModel::detailLines(*job->detail)) v->addWidget(mono(line, tile));
    if (job->phase == JobPhase::failed) {
        auto* retry = new MacButton(QStringLiteral("重试"), MacButtonStyle::plain, tile);
        retry->setEnabled(!model_->running());
        retry->setOnPressed([this, job] { model_->retryJob(job); });
        v->addWidget(retry, 0, Qt::AlignLeft);
    }
    // The file name is cut to the width the tile has.
    QTimer::singleShot(0, name, [name] {
        name->setText(name->fontMetrics().elidedText(name->toolTip(), Qt::ElideRight, name->width()));
    });
    return tile;
}

QWidget* PostingPage::historyTile(const PostingTaskDetail& task) {
    auto* tile = new QWidget(listHost_);
    auto* v = new QVBoxLayout(tile);
    v->setContentsMargins(4, 6, 4, 6);
    v->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    const std::string key = task.postingKey();
    row->addWidget(mono(qs(key), tile, true));
    if (!task.doc_type.empty()) row->addWidget(new StatusChip(qs(task.docTypeLabel()), StatusChipTone::neutral, false, tile));
    const StatusChipTone tone = task.status == kPostingFailed      ? StatusChipTone::warning
                                : task.status == kPostingSucceeded ? StatusChipTone::positive
                                                                   : StatusChipTone::neutral;
    row->addWidget(new StatusChip(qs(postingStatusLabel(task.status)), tone, task.status == kPostingSucceeded, tile));
    if (const auto vid = model_->localVoucherIdFor(key); vid && *vid > 0)
        row->addWidget(new StatusChip(QStringLiteral("凭证#%1").arg(*vid), StatusChipTone::positive, true, tile));
    if (task.isBankFlow() && !task.bank_flows.empty())
        row->addWidget(new StatusChip(QStringLiteral("%1笔流水").arg(task.bank_flows.size()), StatusChipTone::neutral, true, tile));
    row->addStretch(1);
    if (task.status == kPostingFailed) {
        auto* retry = new MacButton(QStringLiteral("重试"), MacButtonStyle::plain, tile);
        retry->setEnabled(!model_->running() && !model_->refreshing());
        retry->setOnPressed([this, task] { model_->retryHistoryTask(task); });
        row->addWidget(retry);
    }
    v->addLayout(row);
    if (!task.summary.empty()) v->addWidget(wrapped(qs(task.summary), 12, QString(), tile));
    if (!task.error_msg.empty()) v->addWidget(wrapped(qs(task.error_msg), 12, QStringLiteral("danger"), tile));
    return tile;
}

QStringList PostingPage::listTexts() const {
    QStringList out;
    collectTexts(listHost_, out);
    return out;
}

QList<MacButton*> PostingPage::retryButtons() const {
    QList<MacButton*> out;
    for (MacButton* b : listHost_->findChildren<MacButton*>())
        if (b->text() == QStringLiteral("重试") && b->isVisibleTo(listHost_)) out << b;
    return out;
}

}  // namespace tavrino
