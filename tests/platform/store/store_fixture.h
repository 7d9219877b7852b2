#pragma once

#include "platform/store/database.h"
#include "platform/store/sqlite_document_store.h"
#include "support/async_test.h"
#include "support/server_test_env.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

// A fresh, empty database per test: the embedded engine in memory, or the
// server when the program runs with KALVENTO_TEST_STORE_ENGINE=remote.
class StoreTest : public ::testing::Test {
protected:
    std::shared_ptr<cloud::Database> db = testsupport::openTestDatabase();

    template <class T> static T run(QCoro::Task<T> task)
    {
        return testsupport::run(std::move(task));
    }
    static void run(QCoro::Task<> task)
    {
        testsupport::run(std::move(task));
    }

    void put(const QString& path, const QVariantMap& data)
    {
        run(db->doc(path).set(data));
    }

    void settle();
    QVariantMap read(const QString& path)
    {
        return run(db->doc(path).get()).data();
    }

    static QStringList ids(const cloud::QuerySnapshot& snap)
    {
        QStringList out;
        for (const auto& d : snap.docs())
            out << d.id();
        return out;
    }

    // The error code an operation fails with, or "" when it succeeds.
    template <class Fn> static QString errorCode(Fn&& fn)
    {
        try {
            fn();
        } catch (const cloud::StoreError& e) {
            return e.code();
        }
        return {};
    }
};

// Lets every change announced so far reach the listeners: their timers fire,
// then a read queued on the engine behind any re-run they started comes back,
// so an answer that was still coming has arrived.
inline void settleListeners(cloud::Database& database)
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    testsupport::run(database.doc(QStringLiteral("settle/barrier")).get());
    QCoreApplication::processEvents();
}

inline void StoreTest::settle()
{
    settleListeners(*db);
}

inline QVariant i64(qint64 v)
{
    return QVariant::fromValue<qint64>(v);
}
inline QVariant ts(qint64 micros)
{
    return QVariant::fromValue(cloud::Timestamp(micros));
}
