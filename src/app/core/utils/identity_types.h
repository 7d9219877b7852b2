#pragma once

#include <QString>

#include <optional>

// Identities that are all text in the store but never stand for each other:
// a worker's document id is not the uid of the account linked to him, and
// neither is what a record stores as its worker key. Each kind is its own
// type, so passing one where another is expected does not compile.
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

// The id of a worker document, "empresas/{empresa}/trabajadores/{id}".
using WorkerDocId = TypedId<struct WorkerDocIdKind>;
// The uid of a sign-in account; on a worker document, its "uid" field (the
// account linked to the worker, or an e-mail an administrator typed there).
using AccountUid = TypedId<struct AccountUidKind>;
// What a time record or a position stores as "workerUid": whichever of the
// worker's identities the clock wrote it under.
using WorkerKey = TypedId<struct WorkerKeyKind>;

// A company id, checked once where it enters (from the store, a session or a
// search): one path segment, so "empresas/{id}/..." names that company's own
// documents and nothing else. Only a checked id can be made.
class EmpresaId {
public:
    // None for an empty text, one holding '/', and "." or "..".
    static std::optional<EmpresaId> from(const QString& text);
    static bool isValid(const QString& text);

    const QString& value() const
    {
        return value_;
    }

    friend bool operator==(const EmpresaId&, const EmpresaId&) = default;

private:
    explicit EmpresaId(QString value) : value_(std::move(value)) {}

    QString value_;
};
