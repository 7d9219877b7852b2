#pragma once

#include "pg_document_engine.h"
#include "server_identity.h"
#include "server_rules.h"

#include <qcoro/qcorotask.h>

#include <QCborMap>
#include <QString>

namespace kvserver {

// Naming and removing a company's administrators and super users, carried
// out by the server: each changes the other account's profile, which the
// rules keep to that account, and needs its name and address, which no
// other account may read. Only an identity that manages the company's
// administrators gets them, and only those few fields.
class AdminOperations {
public:
    // `enforcing`: the server judges every request by the rules, so the
    // company and membership writes made here are judged as the same writes
    // sent by the client would be.
    AdminOperations(PgDocumentEngine& engine, ServerRules& rules, bool enforcing)
        : engine_(engine), rules_(rules), enforcing_(enforcing)
    {}

    static bool handles(const QString& op);
    QCoro::Task<QCborMap> answer(QString op, QCborMap request, ServerIdentity who);

private:
    QCoro::Task<QCborMap> promoteToAdmin(QCborMap request, ServerIdentity who);
    QCoro::Task<QCborMap> demoteFromAdmin(QCborMap request, ServerIdentity who);
    QCoro::Task<QCborMap> saveSuperUserMembership(QCborMap request, ServerIdentity who);
    QCoro::Task<QCborMap> removeSuperUserMembership(QCborMap request, ServerIdentity who);
    QCoro::Task<QCborMap> accountProfiles(QCborMap request, ServerIdentity who);

    // The identity's uid once it may manage the company's administrators.
    QCoro::Task<QString> requireManager(const ServerIdentity& who, const QString& empresaId);
    // Commits `writes` after reading `reads` at the versions given; the rules
    // judge `judged` of them (the rest are the other account's profile).
    QCoro::Task<> commit(const ServerIdentity& who, QList<cloud::WriteOp> writes, QList<cloud::ReadVersion> reads,
                         qsizetype judged);

    PgDocumentEngine& engine_;
    ServerRules& rules_;
    bool enforcing_ = false;
};

}  // namespace kvserver
