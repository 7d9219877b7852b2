/*
 * Runs the server's identity operations over the connection that a Database already holds. An
 * instance comes only from `of`, which gives one when the backend is a RemoteDocumentStore.
 * Signing in and out go through the store's session keeper when there is one, while `call` goes
 * straight to the store.
 */
#include "services/server_link.h"

#include "platform/store/database.h"
#include "platform/store/remote_document_store.h"
#include "platform/store/remote_session.h"

ServerLink::ServerLink(std::shared_ptr<cloud::Database> db, cloud::RemoteDocumentStore* store)
    : db_(std::move(db)), store_(store), session_(store->session())
{}

std::optional<ServerLink> ServerLink::of(const std::shared_ptr<cloud::Database>& db)
{
    if (!db)
        return std::nullopt;
    auto* store = dynamic_cast<cloud::RemoteDocumentStore*>(&db->backend());
    if (!store)
        return std::nullopt;
    return ServerLink(db, store);
}

QCoro::Task<QCborMap> ServerLink::open(QString op, QCborMap body) const
{
    // The copy lives in the coroutine's frame, so the database behind the raw store pointer
    // outlives the wait even if this ServerLink is destroyed while the server answers.
    std::shared_ptr<cloud::Database> keep = db_;
    cloud::RemoteDocumentStore* store = store_;
    if (std::shared_ptr<cloud::RemoteSession> session = session_)
        co_return co_await session->open(*store, std::move(op), std::move(body));
    // Without a keeper the session lasts as long as the connection.
    QCborMap result = co_await store->call(std::move(op), std::move(body));
    // The caller gets the answer without the token, which nothing on this path keeps.
    result.remove(QLatin1StringView("token"));
    co_return result;
}

QCoro::Task<QCborMap> ServerLink::call(QString op, QCborMap body) const
{
    std::shared_ptr<cloud::Database> keep = db_;
    cloud::RemoteDocumentStore* store = store_;
    QCborMap result = co_await store->call(std::move(op), std::move(body));
    result.remove(QLatin1StringView("token"));
    co_return result;
}

QCoro::Task<> ServerLink::signOut() const
{
    std::shared_ptr<cloud::Database> keep = db_;
    cloud::RemoteDocumentStore* store = store_;
    if (std::shared_ptr<cloud::RemoteSession> session = session_) {
        co_await session->signOut(*store);
        co_return;
    }
    co_await store->call(QStringLiteral("signOut"), QCborMap());
}

QCborMap ServerLink::identity() const
{
    return store_->identity();
}
