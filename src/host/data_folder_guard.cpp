#include "host/data_folder_guard.h"

#include "providers/language_provider.h"
#include "texts/app_texts.h"
#include "utils/store_failure_text.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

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

DataFolderGuard::~DataFolderGuard()
{
    release();
}

void DataFolderGuard::release()
{
    if (lockFd_ < 0)
        return;
    // Removed while still held: a copy that opened the file in between finds
    // it gone when it checks, and starts over on a new one.
    ::unlink(QFile::encodeName(lockPath_).constData());
    ::close(lockFd_);
    lockFd_ = -1;
}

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
    refusal_ = Refusal::None;
    // A folder the program cannot write is said as such, not taken for one
    // held by another copy: the lock file may be there from a copy that
    // crashed and still open for writing, while the database beside it
    // could never be.
    if (!QDir().mkpath(folder_) || ::access(QFile::encodeName(folder_).constData(), W_OK) != 0) {
        refusal_ = Refusal::NotWritable;
        return false;
    }
    lockPath_ = QDir(folder_).filePath(QString::fromLatin1(kLockFileName));
    const QByteArray path = QFile::encodeName(lockPath_);
    // The system lock on the file is the hold: it never goes stale while the
    // copy runs, however long, and it goes with the process, so a copy that
    // crashed is taken over. Nothing is written to wait for: the file only
    // names the process for whoever looks.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            refusal_ = Refusal::NotWritable;
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            refusal_ = Refusal::HeldByAnotherCopy;
            return false;
        }
        // The file may have been removed by the copy that held it between our
        // open and our lock: the hold counts only on the file the name shows.
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) != 0 || ::stat(path.constData(), &named) != 0 || held.st_dev != named.st_dev
            || held.st_ino != named.st_ino) {
            ::close(fd);
            continue;
        }
        // Written over what an earlier copy left and cut to its own length,
        // never emptied first: ext4 flushes a file emptied and then written
        // to the disk when it is closed, and every end would wait on that
        // for a file it removes.
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (::pwrite(fd, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size())) {
            const int cut = ::ftruncate(fd, static_cast<off_t>(pid.size()));
            Q_UNUSED(cut);
        }
        lockFd_ = fd;
        tighten(folder_);
        return true;
    }
    refusal_ = Refusal::HeldByAnotherCopy;
    return false;
}

QString DataFolderGuard::refusalMessage() const
{
    // Read, never written: the preferences belong to the copy that runs.
    const QSettings preferences(QDir(folder_).filePath(QStringLiteral("preferences.ini")), QSettings::IniFormat);
    const QVariant stored = preferences.value(QString::fromLatin1(LanguageProvider::kPreferenceKey));
    const QString lang = LanguageProvider::codeOrDefault(
        stored.typeId() == QMetaType::QString ? std::optional<QString>(stored.toString()) : std::nullopt);
    const QString folder = embeddedForText(lang, QDir::toNativeSeparators(folder_));
    return refusal_ == Refusal::NotWritable ? AppTexts::carpetaDatosSinEscritura(lang, folder)
                                            : AppTexts::carpetaDatosEnUso(lang, folder);
}
