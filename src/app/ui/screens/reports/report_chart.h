#pragma once

#include "appearance/app_skin.h"
#include "appearance/app_skin_palette.h"
#include "services/payroll/worker_monthly_report_result.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPair>
#include <QPointF>
#include <QString>

#include <functional>

class QWidget;

// The monthly report's chart of hours per record: what it draws and its
// axis labels, from the report's rows.
namespace ReportChart {

// A smooth line through the points that never overshoots them (monotone
// cubic), sampled finely enough to draw.
QList<QPointF> curvaSuave(const QList<QPointF>& p, int samplesPerSegment = 12);

// The labels under the chart for `rows` (newest first): the day of month
// at every ceil(n / 4)-th row and at the first and last one, by row index.
QList<QPair<int, QString>> etiquetasEjeFechas(const QList<ReportRecordRow>& rows);

struct Entrada {
    QList<ReportRecordRow> rows;
    // Each row's billed hours, and the daily target beside it, by row index.
    QList<QPointF> horas;
    QList<QPointF> objetivo;
    QColor empresaColor;
    AppSkin skin = AppSkin::defaultSkin;
    AppSkinPalette palette;
    bool dark = false;
    QFont font;
    QString lang;
    // The pointer over the hours line near a point, or gone.
    std::function<void(const QPointF& point, bool hovering)> onHover;
};

// The billed hours of the row nearest the pointer at `point` on the hours
// line, as a tooltip at the pointer; none when `hovering` is false or no
// row is there. `horas` holds each row's hours by row index.
void mostrarHorasDeFila(const QList<QPointF>& horas, const QPointF& point, bool hovering, const QString& lang);

// The chart's widget, or a "no data" label when there are no points; it
// has no parent yet.
QWidget* build(const Entrada& entrada);

}  // namespace ReportChart
