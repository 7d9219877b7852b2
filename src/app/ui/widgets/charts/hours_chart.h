#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QString>

#include <functional>
#include <utility>

class QWidget;

// What the hours chart of a report draws: an area-filled hours line over
// the records (x is the row index), a dashed target line, day labels under
// chosen rows and hours on the left axis.
struct HoursChartSpec {
    QList<QPointF> curve;  // the smoothed hours line
    QList<QPointF> points;  // each record's own hours
    QList<QPointF> target;
    QList<std::pair<qreal, QString>> xLabels;  // position and text, texts unique
    qreal xMin = 0;
    qreal xMax = 1;
    QColor lineColor;
    QColor targetColor;
    QColor labelColor;
    QFont labelFont;
    // The unit written after the hours of the axis, in the screen's language.
    QString hourUnit = QStringLiteral("h");
    // The pointer over the hours line near `point`, or gone (false).
    std::function<void(const QPointF& point, bool hovering)> onHover;
};

// The chart as a widget (a QChartView named "reportChart", its hours series
// "horasSeries"). Qt Charts loads with the kalvento_charts module on first
// use, not at start; when the module cannot be loaded the widget is a label
// saying so.
QWidget* createHoursChart(const HoursChartSpec& spec);

// The module's table of entries (symbol "kalvento_charts_api").
struct HoursChartModuleApi {
    QWidget* (*createHoursChart)(const HoursChartSpec& spec);
};
extern "C" {
using HoursChartModuleEntry = const HoursChartModuleApi* (*)();
}
