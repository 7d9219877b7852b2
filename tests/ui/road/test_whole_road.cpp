// The whole road, through the program's own screens as a person walks it,
// in Spanish and in Arabic: an account and its company, the company's zone,
// logo, category and two workers with their PINs and photos; the workers'
// shifts, one inside the zone and one outside, under a manual clock and a
// replayed position source; the administrator's approval, rejection and
// correction; the monthly report and both maps; the month's close mailed to
// a local SMTP server, its PDFs holding the logo and the photos.

#include "main/my_app.h"
#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "screens/clock/home_screen.h"
#include "screens/company/categoria_editor_sheet.h"
#include "screens/company/editar_empresa_screen.h"
#include "screens/company/gestion_categorias_screen.h"
#include "screens/company/gestion_empresa_screen.h"
#include "screens/company/record_cleanup_panel.h"
#include "screens/maps/mapa_selector_screen.h"
#include "screens/maps/mapa_ubicacion_admin_screen.h"
#include "screens/maps/mapa_ubicacion_trabajador_screen.h"
#include "screens/onboarding/auth_screen.h"
#include "screens/onboarding/crear_empresa_screen.h"
#include "screens/onboarding/welcome_screen.h"
#include "screens/onboarding/worker_company_search_screen.h"
#include "screens/onboarding/worker_login_screen.h"
#include "screens/records/gestion_registros_screen.h"
#include "screens/reports/pdf_preview_sheet.h"
#include "screens/reports/reporte_mensual_screen.h"
#include "screens/role_selection_screen.h"
#include "screens/workers/editar_trabajador_screen.h"
#include "screens/workers/gestion_trabajadores_screen.h"
#include "services/onboarding/verification_code_mailer.h"
#include "services/onboarding/workspace_data.h"
#include "services/payroll/scheduler_service.h"
#include "services/reports/email_service.h"
#include "session/auth_provider.h"
#include "session/home_screen_state.h"
#include "session/initial_screen.h"
#include "texts/app_texts.h"
#include "widgets/action_sheet.h"
#include "widgets/app_avatar.h"
#include "widgets/app_dialog.h"
#include "widgets/app_icon_button.h"
#include "widgets/app_text_field.h"
#include "widgets/brand_button.h"
#include "widgets/image_file_picker.h"
#include "widgets/map/map_view.h"
#include "widgets/network_image.h"
#include "widgets/state_chip.h"
#include "widgets/time_chip.h"
#include "widgets/toast_service.h"

#include "platform/accounts/embedded_account_service.h"
#include "platform/app_info/data_location.h"
#include "platform/clock/clock.h"
#include "platform/connectivity/fake_connectivity.h"
#include "platform/geolocation/module/qt_geolocation.h"
#include "platform/image_cache/module/network_image_cache.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/storage/local_file_storage.h"
#include "platform/store/database.h"
#include "platform/store/sqlite_document_store.h"
#include "providers/appearance_scope.h"
#include "providers/language_provider.h"
#include "providers/skin_provider.h"
#include "providers/theme_provider.h"

#include "support/async_test.h"
#include "support/position_replay.h"
#include "support/smtp_test_server.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QNmeaPositionInfoSource>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

using testsupport::waitUntil;

// Milliseconds that waitForTop and waitForChild wait at the longest. Raising it costs nothing on a
// good run, since both stop as soon as the widget is there.
constexpr int kPatience = 30000;

// A picture of one colour: the company logo is wide, the photos square, so
// each is known again in the PDFs by its proportions and its colour.
QString writeImage(const QString& path, QSize size, QColor color)
{
    // The format has no alpha channel, so the picture is one opaque colour from edge to edge. The
    // PDF check relies on that when it looks for a picture most of whose pixels have the expected
    // colour.
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

// Positions replayed from a recorded NMEA log of `fixes` (latitude,
// longitude), one a second.
QString writeNmea(const QString& path, const QList<std::pair<double, double>>& fixes)
{
    // Frames a sentence as NMEA asks: a dollar sign, the body, an asterisk, and the XOR of the
    // body's characters as two upper-case hex digits. A sum of 10 is written 0A. The sum covers
    // the body alone, without the dollar sign and the asterisk, and a reader drops a sentence
    // whose sum does not match.
    const auto sentence = [](const QString& body) {
        quint8 sum = 0;
        for (QChar c : body)
            sum ^= quint8(c.toLatin1());
        return QStringLiteral("$") + body + QStringLiteral("*")
               + QStringLiteral("%1").arg(sum, 2, 16, QLatin1Char('0')).toUpper() + QStringLiteral("\r\n");
    };
    // NMEA writes whole degrees and minutes in one number, without a sign. Latitude 36.1408
    // becomes 36 and 0.1408 * 60 = 8.448, so 3608.448; longitude -5.3536 with width 3 becomes
    // 00521.216. The zero padding matters, because the reader splits the number by position, and
    // the lost sign comes back as the letter S or W.
    const auto degrees = [](double value, int width) {
        const double a = std::abs(value);
        const int d = int(a);
        return QStringLiteral("%1%2")
            .arg(d, width, 10, QLatin1Char('0'))
            .arg((a - d) * 60, 6, 'f', 3, QLatin1Char('0'));
    };
    // The file is flushed and closed when f leaves scope at the return, so the log is complete on
    // disk before a position source opens it.
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    int second = 0;
    for (const auto& [lat, lon] : fixes) {
        const QString time = QStringLiteral("1200%1.00").arg(second++, 2, 10, QLatin1Char('0'));
        const QString ns = lat >= 0 ? QStringLiteral("N") : QStringLiteral("S");
        const QString ew = lon >= 0 ? QStringLiteral("E") : QStringLiteral("W");
        f.write(sentence(QStringLiteral("GPGGA,%1,%2,%3,%4,%5,1,08,1.2,12.0,M,47.0,M,,")
                             .arg(time, degrees(lat, 2), ns, degrees(lon, 3), ew))
                    .toLatin1());
        // The same fix is written a second time because the two sentences carry different things:
        // GGA has the fix quality and the dilution of precision, RMC the date and the A that marks
        // the fix as valid. 100326 is day, month and year, the same day as kDay.
        f.write(sentence(QStringLiteral("GPRMC,%1,A,%2,%3,%4,%5,0.0,0.0,100326,,,A")
                             .arg(time, degrees(lat, 2), ns, degrees(lon, 3), ew))
                    .toLatin1());
    }
    return path;
}

// Stands in for the machine the program runs on: preferences, database, accounts, file storage,
// image cache, clock, network and position source, each registered through a ScopedService member
// that is held from SetUp to TearDown. The test parameter is the language code, and lang serves
// both to switch the program and to look up the texts the test expects. The helpers below drive
// the screens by waiting on conditions, because most steps finish in coroutines or posted events
// after the click has returned.
class WholeRoadTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        // The accounts, the stored files and the image cache are all written below this folder, so
        // nothing can go on without it.
        ASSERT_TRUE(data.isValid());
        previousDataDir = qgetenv("KALVENTO_DATA_DIR");
        // Must come before the first call to dataFilePath or pickedImagesFolder below, so that
        // their paths fall inside the temporary folder. TearDown puts the former value back.
        qputenv("KALVENTO_DATA_DIR", data.path().toUtf8());
        lang = QString::fromLatin1(GetParam());
        // The sign-in state is static and would pass from the Spanish run to the Arabic one when
        // both run in the same process.
        AuthProvider::resetForTesting();

        scopedPrefs = std::make_unique<platform::ScopedService<platform::PreferencesStore>>(prefs);
        language = std::make_unique<LanguageProvider>(nullptr, prefs.get());
        theme = std::make_unique<ThemeProvider>(nullptr, prefs.get());
        skin = std::make_unique<SkinProvider>(nullptr, prefs.get());
        // Fixes what the theme hears from the system, so the run does not depend on whether the
        // machine is set to dark.
        theme->setSystemPrefersDark(false);
        scope = std::make_unique<AppearanceScope>(*language, *theme, *skin);
        // Runs the language change to its end before any screen is built. The test finds buttons
        // by their exact text in lang, so a screen built in another language would leave answer()
        // waiting in vain.
        testsupport::run(language->cambiarIdioma(lang));

        db = cloud::Database::openInMemory();
        scopedDb = std::make_unique<platform::ScopedService<cloud::Database>>(db);
        platform::EmbeddedAccountService::Options o;
        o.filePath = data.filePath(QStringLiteral("accounts.json"));
        // The test creates its account with an e-mail and a password and signs in with the same
        // pair again after the workers' shifts, so password accounts have to be on.
        o.passwordAccounts = true;
        accounts = std::make_shared<platform::EmbeddedAccountService>(o);
        scopedAccounts = std::make_unique<platform::ScopedService<platform::AccountService>>(accounts);
        storage = std::make_shared<platform::LocalFileStorage>(platform::dataFilePath(QStringLiteral("storage")));
        scopedStorage = std::make_unique<platform::ScopedService<platform::FileStorage>>(storage);
        platform::ImageCacheSettings images;
        images.folder = platform::dataFilePath(QStringLiteral("image_cache"));
        // The two places local pictures come from: the storage folder, where the saved logo and
        // photos lie under file addresses, and the folder of working copies just picked. Both are
        // created below before the cache is built with these settings.
        images.localFolders = {platform::dataFilePath(QStringLiteral("storage")), platform::pickedImagesFolder()};
        QDir().mkpath(images.localFolders.first());
        QDir().mkpath(images.localFolders.last());
        cache = std::make_shared<platform::NetworkImageCache>(images);
        scopedCache = std::make_unique<platform::ScopedService<platform::ImageCache>>(cache);
        // Stands still at 08:00 UTC until setNow moves it, so the hours of the shifts and the day
        // of the month's close do not depend on when the test runs.
        clock = std::make_shared<platform::ManualClock>(QDateTime(kDay, QTime(8, 0), QTimeZone::utc()));
        scopedClock = std::make_unique<platform::ScopedService<platform::Clock>>(clock);
        scopedNet = std::make_unique<platform::ScopedService<platform::Connectivity>>(net);
        // The device starts inside the future zone, since the owner later centres the zone on the
        // device's own position.
        useReplay(kInside);

        // The account's e-mail is not verified on this machine: no mail for codes.
        VerificationCodeMailer::Dependencies noMail;
        // The settings come back with nothing filled in, which brings sign-up to the message that
        // mail is not configured; the test expects that text on the verification panel.
        noMail.mailSettings = []() -> QCoro::Task<platform::SmtpSettings> { co_return platform::SmtpSettings{}; };
        VerificationCodeMailer::setDefaultDependencies(noMail);

        // What the person picks in the file dialogs.
        logo = writeImage(files.filePath(QStringLiteral("logo.png")), {300, 120}, kLogoColor);
        photos = {writeImage(files.filePath(QStringLiteral("ana.png")), {160, 160}, kPhotoColors[0]),
                  writeImage(files.filePath(QStringLiteral("luis.png")), {160, 160}, kPhotoColors[1])};
        // Both pickers take the place of a file dialog, which would block the test. They capture
        // this and read logo and nextPhoto at the moment of the pick, so the test sets nextPhoto
        // before each click, and TearDown has to remove them before the fixture goes.
        EditarEmpresaScreen::setLogoPicker([this](QWidget*) { return logo; });
        ImageFilePicker::setPicker([this](QWidget*, const QString&) { return nextPhoto; });

        window = std::make_unique<QWidget>();
        // The layout belongs to the window, and the navigator works on it through a plain pointer,
        // so the navigator has to be destroyed before the window.
        pages = new QStackedLayout(window.get());
        pages->setContentsMargins(0, 0, 0, 0);
        navigator = std::make_unique<Navigator>(pages, window.get());
        window->resize(1080, 820);
        window->show();
    }

    void TearDown() override
    {
        // The screens go before the services they use. The navigator comes first because it points
        // into the window's layout, then the window with its pages.
        navigator.reset();
        window.reset();
        // Widgets released with deleteLater wait for an event loop that no longer turns here.
        // Delivering their deletion now, with a null receiver meaning every object, lets them go
        // while the services are still registered.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ImageFilePicker::setPicker({});
        EditarEmpresaScreen::setLogoPicker({});
        VerificationCodeMailer::setDefaultDependencies({});
        // The registrations are withdrawn in the reverse of the order in which SetUp made them.
        scopedGeo.reset();
        scopedNet.reset();
        scopedClock.reset();
        scopedCache.reset();
        scopedStorage.reset();
        scopedAccounts.reset();
        scopedDb.reset();
        scope.reset();
        scopedPrefs.reset();
        AuthProvider::resetForTesting();
        // The layout direction belongs to the whole application, so the right-to-left setting of
        // Arabic must not reach a test that runs afterwards.
        qApp->setLayoutDirection(Qt::LeftToRight);
        qputenv("KALVENTO_DATA_DIR", previousDataDir);
    }

    // The device's positions from now on: a replayed log at `where`.
    void useReplay(std::pair<double, double> where)
    {
        // Ten minutes of fixes: a replay that ran dry before a slow machine
        // reached the clock-out would leave that event without a position.
        const QList<std::pair<double, double>> fixes(600, where);
        // A new number for each call gives each replay its own file, so a log that an earlier
        // source may still have open is not written over.
        const QString log = writeNmea(files.filePath(QStringLiteral("replay_%1.nmea").arg(++replays)), fixes);
        // Assigning straight over the member would build the new registration first and destroy
        // the old one after it. Resetting first keeps the two from overlapping.
        scopedGeo.reset();
        geo = std::make_shared<platform::QtGeolocation>(
            [log](QObject* parent) -> QGeoPositionInfoSource* {
                auto* source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, parent);
                // The file is a child of the source and the source a child of parent, so Qt
                // deletes them together. The log's path is captured by copy because the function
                // runs after useReplay's local variables may be gone.
                auto* device = new QFile(log, source);
                device->open(QIODevice::ReadOnly);
                source->setDevice(device);
                // Qt works out a position's accuracy from this range error and the dilution of
                // precision in the GGA sentences, here 1.2. Without it the replayed positions
                // would carry no accuracy.
                source->setUserEquivalentRangeError(5.0);
                return source;
            },
            platform::PositionSource::nmea);
        scopedGeo = std::make_unique<platform::ScopedService<platform::Geolocation>>(geo);
    }

    // Waits until the top page is of class T and returns it, or null when the time runs out, which
    // callers catch with an ASSERT. The match is by class alone: a page of that class already on
    // top is returned at once, so after a step that stays on the same class the caller must also
    // wait for the page's contents.
    template <class T> T* waitForTop(int ms = kPatience)
    {
        T* found = nullptr;
        (void)waitUntil([&] { return (found = qobject_cast<T*>(navigator->topPage())) != nullptr; }, ms);
        return found;
    }
    // The search goes through all descendants, and the wait ends early when the child found is
    // also visible. It is repeated at each try because pages build their widgets late or replace
    // them. The pointer stays owned by its parent and is good until the page rebuilds.
    template <class T> T* waitForChild(QWidget* root, const QString& name = {}, int ms = kPatience)
    {
        T* found = nullptr;
        (void)waitUntil([&] { return (found = root->findChild<T*>(name)) != nullptr && found->isVisible(); }, ms);
        return found;
    }
    // Answers the dialog on screen with the action reading `text`.
    bool answer(const QString& text)
    {
        // Looks through the visible dialogs and action sheets until one has a button whose text
        // matches exactly. Hidden ones are skipped, since a dialog just closed may still be among
        // the window's children. The click comes after the wait, not inside it, so the search is
        // over before the button's handler opens another dialog. False means that no such button
        // came up in time.
        QPushButton* button = nullptr;
        const bool shown = waitUntil([&] {
            for (AppDialog* d : window->findChildren<AppDialog*>()) {
                if (!d->isVisible())
                    continue;
                for (QPushButton* b : d->actionButtons())
                    if (b->text() == text)
                        button = b;
            }
            for (ActionSheet* d : window->findChildren<ActionSheet*>()) {
                if (!d->isVisible())
                    continue;
                for (QPushButton* b : d->actionButtons())
                    if (b->text() == text)
                        button = b;
            }
            return button != nullptr;
        });
        if (!shown)
            return false;
        button->click();
        return true;
    }
    // Whether a NetworkImage named `name` under `root` shows its picture.
    static bool showsImage(QWidget* root, const QString& name)
    {
        // A missing image, one still loading and one that failed all give false, so the function
        // can be polled from before the picture exists.
        auto* image = root->findChild<NetworkImage*>(name);
        return image && image->state() == NetworkImage::State::Loaded && !image->pixmap().isNull();
    }
    // The texts a person sees under `root`.
    static QStringList visibleTexts(QWidget* root)
    {
        // Visibility is judged relative to root, not to the screen, so a label counts even if
        // something above root is hidden, but not if a widget between it and root is.
        QStringList out;
        for (auto* l : root->findChildren<QLabel*>())
            if (l->isVisibleTo(root) && !l->text().isEmpty())
                out << l->text();
        return out;
    }

    // The one day of the story: the clock starts on it, both shifts fall on it and the replayed
    // RMC sentences carry it. The close then falls in the following month.
    static inline const QDate kDay{2026, 3, 10};
    static constexpr std::pair<double, double> kInside{36.1408, -5.3536};
    // 36.5000 - 36.1408 is 0.3592 degrees, which at about 111 km a degree is nearly 40 km, far
    // beyond the zone's radius of 1 km.
    static constexpr std::pair<double, double> kOutside{36.5000, -5.3536};  // 40 km north
    // The three colours must stay far apart for the PDF check, which accepts a summed channel
    // difference below 40. The logo differs from the photos by 352 and 320, and the photos from
    // each other by 448.
    static const inline QColor kLogoColor{0xD0, 0x20, 0xC0};
    static const inline QColor kPhotoColors[2] = {QColor(0x10, 0xB0, 0xD0), QColor(0xF0, 0x90, 0x10)};

    // Two folders, so that the person's own pictures and the replay logs stay apart from what the
    // program writes. Declared first, they are destroyed last, after the members that may still
    // hold files in them.
    QTemporaryDir data;
    QTemporaryDir files;
    QByteArray previousDataDir;
    QString lang;
    QString logo;
    QStringList photos;
    // What the photo picker returns next; the test changes it before each worker's pick.
    QString nextPhoto;
    int replays = 0;
    std::shared_ptr<platform::MemoryPreferencesStore> prefs = std::make_shared<platform::MemoryPreferencesStore>();
    std::unique_ptr<platform::ScopedService<platform::PreferencesStore>> scopedPrefs;
    std::unique_ptr<LanguageProvider> language;
    std::unique_ptr<ThemeProvider> theme;
    std::unique_ptr<SkinProvider> skin;
    std::unique_ptr<AppearanceScope> scope;
    std::shared_ptr<cloud::Database> db;
    std::unique_ptr<platform::ScopedService<cloud::Database>> scopedDb;
    std::shared_ptr<platform::EmbeddedAccountService> accounts;
    std::unique_ptr<platform::ScopedService<platform::AccountService>> scopedAccounts;
    std::shared_ptr<platform::LocalFileStorage> storage;
    std::unique_ptr<platform::ScopedService<platform::FileStorage>> scopedStorage;
    std::shared_ptr<platform::NetworkImageCache> cache;
    std::unique_ptr<platform::ScopedService<platform::ImageCache>> scopedCache;
    std::shared_ptr<platform::ManualClock> clock;
    std::unique_ptr<platform::ScopedService<platform::Clock>> scopedClock;
    std::shared_ptr<platform::FakeConnectivity> net = std::make_shared<platform::FakeConnectivity>();
    std::unique_ptr<platform::ScopedService<platform::Connectivity>> scopedNet;
    std::shared_ptr<platform::QtGeolocation> geo;
    std::unique_ptr<platform::ScopedService<platform::Geolocation>> scopedGeo;
    std::unique_ptr<QWidget> window;
    QStackedLayout* pages = nullptr;
    std::unique_ptr<Navigator> navigator;
};

// One long walk in which each stage builds on what the earlier ones stored. The access code read
// here lets the workers in, their shifts become the records under review, the reviewed records
// fill the reports, and the deletion at the end is measured against all of it. Where it can, the
// test reads a result from the database as well as from the screen, so a page that merely looks
// right does not pass.
TEST_P(WholeRoadTest, FromANewAccountToTheMonthsCloseByMail)
{
    // ---- A new account and its company.
    navigator->replaceAll(InitialScreens::build(chooseInitialScreen()));
    auto* roles = waitForTop<RoleSelectionScreen>();
    ASSERT_NE(roles, nullptr);
    roles->adminButton()->click();
    auto* auth = waitForTop<AuthScreen>();
    ASSERT_NE(auth, nullptr);
    auth->emailField()->setText(QStringLiteral("duena@example.com"));
    auth->passwordField()->setText(QStringLiteral("una clave larga"));
    auth->createAccountButton()->click();
    ASSERT_TRUE(waitUntil([&] { return auth->verificationPanel()->isVisible(); }));
    EXPECT_EQ(auth->verificationMessage()->text(), AppTexts::correoNoConfigurado(lang));
    auth->laterButton()->click();

    auto* crear = waitForTop<CrearEmpresaScreen>();
    ASSERT_NE(crear, nullptr);
    crear->nombreField()->setText(QStringLiteral("Talleres Norte"));
    crear->emailField()->setText(QStringLiteral("duena@example.com"));
    crear->createButton()->click();
    QLabel* code = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (code = window->findChild<QLabel*>("codigoAcceso")) && code->isVisible(); }));
    // Copied out of the label before the dialog is answered, because the label goes with the
    // dialog and the workers later find the company by this code.
    const QString accessCode = code->text();
    ASSERT_FALSE(accessCode.isEmpty());
    ASSERT_TRUE(answer(AppTexts::entendido(lang)));

    auto* welcome = waitForTop<WelcomeScreen>();
    ASSERT_NE(welcome, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !welcome->data().cargando() && welcome->data().empresas().size() == 1; }));
    EXPECT_TRUE(visibleTexts(welcome).contains(QStringLiteral("Talleres Norte")));
    // The key of most checks that follow: document paths are built from it, and after the deletion
    // the store and the data folder are searched for it.
    const QString empresaId = welcome->data().empresas().first().id;

    // ---- The company's settings: its zone where the device stands, the
    // automatic close, and its logo.
    const auto openHub = [&]() -> GestionEmpresaScreen* {
        // Waits for the workspace to finish loading before looking for the button. The lambda
        // serves again after each return to the workspace and after the second sign-in; null means
        // that one of the steps did not come up in time.
        auto* w = waitForTop<WelcomeScreen>();
        if (!w || !waitUntil([&] { return !w->data().cargando(); }))
            return nullptr;
        QPushButton* gestion = waitForChild<QPushButton>(w, QStringLiteral("gestionEmpresaButton"));
        if (!gestion)
            return nullptr;
        gestion->click();
        auto* hub = waitForTop<GestionEmpresaScreen>();
        if (hub)
            (void)waitUntil([&] { return hub->permissionsLoaded(); });
        return hub;
    };
    // Tabs are found by object name, so the id settings leads to the button tab_settings.
    const auto openTab = [&](GestionEmpresaScreen* hub, const char* id) {
        auto* tab = waitForChild<QAbstractButton>(hub, QStringLiteral("tab_") + QLatin1String(id));
        if (tab)
            tab->click();
        return tab != nullptr;
    };
    GestionEmpresaScreen* hub = openHub();
    ASSERT_NE(hub, nullptr);
    ASSERT_TRUE(openTab(hub, "settings"));
    EditarEmpresaScreen* settings = nullptr;
    // The tab's contents appear after the click and then load the company, so the search is
    // repeated and the form page awaited before any field or button is used.
    ASSERT_TRUE(waitUntil([&] {
        settings = hub->findChild<EditarEmpresaScreen*>();
        return settings && settings->page() == EditarEmpresaScreen::Page::form;
    }));

    settings->findChild<QAbstractButton*>("zonaButton")->click();
    auto* zona = waitForTop<MapaSelectorScreen>();
    ASSERT_NE(zona, nullptr);
    testsupport::run(zona->cargado());
    zona->botonUbicacion()->click();
    // Waits for the replayed position to become the centre and for the saving it sets off to
    // finish. The tolerance of 1e-4 degrees is about 11 m of latitude.
    ASSERT_TRUE(waitUntil([&] {
        return std::abs(zona->centro().latitud - kInside.first) < 1e-4 && zona->guardadosEnCurso() == 0;
    })) << zona->centro().latitud;
    zona->campoNombre()->setText(QStringLiteral("Obrador"));
    zona->campoRadio()->setText(QStringLiteral("1"));
    // The map page has no save step here: the edits to name and radius are stored by themselves.
    // Closing waits until no save is running and none is left to do.
    ASSERT_TRUE(waitUntil([&] { return zona->guardadosEnCurso() == 0 && !zona->sinGuardar(); }));
    QTest::mouseClick(zona->botonCerrar(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return navigator->topPage() == hub; }));
    // Read from the document itself, so the check does not rest on what either screen still holds
    // in memory.
    const QVariantMap stored = testsupport::run(db->doc(QStringLiteral("empresas/") + empresaId).get()).data();
    EXPECT_NEAR(stored.value("latitud_centro").toDouble(), kInside.first, 1e-4);
    EXPECT_DOUBLE_EQ(stored.value("radio_km").toDouble(), 1.0);

    // The form loads again after the zone page closes, so the switch is looked up and clicked once
    // the form is back.
    ASSERT_TRUE(waitUntil([&] { return settings->page() == EditarEmpresaScreen::Page::form; }));
    auto* autoSwitch = settings->findChild<QCheckBox*>("autoSwitch");
    ASSERT_NE(autoSwitch, nullptr);
    autoSwitch->click();
    // The switch is stored as soon as it is clicked, well before the form's own save button is
    // used.
    ASSERT_TRUE(waitUntil([&] {
        return testsupport::run(db->doc(QStringLiteral("empresas/") + empresaId).get())
            .data()
            .value("payrollCycle")
            .toMap()
            .value("enabled")
            .toBool();
    }));

    // The click calls the logo picker installed in SetUp, which returns the wide test picture, and
    // the preview sheet then asks whether to use it.
    settings->findChild<QAbstractButton*>("tileLight")->click();
    QWidget* logoSheet = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (logoSheet = window->findChild<QWidget*>(QStringLiteral("logoPreviewSheet"))); }));
    logoSheet->findChild<QPushButton*>(QStringLiteral("usarEsta"))->click();
    QWidget* lightSlot = settings->findChild<QWidget*>("logoLight");
    ASSERT_NE(lightSlot, nullptr);
    ASSERT_TRUE(waitUntil([&] { return settings->logoShows(false) == EditarEmpresaScreen::LogoShows::logo; }))
        << "the picked logo shows before it is saved";
    // Its working copy lies in the program's data folder, not the user's.
    const QDir working(platform::pickedImagesFolder());
    EXPECT_TRUE(working.absolutePath().startsWith(QDir(data.path()).absolutePath() + QLatin1Char('/')))
        << working.absolutePath().toStdString();
    // Exactly one file, the logo just picked. The same count drops to none after the save, which
    // shows that the working copy was temporary.
    EXPECT_EQ(working.entryList(QDir::Files).size(), 1);
    // The switch still reads on: the form's reload after the zone does not
    // turn it back, nor does the full save below.
    EXPECT_TRUE(autoSwitch->isChecked());
    settings->findChild<QAbstractButton*>("saveButton")->click();
    // A full save keeps the hub on its tab; its back arrow returns to the
    // workspace, whose card shows the logo.
    ASSERT_TRUE(waitUntil([&] {
        return !testsupport::run(db->doc(QStringLiteral("empresas/") + empresaId).get())
                    .data()
                    .value("logoLightUrl")
                    .toString()
                    .isEmpty();
    }));
    // The save ends by dropping the working copy.
    EXPECT_TRUE(waitUntil([&] { return working.entryList(QDir::Files).isEmpty(); }))
        << "the working copy went up and away";
    EXPECT_EQ(navigator->topPage(), hub);
    hub->goBack();
    welcome = waitForTop<WelcomeScreen>();
    ASSERT_NE(welcome, nullptr);
    const QString logoUrl = testsupport::run(db->doc(QStringLiteral("empresas/") + empresaId).get())
                                .data()
                                .value("logoLightUrl")
                                .toString();
    EXPECT_TRUE(logoUrl.startsWith(QStringLiteral("file://")) && logoUrl.contains(QStringLiteral("?v=")))
        << logoUrl.toStdString();
    ASSERT_TRUE(waitUntil([&] { return !welcome->data().cargando(); }));
    EXPECT_TRUE(waitUntil([&] { return showsImage(welcome, QStringLiteral("empresaLogo")); }));

    // The stored logo in the settings' slot.
    hub = openHub();
    ASSERT_NE(hub, nullptr);
    ASSERT_TRUE(openTab(hub, "settings"));
    // The hub and its form have been opened anew and the working copy is gone, so the slot now has
    // to load the logo from its stored address.
    ASSERT_TRUE(waitUntil([&] {
        settings = hub->findChild<EditarEmpresaScreen*>();
        return settings && settings->page() == EditarEmpresaScreen::Page::form;
    }));
    lightSlot = settings->findChild<QWidget*>("logoLight");
    EXPECT_TRUE(waitUntil([&] { return settings->logoShows(false) == EditarEmpresaScreen::LogoShows::logo; }))
        << "the stored logo shows in its slot";

    // ---- A category, then two workers with their PINs and photos.
    ASSERT_TRUE(openTab(hub, "categories"));
    GestionCategoriasScreen* categorias = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        categorias = hub->findChild<GestionCategoriasScreen*>();
        return categorias && categorias->loaded() && categorias->puedeGestionar();
    }));
    QPushButton* firstCategory = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto* b : categorias->findChildren<QPushButton*>())
            if (b->isVisible() && b->text() == AppTexts::crearPrimeraCategoria(lang))
                firstCategory = b;
        return firstCategory != nullptr;
    }));
    firstCategory->click();
    CategoriaEditorSheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = window->findChild<CategoriaEditorSheet*>()) && sheet->isVisible(); }));
    sheet->nameField()->setText(QStringLiteral("Taller"));
    sheet->findChild<QPushButton*>("save")->click();
    // The category has to be in the list before the worker editor opens, because the editor's
    // combo box is expected to offer it.
    ASSERT_TRUE(waitUntil([&] { return categorias->shownIds().size() == 1; }));

    ASSERT_TRUE(openTab(hub, "workers"));
    GestionTrabajadoresScreen* lista = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (lista = hub->findChild<GestionTrabajadoresScreen*>()) != nullptr; }));
    QPushButton* addFirst = waitForChild<QPushButton>(lista, QStringLiteral("emptyAddButton"));
    ASSERT_NE(addFirst, nullptr);
    addFirst->click();
    // These names and PINs are typed again in shifts below, where the workers sign in with them;
    // the two tables must agree.
    const struct {
        QString nombre;
        QString pin;
    } workers[] = {{QStringLiteral("Ana Ruiz"), QStringLiteral("1234")},
                   {QStringLiteral("Luis Gil"), QStringLiteral("5678")}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(workers[i].nombre.toStdString());
        auto* editor = waitForTop<EditarTrabajadorScreen>();
        ASSERT_NE(editor, nullptr);
        // The second one starts on the emptied form.
        ASSERT_TRUE(waitUntil([&] {
            return !editor->cargando() && editor->categoriaCombo()->count() > 1
                   && editor->nombreField()->text().isEmpty() && editor->saveButton()->isEnabled();
        }));
        editor->nombreField()->setText(workers[i].nombre);
        // Index 0 is there before any category is, hence the wait above for a count greater than
        // 1; the category just created is at index 1.
        editor->categoriaCombo()->setCurrentIndex(1);
        // Qt sends activated when a person chooses an entry, not when code sets the index, so the
        // signal is sent by hand for the editor's handler to run. The workers' list at sign-in
        // needs the same.
        emit editor->categoriaCombo()->activated(1);
        editor->pinField()->setText(workers[i].pin);
        editor->pinConfirmField()->setText(workers[i].pin);
        // Set before the click, since the picker reads it when the gallery option is chosen.
        nextPhoto = photos[i];
        editor->findChild<QPushButton*>("photoButton")->click();
        ASSERT_TRUE(answer(AppTexts::elegirGaleria(lang)));
        // The picked photo shows in the header's avatar at once.
        ASSERT_TRUE(waitUntil([&] { return editor->findChild<AppAvatar*>("headerAvatar")->hasImage(); }));
        editor->saveButton()->click();
        // "Another one?": yes after the first, no after the second.
        ASSERT_TRUE(answer(i == 0 ? AppTexts::si(lang) : AppTexts::no(lang)))
            << (ToastService::current() ? ToastService::current()->message().toStdString() : std::string("no toast"));
    }
    // "No" keeps the owner in the hub; its back arrow returns to the
    // workspace, which reads its companies again.
    ASSERT_TRUE(waitUntil([&] { return navigator->topPage() == hub; }));
    hub->goBack();
    welcome = waitForTop<WelcomeScreen>();
    ASSERT_NE(welcome, nullptr);
    hub = openHub();
    ASSERT_NE(hub, nullptr);
    ASSERT_TRUE(waitUntil([&] { return (lista = hub->findChild<GestionTrabajadoresScreen*>()) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return lista->shown().size() == 2; }));
    // Kept to the end of the test, where files lying in a folder named after a worker's id count
    // as the company's.
    QStringList ids;
    for (const TrabajadorModel& t : lista->shown()) {
        ids << t.id;
        EXPECT_TRUE(t.tieneFoto()) << t.nombre.toStdString();
    }
    // Each row's avatar shows the worker's photo, not his initials.
    ASSERT_TRUE(waitUntil([&] {
        const auto avatars = lista->findChildren<AppAvatar*>("workerAvatar");
        return avatars.size() == 2
               && std::all_of(avatars.begin(), avatars.end(), [](AppAvatar* a) { return a->hasImage(); });
    }));
    // The editor shows the stored photo in its header.
    auto* rows = lista->findChild<QListWidget*>("workerList");
    ASSERT_NE(rows, nullptr);
    // The signal is sent by hand in place of a mouse click on the first row.
    emit rows->itemClicked(rows->item(0));
    auto* editor = waitForTop<EditarTrabajadorScreen>();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(waitUntil([&] { return editor->findChild<AppAvatar*>("headerAvatar")->hasImage(); }))
        << "the stored photo in the editor's header";
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return navigator->topPage() == hub; }));

    // ---- Signed out, the workers clock at the shared device: Ana inside
    // the zone, Luis 40 km away.
    navigator->pop();
    welcome = waitForTop<WelcomeScreen>();
    ASSERT_NE(welcome, nullptr);
    waitForChild<QPushButton>(welcome, QStringLiteral("logoutChip"))->click();
    ASSERT_TRUE(answer(AppTexts::cerrar(lang)));
    ASSERT_NE(waitForTop<RoleSelectionScreen>(), nullptr);

    const auto utc = [](int hour, int minute = 0) { return QDateTime(kDay, QTime(hour, minute), QTimeZone::utc()); };
    // The screens show the machine's local time while the clock is set in UTC, so the expected
    // text is converted first. At one hour ahead of UTC, an exit at 13:00 UTC is expected as
    // 14:00.
    const auto hhmm = [](const QDateTime& t) { return t.toLocalTime().toString(QStringLiteral("HH:mm")); };
    // The shifts follow one another without overlap, 9 to 13 and then 14 to 18, so the one shared
    // clock moves forward through both.
    const struct {
        QString nombre;
        QString pin;
        std::pair<double, double> where;
        QDateTime in;
        QDateTime out;
        bool inside;
    } shifts[] = {
        {QStringLiteral("Ana Ruiz"), QStringLiteral("1234"), kInside, utc(9), utc(13), true},
        {QStringLiteral("Luis Gil"), QStringLiteral("5678"), kOutside, utc(14), utc(18), false},
    };
    for (const auto& s : shifts) {
        SCOPED_TRACE(s.nombre.toStdString());
        // The position source is replaced before the worker signs in, so the home screen starts
        // with this worker's place.
        useReplay(s.where);
        auto* role = waitForTop<RoleSelectionScreen>();
        ASSERT_NE(role, nullptr);
        role->workerButton()->click();
        auto* search = waitForTop<WorkerCompanySearchScreen>();
        ASSERT_NE(search, nullptr);
        search->searchField()->setText(accessCode);
        // Setting the text does not press Enter, so the search is started by sending the signal.
        emit search->searchField()->returnPressed();
        auto* login = waitForTop<WorkerLoginScreen>();
        ASSERT_NE(login, nullptr);
        testsupport::run(login->loaded());
        // The company's logo, and each worker with his photo.
        EXPECT_TRUE(waitUntil([&] { return showsImage(login, QStringLiteral("empresaLogo")); }));
        QComboBox* list = login->workerList();
        ASSERT_EQ(list->count(), 2);
        // Matched by its beginning, so an entry may carry more text after the worker's name.
        const int at = list->findText(s.nombre, Qt::MatchStartsWith);
        ASSERT_GE(at, 0);
        // The picture the list would show without a photo, drawn at the same 28 px and the same
        // pixel ratio as the screen. With another size or ratio the two images would differ for
        // that reason alone and the check would prove nothing.
        const QImage initials = AppAvatar::portrait(s.nombre, {}, 28, login->devicePixelRatioF()).toImage();
        EXPECT_TRUE(waitUntil([&] { return list->itemIcon(at).pixmap(28, 28).toImage() != initials; }))
            << "the worker's photo in place of his initials";
        list->setCurrentIndex(at);
        emit list->activated(at);
        login->pinField()->setText(s.pin);
        login->mainButton()->click();
        auto* home = waitForTop<HomeScreen>();
        ASSERT_NE(home, nullptr);
        ASSERT_TRUE(waitUntil([&] { return home->state().empresaNombre() == QStringLiteral("Talleres Norte"); }));
        // The badge weighs the replayed position against the centre and the 1 km radius saved on
        // the map page earlier.
        const QString zoneState = s.inside ? AppTexts::enZona(lang) : AppTexts::fueraDeZona(lang);
        EXPECT_TRUE(waitUntil([&] { return home->zoneBadge()->text() == zoneState; }))
            << home->zoneBadge()->text().toStdString();

        // First the entry, then the exit. The clock is moved before the click so that the event
        // takes the shift's hour.
        for (bool salida : {false, true}) {
            clock->setNow(salida ? s.out : s.in);
            // The buttons take no tap for a moment after an event.
            ASSERT_TRUE(waitUntil([&] { return home->state().aceptaToques(); }));
            (salida ? home->finishButton() : home->startButton())->click();
            if (!s.inside) {
                // Outside the zone the person is asked, twice, and goes on.
                ASSERT_TRUE(answer(salida ? AppTexts::finalizarFueraZona(lang) : AppTexts::iniciarFueraZona(lang)));
                ASSERT_TRUE(answer(AppTexts::continuar(lang)));
            }
            // After the entry, salida is false and an active record must exist; after the exit,
            // salida is true and there must be none. One comparison covers both, and it also holds
            // back the next step until the event is stored.
            ASSERT_TRUE(waitUntil([&] { return home->state().registroActivo().has_value() != salida; }));
        }
        EXPECT_EQ(home->chip(1)->value(), hhmm(s.out)) << "the exit's time on the card";
        home->findChild<QAbstractButton*>(QStringLiteral("logout"))->click();
        ASSERT_TRUE(answer(AppTexts::cerrarSesionBoton(lang)));
        ASSERT_NE(waitForTop<RoleSelectionScreen>(), nullptr);
    }
    QString anaRecord, luisRecord;
    const cloud::QuerySnapshot records =
        testsupport::run(db->collection(QStringLiteral("empresas/") + empresaId + "/registros").get());
    // Sorts the two records by state instead of by worker: inside the zone a record is approved by
    // itself, outside it is not. If Luis's were approved as well, luisRecord would stay empty and
    // the check below would fail.
    for (const cloud::DocumentSnapshot& doc : records.docs())
        (doc.data().value("estado").toString() == QLatin1String("aprobado") ? anaRecord : luisRecord) = doc.id();
    ASSERT_FALSE(anaRecord.isEmpty());
    ASSERT_FALSE(luisRecord.isEmpty()) << "outside the zone the record waits for approval";

    // ---- The administrator signs in again and reviews the day.
    waitForTop<RoleSelectionScreen>()->adminButton()->click();
    auth = waitForTop<AuthScreen>();
    ASSERT_NE(auth, nullptr);
    auth->emailField()->setText(QStringLiteral("duena@example.com"));
    auth->passwordField()->setText(QStringLiteral("una clave larga"));
    auth->passwordSignInButton()->click();
    hub = openHub();
    ASSERT_NE(hub, nullptr);
    ASSERT_TRUE(openTab(hub, "records"));
    GestionRegistrosScreen* review = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (review = hub->findChild<GestionRegistrosScreen*>()) && review->cardCount() == 2; }));
    EXPECT_EQ(review->selectedDay(), kDay) << "the day of the program's clock";
    // Looks the card up at each call instead of keeping a pointer, since the list may build its
    // cards anew after a record changes.
    const auto card = [&](const QString& id) { return review->findChild<QWidget*>(QStringLiteral("registro_") + id); };
    // Reads the state from the database, so the waits below end when the change is stored and not
    // when the card is repainted.
    const auto stateOf = [&](const QString& id) {
        return testsupport::run(db->doc(QStringLiteral("empresas/%1/registros/%2").arg(empresaId, id)).get())
            .data()
            .value("estado")
            .toString();
    };
    // Picks `action` from a card's menu as a person does.
    const auto fromMenu = [&](const QString& id, const QString& action) {
        // The menu button has no text of its own to go by, so it is found by its accessible name
        // in the current language.
        AppIconButton* more = nullptr;
        for (auto* b : card(id)->findChildren<AppIconButton*>())
            if (b->accessibleName() == AppTexts::masAcciones(lang))
                more = b;
        if (!more)
            return false;
        bool picked = false;
        // The click that opens the menu does not return until the menu closes, so the choice has
        // to come from inside the menu's own event loop. The timer runs there, looking every 20 ms
        // for the open popup. Everything is captured by reference, which holds because the timer
        // is a local and stops before the lambda returns.
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* a : menu->actions())
                if (a->text() == action) {
                    picked = true;
                    // Stopped before the mouse click, because the action may run an event loop of
                    // its own in which the timer would fire again.
                    poll.stop();
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                    return;
                }
            // Not offered: the menu closes and the step fails, rather than
            // the menu waiting for a click forever.
            poll.stop();
            menu->close();
        });
        // Started before the click, since nothing after the click runs while the menu is open. The
        // stop that follows covers the case where no menu came up.
        poll.start();
        more->click();
        poll.stop();
        return picked;
    };

    ASSERT_TRUE(fromMenu(luisRecord, AppTexts::rechazar(lang)));
    AppTextField* motivo = nullptr;
    // Looks for a text field in a visible dialog. The dialog's button reads the same as the menu
    // action just chosen, but answer() searches dialogs and sheets alone, so the two are not
    // confused.
    ASSERT_TRUE(waitUntil([&] {
        for (AppDialog* d : window->findChildren<AppDialog*>())
            if (d->isVisible())
                motivo = d->findChild<AppTextField*>();
        return motivo != nullptr;
    }));
    motivo->setText(QStringLiteral("Fuera del obrador"));
    ASSERT_TRUE(answer(AppTexts::rechazar(lang)));
    ASSERT_TRUE(waitUntil([&] { return stateOf(luisRecord) == QLatin1String("rechazado"); }));
    // The card may be missing for a moment while the list is rebuilt, hence the null check before
    // it is read.
    ASSERT_TRUE(waitUntil([&] {
        return card(luisRecord) && card(luisRecord)->findChild<StateChip*>()
               && visibleTexts(card(luisRecord)).join(' ').contains(QStringLiteral("Fuera del obrador"));
    })) << "the reason on the card";
    // On second thought, approved.
    ASSERT_TRUE(fromMenu(luisRecord, AppTexts::aprobar(lang)));
    ASSERT_TRUE(waitUntil([&] { return stateOf(luisRecord) == QLatin1String("aprobado"); }));
    // Ana's exit corrected to 13:30.
    ASSERT_TRUE(fromMenu(anaRecord, AppTexts::editarRegistro(lang)));
    QList<AppTextField*> horas;
    // The edit dialog is known by its three text fields; the second one holds the exit.
    ASSERT_TRUE(waitUntil([&] {
        for (AppDialog* d : window->findChildren<AppDialog*>())
            if (d->isVisible())
                horas = d->findChildren<AppTextField*>();
        return horas.size() == 3;
    }));
    horas[1]->setText(QStringLiteral("13:30"));
    ASSERT_TRUE(answer(AppTexts::guardarCambios(lang)));
    // A correction gives the record a state of its own, editado instead of aprobado, and the
    // monthly report is expected to show that state too.
    ASSERT_TRUE(waitUntil([&] { return stateOf(anaRecord) == QLatin1String("editado"); }));
    ASSERT_TRUE(waitUntil([&] { return visibleTexts(card(anaRecord)).join(' ').contains(QStringLiteral("13:30")); }));

    // ---- "Ver mapa" of Luis's card: his day's positions, under whatever key
    // the clock wrote them.
    QAbstractButton* dayMap = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (dayMap = card(luisRecord)->findChild<QAbstractButton*>("verMapa")) != nullptr; }));
    dayMap->click();
    auto* adminMap = waitForTop<MapaUbicacionAdminScreen>();
    ASSERT_NE(adminMap, nullptr);
    testsupport::run(adminMap->cargado());
    // The two positions are those of Luis's entry and exit.
    EXPECT_EQ(adminMap->visibles().size(), 2);
    EXPECT_EQ(adminMap->resumen()->text(), AppTexts::ubicacionesEncontradas(lang, 2));
    EXPECT_EQ(adminMap->mapa()->markers().size(), 2);
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return navigator->topPage() == hub; }));

    // ---- Ana's monthly report from the worker list: her corrected shift,
    // and "Ver mapa" of its row on her own map with the record's points.
    ASSERT_TRUE(openTab(hub, "workers"));
    QPushButton* anaReport = nullptr;
    // Both workers have a card with a report button of the same name, so the button is taken from
    // the card whose name label reads Ana Ruiz.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* row : hub->findChildren<QWidget*>("workerCard")) {
            auto* name = row->findChild<QLabel*>("workerName");
            if (name && name->text() == QLatin1String("Ana Ruiz"))
                anaReport = row->findChild<QPushButton*>("reportButton");
        }
        return anaReport != nullptr;
    }));
    anaReport->click();
    auto* report = waitForTop<ReporteMensualScreen>();
    ASSERT_NE(report, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !report->isLoading() && report->isContentReady(); }));
    const QList<QWidget*> rowsShown = report->findChildren<QWidget*>("registroRow");
    ASSERT_EQ(rowsShown.size(), 1);
    EXPECT_TRUE(rowsShown.first()->findChild<QLabel*>("rowHoras")->text().contains(QStringLiteral("13:30")));
    EXPECT_EQ(rowsShown.first()->findChild<StateChip*>("rowEstado")->text(),
              ReporteMensualScreen::estadoLabel("editado", lang));
    auto* rowMap = rowsShown.first()->findChild<QPushButton*>("rowMapa");
    ASSERT_NE(rowMap, nullptr);
    EXPECT_EQ(rowMap->text(), AppTexts::verMapa(lang));
    rowMap->click();
    auto* ownMap = waitForTop<MapaUbicacionTrabajadorScreen>();
    ASSERT_NE(ownMap, nullptr);
    testsupport::run(ownMap->cargado());
    // The ids are compared in order: the entry first, then the exit, both ending in the record's
    // own id.
    QStringList points;
    for (const QVariantMap& p : ownMap->visibles())
        points << p.value("id").toString();
    EXPECT_EQ(points, (QStringList{"detalle-entrada-" + anaRecord, "detalle-salida-" + anaRecord}))
        << "the record's own entry and exit";
    // Two positions take their count form (the Arabic dual).
    EXPECT_EQ(ownMap->resumen()->text(), QStringLiteral("2 ") + AppTexts::ubicacionesRegistradasContadas(lang, 2));
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return navigator->topPage() == report; }));

    // Her PDF in the preview, with the company's logo.
    report->pdfButton()->click();
    PdfPreviewSheet* preview = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (preview = window->findChild<PdfPreviewSheet*>()) && preview->isVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return showsImage(preview, QStringLiteral("previewCompanyLogo")); }));
    preview->cancelButton()->click();
    // Waits until the sheet is gone and not just hidden, because findChild would still return a
    // hidden one.
    ASSERT_TRUE(waitUntil([&] { return window->findChild<PdfPreviewSheet*>() == nullptr; }));
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return navigator->topPage() == hub; }));

    // ---- The month closes on the administrator's device: the company's
    // report mailed to its address, a PDF for each worker.
    testsupport::SmtpTestServer server;
    ASSERT_TRUE(server.started());
    EmailService::Dependencies mail;
    mail.database = db;
    // The server is captured by reference. It is declared before the mailer and the scheduler, so
    // it outlives them. Its own certificate file is passed along so that the client accepts the
    // connection.
    mail.mailSettings = [&server]() -> QCoro::Task<platform::SmtpSettings> {
        platform::SmtpSettings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = server.port();
        s.account = server.user();
        s.password = server.password();
        s.caFile = server.caFile();
        s.timeoutSeconds = 15;
        co_return s;
    };
    auto mailer = std::make_shared<EmailService>(mail);
    SchedulerService::Dependencies closing;
    closing.database = db;
    // The lambda holds the mailer by shared pointer, so the mailer lives as long as the scheduler
    // may call it. The first argument, a map, is not needed here.
    closing.send = [mailer](QVariantMap, QString companyId, PayrollPeriod period) {
        return mailer->_enviarReporteEmpresaPorPeriodo(companyId, period);
    };
    SchedulerService scheduler(closing);
    // Before the close is due nothing goes; once it is, the month goes once.
    testsupport::run(scheduler._checkAndSendReport());
    EXPECT_TRUE(server.messages(0, 0).isEmpty());
    // March is over by then in any time zone: even twelve hours behind UTC it is 12:05 on 1 April.
    clock->setNow(QDateTime(QDate(2026, 4, 2), QTime(0, 5), QTimeZone::utc()));
    testsupport::run(scheduler._checkAndSendReport());
    const QList<QJsonObject> sent = server.messages(1);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().value("rcpt_tos").toArray().first().toString(), QStringLiteral("duena@example.com"));

    // Keyed by worker, so two PDFs for the same worker still count as one and the size check below
    // fails if the other worker has none.
    QMap<QString, QString> pdfs;  // worker name -> file
    QString summary;
    for (const QJsonValue& part : sent.first().value("attachments").toArray()) {
        const QString name = part.toObject().value("filename").toString();
        const QString path = part.toObject().value("path").toString();
        if (!name.endsWith(QLatin1String(".pdf")))
            continue;
        for (const QString& worker : {QStringLiteral("Ana Ruiz"), QStringLiteral("Luis Gil")})
            if (name.contains(worker))
                pdfs.insert(worker, path);
        if (name.startsWith(QLatin1String("Resumen_")))
            summary = path;
    }
    ASSERT_EQ(pdfs.size(), 2) << "both workers' PDFs";
    ASSERT_FALSE(summary.isEmpty());

    // What each PDF holds: its worker's name, the company's logo and his
    // photo, known by their colours.
    const auto imagesOf = [&](const QString& pdf) {
        // The extracted pictures are loaded into memory before the function returns, when this
        // folder and its files are removed.
        QTemporaryDir out;
        QProcess p;
        // pdfimages and pdftotext are external programs that must be on the search path. If one
        // cannot be started, waitForFinished returns false and the check right after it fails.
        p.start(QStringLiteral("pdfimages"), {QStringLiteral("-png"), pdf, out.filePath(QStringLiteral("img"))});
        EXPECT_TRUE(p.waitForFinished(30000));
        QList<QImage> images;
        for (const QString& f : QDir(out.path()).entryList({QStringLiteral("*.png")}, QDir::Files))
            images << QImage(out.filePath(f));
        return images;
    };
    // Samples every fourth pixel across and down and asks whether more than half are close to the
    // colour; a 300 by 120 picture gives 75 * 30 = 2250 samples, of which at least 1126 must
    // match. The share and the tolerance leave room for scaling and recompression in the PDF. An
    // empty picture gives no samples and does not count.
    const auto holds = [](const QList<QImage>& images, const QColor& color) {
        for (const QImage& image : images) {
            int near = 0, all = 0;
            for (int y = 0; y < image.height(); y += 4)
                for (int x = 0; x < image.width(); x += 4) {
                    const QColor c = image.pixelColor(x, y);
                    ++all;
                    // The comparison binds after the additions and before the assignment, so each
                    // pixel adds 1 or 0.
                    near += std::abs(c.red() - color.red()) + std::abs(c.green() - color.green())
                                + std::abs(c.blue() - color.blue())
                            < 40;
                }
            if (all > 0 && near * 2 > all)
                return true;
        }
        return false;
    };
    const auto textOf = [](const QString& pdf) {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        EXPECT_TRUE(p.waitForFinished(30000));
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    // The index ties each worker to the photo colour picked for him above, so a PDF carrying the
    // other worker's photo fails.
    for (int i = 0; i < 2; ++i) {
        const QString worker = i == 0 ? QStringLiteral("Ana Ruiz") : QStringLiteral("Luis Gil");
        SCOPED_TRACE(worker.toStdString());
        EXPECT_TRUE(textOf(pdfs.value(worker)).contains(worker));
        const QList<QImage> images = imagesOf(pdfs.value(worker));
        EXPECT_TRUE(holds(images, kLogoColor)) << "the company's logo";
        EXPECT_TRUE(holds(images, kPhotoColors[i])) << "his photo";
    }
    EXPECT_TRUE(holds(imagesOf(summary), kLogoColor)) << "the summary carries the logo too";
    const QString totals = textOf(summary);
    EXPECT_TRUE(totals.contains(QStringLiteral("Ana Ruiz")) && totals.contains(QStringLiteral("Luis Gil")));

    // The close is done: another pass sends nothing more.
    testsupport::run(scheduler._checkAndSendReport());
    EXPECT_EQ(server.messages(0, 0).size(), 1);

    // ---- The owner deletes the company from its settings. What is left is
    // read from the whole store and the whole data folder, not from the
    // deletion's own list of what it removes.
    auto* engine = dynamic_cast<cloud::SqliteDocumentStore*>(&db->backend());
    // Listing the whole store is a function of the SQLite engine behind the database, so the test
    // reaches for that class directly.
    ASSERT_NE(engine, nullptr);
    // A document counts if the company's id is a whole segment of its path or appears anywhere in
    // its data. The second part finds documents kept outside the company's own path that still
    // refer to it.
    const auto mentions = [&](const cloud::StoredDocument& doc) {
        return doc.path.split(QLatin1Char('/')).contains(empresaId)
               || QJsonDocument::fromVariant(doc.data).toJson().contains(empresaId.toUtf8());
    };
    // Shows that the search finds something before the deletion; without it, an empty result
    // afterwards could just as well come from a search that matches nothing.
    int before = 0;
    for (const cloud::StoredDocument& doc : engine->allDocuments())
        before += mentions(doc);
    EXPECT_GT(before, 10) << "the road left the company its workers, records, positions and close";
    // Goes through the whole data folder with its subfolders. A file counts if its path holds the
    // company's id or if it lies directly in a folder named after one of the two workers. Paths
    // are taken relative to the data folder, so the folder's own name cannot match.
    const auto filesOfCompany = [&] {
        QStringList out;
        QDirIterator it(data.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = QDir(data.path()).relativeFilePath(it.next());
            if (file.contains(empresaId) || ids.contains(QFileInfo(file).dir().dirName()))
                out << file;
        }
        return out;
    };
    EXPECT_FALSE(filesOfCompany().isEmpty()) << "its logo and the photos are stored";

    ASSERT_EQ(navigator->topPage(), hub);
    ASSERT_TRUE(openTab(hub, "settings"));
    // The panel is looked up inside the form found here, not in the one from the earlier visit,
    // whose pointer is no longer good.
    ASSERT_TRUE(waitUntil([&] {
        settings = hub->findChild<EditarEmpresaScreen*>();
        return settings && settings->page() == EditarEmpresaScreen::Page::form;
    }));
    auto* cleanup = settings->findChild<RecordCleanupPanel*>("cleanupPanel");
    ASSERT_NE(cleanup, nullptr);
    // The panel's contents depend on the owner's rights, so the button is looked for once the
    // rights and the rows are in.
    ASSERT_TRUE(waitUntil([&] { return cleanup->rightsLoaded() && cleanup->rowsShown(); }));
    QPushButton* danger = nullptr;
    for (QPushButton* b : cleanup->findChildren<QPushButton*>())
        if (b->accessibleName() == AppTexts::zonaPeligro(lang))
            danger = b;
    ASSERT_NE(danger, nullptr);
    danger->click();
    // The button's label begins with the warning sign, and answer() compares whole texts, so the
    // sign is part of the expected string.
    ASSERT_TRUE(answer(QStringLiteral("⚠️ ") + AppTexts::eliminarBoton(lang)));
    welcome = waitForTop<WelcomeScreen>();
    ASSERT_NE(welcome, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !welcome->data().cargando() && welcome->data().empresas().isEmpty(); }));
    EXPECT_FALSE(visibleTexts(welcome).contains(QStringLiteral("Talleres Norte")));

    // The same two searches as before the deletion must now come back empty; the paths still found
    // are printed if they do not.
    QStringList left;
    for (const cloud::StoredDocument& doc : engine->allDocuments())
        if (mentions(doc))
            left << doc.path;
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(filesOfCompany().isEmpty()) << filesOfCompany().join(QLatin1Char('\n')).toStdString();
}

// The whole walk runs once for each code. Arabic adds the right-to-left layout and a separate form
// for two of a thing, which the count on the worker's map checks.
INSTANTIATE_TEST_SUITE_P(Languages, WholeRoadTest, ::testing::Values("es", "ar"));

}  // namespace
