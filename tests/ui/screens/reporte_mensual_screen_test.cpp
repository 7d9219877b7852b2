#include "navigation/app_routes.h"
#include "screens/reports/pdf_preview_sheet.h"
#include "screens/reports/reporte_mensual_screen.h"

#include "support/async_test.h"
#include "navigation/navigator.h"
#include "platform/preferences/preferences_store.h"
#include "providers/appearance_scope.h"
#include "providers/language_provider.h"
#include "providers/skin_provider.h"
#include "providers/theme_provider.h"
#include "services/export_service.h"
#include "services/payroll/payroll_cycle_service.h"
#include "services/reports/worker_report_pdf.h"
#include "widgets/empty_state.h"
#include "widgets/state_chip.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPdfDocument>
#include <QPushButton>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

WorkerMonthlyReportResult sampleReport()
{
    WorkerMonthlyReportResult r;
    r.empresaId = QStringLiteral("e1");
    r.workerName = QStringLiteral("Ana Ruiz");
    r.period = PayrollCycleService::periodHolding(PayrollCycleConfig{15, 23, 59, true, QStringLiteral("UTC")},
                                                  QDate(2026, 3, 20));
    r.totalHorasTrabajadas = 150.5;
    r.totalHorasReales = 148.25;
    r.fueraZona = 2;
    const char* estados[] = {"aprobado", "pendiente", "rechazado", "aprobado", "editado"};
    const double horas[] = {8.5, 7.0, 0.0, 9.25, 8.0};
    for (int i = 0; i < 5; ++i)
        r.registros.append(ReportRecordRow{{"fecha", QDate(2026, 4, 10 - i).toString(Qt::ISODate)},
                                           {"horaEntrada", "08:00"},
                                           {"horaSalida", i == 1 ? QVariant() : QVariant("16:30")},
                                           {"horasTrabajadas", horas[i]},
                                           {"estado", estados[i]},
                                           {"fueraDeZona", i == 3 ? 1 : 0}});
    return r;
}

class ReporteMensualTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        language = std::make_unique<LanguageProvider>(nullptr, &store);
        theme = std::make_unique<ThemeProvider>(nullptr, &store);
        skin = std::make_unique<SkinProvider>(nullptr, &store);
        theme->setSystemPrefersDark(false);
        scope = std::make_unique<AppearanceScope>(*language, *theme, *skin);
    }
    void TearDown() override
    {
        navigator.reset();
        window.reset();
        scope.reset();
        qApp->setLayoutDirection(Qt::LeftToRight);
    }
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
    void shot(const QString& name)
    {
        const QString dir = qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        QTest::qWait(50);
        window->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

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
    EXPECT_EQ(ReporteMensualScreen::targetChipText(172.5, 160, "es"), "+12.5h sobre objetivo");
    EXPECT_EQ(ReporteMensualScreen::targetChipText(160, 160, "es"), "+0.0h sobre objetivo");
    EXPECT_EQ(ReporteMensualScreen::targetChipText(150.5, 160, "es"), "-9.5h bajo objetivo");
    EXPECT_EQ(ReporteMensualScreen::horasConMinutos(0, "es"), "0min");
    EXPECT_EQ(ReporteMensualScreen::horasConMinutos(-2, "es"), "0min");
    EXPECT_EQ(ReporteMensualScreen::horasConMinutos(8.5, "es"), "8h 30min");
    EXPECT_EQ(ReporteMensualScreen::horasConMinutos(0.75, "es"), "45min");

    EXPECT_TRUE(ReporteMensualScreen::advertenciaRegistros(0, 0).isEmpty());
    EXPECT_TRUE(ReporteMensualScreen::advertenciaRegistros(2, 1).startsWith("Tienes 2 registro(s) pendiente(s) de aprobar y 1"));
    EXPECT_TRUE(ReporteMensualScreen::advertenciaRegistros(0, 3).contains("Contacta con tu administrador"));

    const QColor fallback(0x6D39D9);
    EXPECT_EQ(ReporteMensualScreen::brandColor(QStringLiteral("#10B981")), QColor(0x10B981));
    EXPECT_EQ(ReporteMensualScreen::brandColor(QStringLiteral("8010B981")), QColor::fromRgba(0x8010B981));
    for (const QVariant bad : {QVariant(QStringLiteral("#zzzzzz")), QVariant(QStringLiteral("#123")), QVariant(42),
                               QVariant(), QVariant(QStringLiteral(""))})
        EXPECT_EQ(ReporteMensualScreen::brandColor(bad), fallback) << bad.toString().toStdString();

    EXPECT_EQ(ReporteMensualScreen::nombreArchivoPdf("Reporte_Ana"), "Reporte_Ana.pdf");
    EXPECT_EQ(ReporteMensualScreen::nombreArchivoPdf("Reporte.PDF"), "Reporte.PDF");
    EXPECT_EQ(ReporteMensualScreen::nombreArchivoPdf(""), "reporte.pdf");
}

TEST_F(ReporteMensualTest, EmptyRouteShowsAMessageNotAnEmptyPage)
{
    ASSERT_TRUE(AppRoutes::has(Routes::reporteMensual));
    auto* screen = open(AppRoutes::build(Routes::reporteMensual, {}));
    ASSERT_NE(screen, nullptr);
    auto* empty = screen->findChild<EmptyState*>();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->titleLabel()->text(), "No hay registros para este período");
    shot("reporte_empty_es_light");
}

TEST_F(ReporteMensualTest, ShowsFiguresRowsAndChartOfTheReport)
{
    auto* screen = open(new ReporteMensualScreen(TrabajadorModel{}, false, 160));
    screen->showReport(sampleReport());
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->periodo()->startDate, QDate(2026, 3, 15));
    auto* chip = screen->findChild<QLabel*>("targetChip");
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->text(), "-9.5h bajo objetivo");
    QStringList labels;
    for (auto* l : screen->findChildren<QLabel*>())
        if (l->isVisible())
            labels << l->text();
    for (const char* expected : {"150h 30min", "148h 15min", "160h", "2 días", "15/03/2026 - 14/04/2026"})
        EXPECT_TRUE(labels.contains(expected)) << expected;
    EXPECT_EQ(screen->findChildren<QWidget*>("registroRow").size(), 5);
    ASSERT_NE(screen->chartView(), nullptr);
    EXPECT_EQ(screen->chartView()->objectName(), "reportChart");
    // No map screen in this build: no map chip that would do nothing.
    if (!AppRoutes::has(Routes::mapaUbicacionTrabajador))
        for (auto* b : screen->findChildren<QPushButton*>())
            EXPECT_NE(b->text(), "Ver mapa");

    shot("reporte_es_light");
    window->resize(420, 820);
    shot("reporte_es_light_narrow");
    theme->setSystemPrefersDark(true);
    QCoreApplication::processEvents();
    shot("reporte_es_dark");
    testsupport::run(language->cambiarIdioma("ar"));
    QCoreApplication::processEvents();
    window->resize(1080, 820);
    shot("reporte_ar_dark");
    theme->setSystemPrefersDark(false);
    QCoreApplication::processEvents();
    shot("reporte_ar_light");
}

TEST_F(ReporteMensualTest, PeriodWithoutRowsSaysSo)
{
    auto* screen = open(new ReporteMensualScreen(TrabajadorModel{}, true, 160));
    WorkerMonthlyReportResult r = sampleReport();
    r.registros.clear();
    screen->showReport(r);
    QCoreApplication::processEvents();
    auto* none = screen->findChild<QLabel*>("chartSinDatos");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->text(), "Sin datos este mes");
}

TEST_F(ReporteMensualTest, PreviewShowsThePagesAndAnswersItsActions)
{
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

    auto* screen = open(new ReporteMensualScreen(TrabajadorModel{}, false, 160));
    for (const auto& [button, expected] : {std::pair{0, QVariant(int(PdfPreviewSheet::download))},
                                           std::pair{1, QVariant(int(PdfPreviewSheet::sendAdmin))},
                                           std::pair{2, QVariant()}}) {
        auto* sheet = new PdfPreviewSheet(bytes, "Reporte_Ana.pdf", "es");
        std::optional<QVariant> answer;
        auto task = [&]() -> QCoro::Task<> { answer = co_await navigator->showBottomSheet(sheet); };
        auto running = task();
        QCoreApplication::processEvents();
        EXPECT_GE(sheet->document()->pageCount(), 1);
        if (button == 0) {
            QTest::qWait(600);  // pages render on Qt PDF's own thread
            shot("reporte_preview");
        }
        QPushButton* b = button == 0 ? sheet->downloadButton() : button == 1 ? sheet->sendButton() : sheet->cancelButton();
        b->click();
        QTest::qWait(400);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, expected);
    }
    (void)screen;
}

TEST_F(ReporteMensualTest, SavingNeverReplacesAFileUnasked)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("Reporte_Ana.pdf");
    QFile existing(target);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old");
    existing.close();

    auto* screen = open(new ReporteMensualScreen(TrabajadorModel{}, false, 160));
    QString proposed;
    bool asked = false;
    ExportService::setSavePathChooser([&](QWidget*, QString name) -> QCoro::Task<std::optional<QString>> {
        proposed = name;
        co_return dir.filePath("Reporte_Ana");
    });
    ExportService::setReplaceConfirmer([&](QWidget*, QString) -> QCoro::Task<bool> {
        asked = true;
        co_return false;
    });
    EXPECT_THROW(testsupport::run(ExportService::guardarPDFEnDispositivo(
                     "%PDF-new", ReporteMensualScreen::nombreArchivoPdf("Reporte_Ana"), screen)),
                 std::exception);
    EXPECT_EQ(proposed, "Reporte_Ana.pdf");
    EXPECT_TRUE(asked);
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), "old");
    ExportService::setSavePathChooser({});
    ExportService::setReplaceConfirmer({});
}

}  // namespace
