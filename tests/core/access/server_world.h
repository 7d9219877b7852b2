#pragma once

#include "platform/storage/file_storage.h"
#include "platform/store/database.h"

#include <QByteArray>
#include <QCborMap>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace accesstest {

// The access table's world on kalvento-server started with the rules on:
// each actor speaks on a connection of its own, which the server knows as
// that actor (the testing server's per-key identities), so every read and
// write the services make is judged by the server as well as by the device.
// The world is written through the suite's shared server, which trusts its
// key, on the same database.
class ServerWorld {
public:
    // Whether this run of the table is against the server
    // (KALVENTO_TEST_STORE_ENGINE=remote).
    static bool chosen();
    static ServerWorld& instance();

    struct Actor {
        QString name;
        QString uid;
        QString email;
        bool verified = false;
        QString empresaId;  // a worker session's company and worker
        QString workerId;
    };
    // Whom the server takes each actor for; call before the first instance().
    static void describe(QList<Actor> actors);

    // Empties the store and writes these documents and files, and waits until
    // the server under test has heard of them (it keeps rights between
    // requests and learns of other processes' writes from the change log).
    void seed(const QList<QPair<QString, QVariantMap>>& docs, const QMap<QString, QByteArray>& files);

    // The actor's own connection, and the files seen through it.
    std::shared_ptr<cloud::Database> database(const QString& actor);
    std::shared_ptr<platform::FileStorage> storage(const QString& actor);
    // Drops every actor's connection: a PIN login or sign-out changes who a
    // connection is.
    void forgetConnections();
    void forgetConnection(const QString& actor);

    // The requests the actors' connections send while recording is on
    // (the hello aside), as the server receives them.
    void startRecording();
    QList<QCborMap> stopRecording();

    // What a hostile client with the actor's key and a device of its own is
    // answered when it sends these requests (each with a fresh id, commits
    // with a fresh id and no read versions), and every push it received.
    struct Replay {
        QList<QCborMap> answers;  // one per request sent, in order
        QList<QCborMap> requests;  // what was sent
        QList<QCborMap> pushes;
    };
    Replay replay(const QString& actor, const QList<QCborMap>& requests);

    // The store's change sequence: it moves with every write that was made.
    qint64 changes();
    // Every stored file with a digest of its bytes.
    QStringList storedFiles();

private:
    ServerWorld();
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace accesstest
