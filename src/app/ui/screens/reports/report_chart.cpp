#include "screens/reports/report_chart.h"

#include "texts/app_texts.h"
#include "widgets/charts/hours_chart.h"

#include <QCursor>
#include <QLabel>
#include <QSet>
#include <QToolTip>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace ReportChart {

// The filled area below follows the same curve as the line, and an 8-hour
// day next to a 0-hour one does not dip below 0.
QList<QPointF> curvaSuave(const QList<QPointF>& p, int samplesPerSegment)
{
    const qsizetype n = p.size();
    if (n < 3)
        return p;
    QList<double> slope(n - 1), tangent(n);
    for (qsizetype i = 0; i + 1 < n; ++i)
        slope[i] = (p[i + 1].y() - p[i].y()) / (p[i + 1].x() - p[i].x());
    tangent[0] = slope[0];
    tangent[n - 1] = slope[n - 2];
    for (qsizetype i = 1; i + 1 < n; ++i)
        tangent[i] = slope[i - 1] * slope[i] <= 0 ? 0.0 : (slope[i - 1] + slope[i]) / 2;
    for (qsizetype i = 0; i + 1 < n; ++i) {
        if (slope[i] == 0) {
            tangent[i] = tangent[i + 1] = 0;
            continue;
        }
        const double a = tangent[i] / slope[i], b = tangent[i + 1] / slope[i];
        const double h = a * a + b * b;
        if (h > 9) {
            const double t = 3 / std::sqrt(h);
            tangent[i] = t * a * slope[i];
            tangent[i + 1] = t * b * slope[i];
        }
    }
    QList<QPointF> out;
    out.reserve((n - 1) * samplesPerSegment + 1);
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const double dx = p[i + 1].x() - p[i].x();
        for (int k = 0; k < samplesPerSegment; ++k) {
            const double t = double(k) / samplesPerSegment;
            const double t2 = t * t, t3 = t2 * t;
            const double y = (2 * t3 - 3 * t2 + 1) * p[i].y() + (t3 - 2 * t2 + t) * dx * tangent[i]
                             + (-2 * t3 + 3 * t2) * p[i + 1].y() + (t3 - t2) * dx * tangent[i + 1];
            out.append(QPointF(p[i].x() + t * dx, y));
        }
    }
    out.append(p.last());
    return out;
}

QList<QPair<int, QString>> etiquetasEjeFechas(const QList<ReportRecordRow>& rows)
{
    QList<QPair<int, QString>> out;
    const int n = int(rows.size());
    if (n == 0)
        return out;
    const int step = (n + 3) / 4;
    const auto label = [&](int i) {
        const QString fecha = rows[i].value(QStringLiteral("fecha")).toString();
        return fecha.size() < 10 ? QString() : fecha.mid(8);
    };
    for (int i = 0; i < n; ++i)
        if (i % step == 0 || i == n - 1)
            out.append({i, label(i)});
    return out;
}

void mostrarHorasDeFila(const QList<QPointF>& horas, const QPointF& point, bool hovering, const QString& lang)
{
    const qsizetype row = std::llround(point.x());
    if (!hovering || row < 0 || row >= horas.size()) {
        QToolTip::hideText();
        return;
    }
    // The nearest row's own hours, not a point of the drawn curve.
    QToolTip::showText(QCursor::pos(), AppTexts::horasFacturadas(lang) + QLatin1Char('\n')
                                           + QString::number(horas[row].y(), 'f', 1) + AppTexts::horaAbreviada(lang));
}

QWidget* build(const Entrada& e)
{
    if (e.horas.isEmpty()) {
        auto* none = new QLabel(AppTexts::sinDatos(e.lang));
        none->setObjectName(QStringLiteral("chartSinDatos"));
        none->setAlignment(Qt::AlignCenter);
        none->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(e.dark ? 0x8E8E93 : 0x6B7280).name()));
        return none;
    }
    QColor lineColor = BrandColors::violet;
    QColor targetColor = BrandColors::violet;
    targetColor.setAlphaF(0.32f);
    if (e.skin == AppSkin::titanium) {
        lineColor = AppSkinTheme::premiumBrandAccent(e.empresaColor, e.palette, e.skin);
    } else if (e.skin == AppSkin::monochrome) {
        lineColor = e.dark ? QColor(Qt::white) : QColor(Qt::black);
        targetColor = e.dark ? QColor(255, 255, 255, 77) : QColor(0, 0, 0, 61);
    }

    // The newest record at the left: x is the row index.
    HoursChartSpec spec;
    spec.curve = curvaSuave(e.horas);
    spec.points = e.horas;
    spec.target = e.objetivo;
    spec.lineColor = lineColor;
    spec.targetColor = targetColor;
    spec.labelFont = e.font;
    spec.labelFont.setPointSizeF(9);
    spec.labelColor = e.dark ? QColor(0x8E8E93) : QColor(0x6B7280);
    spec.hourUnit = AppTexts::horaAbreviada(e.lang);

    // Day of month under the first, the last and every ceil(n / 4)-th row.
    spec.xMax = std::max<qsizetype>(1, e.rows.size() - 1);
    // A lone record has no line to draw: its point stands in the middle,
    // under its one date, with the target line across the chart.
    if (e.horas.size() == 1) {
        spec.xMin = -1;
        spec.xMax = 1;
        spec.target = {QPointF(-1, e.objetivo.value(0).y()), QPointF(1, e.objetivo.value(0).y())};
    }
    QSet<QString> used;
    for (const auto& [index, text] : etiquetasEjeFechas(e.rows)) {
        // Category names must be unique; two shifts on one day keep one text
        // each by an invisible suffix.
        QString unique = text;
        while (used.contains(unique))
            unique += QChar(0x200B);
        used.insert(unique);
        spec.xLabels.append({qreal(index), unique});
    }
    spec.onHover = e.onHover;
    return createHoursChart(spec);
}

}  // namespace ReportChart
