#pragma once

#include "server_identity.h"

#include "platform/mail/smtp_client.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace kvserver {

// A provider whose ID tokens sign a person in ("google.com", "apple.com"):
// the issuer and audience its tokens must name, and where its public keys
// are (a JWKS file the operator keeps, or the provider's https address).
struct IdTokenProvider {
    QString providerId;
    QString issuer;
    QString clientId;
    QString keysFile;
    QString keysUrl;
};

struct ServerConfig {
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 0;  // 0: any free port (printed at start)
    QString certificateFile;  // PEM, the server's certificate (and its chain)
    QString keyFile;  // PEM, its private key
    QByteArray conninfo;  // libpq connection string of the database
    // SHA-256 (hex) of each access key a client may present.
    QSet<QByteArray> accessKeyHashes;
    qint64 maxMessageBytes = 0;  // 0: the protocol's default
    // Connections that have not presented a valid access key yet (in TLS,
    // in the WebSocket upgrade or before their hello): closed after this
    // long, and at most this many at once, in all and from one address, on
    // all the threads of the process together.
    int unauthenticatedMs = 10000;
    int maxUnauthenticated = 512;
    int maxUnauthenticatedPerAddress = 32;
    // Threads serving clients, each with up to poolSize connections to the
    // database (and one more that listens); 0: one per core, at most 8.
    int threads = 0;
    int poolSize = 4;
    // How many change log entries stay for clients resuming after a break,
    // and how often older ones are pruned.
    qint64 keepChanges = 100000;
    int pruneIntervalMs = 60000;
    // Server timestamps from the client's clock (tests with a replaceable
    // clock only; a server for devices keeps its own time).
    bool clientClock = false;
    // Every get, query, count, commit and change push is decided by the
    // access rules for the identity of the connection. Off
    // (--no-enforce-rules), any holder of an access key reads and writes
    // everything but the secrets: only for tests of the store engine, whose
    // client is trusted and speaks raw paths.
    bool enforceRules = true;
    // Worker PIN hashes go out as references to the document that holds
    // them: devices ask the server's PIN operations and never need a hash.
    bool withholdPins = true;
    // The mailer account one-time codes of accounts are sent with; no host:
    // codes by mail are refused ("mail-not-configured").
    platform::SmtpSettings mail;
    // Sign-in with these providers' ID tokens; none: refused.
    QList<IdTokenProvider> idTokenProviders;
    // The accounts (uids, or verified e-mail addresses) that write the
    // top-level categories every company on this server shares; none:
    // nobody, whatever role a profile claims.
    QStringList categoryWriters;
    // Tests only, filled in-process by the test build of the server
    // (testing_main.cpp), never from the program's command line: the
    // identity a connection takes when it presents one of these keys
    // (by hash).
    QHash<QByteArray, ServerIdentity> testIdentities;
    // Tests only, as above: how long the change feed goes at most without
    // reading the log (0: its own interval), so that a test sees what only
    // a notice brings.
    int logReadMs = 0;
};

// Reads the command line; returns the error to print when it is wrong.
std::optional<QString> parseArguments(const QStringList& arguments, ServerConfig& config);
QString usage();

// The hex SHA-256 of an access key as clients present it.
QByteArray accessKeyHash(const QByteArray& key);

}  // namespace kvserver
