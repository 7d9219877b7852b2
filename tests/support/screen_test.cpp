/*
 * Sets up and takes down the surroundings of a screen test, and waits for, inspects and
 * photographs what the screen shows. SetUp opens the store, registers the services, then builds
 * the window and its Navigator; TearDown undoes this with the window first. The document helpers
 * block on the store's tasks through run, so a test reads as plain sequential steps. Screenshots
 * are taken only when a folder is configured, and each waits for animations to finish before
 * grabbing.
 */
#include "support/screen_test.h"

#include "platform/store/sqlite_document_store.h"
#include "session/auth_provider.h"
#include "widgets/toast_service.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <algorithm>

namespace testsupport {

bool waitForStillLook(QWidget* root, int timeoutMs)
{
    // Events run during the wait and may delete the root; with nothing left to look at, that
    // counts as still.
    QPointer<QWidget> guard(root);
    const auto still = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (AppearanceScope::current().isFading())
            return false;
        if (!guard)
            return true;
        const auto animations = guard->findChildren<QAbstractAnimation*>();
        // A loop count of -1 means endless, so a spinner does not hold up the wait; a paused
        // animation does not either.
        return std::none_of(animations.begin(), animations.end(), [](const QAbstractAnimation* a) {
            return a->state() == QAbstractAnimation::Running && a->loopCount() != -1;
        });
    };
    const bool done = waitUntil(still, timeoutMs);
    // One last pass, made after a timeout too, so the caller finds the layouts up to date.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    return done;
}

QStringList cutTexts(QWidget* root)
{
    // Measured as Qt lays the label out: its size hint, or for wrapped text
    // the height its width needs (both with the fonts the text really uses).
    QStringList cut;
    for (QLabel* l : root->findChildren<QLabel*>()) {
        // Visibility is judged relative to the root, so this works on a root that is not shown
        // itself.
        if (!l->isVisibleTo(root) || l->text().isEmpty() || !l->pixmap().isNull() || l->width() <= 0)
            continue;
        const QSize hint = l->sizeHint();
        // One pixel of slack absorbs rounding: in a label 100 wide, a line needing 101 passes and
        // one needing 102 is reported. Wrapped text is judged by height alone.
        const bool fits = l->wordWrap() ? l->heightForWidth(l->width()) <= l->height() + 1
                                        : hint.width() <= l->width() + 1 && hint.height() <= l->height() + 1;
        if (!fits)
            cut.append(QStringLiteral("%1 \"%2\" (%3x%4, needs %5x%6)")
                           .arg(l->objectName(), l->text())
                           .arg(l->width())
                           .arg(l->height())
                           .arg(hint.width())
                           .arg(l->wordWrap() ? l->heightForWidth(l->width()) : hint.height()));
    }
    return cut;
}

// The services the screens find through the locator, registered for one test.
struct ScreenTest::Services {
    // Takes the fixture's members as they are at construction, so SetUp must open the store before
    // it creates this.
    Services(ScreenTest& t) : db(t.db), prefs(t.prefs), accounts(t.accounts), geo(t.geo), net(t.net) {}
    platform::ScopedService<cloud::Database> db;
    platform::ScopedService<platform::PreferencesStore> prefs;
    platform::ScopedService<platform::AccountService> accounts;
    platform::ScopedService<platform::Geolocation> geo;
    platform::ScopedService<platform::Connectivity> net;
};

void ScreenTest::SetUp()
{
    AuthProvider::resetForTesting();
    db = kind_ == Store::file ? cloud::Database::openFile(dir.filePath(QStringLiteral("kalvento.db")))
                              : cloud::Database::openInMemory();
    services_ = std::make_shared<Services>(*this);
    theme.setSystemPrefersDark(false);
    window = std::make_unique<QWidget>();
    window->resize(1080, 820);
    pages = new QStackedLayout(window.get());
    nav = new Navigator(pages, window.get(), window.get());
}

void ScreenTest::TearDown()
{
    if (auto* t = ToastService::current())
        t->remove();
    // The window takes its pages and the Navigator with it, while the services are still
    // registered for anything the pages look up as they go. The two raw pointers are then cleared
    // because they no longer point to anything.
    window.reset();
    nav = nullptr;
    pages = nullptr;
    services_.reset();
    AuthProvider::resetForTesting();
    // Layout direction belongs to the whole application, so a test that ended in Arabic would
    // otherwise leave the next one right to left.
    qApp->setLayoutDirection(Qt::LeftToRight);
}

void ScreenTest::openWindow(QWidget* first, QSize size)
{
    // The assignment destroys the old window, so pages and nav dangle until the next two lines, as
    // does any screen pointer a test kept from before.
    window = std::make_unique<QWidget>();
    pages = new QStackedLayout(window.get());
    nav = new Navigator(pages, window.get(), window.get());
    nav->replaceAll(first);
    window->resize(size);
    window->show();
    QCoreApplication::processEvents();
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
    // The condition is never met, so the wait uses up its full time while events are handled.
    waitUntil([] { return false; }, ms);
}

QString ScreenTest::screenshotDir()
{
    return qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR");
}

void ScreenTest::shot(const QString& name, QWidget* widget)
{
    const QString folder = screenshotDir();
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    // Gives animations a moment to start; otherwise the stillness check could pass before they
    // begin.
    QTest::qWait(50);
    waitForStillLook(window.get());
    (widget ? widget : window.get())->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

bool ScreenTest::grabAll(const QString& stem, const std::function<QWidget*()>& what,
                         const std::function<void(const QString&, bool, QSize)>& check)
{
    const QString folder = screenshotDir();
    if (folder.isEmpty())
        return false;
    QDir().mkpath(folder);
    // Two languages, two brightnesses and two widths make eight images, such as
    // "home_ar_dark_narrow.png" for the stem "home" at 420 wide.
    for (const char* code : {"es", "ar"}) {
        const QString lang = QString::fromLatin1(code);
        run(language.cambiarIdioma(lang));
        for (bool dark : {false, true}) {
            run(theme.setThemeMode(dark ? ThemeMode::dark : ThemeMode::light));
            for (const QSize size : {QSize(1080, 820), QSize(420, 820)}) {
                window->resize(size);
                settle(150);
                waitForStillLook(window.get());
                if (check)
                    check(lang, dark, size);
                // Asked again for each state, so a callback can find a widget that was rebuilt by
                // the change of language, theme or size.
                QWidget* target = what ? what() : window.get();
                target->grab().save(
                    QStringLiteral("%1/%2_%3_%4_%5.png")
                        .arg(folder, stem, lang, dark ? QStringLiteral("dark") : QStringLiteral("light"),
                             size.width() > 500 ? QStringLiteral("desktop") : QStringLiteral("narrow")));
            }
        }
    }
    // Puts back the language, theme and size a test starts with, so steps after the grabs do not
    // run in the last state, Arabic, dark and narrow.
    run(language.cambiarIdioma(QStringLiteral("es")));
    run(theme.setThemeMode(ThemeMode::light));
    window->resize(1080, 820);
    return true;
}

}  // namespace testsupport
