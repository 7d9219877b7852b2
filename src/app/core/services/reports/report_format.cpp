/*
 * Turns raw report values into display text and colours, using stateless functions that can be
 * called in any order. Input that cannot be interpreted yields a placeholder, an empty string, the
 * original text or the default colour, so callers get no error to handle. Both colour functions
 * share one parser.
 */
#include "services/reports/report_format.h"

#include "logging/log_channels.h"

#include <QDate>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

QString ReportFormat::_fmtH(double hours)
{
    // Written as a negation so that NaN, which fails every comparison, also ends here.
    if (!(hours > 0))
        return QStringLiteral("0min");
    // Rounding to whole minutes before splitting carries into the hours: 7.999 h is 479.94 min,
    // rounds to 480 and prints "8h", not "7h 60min".
    const long long minutes = std::llround(hours * 60.0);
    const long long h = minutes / 60, m = minutes % 60;
    if (h == 0)
        return QStringLiteral("%1min").arg(m);
    if (m == 0)
        return QStringLiteral("%1h").arg(h);
    return QStringLiteral("%1h %2min").arg(h).arg(m);
}

QString ReportFormat::_nombreMes(int month, const QString& languageCode)
{
    static const char* es[] = {"Enero", "Febrero", "Marzo", "Abril", "Mayo", "Junio", "Julio",
                               "Agosto", "Septiembre", "Octubre", "Noviembre", "Diciembre"};
    static const char* en[] = {"January", "February", "March", "April", "May", "June", "July",
                               "August", "September", "October", "November", "December"};
    if (month < 1 || month > 12)
        return QString();
    return QString::fromUtf8(languageCode == QLatin1String("en") ? en[month - 1] : es[month - 1]);
}

QColor ReportFormat::_hexToPdfColor(const QString& text)
{
    QString digits = text.trimmed();
    digits.remove(QLatin1Char('#'));
    static const QRegularExpression hex(QStringLiteral("^(?:[0-9A-Fa-f]{6}|[0-9A-Fa-f]{8})$"));
    if (!hex.match(digits).hasMatch()) {
        qCWarning(lcEmailService).noquote() << "Color de marca no válido, se usa el predeterminado";
        digits = kDefaultColorHex.mid(1);
    }
    // The last six digits drop a leading alpha pair: "807C3AED" is read as 7C3AED.
    const quint32 value = digits.right(6).toUInt(nullptr, 16);
    return QColor(int((value >> 16) & 0xff), int((value >> 8) & 0xff), int(value & 0xff));
}

QString ReportFormat::safeHexColor(const QString& text)
{
    return _hexToPdfColor(text).name(QColor::HexRgb);
}

QString ReportFormat::_formatFecha(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("--");
    const QString text = value.toString();
    const QStringList parts = text.split(QLatin1Char('-'));
    if (parts.size() != 3)
        return text;
    bool okY = false, okM = false, okD = false;
    const int y = parts[0].toInt(&okY), m = parts[1].toInt(&okM), d = parts[2].toInt(&okD);
    // A time suffix stops here: "2025-03-05T10:00" also has three parts, but "05T10:00" is not a
    // number.
    if (!okY || !okM || !okD || m < 1 || m > 12)
        return text;
    const QDate date(y, m, d);
    // Catches days the month lacks, such as 2025-02-30.
    if (!date.isValid())
        return text;
    static const char* days[] = {"Lun", "Mar", "Mié", "Jue", "Vie", "Sáb", "Dom"};
    static const char* months[] = {"Ene", "Feb", "Mar", "Abr", "May", "Jun", "Jul", "Ago", "Sep", "Oct", "Nov", "Dic"};
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday, hence the minus one.
    return QString::fromUtf8(days[date.dayOfWeek() - 1]) + QLatin1Char(' ')
           + QStringLiteral("%1").arg(d, 2, 10, QLatin1Char('0')) + QLatin1Char(' ') + QString::fromUtf8(months[m - 1]);
}

QString ReportFormat::_hora(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("--:--");
    const QString text = value.toString();
    return text.size() < 5 ? text : text.left(5);
}

QString ReportFormat::htmlEscape(const QString& text)
{
    // toHtmlEscaped() leaves the apostrophe alone. It is replaced afterwards, since the ampersand
    // of its entity would otherwise be escaped again.
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;"));
}
