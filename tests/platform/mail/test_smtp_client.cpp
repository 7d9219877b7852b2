/*
 * Sends mail through SmtpClient to a test server on this machine and compares what arrived with
 * what was handed in. settingsFor() yields settings that fit the running server and sample() a
 * complete message, so a refusal test spoils one field and leaves the rest valid. Attachments are
 * passed as paths into a temporary folder, which each test keeps alive until its sends are over.
 * Two tests do without that server: one uses a socket that never greets, the other reads settings
 * from a file.
 */
#include "platform/mail/smtp_client.h"
#include "support/smtp_test_server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using testsupport::SmtpTestServer;

// Account, password and CA file come from the server itself, so a send with these settings
// succeeds unless the test changes something.
platform::SmtpSettings settingsFor(const SmtpTestServer& server, platform::SmtpSettings::Security security)
{
    platform::SmtpSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = server.port();
    s.security = security;
    s.account = server.user();
    s.password = server.password();
    s.caFile = server.caFile();
    s.timeoutSeconds = 15;
    return s;
}

// Returns the full path. The file is closed when f goes out of scope, so the bytes are written out
// before the caller uses the path. A literal passed as bytes ends at its first zero byte.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return f.fileName();
}

// The subject, the body and one file name go beyond ASCII, so they have to survive encoding on the
// way. No sender address is set; the send test expects the account in its place.
platform::MailMessage sample(const QTemporaryDir& dir)
{
    platform::MailMessage m;
    m.from.displayName = QStringLiteral("Kalvento");
    m.to.address = QStringLiteral("admin@empresa.test");
    m.subject = QStringLiteral("📊 Reporte mensual Ñandú Ελλάς 北京 - 01/03/2025 - 31/03/2025");
    m.html = QStringLiteral("<html><body><p>Hola Zoë — <img src=\"cid:logo@kalvento\"></p></body></html>");
    platform::MailAttachment pdf;
    pdf.filePath = writeFile(dir, "a.pdf", "%PDF-1.4 test");
    pdf.fileName = QStringLiteral("Kalvento_Иван_2025-03-01__2025-03-31.pdf");
    pdf.contentType = QStringLiteral("application/pdf");
    platform::MailAttachment logo;
    logo.filePath = writeFile(dir, "logo.png", "\x89PNG\r\n\x1a\n");
    logo.fileName = QStringLiteral("kalvento_dark.png");
    logo.contentType = QStringLiteral("image/png");
    logo.isInline = true;
    // Must equal the cid in the img tag of the body, or the picture would not be found there.
    logo.contentId = QStringLiteral("logo@kalvento");
    logo.extraHeaders = {{QStringLiteral("X-Attachment-Id"), QStringLiteral("logo@kalvento")}};
    m.attachments = {pdf, logo};
    return m;
}

TEST(SmtpClient, SendsOverImplicitTlsAndStartTlsWithLogin)
{
    for (auto mode : {SmtpTestServer::Mode::ImplicitTls, SmtpTestServer::Mode::StartTls}) {
        SmtpTestServer server(mode);
        ASSERT_TRUE(server.started());
        QTemporaryDir dir;
        const auto security = mode == SmtpTestServer::Mode::ImplicitTls ? platform::SmtpSettings::Security::ImplicitTls
                                                                         : platform::SmtpSettings::Security::StartTls;
        const QString report = platform::SmtpClient::send(settingsFor(server, security), sample(dir));
        // 250 is the SMTP reply code for a completed action, so the report carries the server's
        // acceptance.
        EXPECT_TRUE(report.contains("250")) << report.toStdString();

        const QList<QJsonObject> got = server.messages(1);
        ASSERT_EQ(got.size(), 1);
        const QJsonObject m = got.first();
        EXPECT_EQ(m["mail_from"].toString(), server.user());
        EXPECT_EQ(m["rcpt_tos"].toArray().size(), 1);
        EXPECT_EQ(m["subject"].toString(), sample(dir).subject);
        EXPECT_TRUE(m["from"].toString().startsWith("Kalvento <"));
        EXPECT_TRUE(m["html"].toString().contains("Hola Zoë —"));
        const QJsonArray parts = m["attachments"].toArray();
        ASSERT_EQ(parts.size(), 2);
        // The order differs from sample(), which adds the PDF first: the inline logo arrives ahead
        // of the ordinary attachment.
        const QJsonObject logo = parts[0].toObject(), pdf = parts[1].toObject();
        EXPECT_EQ(logo["disposition"].toString(), "inline");
        // The angle brackets are added on sending; sample() gives the id without them.
        EXPECT_EQ(logo["content_id"].toString(), "<logo@kalvento>");
        EXPECT_EQ(logo["x_attachment_id"].toString(), "logo@kalvento");
        EXPECT_EQ(pdf["filename"].toString(), "Kalvento_Иван_2025-03-01__2025-03-31.pdf");
        EXPECT_EQ(pdf["content_type"].toString(), "application/pdf");
        EXPECT_EQ(pdf["head"].toString(), "%PDF-");
    }
}

TEST(SmtpClient, RefusesWhatItMustNotSend)
{
    SmtpTestServer server;
    ASSERT_TRUE(server.started());
    QTemporaryDir dir;
    const auto tls = platform::SmtpSettings::Security::ImplicitTls;

    platform::SmtpSettings wrongCa = settingsFor(server, tls);
    // The server's certificate does not come from this CA, so the send has to fail although the
    // login data is right.
    wrongCa.caFile = server.otherCaFile();
    EXPECT_THROW(platform::SmtpClient::send(wrongCa, sample(dir)), platform::MailError);

    platform::SmtpSettings wrongPassword = settingsFor(server, tls);
    wrongPassword.password = "nope";
    // Written out instead of EXPECT_THROW because the text of the error matters too: it must not
    // repeat the password.
    try {
        platform::SmtpClient::send(wrongPassword, sample(dir));
        ADD_FAILURE() << "login accepted";
    } catch (const platform::MailError& e) {
        EXPECT_FALSE(QString::fromUtf8(e.what()).contains("nope"));
    }

    // Two recipients, a line break that would start a new header, an address in brackets, an empty
    // one and one without a domain: the recipient has to be exactly one plain address.
    for (const char* bad : {"a@b.test, c@d.test", "a@b.test\r\nBcc: x@y.test", "<a@b.test>", "", "nobody"}) {
        platform::MailMessage m = sample(dir);
        m.to.address = QString::fromLatin1(bad);
        EXPECT_THROW(platform::SmtpClient::send(settingsFor(server, tls), m), platform::MailError) << bad;
    }
    // A subject with line breaks stays one header.
    platform::MailMessage injected = sample(dir);
    injected.subject = "Hola\r\nBcc: x@y.test";
    platform::SmtpClient::send(settingsFor(server, tls), injected);
    // The same server took the earlier attempts, so a single message also shows that none of them
    // was delivered.
    const QList<QJsonObject> got = server.messages(1);
    ASSERT_EQ(got.size(), 1);
    // The two characters of the line break became one space, so the Bcc text stays part of the
    // subject and, as the recipient count shows, adds nobody.
    EXPECT_EQ(got[0]["subject"].toString(), "Hola Bcc: x@y.test");
    EXPECT_FALSE(got[0]["raw_has_crlf_injection"].toBool());
    EXPECT_EQ(got[0]["rcpt_tos"].toArray().size(), 1);
}

// A server that takes the connection and never greets: the send fails
// within its time limit instead of waiting for ever.
TEST(SmtpClient, SilentServerFailsWithinTheTimeLimit)
{
    QTcpServer silent;  // never accepts: the kernel completes the handshake alone
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QTemporaryDir dir;
    platform::SmtpSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = silent.serverPort();
    s.account = QStringLiteral("mailer@kalvento.test");
    s.password = QStringLiteral("pw");
    s.timeoutSeconds = 2;
    EXPECT_EQ(platform::SmtpClient::timeLimitSeconds(s), 2);
    QElapsedTimer t;
    t.start();
    EXPECT_THROW(platform::SmtpClient::send(s, sample(dir)), platform::MailError);
    // Far above the limit of 2 seconds, so a slow machine does not fail the test, yet low enough
    // to catch a send that hangs.
    EXPECT_LT(t.elapsed(), 10000);
    // Zero does not mean unlimited: a positive limit still has to come out.
    s.timeoutSeconds = 0;
    EXPECT_GT(platform::SmtpClient::timeLimitSeconds(s), 0);
}

TEST(SmtpClient, SettingsComeFromTheDeploymentFileWithoutPassword)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("mail.ini");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("[smtp]\nhost=smtp.example.com\nport=587\nsecurity=starttls\naccount=a@example.com\nsender=b@example.com\npassword=ignored\n");
    // Closing writes the buffered text to disk before the settings are read from the file.
    f.close();
    qputenv("KALVENTO_MAIL_CONFIG", path.toUtf8());
    const platform::SmtpSettings s = platform::SmtpSettings::fromDeploymentFile();
    // The variable belongs to the whole process, so it is removed right after reading and cannot
    // reach other tests.
    qunsetenv("KALVENTO_MAIL_CONFIG");
    EXPECT_EQ(s.host, "smtp.example.com");
    EXPECT_EQ(s.port, 587);
    EXPECT_EQ(s.security, platform::SmtpSettings::Security::StartTls);
    // The sender given in the file wins over the account.
    EXPECT_EQ(s.senderAddress(), "b@example.com");
    EXPECT_TRUE(s.password.isEmpty());
    // Host and account are present; with the password line ignored, the settings do not count as
    // complete.
    EXPECT_FALSE(s.isComplete());
}

}  // namespace
