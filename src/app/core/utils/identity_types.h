#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

// Identities that are all text in the store but never stand for each other:
// a worker's document id is not the uid of the account linked to him, and
// neither is what a record stores as its worker key. Each kind is its own
// type, so passing one where another is expected does not compile.
//
// The ids that name a stored document are checked once, where their text
// enters the program (a route's arguments, a service's entry, a document or
// session read from the store or the preferences): only a text that stands
// as one path segment makes one. Paths, services and the access policy take
// the typed id and never check its text again.
namespace id_check {
// Whether `text` is one path segment, by the store's own rule (not empty,
// "." or "..", no "/" or control character, not "__x__", at most 1500 bytes
// of UTF-8).
bool isSegment(const QString& text);
// Raises the store's own "invalid-argument" for a text that is not one
// segment, for a boundary that refuses as the store does; returns otherwise.
void refuseAsStore(const QString& text);
}  // namespace id_check

template <typename Kind> class SegmentId {
public:
    // The one way to make an id: none unless `text` is one path segment.
    static std::optional<SegmentId> from(const QString& text)
    {
        if (!id_check::isSegment(text))
            return std::nullopt;
        return SegmentId(text);
    }
    // The id, or the store's "invalid-argument" as any malformed path raises.
    static SegmentId checked(const QString& text)
    {
        if (std::optional<SegmentId> id = from(text))
            return *std::move(id);
        id_check::refuseAsStore(text);
        return SegmentId(QString());  // not reached: the text was refused
    }

    const QString& value() const
    {
        return value_;
    }

    friend bool operator==(const SegmentId&, const SegmentId&) = default;
    friend size_t qHash(const SegmentId& id, size_t seed = 0) noexcept
    {
        return qHash(id.value_, seed);
    }

private:
    explicit SegmentId(QString value) : value_(std::move(value)) {}

    QString value_;
};

// "empresas/{id}": a company.
using CompanyId = SegmentId<struct CompanyIdKind>;
// "empresas/{empresa}/trabajadores/{id}": a worker document.
using WorkerId = SegmentId<struct WorkerIdKind>;
// The uid of a sign-in account, "users/{uid}/perfil/data"; on a worker
// document, its "uid" field (the account linked to the worker, or an e-mail
// an administrator typed there).
using AccountUid = SegmentId<struct AccountUidKind>;
// "empresas/{empresa}/registros/{id}": a time record.
using RecordId = SegmentId<struct RecordIdKind>;

// Text ids that name no document and are never part of a path.
template <typename Kind> class TypedId {
public:
    TypedId() = default;
    explicit TypedId(QString value) : value_(std::move(value)) {}

    const QString& value() const
    {
        return value_;
    }
    bool isEmpty() const
    {
        return value_.isEmpty();
    }

    friend bool operator==(const TypedId&, const TypedId&) = default;

private:
    QString value_;
};

// What a time record or a position stores as "workerUid": whichever of the
// worker's identities the clock wrote it under (a document id, an account
// uid or an e-mail), compared as text.
using WorkerKey = TypedId<struct WorkerKeyKind>;
