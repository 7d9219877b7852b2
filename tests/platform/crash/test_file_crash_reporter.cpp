#include "platform/crash/file_crash_reporter.h"

#include "platform/clock/clock.h"
#include "platform/registry/service_locator.h"

#include "support/async_test.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using platform::FileCrashReporter;

namespace {

TEST(RedactSecrets, RemovesTokensKeysAndPasswordsButKeepsTheMessage)
{
    const struct {
        const char* input;
        const char* secret;   // must be gone
        const char* kept;     // must stay
    } cases[] = {
        {"Authorization: Bearer ya29.a0AfH6SMBx-secret", "ya29.a0AfH6SMBx-secret", "Authorization"},
        {"id token eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiIxMjMifQ.c2lnbmF0dXJl rejected", "eyJzdWIiOiIxMjMifQ", "rejected"},
        {"GET https://x.test/v1?key=AIzaSyA1234567890abcdefghijklmnopqrstu&alt=json", "AIzaSyA1234567890abcdefghij",
         "alt=json"},
        {"login failed password=hunter2 for ana", "hunter2", "login failed"},
        {"{\"pin\":\"4321\",\"nombre\":\"Ana\"}", "4321", "Ana"},
        {"{\"pinHash\": \"abcd1234\", \"empresaId\": \"e1\"}", "abcd1234", "e1"},
        {"refresh_token: 1//0gLongRefresh rest", "1//0gLongRefresh", "rest"},
        {"client_secret=GOCSPX-abc&code_verifier=verif123", "GOCSPX-abc", "client_secret"},
        {"code_verifier=verif123 done", "verif123", "done"},
        {"smtp Basic dXNlcjpwYXNz failed", "dXNlcjpwYXNz", "failed"},
        // Quoted values, also with spaces in them.
        {"config token: \"tok-123 456\" loaded", "tok-123", "loaded"},
        {"config token: \"tok-123 456\" loaded", "456", "config"},
        {"smtp password='correct horse battery' rejected", "horse battery", "rejected"},
        {"smtp password='correct horse battery' rejected", "correct", "smtp"},
        {"client_secret = \"a \\\"quoted\\\" one\" end", "quoted", "end"},
        // Opaque tokens with no name next to them.
        {"refresh failed for 1//0gAbCdEfGhIjKlMnOp-qrs", "0gAbCdEfGhIjKlMnOp", "refresh failed"},
        {"sent ya29.a0AfB_byC-XyZ to the server", "a0AfB_byC-XyZ", "to the server"},
        {"session kQ3x9Zr2Lm8Np4Vt7Yb1Hc6Jd0Fs5Gw3Ek9Ru2Ti8Oa rotated", "kQ3x9Zr2Lm8Np4Vt7Yb1Hc6Jd0Fs5Gw3Ek9Ru2Ti8Oa",
         "rotated"},
        // The code and state of a sign-in redirect.
        {"GET http://127.0.0.1:5555/cb?state=st4te-XYZ&code=4/0AbCd-efg&scope=openid", "st4te-XYZ", "scope=openid"},
        {"GET http://127.0.0.1:5555/cb?state=st4te-XYZ&code=4/0AbCd-efg&scope=openid", "4/0AbCd-efg", "127.0.0.1"},
        {"redirect #code=zzz999&state=s1 done", "zzz999", "done"},
        // Stored hashes of PINs and passwords, and session digests.
        {"worker {\"pin\": \"$argon2id$v=19$m=19456,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2hoYXNo\"}", "aGFzaGhhc2hoYXNo",
         "worker"},
        {"stored $argon2id$v=19$m=19456,t=2,p=1$c2FsdHNhbHQ$aGFzaGhhc2hoYXNo for w1", "c2FsdHNhbHQ", "for w1"},
        {"{\"sessionHash\":\"9f86d081884c7d65\",\"uid\":\"u1\"}", "9f86d081884c7d65", "u1"},
        {"sessionHash=9f86d081884c7d65 rotated", "9f86d081884c7d65", "rotated"},
        // A PIN written out, and every word of a pass phrase.
        {"login with PIN 4321 rejected", "4321", "rejected"},
        {"pin 987654 for w2", "987654", "for w2"},
        {"smtp password=correct horse battery staple", "battery staple", "smtp"},
        {"pass phrase: correct horse battery staple\nnext line", "horse", "next line"},
        {"contraseña: caballo correcto grapa, usuario ana", "correcto grapa", "usuario ana"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const QString out = platform::redactSecrets(QString::fromUtf8(c.input));
        EXPECT_FALSE(out.contains(QString::fromUtf8(c.secret))) << out.toStdString();
        EXPECT_TRUE(out.contains(QString::fromUtf8(c.kept))) << out.toStdString();
    }
    EXPECT_EQ(platform::redactSecrets(QStringLiteral("Empresa no encontrada: empresas/e1")),
              QStringLiteral("Empresa no encontrada: empresas/e1"));
    // Ordinary words, codes typed by workers and record paths stay.
    for (const char* kept : {"codigo ACM1098 no existe", "empresas/ACM1098/registros/Xy12Ab34Cd56Ef78Gh90",
                             "state of the queue: 3 entries", "/home/ana/.local/share/Kalvento/Kalvento/kalvento.db",
                             "PIN incorrecto para w1"})
        EXPECT_EQ(platform::redactSecrets(QString::fromUtf8(kept)), QString::fromUtf8(kept)) << kept;
}

class FileCrashReporterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QTemporaryDir dir_;
    platform::ScopedService<platform::Clock> clock_{std::make_shared<platform::ManualClock>(
        QDateTime(QDate(2026, 3, 7), QTime(14, 5, 9, 123), QTimeZone::utc()))};
};

TEST_F(FileCrashReporterTest, WritesFatalAndNonFatalReportsWithoutSecrets)
{
    FileCrashReporter reporter(dir_.filePath(QStringLiteral("crash")));
    reporter.setCustomKey(QStringLiteral("empresaId"), QStringLiteral("e1"));
    reporter.setCustomKey(QStringLiteral("idToken"), QStringLiteral("opaque-token-value"));
    reporter.setCustomKey(QStringLiteral("screen"), QStringLiteral("home password=pw123"));
    reporter.log(QStringLiteral("signed in with Bearer abc.def.ghi-token"));

    testsupport::run(reporter.recordError(QStringLiteral("StoreError: permission-denied password=hunter2"),
                                          QStringLiteral("#0 HomeScreen::registrarEntrada\n#1 main"),
                                          QStringLiteral("BOOT FAILURE"),
                                          {QStringLiteral("apiKey: AIzaSyA1234567890abcdefghijklmnopqrstu")}, true));
    testsupport::run(reporter.recordError(QStringLiteral("timeout"), {}, {}, {}, false));

    const QStringList files = reporter.reportFiles();
    ASSERT_EQ(files.size(), 2);
    EXPECT_TRUE(files[0].endsWith(QStringLiteral("-fatal-0001.json")));
    EXPECT_TRUE(files[1].endsWith(QStringLiteral("-nonfatal-0002.json")));

    QFile file(files[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    for (const char* secret : {"hunter2", "opaque-token-value", "pw123", "abc.def.ghi-token", "AIzaSyA1234567890"})
        EXPECT_FALSE(raw.contains(secret)) << secret;
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

    const QJsonObject report = QJsonDocument::fromJson(raw).object();
    EXPECT_EQ(report.value(QStringLiteral("type")).toString(), QStringLiteral("fatal"));
    EXPECT_EQ(report.value(QStringLiteral("reason")).toString(), QStringLiteral("BOOT FAILURE"));
    EXPECT_EQ(report.value(QStringLiteral("time")).toString(), QStringLiteral("2026-03-07T14:05:09.123Z"));
    EXPECT_TRUE(report.value(QStringLiteral("error")).toString().startsWith(QStringLiteral("StoreError: permission-denied")));
    EXPECT_TRUE(report.value(QStringLiteral("stack")).toString().contains(QStringLiteral("registrarEntrada")));
    EXPECT_EQ(report.value(QStringLiteral("customKeys")).toObject().value(QStringLiteral("empresaId")).toString(),
              QStringLiteral("e1"));
    EXPECT_EQ(report.value(QStringLiteral("log")).toArray().size(), 1);
    EXPECT_FALSE(raw.contains("PATH=")) << "no environment in reports";
}

TEST_F(FileCrashReporterTest, KeepsOnlyTheNewestBreadcrumbs)
{
    FileCrashReporter reporter(dir_.filePath(QStringLiteral("crash")));
    for (int i = 0; i < FileCrashReporter::kMaxBreadcrumbs + 5; ++i)
        reporter.log(QStringLiteral("paso %1").arg(i));
    const QString path = reporter.writeReport(QStringLiteral("x"), {}, {}, {}, false);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray log = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("log")).toArray();
    ASSERT_EQ(log.size(), FileCrashReporter::kMaxBreadcrumbs);
    EXPECT_EQ(log.first().toString(), QStringLiteral("paso 5"));
}

TEST_F(FileCrashReporterTest, UnwritableFolderGivesNoReportAndNoFailure)
{
    QFile blocker(dir_.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    FileCrashReporter reporter(dir_.filePath(QStringLiteral("blocked/crash")));
    EXPECT_TRUE(reporter.writeReport(QStringLiteral("x"), {}, {}, {}, true).isEmpty());
    EXPECT_NO_THROW(testsupport::run(reporter.recordError(QStringLiteral("x"), {}, {}, {}, true)));
}

}  // namespace
