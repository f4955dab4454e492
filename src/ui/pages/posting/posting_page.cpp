/*
 * Builds the posting page: a fixed-width left card of batch controls and a right card listing this
 * visit's upload jobs above the pending and retryable history tasks. What the page shows comes
 * from `PostingPageModel`. The model's `changed` signal, and changes to the session and to auth,
 * call `rebuild`. `rebuild` sets every control's text and enabled state, then calls `rebuildList`,
 * which reuses tiles keyed by job pointer or posting key, moves them into list order and drops
 * those no longer listed. Writes to the books are forwarded to the model's `booksChanged`, and
 * `opened` runs after the first frame. `listTexts`, `tiles` and `retryButtons` report what the
 * list currently shows.
 */
#include "ui/pages/posting/posting_page.h"
#include "ui/pages/page_load.h"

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
#include "theme/mac_palette.h"
#include "widgets/sticky_header_table.h"
#include "ui/pages/page_kit.h"
#include "widgets/elided_line.h"
#include "widgets/mac_button.h"
#include "widgets/mac_icons.h"
#include "widgets/mac_text_field.h"
#include "widgets/status_chip.h"
#include "widgets/top_toast.h"
#include "widgets/whole_words.h"
#include "widgets/text_convert.h"

namespace tavrino {
namespace {

// Pixel width of the left controls card, which does not stretch; the right card takes all
// remaining width.
constexpr int kLeftWidth = 340;

// The small icon at the head of a job: circling arrows while uploading, a document otherwise.
class GlyphMark : public QWidget {
public:
    // The 18×18 box leaves a 1-pixel margin around the 16×16 glyph painted in `paintEvent`.
    GlyphMark(MacGlyph glyph, QWidget* parent) : QWidget(parent), glyph_(glyph) { setFixedSize(18, 18); }
    void setGlyph(MacGlyph glyph) {
        // `present` calls this on every rebuild, so an unchanged glyph causes no repaint.
        if (glyph == glyph_) return;
        glyph_ = glyph;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        paintGlyph(p, glyph_, QRectF(1, 1, 16, 16), MacColors::of(this).secondaryLabel);
    }

private:
    MacGlyph glyph_;
};

// Uses the 12-pixel amount font. `selectable` lets the mouse select the text, which the task-id
// and history-key labels use.
QLabel* mono(const QString& text, QWidget* parent, bool selectable = false) {
    auto* l = new QLabel(text, parent);
    l->setFont(amountFont(12, QFont::Normal));
    // Never squeezed below its line in a short window: the list scrolls instead.
    l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (selectable) l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

QLabel* wrapped(const QString& text, int px, const QString& role, QWidget* parent) {
    auto* l = page_kit::textLabel(text, px, QFont::Normal, role, parent);
    l->setWordWrap(true);
    return l;
}

// Submitted, success and recognized jobs get a positive chip and failed jobs a warning chip. Every
// other phase is neutral.
StatusChipTone toneOf(JobPhase phase) {
    switch (phase) {
        case JobPhase::submitted:
        case JobPhase::success:
        case JobPhase::recognized: return StatusChipTone::positive;
        case JobPhase::failed: return StatusChipTone::warning;
        default: return StatusChipTone::neutral;
    }
}

// Walks depth-first and collects the text of labels (with joiners removed), status chips and
// buttons, in child order. A hidden child is skipped together with its whole subtree, so dropped
// tiles waiting for deletion add nothing.
void collectPostingTexts(const QWidget* w, QStringList& out) {
    for (const QObject* child : w->children()) {
        if (const auto* cw = qobject_cast<const QWidget*>(child); cw && cw->isHidden()) continue;  // on its way out
        if (const auto* l = qobject_cast<const QLabel*>(child)) {
            if (!l->text().isEmpty()) out << withoutJoiners(l->text());
        } else if (const auto* c = qobject_cast<const StatusChip*>(child)) {
            out << c->text();
        } else if (const auto* b = qobject_cast<const MacButton*>(child)) {
            out << b->text();
        }
        if (const auto* cw = qobject_cast<const QWidget*>(child)) collectPostingTexts(cw, out);
    }
}

// Works on a copy: the caller's font is not changed.
QFont sized(QFont f, int px, QFont::Weight weight) {
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

// Puts `w` at `index` of the column, moving it only when it is elsewhere.
void placeAt(QVBoxLayout* column, QWidget* w, int index) {
    // Leaves a widget that is already at `index` alone, so a rebuild that changes nothing does not
    // remove and reinsert every tile.
    if (column->indexOf(w) == index) return;
    column->removeWidget(w);
    column->insertWidget(index, w);
}

// A line shown only while it has text.
void showText(QLabel* label, const QString& shown) {
    // The comparison uses the text after `keepWordsWhole`, so an unchanged value is not set again.
    // Empty text hides the label.
    const QString text = keepWordsWhole(shown);
    if (label->text() != text) label->setText(text);
    label->setVisible(!text.isEmpty());
}

// Takes the widget out of the layout and hides it at once, so it neither takes space nor shows up
// in `tiles()`, `listTexts()` or `retryButtons()` before `deleteLater` removes it.
void drop(QVBoxLayout* column, QWidget* w) {
    column->removeWidget(w);
    w->hide();
    w->deleteLater();
}

}  // namespace

// One job of this visit: file name and phase, upload progress, task id, message, the fetched
// entry lines and "重试" for a failed job. Made once; `present` updates it in place.
class JobTile : public QFrame {
public:
    // All child widgets are made here and never replaced. `present` only changes their text,
    // visibility and state.
    explicit JobTile(QWidget* parent) : QFrame(parent) {
        setObjectName(QStringLiteral("postingJobTile"));
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(12, 10, 12, 10);
        v->setSpacing(6);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        glyph_ = new GlyphMark(MacGlyph::document, this);
        row->addWidget(glyph_);
        name_ = new ElidedLine(QString(), this);
        name_->setFont(sized(name_->font(), 13, QFont::Medium));
        row->addWidget(name_, 1);
        chip_ = new StatusChip(QString(), StatusChipTone::neutral, false, this);
        row->addWidget(chip_);
        v->addLayout(row);

        auto* progressRow = new QHBoxLayout;
        bar_ = new QProgressBar(this);
        bar_->setRange(0, 100);
        bar_->setTextVisible(false);
        bar_->setFixedHeight(4);
        progressRow->addWidget(bar_, 1);
        percent_ = mono(QString(), this);
        progressRow->addWidget(percent_);
        v->addLayout(progressRow);

        id_ = mono(QString(), this, true);
        v->addWidget(id_);
        message_ = wrapped(QString(), 12, QStringLiteral("secondary"), this);
        v->addWidget(message_);
        // Builds a fixed set of detail labels. `present` fills them from the detail lines and
        // hides the ones left over.
        for (int i = 0; i <= PostingPageModel::kDetailLines; ++i) {
            details_.push_back(mono(QString(), this));
            v->addWidget(details_.back());
        }
        retry_ = new MacButton(QStringLiteral("重试"), MacButtonStyle::plain, this);
        v->addWidget(retry_, 0, Qt::AlignLeft);
    }

    void present(const BatchJob& job, const PostingPageModel& model, std::function<void()> retry) {
        // The circling-arrows glyph is shown only while the job is uploading.
        glyph_->setGlyph(job.phase == JobPhase::uploading ? MacGlyph::refresh : MacGlyph::document);
        name_->setFullText(job.fileName);
        chip_->setText(jobPhaseLabel(job.phase));
        chip_->setTone(toneOf(job.phase));
        // The chip is drawn strong only for submitted and successful jobs, not for recognized
        // ones.
        chip_->setStrong(job.phase == JobPhase::submitted || job.phase == JobPhase::success);
        // Progress is taken as a fraction and rounded to a whole percent: 0.456 gives 46, which
        // feeds both the bar and the label.
        const int percent = static_cast<int>(std::lround(job.uploadProgress() * 100));
        if (bar_->value() != percent) bar_->setValue(percent);
        showText(percent_, QStringLiteral("%1%").arg(percent));
        // The task-id line stays hidden until the job has a posting id.
        showText(id_, job.postingId.empty() ? QString() : QStringLiteral("任务 ID：") + qs(job.postingId));
        showText(message_, job.message);
        const QStringList lines =
            job.detail && !job.detail->entries.empty() ? PostingPageModel::detailLines(*job.detail) : QStringList();
        // Lines beyond the number of labels are not shown, and labels beyond the number of lines
        // are hidden.
        for (int i = 0; i < static_cast<int>(details_.size()); ++i)
            showText(details_[i], i < lines.size() ? lines[i] : QString());
        retry_->setVisible(job.phase == JobPhase::failed);
        retry_->setOnPressed(std::move(retry));  // before the state: setting the action enables the button
        // Retry stays disabled while a batch runs, even when the button is visible.
        retry_->setEnabled(!model.running());
    }

private:
    GlyphMark* glyph_;
    ElidedLine* name_;
    StatusChip* chip_;
    QProgressBar* bar_;
    QLabel* percent_;
    QLabel* id_;
    QLabel* message_;
    std::vector<QLabel*> details_;
    MacButton* retry_;
};

// One task of the history: its id with document type, status, voucher and flow chips, what it
// was made from, its summary and error, and "重试" for a failed task. Updated in place.
class HistoryTile : public QWidget {
public:
    // A divider on top, then a column: the key, four chips and retry on one row, followed by the
    // origin, the summary and the error.
    explicit HistoryTile(QWidget* parent) : QWidget(parent) {
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);
        divider_ = page_kit::divider(this);
        outer->addWidget(divider_);
        auto* v = new QVBoxLayout;
        v->setContentsMargins(4, 6, 4, 6);
        v->setSpacing(4);
        outer->addLayout(v);
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        key_ = mono(QString(), this, true);
        row->addWidget(key_);
        docType_ = new StatusChip(QString(), StatusChipTone::neutral, false, this);
        status_ = new StatusChip(QString(), StatusChipTone::neutral, false, this);
        voucher_ = new StatusChip(QString(), StatusChipTone::positive, true, this);
        flows_ = new StatusChip(QString(), StatusChipTone::neutral, true, this);
        for (StatusChip* chip : {docType_, status_, voucher_, flows_}) row->addWidget(chip);
        row->addStretch(1);
        retry_ = new MacButton(QStringLiteral("重试"), MacButtonStyle::plain, this);
        row->addWidget(retry_);
        v->addLayout(row);
        origin_ = new ElidedLine(QString(), this);
        origin_->setFont(sized(origin_->font(), 12, QFont::Normal));
        origin_->setProperty("macRole", QStringLiteral("secondary"));
        v->addWidget(origin_);
        summary_ = wrapped(QString(), 12, QString(), this);
        v->addWidget(summary_);
        error_ = wrapped(QString(), 12, QStringLiteral("danger"), this);
        v->addWidget(error_);
    }

    void present(const PostingTaskDetail& task, bool first, const PostingPageModel& model, std::function<void()> retry) {
        // The first tile of the history has no divider above it, so the divider only separates
        // tiles.
        divider_->setVisible(!first);
        // The posting key both names the tile and looks up its voucher labels. `rebuildList` also
        // uses it to reuse tiles.
        const std::string key = task.postingKey();
        showText(key_, qs(key));
        // The doc-type chip is hidden for tasks with no document type.
        showChip(docType_, task.doc_type.empty() ? QString() : qs(task.docTypeLabel()));
        status_->setText(qs(postingStatusLabel(task.status)));
        // Failed tasks get a warning tone, succeeded tasks a positive tone, and all other statuses
        // neutral.
        status_->setTone(task.status == kPostingFailed      ? StatusChipTone::warning
                         : task.status == kPostingSucceeded ? StatusChipTone::positive
                                                            : StatusChipTone::neutral);
        status_->setStrong(task.status == kPostingSucceeded);
        showChip(voucher_, model.voucherLabelsFor(key));
        // Appears only for bank-flow tasks that have flows; three flows read "3笔流水".
        showChip(flows_, task.isBankFlow() && !task.bank_flows.empty()
                             ? QStringLiteral("%1笔流水").arg(task.bank_flows.size())
                             : QString());
        const QString origin = model.historyOriginLine(task);
        origin_->setFullText(origin);
        origin_->setVisible(!origin.isEmpty());
        // An uploaded task's summary is its file name until it is recognised: shown once.
        const QString summary = qs(task.summary);
        // An origin of "a.pdf", or one ending " · a.pdf", with summary "a.pdf" hides the summary
        // line.
        const bool repeatsName = origin == summary || origin.endsWith(QStringLiteral(" · ") + summary);
        showText(summary_, repeatsName ? QString() : summary);
        showText(error_, qs(task.error_msg));
        retry_->setVisible(task.status == kPostingFailed);
        retry_->setOnPressed(std::move(retry));
        // History retry is also disabled while a status refresh runs, not only during a batch.
        retry_->setEnabled(!model.running() && !model.refreshing());
    }

private:
    // Empty text hides the chip, so only chips with content take room in the row.
    static void showChip(StatusChip* chip, const QString& text) {
        chip->setText(text);
        chip->setVisible(!text.isEmpty());
    }

    QWidget* divider_;
    QLabel* key_;
    StatusChip* docType_;
    StatusChip* status_;
    StatusChip* voucher_;
    StatusChip* flows_;
    ElidedLine* origin_;
    QLabel* summary_;
    QLabel* error_;
    MacButton* retry_;
};

// The model is a child of the page, so it lives exactly as long as the page.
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
    // This line and the note below it are shown only while no company is selected. `status_` takes
    // their place otherwise.
    noCompany_ = wrapped(QStringLiteral("尚未选择企业：请先到左侧「企业管理」新增并选中企业"), 13, QStringLiteral("danger"), left);
    QFont bold = noCompany_->font();
    bold.setWeight(QFont::DemiBold);
    noCompany_->setFont(bold);
    noCompanyNote_ = wrapped(QStringLiteral("清空本地数据后需重新维护企业。未选企业时无法上传分录。"), 12, QStringLiteral("secondary"), left);
    noCompanyNote_->setObjectName(QStringLiteral("postingNoCompanyNote"));
    noCompanyNote_->setProperty("panel", QStringLiteral("fill"));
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

    // The note is read from this field only when start is pressed. Editing it later does not reach
    // a running batch.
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
    counters_->setProperty("panel", QStringLiteral("fill"));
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
    r->addWidget(page_kit::divider(right));
    // The list host is made without a parent and passed to `listScrollArea` for the right card.
    listHost_ = new QWidget;
    auto* list = new QVBoxLayout(listHost_);
    list->setContentsMargins(0, 0, 6, 0);
    list->setSpacing(8);
    // The empty text a third of the way down; the sections of the list at the top.
    empty_ = new QWidget(listHost_);
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setContentsMargins(0, 0, 0, 0);
    emptyText_ = page_kit::textLabel(QString(), 13, QFont::Normal, QStringLiteral("hint"), empty_);
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyText_->setWordWrap(true);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(emptyText_);
    emptyColumn->addStretch(2);
    // `empty_` and `tail_` both take the spare height, but only one of them is ever visible at a
    // time.
    list->addWidget(empty_, 1);
    jobsCaption_ = page_kit::textLabel(QStringLiteral("本批上传"), 12, QFont::DemiBold, QStringLiteral("secondary"), listHost_);
    list->addWidget(jobsCaption_);
    jobsBox_ = new QWidget(listHost_);
    auto* jobsColumn = new QVBoxLayout(jobsBox_);
    jobsColumn->setContentsMargins(0, 0, 0, 0);
    jobsColumn->setSpacing(8);
    list->addWidget(jobsBox_);
    sectionDivider_ = page_kit::divider(listHost_);
    list->addWidget(sectionDivider_);
    historyCaption_ =
        page_kit::textLabel(QStringLiteral("待处理 / 可重试"), 12, QFont::DemiBold, QStringLiteral("secondary"), listHost_);
    list->addWidget(historyCaption_);
    historyBox_ = new QWidget(listHost_);
    auto* historyColumn = new QVBoxLayout(historyBox_);
    historyColumn->setContentsMargins(0, 0, 0, 0);
    historyColumn->setSpacing(0);
    list->addWidget(historyBox_);
    tail_ = new QWidget(listHost_);
    // While jobs or history are listed, this stretch takes the spare height so the sections stay
    // packed at the top.
    list->addWidget(tail_, 1);
    scroll_ = page_kit::listScrollArea(listHost_, right);
    r->addWidget(scroll_, 1);
    root->addWidget(right, 1);

    // ---- wiring ----
    pickFiles_->setOnPressed([this] { model_->pickFiles(); });
    pickFolder_->setOnPressed([this] { model_->pickFolder(); });
    // The note is handed to the model before the batch starts, so the batch sees the field's
    // current text.
    start_->setOnPressed([this] {
        model_->setNote(note_->text());
        model_->startBatch();
    });
    stop_->setOnPressed([this] { model_->stopBatch(); });
    // Both refresh buttons trigger the same status refresh and share the same enabled rule in
    // `rebuild`.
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
    // The model holds the list back itself while an upload or refresh of its own runs.
    page_kit::followBooks(model_, deps.ledger, [] { return false; }, [m = model_] { m->booksChanged(); });
    // A sign-in change is handled like a session change, since the model's view of the session may
    // depend on it.
    connect(&deps.auth, &AuthController::changed, this, [this] {
        model_->followSession();
        rebuild();
    });

    // The lock widget is kept so that `signInLock()` can return it.
    lock_ = page_kit::installSignInLock(this, deps.auth);
    rebuild();
    // Runs after the page's first frame, on the model's context, so it is dropped if the model is
    // gone by then.
    QTimer::singleShot(0, model_, [m = model_] { m->opened(); });
}

QWidget* PostingPage::signInLock() const { return lock_; }

// Recomputes every control from the model on each call. Nothing here depends on the previous
// state, so calling it again is harmless.
void PostingPage::rebuild() {
    const PostingPageModel& m = *model_;
    const bool company = m.hasCompany();
    const bool running = m.running();
    const bool refreshing = m.refreshing();
    status_->setVisible(company);
    status_->setText(keepWordsWhole(m.statusLine()));
    noCompany_->setVisible(!company);
    noCompanyNote_->setVisible(!company);
    pickFiles_->setEnabled(!running);
    pickFolder_->setEnabled(!running);
    // The pick label is shown only while the model has one, and it is cleared when hidden.
    pickLabel_->setVisible(m.pickLabel().has_value());
    pickLabel_->setText(keepWordsWhole(m.pickLabel().value_or(QString())));
    queued_->setVisible(!m.queuedLine().isEmpty());
    queued_->setText(m.queuedLine());
    note_->setFieldEnabled(!running);
    start_->setLabel(m.startLabel());
    start_->setLoading(running);
    start_->setEnabled(!running);
    stop_->setVisible(running);
    // Stop can be pressed once per run: after a stop is requested, it stays visible but disabled
    // until the batch ends.
    stop_->setEnabled(running && !m.stopRequested());
    refreshStatus_->setLabel(refreshing ? QStringLiteral("查询状态中…") : QStringLiteral("刷新任务状态（按任务 ID）"));
    refreshStatus_->setLoading(refreshing);
    // A status refresh cannot start during a batch or while another refresh is running.
    refreshStatus_->setEnabled(!running && !refreshing);
    refreshStatus2_->setEnabled(!running && !refreshing);
    reload_->setLabel(m.loadingTasks() ? QStringLiteral("刷新中…") : QStringLiteral("刷新列表"));
    // Reloading the list waits for a running load, batch or refresh.
    reload_->setEnabled(!m.loadingTasks() && !running && !refreshing);
    clearQueued_->setEnabled(!running);
    // The two counter lines share one label, separated by a newline.
    counters_->setText(m.countersLine1() + u'\n' + m.countersLine2());
    notice_->setVisible(m.notice().has_value());
    notice_->setText(keepWordsWhole(m.notice().value_or(QString())));
    rebuildList();
}

// Reconciles the tiles with the model's jobs and pending tasks. Each tile that is still listed is
// reused, updated and moved to its position, and the rest are dropped.
void PostingPage::rebuildList() {
    const PostingPageModel& m = *model_;
    const auto pending = m.pendingOnly();
    const bool anyJobs = !m.jobs().empty();
    const bool anyHistory = !pending.empty();
    // Exactly one of `empty_` and `tail_` is visible, depending on whether anything is listed.
    empty_->setVisible(!anyJobs && !anyHistory);
    emptyText_->setText(keepWordsWhole(m.emptyText()));
    tail_->setVisible(anyJobs || anyHistory);
    jobsCaption_->setVisible(anyJobs);
    jobsBox_->setVisible(anyJobs);
    // The divider between sections appears only when both jobs and history are shown.
    sectionDivider_->setVisible(anyJobs && anyHistory);
    historyCaption_->setVisible(anyHistory);
    historyBox_->setVisible(anyHistory);

    // The jobs: one tile each, kept while the job is listed.
    std::map<const BatchJob*, JobTile*> jobTiles;
    auto* jobsColumn = static_cast<QVBoxLayout*>(jobsBox_->layout());
    int at = 0;
    for (const JobRef& job : m.jobs()) {
        JobTile* tile = nullptr;
        if (auto it = jobTiles_.find(job.get()); it != jobTiles_.end()) {
            tile = it->second;
            jobTiles_.erase(it);
        } else {
            tile = new JobTile(jobsBox_);
        }
        // The retry action holds the job reference, not the tile, so it still retries the right
        // job after the tiles are reordered.
        tile->present(*job, *model_, [this, job] { model_->retryJob(job); });
        placeAt(jobsColumn, tile, at++);
        jobTiles[job.get()] = tile;
    }
    // Leftover tiles are dropped, and the new map replaces the old one for the next rebuild.
    for (auto& [_, gone] : jobTiles_) drop(jobsColumn, gone);
    jobTiles_ = std::move(jobTiles);

    std::map<std::string, HistoryTile*> historyTiles;
    auto* historyColumn = static_cast<QVBoxLayout*>(historyBox_->layout());
    at = 0;
    for (const PostingTaskDetail& task : pending) {
        const std::string key = task.postingKey();
        // When two pending tasks share a posting key, only the first is shown. The later one gets
        // no tile and no position.
        if (historyTiles.count(key)) continue;  // listed once
        HistoryTile* tile = nullptr;
        if (auto it = historyTiles_.find(key); it != historyTiles_.end()) {
            tile = it->second;
            historyTiles_.erase(it);
        } else {
            tile = new HistoryTile(historyBox_);
        }
        // `at` is 0 only for the first tile shown, which hides its divider. The task is copied
        // into the retry action.
        tile->present(task, at == 0, *model_, [this, task] { model_->retryHistoryTask(task); });
        placeAt(historyColumn, tile, at++);
        historyTiles[key] = tile;
    }
    // History tiles left over from the previous rebuild are taken out of the layout, hidden and
    // deleted later.
    for (auto& [_, gone] : historyTiles_) drop(historyColumn, gone);
    historyTiles_ = std::move(historyTiles);
}

QStringList PostingPage::listTexts() const {
    QStringList out;
    collectPostingTexts(listHost_, out);
    return out;
}

// Lists the tiles of the visible sections in layout order, jobs first. Dropped tiles are excluded
// because they were taken out of the layout.
QList<QWidget*> PostingPage::tiles() const {
    QList<QWidget*> out;
    for (QWidget* box : {jobsBox_, historyBox_}) {
        if (box->isHidden()) continue;
        QLayout* column = box->layout();
        for (int i = 0; i < column->count(); ++i)
            if (QWidget* w = column->itemAt(i)->widget()) out << w;
    }
    return out;
}

// Finds job and history retry buttons by their text. `isVisibleTo(listHost_)` excludes hidden
// buttons and those of dropped tiles.
QList<MacButton*> PostingPage::retryButtons() const {
    QList<MacButton*> out;
    for (MacButton* b : listHost_->findChildren<MacButton*>())
        if (b->text() == QStringLiteral("重试") && b->isVisibleTo(listHost_)) out << b;
    return out;
}

}  // namespace tavrino
