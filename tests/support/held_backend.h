#pragma once

#include "async/with_timeout.h"

#include "platform/store/document_backend.h"
#include "platform/store/sqlite_document_store.h"

#include <qcoro/qcorosignal.h>

#include <QStringList>

#include <memory>
#include <utility>

namespace testsupport {

// The in-memory engine, whose answers a test can hold back: from a chosen
// call on, every call waits until release(), as a slow store would. Tests
// close a screen while its work waits on the store and then let it go on.
class HeldBackend final : public cloud::DocumentBackend {
public:
    // The `n`-th call from the start (counting from 1) and every later one
    // wait until release(); 0 holds nothing.
    void holdFrom(int n) { holdAt_ = n; }
    void release()
    {
        holdAt_ = 0;
        std::exchange(gate_, std::make_shared<async::TaskGate>())->settle(nullptr);
    }
    int calls() const { return calls_; }
    // What each call asked, in order ("get empresas/E", "query trabajadores").
    const QStringList& asked() const { return asked_; }
    int waiting() const { return waiting_; }
    // Calls made and not yet answered, held or not.
    int running() const { return running_; }

    QCoro::Task<> open() override { return inner_.open(); }
    QCoro::Task<std::optional<cloud::StoredDocument>> getDocument(QString path) override
    {
        const Running r(&running_);
        QString what = QStringLiteral("get ") + path;  // named: no temporaries in a co_await with GCC 12
        co_await enter(std::move(what));
        co_return co_await inner_.getDocument(std::move(path));
    }
    QCoro::Task<QList<cloud::StoredDocument>> runQuery(cloud::QuerySpec query) override
    {
        const Running r(&running_);
        QString what = QStringLiteral("query ") + query.collectionId;
        co_await enter(std::move(what));
        co_return co_await inner_.runQuery(std::move(query));
    }
    QCoro::Task<qint64> runCount(cloud::QuerySpec query) override
    {
        const Running r(&running_);
        QString what = QStringLiteral("count ") + query.collectionId;
        co_await enter(std::move(what));
        co_return co_await inner_.runCount(std::move(query));
    }
    QCoro::Task<> commit(QList<cloud::WriteOp> writes, QList<cloud::ReadVersion> reads) override
    {
        const Running r(&running_);
        QString what = QStringLiteral("commit ");
        if (!writes.isEmpty())
            what += writes.constFirst().path;
        co_await enter(std::move(what));
        co_await inner_.commit(std::move(writes), std::move(reads));
    }
    void setChangeHandler(std::function<void(const cloud::ChangeNotice&)> handler) override
    {
        inner_.setChangeHandler(std::move(handler));
    }
    void setWatchingExternalChanges(bool watching) override { inner_.setWatchingExternalChanges(watching); }

private:
    // Counts a call as running for as long as it lives.
    class Running {
    public:
        explicit Running(int* count) : count_(count) { ++*count_; }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
        ~Running() { --*count_; }

    private:
        int* count_;
    };

    QCoro::Task<> enter(QString what)
    {
        ++calls_;
        asked_.append(std::move(what));
        if (holdAt_ > 0 && calls_ >= holdAt_) {
            auto gate = gate_;
            ++waiting_;
            co_await qCoro(gate.get(), &async::TaskGate::settled);
            --waiting_;
        }
    }

    cloud::SqliteDocumentStore inner_{QStringLiteral(":memory:")};
    std::shared_ptr<async::TaskGate> gate_ = std::make_shared<async::TaskGate>();
    int holdAt_ = 0;
    int calls_ = 0;
    int waiting_ = 0;
    int running_ = 0;
    QStringList asked_;
};

}  // namespace testsupport
