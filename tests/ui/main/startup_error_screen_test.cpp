#include "main/startup_error_app.h"
#include "platform/store/sqlite_document_store.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

namespace {

// A data file that is not ours: the screen says so in plain words and what
// to do, with the code and SQLite's own message after; the file is as it
// was.
TEST(StartupErrorScreen, ForeignDataFileIsExplainedInPlainWordsThenTheDetail)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kalvento.db"));
    const QByteArray junk(4096, 'x');
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(junk);
    }
    QString failure;
    try {
        cloud::SqliteDocumentStore(path).openNow();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    ASSERT_FALSE(failure.isEmpty());
    StartupState state;
    state.error = failure;
    StartupErrorApp screen(state);
    const QString plain = screen.errorText();
    EXPECT_TRUE(plain.startsWith(QStringLiteral("El archivo de datos ") + path)) << plain.toStdString();
    EXPECT_TRUE(plain.contains(QStringLiteral("se ha dejado intacto")));
    EXPECT_TRUE(plain.contains(QStringLiteral("KALVENTO_DATA_DIR")));
    EXPECT_FALSE(plain.contains(QStringLiteral("data-loss")));
    const QString detail = screen.detailText();
    EXPECT_TRUE(detail.startsWith(QStringLiteral("data-loss"))) << detail.toStdString();
    EXPECT_TRUE(detail.contains(QStringLiteral("not a database"))) << detail.toStdString();
    auto* detailLabel = screen.findChild<QLabel*>(QStringLiteral("startupErrorDetail"));
    ASSERT_NE(detailLabel, nullptr);
    EXPECT_FALSE(detailLabel->isHidden());

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), junk);
}

TEST(StartupErrorScreen, ExplainSplitsCodeAndDetail)
{
    struct Case {
        const char* error;
        const char* plain;
        const char* detail;
    };
    for (const Case& c : {Case{"falla b", "falla b", ""},
                          Case{"Cloud.init superó el tiempo límite", "Cloud.init superó el tiempo límite", ""},
                          Case{"unavailable: base ocupada", "base ocupada", "unavailable"},
                          Case{"data-loss: Algo pasó. Detalle: disk I/O error", "Algo pasó.", "data-loss · disk I/O error"}}) {
        SCOPED_TRACE(c.error);
        const auto e = StartupErrorApp::explain(QString::fromUtf8(c.error));
        EXPECT_EQ(e.plain, QString::fromUtf8(c.plain));
        EXPECT_EQ(e.detail, QString::fromUtf8(c.detail));
    }
}

}  // namespace
