/*
 * Runs every ledger call on one dedicated thread through a single executor object, whose queued
 * invocations keep submission order. After each job, post copies the ledger's ready flag and owner
 * into the atomics. It detects a write by a change in booksWrites and then, on the worker's
 * thread, emits booksChanged before finish runs. The destructor queues the ledger's release and
 * the thread's shutdown behind pending jobs and blocks until the thread ends.
 */
#include "session/ledger_worker.h"

#include <QMetaObject>

namespace tavrino {

LedgerWorker::LedgerWorker(std::unique_ptr<LocalLedger> ledger, QObject* parent)
    : QObject(parent), ledger_(std::move(ledger)) {
    // Seeded here so isOpen and ownerUid answer before any call has finished.
    open_ = ledger_->isReady();
    owner_ = ledger_->ownerUid();
    // Told on the ledger's thread, shown on this one.
    ledger_->setOpenProgress([this](int percent) {
        QMetaObject::invokeMethod(this, [this, percent] { emit openProgress(percent); }, Qt::QueuedConnection);
    });
    ledger_->setOpenCheckProgress([this](int percent) {
        QMetaObject::invokeMethod(this, [this, percent] { emit openCheckProgress(percent); }, Qt::QueuedConnection);
    });
    thread_.setObjectName(QStringLiteral("LedgerWorker"));
    // Created without a parent so it can move to thread_; the finished connection deletes it
    // there.
    executor_ = new QObject;
    executor_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, executor_, &QObject::deleteLater);
    thread_.start();
}

LedgerWorker::~LedgerWorker() {
    // Queued after every call already submitted, so those finish first.
    QMetaObject::invokeMethod(
        executor_,
        [this] {
            ledger_.reset();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    // Blocks the owning thread until every queued job has run and the ledger is destroyed.
    thread_.wait();
}

void LedgerWorker::post(std::function<void(LocalLedger&)> job, std::function<void()> finish) {
    QMetaObject::invokeMethod(
        executor_,
        [this, job = std::move(job), finish = std::move(finish)]() {
            const uint64_t before = ledger_->booksWrites();
            job(*ledger_);
            // With 7 writes before and 8 after, wrote is true, so booksChanged fires before finish
            // resumes the caller.
            const bool wrote = ledger_->booksWrites() != before;
            open_ = ledger_->isReady();
            owner_ = ledger_->ownerUid();
            QMetaObject::invokeMethod(
                this,
                [this, wrote, finish = std::move(finish)] {
                    if (wrote) emit booksChanged();
                    finish();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> LedgerWorker::bindOwner(int64_t uid) {
    return run([this, uid](LocalLedger& l) {
        // Counted on the ledger thread before binding, so a guard taken earlier stops matching
        // even when uid is unchanged.
        ++generation_;
        l.bindOwner(uid);
        owner_ = l.ownerUid();
    });
}

}  // namespace tavrino
