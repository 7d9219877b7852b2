#pragma once

#include <QColor>
#include <QLoggingCategory>
#include <QString>

#include <exception>

class QWidget;

Q_DECLARE_LOGGING_CATEGORY(lcReporteMensual)

// How the monthly report tells a failure: the first line of what went wrong
// for the log, the sentence a person reads, and the red toast that shows it.
namespace ReportFailure {

inline const QColor kRojo(0xEF4444);

QString primeraLinea(const std::exception_ptr& e);
// A failure as a toast shows it, in `lang`.
QString texto(const std::exception_ptr& e, const QString& lang);
// The red toast headed "Error" over `context`'s page.
void mostrar(QWidget* context, const QString& lang, const QString& mensaje);

}  // namespace ReportFailure
