#pragma once

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>

// A worker's records may carry its document id, its account uid or an e-mail
// an administrator typed as its "uid"; these decide which identifiers are one
// worker. Keys are compared exactly: no trimming, no case folding.

// Trimmed, non-empty inputs in order, without duplicates. Usually the worker
// document id then the worker's uid; the time clock adds the signed-in
// account's uid and e-mail.
QStringList buildWorkerLookupKeys(std::initializer_list<std::optional<QString>> identifiers);
QStringList buildWorkerLookupKeys(const std::optional<QString>& workerDocId,
                                  const std::optional<QString>& workerUid);

// True when the identifier is non-empty and one of the keys, unchanged.
bool workerIdentifierMatches(const std::optional<QString>& identifier, const QStringList& keys);

// The "workerUid" for a new record. The signed-in account's uid is used only
// when that account is this worker (it equals the worker document's "uid"),
// so an administrator signed in on the device never takes a worker's
// records; otherwise the worker document id. Both trimmed.
QString resolveCanonicalWorkerUid(const QString& workerDocId, const std::optional<QString>& signedInUid,
                                  const std::optional<QString>& workerAccountUid);
