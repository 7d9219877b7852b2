#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QVariantMap>

// One active worker's line of the company report.
struct CompanySummaryRow {
    QString nombre;
    QString categoria;
    int dias = 0;
    double horasFact = 0.0;
    double horasReal = 0.0;
    int fueraZona = 0;

    QVariantMap toMap() const;
};

// The company summary PDF of one payroll period: repeated header, the four
// totals, one row per worker, legend, numbered footer.
class CompanySummaryPdf {
public:
    static QByteArray _generarPDFResumen(const QString& companyName, int month, int year,
                                         const QList<CompanySummaryRow>& rows, const QColor& brand,
                                         const QImage& productLogo, const QImage& companyLogo,
                                         const QString& languageCode);
};
