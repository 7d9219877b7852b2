// What the program maps before its first frame: the parts it loads on demand
// (network, SMTP, RSA, keychain, positions, charts, PDF pages, camera) must
// stay out of it, or every start pays for them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

TEST(StartLibraries, TheFirstFrameLoadsNoOnDemandPart)
{
    QTemporaryDir data;
    QTemporaryDir trace;
    ASSERT_TRUE(data.isValid() && trace.isValid());

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KALVENTO_DATA_DIR"), data.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    env.insert(QStringLiteral("LD_DEBUG_OUTPUT"), trace.filePath(QStringLiteral("ld")));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(KV_KALVENTO_PROGRAM), {QStringLiteral("--quit-after-first-frame")});
    ASSERT_TRUE(program.waitForFinished(120000));
    ASSERT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    // The loader writes one file per process; the program starts none.
    QString loaded;
    for (const QFileInfo& file : QDir(trace.path()).entryInfoList(QDir::Files)) {
        QFile f(file.filePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        loaded += QString::fromLocal8Bit(f.readAll());
    }
    ASSERT_TRUE(loaded.contains(QStringLiteral("libApp.so"))) << "no loader trace was written";

    const QRegularExpression onDemand(QStringLiteral(
        R"(file=\S*(libQt6Network|libQt6NetworkAuth|libQCoro6Network|libkrb5|libgssapi_krb5|libproxy|libkalvento_\w+|)"
        R"(libcurl|libcrypto|libqt6keychain|libQt6Positioning|libQt6Charts|libQt6Pdf|libQt6Multimedia)\S*\s)"));
    const QRegularExpressionMatch found = onDemand.match(loaded);
    EXPECT_FALSE(found.hasMatch()) << "loaded at start: " << found.captured(0).toStdString();
}
