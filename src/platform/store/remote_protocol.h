#pragma once

#include "platform/store/document_backend.h"

#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QString>

#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

// The messages between the remote engine and kalvento-server, shared by
// both ends. src/server/PROTOCOL.md describes them; this is their one
// implementation. Decoding checks everything: the server takes nothing on
// trust from a client, nor the client from a server.
namespace cloud::remote {

inline constexpr qint64 kProtocolVersion = 1;
// What one message may weigh unless the server is told otherwise: a commit
// of a few documents of the largest size.
inline constexpr qsizetype kDefaultMaxMessageBytes = 16 * 1024 * 1024;
// The message of the "unauthenticated" answer to a hello whose session token
// the server does not take: the client forgets the token and connects
// without it, where a wrong access key is a setting to mend.
inline constexpr const char* kSessionRefused = "session-refused";

// What a server that withholds PIN hashes sends in a worker's "pin": this,
// then the document's path. Written back (or into a copy of the same
// worker), the server puts the hash it stands for in its place.
inline constexpr const char* kPinReferencePrefix = "kvpin:";

// CBOR tags of our own inside values.
inline constexpr quint64 kTimestampTag = 1001;  // {1: seconds, -6: microseconds}
inline constexpr quint64 kTransformTag = 27001;  // [name, argument?]

// A message that cannot be understood at all (not CBOR, not a map, another
// version). `code` is the store error code sent back.
class ProtocolError : public std::runtime_error {
public:
    ProtocolError(QString code, QString message)
        : std::runtime_error(message.toStdString()), code_(std::move(code)), message_(std::move(message))
    {}
    const QString& code() const
    {
        return code_;
    }
    const QString& message() const
    {
        return message_;
    }

private:
    QString code_;
    QString message_;
};

// ---- values ----

// A stored value as CBOR: integers stay integers and doubles doubles.
// Field transforms (FieldValue) are written only where allowTransforms.
QCborValue encodeValue(const QVariant& value, bool allowTransforms = false);
// The value a CBOR item holds; raises StoreError "invalid-argument" for
// anything a document cannot hold, or nested deeper than a document may.
QVariant decodeValue(const QCborValue& value, bool allowTransforms = false);
QCborMap encodeMap(const QVariantMap& map, bool allowTransforms = false);
QVariantMap decodeMap(const QCborValue& value, bool allowTransforms = false);

// ---- store types ----

QCborMap encodeDocument(const StoredDocument& doc);
// The CBOR of encodeDocument(doc), with "seq" added last when given, written
// straight from the document: a server answers every read with documents,
// and building their maps first cost more than the rest of the answer.
QByteArray encodeDocumentBytes(const StoredDocument& doc, std::optional<qint64> seq = std::nullopt);
StoredDocument decodeDocument(const QCborValue& value);
QCborValue encodeQuery(const QuerySpec& query);
// Checks the query as the client library's builders do (paths, fields,
// operators, list sizes, limits, cursors).
QuerySpec decodeQuery(const QCborValue& value);
QCborMap encodeWrite(const WriteOp& op);
// Checks the path; the write itself is checked by writes::validate.
WriteOp decodeWrite(const QCborValue& value);

// ---- envelopes ----

// The message with its version field, as bytes.
QByteArray encodeMessage(QCborMap message);
// The same bytes as encodeMessage of `body` with `added` inserted in their
// order, written straight from the body: each request and answer carries a
// few such fields, and inserting them into a map cost more than writing it.
QByteArray encodeMessage(const QCborMap& body, std::initializer_list<std::pair<QLatin1StringView, QCborValue>> added);
// The same bytes as encodeMessage of {"path": path} with "id" and "op"
// "get" added: the commonest request, written without a map made of it.
QByteArray encodeGetRequest(qint64 id, const QString& path);
// The same bytes as encodeMessage of {"cid": cid, "writes": [encodeWrite
// of each], "now": now, "reads": [[path, version]...]} with "id" and "op"
// "commit" added, and the same refusals: a commit's request, written
// without a map made of it.
QByteArray encodeCommitRequest(qint64 id, const QByteArray& cid, const QList<WriteOp>& writes, qint64 now,
                               const QList<ReadVersion>& reads);
// The same bytes as encodeMessage({}, {{"id", id}, {"result", result}}),
// `result` being the map of `fields` in their order, each value given as
// its CBOR (encodeDocumentBytes, encodeArrayBytes, encodeIntegerBytes, or
// QCborValue::toCbor).
QByteArray encodeAnswer(qint64 id, const std::vector<std::pair<QLatin1StringView, QByteArray>>& fields);
// The same bytes as encodeMessage of the map of `fields` in their order,
// each value given as its CBOR.
QByteArray encodeMessageBytes(const std::vector<std::pair<QLatin1StringView, QByteArray>>& fields);
// The CBOR of an integer, as QCborValue::toCbor() writes it: an answer's
// sequence, without a stream made for it.
QByteArray encodeIntegerBytes(qint64 value);
// The CBOR of a list whose items are given as CBOR.
QByteArray encodeArrayBytes(const QList<QByteArray>& items);
// A map with the right version, or ProtocolError.
QCborMap decodeMessage(const QByteArray& bytes);

// The answer to a read of one document, read from its bytes straight into
// the document the caller gets: the number of its request, and the
// document, none when it does not exist.
struct DocumentAnswer {
    qint64 id = 0;
    std::optional<StoredDocument> doc;
};
// Empty unless `bytes` are such an answer as the server writes it and
// decodeMessage and decodeDocument would read it alike; whatever else they
// read or refuse is left to them.
std::optional<DocumentAnswer> readDocumentAnswer(const QByteArray& bytes);

// The answer to a commit, read from its bytes straight into the documents
// the device announces: the number of its request, the new state of each
// document written and the change sequence of its write, in the order the
// server wrote them.
struct CommitAnswer {
    qint64 id = 0;
    QList<StoredDocument> docs;
    QList<qint64> seqs;
};
// Empty unless `bytes` are such an answer as the server writes it and
// decodeMessage and decodeDocument would read it alike; whatever else they
// read or refuse is left to them.
std::optional<CommitAnswer> readCommitAnswer(const QByteArray& bytes);

// Field helpers that raise StoreError "invalid-argument" naming the field.
QString requireText(const QCborMap& map, QLatin1StringView key);
// A text of the request, trimmed, that names one document or collection:
// refused as the store refuses a path segment.
QString requireId(const QCborMap& map, QLatin1StringView key);
qint64 requireInteger(const QCborMap& map, QLatin1StringView key);
QCborArray requireArray(const QCborMap& map, QLatin1StringView key);

}  // namespace cloud::remote
