#include "host/data_folder_guard.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <sys/stat.h>

namespace {

constexpr QFile::Permissions kOwnerFile = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions kOwnerFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// The program's own files at the top of the folder; anything else there
// (an operator's notes, the storage tree) is left alone.
bool isProgramFile(const QString& name)
{
    return name.startsWith(QLatin1String("kalvento.db")) || name == QLatin1String("preferences.ini")
           || name.startsWith(QLatin1String("accounts.json")) || name == QLatin1String("signin.ini")
           || name == QLatin1String(DataFolderGuard::kLockFileName);
}

}  // namespace

DataFolderGuard::DataFolderGuard(QString folder) : folder_(std::move(folder)) {}

DataFolderGuard::~DataFolderGuard() = default;

void DataFolderGuard::tighten(const QString& folder)
{
    // A folder that is not ours (someone else's, or the home folder itself
    // named as data folder) keeps its permissions.
    const QFileInfo info(folder);
    if (info.isDir() && QDir(folder).canonicalPath() != QDir::home().canonicalPath())
        QFile::setPermissions(folder, kOwnerFolder);
    const QDir dir(folder);
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (isProgramFile(file.fileName()))
            QFile::setPermissions(file.filePath(), kOwnerFile);
    }
    const QString crash = dir.filePath(QStringLiteral("crash"));
    if (QFileInfo(crash).isDir()) {
        QFile::setPermissions(crash, kOwnerFolder);
        QDirIterator it(crash, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            QFile::setPermissions(it.next(), kOwnerFile);
    }
}

bool DataFolderGuard::acquire()
{
    // Every file and folder the process creates from now on is its owner's
    // alone: SQLite's -wal/-shm, QSaveFile's temporary files, crash reports.
    ::umask(077);
    QDir().mkpath(folder_);
    lock_ = std::make_unique<QLockFile>(QDir(folder_).filePath(QString::fromLatin1(kLockFileName)));
    // Never stale by age: a copy may run for weeks. A lock left by a copy
    // that crashed is still taken over, since its process is gone.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        lock_.reset();
        return false;
    }
    tighten(folder_);
    return true;
}

QString DataFolderGuard::refusalMessage() const
{
    return QStringLiteral("Kalvento ya está abierto con esta carpeta de datos (%1). Cierra la otra ventana de "
                          "Kalvento antes de abrirlo de nuevo.")
        .arg(QDir::toNativeSeparators(folder_));
}
