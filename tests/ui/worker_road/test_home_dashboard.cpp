// The worker's home as he sees it: INICIAR and FINALIZAR and what a double
// or triple click does with a fast position fix, the month calendar coloured
// by the program's clock and its legend, a day's records, the top bar, the
// one- or two-column dashboard, errors in the worker's language, and the
// look in every brightness, direction and width.

#include "screens/clock/home_day_sheet.h"
#include "screens/clock/home_screen.h"
#include "screens/profile/worker_profile_screen.h"
#include "screens/reports/reporte_mensual_screen_args.h"

#include "navigation/app_routes.h"
#include "platform/clock/clock.h"
#include "services/home_screen_controller.h"
#include "session/auth_provider.h"
#include "session/home_screen_state.h"
#include "support/ids.h"
#include "support/screen_test.h"
#include "texts/app_texts.h"
#include "widgets/app_avatar.h"
#include "widgets/app_dialog.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_icon_button.h"
#include "widgets/brand_button.h"
#include "widgets/language_selector_widget.h"
#include "widgets/legend_item.h"
#include "widgets/month_calendar.h"
#include "widgets/page_strip.h"
#include "widgets/pulse_dot.h"
#include "widgets/toast_service.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTimeZone>
#include <QVariantAnimation>

namespace {

using testsupport::waitUntil;

constexpr double kDashLat = 40.4168, kDashLon = -3.7038;

QDateTime madridAt(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone(QByteArrayLiteral("Europe/Madrid")));
}

// Colour of the pixel at `p` of `w` as drawn.
QColor pixelOf(QWidget* w, QPoint p)
{
    const QImage img = w->grab().toImage();
    const qreal dpr = img.devicePixelRatio();
    return img.pixelColor(QPoint(int(p.x() * dpr), int(p.y() * dpr)));
}

bool near(const QColor& a, const QColor& b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// `c` at `alpha` over `base`, as the painter blends it.
QColor over(const QColor& c, qreal alpha, const QColor& base)
{
    return QColor::fromRgbF(c.redF() * alpha + base.redF() * (1 - alpha),
                            c.greenF() * alpha + base.greenF() * (1 - alpha),
                            c.blueF() * alpha + base.blueF() * (1 - alpha));
}

// Where `w`'s centre is in its window.
QPoint centreOf(QWidget* w)
{
    return w->mapTo(w->window(), w->rect().center());
}

// The visible one-line labels of `root` whose text does not fit them.
QStringList cutTexts(QWidget* root)
{
    QStringList out;
    for (QLabel* l : root->findChildren<QLabel*>()) {
        if (!l->isVisibleTo(root) || l->wordWrap() || l->text().isEmpty() || !l->pixmap().isNull())
            continue;
        if (l->fontMetrics().horizontalAdvance(l->text()) > l->contentsRect().width() + 1)
            out << l->text();
    }
    for (BrandButton* b : root->findChildren<BrandButton*>())
        if (b->isVisibleTo(root) && b->fontMetrics().horizontalAdvance(b->text()) + 32 + 34 > b->width())
            out << b->text();
    return out;
}

class HomeDashboardTest : public testsupport::ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        put(QStringLiteral("empresas/e1"), {{"nombre", "Panadería Sol"},
                                            {"colorHex", "#0E7490"},
                                            {"zona_trabajo", "Obrador"},
                                            {"latitud_centro", kDashLat},
                                            {"longitud_centro", kDashLon},
                                            {"radio_km", 0.5}});
        put(QStringLiteral("empresas/e1/trabajadores/w1"),
            {{"nombre", "Ana Ruiz"}, {"categoria", "Panadera"}, {"activo", true}});
        AuthProvider::workerId = QStringLiteral("w1");
        AuthProvider::empresaId = QStringLiteral("e1");
        // A fix that comes at once, inside the zone.
        geo->current = platform::PositionSample{kDashLat, kDashLon, 5.0, QDateTime::currentDateTimeUtc()};
    }

    HomeScreen* open(QSize size = {1080, 820})
    {
        auto* home = new HomeScreen(
            {.workerId = testsupport::workerId("w1"), .workerName = "Ana Ruiz", .empresaId = testsupport::empresaId("e1")});
        openWindow(home, size);
        EXPECT_TRUE(waitUntil([&] {
            return home->state().empresaNombre() == QStringLiteral("Panadería Sol") && home->zoneDot() != nullptr
                   && !home->state().obteniendoUbicacion();
        }));
        settle(50);
        return home;
    }
    int registros()
    {
        return int(testsupport::run(db->collection(QStringLiteral("empresas/e1/registros")).get()).size());
    }
    void registro(const QString& id, const QString& fecha, const QString& entrada, const QString& salida,
                  const QString& estado, double horas, bool fuera = false)
    {
        put(QStringLiteral("empresas/e1/registros/") + id, {{"workerUid", "w1"},
                                                            {"fecha", fecha},
                                                            {"horaEntrada", entrada},
                                                            {"horaSalida", salida},
                                                            {"estado", estado},
                                                            {"horasTrabajadas", horas},
                                                            {"fueraDeZona", fuera}});
    }
};

// Two buttons, each live only when it applies. A double or a triple click
// on INICIAR with a fix that comes at once starts one shift and leaves it
// running; a tap on FINALIZAR a moment after the clock-in is part of the
// same gesture and does nothing; later it ends the shift.
TEST_F(HomeDashboardTest, DoubleAndTripleClicksStartOneShiftThatKeepsRunning)
{
    HomeScreen* home = open();
    BrandButton* start = home->startButton();
    BrandButton* finish = home->finishButton();
    EXPECT_EQ(start->text(), QStringLiteral("INICIAR"));
    EXPECT_EQ(finish->text(), QStringLiteral("FINALIZAR"));
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(finish->isEnabled());
    // Side by side, as wide as each other.
    EXPECT_EQ(start->width(), finish->width());
    EXPECT_EQ(start->y() + start->height() / 2, finish->y() + finish->height() / 2);

    for (const int clicks : {2, 3}) {
        SCOPED_TRACE(clicks);
        const int antes = registros();
        // As the window system delivers them: press, release, press (a
        // double click), release, and a third click for a triple one.
        QTest::mouseDClick(start->window()->windowHandle(), Qt::LeftButton, {}, centreOf(start));
        for (int i = 2; i < clicks; ++i)
            QTest::mouseClick(start->window()->windowHandle(), Qt::LeftButton, {}, centreOf(start));
        ASSERT_TRUE(
            waitUntil([&] { return home->state().registroActivo().has_value() && !home->state().flujoEnCurso(); }));
        // The rest of the gesture may land on FINALIZAR as it lights up.
        QTest::mouseClick(finish->window()->windowHandle(), Qt::LeftButton, {}, centreOf(finish));
        settle(150);
        EXPECT_EQ(registros(), antes + 1) << "one record";
        ASSERT_TRUE(home->state().registroActivo().has_value()) << "the shift keeps running";
        EXPECT_FALSE(start->isEnabled());
        EXPECT_TRUE(finish->isEnabled());
        EXPECT_TRUE(home->sessionDot()->isVisible());

        ASSERT_TRUE(waitUntil([&] { return home->state().aceptaToques(); }, 5000));
        QTest::mouseClick(finish->window()->windowHandle(), Qt::LeftButton, {}, centreOf(finish));
        ASSERT_TRUE(waitUntil([&] { return !home->state().registroActivo().has_value(); }));
        EXPECT_EQ(registros(), antes + 1);
        ASSERT_TRUE(waitUntil([&] { return home->state().aceptaToques(); }, 5000));
        EXPECT_TRUE(start->isEnabled());
        EXPECT_FALSE(finish->isEnabled());
    }
}

// A failure of the clock event is told in the worker's language.
TEST_F(HomeDashboardTest, AFailedClockInSpeaksTheWorkersLanguage)
{
    testsupport::run(language.cambiarIdioma(QStringLiteral("ar")));
    HomeScreen* home = open();
    // Meanwhile the shift was opened on another device.
    HomeScreenController other(db);
    testsupport::run(other.registrarEntrada(testsupport::empresaId(QStringLiteral("e1")), false, std::nullopt, testsupport::workerId(QStringLiteral("w1"))));
    home->startButton()->click();
    ASSERT_TRUE(waitUntil([&] {
        return ToastService::current() && ToastService::current()->message() == AppTexts::yaTienesJornadaActiva("ar");
    }));
    EXPECT_EQ(ToastService::current()->title(), AppTexts::error(QStringLiteral("ar")));
}

// A store that cannot write is told as what happened and what to do, never
// as its technical code.
TEST_F(HomeDashboardTest, AFullDiskAtClockInSaysWhatToDo)
{
    testsupport::run(language.cambiarIdioma(QStringLiteral("en")));
    HomeScreen* home = open();
    db->failAllOperations(QStringLiteral("resource-exhausted"), QStringLiteral("database or disk is full"));
    home->startButton()->click();
    const bool told = waitUntil([&] {
        // With the store failing, the company's zone cannot be read either:
        // the worker is asked whether to clock without one, and goes on.
        for (AppDialog* d : home->window()->findChildren<AppDialog*>())
            if (d->isVisible())
                d->submit();
        return ToastService::current()
               && ToastService::current()->message() == AppTexts::errorDatosDiscoLleno(QStringLiteral("en"));
    });
    db->failAllOperations({});
    EXPECT_TRUE(told) << (ToastService::current() ? ToastService::current()->message().toStdString() : "no toast");
}

// The calendar is the month of the program's clock: today in the accent,
// out-of-zone days red, other worked days green, later days faint, earlier
// weekends in red; the legend counts them and sums the month's hours.
TEST_F(HomeDashboardTest, CalendarCellsAndLegendFollowTheMonth)
{
    // Wednesday 11 February 2026; the 1st is a Sunday.
    auto clock = std::make_shared<platform::ManualClock>(madridAt(2026, 2, 11, 10, 0).toUTC(),
                                                         QTimeZone(QByteArrayLiteral("Europe/Madrid")));
    platform::ScopedService<platform::Clock> clockScope(clock);
    registro(QStringLiteral("r1"), QStringLiteral("2026-02-02"), QStringLiteral("08:00:00"), QStringLiteral("16:00:00"),
             QStringLiteral("aprobado"), 8);
    registro(QStringLiteral("r2"), QStringLiteral("2026-02-05"), QStringLiteral("08:00:00"), QStringLiteral("12:30:00"),
             QStringLiteral("aprobado"), 4.5, true);
    registro(QStringLiteral("r3"), QStringLiteral("2026-02-09"), QStringLiteral("09:00:00"), QStringLiteral("13:00:00"),
             QStringLiteral("editado"), 4);
    registro(QStringLiteral("r4"), QStringLiteral("2026-02-10"), QStringLiteral("09:00:00"), QStringLiteral("13:00:00"),
             QStringLiteral("pendiente"), 4);
    registro(QStringLiteral("r5"), QStringLiteral("2026-02-11"), QStringLiteral("07:00:00"), QStringLiteral("08:00:00"),
             QStringLiteral("aprobado"), 1, true);
    HomeScreen* home = open();
    ASSERT_TRUE(waitUntil([&] { return home->state().diasTrabajados().size() == 4; }));
    MonthCalendar* cal = home->calendar();
    EXPECT_EQ(cal->today(), QDate(2026, 2, 11)) << "today by the program's clock";
    EXPECT_EQ(cal->month(), 2);
    EXPECT_EQ(home->calendarHeading()->text(), QStringLiteral("Febrero 2026"));
    EXPECT_EQ(cal->rows(), 5) << "six empty cells before Sunday the 1st, then 28 days";
    EXPECT_EQ(cal->cellRect(QDate(2026, 2, 1)).x(), cal->cellRect(QDate(2026, 2, 8)).x());
    EXPECT_GT(cal->cellRect(QDate(2026, 2, 1)).x(), cal->cellRect(QDate(2026, 2, 2)).x());

    const QColor violet = QColor::fromRgba(0xFF6D39D9), green = QColor::fromRgba(0xFF22C55E),
                 red = QColor::fromRgba(0xFFEF4444), grey = QColor::fromRgba(0xFF8E8E93);
    const QColor surface = home->palette().surface;
    const struct {
        int day;
        QColor fill;  // as drawn over the card; invalid: the card itself
        QColor number;
        bool bold;
    } cells[] = {
        {11, violet, Qt::white, true},  // today, even though worked out of zone
        {5, over(red, 0.15, surface), red, true},
        {2, over(green, 0.15, surface), green, true},
        {9, over(green, 0.15, surface), green, true},
        {10, QColor(), grey, false},  // pending: not counted
        {7, QColor(), QColor(), false},  // an earlier Saturday
        {20, QColor(), QColor(), false},  // later
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(c.day);
        const QDate d(2026, 2, c.day);
        const QRectF cell = cal->cellRect(d);
        // Near the corner of the day's square, off its number.
        const qreal side = std::min(cell.width(), cell.height()) - 8;
        const QPoint probe = (cell.center() + QPointF(-side * 0.28, -side * 0.28)).toPoint();
        // Grabbed with the card under it, as the worker sees it.
        QWidget* card = home->findChild<QWidget*>(QStringLiteral("calendarCard"));
        const QColor drawn = pixelOf(card, cal->mapTo(card, probe));
        EXPECT_TRUE(near(drawn, c.fill.isValid() ? c.fill : surface)) << drawn.name().toStdString();
        if (c.number.isValid()) {
            EXPECT_EQ(cal->dayLook(d).text.rgb(), c.number.rgb());
        }
        EXPECT_EQ(cal->dayLook(d).bold, c.bold);
    }
    EXPECT_NEAR(cal->dayLook(QDate(2026, 2, 7)).text.alphaF(), 0.45, 0.01);
    EXPECT_EQ(cal->dayLook(QDate(2026, 2, 7)).text.rgb(), red.rgb());
    EXPECT_NEAR(cal->dayLook(QDate(2026, 2, 20)).text.alphaF(), 0.3, 0.01);
    // Saturday and Sunday letters in red, the others grey.
    for (int wd = 1; wd <= 7; ++wd)
        EXPECT_EQ(cal->weekdayColor(wd).rgb(), (wd >= 6 ? red : grey).rgb()) << wd;

    const struct {
        int row;
        QString label;
        QString value;
    } legend[] = {
        {0, QStringLiteral("Hoy"), QString()},
        {1, QStringLiteral("En zona"), QStringLiteral("2 d")},
        {2, QStringLiteral("Fuera zona"), QStringLiteral("2 d")},
        {3, QStringLiteral("Trabajados"), QStringLiteral("4 d")},
        {4, QStringLiteral("Total facturado"), QStringLiteral("17h 30min")},
    };
    for (const auto& l : legend) {
        EXPECT_EQ(home->legend(l.row)->label(), l.label);
        EXPECT_EQ(home->legend(l.row)->value(), l.value);
        EXPECT_EQ(home->legend(l.row)->shownLabel(), l.label) << "not cut";
    }
}

TEST_F(HomeDashboardTest, HoursOfTheLegendToTheNearestMinute)
{
    const struct {
        double horas;
        int h, m;
    } cases[] = {{0, 0, 0}, {-2, 0, 0}, {0.75, 0, 45}, {0.9999, 1, 0}, {152.5, 152, 30}, {7.26, 7, 16}};
    for (const auto& c : cases)
        EXPECT_EQ(HomeScreen::formatHorasMin(c.horas, QStringLiteral("es")),
                  AppTexts::horasYMinutos(QStringLiteral("es"), c.h, c.m))
            << c.horas;
    EXPECT_EQ(HomeScreen::formatHorasMin(152.5, QStringLiteral("es")), QStringLiteral("152h 30min"));
}

// A tap on a day shows that day's records, or says there are none.
TEST_F(HomeDashboardTest, ATappedDayShowsItsRecords)
{
    auto clock = std::make_shared<platform::ManualClock>(madridAt(2026, 2, 11, 10, 0).toUTC(),
                                                         QTimeZone(QByteArrayLiteral("Europe/Madrid")));
    platform::ScopedService<platform::Clock> clockScope(clock);
    registro(QStringLiteral("r1"), QStringLiteral("2026-02-09"), QStringLiteral("13:00:00"), QStringLiteral("16:30:00"),
             QStringLiteral("pendiente"), 3.5, true);
    registro(QStringLiteral("r2"), QStringLiteral("2026-02-09"), QStringLiteral("08:00:00"), QStringLiteral("12:00:00"),
             QStringLiteral("aprobado"), 4);
    // Another worker's record of the same day is not his.
    put(QStringLiteral("empresas/e1/registros/otro"), {{"workerUid", "w2"},
                                                       {"fecha", "2026-02-09"},
                                                       {"horaEntrada", "07:00:00"},
                                                       {"horaSalida", "15:00:00"},
                                                       {"estado", "aprobado"}});
    HomeScreen* home = open();
    MonthCalendar* cal = home->calendar();
    QTest::mouseClick(cal, Qt::LeftButton, {}, cal->cellRect(QDate(2026, 2, 9)).center().toPoint());
    HomeDaySheet* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = window->findChild<HomeDaySheet*>()) != nullptr; }));
    ASSERT_EQ(sheet->rowCount(), 2);
    EXPECT_TRUE(sheet->rowTexts(0).contains(QStringLiteral("08:00 → 12:00")));
    EXPECT_TRUE(sheet->rowTexts(0).contains(QStringLiteral("4h")));
    EXPECT_TRUE(sheet->rowTexts(0).contains(QStringLiteral("Aprobado")));
    EXPECT_TRUE(sheet->rowTexts(1).contains(QStringLiteral("13:00 → 16:30")));
    EXPECT_TRUE(sheet->rowTexts(1).contains(QStringLiteral("Pendiente")));
    EXPECT_TRUE(sheet->rowTexts(1).contains(AppTexts::fueraDeZona(QStringLiteral("es"))));
    shot(QStringLiteral("home_day_sheet"));
    sheet->findChild<QAbstractButton*>(QStringLiteral("daySheetClose"))->click();
    ASSERT_TRUE(waitUntil([&] { return window->findChild<HomeDaySheet*>() == nullptr; }));

    QTest::mouseClick(cal, Qt::LeftButton, {}, cal->cellRect(QDate(2026, 2, 3)).center().toPoint());
    ASSERT_TRUE(waitUntil([&] { return (sheet = window->findChild<HomeDaySheet*>()) != nullptr; }));
    EXPECT_EQ(sheet->rowCount(), 0);
    auto* empty = sheet->findChild<QLabel*>(QStringLiteral("daySheetEmpty"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text(), AppTexts::sinRegistrosDia(QStringLiteral("es")));
}

// The top bar: the first letter on the avatar, name and company over the
// category, the language button, settings and a logout whose arrow leaves
// towards the end of the line (left in Arabic, never the way of "back").
TEST_F(HomeDashboardTest, TopBarShowsWhoAndWhereWithALogoutThatLeaves)
{
    HomeScreen* home = open();
    EXPECT_EQ(home->avatar()->shownInitials(), QStringLiteral("A"));
    EXPECT_EQ(home->titleLabel()->text(), QStringLiteral("Ana Ruiz · Panadería Sol"));
    EXPECT_EQ(home->subtitleLabel()->text(), QStringLiteral("Panadera"));
    EXPECT_TRUE(home->languageButton()->isVisible());
    EXPECT_EQ(home->logoutButton()->glyph(), AppIcon::logout);

    // Where the door is: the column with the most ink of the glyph.
    const auto doorOnTheRight = [&] {
        const QImage img = home->logoutButton()->grab().toImage();
        int best = 0, bestCount = -1;
        for (int x = 0; x < img.width(); ++x) {
            int count = 0;
            for (int y = 0; y < img.height(); ++y)
                if (img.pixelColor(x, y).red() > 150 && img.pixelColor(x, y).green() < 120)
                    ++count;
            if (count > bestCount) {
                bestCount = count;
                best = x;
            }
        }
        return best > img.width() / 2;
    };
    EXPECT_FALSE(doorOnTheRight()) << "Spanish: the arrow leaves to the right";
    testsupport::run(language.cambiarIdioma(QStringLiteral("ar")));
    settle(50);
    EXPECT_EQ(home->layoutDirection(), Qt::RightToLeft);
    EXPECT_TRUE(doorOnTheRight()) << "Arabic: the arrow leaves to the left";

    // The avatar opens the profile.
    home->findChild<QAbstractButton*>(QStringLiteral("avatarTap"))->click();
    ASSERT_TRUE(waitUntil([&] { return home->profile() != nullptr && home->pages()->isSettled(); }));
    EXPECT_EQ(home->pages()->currentIndex(), home->paginaPerfil());
}

// Two columns only on a window at least 1200 × 780, with the compact session
// card and its smaller counter.
TEST_F(HomeDashboardTest, TwoColumnsFromTwelveHundredBySevenHundredEighty)
{
    HomeScreen* home = open({1080, 820});
    const struct {
        QSize size;
        bool two;
    } cases[] = {
        {{1200, 780}, true}, {{1199, 900}, false}, {{1600, 779}, false}, {{1600, 1000}, true}, {{420, 820}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.size.width()).arg(c.size.height()).toStdString());
        window->resize(c.size);
        settle(80);
        EXPECT_EQ(home->dosColumnas(), c.two);
        EXPECT_EQ(home->counter()->font().pointSizeF(), c.two ? 38 : 52);
        QWidget* zone = home->findChild<QWidget*>(QStringLiteral("zoneCard"));
        const QPoint session = home->sessionCard()->mapTo(home, QPoint(0, 0));
        const QPoint zonePos = zone->mapTo(home, QPoint(0, 0));
        if (c.two) {
            EXPECT_EQ(session.y(), zonePos.y()) << "side by side, top-aligned";
        } else {
            EXPECT_GT(zonePos.y(), session.y()) << "one under the other";
        }
        EXPECT_TRUE(cutTexts(home).isEmpty()) << cutTexts(home).join(QStringLiteral(" | ")).toStdString();
    }
}

// The report page is built for this company, worker and account; a change
// of the target only reaches the page already there.
TEST_F(HomeDashboardTest, TheReportPageFollowsItsKey)
{
    if (!AppRoutes::has<ReporteMensualScreenArgs>())
        GTEST_SKIP() << "no report screen";
    HomeScreen* home = open();
    home->irAPagina(1);
    ASSERT_TRUE(waitUntil([&] { return home->report() != nullptr; }));
    EXPECT_EQ(home->reportKey(), QStringLiteral("reporte:e1:w1:"));
    QWidget* first = home->report();
    home->state().setObjetivoMensual(120);
    settle(30);
    EXPECT_EQ(home->report(), first);
}

TEST_F(HomeDashboardTest, EveryLookForTheEye)
{
    if (screenshotDir().isEmpty())
        GTEST_SKIP() << "only takes pictures";
    registro(QStringLiteral("r1"), QDate::currentDate().addDays(-1).toString(Qt::ISODate), QStringLiteral("08:00:00"),
             QStringLiteral("16:30:00"), QStringLiteral("aprobado"), 8.5);
    HomeScreen* home = open();
    grabAll(QStringLiteral("home_idle"), {}, [&](const QString&, bool, QSize) {
        EXPECT_TRUE(cutTexts(home).isEmpty()) << cutTexts(home).join(QStringLiteral(" | ")).toStdString();
    });
    home->startButton()->click();
    waitUntil([&] { return home->state().registroActivo().has_value(); });
    grabAll(QStringLiteral("home_running"), {}, [&](const QString&, bool, QSize) {
        EXPECT_TRUE(cutTexts(home).isEmpty()) << cutTexts(home).join(QStringLiteral(" | ")).toStdString();
    });
    for (QSize wide : {QSize(1280, 820), QSize(1600, 1000)}) {
        window->resize(wide);
        settle(150);
        shot(QStringLiteral("home_wide_%1").arg(wide.width()));
    }
    for (AppSkin s : AppSkins::all) {
        testsupport::run(skin.setSkin(s));
        for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
            testsupport::run(theme.setThemeMode(mode));
            window->resize(1080, 820);
            settle(150);
            shot(QStringLiteral("home_skin_%1_%2").arg(AppSkins::storageId(s), ThemeProvider::storedName(mode)));
        }
    }
}

}  // namespace

// The home as the sign-in opens it, on a fixed day of the program's clock
// with fixed records: the same pixels on every run, idle and with a shift
// under way, in both directions, brightnesses and widths. The live dots are
// held at the start of their cycle so a picture never catches them mid-way.
TEST_F(HomeDashboardTest, FixedDayForTheEye)
{
    if (screenshotDir().isEmpty())
        GTEST_SKIP() << "only takes pictures";
    auto clock = std::make_shared<platform::ManualClock>(madridAt(2026, 2, 11, 10, 0).toUTC(),
                                                         QTimeZone(QByteArrayLiteral("Europe/Madrid")));
    platform::ScopedService<platform::Clock> clockScope(clock);
    registro(QStringLiteral("r1"), QStringLiteral("2026-02-09"), QStringLiteral("08:00:00"), QStringLiteral("16:30:00"),
             QStringLiteral("aprobado"), 8.5);
    registro(QStringLiteral("r2"), QStringLiteral("2026-02-10"), QStringLiteral("08:00:00"), QStringLiteral("12:00:00"),
             QStringLiteral("pendiente"), 4, true);
    QWidget* screen = AppRoutes::build(HomeScreenArgs{.workerId = testsupport::workerId("w1"),
                                                      .workerName = QStringLiteral("Ana Ruiz"),
                                                      .empresaId = testsupport::empresaId("e1")});
    auto* home = qobject_cast<HomeScreen*>(screen);
    ASSERT_NE(home, nullptr);
    openWindow(home, {1080, 820});
    ASSERT_TRUE(waitUntil([&] {
        return home->state().empresaNombre() == QStringLiteral("Panadería Sol") && home->zoneDot() != nullptr
               && !home->state().obteniendoUbicacion();
    }));
    const auto still = [&](const QString&, bool, QSize) {
        for (auto* a : window->findChildren<QVariantAnimation*>()) {
            a->setCurrentTime(0);
            a->stop();
        }
        window->repaint();
    };
    grabAll(QStringLiteral("home_fixed_idle"), {}, still);
    home->startButton()->click();
    ASSERT_TRUE(waitUntil([&] { return home->state().registroActivo().has_value(); }));
    grabAll(QStringLiteral("home_fixed_running"), {}, still);
}
