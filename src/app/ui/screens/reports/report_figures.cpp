/*
 * Stacks the report's figures in one vertical layout that the constructor creates and the mostrar
 * methods append to. The order of calls is therefore the order on screen, and nothing replaces
 * earlier figures by itself: vaciar has to run before a rebuild. The chart and the record rows
 * come from callbacks, and this code adds their titles and places them.
 */
#include "screens/reports/report_figures.h"

#include "screens/reports/report_summary_widgets.h"

#include "texts/app_texts.h"
#include "widgets/app_card.h"
#include "widgets/progress_spinner.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

const QColor kFiguraAzul(0x3B82F6);
const QColor kFiguraVerde(0x22C55E);
const QColor kFiguraAmbar(0xF59E0B);
// The weekly chart's card: room for the axis's hour labels at every width.
constexpr int kAltoGrafico = 220;

}  // namespace

ReportFigures::ReportFigures(QWidget* parent)
    : QWidget(parent)
{
    // Given this as parent, the layout installs itself; mostrarCifras casts layout() to
    // QVBoxLayout and relies on this type.
    new QVBoxLayout(this);
    layout()->setContentsMargins(0, 0, 0, 0);
}

void ReportFigures::vaciar()
{
    auto* old = layout();
    // takeAt(0) moves the remaining items down and returns null once the layout is empty, which
    // ends the loop. It also hands over the item, hence the delete below; deleting an item does
    // not delete its widget.
    while (QLayoutItem* item = old->takeAt(0)) {
        // Out of the tree at once, so nothing finds or paints the old figures.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            // Freed from the event loop and not here, so a rebuild started by a figure's own
            // signal does not destroy that widget while its handler still runs.
            w->deleteLater();
        }
        delete item;
    }
}

void ReportFigures::mostrarCifras(const WorkerMonthlyReportResult& r, int objetivo, const QColor& empresaColor,
                                  const QColor& relleno, int columnas, const QString& lang, const AppSkinPalette& pal)
{
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    // 0.3 is the opacity of the red target chip when the total is below the target.
    layout->addWidget(ReportSummary::totalCard(r.totalHorasTrabajadas, objetivo, lang, relleno, 0.3, this));

    auto* tiles = new QWidget(this);
    auto* grid = new QGridLayout(tiles);
    grid->setContentsMargins(0, 0, 0, 0);
    // The array's order is the order of the tiles, and each name ends up as the object name of the
    // tile's value label.
    const struct {
        QString label, value;
        QColor color;
        const char* name;
    } metrics[] = {
        {AppTexts::horasEsperadas(lang), QString::number(objetivo) + AppTexts::horaAbreviada(lang), kFiguraAzul,
         "tileEsperadas"},
        {AppTexts::horasFacturadas(lang), ReportSummary::horasConMinutos(r.totalHorasTrabajadas, lang), empresaColor,
         "tileFacturadas"},
        {AppTexts::horasReales(lang), ReportSummary::horasConMinutos(r.totalHorasReales, lang), kFiguraVerde,
         "tileReales"},
        {AppTexts::fueraDeZona(lang), QString::number(r.fueraZona) + QLatin1Char(' ') + AppTexts::dias(lang),
         kFiguraAmbar, "tileFueraZona"},
    };
    int i = 0;
    for (const auto& m : metrics) {
        // Fills row by row: with two columns the third tile, i = 2, lands in row 1, column 0.
        // columnas must be at least 1, as it is the divisor. The tiles are untinted, so the empty
        // backdrop colour is not used.
        grid->addWidget(ReportSummary::metricTile(m.label, m.value, m.color, QString::fromLatin1(m.name), false,
                                                  pal.border, QColor(), tiles),
                        i / columnas, i % columnas);
        ++i;
    }
    layout->addWidget(tiles);
}

void ReportFigures::mostrarEspera()
{
    // An ordinary item of the layout, so it stays until vaciar takes it out with the rest.
    auto* placeholder = new AppCard(this);
    placeholder->setObjectName(QStringLiteral("chartPlaceholder"));
    placeholder->setFixedHeight(72);
    placeholder->contentLayout()->addWidget(new ProgressSpinner(placeholder, BrandColors::violet, 20, 2), 0,
                                            Qt::AlignCenter);
    layout()->addWidget(placeholder);
}

QWidget* ReportFigures::mostrarGrafico(const QString& lang, const std::function<QWidget*()>& crear)
{
    auto* chartTitle = new QLabel(AppTexts::weeklyBreakdown(lang), this);
    chartTitle->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 17px;"));
    layout()->addWidget(chartTitle);
    auto* chartCard = new AppCard(this);
    chartCard->setPadding(8);
    // Tall enough for the hour labels of the axis at every width: a
    // shorter card elides them to "…".
    chartCard->setFixedHeight(kAltoGrafico);
    // crear must return a widget, as the result is used at once. Its new parent, the card, owns it
    // from here.
    QWidget* chart = crear();
    chart->setParent(chartCard);
    chartCard->contentLayout()->addWidget(chart);
    layout()->addWidget(chartCard);
    // The caller gets a pointer it does not own: it must drop it when vaciar runs, because the
    // chart is freed with its card.
    return chart;
}

void ReportFigures::mostrarFilas(const QList<ReportRecordRow>& rows, const QString& lang,
                                 const std::function<QWidget*(const ReportRecordRow&)>& crearFila)
{
    // The title appears even when rows is empty. Rows keep the order of the list, and adding each
    // to the layout makes it a child of this widget.
    auto* listTitle = new QLabel(AppTexts::registrosDelMesTexto(lang), this);
    listTitle->setObjectName(QStringLiteral("registrosTitle"));
    listTitle->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 17px;"));
    layout()->addWidget(listTitle);
    for (const ReportRecordRow& row : rows)
        layout()->addWidget(crearFila(row));
}
