#pragma once

#include "utils/identity_types.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace cloud {
class Database;
}

// Every key a worker's time records and positions may be stored under in
// one company: the clock writes them under his document id, or under the
// account his document links ("uid"), and earlier clocks and administrators
// used the account's e-mail. The maps and the reports find a worker's
// events through these keys; whether the reader may see them is decided
// before, by the access policy.
class WorkerKeysService {
public:
    struct Keys {
        // In order: document id, linked account ("uid", an account uid or an
        // e-mail), that account's e-mail, then the extra keys; each once.
        QStringList claves;
        // The worker document was found.
        bool existe = false;
        // His document says he is active (absent counts as active).
        bool activo = false;
    };

    explicit WorkerKeysService(std::shared_ptr<cloud::Database> db = {});

    // The keys of the worker document `trabajadorId` of `empresaId`, plus
    // `extra` (a record's own key, the signed-in account of the worker
    // himself). A document that cannot be found leaves its id and `extra`.
    QCoro::Task<Keys> deTrabajador(QString empresaId, QString trabajadorId, QStringList extra = {});
    // The same for a company already made an id (none: no document is read).
    QCoro::Task<Keys> deTrabajador(std::optional<CompanyId> empresa, QString trabajadorId, QStringList extra = {});

    // The e-mail of each account uid among `uids` (those with a profile that
    // holds one); e-mails themselves are left out. The signed-in account's is
    // its own address, and only once verified.
    QCoro::Task<QHash<QString, QString>> emailsDeCuentas(QStringList uids);

    // The keys of a worker document as read: its id, its "uid", and
    // `emailCuenta` (the linked account's e-mail, when known).
    static QStringList deDocumento(const QString& trabajadorId, const QVariantMap& data,
                                   const std::optional<QString>& emailCuenta = std::nullopt);
    // The account a worker document links, trimmed; none when absent or blank.
    static std::optional<QString> cuentaVinculada(const QVariantMap& data);

private:
    std::shared_ptr<cloud::Database> db_;
};
