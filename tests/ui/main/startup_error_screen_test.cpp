/*
 * Turns start-up failures into the start-up error screen and checks what the user reads there. The
 * text of a store exception goes into StartupState::error, and StartupErrorApp splits it into a
 * plain explanation and a technical detail. Three tests point KALVENTO_DATA_DIR at a temporary
 * folder, so the paths in the messages, and the files two of them open, lie there. Where the
 * language matters, a preferences store is registered before the screen is built. The last test
 * calls the splitting function on its own.
 */
#include "main/startup_error_app.h"
#include "platform/app_info/data_location.h"
#include "platform/notices/repair_notices.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/store/sqlite_document_store.h"
#include "platform/store/store_error.h"
#include "texts/app_texts.h"
#include "utils/store_failure_text.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

namespace {

// Points the program's data folder at `folder` while it lives.
class DataFolderFor {
public:
    // The old value is read in the initialiser list, before the body overwrites the variable, so
    // the destructor has something to put back.
    explicit DataFolderFor(const QString& folder) : previous_(qgetenv("KALVENTO_DATA_DIR"))
    {
        qputenv("KALVENTO_DATA_DIR", folder.toUtf8());
    }
    ~DataFolderFor()
    {
        qputenv("KALVENTO_DATA_DIR", previous_);
    }

private:
    QByteArray previous_;
};

// A data file that is not ours: the screen says so in plain words and what
// to do, with the code and SQLite's own message after; the file is as it
// was.
TEST(StartupErrorScreen, ForeignDataFileIsExplainedInPlainWordsThenTheDetail)
{
    QTemporaryDir dir;
    // Declared after `dir`, so it is destroyed first: the variable is restored before the
    // temporary folder is removed.
    const DataFolderFor folder(dir.path());
    const QString path = platform::dataFilePath(QStringLiteral("kalvento.db"));
    // 4096 bytes of 'x' do not begin with the SQLite header, which is what makes SQLite answer
    // "not a database" further down.
    const QByteArray junk(4096, 'x');
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(junk);
    }
    QString failure;
    // An opening that succeeds leaves `failure` empty, and the assertion after the block stops the
    // test there.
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
    // The code belongs to the detail alone; the two checks after this one look for it there.
    EXPECT_FALSE(plain.contains(QStringLiteral("data-loss")));
    const QString detail = screen.detailText();
    EXPECT_TRUE(detail.startsWith(QStringLiteral("data-loss"))) << detail.toStdString();
    EXPECT_TRUE(detail.contains(QStringLiteral("not a database"))) << detail.toStdString();
    auto* detailLabel = screen.findChild<QLabel*>(QStringLiteral("startupErrorDetail"));
    ASSERT_NE(detailLabel, nullptr);
    // The screen is not shown in this test, so isVisible() would be false whatever the label's
    // state. isHidden() only tells whether the label itself was hidden.
    EXPECT_FALSE(detailLabel->isHidden());

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), junk);
}

// A store failure at start is worded in the language the preferences name,
// whatever the store's own message says; the code and that message stay in
// the detail.
TEST(StartupErrorScreen, StoreFailuresAreWordedInThePreferredLanguage)
{
    QTemporaryDir dir;
    const DataFolderFor folder(dir.path());
    const QString file = platform::dataFilePath(QStringLiteral("kalvento.db"));
    // One failure and a fragment of the wording expected for it. With an empty language no
    // preference is written, and the Spanish text is expected.
    struct Case {
        const char* language;  // "" none stored
        const char* code;
        const char* says;
    };
    const Case cases[] = {
        {"en", "resource-exhausted", "The disk is full, so nothing was saved."},
        {"de", "unavailable", "Auf die Daten kann gerade nicht zugegriffen werden."},
        {"", "permission-denied", "No se ha permitido el acceso a los datos"},
        {"ja", "data-loss", "は破損しているか、Kalvento のデータベースではないため"},
        {"en", "data-loss", "is damaged or is not a Kalvento database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.code);
        auto prefs = std::make_shared<platform::MemoryPreferencesStore>();
        if (*c.language)
            prefs->setString(QStringLiteral("idioma"), QString::fromLatin1(c.language));
        // Registered for one turn of the loop only, so a language cannot carry over into the next
        // case, notably the one that stores none.
        platform::ScopedService<platform::PreferencesStore> scoped(prefs);
        StartupState state;
        // The message has two halves around "Detalle:". The first, "mensaje técnico", must give
        // way to the translated wording, while the second, "sqlite dice", must survive in the
        // detail.
        state.error = QString::fromUtf8(
            cloud::StoreError(QString::fromLatin1(c.code), QStringLiteral("mensaje técnico Detalle: sqlite dice"))
                .what());
        StartupErrorApp screen(state);
        EXPECT_TRUE(screen.errorText().contains(QString::fromUtf8(c.says))) << screen.errorText().toStdString();
        // Of the codes tried here, only data-loss is checked for naming the data file.
        if (QByteArray(c.code) == "data-loss") {
            EXPECT_TRUE(screen.errorText().contains(file)) << screen.errorText().toStdString();
        }
        EXPECT_FALSE(screen.errorText().contains(QStringLiteral("mensaje técnico")));
        EXPECT_TRUE(screen.detailText().startsWith(QString::fromLatin1(c.code))) << screen.detailText().toStdString();
        EXPECT_TRUE(screen.detailText().contains(QStringLiteral("sqlite dice")));
    }
}

// A leftover log the store could not tell to be the file's own keeps the
// program closed: the screen says so in the preferred language, with where
// the log lies and what the operator does, and the log is where it was.
TEST(StartupErrorScreen, AHeldLogIsSaidWithTheOperatorsChoice)
{
    QTemporaryDir dir;
    const DataFolderFor folder(dir.path());
    const QString file = platform::dataFilePath(QStringLiteral("kalvento.db"));
    const QString log = file + QStringLiteral("-wal");
    const QString older = dir.filePath(QStringLiteral("older.db"));
    // The store is a temporary, gone at the end of the statement, so each write opens the file
    // afresh and no connection is left open when the file is copied.
    const auto write = [&file](qint64 v) {
        cloud::SqliteDocumentStore(file).commitNow(
            {{cloud::WriteOp::Kind::Set, QStringLiteral("c/a"), {{QStringLiteral("v"), v}}}});
    };
    // A copy put back by hand, and the log of the file as it went on beside it.
    write(1);
    // Taken between the two writes, so `older` holds v = 1 and knows nothing of 2 or 3.
    ASSERT_TRUE(QFile::copy(file, older));
    write(2);
    QByteArray written;
    {
        // The log is read while this store is still open, because SQLite normally folds the log
        // into the file and removes it when the last connection closes.
        cloud::SqliteDocumentStore store(file);
        store.commitNow({{cloud::WriteOp::Kind::Set, QStringLiteral("c/a"), {{QStringLiteral("v"), qint64(3)}}}});
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        written = f.readAll();
    }
    // QFile::copy does not overwrite an existing file, so the newer one has to go first.
    QFile::remove(file);
    ASSERT_TRUE(QFile::copy(older, file));
    {
        // Now the file is the copy with v = 1, and beside it lies the log of the commit that set v
        // = 3 on top of 2.
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(written);
    }
    platform::RepairNotices::take();
    // What each start meets when it opens the store.
    const auto start = [&file] {
        try {
            cloud::SqliteDocumentStore(file).openNow();
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    };

    const QString shots = qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR");
    // Each language makes its own start against the same file and log, so the second and third
    // turns also show that a refused opening leaves the log held for the next one.
    for (const char* language : {"es", "en", "ar"}) {
        SCOPED_TRACE(language);
        const QString lang = QString::fromLatin1(language);
        auto prefs = std::make_shared<platform::MemoryPreferencesStore>();
        prefs->setString(QStringLiteral("idioma"), lang);
        platform::ScopedService<platform::PreferencesStore> scoped(prefs);
        const QString failure = start();
        ASSERT_TRUE(failure.startsWith(QStringLiteral("failed-precondition: "))) << failure.toStdString();
        StartupState state;
        state.error = failure;
        StartupErrorApp screen(state);
        EXPECT_EQ(screen.errorText(),
                  AppTexts::registroCambiosRetenido(lang, embeddedForText(lang, QDir::toNativeSeparators(log))));
        // The comparison above takes its expected text from AppTexts and would follow any change
        // made there. These two checks pin the command words the operator needs in every language
        // tried.
        EXPECT_TRUE(screen.errorText().contains(QStringLiteral("apply-log")));
        EXPECT_TRUE(screen.errorText().contains(QStringLiteral("set-aside-log")));
        EXPECT_TRUE(screen.detailText().startsWith(QStringLiteral("failed-precondition")))
            << screen.detailText().toStdString();
        // Lays the screen out at a wide and a narrow size. Pictures are saved only when
        // KALVENTO_SCREENSHOT_DIR is set, with 1280 named desktop and 360 named narrow by the 600
        // limit; nothing is asserted about the layout.
        for (const QSize size : {QSize(1280, 800), QSize(360, 740)}) {
            screen.resize(size);
            screen.show();
            QCoreApplication::processEvents();
            if (!shots.isEmpty())
                screen.grab().save(QDir(shots).filePath(
                    QStringLiteral("startup_held_log_%1_%2.png")
                        .arg(lang, size.width() > 600 ? QStringLiteral("desktop") : QStringLiteral("narrow"))));
        }
    }
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // After three refused starts the log must still match byte for byte, and no set-aside copy may
    // have appeared in the folder.
    EXPECT_EQ(f.readAll(), written);
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.set-aside-*")}).isEmpty());
}

// Text without a leading code stays whole, as with "Cloud.init superó el tiempo límite", where the
// dot does not count as a separator. "data-loss: Algo pasó. Detalle: disk I/O error" gives "Algo
// pasó." as plain text, and the code and the part after "Detalle:" joined by a middle dot as
// detail.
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
