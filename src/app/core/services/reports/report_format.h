#pragma once

#include <QColor>
#include <QString>
#include <QVariant>

// Texts and colours shared by every report document (PDFs and e-mail bodies).
class ReportFormat {
public:
    static inline const QString kDefaultColorHex = QStringLiteral("#7C3AED");

    // "0min", "45min", "8h", "7h 45min"; 0 or less is "0min".
    static QString _fmtH(double hours);
    // English month names only for "en"; Spanish for every other code.
    static QString _nombreMes(int month, const QString& languageCode);
    // "#RRGGBB", "RRGGBB" or "#AARRGGBB" as an opaque colour; a text that is
    // not hexadecimal gives the default purple and is logged.
    static QColor _hexToPdfColor(const QString& text);
    // The same colour as "#rrggbb" text for HTML.
    static QString safeHexColor(const QString& text);
    // "Mié 05 Mar" for "2025-03-05"; "--" for no value; other text unchanged.
    static QString _formatFecha(const QVariant& value);
    // "08:30" for "08:30:00"; "--:--" for no value; short text unchanged.
    static QString _hora(const QVariant& value);
    // Labels: Spanish for "es", English otherwise.
    static bool spanish(const QString& languageCode) { return languageCode == QLatin1String("es"); }
    static QString htmlEscape(const QString& text);
};
