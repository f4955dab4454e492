// The opening-balance import of the subject balance page: checks, the user's confirmation and
// pick, the upload as a smart-posting task, the wait for its answer, then the company subject
// library and the opening balances written into the local books. Every outcome is a toast.
#include "ui/pages/books/opening_balance_import.h"

#include <QCryptographicHash>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoroTimer>

#include <chrono>
#include <exception>
#include <string>

#include "api/api_exception.h"
#include "api/error_texts.h"
#include "api/posting_api.h"
#include "auth/auth_controller.h"
#include "local/local_ledger.h"
#include "platform/attachment_store.h"
#include "session/app_session.h"
#include "session/ledger_worker.h"
#include "session/subject_sync_service.h"
#include "theme/app_theme.h"
#include "theme/mac_palette.h"
#include "ui/pages/page_kit.h"
#include "ui/pages/books/subject_balance_page.h"
#include "util/clock.h"
#include "util/errors.h"
#include "util/period_util.h"
#include "util/text.h"
#include "widgets/file_picking.h"
#include "widgets/loading_indicator.h"
#include "widgets/ui_prompter.h"

namespace tavrino {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// "YYYY-MM" of the field, or the current month when the field holds no valid month.
std::string effectiveMonth(const QString& field) {
    static const QRegularExpression month(QStringLiteral("^\\d{4}-(0[1-9]|1[0-2])$"));
    const std::string normalized = PeriodUtil::normalize(field.toStdString());
    if (month.match(qs(normalized)).hasMatch()) return normalized;
    return PeriodUtil::currentMonth();
}

bool isBalanceTableName(const QString& name) {
    const QString lower = name.toLower();
    return lower.endsWith(QStringLiteral(".xlsx")) || lower.endsWith(QStringLiteral(".xls")) ||
           lower.endsWith(QStringLiteral(".csv"));
}

QCoro::Task<void> plainPause() {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(opening_import::kPollIntervalMs);
    auto fired = qCoro(timer).waitForTimeout();
    co_await std::move(fired);
}

// The reason kept on a failed local task: the service's own message, else the failure's text.
std::string failureReason(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        return e.message();
    } catch (...) {
        return page_kit::failureText(error).toStdString();
    }
}

// A service or network failure in the words users are shown for those; a refusal of the local
// books (for example data booked meanwhile) keeps its own sentence rather than reading as a
// network problem.
QString failureToast(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const LedgerError& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    try {
        return qs(friendlyNetworkRequired(error, opening_import::kFeatureName));
    } catch (...) {
        return page_kit::failureText(error);
    }
}

class ImportOverlay : public QWidget {
public:
    explicit ImportOverlay(QWidget* page) : QWidget(page) {
        setAttribute(Qt::WA_NoMousePropagation);
        setFocusPolicy(Qt::StrongFocus);  // keeps keyboard focus off the page's controls
        auto* layout = new QVBoxLayout(this);
        layout->setAlignment(Qt::AlignCenter);
        card_ = new QWidget(this);
        card_->setObjectName(QStringLiteral("openingImportCard"));
        card_->setAttribute(Qt::WA_StyledBackground, true);
        auto* inner = new QVBoxLayout(card_);
        inner->setContentsMargins(28, 22, 28, 22);
        inner->setSpacing(12);
        auto* spinner = new LoadingIndicator(card_, 28);
        text_ = new QLabel(QStringLiteral("正在导入期初余额，请勿离开本页"), card_);
        text_->setAlignment(Qt::AlignCenter);
        inner->addWidget(spinner, 0, Qt::AlignHCenter);
        inner->addWidget(text_);
        layout->addWidget(card_);
        page->installEventFilter(this);
        setGeometry(page->rect());
        applyLook();
        hide();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        return false;
    }
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange) applyLook();
        QWidget::changeEvent(event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor veil = MacColors::of(this).windowBackground;
        veil.setAlpha(150);
        p.fillRect(rect(), veil);
    }
    // Every pointer event stops here.
    void mousePressEvent(QMouseEvent*) override {}
    void mouseReleaseEvent(QMouseEvent*) override {}
    void mouseDoubleClickEvent(QMouseEvent*) override {}
    void wheelEvent(QWheelEvent*) override {}

private:
    void applyLook() {
        const MacPalette& m = MacColors::of(this);
        const QString card = QStringLiteral("#openingImportCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                                 .arg(AppTheme::css(m.surface), AppTheme::css(m.separator));
        if (card_->styleSheet() != card) card_->setStyleSheet(card);
        text_->setStyleSheet(QStringLiteral("font-size: 14px; color: %1;").arg(AppTheme::css(m.primaryLabel)));
    }

    QWidget* card_;
    QLabel* text_;
};

}  // namespace

QWidget* makeOpeningImportOverlay(QWidget* page) { return new ImportOverlay(page); }

QCoro::Task<void> SubjectBalanceModel::importOpeningBalance() {
    QPointer<SubjectBalanceModel> self(this);
    // The services outlive the page; the run keeps using them after the page is gone.
    AppSession& session = d_.session;
    LedgerWorker& ledger = d_.ledger;
    PostingApi& posting = d_.posting;
    SubjectSyncService& subjectSync = d_.subjectSync;
    AuthController& auth = d_.auth;

    const auto& company = session.selectedCompany();
    if (!company) {
        emit toast(QStringLiteral("请先选择企业"));
        co_return;
    }
    if (auth.offline()) {
        emit toast(QStringLiteral("需要联网才能初始化期初余额"));
        co_return;
    }
    if (importing_) co_return;
    const std::string taxId = company->tax_id;
    bool can = false;
    try {
        auto ask = ledger.run([taxId](LocalLedger& l) { return l.canImportOpeningBalance(taxId); });
        can = co_await std::move(ask);
    } catch (...) {
        can = false;
    }
    if (!self) co_return;
    if (!can) {
        canImportOpening_ = false;
        emit changed();
        emit toast(QStringLiteral("该账套已有数据，不能再次初始化期初余额"));
        co_return;
    }

    const std::string month = effectiveMonth(from_);
    ConfirmRequest request;
    request.title = QStringLiteral("初始化期初余额");
    request.message = QStringLiteral("请选择金蝶/用友/柠檬云等系统导出的科目余额表 Excel（支持 .xlsx / .xls / .csv）。\n\n"
                                     "期初余额生效期间：") +
                      qs(month) + QStringLiteral("（当前查询起始月）\n导入过程中请勿离开本页。不会生成期初凭证。");
    request.confirmText = QStringLiteral("选择文件");
    request.cancelText = QStringLiteral("取消");
    QWidget* context = qobject_cast<QWidget*>(parent());
    auto question = UiPrompter::of(context).confirm(context, request);
    const bool yes = co_await std::move(question);
    if (!self || !yes) co_return;

    std::optional<PickedLocalFile> picked;
    std::exception_ptr pickError;
    try {
        auto pick = pickLocalFile(QStringLiteral("导入"));
        picked = co_await std::move(pick);
    } catch (...) {
        pickError = std::current_exception();
    }
    if (!self) co_return;
    if (pickError) {
        // The picker's own sentence (a type smart posting refuses, an unreadable file).
        emit toast(page_kit::failureText(pickError));
        co_return;
    }
    if (!picked) co_return;
    if (!isBalanceTableName(picked->name)) {
        emit toast(QStringLiteral("请选择 Excel / CSV 余额表文件"));
        co_return;
    }
    const QByteArray bytes = picked->bytes;
    const std::string fileName = picked->name.toStdString();
    const std::string hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();

    importing_ = true;
    session.setNavigationLocked(true, std::string(opening_import::kLockReason));
    emit changed();

    // From here the end step runs on every path, whatever fails.
    std::string postingId;
    std::exception_ptr failure;
    try {
        emit toast(QStringLiteral("导入中…"));
        auto upload = posting.generate(bytes, fileName, month, taxId, opening_import::kInstruction);
        const PostingTaskBrief brief = co_await std::move(upload);
        if (self) {
            postingId = brief.postingId;
            auth.markOnline();

            bool recorded = false;
            try {
                AttachmentStore store;
                auto archiving = store.archive(bytes, fileName, postingId, taxId);
                const ArchivedAttachment archived = co_await std::move(archiving);
                auto record = ledger.run([archived, postingId, taxId, hash](LocalLedger& l) {
                    PostingSourceFileOptions options;
                    options.fileHash = hash;
                    l.savePostingSourceFile(archived.fileName, archived.path, postingId, taxId, options);
                });
                co_await std::move(record);
                recorded = true;
            } catch (...) {
                recorded = false;
            }
            if (!recorded) {
                // Without its copy the task is still recorded, under the picked name.
                auto record = ledger.run([fileName, postingId, taxId, hash](LocalLedger& l) {
                    PostingSourceFileOptions options;
                    options.fileHash = hash;
                    l.savePostingSourceFile(fileName, std::string(), postingId, taxId, options);
                });
                co_await std::move(record);
            }

            auto firstRead = posting.get(postingId);
            PostingTaskDetail task = co_await std::move(firstRead);
            const auto deadline = Clock::now() + std::chrono::seconds(opening_import::kPollLimitSeconds);
            while (self) {
                if (task.status == kPostingSucceeded || task.status == kPostingFailed) break;
                if (Clock::now() > deadline) break;
                PollWait wait = pollWait_ ? pollWait_ : PollWait(plainPause);
                auto pause = wait();
                co_await std::move(pause);
                if (!self) break;
                auto read = posting.get(postingId);
                task = co_await std::move(read);
            }

            if (self && task.status != kPostingSucceeded) {
                std::string message;
                if (task.status == kPostingFailed)
                    message = trim(task.error_msg).empty() ? std::string("导入失败") : task.error_msg;
                else
                    message = "导入超时，请稍后到「智能分录」查看任务 " + postingId;
                auto mark = ledger.run([message, postingId](LocalLedger& l) { l.markPostingTaskFailedLocally(message, postingId); });
                co_await std::move(mark);
                if (self) emit toast(qs(message));
            } else if (self) {
                auto after = subjectSync.afterPostingSuccess(taxId);
                co_await std::move(after);
                auto sync = subjectSync.syncCompany(taxId, true);
                co_await std::move(sync);
                auto write = ledger.run([month, task, taxId](LocalLedger& l) {
                    return l.replaceOpeningBalancesFromPosting(month, task, taxId);
                });
                const int64_t count = co_await std::move(write);
                auto discard = ledger.run([postingId](LocalLedger& l) { l.discardLocalPostingTask(postingId); });
                co_await std::move(discard);
                if (self) {
                    auto reload = load();
                    co_await std::move(reload);
                }
                if (self) {
                    std::string summary = trim(task.summary);
                    if (summary.empty()) summary = "公司科目已同步";
                    canImportOpening_ = false;
                    emit changed();
                    emit toast(QStringLiteral("导入完成：") + qs(summary) + QStringLiteral("；本地期初余额 ") +
                               QString::number(count) + QStringLiteral(" 条"));
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        try {
            if (!postingId.empty()) {
                const std::string reason = failureReason(failure);
                auto mark = ledger.run([reason, postingId](LocalLedger& l) { l.markPostingTaskFailedLocally(reason, postingId); });
                co_await std::move(mark);
            }
        } catch (...) {
            // The toast below still tells the user; the lock is released regardless.
        }
        if (self) {
            emit toast(failureToast(failure));
        }
    }

    // End step.
    session.setNavigationLocked(false);
    if (self) {
        importing_ = false;
        emit changed();
    }
}

}  // namespace tavrino
