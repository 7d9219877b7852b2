#pragma once

#include "appearance/app_skin_palette.h"
#include "services/payroll/worker_monthly_report_result.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

// The monthly report's figures under its period and buttons: the billed
// total, the four tiles, the chart and the records. They depend on the
// report, the language and the theme together, so they are built anew as
// a whole.
class ReportFigures : public QWidget {
    Q_OBJECT

public:
    explicit ReportFigures(QWidget* parent = nullptr);

    // Takes the figures out of the tree at once, so nothing finds or paints
    // them, and frees them later.
    void vaciar();
    // The total on the brand fill `relleno` and the tiles, `columnas` a row.
    void mostrarCifras(const WorkerMonthlyReportResult& r, int objetivo, const QColor& empresaColor,
                       const QColor& relleno, int columnas, const QString& lang, const AppSkinPalette& pal);
    // A light card holding the place of the chart and the rows.
    void mostrarEspera();
    // The chart's title and card around what `crear` makes; returns it.
    QWidget* mostrarGrafico(const QString& lang, const std::function<QWidget*()>& crear);
    // The records' title and a row from `crearFila` for each record.
    void mostrarFilas(const QList<ReportRecordRow>& rows, const QString& lang,
                      const std::function<QWidget*(const ReportRecordRow&)>& crearFila);
};
