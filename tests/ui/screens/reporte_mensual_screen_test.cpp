/*
 * Checks the monthly hours report of one worker: its figures, chart and record rows, the PDF
 * preview sheet, saving to disk and the static text helpers behind them. The base fixture opens
 * the screen in a real window under a navigator and hands it a ready-made report; the store
 * fixture adds a database, accounts and a fixed clock and lets the screen load by itself. Tests
 * open the screen, wait in settle() until the content stands, then read child widgets by object
 * name or measure grabbed pixels. Widgets must be torn down before the appearance scope and the
 * services they draw on. Pictures are saved only when a screenshot directory is set in the
 * environment.
 */
#include "async/report_failures.h"
#include "navigation/app_routes.h"
#include "screens/maps/mapa_ubicacion_trabajador_screen_args.h"
#include "screens/reports/pdf_preview_sheet.h"
#include "screens/reports/reporte_mensual_screen.h"
#include "support/ids.h"

#include "../../core/access/access_fixture.h"

#include "models/registro_estado.h"
#include "navigation/navigator.h"
#include "platform/preferences/preferences_store.h"
#include "providers/appearance_scope.h"
#include "providers/language_provider.h"
#include "providers/skin_provider.h"
#include "providers/theme_provider.h"
#include "services/export_service.h"
#include "services/payroll/payroll_cycle_service.h"
#include "services/reports/worker_report_pdf.h"
#include "support/async_test.h"
#include "support/screen_test.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/app_icon_button.h"
#include "widgets/brand_button.h"
#include "widgets/chip_button.h"
#include "widgets/empty_state.h"
#include "widgets/language_selector_tile.h"
#include "widgets/snack_bar.h"
#include "widgets/state_chip.h"
#include "widgets/toast_service.h"

#include "platform/clock/clock.h"

#include <QAbstractButton>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QValueAxis>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A fixed report for tests of display alone. Its totals are set independently of its rows: the
// rows add up to 32.75 h against a total of 150.5, and fueraZona says 2 while one row is flagged.
// A figure on screen therefore has to come from the report's own field and not from summing rows.
WorkerMonthlyReportResult sampleReport()
{
    WorkerMonthlyReportResult r;
    r.empresaId = QStringLiteral("e1");
    r.workerName = QStringLiteral("Ana Ruiz");
    // With a cycle starting on the 15th, 20 March falls in the period from 15 March to 14 April
    // 2026, which the tests read back as dates and as text.
    r.period = PayrollCycleService::periodHolding(PayrollCycleConfig{15, 23, 59, true, QStringLiteral("UTC")},
                                                  QDate(2026, 3, 20));
    r.totalHorasTrabajadas = 150.5;
    r.totalHorasReales = 148.25;
    r.fueraZona = 2;
    const char* estados[] = {"aprobado", "pendiente", "rechazado", "aprobado", "editado"};
    const double horas[] = {8.5, 7.0, 0.0, 9.25, 8.0};
    // Rows run newest first, from 10 April down to 6 April. Row 1 has no exit time and row 3 is
    // the one outside the zone; the row test lists its expectations in this same order.
    for (int i = 0; i < 5; ++i)
        r.registros.append(ReportRecordRow{{"fecha", QDate(2026, 4, 10 - i).toString(Qt::ISODate)},
                                           {"horaEntrada", "08:00"},
                                           {"horaSalida", i == 1 ? QVariant() : QVariant("16:30")},
                                           {"horasTrabajadas", horas[i]},
                                           {"estado", estados[i]},
                                           {"fueraDeZona", i == 3 ? 1 : 0}});
    return r;
}

// Holds what the screen needs to be drawn: preferences in memory, the three appearance providers,
// a scope over them, a window and a navigator. It supplies no database; a test passes its report
// to showReport().
class ReporteMensualTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The scope takes the three providers by reference, so they are made first. The system
        // preference is set to light so that the result does not depend on the machine's own
        // theme.
        language = std::make_unique<LanguageProvider>(nullptr, &store);
        theme = std::make_unique<ThemeProvider>(nullptr, &store);
        skin = std::make_unique<SkinProvider>(nullptr, &store);
        theme->setSystemPrefersDark(false);
        scope = std::make_unique<AppearanceScope>(*language, *theme, *skin);
    }
    void TearDown() override
    {
        // The navigator works on a layout that belongs to the window, so it goes first. The window
        // then deletes the pages, and the scope goes last because the widgets are drawn under it.
        navigator.reset();
        window.reset();
        scope.reset();
        // Layout direction belongs to the application and would outlive this window, so a test
        // that ended in Arabic could hand right-to-left to the next one.
        qApp->setLayoutDirection(Qt::LeftToRight);
    }
    // Puts the screen in a new window as the navigator's only page. The result is null when the
    // widget is not a ReporteMensualScreen, which lets a test check what a route built. A test
    // that opens a second screen resets navigator and window first, so that the old navigator does
    // not outlive its layout.
    ReporteMensualScreen* open(QWidget* screen, QSize size = {1080, 820})
    {
        window = std::make_unique<QWidget>();
        auto* pages = new QStackedLayout(window.get());
        pages->setContentsMargins(0, 0, 0, 0);
        navigator = std::make_unique<Navigator>(pages, window.get());
        navigator->replaceAll(screen);
        window->resize(size);
        window->show();
        QCoreApplication::processEvents();
        return qobject_cast<ReporteMensualScreen*>(screen);
    }
    // The chart and the rows arrive one frame after the figures.
    static void settle(ReporteMensualScreen* screen)
    {
        // Either outcome ends the wait, so this serves reports and refusals alike. The screen must
        // have an EmptyState child even while the report is showing, since the pointer is used
        // directly.
        EXPECT_TRUE(testsupport::waitUntil([&] {
            return screen->isContentReady() || screen->findChild<EmptyState*>()->isVisible();
        })) << "neither the report nor the empty state came";
        QCoreApplication::processEvents();  // new widgets show on the next turn
    }
    void shot(const QString& name)
    {
        // Without the directory the helper returns before any waiting, so ordinary runs do not pay
        // for the pictures.
        const QString dir = qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        QTest::qWait(250);  // the chart's lines grow in over 150 ms
        testsupport::waitForStillLook(window.get());
        window->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // Members are destroyed in reverse order. The store stands first because the providers keep a
    // pointer to it and must be gone before it is.
    platform::MemoryPreferencesStore store;
    std::unique_ptr<LanguageProvider> language;
    std::unique_ptr<ThemeProvider> theme;
    std::unique_ptr<SkinProvider> skin;
    std::unique_ptr<AppearanceScope> scope;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<Navigator> navigator;
};

TEST(ReporteMensualTexts, TargetChipHoursWarningsAndBrandColour)
{
    // The chip shows the hours minus the target: 172.5 - 160 gives +12.5 and 150.5 - 160 gives
    // -9.5. Meeting the target exactly counts as above it, with an explicit plus sign.
    EXPECT_EQ(ReporteMensualScreen::targetChipText(172.5, 160, "es"), "+12.5h sobre objetivo");
    EXPECT_EQ(ReporteMensualScreen::targetChipText(160, 160, "es"), "+0.0h sobre objetivo");
    EXPECT_EQ(ReporteMensualScreen::targetChipText(150.5, 160, "es"), "-9.5h bajo objetivo");
    // Zero and negative hours both read as no minutes. The hours part is dropped below one hour:
    // 0.75 gives 45min and not 0h 45min.
    EXPECT_EQ(ReporteMensualScreen::horasConMinutos(0, "es"), "0min");
    EXPECT_EQ(ReporteMensualScreen::horasConMinutos(-2, "es"), "0min");
    EXPECT_EQ(ReporteMensualScreen::horasConMinutos(8.5, "es"), "8h 30min");
    EXPECT_EQ(ReporteMensualScreen::horasConMinutos(0.75, "es"), "45min");

    // The notice is read by the administrator who opened the worker's
    // report: it speaks of the worker, never sends him to himself.
    const struct {
        int p, r;
        const char* es;
    } avisos[] = {
        {0, 0, ""},
        {2, 1,
         "Este trabajador tiene 2 registro(s) pendiente(s) de aprobar y 1 registro(s) rechazado(s). Solo se "
         "muestran las horas aprobadas."},
        {2, 0, "Este trabajador tiene 2 registro(s) pendiente(s) de aprobar. Solo se muestran las horas aprobadas."},
        {0, 3, "Este trabajador tiene 3 registro(s) rechazado(s). Estas horas no se han contabilizado."},
    };
    // Only the Spanish wording is compared whole. In the other languages the notice must avoid the
    // two words for administrator and still carry the pending count, in the Western digits that
    // QString::number writes, in Arabic as well.
    for (const auto& a : avisos) {
        EXPECT_EQ(ReporteMensualScreen::advertenciaRegistros(a.p, a.r, "es"), QString::fromUtf8(a.es));
        for (const char* lang : {"es", "en", "fr", "ar"}) {
            const QString aviso = ReporteMensualScreen::advertenciaRegistros(a.p, a.r, lang);
            EXPECT_FALSE(aviso.contains("administrador", Qt::CaseInsensitive)) << lang;
            EXPECT_FALSE(aviso.contains("administrator", Qt::CaseInsensitive)) << lang;
            if (a.p > 0) {
                EXPECT_TRUE(aviso.contains(QString::number(a.p))) << lang;
            }
        }
    }

    // A colour is six hex digits, or eight with alpha first: 8010B981 is 10B981 at alpha 80. The
    // leading hash is optional. Bad digits, the three-digit short form, a number, a null value and
    // an empty text all give the fallback.
    const QColor fallback(0x6D39D9);
    EXPECT_EQ(ReporteMensualScreen::brandColor(QStringLiteral("#10B981")), QColor(0x10B981));
    EXPECT_EQ(ReporteMensualScreen::brandColor(QStringLiteral("8010B981")), QColor::fromRgba(0x8010B981));
    for (const QVariant& bad : {QVariant(QStringLiteral("#zzzzzz")), QVariant(QStringLiteral("#123")), QVariant(42),
                                QVariant(), QVariant(QStringLiteral(""))})
        EXPECT_EQ(ReporteMensualScreen::brandColor(bad), fallback) << bad.toString().toStdString();

    // The extension is added only when it is missing, and case does not matter in that check, so
    // "Reporte.PDF" stays as it is. An empty name gets a default one.
    EXPECT_EQ(ReporteMensualScreen::nombreArchivoPdf("Reporte_Ana"), "Reporte_Ana.pdf");
    EXPECT_EQ(ReporteMensualScreen::nombreArchivoPdf("Reporte.PDF"), "Reporte.PDF");
    EXPECT_EQ(ReporteMensualScreen::nombreArchivoPdf(""), "reporte.pdf");
}

// A worker without a company has nothing to report.
TEST_F(ReporteMensualTest, NoCompanyShowsAMessageNotAnEmptyPage)
{
    // The screen is built through its route here, so the test also covers the registration and the
    // arguments passed along. Neither a company nor a report is given: the empty state has to be
    // visible after the first turn of the event loop.
    ASSERT_TRUE(AppRoutes::has<ReporteMensualScreenArgs>());
    auto* screen =
        open(AppRoutes::build(ReporteMensualScreenArgs{.trabajadorId = testsupport::workerId("w1"), .embedded = true}));
    ASSERT_NE(screen, nullptr);
    auto* empty = screen->findChild<EmptyState*>();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->titleLabel()->text(), "No hay registros para este período");
    shot("reporte_empty_es_light");
}

TEST_F(ReporteMensualTest, ShowsFiguresRowsAndChartOfTheReport)
{
    auto* screen = open(new ReporteMensualScreen(ReporteMensualScreenArgs{.trabajadorId = testsupport::workerId("w1")}));
    // The report is laid out in two steps. The placeholder and the missing rows must be checked
    // before any event is processed, because the next turn may already bring the second step.
    screen->showReport(sampleReport());
    // First the figures with a placeholder, then the chart and the rows.
    EXPECT_NE(screen->findChild<QWidget*>("chartPlaceholder"), nullptr);
    EXPECT_TRUE(screen->findChildren<QWidget*>("registroRow").isEmpty());
    settle(screen);
    EXPECT_EQ(screen->findChild<QWidget*>("chartPlaceholder"), nullptr);
    EXPECT_EQ(screen->periodo()->startDate, QDate(2026, 3, 15));
    // The chip compares the sample's 150.5 h with a target of 160 h, although this test sets no
    // company and no target.
    auto* chip = screen->findChild<QLabel*>("targetChip");
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->text(), "-9.5h bajo objetivo");
    QStringList labels;
    // Only visible labels are collected, so a figure left in a hidden label does not count as
    // shown.
    for (auto* l : screen->findChildren<QLabel*>())
        if (l->isVisible())
            labels << l->text();
    // These are the sample's 150.5 h and 148.25 h written in hours and minutes, the monthly
    // target, the fueraZona field and the ends of the period.
    for (const char* expected : {"150h 30min", "148h 15min", "160h", "2 días", "15/03/2026 - 14/04/2026"})
        EXPECT_TRUE(labels.contains(expected)) << expected;
    EXPECT_EQ(screen->findChildren<QWidget*>("registroRow").size(), 5);
    ASSERT_NE(screen->chartView(), nullptr);
    EXPECT_EQ(screen->chartView()->objectName(), "reportChart");
    // No map screen in this build: no map chip that would do nothing.
    if (!AppRoutes::has<MapaUbicacionTrabajadorScreenArgs>()) {
        for (auto* b : screen->findChildren<QPushButton*>())
            EXPECT_NE(b->text(), "Ver mapa");
    }

    shot("reporte_es_light");
    window->resize(420, 820);
    shot("reporte_es_light_narrow");
    theme->setSystemPrefersDark(true);
    QCoreApplication::processEvents();
    shot("reporte_es_dark");
    // The chart view is asked for again after the language change instead of being kept from
    // before, since the switch may replace it. A missing chart is recorded as a failure without
    // ending the test.
    testsupport::run(language->cambiarIdioma("ar"));
    QCoreApplication::processEvents();
    window->resize(1080, 820);
    // Arabic hours on the chart's axis, as everywhere else on the screen.
    if (auto* view = qobject_cast<QChartView*>(screen->chartView())) {
        const auto vertical = view->chart()->axes(Qt::Vertical);
        ASSERT_FALSE(vertical.isEmpty());
        auto* hoursAxis = qobject_cast<QCategoryAxis*>(vertical.first());
        ASSERT_NE(hoursAxis, nullptr);
        EXPECT_TRUE(hoursAxis->categoriesLabels().contains(QStringLiteral("8") + AppTexts::horaAbreviada("ar")))
            << hoursAxis->categoriesLabels().join(' ').toStdString();
        // As drawn: the unit itself, never the "?" of a lost character.
        for (QGraphicsItem* item : view->scene()->items())
            if (auto* label = dynamic_cast<QGraphicsTextItem*>(item)) {
                EXPECT_FALSE(label->toPlainText().contains(QLatin1Char('?'))) << label->toPlainText().toStdString();
            }
    } else {
        ADD_FAILURE() << "no chart after the language change";
    }
    shot("reporte_ar_dark");
    theme->setSystemPrefersDark(false);
    QCoreApplication::processEvents();
    shot("reporte_ar_light");
}

// Each record row: its state chip led by the state's glyph, and the badge of
// a record clocked outside the zone a struck-through pin on red.
TEST_F(ReporteMensualTest, RowsShowTheStateGlyphAndTheOutOfZonePin)
{
    auto* screen = open(new ReporteMensualScreen(ReporteMensualScreenArgs{.trabajadorId = testsupport::workerId("w1")}));
    screen->showReport(sampleReport());
    settle(screen);
    // Entry i describes row i of sampleReport(), so a change in the sample's states or zone flags
    // needs the same change here.
    const struct {
        const char* estado;
        AppIcon glyph;
        bool fuera;
    } expected[] = {
        {"Aprobado", AppIcon::check, false},        {"Pendiente", AppIcon::clock, false},
        {"Rechazado", AppIcon::closeCircle, false}, {"Aprobado", AppIcon::check, true},
        {"Editado", AppIcon::edit, false},
    };
    const QList<QWidget*> rows = screen->findChildren<QWidget*>("registroRow");
    ASSERT_EQ(rows.size(), std::size(expected));
    // The badge is compared with this image pixel by pixel, so glyph, size 18 and white all have
    // to match what the row draws.
    const QImage struckPin = AppIcons::pixmap(AppIcon::pinOff, 18, Qt::white).toImage();
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        auto* chip = rows[i]->findChild<StateChip*>("rowEstado");
        ASSERT_NE(chip, nullptr);
        EXPECT_EQ(chip->text(), expected[i].estado);
        EXPECT_EQ(chip->icon(), expected[i].glyph);
        // A chip narrower than its size hint would have to cut its text, even though text() would
        // still return the whole word.
        EXPECT_GE(chip->width(), chip->sizeHint().width()) << "chip cut";
        // The two kinds of badge have different object names, so finding one already tells the
        // zone. The image check then makes sure the struck-through pin appears on the flagged row
        // alone.
        auto* badge = rows[i]->findChild<QLabel*>(expected[i].fuera ? "badgeFueraZona" : "badgeEnZona");
        ASSERT_NE(badge, nullptr);
        EXPECT_EQ(badge->pixmap().toImage() == struckPin, expected[i].fuera);
    }
    // "Ver mapa" is a chip with the map glyph whose words read on every
    // row's tint, in both brightnesses: the most contrasting pixel drawn
    // against the chip's own fill beside the words.
    if (AppRoutes::has<MapaUbicacionTrabajadorScreenArgs>()) {
        for (const bool dark : {false, true}) {
            theme->setSystemPrefersDark(dark);
            QCoreApplication::processEvents();
            // Rows are looked up afresh after each theme change, because the earlier pointers may
            // belong to widgets that have been replaced.
            const QList<QWidget*> shown = screen->findChildren<QWidget*>("registroRow");
            ASSERT_EQ(shown.size(), std::size(expected));
            for (int i = 0; i < shown.size(); ++i) {
                SCOPED_TRACE(testing::Message() << "dark " << dark << " row " << i);
                auto* map = shown[i]->findChild<ChipButton*>("rowMapa");
                ASSERT_NE(map, nullptr);
                EXPECT_EQ(map->text(), "Ver mapa");
                EXPECT_EQ(map->glyph(), AppIcon::map);
                // As drawn on the page: the chip's and the row's tints are
                // see-through.
                screen->findChild<QScrollArea*>()->ensureWidgetVisible(map, 0, 0);
                QCoreApplication::processEvents();
                const QImage img = window->grab(QRect(map->mapTo(window.get(), QPoint()), map->size()))
                                       .toImage()
                                       .convertToFormat(QImage::Format_RGB32);
                // A grabbed image is measured in device pixels while widget sizes are logical. At
                // a ratio of 2, a chip 100 wide has its sample point, 5 from the right edge, at x
                // = 190.
                const qreal dpr = img.devicePixelRatio();
                const QColor fill(img.pixel(int((map->width() - 5) * dpr), int(map->height() / 2 * dpr)));
                // Smoothed edges of letters blend with the fill and have low contrast, so the
                // strongest pixel stands for the stroke itself. The bound of 4.5 is the WCAG AA
                // ratio for normal text.
                double best = 0;
                for (int y = 0; y < img.height(); ++y)
                    for (int x = 0; x < img.width(); ++x)
                        best = std::max(best, AppTheme::contrastRatio(QColor(img.pixel(x, y)), fill));
                EXPECT_GE(best, 4.5);
            }
        }
        // Back to light, so the checks that follow do not depend on the last round of the loop.
        theme->setSystemPrefersDark(false);
        QCoreApplication::processEvents();
    }
    // Both action buttons rise under the pointer, with their own overlay
    // there and a 20 px glyph.
    for (QAbstractButton* b : {screen->pdfButton(), screen->emailButton()}) {
        // The cast is unchecked: it relies on both action buttons being BrandButton objects behind
        // the QAbstractButton pointers the screen returns.
        auto* brand = static_cast<BrandButton*>(b);
        EXPECT_TRUE(brand->hoverLift()) << b->objectName().toStdString();
        EXPECT_TRUE(brand->hoverColor().isValid()) << b->objectName().toStdString();
        EXPECT_EQ(brand->glyphSize(), 20) << b->objectName().toStdString();
    }

    // What follows makes pictures and checks little else, so an ordinary run ends here. With a
    // directory set it goes through two languages, two brightnesses and two widths, eight pictures
    // in all.
    if (qEnvironmentVariableIsEmpty("KALVENTO_SCREENSHOT_DIR"))
        return;
    for (const char* lang : {"es", "ar"})
        for (bool dark : {false, true})
            for (int width : {1080, 420}) {
                testsupport::run(language->cambiarIdioma(lang));
                theme->setSystemPrefersDark(dark);
                window->resize(width, 820);
                QCoreApplication::processEvents();
                const QList<QWidget*> shown = screen->findChildren<QWidget*>("registroRow");
                ASSERT_FALSE(shown.isEmpty());
                screen->findChild<QScrollArea*>()->ensureWidgetVisible(shown.last(), 0, 0);
                shot(QStringLiteral("reporte_filas_%1_%2_%3")
                         .arg(QLatin1String(lang), QLatin1String(dark ? "dark" : "light"))
                         .arg(width));
            }
}

// The company colour on the report reads in both brightnesses: the billed
// hours tile, the total on the brand fill and the PDF button's label,
// measured as drawn (the label's
// pixels against the same pixels without it).
TEST_F(ReporteMensualTest, CompanyColourReadsOnTheTilesAndTheButton)
{
    // Takes a picture of the widget's area, lets the caller blank the text and takes it again.
    // Only pixels that changed belong to the text, and each is compared with the pixel that lay
    // behind it, so tinted or see-through backgrounds need no special case. The result is the best
    // ratio found, or 0 when nothing changed, which fails the callers' bounds. The text stays
    // blank afterwards, so each widget can be measured once.
    const auto shownContrast = [&](QWidget* drawn, const std::function<void()>& clear) {
        QCoreApplication::processEvents();
        const QRect area(drawn->mapTo(window.get(), QPoint()), drawn->size());
        const QImage with = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
        clear();
        QCoreApplication::processEvents();
        const QImage without = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
        double best = 0;
        for (int y = 0; y < std::min(with.height(), without.height()); ++y)
            for (int x = 0; x < std::min(with.width(), without.width()); ++x)
                if (with.pixel(x, y) != without.pixel(x, y))
                    best =
                        std::max(best, AppTheme::contrastRatio(QColor(with.pixel(x, y)), QColor(without.pixel(x, y))));
        return best;
    };
    // The hard pairs are a dark company colour on the dark theme and a bright yellow on the light
    // one. The violet runs in both brightnesses.
    const struct {
        bool dark;
        const char* colorHex;
    } cases[] = {{true, "#1E1B4B"}, {true, "#312E81"}, {false, "#FDE047"}, {false, "#7C3AED"}, {true, "#7C3AED"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.colorHex) + (c.dark ? " dark" : " light"));
        // Each colour gets a new window. The navigator goes first, as in TearDown(), and the theme
        // is set before the next screen is built.
        navigator.reset();
        window.reset();
        theme->setSystemPrefersDark(c.dark);
        auto* screen = open(new ReporteMensualScreen(ReporteMensualScreenArgs{.trabajadorId = testsupport::workerId("w1")}));
        // The company is set before the report is shown, and its id is the one the sample report
        // carries.
        screen->setCompany(QStringLiteral("e1"), QVariantMap{{"colorHex", QString::fromLatin1(c.colorHex)}});
        screen->showReport(sampleReport());
        settle(screen);
        const QString look = QString::fromLatin1(c.colorHex).mid(1) + (c.dark ? "_dark" : "_light");
        shot(QStringLiteral("reporte_brand_") + look);
        auto* tile = screen->findChild<QLabel*>("tileFacturadas");
        ASSERT_NE(tile, nullptr);
        // The text is replaced by as many spaces instead of an empty string, so the label still
        // holds text and only the visible ink goes away between the two pictures.
        EXPECT_GE(shownContrast(tile, [tile] { tile->setText(QString(tile->text().size(), QLatin1Char(' '))); }),
                  AppTheme::kMinTextContrast);
        // The words over a figure ("Horas facturadas") read on its tile too.
        const auto wordsRead = [&](QLabel* figure) {
            // Looks only at labels placed directly beside the figure in its tile. The figure is
            // skipped because it has been blanked already; measuring it again would find no
            // changed pixel and report 0.
            for (QLabel* words : figure->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
                if (words == figure)
                    continue;
                SCOPED_TRACE(words->text().toStdString());
                EXPECT_GE(shownContrast(words,
                                        [words] { words->setText(QString(words->text().size(), QLatin1Char(' '))); }),
                          AppTheme::kMinTextContrast);
            }
        };
        wordsRead(tile);
        auto* total = screen->findChild<QLabel*>("totalValue");
        ASSERT_NE(total, nullptr);
        EXPECT_GE(shownContrast(total, [total] { total->setText(QString(total->text().size(), QLatin1Char(' '))); }),
                  AppTheme::kMinTextContrast);
        QAbstractButton* pdf = screen->pdfButton();
        EXPECT_GE(shownContrast(pdf, [pdf] { pdf->setText(QString(pdf->text().size(), QLatin1Char(' '))); }),
                  AppTheme::kMinTextContrast);

        // The same figure on the preview's tinted tile.
        PdfPreviewSummary summary;
        // The sheet takes its figures from a map made of the same report, and its colour from the
        // same parser the screen uses.
        summary.reporte = sampleReport().toScreenReportMap();
        summary.objetivoMensual = 160;
        summary.brandColor = ReporteMensualScreen::brandColor(QString::fromLatin1(c.colorHex));
        summary.palette = scope->palette();
        summary.isDark = c.dark;
        // The bytes are only a PDF header with no page behind it, which is enough because this
        // test measures the summary and the buttons.
        auto* sheet = new PdfPreviewSheet("%PDF-1.4\n", "Reporte_Ana.pdf", "es", summary);
        // The task finishes when the sheet is answered, so awaiting it here would block the test
        // before the cancel button could be clicked.
        async::reportingFailures(navigator->showBottomSheet(sheet));
        QCoreApplication::processEvents();
        shot(QStringLiteral("reporte_preview_brand_") + look);
        auto* previewTile = sheet->findChild<QLabel*>("previewFacturadas");
        ASSERT_NE(previewTile, nullptr);
        EXPECT_GE(shownContrast(
                      previewTile,
                      [previewTile] { previewTile->setText(QString(previewTile->text().size(), QLatin1Char(' '))); }),
                  AppTheme::kMinTextContrast);
        wordsRead(previewTile);
        for (auto* b : sheet->findChildren<BrandButton*>()) {
            SCOPED_TRACE(b->objectName().toStdString());
            EXPECT_TRUE(b->hoverLift());
            EXPECT_GE(shownContrast(b, [b] { b->setText(QString(b->text().size(), QLatin1Char(' '))); }),
                      AppTheme::kMinTextContrast);
        }
        // The sheet is closed, and the depth back at one, before the next case destroys the
        // navigator it was shown on.
        sheet->cancelButton()->click();
        EXPECT_TRUE(testsupport::waitUntil([&] { return navigator->depth() == 1; }));
    }
}

// At the widths the report is used at, the chart's axis labels are whole
// and the four figures sit in one row from 1180 px, two by two below it,
// also when the window is resized with the report open.
TEST_F(ReporteMensualTest, ChartLabelsAndFiguresFitEveryWidth)
{
    auto* screen = open(new ReporteMensualScreen(ReporteMensualScreenArgs{.trabajadorId = testsupport::workerId("w1")}), {1600, 820});
    screen->showReport(sampleReport());
    settle(screen);
    // The width 1000 comes twice on purpose of direction: first when growing from 420, then when
    // shrinking from 1600. The figures therefore have to go from one row back to two by two as
    // well as the other way.
    for (const char* lang : {"es", "ar"})
        for (int width : {420, 1000, 1300, 1600, 1000}) {
            SCOPED_TRACE(std::string(lang) + " " + std::to_string(width));
            if (language->languageCode() != QLatin1String(lang))
                testsupport::run(language->cambiarIdioma(lang));
            window->resize(width, 820);
            // The second turn handles what the first one posts, such as a new layout after the
            // resize.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            auto* view = qobject_cast<QChartView*>(screen->chartView());
            ASSERT_NE(view, nullptr);
            int labels = 0;
            for (QGraphicsItem* item : view->scene()->items()) {
                // The chart draws its axis labels as text items in the scene. Both three dots and
                // the single ellipsis character are looked for, since either would mark a
                // shortened label.
                if (auto* text = dynamic_cast<QGraphicsTextItem*>(item); text && text->isVisible()) {
                    const QString shown = text->toPlainText();
                    ++labels;
                    EXPECT_FALSE(shown.contains(QStringLiteral("...")) || shown.contains(QChar(0x2026)))
                        << "elided label: " << shown.toStdString();
                }
            }
            // Without this count a chart that drew no labels at all would pass the check for
            // shortened ones.
            EXPECT_GT(labels, 0);
            auto* first = screen->findChild<QWidget*>("tileEsperadas");
            auto* last = screen->findChild<QWidget*>("tileFueraZona");
            ASSERT_NE(first, nullptr);
            ASSERT_NE(last, nullptr);
            // The first and the last of the four figure tiles share a top edge only when all four
            // stand in one row. Positions are mapped to the screen because the tiles may have
            // different parents.
            const bool oneRow = first->mapTo(screen, QPoint()).y() == last->mapTo(screen, QPoint()).y();
            EXPECT_EQ(oneRow, width >= 1180);
            // The action buttons' labels are whole, the e-mail one in Arabic too.
            for (QAbstractButton* b : {screen->pdfButton(), screen->emailButton()})
                EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
        }
}

// A period without records is a report, not the empty state: zero totals,
// the chip below target, no chart and the list title with no rows.
// One record of the period: one point at its hours and one date under it,
// not a line stretched over an empty second slot.
TEST_F(ReporteMensualTest, ASingleRecordIsOnePointUnderOneDate)
{
    auto* screen = open(new ReporteMensualScreen(ReporteMensualScreenArgs{.trabajadorId = testsupport::workerId("w1")}));
    WorkerMonthlyReportResult r = sampleReport();
    // Keeps the sample's newest row with its 8.5 h and gives it another date, so the label under
    // the point must come from the record and not from its index.
    r.registros = {r.registros.first()};
    r.registros.first()[QStringLiteral("fecha")] = QStringLiteral("2026-04-15");
    screen->showReport(r);
    settle(screen);
    auto* view = qobject_cast<QChartView*>(screen->chartView());
    ASSERT_NE(view, nullptr);
    QChart* chart = view->chart();
    const QRectF plot = chart->plotArea();
    auto* hours = chart->findChild<QLineSeries*>(QStringLiteral("horasSeries"));
    ASSERT_NE(hours, nullptr);
    ASSERT_EQ(hours->count(), 1);
    // A line series with a single point has no segment to draw, so the point has to be made
    // visible or the chart would look empty.
    EXPECT_TRUE(hours->pointsVisible());
    // The point stands well inside the chart, at 8.5 h.
    const QPointF dot = chart->mapToPosition(hours->at(0), hours);
    // The point may stray from the middle by at most 5 percent of the plot's width. Vertical
    // pixels grow downwards, so a value greater than the top means below the upper edge.
    EXPECT_NEAR(dot.x(), plot.center().x(), plot.width() * 0.05);
    EXPECT_GT(dot.y(), plot.top());
    // The 8 h line crosses the whole chart.
    QLineSeries* target = nullptr;
    // The target line is recognised by its shape, a first point at 8 h, since it is looked up
    // without a name.
    for (QAbstractSeries* series : chart->series())
        if (auto* line = qobject_cast<QLineSeries*>(series);
            line && line != hours && line->count() > 0 && line->at(0).y() == 8)
            target = line;
    ASSERT_NE(target, nullptr);
    // With one record, a target drawn only at that record's index would shrink to a dot. The ends
    // are therefore checked in pixels against both edges of the plot, to within one.
    EXPECT_NEAR(chart->mapToPosition(target->at(0), target).x(), plot.left(), 1);
    EXPECT_NEAR(chart->mapToPosition(target->at(target->count() - 1), target).x(), plot.right(), 1);
    // One date under it.
    auto* x = qobject_cast<QCategoryAxis*>(chart->axes(Qt::Horizontal).value(0));
    ASSERT_NE(x, nullptr);
    // The list is compared whole, so a second label for an empty slot would fail. The text is the
    // day of the month from 2026-04-15.
    EXPECT_EQ(x->categoriesLabels(), QStringList{QStringLiteral("15")});
    shot("reporte_un_registro");
}

TEST_F(ReporteMensualTest, PeriodWithoutRowsIsAnEmptyReport)
{
    auto* screen =
        open(new ReporteMensualScreen(ReporteMensualScreenArgs{.trabajadorId = testsupport::workerId("w1"), .embedded = true}));
    WorkerMonthlyReportResult r = sampleReport();
    // Rows and both totals are cleared together to stand for a period in which nothing was
    // recorded, while the period itself stays set.
    r.registros.clear();
    r.totalHorasTrabajadas = r.totalHorasReales = 0;
    screen->showReport(r);
    settle(screen);
    EXPECT_FALSE(screen->findChild<EmptyState*>()->isVisible());
    // Zero hours are a valid result: the total reads 0min and the chip 0 - 160 = -160.0h.
    EXPECT_EQ(screen->findChild<QLabel*>("totalValue")->text(), "0min");
    EXPECT_EQ(screen->findChild<QLabel*>("targetChip")->text(), "-160.0h bajo objetivo");
    // Without rows no chart is built and chartView() returns null, so whoever uses it has to check
    // for that.
    EXPECT_EQ(screen->chartView(), nullptr);
    ASSERT_NE(screen->findChild<QLabel*>("registrosTitle"), nullptr);
    EXPECT_TRUE(screen->findChild<QLabel*>("registrosTitle")->isVisible());
    EXPECT_TRUE(screen->findChildren<QWidget*>("registroRow").isEmpty());
}

TEST_F(ReporteMensualTest, PreviewShowsThePagesAndAnswersItsActions)
{
    // A real PDF is rendered here, unlike the bare header used in the summary tests, because the
    // preview's page count is checked below.
    WorkerReportPdf::Inputs in;
    in.year = 2026;
    in.month = 4;
    in.empresaNombre = QStringLiteral("Kalvento Demo");
    in.workerNombre = QStringLiteral("Ana Ruiz");
    in.registros = sampleReport().registros;
    in.totalFacturadas = 150.5;
    const QByteArray bytes = WorkerReportPdf::render(in);
    if (const QString dir = qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QDir().mkpath(dir);
        QFile f(dir + "/preview.pdf");
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }

    auto* screen = open(new ReporteMensualScreen(ReporteMensualScreenArgs{.trabajadorId = testsupport::workerId("w1")}));
    // A function instead of a value: palette and brightness are read at each call, so a sheet made
    // after a theme change gets the current ones.
    const auto summary = [&] {
        PdfPreviewSummary s;
        WorkerMonthlyReportResult r = sampleReport();
        r.categoria = QStringLiteral("Camarera");
        s.reporte = r.toScreenReportMap();
        s.brandColor = QColor(0x0E7490);
        s.palette = scope->palette();
        s.isDark = scope->isDark();
        return s;
    };
    // Looked at: es light desktop and narrow, es dark, ar dark and light.
    const struct {
        const char* name;
        const char* lang;
        bool dark;
        int width;
    } looks[] = {{"es_light", "es", false, 1080},
                 {"es_light_narrow", "es", false, 420},
                 {"es_dark", "es", true, 1080},
                 {"ar_dark", "ar", true, 1080},
                 {"ar_light_narrow", "ar", false, 420}};
    if (!qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR").isEmpty())
        for (const auto& look : looks) {
            testsupport::run(language->cambiarIdioma(look.lang));
            theme->setSystemPrefersDark(look.dark);
            window->resize(look.width, 820);
            QCoreApplication::processEvents();
            auto* sheet = new PdfPreviewSheet(bytes, "Reporte_Ana.pdf", look.lang, summary());
            async::reportingFailures(navigator->showBottomSheet(sheet, PdfPreviewSheet::sheetOptions()));
            QTest::qWait(600);  // pages render on Qt PDF's own thread
            shot(QStringLiteral("reporte_preview_") + look.name);
            sheet->cancelButton()->click();
            QTest::qWait(300);
        }
    // The loop over the looks ends in Arabic and at a narrow width. Setting everything back lets
    // the part below run under the same conditions with or without pictures.
    testsupport::run(language->cambiarIdioma("es"));
    theme->setSystemPrefersDark(false);
    window->resize(1080, 820);
    // The numbers choose the button: 0 downloads, 1 sends and 2 cancels. The first two answer with
    // their enum value, cancelling with an invalid QVariant.
    for (const auto& [button, expected] :
         {std::pair{0, QVariant(int(PdfPreviewSheet::download))},
          std::pair{1, QVariant(int(PdfPreviewSheet::sendAdmin))}, std::pair{2, QVariant()}}) {
        auto* sheet = new PdfPreviewSheet(bytes, "Reporte_Ana.pdf", "es", summary());
        // The optional separates "not answered yet" from the empty answer that cancelling gives; a
        // bare QVariant could not tell the two apart.
        std::optional<QVariant> answer;
        // The coroutine reads its captures through the lambda object, so the lambda is kept in a
        // named variable that lives until the wait below has seen the answer.
        auto task = [&]() -> QCoro::Task<> {
            answer = co_await navigator->showBottomSheet(sheet, PdfPreviewSheet::sheetOptions());
        };
        async::reportingFailures(task());
        QCoreApplication::processEvents();
        EXPECT_GE(sheet->pageCount(), 1);
        QAbstractButton* b = button == 0   ? sheet->downloadButton()
                             : button == 1 ? sheet->sendButton()
                                           : sheet->cancelButton();
        b->click();
        ASSERT_TRUE(testsupport::waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, expected);
    }
    (void)screen;
}

TEST_F(ReporteMensualTest, SavingNeverReplacesAFileUnasked)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("Reporte_Ana.pdf");
    // The file is closed after writing so that its content is on disk before the export service
    // looks at the path.
    QFile existing(target);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old");
    existing.close();

    auto* screen = open(new ReporteMensualScreen(ReporteMensualScreenArgs{.trabajadorId = testsupport::workerId("w1")}));
    QString proposed;
    bool asked = false;
    // The chooser gives back a path without the extension. No file has that exact name, so the
    // service must add ".pdf" first and look for an existing file afterwards, or the question
    // would be missed.
    ExportService::setSavePathChooser([&](QWidget*, QString name) -> QCoro::Task<std::optional<QString>> {
        proposed = name;
        co_return dir.filePath("Reporte_Ana");
    });
    // Declining is the case under test: the save must end with an exception and the flag shows
    // that the question was really put.
    ExportService::setReplaceConfirmer([&](QWidget*, QString) -> QCoro::Task<bool> {
        asked = true;
        co_return false;
    });
    EXPECT_THROW(testsupport::run(ExportService::guardarPDFEnDispositivo(
                     "%PDF-new", ReporteMensualScreen::nombreArchivoPdf("Reporte_Ana"), screen)),
                 std::exception);
    EXPECT_EQ(proposed, "Reporte_Ana.pdf");
    EXPECT_TRUE(asked);
    // Reading the file back proves that it was not even emptied before the question was asked.
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), "old");
    // Both hooks are static and hold references to locals of this test, so they are cleared before
    // those locals go away.
    ExportService::setSavePathChooser({});
    ExportService::setReplaceConfirmer({});
}

// Bottom-axis dates: every ceil(n / 4)-th row plus the first and the last,
// each the day of month of its "fecha"; a short date gives an empty label.
TEST(ReporteMensualChart, DateLabelsOfTheBottomAxis)
{
    // Row i is dated 30 April minus i days, so the expected label of any row can be worked out
    // from its index alone.
    const auto rows = [](int n) {
        QList<ReportRecordRow> out;
        for (int i = 0; i < n; ++i)
            out.append({{"fecha", QDate(2026, 4, 30 - i).toString(Qt::ISODate)}});
        return out;
    };
    // Nine rows give a step of ceil(9 / 4) = 3, so rows 0, 3 and 6, and then the last, 8. Twelve
    // rows have the same step and end with 9 and 11. With five the step is 2 and the last row is
    // already among them.
    const struct {
        int rows;
        QList<int> labelled;
    } cases[] = {{1, {0}},       {3, {0, 1, 2}},    {4, {0, 1, 2, 3}},
                 {5, {0, 2, 4}}, {9, {0, 3, 6, 8}}, {12, {0, 3, 6, 9, 11}}};
    for (const auto& c : cases) {
        const auto labels = ReporteMensualScreen::etiquetasEjeFechas(rows(c.rows));
        QList<int> at;
        for (const auto& [index, text] : labels) {
            at << index;
            EXPECT_EQ(text, QString::number(30 - index).rightJustified(2, '0')) << c.rows << " rows, row " << index;
        }
        EXPECT_EQ(at, c.labelled) << c.rows << " rows";
    }
    EXPECT_TRUE(ReporteMensualScreen::etiquetasEjeFechas({}).isEmpty());
    // The date without leading zeros is too short and the second row has no date at all. Both keep
    // their entry with an empty text, so the number of labels still matches the rows.
    const auto odd = ReporteMensualScreen::etiquetasEjeFechas({{{"fecha", "2026-4-1"}}, {}});
    ASSERT_EQ(odd.size(), 2);
    EXPECT_EQ(odd[0].second, QString());
    EXPECT_EQ(odd[1].second, QString());
}

// Row hours: only states that count in the totals show their hours.
TEST(ReporteMensualChart, RowHoursAndStateLabels)
{
    // An approved record of zero hours reads 0min, while a state that does not count reads 0h
    // whatever its hours. Stored states are matched exactly: an empty one and "Aprobado" with a
    // capital are both taken as pending.
    const struct {
        const char* estado;
        double horas;
        const char* es;
        const char* fr;
        const char* hours;
    } cases[] = {
        {"aprobado", 7.5, "Aprobado", "Approuvé", "7h 30min"},
        {"aprobado", 0, "Aprobado", "Approuvé", "0min"},
        {"editado", 8, "Editado", "Modifié", "8h"},
        {"rechazado", 9, "Rechazado", "Refusé", "0h"},
        {"pendiente", 6, "Pendiente", "En attente", "0h"},
        {"", 6, "Pendiente", "En attente", "0h"},
        {"Aprobado", 6, "Pendiente", "En attente", "0h"},
    };
    for (const auto& c : cases) {
        const ReportRecordRow row{{"estado", c.estado}, {"horasTrabajadas", c.horas}};
        EXPECT_EQ(ReporteMensualScreen::horasDeFila(row, "es"), c.hours) << c.estado;
        // The stored text is first parsed and turned back into a canonical name, so the label
        // function meets the unknown spellings only as pending.
        EXPECT_EQ(ReporteMensualScreen::estadoLabel(registroEstadoName(registroEstadoFromStored(c.estado)), "es"),
                  c.es);
        EXPECT_EQ(ReporteMensualScreen::estadoLabel(registroEstadoName(registroEstadoFromStored(c.estado)), "fr"),
                  c.fr);
    }
}

// The screen over a real store: a company with periods from the 15th, one
// worker, records on both sides of both period ends in every state. What the
// screen shows must be what the calculation service computes for the period.
class ReporteMensualStoreTest : public ReporteMensualTest {
protected:
    // Builds on the base fixture, then installs database, accounts and clock and stores the
    // company, two workers and their records. Nobody is signed in yet; each test chooses its
    // identity.
    void SetUp() override
    {
        ReporteMensualTest::SetUp();
        AuthProvider::resetForTesting();
        db_ = cloud::Database::create(backend_);
        scopedDb_ = std::make_unique<platform::ScopedService<cloud::Database>>(db_);
        scopedAccounts_ = std::make_unique<platform::ScopedService<platform::AccountService>>(accounts_);
        // Noon on 20 March 2026 lies in the period from 15 March to 14 April. With the clock held
        // there, the period the screen opens on is the same on any day the test runs.
        clock_ = std::make_shared<platform::ManualClock>(QDateTime(QDate(2026, 3, 20), QTime(12, 0), QTimeZone::utc()));
        scopedClock_ = std::make_unique<platform::ScopedService<platform::Clock>>(clock_);

        cloud::WriteBatch b = db_->batch();
        // Adds a document to the batch only; nothing is in the store until the commit at the end.
        const auto put = [&](const QString& path, const QVariantMap& data) { b.set(db_->doc(path), data); };
        // Kept in a member because a test passes the same map to the calculation service that the
        // screen reads from the store.
        empresa_ = {{"nombre", "Talleres Norte"},
                    {"superAdminUid", "boss"},
                    {"admins", QVariantList{"sup"}},
                    {"colorHex", "#0E7490"},
                    {"emailAdmin", "jefe@x.com"},
                    {"payrollCycle", QVariantMap{{"startDay", 15}, {"enabled", true}, {"timezone", "UTC"}}}};
        put("empresas/E", empresa_);
        put("users/sup/perfil/data", {{"rol", "admin"}, {"empresasAdmin", QVariantList{"E"}}});
        // The uid ties the account wacc to this worker, which the access and lookup tests rely on.
        // The second worker has no account.
        put("empresas/E/trabajadores/w1", {{"nombre", "Ana Pérez"}, {"uid", "wacc"}, {"activo", true}});
        put("empresas/E/trabajadores/w2", {{"nombre", "Luis Gómez"}, {"activo", true}});
        // Two records lie one day outside the period, on 14 March and 15 April, and two exactly on
        // its first and last day. Five of w1's records are inside. No worked hours are stored, so
        // they have to be calculated from the entry and exit times.
        const struct {
            const char* id;
            const char* worker;
            const char* fecha;
            const char* entrada;
            const char* salida;
            const char* estado;
            bool fuera;
        } records[] = {
            {"before", "w1", "2026-03-14", "22:00", "23:30", "aprobado", false},  // previous period
            {"first", "w1", "2026-03-15", "08:00", "16:00", "aprobado", false},
            {"edited", "w1", "2026-03-20", "09:00", "15:15", "editado", true},
            {"pending", "w1", "2026-03-25", "08:00", "12:00", "pendiente", false},
            {"rejected", "w1", "2026-04-02", "08:00", "13:00", "rechazado", false},
            {"last", "w1", "2026-04-14", "14:00", "21:40", "aprobado", false},
            {"after", "w1", "2026-04-15", "00:30", "06:30", "aprobado", false},  // next period
            {"other", "w2", "2026-03-20", "08:00", "16:00", "aprobado", false},  // another worker
        };
        for (const auto& r : records)
            put(QStringLiteral("empresas/E/registros/") + r.id, {{"workerUid", r.worker},
                                                                 {"fecha", r.fecha},
                                                                 {"horaEntrada", r.entrada},
                                                                 {"horaSalida", r.salida},
                                                                 {"estado", r.estado},
                                                                 {"fueraDeZona", r.fuera}});
        testsupport::run(b.commit());
    }
    void TearDown() override
    {
        // The base teardown runs first and deletes the screen while its services are still in
        // place. The services then go in the reverse of the order they were installed.
        ReporteMensualTest::TearDown();
        scopedClock_.reset();
        scopedAccounts_.reset();
        scopedDb_.reset();
        AuthProvider::resetForTesting();
    }
    void signIn(const QString& uid)
    {
        // Sets only the account. What it may see follows from the stored documents, so a uid
        // without any, such as "stranger", is signed in but has no rights.
        platform::AccountUser u;
        u.uid = uid;
        u.email = uid + QStringLiteral("@x.com");
        u.emailVerified = true;
        accounts_->user = u;
    }
    // Opens the report of w1 in company E and lets it load by itself. Loading ends before the
    // content is laid out, hence the two waits, one after the other.
    ReporteMensualScreen* openReport(bool embedded, QSize size = {1080, 820})
    {
        auto* screen = open(
            new ReporteMensualScreen(
                {.empresaId = testsupport::empresaId("E"), .trabajadorId = testsupport::workerId("w1"), .embedded = embedded}),
            size);
        EXPECT_TRUE(testsupport::waitUntil([&] { return !screen->isLoading(); })) << "the report never loaded";
        settle(screen);
        return screen;
    }
    static QString text(QWidget* root, const char* name)
    {
        // A missing label gives a marker text instead of an empty string, so a comparison fails
        // visibly and a null pointer is not used.
        auto* label = root->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<none>");
    }

    // GoogleTest makes a new fixture for each test, so every test starts with its own backend and
    // accounts and sees nothing written by another.
    std::shared_ptr<accesstest::ScriptedBackend> backend_ = std::make_shared<accesstest::ScriptedBackend>();
    std::shared_ptr<cloud::Database> db_;
    std::shared_ptr<testsupport::FakeAccounts> accounts_ = std::make_shared<testsupport::FakeAccounts>();
    std::shared_ptr<platform::ManualClock> clock_;
    std::unique_ptr<platform::ScopedService<cloud::Database>> scopedDb_;
    std::unique_ptr<platform::ScopedService<platform::AccountService>> scopedAccounts_;
    std::unique_ptr<platform::ScopedService<platform::Clock>> scopedClock_;
    QVariantMap empresa_;
};

TEST_F(ReporteMensualStoreTest, FiguresOnScreenAreTheCalculatedOnes)
{
    signIn("sup");
    auto* screen = openReport(false);
    ASSERT_TRUE(screen->periodo().has_value());
    const PayrollPeriod period = *screen->periodo();
    EXPECT_EQ(period.startDate, QDate(2026, 3, 15));
    EXPECT_EQ(period.endDate, QDate(2026, 4, 14));

    // The expected values come from the same service, called directly with the period the screen
    // reports. The test thus checks that the screen passes the figures on unchanged.
    const WorkerMonthlyReportResult want = testsupport::run(MonthlyReportCalculationService(db_).calculateWorkerReport(
        empresa_, QStringLiteral("E"), period, QStringLiteral("w1"), std::nullopt));
    // The fixture's own arithmetic: 8 + 6.25 + 7.67 approved or edited; the
    // records just outside the period and the other worker's stay out.
    ASSERT_EQ(want.registros.size(), 5);
    EXPECT_EQ(want.pendientes, 1);
    EXPECT_EQ(want.rechazados, 1);
    EXPECT_EQ(want.fueraZona, 1);
    // The three counted records make about 21.92 h: 09:00 to 15:15 is 6.25 and 14:00 to 21:40 is
    // 7.67. This bound keeps screen and service from passing by agreeing on zero.
    EXPECT_GT(want.totalHorasTrabajadas, 21.0);

    const QString es = QStringLiteral("es");
    EXPECT_EQ(text(screen, "totalValue"), ReporteMensualScreen::horasConMinutos(want.totalHorasTrabajadas, es));
    EXPECT_EQ(text(screen, "targetChip"), ReporteMensualScreen::targetChipText(want.totalHorasTrabajadas, 160, es));
    EXPECT_EQ(text(screen, "tileEsperadas"), "160h");
    EXPECT_EQ(text(screen, "tileFacturadas"), ReporteMensualScreen::horasConMinutos(want.totalHorasTrabajadas, es));
    EXPECT_EQ(text(screen, "tileReales"), ReporteMensualScreen::horasConMinutos(want.totalHorasReales, es));
    EXPECT_EQ(text(screen, "tileFueraZona"), "1 días");

    // One chart point per row, newest first, and the flat 8-hour line.
    ASSERT_EQ(screen->puntosHoras().size(), want.registros.size());
    auto* view = qobject_cast<QChartView*>(screen->chartView());
    ASSERT_NE(view, nullptr);
    // The hours series is picked by its object name, as the chart also holds the target line.
    QLineSeries* drawn = nullptr;
    for (auto* series : view->chart()->series())
        if (series->objectName() == "horasSeries")
            drawn = qobject_cast<QLineSeries*>(series);
    ASSERT_NE(drawn, nullptr);
    // The smoothed line passes through every point and stays within them.
    const QList<QPointF> curve = drawn->points();
    for (const QPointF& p : screen->puntosHoras())
        EXPECT_TRUE(curve.contains(p)) << p.x() << ", " << p.y();
    // Smoothing must not swing above the longest day or below zero, which would show hours nobody
    // worked. The small tolerance absorbs floating-point rounding.
    double highest = 0;
    for (const QPointF& p : screen->puntosHoras())
        highest = std::max(highest, p.y());
    for (const QPointF& p : curve) {
        EXPECT_GE(p.y(), -1e-9);
        EXPECT_LE(p.y(), highest + 1e-9);
    }
    // The hours axis writes the language's own unit.
    const auto vertical = view->chart()->axes(Qt::Vertical);
    ASSERT_FALSE(vertical.isEmpty());
    auto* hours = qobject_cast<QCategoryAxis*>(vertical.first());
    ASSERT_NE(hours, nullptr);
    EXPECT_TRUE(hours->categoriesLabels().contains(QStringLiteral("8") + AppTexts::horaAbreviada(es)))
        << hours->categoriesLabels().join(' ').toStdString();
    for (int i = 0; i < want.registros.size(); ++i) {
        // The horizontal position is the row's index and not its date, so the points are evenly
        // spaced even where days are missing between records.
        EXPECT_EQ(screen->puntosHoras()[i], QPointF(i, want.registros[i].value("horasTrabajadas").toDouble()));
        EXPECT_EQ(screen->puntosObjetivo()[i], QPointF(i, 8));
    }

    // The rows in the calculation's order with its hours and states.
    const QList<QWidget*> rows = screen->findChildren<QWidget*>("registroRow");
    ASSERT_EQ(rows.size(), want.registros.size());
    for (int i = 0; i < rows.size(); ++i) {
        const ReportRecordRow& row = want.registros[i];
        EXPECT_EQ(text(rows[i], "rowFecha"), row.value("fecha").toString()) << i;
        QString horas =
            row.value("horaEntrada").toString() + QString::fromUtf8(" → ") + row.value("horaSalida").toString();
        // U+2066 and U+2069 isolate the time range as left-to-right, so entry, arrow and exit keep
        // their order inside a right-to-left layout. The label holds these invisible characters,
        // so the expected text needs them too.
        horas.prepend(QChar(0x2066)).append(QChar(0x2069));
        EXPECT_EQ(text(rows[i], "rowHoras"), horas) << i;
        EXPECT_EQ(text(rows[i], "rowTotal"), ReporteMensualScreen::horasDeFila(row, es)) << i;
        EXPECT_EQ(rows[i]->findChild<StateChip*>("rowEstado")->text(),
                  ReporteMensualScreen::estadoLabel(row.value("estado").toString(), es));
        // The badge for outside the zone must exist exactly where the calculated row has the flag
        // at 1, not merely be hidden elsewhere.
        EXPECT_EQ(rows[i]->findChild<QLabel*>("badgeFueraZona") != nullptr, row.value("fueraDeZona").toInt() == 1);
    }
    EXPECT_EQ(text(rows.first(), "rowFecha"), "2026-04-14");
    EXPECT_EQ(text(rows.last(), "rowFecha"), "2026-03-15");

    // Opened from the worker list: the pending/rejected notice.
    ASSERT_NE(SnackBarService::current(), nullptr);
    // The two arguments are the one pending and the one rejected record of the period, the same
    // counts the service returned above.
    EXPECT_EQ(SnackBarService::current()->text(), ReporteMensualScreen::advertenciaRegistros(1, 1, "es"));
    EXPECT_EQ(SnackBarService::current()->icon(), AppIcon::info);
    EXPECT_EQ(SnackBarService::current()->cornerRadius(), 12);

    // One period on: only the record of the 15th of April.
    testsupport::run(screen->cambiarPeriodo(1));
    settle(screen);
    EXPECT_EQ(screen->periodo()->startDate, QDate(2026, 4, 15));
    ASSERT_EQ(screen->findChildren<QWidget*>("registroRow").size(), 1);
    EXPECT_EQ(text(screen->findChildren<QWidget*>("registroRow").first(), "rowFecha"), "2026-04-15");

    shot("reporte_store_es_light");
}

// The PDF button previews the period on screen: the sheet's summary carries
// the screen's figures and its pages are the worker's report.
TEST_F(ReporteMensualStoreTest, PdfButtonPreviewsThePeriodShown)
{
    signIn("sup");
    auto* screen = openReport(false);
    // Read before the export starts, so the sheet is compared with what the screen showed when the
    // button was used.
    const QString total = text(screen, "totalValue");
    // The export waits for the sheet to be answered, so it is started without awaiting it and the
    // sheet is looked for meanwhile.
    async::reportingFailures(screen->exportarPDF());
    PdfPreviewSheet* sheet = nullptr;
    // The condition also stores the pointer it finds, so the sheet can be used right after the
    // wait.
    ASSERT_TRUE(testsupport::waitUntil([&] { return (sheet = window->findChild<PdfPreviewSheet*>()) != nullptr; }));
    EXPECT_GE(sheet->pageCount(), 1);
    EXPECT_EQ(text(sheet, "totalValue"), total);
    EXPECT_EQ(text(sheet, "previewWorker"), "Ana Pérez");
    // All five rows count as days, the pending and the rejected one included, although their hours
    // are left out of the total.
    EXPECT_EQ(text(sheet, "previewDias"), "5 días");
    EXPECT_TRUE(text(sheet, "previewFileName").endsWith(".pdf"));
    if (const QString dir = qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QDir().mkpath(dir);
        QFile f(dir + "/reporte_screen.pdf");
        if (f.open(QIODevice::WriteOnly))
            f.write(sheet->bytes());
        QTest::qWait(600);
        shot("reporte_store_preview");
    }
    sheet->cancelButton()->click();
    EXPECT_TRUE(testsupport::waitUntil([&] { return navigator->depth() == 1; }));
}

// The company and the records are read only by the worker himself or by
// whoever may see the company's records; a refusal leaves the empty state.
TEST_F(ReporteMensualStoreTest, ReadsFollowTheAccessPolicy)
{
    // The account sup is an administrator of the company and wacc is the worker's own. The third
    // has neither link, so it gets no rows and the empty state.
    const struct {
        const char* uid;
        bool shown;
    } cases[] = {{"sup", true}, {"wacc", true}, {"stranger", false}};
    for (const auto& c : cases) {
        signIn(QString::fromLatin1(c.uid));
        auto* screen = openReport(true);
        EXPECT_EQ(screen->findChildren<QWidget*>("registroRow").size(), c.shown ? 5 : 0) << c.uid;
        EXPECT_EQ(screen->findChild<EmptyState*>()->isVisible(), !c.shown) << c.uid;
        // Each identity gets a new screen. Navigator and window are dropped, in that order, before
        // the next one is opened.
        navigator.reset();
        window.reset();
    }
}

// Opened for a worker without a company, the report finds his company
// among those the signed-in identity may read, by the worker's id or uid.
TEST_F(ReporteMensualStoreTest, AWorkerWithoutACompanyIsLookedUp)
{
    // The first case is found by the worker's id. In the second the id matches nobody and the
    // account uid finds him. The third has nothing to match, and in the last the id is right but
    // the reader has no access to the company.
    const struct {
        const char* uid;
        const char* worker;
        std::optional<const char*> workerUid;
        bool found;
    } cases[] = {{"sup", "w1", std::nullopt, true},
                 {"sup", "nobody", "wacc", true},
                 {"sup", "nobody", std::nullopt, false},
                 {"stranger", "w1", std::nullopt, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.uid) + " " + c.worker);
        signIn(QString::fromLatin1(c.uid));
        ReporteMensualScreenArgs args{.trabajadorId = testsupport::workerId(QString::fromLatin1(c.worker)), .embedded = true};
        if (c.workerUid)
            args.trabajadorUid = testsupport::accountUid(QString::fromLatin1(*c.workerUid));
        auto* screen = open(new ReporteMensualScreen(args));
        ASSERT_TRUE(testsupport::waitUntil([&] { return !screen->isLoading(); }));
        settle(screen);
        EXPECT_EQ(screen->findChild<EmptyState*>()->isVisible(), !c.found);
        // Rows are counted only where the id itself is w1, because the records name their worker
        // by that id.
        if (c.found && QByteArray(c.worker) == "w1") {
            EXPECT_EQ(screen->findChildren<QWidget*>("registroRow").size(), 5);
        }
        navigator.reset();
        window.reset();
    }
}

// The language sheet from the globe: badge header, the language in use
// highlighted and only closing, another one switching the whole screen and
// confirming with a violet toast in the new language.
TEST_F(ReporteMensualStoreTest, LanguageSheetSwitchesTheScreen)
{
    signIn("sup");
    auto* screen = openReport(true);
    auto* globe = screen->findChild<AppIconButton*>("idiomaButton");
    ASSERT_NE(globe, nullptr);
    EXPECT_EQ(globe->accessibleName(), "Idioma");

    // Closing the sheet may delete it, so it is held in a QPointer, which becomes null instead of
    // dangling. The same variable takes the second sheet below.
    QPointer<LanguageSheet> sheet = screen->mostrarSelectorIdioma();
    ASSERT_TRUE(sheet);
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet->listedCodes(), LanguageProvider::supportedCodes());
    ASSERT_NE(sheet->findChild<QLabel*>("languageSheetSubtitle"), nullptr);
    EXPECT_EQ(sheet->findChild<QLabel*>("languageSheetSubtitle")->text(), "Idioma");
    shot("reporte_idioma_es_light");
    // Toasts come from a shared service and an older one may still be showing. Comparing with the
    // earlier pointer proves that choosing the current language adds none.
    ToastView* before = ToastService::current();
    testsupport::run(sheet->choose("es"));
    EXPECT_EQ(ToastService::current(), before);
    QCoreApplication::processEvents();
    EXPECT_EQ(navigator->depth(), 1);

    sheet = screen->mostrarSelectorIdioma();
    ASSERT_TRUE(sheet);
    testsupport::run(sheet->choose("en"));
    // Read as soon as it is shown: in a slow run (the sanitizers) its three
    // seconds may be over once the new language's layout below has run.
    ToastView* const toast = ToastService::current();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->title(), AppTexts::idioma("en"));
    EXPECT_EQ(toast->message(), QString::fromUtf8("🇬🇧 English"));
    // The value is alpha first, so this is the opaque form of 6D39D9, the same violet that
    // brandColor() falls back to.
    EXPECT_EQ(toast->color().rgba(), 0xFF6D39D9u);
    QCoreApplication::processEvents();
    EXPECT_EQ(navigator->depth(), 1);
    // Subtitle, buttons and a row's state are all read after the sheet has closed, so the switch
    // has to reach the open report without its being opened again.
    EXPECT_EQ(screen->findChild<QLabel*>("reportSubtitle")->text(), AppTexts::reviewPerformance("en"));
    EXPECT_EQ(screen->pdfButton()->text(), "PDF");
    EXPECT_EQ(screen->emailButton()->text(), AppTexts::enviarEmail("en"));
    EXPECT_EQ(screen->findChildren<QWidget*>("registroRow").first()->findChild<StateChip*>("rowEstado")->text(),
              "Approved");
}

// The preview's summary: the report's figures, the category row only when
// there is one, every record row counted as a registered day.
TEST_F(ReporteMensualTest, PreviewSummaryCardShowsTheReport)
{
    WorkerMonthlyReportResult r = sampleReport();
    r.registros.clear();
    // Twelve rows of 8 h would make 96 h, but the totals stay the sample's. The card must
    // therefore take 150h 30min from the report and only the number of days from the rows.
    for (int i = 0; i < 12; ++i)
        r.registros.append({{"fecha", QDate(2026, 4, 1 + i).toString(Qt::ISODate)},
                            {"estado", i < 2 ? "rechazado" : "aprobado"},
                            {"horasTrabajadas", 8.0}});
    // The result is not needed: the screen is there to give the navigator a page beneath the
    // sheet.
    open(new ReporteMensualScreen(ReporteMensualScreenArgs{.trabajadorId = testsupport::workerId("w1")}));
    // With an empty category the row must be missing altogether, which the helper below tells
    // apart from a label with no text.
    for (const QString& categoria : {QString(), QStringLiteral("Camarero")}) {
        r.categoria = categoria;
        PdfPreviewSummary summary;
        summary.reporte = r.toScreenReportMap();
        summary.objetivoMensual = 160;
        summary.brandColor = QColor(0x0E7490);
        summary.palette = scope->palette();
        auto* sheet = new PdfPreviewSheet("%PDF-1.4\n", "Reporte_Ana.pdf", "es", summary);
        async::reportingFailures(navigator->showBottomSheet(sheet));
        QCoreApplication::processEvents();
        const auto label = [&](const char* name) {
            auto* l = sheet->findChild<QLabel*>(QString::fromLatin1(name));
            return l ? l->text() : QStringLiteral("<none>");
        };
        EXPECT_EQ(label("previewWorker"), "Ana Ruiz");
        EXPECT_EQ(label("previewCategoria"), categoria.isEmpty() ? "<none>" : categoria);
        EXPECT_EQ(label("totalValue"), "150h 30min");
        EXPECT_EQ(label("targetChip"), "-9.5h bajo objetivo");
        EXPECT_EQ(label("previewEsperadas"), "160h");
        EXPECT_EQ(label("previewFacturadas"), "150h 30min");
        EXPECT_EQ(label("previewReales"), "148h 15min");
        EXPECT_EQ(label("previewFuera"), "2 días");
        EXPECT_EQ(label("previewDias"), "12 días");
        // The sheet has to be gone before the next round, since that round opens another one on
        // the same navigator and expects the same depth at its end.
        sheet->cancelButton()->click();
        EXPECT_TRUE(testsupport::waitUntil([&] { return navigator->depth() == 1; })) << "the sheet closes";
    }

    PdfPreviewSummary s;
    s.logoLightUrl = QStringLiteral("https://x/light.png");
    s.logoDarkUrl = QStringLiteral("https://x/dark.png");
    // The dark logo needs three things at once: the monochrome skin, dark mode and an address for
    // it. Each of the other rows lacks one of them and falls back to the light logo.
    const struct {
        AppSkin skin;
        bool dark;
        bool emptyDark;
        const char* shown;
    } logos[] = {
        {AppSkin::defaultSkin, true, false, "https://x/light.png"},
        {AppSkin::monochrome, true, false, "https://x/dark.png"},
        {AppSkin::monochrome, true, true, "https://x/light.png"},
        {AppSkin::monochrome, false, false, "https://x/light.png"},
        {AppSkin::titanium, true, false, "https://x/light.png"},
    };
    for (const auto& c : logos) {
        s.skin = c.skin;
        s.isDark = c.dark;
        // Set in every round, because the same summary is reused and one row empties the address.
        s.logoDarkUrl = c.emptyDark ? QString() : QStringLiteral("https://x/dark.png");
        EXPECT_EQ(PdfPreviewSheet::logoAddress(s), c.shown);
    }
}

}  // namespace
