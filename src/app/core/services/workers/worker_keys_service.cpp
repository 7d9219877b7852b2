/*
 * Collects the keys under which a worker's data may be found: the document id, the account named
 * in "uid" and that account's e-mail. deTrabajador reads the worker document, takes the linked
 * account from it, resolves a plain uid to an address through accountEmailsOf, and hands all three
 * to deDocumento. Keys supplied by the caller are added last. The only state held between calls is
 * the database handle.
 */
#include "services/workers/worker_keys_service.h"

#include "services/firestore_paths.h"
#include "services/firestore_sync_service.h"
#include "utils/worker_identity.h"

#include "platform/store/database.h"

#include <QDebug>

namespace {

// A value of another kind reads as empty, just like a missing key, so callers need only one
// isEmpty test.
QString workerKeyText(const QVariantMap& data, const char* key)
{
    const QVariant v = data.value(QLatin1String(key));
    return v.typeId() == QMetaType::QString ? v.toString().trimmed() : QString();
}

bool isEmailKey(const QString& key)
{
    return key.contains(QLatin1Char('@'));
}

// The database is taken by value so that the coroutine owns a share of it across its awaits. A uid
// with no usable address is left out of the result, not mapped to an empty text.
QCoro::Task<QHash<QString, QString>> accountEmailsOf(std::shared_ptr<cloud::Database> db, QStringList uids)
{
    QHash<QString, QString> out;
    const std::optional<platform::AccountUser> signedIn = FirestoreSyncService::currentUser();
    for (const QString& raw : uids) {
        const QString uid = raw.trimmed();
        if (uid.isEmpty() || isEmailKey(uid) || out.contains(uid))
            continue;
        const std::optional<AccountUid> cuenta = AccountUid::from(uid);
        if (!cuenta)
            continue;
        if (signedIn && uid == signedIn->uid.trimmed()) {
            // The signed-in account's address names him only when its
            // sign-in provider vouched for it, as on his home screen.
            const QString email = signedIn->email.trimmed();
            if (signedIn->emailVerified && !email.isEmpty())
                out.insert(uid, email);
            // Also reached when the address is unverified: the profile is not read as a fallback,
            // so the account gets no entry.
            continue;
        }
        // Caught per account, so one failed read does not cost the others their addresses.
        try {
            const cloud::DocumentSnapshot perfil = co_await db->doc(FirestorePaths::perfil(*cuenta)).get();
            const QString email = perfil.exists() ? workerKeyText(perfil.data(), "email") : QString();
            if (!email.isEmpty())
                out.insert(uid, email);
        } catch (const std::exception& e) {
            // Without the profile, the account's own uid still finds what
            // the clock wrote under it.
            qWarning().noquote() << "Perfil de cuenta no leído:" << e.what();
        }
    }
    co_return out;
}

}  // namespace

WorkerKeysService::WorkerKeysService(std::shared_ptr<cloud::Database> db)
    : db_(db ? std::move(db) : cloud::Database::sharedInstance())
{}

std::optional<QString> WorkerKeysService::cuentaVinculada(const QVariantMap& data)
{
    const QString uid = workerKeyText(data, "uid");
    if (uid.isEmpty())
        return std::nullopt;
    return uid;
}

QStringList WorkerKeysService::deDocumento(const QString& trabajadorId, const QVariantMap& data,
                                           const std::optional<QString>& emailCuenta)
{
    return buildWorkerLookupKeys({trabajadorId, cuentaVinculada(data), emailCuenta});
}

QCoro::Task<QHash<QString, QString>> WorkerKeysService::emailsDeCuentas(QStringList uids)
{
    return accountEmailsOf(db_, std::move(uids));
}

QCoro::Task<WorkerKeysService::Keys> WorkerKeysService::deTrabajador(QString empresaId, QString trabajadorId,
                                                                     QStringList extra)
{
    co_return co_await deTrabajador(CompanyId::from(empresaId), std::move(trabajadorId), std::move(extra));
}

QCoro::Task<WorkerKeysService::Keys> WorkerKeysService::deTrabajador(std::optional<CompanyId> empresa,
                                                                     QString trabajadorId, QStringList extra)
{
    const std::shared_ptr<cloud::Database> db = db_;
    Keys keys;
    QVariantMap data;
    trabajadorId = trabajadorId.trimmed();
    // Without a valid company and worker id nothing is read, but the keys are still built from the
    // given id and `extra`.
    const std::optional<WorkerId> trabajador = empresa ? WorkerId::from(trabajadorId) : std::nullopt;
    if (trabajador) {
        const cloud::DocumentSnapshot doc = co_await db->doc(FirestorePaths::trabajador(*empresa, *trabajador)).get();
        if (doc.exists()) {
            keys.existe = true;
            data = doc.data();
            const QVariant activo = data.value(QStringLiteral("activo"));
            // Only a stored boolean false makes the worker inactive; a missing value, or the text
            // "false", counts as active.
            keys.activo = activo.typeId() != QMetaType::Bool || activo.toBool();
        }
    }
    std::optional<QString> email;
    // A "uid" that already holds an address needs no lookup, as it serves as a key itself.
    if (const auto cuenta = cuentaVinculada(data); cuenta && !isEmailKey(*cuenta)) {
        // Named before the await: this compiler mishandles braced temporaries
        // inside a co_await expression.
        const QStringList cuentas{*cuenta};
        const QHash<QString, QString> emails = co_await accountEmailsOf(db, cuentas);
        if (emails.contains(*cuenta))
            email = emails.value(*cuenta);
    }
    keys.claves = deDocumento(trabajadorId, data, email);
    // Extras are compared after trimming, with case respected: " abc " adds nothing when "abc" is
    // present, while "ABC" is appended.
    for (const QString& e : extra) {
        const QString key = e.trimmed();
        if (!key.isEmpty() && !keys.claves.contains(key))
            keys.claves.append(key);
    }
    co_return keys;
}
