#pragma once

#include "errors/app_exception.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>

#include <memory>

namespace cloud {
class Database;
}

// What a company deletion left to say once the company itself was gone.
struct EmpresaDeletionResult {
    // Steps after the company document went that failed, as the screen words
    // them; the company is deleted all the same and the screen closes.
    QList<UserText> warnings;
};

// Deletes a company with everything that hangs from it: its workers,
// categories, records, position samples, memberships, report runs, history
// and PIN lock-outs, its access code reservations, its stored files (logos,
// worker photos), and its id in every profile that lists it. Only an owner
// of the company may ("permission-denied" before anything is touched). A failure before the
// company document is deleted raises and leaves the company in place, partly
// emptied, so the deletion can run again.
class EmpresaDeletionService {
public:
    static const UserText kSinPermiso;
    // The sub-collections emptied before the company document goes.
    static const QStringList& subcollections();

    explicit EmpresaDeletionService(std::shared_ptr<cloud::Database> db = {});

    QCoro::Task<EmpresaDeletionResult> eliminarEmpresa(QString empresaId);

private:
    QCoro::Task<> removeFromProfiles(QString empresaId);
    QCoro::Task<> releaseAccessCodes(QString empresaId);
    QCoro::Task<> removeStoredFiles(QString empresaId);

    std::shared_ptr<cloud::Database> db_;
};
