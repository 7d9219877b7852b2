#pragma once

#include "pg_document_engine.h"
#include "server_identity.h"

#include "services/access_file_rules.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace kvserver {

// Who may read and write each document, decided with the client's own
// access rules (services/access_rules) from the documents in the database,
// for the identity the server established on a connection. A refusal is
// StoreError "permission-denied" and nothing is written.
class ServerRules {
public:
    explicit ServerRules(PgDocumentEngine& engine, QStringList categoryWriters = {})
        : engine_(engine), categoryWriters_(std::move(categoryWriters))
    {}

    // A document answered to `who` (nullopt: it does not exist).
    QCoro::Task<> checkRead(ServerIdentity who, QString path, std::optional<cloud::StoredDocument> doc);
    // A query or count before it runs: every document it could return,
    // judged from its collection and the values its equality filters fix,
    // must be readable, or it is refused even when it would find none.
    QCoro::Task<> checkQuery(ServerIdentity who, cloud::QuerySpec query);
    // Every document a query answered; one the identity may not read
    // refuses the whole query, so that nothing is hidden without a word.
    QCoro::Task<> checkReads(ServerIdentity who, QList<cloud::StoredDocument> docs);
    // Every write of one commit, against the documents as they are now.
    QCoro::Task<> checkCommit(ServerIdentity who, QList<cloud::WriteOp> writes, qint64 nowMicros);
    // The changes `who` may see, in their order.
    QCoro::Task<QList<PgDocumentEngine::Change>> visible(ServerIdentity who, QList<PgDocumentEngine::Change> changes);

    // The rights `who` holds in a company, as every decision reads them.
    QCoro::Task<CompanyPermissions> rightsIn(ServerIdentity who, QString empresaId);

    // Whether `who` is the worker `workerId` of the company (his confirmed
    // session there, or the account his active document names).
    QCoro::Task<bool> isWorkerHimself(ServerIdentity who, QString empresaId, QString workerId);

    // A stored file (photo, logo) read or written by `who`; a path that is
    // no file of a company or worker is refused too.
    QCoro::Task<> checkFile(ServerIdentity who, QString path, bool write);
    // A listing of a company's files ("empresas/{e}"), of its workers'
    // photos ("trabajadores/{e}") or of one worker's ("trabajadores/{e}/{w}"):
    // allowed to who may read every file it can name.
    QCoro::Task<> checkListing(ServerIdentity who, QString folder);

    // A monthly close run taken or renewed records who holds it ("heldBy"),
    // written by the server from the connection's identity whatever the
    // client sent; the rules then let only the holder move it on.
    static void stampCloseRunHolders(const ServerIdentity& who, QList<cloud::WriteOp>& writes);

    // What never leaves the server in a document: the stored PIN hashes.
    static void redact(cloud::StoredDocument& doc);
    // Whether redact may change the document at `path`.
    static bool redacts(const QString& path);

    // Documents that were written (by this process or, through the change
    // feed, by any other): rights read from a company, membership, profile
    // or worker document are read again from then on. None: anything may
    // have changed.
    void written(const QList<cloud::StoredDocument>& docs);

private:
    QCoro::Task<> checkFileOf(ServerIdentity who, QString path, access_rules::FileInfo file, bool write);

    PgDocumentEngine& engine_;
    // Who writes the top-level categories here (ServerConfig).
    QStringList categoryWriters_;
    // Rights by identity and company, kept between requests: most requests
    // of a connection ask about the same company again. A generation of the
    // process moves on with every change that may alter rights, so rights
    // read while such a change was committed are never kept; `keptAt_` is
    // the one these were read in.
    QHash<QString, access_rules::Sources> rights_;
    quint64 keptAt_ = 0;
};

}  // namespace kvserver
