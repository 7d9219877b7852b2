/*
 * Builds the list of identifiers that count as one worker, tests an identifier against it and
 * picks the uid for new records.
 */
#include "utils/worker_identity.h"

QStringList buildWorkerLookupKeys(std::initializer_list<std::optional<QString>> identifiers)
{
    QStringList keys;
    for (const auto& identifier : identifiers) {
        if (!identifier)
            continue;
        const QString key = identifier->trimmed();
        if (!key.isEmpty() && !keys.contains(key))
            keys.append(key);
    }
    return keys;
}

QStringList buildWorkerLookupKeys(const std::optional<QString>& workerDocId, const std::optional<QString>& workerUid)
{
    return buildWorkerLookupKeys({workerDocId, workerUid});
}

bool workerIdentifierMatches(const std::optional<QString>& identifier, const QStringList& keys)
{
    if (!identifier || identifier->isEmpty())
        return false;
    // Only the keys were trimmed when built: an identifier stored as "abc " does not match the key
    // "abc".
    return keys.contains(*identifier, Qt::CaseSensitive);
}

QString resolveCanonicalWorkerUid(const QString& workerDocId, const std::optional<QString>& signedInUid,
                                  const std::optional<QString>& workerAccountUid)
{
    const QString account = signedInUid.value_or(QString()).trimmed();
    const QString owner = workerAccountUid.value_or(QString()).trimmed();
    // Without the emptiness test, a missing account and a missing owner would both be empty text,
    // compare equal and return an empty uid instead of the document id.
    if (!account.isEmpty() && account == owner)
        return account;
    return workerDocId.trimmed();
}
