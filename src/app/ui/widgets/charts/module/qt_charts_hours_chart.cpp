// The charts module: Qt Charts (and Qt OpenGL under it), loaded only when a
// report's chart is shown.
#include "widgets/charts/hours_chart.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QEasingCurve>
#include <QGraphicsLayout>
#include <QLineSeries>
#include <QPen>
#include <QValueAxis>

#include <algorithm>
#include <initializer_list>

namespace {

QWidget* buildHoursChart(const HoursChartSpec& spec)
{
    auto* hours = new QLineSeries;
    hours->setObjectName(QStringLiteral("horasSeries"));
    auto* base = new QLineSeries;
    auto* target = new QLineSeries;
    double top = 0;
    for (const QPointF& p : spec.curve) {
        hours->append(p);
        base->append(p.x(), 0);
    }
    for (const QPointF& p : spec.points)
        top = std::max(top, p.y());
    for (const QPointF& p : spec.target) {
        target->append(p);
        top = std::max(top, p.y());
    }
    QPen hp(spec.lineColor, 2.5);
    hp.setCapStyle(Qt::RoundCap);
    hours->setPen(hp);
    // A single record has no line to draw: its point shows instead.
    hours->setPointsVisible(spec.points.size() == 1);
    // The fill under the hours line; the spline drawn over it keeps the curve.
    auto* area = new QAreaSeries(hours, base);
    QColor fill = spec.lineColor;
    fill.setAlphaF(0.14f);
    area->setBrush(fill);
    area->setPen(Qt::NoPen);
    QPen tp(spec.targetColor, 1.5);
    tp.setDashPattern({5.0 / 1.5, 5.0 / 1.5});
    target->setPen(tp);

    auto* chart = new QChart;
    chart->addSeries(area);
    chart->addSeries(target);
    chart->addSeries(hours);
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setPlotAreaBackgroundVisible(false);
    // Room at the right for the last date label.
    chart->setMargins(QMargins(0, 4, 14, 0));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setAnimationOptions(QChart::SeriesAnimations);
    chart->setAnimationDuration(150);
    chart->setAnimationEasingCurve(QEasingCurve::Linear);

    QColor gridColor = spec.labelColor;
    gridColor.setAlphaF(0.25f);

    auto* x = new QCategoryAxis;
    x->setRange(spec.xMin, spec.xMax);
    x->setStartValue(spec.xMin);
    x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    for (const auto& [position, text] : spec.xLabels)
        x->append(text, position);
    x->setGridLineVisible(false);
    x->setLineVisible(false);
    x->setLabelsFont(spec.labelFont);
    x->setLabelsColor(spec.labelColor);
    x->setTruncateLabels(false);

    // The hour labels are written here, not by a printf-style label format:
    // the axis turns a format into Latin-1, and "س" or "時" became "?".
    QValueAxis nice;
    nice.setRange(0, std::max(1.0, top));
    nice.applyNiceNumbers();
    const double high = nice.max();
    const int ticks = std::max(2, nice.tickCount());
    auto* y = new QCategoryAxis;
    y->setRange(0, high);
    y->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    for (int i = 0; i < ticks; ++i) {
        const double value = high * i / (ticks - 1);
        y->append(QString::number(value, 'g', 4) + spec.hourUnit, value);
    }
    y->setTruncateLabels(false);
    y->setLabelsFont(spec.labelFont);
    y->setLabelsColor(spec.labelColor);
    y->setGridLinePen(QPen(gridColor, 0.5));
    y->setLineVisible(false);
    y->setMinorGridLineVisible(false);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    for (QAbstractSeries* series : std::initializer_list<QAbstractSeries*>{area, target, hours}) {
        series->attachAxis(x);
        series->attachAxis(y);
    }

    auto* view = new QChartView(chart);
    // The hours line alone answers a pointer.
    if (spec.onHover)
        QObject::connect(hours, &QLineSeries::hovered, view, spec.onHover);
    view->setObjectName(QStringLiteral("reportChart"));
    view->setRenderHint(QPainter::Antialiasing);
    view->setStyleSheet(QStringLiteral("background: transparent;"));
    view->setFrameShape(QFrame::NoFrame);
    // Dates and hours read left to right in every language.
    view->setLayoutDirection(Qt::LeftToRight);
    return view;
}

}  // namespace

extern "C" Q_DECL_EXPORT const HoursChartModuleApi* kalvento_charts_api()
{
    [[maybe_unused]] const HoursChartModuleEntry checked = &kalvento_charts_api;  // the declared signature
    static const HoursChartModuleApi api{&buildHoursChart};
    return &api;
}
