// What a worker met on the road and must not meet again: the wheel changing
// a stored setting, a photo his PIN session could not change, a clock-out
// that reused the clock-in's position, hours that do not say which figure
// they are, initials that cut a character in half, and the profile and home
// pages as they first show, at a phone's width and in Arabic.

#include "screens/clock/home_screen.h"
#include "screens/onboarding/worker_company_search_screen.h"
#include "screens/onboarding/worker_login_screen.h"
#include "screens/profile/worker_profile_screen.h"
#include "screens/role_selection_screen.h"

#include "appearance/app_skin.h"
#include "platform/clock/clock.h"
#include "platform/geolocation/module/qt_geolocation.h"
#include "platform/storage/local_file_storage.h"
#include "services/pin_hasher.h"
#include "session/auth_provider.h"
#include "session/home_screen_state.h"
#include "support/ids.h"
#include "support/screen_test.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/app_avatar.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_icons.h"
#include "widgets/bottom_navigation_bar.h"
#include "widgets/brand_button.h"
#include "widgets/legend_item.h"
#include "widgets/page_strip.h"
#include "widgets/skin_selector_tile.h"
#include "widgets/state_chip.h"
#include "widgets/time_chip.h"
#include "widgets/toast_service.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QNmeaPositionInfoSource>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimeZone>
#include <QWheelEvent>

#include <cmath>
#include <cstdio>

namespace {

using testsupport::waitUntil;

constexpr double kRoadLat = 40.4168, kRoadLon = -3.7038;

// One notch of the wheel, down, over the middle of `w`, as the pointer
// resting there sends it.
void roadWheelOver(QWidget* w)
{
    const QPointF local(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent e(local, w->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &e);
}

// The contrast a reader gets of the text of `label` as drawn inside
// `area`: the area grabbed with the text and with the text taken away; the
// strongest difference between the two is the text against what lies under
// it.
double roadDrawnContrast(QWidget* area, QWidget* label, const std::function<void(bool)>& showText)
{
    const QRect rect(label->mapTo(area, QPoint(0, 0)), label->size());
    const QImage with = area->grab(rect).toImage().convertToFormat(QImage::Format_RGB32);
    showText(false);
    QCoreApplication::processEvents();
    const QImage without = area->grab(rect).toImage().convertToFormat(QImage::Format_RGB32);
    showText(true);
    QCoreApplication::processEvents();
    double best = 0;
    for (int y = 0; y < with.height() && y < without.height(); ++y)
        for (int x = 0; x < with.width() && x < without.width(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y))
                best = std::max(best, AppTheme::contrastRatio(QColor(with.pixel(x, y)), QColor(without.pixel(x, y))));
    return best;
}

// NMEA sentences of a receiver that fixes once a second while walking
// north, with no range error set: the accuracy of each fix is unknown.
QByteArray roadWalkingReceiver(const QDateTime& startUtc, int fixes)
{
    const auto sentence = [](const QByteArray& body) {
        quint8 sum = 0;
        for (char c : body)
            sum ^= quint8(c);
        return "$" + body + "*" + QByteArray::number(sum, 16).toUpper().rightJustified(2, '0') + "\r\n";
    };
    QByteArray out;
    for (int i = 0; i < fixes; ++i) {
        const QDateTime t = startUtc.addSecs(i);
        const double lat = kRoadLat + i * 0.0004;
        const double lon = -kRoadLon;
        const auto dm = [](double deg, int width) {
            const int d = int(deg);
            const double m = (deg - d) * 60.0;
            return QByteArray::number(d).rightJustified(width, '0')
                   + QByteArray::number(m, 'f', 4).rightJustified(7, '0');
        };
        const QByteArray hms = t.toString(QStringLiteral("HHmmss.zzz")).left(9).toLatin1();
        const QByteArray dmy = t.toString(QStringLiteral("ddMMyy")).toLatin1();
        out += sentence("GPRMC," + hms + ",A," + dm(lat, 2) + ",N," + dm(lon, 3) + ",W,0.0,0.0," + dmy + ",,,A");
        out += sentence("GPGGA," + hms + "," + dm(lat, 2) + ",N," + dm(lon, 3) + ",W,1,08,1.2,650.0,M,50.0,M,,");
    }
    return out;
}

class RoadFaultsTest : public testsupport::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        put(QStringLiteral("empresas/e1"), {{"nombre", "Panadería Sol"},
                                            {"colorHex", "#0E7490"},
                                            {"zona_trabajo", "Obrador"},
                                            {"latitud_centro", kRoadLat},
                                            {"longitud_centro", kRoadLon},
                                            {"radio_km", 50.0}});
        put(QStringLiteral("empresas/e1/trabajadores/w1"), {{"nombre", "Ana Ruiz"},
                                                            {"categoria", "Panadera"},
                                                            {"pin", PinHasher::hash("1234")},
                                                            {"activo", true},
                                                            {"empresasAsignadas", QStringList{"e1"}}});
        // The worker signed in with his PIN: no account on the device.
        AuthProvider::workerId = QStringLiteral("w1");
        AuthProvider::empresaId = QStringLiteral("e1");
        // What the program does at start.
        scope.applyToApplication();
    }

    HomeScreen* openHome(QSize size = {1080, 820})
    {
        home_ = new HomeScreen({.workerId = testsupport::workerId("w1"),
                                .workerName = "Ana Ruiz",
                                .empresaId = testsupport::empresaId("e1")});
        openWindow(home_, size);
        EXPECT_TRUE(waitUntil([&] { return !home_->state().empresaNombre().isEmpty(); }));
        return home_;
    }
    WorkerProfileScreen* openProfile(QSize size = {1080, 820})
    {
        openHome(size);
        home_->findChild<QAbstractButton*>(QStringLiteral("ajustes"))->click();
        EXPECT_TRUE(waitUntil([&] { return home_->profile() != nullptr && home_->pages()->isSettled(); }));
        WorkerProfileScreen* p = home_->profile();
        EXPECT_TRUE(waitUntil([&] { return p->trabajador().has_value() && p->seccionesListas(); }));
        settle(50);
        return p;
    }
    HomeScreen* home_ = nullptr;
};

// Scrolling the profile with the pointer over "Objetivo mensual" or
// "Recordatorio" scrolls the page; neither setting changes nor is stored.
TEST_F(RoadFaultsTest, TheWheelOverTheProfileSettingsScrollsThePage)
{
    WorkerProfileScreen* p = openProfile({1080, 560});
    auto* scroll = p->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    for (const char* name : {"objetivo", "intervalo"}) {
        SCOPED_TRACE(name);
        QComboBox* combo = p->findChild<AppDropdown*>(QLatin1String(name))->comboBox();
        scroll->ensureWidgetVisible(combo, 0, 200);
        QCoreApplication::processEvents();
        ASSERT_FALSE(combo->hasFocus());
        const int index = combo->currentIndex();
        const int scrolled = scroll->verticalScrollBar()->value();
        for (int i = 0; i < 3; ++i)
            roadWheelOver(combo);
        EXPECT_EQ(combo->currentIndex(), index);
        EXPECT_GT(scroll->verticalScrollBar()->value(), scrolled) << "the page did not scroll";
    }
    EXPECT_EQ(home_->state().objetivoMensual(), 160);
    EXPECT_FALSE(prefs->contains(QStringLiteral("objetivo_mensual")));
    EXPECT_FALSE(prefs->contains(QStringLiteral("notificacion_intervalo")));
}

// The worker of a PIN session (no account) stores his own photo: every
// copy of his document points at it, and nothing says the session fell.
TEST_F(RoadFaultsTest, APinSessionWorkerChangesHisOwnPhoto)
{
    auto storage = std::make_shared<platform::LocalFileStorage>(dir.filePath(QStringLiteral("storage")));
    platform::ScopedService<platform::FileStorage> scoped(storage);
    const QString picked = dir.filePath(QStringLiteral("yo.png"));
    QImage image(120, 120, QImage::Format_RGB32);
    image.fill(QColor(0x0E, 0x74, 0x90));
    ASSERT_TRUE(image.save(picked, "PNG"));
    ASSERT_FALSE(accounts->user.has_value());

    WorkerProfileScreen* p = openProfile();
    testsupport::run(p->subirFoto(picked));
    const QString url = read(QStringLiteral("empresas/e1/trabajadores/w1")).value(QStringLiteral("fotoUrl")).toString();
    EXPECT_FALSE(url.isEmpty()) << "the photo was not stored";
    ToastView* toast = ToastService::current();
    const QString lang = QStringLiteral("es");
    EXPECT_FALSE(toast && toast->isShownInOverlay() && toast->title() == AppTexts::sesionNoDisponibleTitulo(lang))
        << "the PIN session was told it had expired";
}

// A clock-out asks the receiver where the worker is now: the exit's
// position is the fresh fix, not the clock-in's kept one, even when the
// receiver gives no accuracy for either.
TEST_F(RoadFaultsTest, TheClockOutTakesAFreshPosition)
{
    const QByteArray log = roadWalkingReceiver(QDateTime::currentDateTimeUtc(), 90);
    platform::ScopedService<platform::Geolocation> receiver{
        std::make_shared<platform::QtGeolocation>([log](QObject* parent) -> QGeoPositionInfoSource* {
            auto* source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, parent);
            auto* device = new QBuffer(source);
            device->setData(log);
            device->open(QIODevice::ReadOnly);
            source->setDevice(device);
            return source;
        })};
    HomeScreen* home = openHome();
    ASSERT_TRUE(waitUntil([&] { return home->state().posicionActual().has_value(); }, 8000));
    home->startButton()->click();
    ASSERT_TRUE(waitUntil([&] { return home->state().registroActivo().has_value(); }, 10000));
    const QString id = home->state().registroActivo()->id;
    // The worker walks on for a few seconds.
    settle(3500);
    home->finishButton()->click();
    ASSERT_TRUE(
        waitUntil([&] { return !home->state().registroActivo().has_value() && !home->state().flujoEnCurso(); }, 10000));
    const QVariantMap record = read(QStringLiteral("empresas/e1/registros/") + id);
    const double entrada = record.value(QStringLiteral("entradaLatitud")).toDouble();
    const double salida = record.value(QStringLiteral("salidaLatitud")).toDouble();
    ASSERT_NE(entrada, 0.0);
    ASSERT_NE(salida, 0.0);
    // Three seconds of walking at one fix a second: at least two fixes on.
    EXPECT_GT(salida - entrada, 0.0004 * 1.5) << "the clock-out reused an older position: " << entrada << " " << salida;
}

// Initials and the avatar of the home and of the profile take whole
// characters: an emoji built of several code points is one initial.
TEST_F(RoadFaultsTest, InitialsTakeWholeCharacters)
{
    const QString nombre = QStringLiteral("Zoë 👷‍♀️🚀 Müller");
    put(QStringLiteral("empresas/e1/trabajadores/w1"), {{"nombre", nombre},
                                                        {"categoria", "Panadera"},
                                                        {"pin", PinHasher::hash("1234")},
                                                        {"activo", true},
                                                        {"empresasAsignadas", QStringList{"e1"}}});
    WorkerProfileScreen* p = openProfile();
    const QString worker = QStringLiteral("👷‍♀️");
    EXPECT_EQ(p->avatar()->shownInitials(), QStringLiteral("Z") + worker);
    EXPECT_EQ(WorkerProfileScreen::iniciales(QStringLiteral("🚀 Ana")), QStringLiteral("🚀A"));
    EXPECT_EQ(WorkerProfileScreen::iniciales(QStringLiteral("e\u0301va lópez")), QStringLiteral("E\u0301L"));
    for (const QString& s : {p->avatar()->shownInitials(), home_->avatar()->shownInitials()})
        for (QChar c : s)
            EXPECT_FALSE(c.isSurrogate() && !s.contains(worker)) << "half a character: " << s.toStdString();
}

// The profile's header and security card take the company's colour the
// first time the page shows, not only after a change of theme.
TEST_F(RoadFaultsTest, TheProfileTakesTheCompanyColourOnFirstShow)
{
    WorkerProfileScreen* p = openProfile();
    settle(100);
    for (const char* name : {"heroCard", "seguridadCard"}) {
        SCOPED_TRACE(name);
        QWidget* card = p->findChild<QWidget*>(QLatin1String(name));
        ASSERT_TRUE(card);
        const QImage img = card->grab().toImage();
        // Near the start corner, inside its rounding and clear of the
        // avatar: where the gradient starts from the company colour.
        const qreal dpr = img.devicePixelRatio();
        const QColor drawn = img.pixelColor(int(22 * dpr), int(8 * dpr));
        // #0E7490 is a teal (hue near 192); the brand violet is near 260.
        EXPECT_LT(drawn.hslHue(), 230) << drawn.name().toStdString();
    }
}

// At a phone's width a long company name and a long category wrap or are
// cut in their place; neither page grows wider than the window.
TEST_F(RoadFaultsTest, LongNamesFitAPhonesWidth)
{
    put(QStringLiteral("empresas/e1"), {{"nombre", "Panadería y Pastelería Artesanal de la Sierra Norte S.L.U."},
                                        {"colorHex", "#0E7490"},
                                        {"latitud_centro", kRoadLat},
                                        {"longitud_centro", kRoadLon},
                                        {"radio_km", 50.0}});
    put(QStringLiteral("empresas/e1/trabajadores/w1"), {{"nombre", "Ana Ruiz"},
                                                        {"categoria", "Oficial de primera de obrador y hornos"},
                                                        {"pin", PinHasher::hash("1234")},
                                                        {"activo", true},
                                                        {"empresasAsignadas", QStringList{"e1"}}});
    WorkerProfileScreen* p = openProfile({420, 820});
    auto* scroll = p->findChild<QScrollArea*>();
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << "the profile scrolls sideways";
    EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
    home_->irAPagina(0);
    ASSERT_TRUE(waitUntil([&] { return home_->pages()->isSettled(); }));
    EXPECT_LE(home_->minimumSizeHint().width(), 420) << "the home keeps the window wider than a phone";
    EXPECT_LE(window->minimumSizeHint().width(), 420);
}

// The three theme buttons carry the sun, the moon and the phone.
TEST_F(RoadFaultsTest, ThemeButtonsCarryTheirIcons)
{
    WorkerProfileScreen* p = openProfile();
    int withIcons = 0;
    for (QPushButton* b : p->findChildren<QPushButton*>())
        if (b->property("tema").toBool())
            withIcons += !b->icon().isNull() || b->findChild<AppIconView*>() != nullptr;
    EXPECT_EQ(withIcons, 3);
}

// In the dark default skin the home's current page is marked in the brand
// violet, not the theme's blue.
TEST_F(RoadFaultsTest, TheCurrentPageIsVioletInTheDarkDefaultSkin)
{
    testsupport::run(theme.setThemeMode(ThemeMode::dark));
    HomeScreen* home = openHome();
    settle(100);
    QWidget* item = home->bottomBar()->item(0);
    const QImage img = item->grab().toImage();
    int violet = 0, blue = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.hslSaturation() < 120 || c.lightness() < 60)
                continue;
            violet += std::abs(c.hslHue() - 260) < 20;
            blue += std::abs(c.hslHue() - 211) < 12;
        }
    EXPECT_GT(violet, 20) << "no violet on the current page's item";
    EXPECT_EQ(blue, 0) << "the theme's blue marks the current page";
}

// In Arabic each legend label stands beside its swatch, as in Spanish:
// the text nearest the swatch ends a gap away from it, whether the row has a
// value at its far end (rows 1 and 3) or none (row 0, today). The legend is
// as wide as its column, so a label pushed to the far end shows.
TEST_F(RoadFaultsTest, LegendLabelsStandBesideTheirSwatchInArabic)
{
    testsupport::run(language.cambiarIdioma(QStringLiteral("ar")));
    HomeScreen* home = openHome({1080, 820});
    settle(100);
    for (int row : {0, 1, 3}) {
        SCOPED_TRACE(row);
        LegendItem* item = home->legend(row);
        const QImage img = item->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const qreal dpr = img.devicePixelRatio();
        ASSERT_GT(img.width(), int(200 * dpr)) << "a legend row as narrow as its text proves nothing";
        // The swatch is the 10 px square at the start (the right in Arabic);
        // the grab holds the page's ground, read at the corner above it.
        const int swatchStart = img.width() - int(10 * dpr);
        const QColor ground = img.pixelColor(img.width() - 1, 0);
        int nearest = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < swatchStart - 1; ++x)
                if (AppTheme::contrastRatio(img.pixelColor(x, y), ground) > 1.3)
                    nearest = std::max(nearest, x);
        ASSERT_GE(nearest, 0) << "no label drawn";
        EXPECT_GE(nearest, swatchStart - int((6 + 4) * dpr))
            << "the label stands " << (swatchStart - nearest) / dpr << " px away";
    }
}

// "Sin ubicación" on the session card reads as drawn (4.5:1), in every skin
// and brightness.
TEST_F(RoadFaultsTest, TheSessionCardsChipReads)
{
    geo->source = platform::PositionSource::none;
    HomeScreen* home = openHome();
    home->startButton()->click();
    ASSERT_TRUE(waitUntil([&] { return home->sinUbicacionChip()->isVisible(); }, 8000));
    for (AppSkin s : {AppSkin::defaultSkin, AppSkin::titanium, AppSkin::monochrome})
        for (bool dark : {false, true}) {
            SCOPED_TRACE(std::string(dark ? "dark " : "light ") + AppSkins::storageId(s).toStdString());
            testsupport::run(skin.setSkin(s));
            testsupport::run(theme.setThemeMode(dark ? ThemeMode::dark : ThemeMode::light));
            testsupport::waitForStillLook(window.get());
            StateChip* chip = home->sinUbicacionChip();
            const QString text = chip->text();
            const double best = roadDrawnContrast(home->sessionCard(), chip, [&](bool shown) {
                chip->setText(shown ? text : QString(text.size(), QLatin1Char(' ')));
            });
            // The figure as drawn, for the reader of the log.
            std::printf("contrast \"%s\" on the session card, %s %s: %.2f:1\n", qPrintable(text),
                        AppSkins::storageId(s).toUtf8().constData(), dark ? "dark" : "light", best);
            EXPECT_GE(best, AppTheme::kMinTextContrast);
        }
}

// The search button opens a company only when its code or its name is
// typed whole; a beginning is suggested but not opened.
TEST_F(RoadFaultsTest, TheSearchButtonOpensOnlyAnExactCodeOrName)
{
    put(QStringLiteral("empresas/acme"),
        {{"nombre", "Acme Tools"}, {"nombreLowercase", "acme tools"}, {"codigo", "ACM7"}});
    openWindow(new RoleSelectionScreen(), {1080, 820});
    top<RoleSelectionScreen>()->findChild<BrandButton*>(QStringLiteral("workerButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return top<WorkerCompanySearchScreen>() != nullptr; }));
    auto* search = top<WorkerCompanySearchScreen>();
    const QString notFound = AppTexts::empresaNoEncontradaVerificaNombreCodigo(QStringLiteral("es"));
    const auto shows = [&](const QString& text) {
        for (QLabel* l : search->findChildren<QLabel*>())
            if (l->isVisibleTo(search) && l->text() == text)
                return true;
        return false;
    };
    search->searchField()->setText(QStringLiteral("acm"));
    ASSERT_TRUE(waitUntil([&] { return search->suggestionRows().size() == 1; })) << "a beginning is suggested";
    QTest::keyClick(search->searchField(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return shows(notFound); })) << "no word that nothing matched";
    settle(200);
    EXPECT_EQ(top<WorkerLoginScreen>(), nullptr) << "a beginning opened a company";

    for (const char* exact : {"acm7", " ACME tools "}) {
        SCOPED_TRACE(exact);
        search->searchField()->setText(QString::fromUtf8(exact));
        QTest::keyClick(search->searchField(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return top<WorkerLoginScreen>() != nullptr; }));
        nav->pop();
        ASSERT_TRUE(waitUntil([&] { return top<WorkerCompanySearchScreen>() == search; }));
        settle(100);
    }
}

// The report tiles' labels read on their tiles as drawn, in the dark theme
// too ("Horas facturadas" on the worker's report page).
TEST_F(RoadFaultsTest, TheReportTilesRead)
{
    put(QStringLiteral("empresas/e1/registros/r1"), {{"workerUid", "w1"},
                                                     {"fecha", QDate::currentDate().toString(Qt::ISODate)},
                                                     {"horaEntrada", "08:00:00"},
                                                     {"horaSalida", "12:00:00"},
                                                     {"horasReales", 4.0},
                                                     {"horasTrabajadas", 4.0},
                                                     {"estado", "aprobado"}});
    // The company's colour left to the default violet, which reads on white
    // but not on the dark card.
    put(QStringLiteral("empresas/e1"),
        {{"nombre", "Panadería Sol"}, {"latitud_centro", kRoadLat}, {"longitud_centro", kRoadLon}, {"radio_km", 50.0}});
    for (const auto& [s, dark] : {std::pair{AppSkin::defaultSkin, false}, std::pair{AppSkin::defaultSkin, true},
                                  std::pair{AppSkin::titanium, false}, std::pair{AppSkin::titanium, true},
                                  std::pair{AppSkin::monochrome, false}, std::pair{AppSkin::monochrome, true}}) {
        SCOPED_TRACE(std::string(dark ? "dark " : "light ") + AppSkins::storageId(s).toStdString());
        testsupport::run(skin.setSkin(s));
        testsupport::run(theme.setThemeMode(dark ? ThemeMode::dark : ThemeMode::light));
        HomeScreen* home = openHome();
        home->irAPagina(1);
        ASSERT_TRUE(waitUntil([&] { return home->report() && home->pages()->isSettled(); }));
        QLabel* value = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] { return (value = home->report()->findChild<QLabel*>(QStringLiteral("tileFacturadas"))); }, 8000));
        testsupport::waitForStillLook(window.get());
        QWidget* tile = value->parentWidget();
        for (QLabel* l : tile->findChildren<QLabel*>()) {
            const QString text = l->text();
            SCOPED_TRACE(text.toStdString());
            const double ratio = roadDrawnContrast(
                tile, l, [&](bool shown) { l->setText(shown ? text : QString(text.size(), QLatin1Char(' '))); });
            std::printf("contrast \"%s\" on the report tile, %s %s: %.2f:1\n", qPrintable(text),
                        AppSkins::storageId(s).toUtf8().constData(), dark ? "dark" : "light", ratio);
            EXPECT_GE(ratio, AppTheme::kMinTextContrast);
        }
    }
}

// Today's and the month's hours on the home are billed hours: the labels
// say so, and the figures are those the report bills for the same records
// (half-hour steps, a remainder of 10 minutes or more up, any positive time
// at least half an hour). A 42-second shift is stored as the clock-out
// leaves it, with no whole minute and nothing billed; both then read its
// times to the minute: inside one minute it bills nothing, across a minute
// it is one minute worked and half an hour billed, on both pages alike.
TEST_F(RoadFaultsTest, TheHomeSaysItsHoursAreBilledAndAgreesWithTheReport)
{
    const QString hoy = QDate::currentDate().toString(Qt::ISODate);
    put(QStringLiteral("empresas/e1/registros/r1"), {{"workerUid", "w1"},
                                                     {"fecha", hoy},
                                                     {"horaEntrada", "08:00:00"},
                                                     {"horaSalida", "08:09:00"},
                                                     {"horasReales", 0.15},
                                                     {"horasTrabajadas", 0.5},
                                                     {"estado", "aprobado"}});
    put(QStringLiteral("empresas/e1/registros/r2"), {{"workerUid", "w1"},
                                                     {"fecha", hoy},
                                                     {"horaEntrada", "10:00:05"},
                                                     {"horaSalida", "10:00:47"},
                                                     {"horasReales", 0},
                                                     {"horasTrabajadas", 0},
                                                     {"estado", "aprobado"}});
    put(QStringLiteral("empresas/e1/registros/r3"), {{"workerUid", "w1"},
                                                     {"fecha", hoy},
                                                     {"horaEntrada", "11:00:45"},
                                                     {"horaSalida", "11:01:27"},
                                                     {"horasReales", 0},
                                                     {"horasTrabajadas", 0},
                                                     {"estado", "aprobado"}});
    const QString es = QStringLiteral("es");
    HomeScreen* home = openHome();
    ASSERT_TRUE(waitUntil([&] { return home->state().horasHoy() > 0; }));
    TimeChip* today = home->chip(2);
    EXPECT_EQ(today->value(), QStringLiteral("1.0") + AppTexts::horaAbreviada(es));
    EXPECT_NE(today->label(), AppTexts::totalHoy(es)) << "the label does not say which hours";
    EXPECT_TRUE(today->label().contains(QStringLiteral("factur"), Qt::CaseInsensitive)) << today->label().toStdString();
    EXPECT_TRUE(home->legend(4)->label().contains(QStringLiteral("factur"), Qt::CaseInsensitive))
        << home->legend(4)->label().toStdString();
    EXPECT_EQ(home->legend(4)->value(), AppTexts::horasYMinutos(es, 1, 0));

    home->irAPagina(1);
    ASSERT_TRUE(waitUntil([&] { return home->report() && home->pages()->isSettled(); }));
    QLabel* billed = nullptr;
    QLabel* actual = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            billed = home->report()->findChild<QLabel*>(QStringLiteral("tileFacturadas"));
            actual = home->report()->findChild<QLabel*>(QStringLiteral("tileReales"));
            return billed && actual;
        },
        8000));
    EXPECT_EQ(billed->text(), AppTexts::horasYMinutos(es, 1, 0));
    EXPECT_EQ(actual->text(), AppTexts::horasYMinutos(es, 0, 10));
}

// The "Estilo" row's arrow points along the reading direction: to the
// left in Arabic, as every other row's.
TEST_F(RoadFaultsTest, TheStyleRowsArrowTurnsInArabic)
{
    WorkerProfileScreen* p = openProfile();
    SkinSelectorTile* tile = p->findChild<SkinSelectorTile*>();
    ASSERT_TRUE(tile);
    p->findChild<QScrollArea*>()->ensureWidgetVisible(tile, 0, 0);
    settle(50);
    // Where the arrow's tip is, as the window shows it (not a fresh
    // rendering): the drawn pixels of its middle row lie at the end it
    // points to.
    const auto tipSide = [&](QWidget* arrow) {
        QCoreApplication::processEvents();
        const QImage shown = window->screen()->grabWindow(window->winId()).toImage();
        const QRect at(arrow->mapTo(window.get(), QPoint(0, 0)) * shown.devicePixelRatio(),
                       arrow->size() * shown.devicePixelRatio());
        const QImage img = shown.copy(at).convertToFormat(QImage::Format_RGB32);
        const QColor ground = img.pixelColor(0, 0);
        const int y = img.height() / 2;
        qreal sum = 0, n = 0;
        for (int x = 0; x < img.width(); ++x)
            if (AppTheme::contrastRatio(img.pixelColor(x, y), ground) > 1.5) {
                sum += x;
                ++n;
            }
        return n == 0 ? 0.0 : sum / n - img.width() / 2.0;
    };
    EXPECT_GT(tipSide(tile->chevron()), 0) << "Spanish: to the right";
    testsupport::run(language.cambiarIdioma(QStringLiteral("ar")));
    settle(100);
    p->findChild<QScrollArea*>()->ensureWidgetVisible(tile, 0, 0);
    settle(50);
    EXPECT_LT(tipSide(tile->chevron()), 0) << "Arabic: to the left";
    // As the language row's arrow just above it.
    for (AppIconView* other : p->findChildren<AppIconView*>()) {
        if (other != tile->chevron() && other->icon() == AppIcon::chevronRight && other->isVisibleTo(p)
            && !other->visibleRegion().isEmpty()) {
            EXPECT_LT(tipSide(other), 0) << "another row's arrow";
        }
    }
}

// The pages this road touched, for a person to look at, in Spanish and
// Arabic, light and dark, desktop and phone width: the home with a long
// category and a shift without a position, its report page, and the
// profile with its theme buttons.
TEST_F(RoadFaultsTest, Grabs)
{
    if (screenshotDir().isEmpty())
        GTEST_SKIP() << "KALVENTO_SCREENSHOT_DIR not set";
    put(QStringLiteral("empresas/e1/trabajadores/w1"), {{"nombre", "Ana Ruiz"},
                                                        {"categoria", "Oficial de primera de obrador y hornos"},
                                                        {"pin", PinHasher::hash("1234")},
                                                        {"activo", true},
                                                        {"empresasAsignadas", QStringList{"e1"}}});
    put(QStringLiteral("empresas/e1/registros/r1"), {{"workerUid", "w1"},
                                                     {"fecha", QDate::currentDate().toString(Qt::ISODate)},
                                                     {"horaEntrada", "08:00:00"},
                                                     {"horaSalida", "12:05:00"},
                                                     {"horasReales", 4.0833},
                                                     {"horasTrabajadas", 4.0},
                                                     {"estado", "aprobado"}});
    geo->source = platform::PositionSource::none;
    HomeScreen* home = openHome();
    home->startButton()->click();
    ASSERT_TRUE(waitUntil([&] { return home->sinUbicacionChip()->isVisible(); }, 8000));
    const auto check = [&](const QString& lang, bool dark, QSize size) {
        const QStringList cut = testsupport::cutTexts(window.get());
        if (!cut.isEmpty())
            ADD_FAILURE() << lang.toStdString() << (dark ? " dark " : " light ") << size.width() << ": "
                          << cut.join(QStringLiteral("; ")).toStdString();
    };
    grabAll(QStringLiteral("road_home"), {}, check);
    grabAll(QStringLiteral("road_home_calendar"),
            [&] { return home->findChild<QWidget*>(QStringLiteral("calendarCard")); });
    home->irAPagina(1);
    ASSERT_TRUE(waitUntil([&] { return home->report() && home->pages()->isSettled(); }));
    settle(300);
    grabAll(QStringLiteral("road_report"));
    home->irAPagina(home->paginaPerfil());
    ASSERT_TRUE(waitUntil([&] { return home->profile() && home->profile()->seccionesListas(); }));
    grabAll(QStringLiteral("road_profile"), {}, check);
    auto* scroll = home->profile()->findChild<QScrollArea*>();
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    grabAll(QStringLiteral("road_profile_lower"));
}

}  // namespace
