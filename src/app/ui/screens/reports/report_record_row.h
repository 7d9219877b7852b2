#pragma once

#include "appearance/app_skin_palette.h"
#include "services/payroll/worker_monthly_report_result.h"

#include <QString>

#include <functional>

class QObject;
class QWidget;

// One record of the monthly report as a row: its zone badge, date, times,
// billed hours, approval state and, where the map can open, a map chip.
namespace ReportRecordRowCard {

// The state's label, pending for anything unknown.
QString estadoLabel(const QString& estado, const QString& lang);
// The hours a row shows: its billed hours when its state counts in the
// totals, else "0h".
QString horasDeFila(const ReportRecordRow& row, const QString& lang);

// The row's card in `parent`. With `abrirMapa`, a map chip that calls it
// with the row (while `context` lives).
QWidget* build(const ReportRecordRow& row, const QString& lang, const AppSkinPalette& pal, QWidget* parent,
               QObject* context, const std::function<void(const ReportRecordRow&)>& abrirMapa);

}  // namespace ReportRecordRowCard
