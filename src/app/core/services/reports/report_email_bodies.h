#pragma once

#include "services/reports/company_summary_pdf.h"

#include <QDate>
#include <QList>
#include <QString>

// The HTML bodies of the report e-mails. Every inserted text is escaped and
// a colour that is not hexadecimal falls back to the default purple.
class ReportEmailBodies {
public:
    static QString _generarHTMLResumen(const QString& companyName, int month, int year,
                                       const QList<CompanySummaryRow>& rows, const QString& adminName,
                                       const QString& colorHex, const QString& languageCode,
                                       const QString& logoContentId, const QDate& today = QDate::currentDate());
    static QString _generarHTMLIndividual(const QString& workerName, const QString& companyName, int month, int year,
                                          int diasTrabajados, double totalReales, int fueraZona,
                                          const QString& adminName, const QString& colorHex,
                                          const QString& languageCode, const QString& logoContentId,
                                          const QDate& today = QDate::currentDate());
};
