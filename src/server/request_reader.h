#pragma once

#include "platform/store/document_backend.h"

#include <QByteArray>
#include <QCborMap>
#include <QList>
#include <QString>

#include <optional>

namespace kvserver {

// A read or a commit as the session acts on it, read straight from the
// message's bytes: they are nearly every request a client sends, and
// building the message's map first cost more than the rest of the read.
struct QuickRequest {
    enum class Op { Get, Commit };
    qint64 id = 0;
    Op op = Op::Get;
    QString path;  // a read's
    QList<cloud::WriteOp> writes;
    QList<cloud::ReadVersion> reads;
    QByteArray commitId;
    // "now" when it is an integer; a commit takes it with --client-clock.
    std::optional<qint64> clientNow;
};

// What the general decoding refuses beyond the form of the message.
struct QuickLimits {
    qsizetype maxWrites = 0;
    qsizetype maxCommitIdBytes = 0;
};

// The request, when `message` is a "get" or a "commit" well formed in every
// part, as clients write them, within `limits`. Nothing for
// anything else: another operation, an encoding clients do not write, a
// field or value the general decoding would refuse. Such a message goes
// the general way, which answers or refuses it as before, so what is taken
// and what is refused, with which error, does not depend on this reader.
std::optional<QuickRequest> readQuickRequest(const QByteArray& message, const QuickLimits& limits);

// A commit's fields from the message's map, refused with the store's
// error and its reason: the general way.
QuickRequest commitFromMap(const QCborMap& request, const QuickLimits& limits);

}  // namespace kvserver
