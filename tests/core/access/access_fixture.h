/*
 * Gives access tests a database over an in-memory SQLite engine whose failures they can script.
 * AccessTest registers that database and the fake accounts as scoped services, so code that looks
 * them up finds the test's own. A call travels from the database to ScriptedBackend, which counts
 * it, may throw a StoreError, and otherwise hands it to the inner store. Failures are set through
 * public fields and take effect from the next call.
 */
#pragma once

#include "session/auth_provider.h"

#include "platform/accounts/account_service.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "platform/store/sqlite_document_store.h"
#include "support/async_test.h"
#include "support/fake_accounts.h"

#include <QLoggingCategory>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace accesstest {

using testsupport::FakeAccounts;

// The in-memory engine with failures on chosen queries, reads and commits,
// and a count of what reached it.
class ScriptedBackend final : public cloud::DocumentBackend {
public:
    ScriptedBackend() : inner_(std::make_shared<cloud::SqliteDocumentStore>(QStringLiteral(":memory:"))) {}

    // Consulted by runQuery alone: the two count calls pass whatever is set here. Left unset, no
    // query is made to fail.
    std::function<bool(const cloud::QuerySpec&)> failQuery;
    std::function<bool(const QString&)> failGet;
    // Commits allowed before every further commit fails (-1: no limit).
    int commitsBeforeFailure = -1;
    // Sees the whole list of writes before the engine does. A commit it fails uses up none of
    // commitsBeforeFailure and is not counted in commits.
    std::function<bool(const QList<cloud::WriteOp>&)> failCommit;
    // Counts attempts, so a read that is then made to fail is included; commits counts just those
    // handed on to the engine.
    int reads = 0;
    int commits = 0;
    int countsOfMany = 0;

    QCoro::Task<> open() override
    {
        return inner_->open();
    }
    QCoro::Task<std::optional<cloud::StoredDocument>> getDocument(QString path) override
    {
        ++reads;
        if (failGet && failGet(path))
            throw cloud::StoreError(QStringLiteral("unavailable"), QStringLiteral("lectura fallida"));
        return inner_->getDocument(path);
    }
    QCoro::Task<QList<cloud::StoredDocument>> runQuery(cloud::QuerySpec query) override
    {
        ++reads;
        if (failQuery && failQuery(query))
            throw cloud::StoreError(QStringLiteral("unavailable"), QStringLiteral("consulta fallida"));
        return inner_->runQuery(query);
    }
    QCoro::Task<qint64> runCount(cloud::QuerySpec query) override
    {
        ++reads;
        return inner_->runCount(query);
    }
    QCoro::Task<qint64> runCountOfMany(cloud::QuerySpec query) override
    {
        ++reads;
        ++countsOfMany;
        return inner_->runCountOfMany(query);
    }
    QCoro::Task<> commit(QList<cloud::WriteOp> writes, QList<cloud::ReadVersion> versions) override
    {
        // With commitsBeforeFailure at 2, two commits pass (2 to 1, 1 to 0) and the third throws.
        // At -1 it is not decremented, so it cannot reach the 0 that blocks.
        if (commitsBeforeFailure == 0 || (failCommit && failCommit(writes)))
            throw cloud::StoreError(QStringLiteral("unavailable"), QStringLiteral("escritura fallida"));
        if (commitsBeforeFailure > 0)
            --commitsBeforeFailure;
        ++commits;
        return inner_->commit(writes, versions);
    }
    void setChangeHandler(std::function<void(const cloud::ChangeNotice&)> h) override
    {
        inner_->setChangeHandler(h);
    }
    void setWatchingExternalChanges(bool w) override
    {
        inner_->setWatchingExternalChanges(w);
    }

private:
    std::shared_ptr<cloud::SqliteDocumentStore> inner_;
};

// Collects the "FirestoreTrace" lines written while it lives.
class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    QStringList lines;
    bool contains(const QString& line) const
    {
        return lines.contains(line);
    }

private:
    QtMessageHandler previous_;
};

class AccessTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void signIn(const QString& uid, const QString& email = {}, bool verified = true);
    // The account service stays registered and merely has no user, which is how a signed-out
    // device looks to the code under test.
    void signOut()
    {
        accounts_->user.reset();
    }

    void put(const QString& path, const QVariantMap& data);
    QVariantMap read(const QString& path);
    bool exists(const QString& path);
    // A profile "users/{uid}/perfil/data".
    void profile(const QString& uid, const QVariantMap& data)
    {
        put("users/" + uid + "/perfil/data", data);
    }
    QVariantMap profileOf(const QString& uid)
    {
        return read("users/" + uid + "/perfil/data");
    }

    template <class T> T run(QCoro::Task<T> task)
    {
        return testsupport::run(std::move(task));
    }

    // The database is built over this same object, so a failure set in a test body, or a counter
    // read there, concerns the database the services use.
    std::shared_ptr<ScriptedBackend> backend_ = std::make_shared<ScriptedBackend>();
    std::shared_ptr<cloud::Database> db_;
    std::shared_ptr<FakeAccounts> accounts_ = std::make_shared<FakeAccounts>();
    std::unique_ptr<platform::ScopedService<cloud::Database>> scopedDb_;
    std::unique_ptr<platform::ScopedService<platform::AccountService>> scopedAccounts_;
};

// The items of a list as strings, in their order; a variant that cannot be turned into a list
// gives an empty result.
QStringList texts(const QVariant& list);

}  // namespace accesstest
