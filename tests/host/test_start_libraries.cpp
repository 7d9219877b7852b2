// What the program maps before its first frame: the parts it loads on demand
// (network, SMTP, RSA, keychain, positions, charts, PDF pages, camera, SVG)
// must stay out of it, or every start pays for them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// The loader's account of the files one start of the program on `data`
// mapped, up to its first frame.
QString filesLoadedByAStart(const QString& data)
{
    QTemporaryDir trace;
    EXPECT_TRUE(trace.isValid());

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KALVENTO_DATA_DIR"), data);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    env.insert(QStringLiteral("LD_DEBUG_OUTPUT"), trace.filePath(QStringLiteral("ld")));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(KV_KALVENTO_PROGRAM), {QStringLiteral("--quit-after-first-frame")});
    EXPECT_TRUE(program.waitForFinished(120000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    // The loader writes one file per process; the program starts none.
    QString loaded;
    for (const QFileInfo& file : QDir(trace.path()).entryInfoList(QDir::Files)) {
        QFile f(file.filePath());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        loaded += QString::fromLocal8Bit(f.readAll());
    }
    EXPECT_TRUE(loaded.contains(QStringLiteral("libApp.so"))) << "no loader trace was written";
    return loaded;
}

}  // namespace

// Neither start loads an on-demand part: the first draws the logo from the
// recording of its drawing the build made, the next from the picture the
// first kept.
TEST(StartLibraries, TheFirstFrameLoadsNoOnDemandPart)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());

    const QString onDemand = QStringLiteral(
        R"(libQt6Network|libQt6NetworkAuth|libQCoro6Network|libkrb5|libgssapi_krb5|libproxy|libkalvento_\w+|)"
        R"(libcurl|libcrypto|libqt6keychain|libQt6Positioning|libQt6Charts|libQt6Pdf|libQt6Multimedia|libQt6Svg)");
    const QRegularExpression anyOnDemand(QStringLiteral(R"(file=\S*(%1)\S*\s)").arg(onDemand));

    for (const char* start : {"first", "next"}) {
        SCOPED_TRACE(start);
        const QRegularExpressionMatch loaded = anyOnDemand.match(filesLoadedByAStart(data.path()));
        EXPECT_FALSE(loaded.hasMatch()) << "loaded: " << loaded.captured(0).toStdString();
    }
}
