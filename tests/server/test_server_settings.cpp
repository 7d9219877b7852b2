// A device's server.ini, its authority's certificate and its access key as a
// person sets them up, right and in every way they go wrong: the engine the
// program makes of them says at start what is wrong, and each problem has
// its own sentence in the person's language.
#include "server_fixture.h"

#include "utils/store_failure_text.h"

#include "platform/accounts/secret_store.h"
#include "platform/store/remote_settings.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>

namespace {

using Problem = cloud::RemoteSetupProblem;

void writeSetupFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A port nothing listens on.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// What the program's start makes of a data folder: the engine, its open,
// and the check of the server it names. Empty when the start goes on.
struct StartOutcome {
    std::optional<Problem> stopped;  // the start stops with this problem
    QString subject;
    std::optional<Problem> noted;  // the start goes on; the engine knows why it is offline
};

StartOutcome startWith(const QString& folder, std::shared_ptr<platform::SecretStore> keychain)
{
    StartOutcome out;
    const platform::ConfiguredRemote made = platform::makeConfiguredRemote(folder, std::move(keychain));
    EXPECT_TRUE(made.backend) << "server.ini was not taken";
    if (!made.backend)
        return out;
    auto db = cloud::Database::create(made.backend);
    try {
        testsupport::run(db->initialize());
        if (made.remote)
            testsupport::run(made.remote->checkSetup());
    } catch (const cloud::StoreError& e) {
        EXPECT_EQ(e.code(), QStringLiteral("failed-precondition")) << e.message().toStdString();
        if (const auto failure = cloud::remoteSetupFailure(e.message())) {
            out.stopped = failure->problem;
            out.subject = failure->subject;
        }
        return out;
    }
    if (made.remote)
        out.noted = made.remote->setupProblem();
    return out;
}

}  // namespace

// Ten ways a device's set-up goes wrong, and the right one.
TEST_F(ServerTest, EachWayAServerIniCannotBeUsedIsToldInItsOwnSentence)
{
    const testsupport::ServerCredentials& ours = shared().credentials();
    const QString address = shared().url().toString();

    // Another authority, and a certificate of ours for a host name that is
    // not the one devices use.
    QTemporaryDir other;
    const testsupport::ServerCredentials theirs = testsupport::makeServerCredentials(other.filePath(QStringLiteral("tls")));
    QTemporaryDir renamed;
    ASSERT_TRUE(QFile::copy(ours.folder + QStringLiteral("/ca.pem"), renamed.filePath(QStringLiteral("ca.pem"))));
    ASSERT_TRUE(QFile::copy(ours.folder + QStringLiteral("/ca.key"), renamed.filePath(QStringLiteral("ca.key"))));
    QProcess certs;
    certs.start(QStringLiteral("bash"), {QStringLiteral(KV_SOURCE_DIR "/scripts/server-certs.sh"), renamed.path(),
                                         QStringLiteral("kalvento.example.org")});
    ASSERT_TRUE(certs.waitForFinished(60000));
    testsupport::ServerCredentials misnamed = ours;
    misnamed.certificateFile = renamed.filePath(QStringLiteral("server.pem"));
    misnamed.keyFile = renamed.filePath(QStringLiteral("server.key"));
    testsupport::ServerProcess misnamedServer(cluster().conninfo(), misnamed, {QStringLiteral("--no-enforce-rules")});
    ASSERT_TRUE(misnamedServer.start()) << misnamedServer.errors().toStdString();

    const QString down = QStringLiteral("wss://127.0.0.1:%1").arg(freePort());
    // PostgreSQL's port: something that answers, and is not our server.
    const QString database = QStringLiteral("wss://127.0.0.1:%1").arg(cluster().port());
    const auto ini = [](const QString& where, const char* ca = "ca.pem") {
        return QStringLiteral("[server]\naddress=%1\nca=%2\n").arg(where, QLatin1String(ca)).toUtf8();
    };
    const QByteArray pem = ours.caPem;
    const QByteArray key = ours.accessKey;
    const struct Case {
        const char* name;
        QByteArray serverIni;
        QByteArray ca;  // empty: no ca.pem
        QByteArray accessKey;  // empty: none in the keychain
        std::optional<Problem> stops;
        std::optional<Problem> notes;
    } cases[] = {
        {"all right", ini(address), pem, key, std::nullopt, std::nullopt},
        {"missing file", ini(address), {}, key, Problem::MissingFile, std::nullopt},
        {"unreadable certificate", ini(address), "not a certificate\n", key, Problem::UnreadableCertificate,
         std::nullopt},
        {"wrong authority", ini(address), theirs.caPem, key, Problem::WrongAuthority, std::nullopt},
        {"wrong host", ini(misnamedServer.url().toString()), pem, key, Problem::WrongHost, std::nullopt},
        {"wrong port", ini(database), pem, key, Problem::WrongPort, std::nullopt},
        {"server down", ini(down), pem, key, std::nullopt, Problem::ServerDown},
        {"missing key", ini(address), pem, {}, Problem::MissingKey, std::nullopt},
        {"wrong key", ini(address), pem, theirs.accessKey, Problem::WrongKey, std::nullopt},
        {"garbage", QByteArray("\x89\x01\xfe address garbage ]]] \x00\x02", 26), pem, key, Problem::Garbage,
         std::nullopt},
        {"plain ws://", ini(QStringLiteral("ws://127.0.0.1:%1").arg(shared().url().port())), pem, key,
         Problem::PlainWebSocket, std::nullopt},
    };
    QSet<QString> sentences;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        writeSetupFile(folder.filePath(QStringLiteral("server.ini")), c.serverIni);
        if (!c.ca.isEmpty())
            writeSetupFile(folder.filePath(QStringLiteral("ca.pem")), c.ca);
        auto keychain = std::make_shared<platform::MemorySecretStore>();
        if (!c.accessKey.isEmpty())
            run(keychain->write(QString::fromLatin1(cloud::kServerAccessKeyEntry), c.accessKey));

        const StartOutcome outcome = startWith(folder.path(), keychain);
        EXPECT_EQ(outcome.stopped, c.stops);
        EXPECT_EQ(outcome.noted, c.notes);
        const std::optional<Problem> problem = c.stops ? c.stops : c.notes;
        if (!problem)
            continue;
        // Its own words, naming the file or the address, in each language.
        const QString subject = c.stops ? outcome.subject : QString(down);
        EXPECT_FALSE(subject.isEmpty());
        for (const QString& lang : {QStringLiteral("es"), QStringLiteral("en"), QStringLiteral("ar")}) {
            const QString sentence = remoteSetupText(*problem, subject, lang);
            EXPECT_TRUE(sentence.contains(subject)) << sentence.toStdString();
            EXPECT_FALSE(sentences.contains(sentence)) << sentence.toStdString();
            sentences.insert(sentence);
        }
    }
    EXPECT_EQ(sentences.size(), 10 * 3);
}
