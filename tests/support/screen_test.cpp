#include "support/screen_test.h"

#include "support/async_test.h"

#include "platform/store/database.h"
#include "platform/store/references.h"
#include "platform/store/snapshots.h"
#include "platform/store/sqlite_document_store.h"
#include "session/auth_provider.h"
#include "widgets/toast_service.h"

#include <QApplication>
#include <QDir>

namespace testsupport {

void ScreenTest::SetUp()
{
    AuthProvider::resetForTesting();
    db = kind_ == Store::file
             ? cloud::Database::openFile(dir.filePath(QStringLiteral("kalvento.db")))
             : cloud::Database::create(std::make_shared<cloud::SqliteDocumentStore>(QStringLiteral(":memory:")));
    scopedDb = std::make_unique<platform::ScopedService<cloud::Database>>(db);
    scopedAccounts = std::make_unique<platform::ScopedService<platform::AccountService>>(accounts);
    theme.setSystemPrefersDark(false);
    host.resize(1080, 820);
    pages = new QStackedLayout(&host);
    navigator = std::make_unique<Navigator>(pages, &host);
}

void ScreenTest::TearDown()
{
    if (auto* t = ToastService::current())
        t->remove();
    navigator.reset();
    scopedAccounts.reset();
    scopedDb.reset();
    AuthProvider::resetForTesting();
    qApp->setLayoutDirection(Qt::LeftToRight);
}

void ScreenTest::put(const QString& path, const QVariantMap& data)
{
    run(db->doc(path).set(data));
}

QVariantMap ScreenTest::read(const QString& path)
{
    return run(db->doc(path).get()).data();
}

bool ScreenTest::exists(const QString& path)
{
    return run(db->doc(path).get()).exists();
}

void ScreenTest::signIn(const QString& uid, const QString& email)
{
    platform::AccountUser u;
    u.uid = uid;
    u.email = email.isEmpty() ? uid + QStringLiteral("@x.com") : email;
    u.emailVerified = true;
    accounts->user = u;
}

void ScreenTest::settle(int ms)
{
    waitUntil([] { return false; }, ms);
}

QString ScreenTest::screenshotDir()
{
    return qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR");
}

bool ScreenTest::grabAll(const QString& stem, const std::function<QWidget*()>& what,
                         const std::function<void(const QString&, bool, QSize)>& check)
{
    const QString folder = screenshotDir();
    if (folder.isEmpty())
        return false;
    QDir().mkpath(folder);
    for (const char* code : {"es", "ar"}) {
        const QString lang = QString::fromLatin1(code);
        run(language.cambiarIdioma(lang));
        for (bool dark : {false, true}) {
            run(theme.setThemeMode(dark ? ThemeMode::dark : ThemeMode::light));
            for (const QSize size : {QSize(1080, 820), QSize(420, 820)}) {
                host.resize(size);
                settle(150);
                if (check)
                    check(lang, dark, size);
                QWidget* target = what ? what() : &host;
                target->grab().save(QStringLiteral("%1/%2_%3_%4_%5.png")
                                        .arg(folder, stem, lang, dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                             size.width() > 500 ? QStringLiteral("desktop") : QStringLiteral("narrow")));
            }
        }
    }
    run(language.cambiarIdioma(QStringLiteral("es")));
    run(theme.setThemeMode(ThemeMode::light));
    host.resize(1080, 820);
    return true;
}

}  // namespace testsupport
