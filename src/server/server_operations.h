#pragma once

#include "pg_document_engine.h"
#include "server_identity.h"
#include "server_rules.h"

#include <qcoro/qcorotask.h>

#include <QCborMap>
#include <QString>

namespace kvserver {

// Operations the server carries out itself because the rules would refuse a
// client the reads or writes they need, though the program's services allow
// the outcome: an invited worker taking up his supervisor access, and an
// administrator finding whose account an address is.
class ServerOperations {
public:
    ServerOperations(PgDocumentEngine& engine, ServerRules& rules) : engine_(engine), rules_(rules) {}

    static bool handles(const QString& op);
    QCoro::Task<QCborMap> answer(QString op, QCborMap request, ServerIdentity who);

private:
    QCoro::Task<QCborMap> activatePendingWorkerSupervisor(QCborMap request, ServerIdentity who);
    QCoro::Task<QCborMap> findAccountsByEmail(QCborMap request, ServerIdentity who);

    PgDocumentEngine& engine_;
    ServerRules& rules_;
};

}  // namespace kvserver
