#include "host/data_folder_guard.h"

#include "platform/store/database.h"

#include "support/async_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

const char* const kChildFolder = "KV_GUARD_CHILD_FOLDER";
// Set for a child that dies by SIGKILL once it holds the folder.
const char* const kChildCrashes = "KV_GUARD_CHILD_CRASHES";
// Set for a child that tries the folder as an unprivileged user: folder
// permissions do not stop the superuser the tests may run as.
const char* const kChildUnprivileged = "KV_GUARD_CHILD_UNPRIVILEGED";
constexpr int kRefusedExit = 3;

int modeOf(const QString& path)
{
    const QFile::Permissions p = QFileInfo(path).permissions();
    int mode = 0;
    const struct {
        QFile::Permission flag;
        int bit;
    } bits[] = {{QFile::ReadOwner, 0400}, {QFile::WriteOwner, 0200}, {QFile::ExeOwner, 0100},
                {QFile::ReadGroup, 040},  {QFile::WriteGroup, 020},  {QFile::ExeGroup, 010},
                {QFile::ReadOther, 04},   {QFile::WriteOther, 02},   {QFile::ExeOther, 01}};
    for (const auto& b : bits)
        if (p & b.flag)
            mode |= b.bit;
    return mode;
}

void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

// What a second copy of the program does at start: try to take the folder.
TEST(DataFolderGuardChild, TriesTheFolderWhenStartedAsAChild)
{
    const QString folder = qEnvironmentVariable(kChildFolder);
    if (folder.isEmpty())
        GTEST_SKIP() << "only as the child of SecondStart";
    if (qEnvironmentVariableIsSet(kChildUnprivileged) && ::geteuid() == 0
        && (::setgid(65534) != 0 || ::setuid(65534) != 0))
        std::exit(2);
    DataFolderGuard guard(folder);
    if (!guard.acquire()) {
        std::fprintf(stderr, "%s\n", qPrintable(guard.refusalMessage()));
        std::exit(kRefusedExit);
    }
    if (qEnvironmentVariableIsSet(kChildCrashes))
        std::raise(SIGKILL);
}

int startSecondCopy(const QString& folder, QString* output, bool crashes = false, bool unprivileged = false)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildFolder), folder);
    if (crashes)
        env.insert(QString::fromLatin1(kChildCrashes), QStringLiteral("1"));
    if (unprivileged)
        env.insert(QString::fromLatin1(kChildUnprivileged), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=DataFolderGuardChild.TriesTheFolderWhenStartedAsAChild")});
    EXPECT_TRUE(child.waitForFinished(60'000));
    *output = QString::fromUtf8(child.readAllStandardError());
    return child.exitCode();
}

TEST(DataFolderGuard, SecondStartOnTheSameFolderSaysSoAndStops)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("data"));
    QString output;
    {
        DataFolderGuard first(folder);
        ASSERT_TRUE(first.acquire());
        EXPECT_EQ(startSecondCopy(folder, &output), kRefusedExit);
        EXPECT_TRUE(output.contains(QStringLiteral("Kalvento ya está abierto con esta carpeta de datos")))
            << output.toStdString();

        // Another folder is another program's business.
        EXPECT_EQ(startSecondCopy(dir.filePath(QStringLiteral("other")), &output), 0);
    }
    // Once the first copy is gone, the next start goes ahead, and a copy
    // that ends cleanly leaves no lock file behind.
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QString::fromLatin1(DataFolderGuard::kLockFileName))));
    EXPECT_EQ(startSecondCopy(folder, &output), 0);
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QString::fromLatin1(DataFolderGuard::kLockFileName))));
}

// A start that cannot use the folder says why, in the language the folder's
// preferences name: a folder it may not write is not one "already open".
TEST(DataFolderGuard, RefusalSaysWhyInThePreferredLanguage)
{
    struct Case {
        const char* name;
        const char* language;  // "" none stored
        bool readOnly;  // else held by another copy
        const char* says;
    };
    const Case cases[] = {
        {"held, English", "en", false, "Kalvento is already open with this data folder"},
        {"held, nothing stored", "", false, "Kalvento ya está abierto con esta carpeta de datos"},
        {"held, a code that is not offered", "xx", false, "Kalvento ya está abierto con esta carpeta de datos"},
        {"read-only, English", "en", true, "Kalvento cannot write to its data folder"},
        {"read-only, Arabic", "ar", true, "لا يستطيع Kalvento الكتابة في مجلد بياناته"},
        {"read-only, nothing stored", "", true, "Kalvento no puede escribir en su carpeta de datos"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // Readable on the way down, so an unprivileged start can read the
        // preferences of a folder it cannot write.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                              | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
        const QString folder = dir.filePath(QStringLiteral("data"));
        QDir().mkpath(folder);
        if (*c.language) {
            QFile ini(QDir(folder).filePath(QStringLiteral("preferences.ini")));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write(QByteArray("[General]\nidioma=") + c.language + "\n");
            ini.close();
            QFile::setPermissions(ini.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        }
        QString output;
        std::unique_ptr<DataFolderGuard> first;
        if (c.readOnly) {
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther
                                              | QFile::ReadGroup | QFile::ExeGroup);
        } else {
            first = std::make_unique<DataFolderGuard>(folder);
            ASSERT_TRUE(first->acquire());
        }
        EXPECT_EQ(startSecondCopy(folder, &output, false, c.readOnly), kRefusedExit);
        EXPECT_TRUE(output.contains(QString::fromUtf8(c.says))) << output.toStdString();
        EXPECT_TRUE(output.contains(folder)) << output.toStdString();
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

// The program itself on a folder another copy holds: it says so, and has
// made nothing there by then (its data file starts opening only once the
// folder is its own). It then waits in its message box, and is ended.
TEST(DataFolderGuard, TheProgramOnAHeldFolderMakesNothingThere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("data"));
    DataFolderGuard first(folder);
    ASSERT_TRUE(first.acquire());

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KALVENTO_DATA_DIR"), folder);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setReadChannel(QProcess::StandardError);
    program.start(QStringLiteral(KV_KALVENTO_PROGRAM), {QStringLiteral("--quit-after-first-frame")});
    ASSERT_TRUE(program.waitForStarted(120'000));
    // The refusal names the folder.
    QString said;
    while (!said.contains(folder) && program.waitForReadyRead(120'000))
        said += QString::fromUtf8(program.readAllStandardError());
    program.kill();
    program.waitForFinished(120'000);
    EXPECT_TRUE(said.contains(QStringLiteral("Kalvento ya está abierto con esta carpeta de datos")))
        << said.toStdString();
    const QStringList there =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    EXPECT_EQ(there.join(QLatin1Char(' ')).toStdString(), DataFolderGuard::kLockFileName);
}

TEST(DataFolderGuard, CopyThatCrashedHoldingTheFolderIsTakenOver)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("data"));
    QString output;
    EXPECT_NE(startSecondCopy(folder, &output, true), 0) << "the child was to die holding the folder";
    const QString lockFile = QDir(folder).filePath(QString::fromLatin1(DataFolderGuard::kLockFileName));
    ASSERT_TRUE(QFileInfo::exists(lockFile)) << "a crash leaves its lock file";

    DataFolderGuard next(folder);
    ASSERT_TRUE(next.acquire());
    EXPECT_EQ(modeOf(lockFile), 0600);
    // Held again: a further copy is refused.
    EXPECT_EQ(startSecondCopy(folder, &output), kRefusedExit);
}

// The lock file names the process that holds the folder and nothing else,
// whatever a copy that crashed left in it: a longer number's last digits
// would name another process.
TEST(DataFolderGuard, LockFileNamesTheHolderWhateverWasLeftInIt)
{
    const std::string holder = std::to_string(::getpid()) + "\n";
    struct Case {
        const char* name;
        std::string left;  // the file's contents before the start; none when empty
    };
    const Case cases[] = {
        {"no file", ""},
        {"a longer number", std::string(holder.size() + 6, '9') + "\n"},
        {"a shorter number", "7\n"},
        {"the same length", std::string(holder.size() - 1, '1') + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString folder = dir.filePath(QStringLiteral("data"));
        const QString lockFile = QDir(folder).filePath(QString::fromLatin1(DataFolderGuard::kLockFileName));
        if (!c.left.empty()) {
            QDir().mkpath(folder);
            QFile file(lockFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.left.data(), qint64(c.left.size()));
            file.close();
        }
        DataFolderGuard guard(folder);
        ASSERT_TRUE(guard.acquire());
        QFile file(lockFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll().toStdString(), holder);
    }
}

TEST(DataFolderGuard, FolderAndProgramFilesAreOwnerOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("data"));
    // Left by an older version with the usual permissions.
    for (const char* name : {"kalvento.db", "preferences.ini", "accounts.json", "crash/report1.json", "notes.txt"})
        touch(QDir(folder).filePath(QString::fromLatin1(name)));
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                      | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    QFile::remove(QDir(folder).filePath(QStringLiteral("kalvento.db")));

    DataFolderGuard guard(folder);
    ASSERT_TRUE(guard.acquire());
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(QDir(folder).filePath(QStringLiteral("crash"))), 0700);
    for (const char* name : {"preferences.ini", "accounts.json", "crash/report1.json"})
        EXPECT_EQ(modeOf(QDir(folder).filePath(QString::fromLatin1(name))), 0600) << name;
    EXPECT_EQ(modeOf(QDir(folder).filePath(QStringLiteral("notes.txt"))), 0644) << "not ours";

    // What the program creates afterwards: the database with its log files,
    // a new crash report folder and file.
    {
        auto db = cloud::Database::openFile(QDir(folder).filePath(QStringLiteral("kalvento.db")));
        testsupport::run(db->doc(QStringLiteral("empresas/e1")).set({{QStringLiteral("nombre"), QStringLiteral("E")}}));
        for (const char* name : {"kalvento.db", "kalvento.db-wal", "kalvento.db-shm"}) {
            const QString path = QDir(folder).filePath(QString::fromLatin1(name));
            ASSERT_TRUE(QFileInfo::exists(path)) << name;
            EXPECT_EQ(modeOf(path), 0600) << name;
        }
    }
    const QString later = QDir(folder).filePath(QStringLiteral("storage/e1/logo.png"));
    QDir().mkpath(QFileInfo(later).path());
    QFile file(later);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(modeOf(later), 0600);
    EXPECT_EQ(modeOf(QFileInfo(later).path()), 0700);
}

}  // namespace
