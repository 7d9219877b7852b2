#pragma once

#include "pg_document_engine.h"
#include "server_identity.h"
#include "server_rules.h"

#include <qcoro/qcorotask.h>

#include <QCborMap>
#include <QString>

namespace kvserver {

// What an administrator does with a worker's PIN, where a worker may move,
// and a worker's own photo, carried out by the server: the PIN attempt
// entries are no client's to write, a PIN is hashed only here, a worker's
// account may not read the other companies whose reach it asks about, and
// whoever may edit workers still is not the worker changing his own photo.
class PinAdminOperations {
public:
    // `enforcing`: the server judges every request by the rules, so a write
    // made here is judged as the same write sent by the client would be.
    PinAdminOperations(PgDocumentEngine& engine, ServerRules& rules, bool enforcing)
        : engine_(engine), rules_(rules), enforcing_(enforcing)
    {}

    static bool handles(const QString& op);
    QCoro::Task<QCborMap> answer(QString op, QCborMap request, ServerIdentity who);

    // A commit that sets a worker's "pin" to anything but a reference to a
    // PIN the server holds is refused ("permission-denied"): a PIN reaches
    // the database only through the server's own hashing.
    static void refuseDirectPinWrites(const QList<cloud::WriteOp>& writes);

private:
    QCoro::Task<QCborMap> pinUnlock(QCborMap request, ServerIdentity who);
    QCoro::Task<QCborMap> createWorker(QCborMap request, ServerIdentity who);
    QCoro::Task<QCborMap> workerCompanies(QCborMap request, ServerIdentity who);
    QCoro::Task<QCborMap> workerPhoto(QCborMap request, ServerIdentity who);

    PgDocumentEngine& engine_;
    ServerRules& rules_;
    bool enforcing_ = false;
};

}  // namespace kvserver
