// The opening-balance import of the subject balance page: checks, the user's confirmation and
// pick, the upload as a smart-posting task, the wait for its answer, then the company subject
// library and the opening balances written into the local books. Every outcome is a toast.
#include "ui/pages/books/opening_balance_import.h"

#include <QCryptographicHash>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoroTimer>

#include <chrono>
#include <cmath>
#include <exception>
#include <string>

#include "api/api_exception.h"
#include "api/error_texts.h"
#include "api/posting_api.h"
#include "auth/auth_controller.h"
#include "local/local_ledger.h"
#include "session/app_session.h"
#include "session/ledger_worker.h"
#include "session/posting_recorder.h"
#include "session/subject_sync_service.h"
#include "ui/pages/page_kit.h"
#include "ui/pages/books/subject_balance_page.h"
#include "util/clock.h"
#include "util/errors.h"
#include "util/number_text.h"
#include "util/period_util.h"
#include "util/text.h"
#include "widgets/file_picking.h"
#include "widgets/loading_indicator.h"
#include "widgets/ui_prompter.h"
#include "widgets/text_convert.h"

namespace tavrino {
namespace {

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

// Why an import wrote no opening balance: what the service's answer held.
QString nothingFoundReason(const PostingTaskDetail& task) {
    int64_t usable = 0;
    for (const auto& e : task.entries)
        if (!trim(e.class_id).empty() && std::fabs(parseAmount(e.amount)) >= 0.005) ++usable;
    if (task.entries.empty()) return QStringLiteral("余额表中没有识别出科目余额行");
    if (usable == 0)
        return QStringLiteral("识别出的 %1 行均缺少科目编码或金额为 0").arg(task.entries.size());
    return QStringLiteral("识别出的 %1 行借贷相抵后各科目余额均为 0").arg(usable);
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

class ImportOverlay : public page_kit::PageCover {
public:
    explicit ImportOverlay(QWidget* page) : PageCover(page) {
        auto* spinner = new LoadingIndicator(this, 28);
        auto* text = page_kit::textLabel(QStringLiteral("正在导入期初余额，请勿离开本页"), 14, QFont::Normal, QString(), this);
        text->setAlignment(Qt::AlignCenter);
        cardLayout()->addWidget(spinner, 0, Qt::AlignHCenter);
        cardLayout()->addWidget(text);
    }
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
        // Not knowing is no answer that the books hold data: say what failed, offer the import again later.
        if (self) emit toast(page_kit::failureText(std::current_exception()));
        co_return;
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
                      qs(month) + QStringLiteral("（当前查询起始月）\n导入过程中请勿离开本页。不会生成期初凭证。") +
                      QStringLiteral("\n如需导入到其他月份，请先取消并修改本页的起始月。");
    request.confirmText = QStringLiteral("选择文件");
    request.cancelText = QStringLiteral("取消");
    QWidget* context = qobject_cast<QWidget*>(parent());
    auto question = UiPrompter::of(context).confirm(context, request);
    const bool yes = co_await std::move(question);
    if (!self || !yes) co_return;

    std::optional<PickedLocalFile> picked;
    std::exception_ptr pickError;
    try {
        auto pick = pickLocalFileOfTypes(QStringLiteral("导入"),
                                         {QStringLiteral("科目余额表"),
                                          {QStringLiteral("xlsx"), QStringLiteral("xls"), QStringLiteral("csv")}});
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
        postingId = brief.postingId;
        auth.markOnline();
        // Recorded whether or not the page is still there: the service has the task now.
        AcceptedUpload accepted;
        accepted.bytes = bytes;
        accepted.fileName = fileName;
        accepted.fileHash = hash;
        accepted.postingId = postingId;
        accepted.taxId = taxId;
        accepted.period = month;
        accepted.remoteId = brief.id;
        accepted.status = brief.status == kPostingPending ? kPostingProcessing : brief.status;
        auto record = recordAcceptedUpload(ledger, accepted);
        co_await std::move(record);
        if (self) {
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
                // The end of a long run refused: it stays until read (a timeout names the task to look up).
                if (self) emit notice(qs(message));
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
                    // The reload above says whether the import stays on offer: only balances written end it.
                    if (count == 0) {
                        emit notice(QStringLiteral("未导入期初余额：") + nothingFoundReason(task) +
                                   QStringLiteral("。请确认所选文件是含科目编码与余额的科目余额表。"));
                    } else {
                        std::string summary = trim(task.summary);
                        if (summary.empty()) summary = "公司科目已同步";
                        emit toast(QStringLiteral("导入完成：") + qs(summary) + QStringLiteral("；本地期初余额 ") +
                                   QString::number(count) + QStringLiteral(" 条，生效期间 ") + qs(month));
                    }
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
            // The notice below still tells the user; the lock is released regardless.
        }
        if (self) {
            emit notice(failureToast(failure));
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
