#include "models/empresa_model.h"

#include "models/stored_value.h"

#include <QList>

#include <algorithm>

namespace {

QString codigoPrefix(const QString& nombre)
{
    // Only A to Z: the id is a document id and a storage folder name, and the
    // code is typed by workers on any keyboard. Accents are taken off
    // ("Ñandú" gives "NAN"); a name with no Latin letter gives "EMP".
    QString prefix;
    const QString decomposed = nombre.normalized(QString::NormalizationForm_KD).toUpper();
    for (const QChar c : decomposed) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            prefix.append(c);
        if (prefix.size() == 3)
            break;
    }
    return prefix.isEmpty() ? QStringLiteral("EMP") : prefix;
}

}  // namespace

EmpresaModel EmpresaModel::fromMap(const QString& id, const QVariantMap& data)
{
    EmpresaModel e;
    e.id = id;
    e.nombre = stored::text(data, QStringLiteral("nombre"));
    e.colorHex = stored::optText(data, QStringLiteral("colorHex"));
    e.logoLightUrl = stored::optText(data, QStringLiteral("logoLightUrl"));
    e.logoDarkUrl = stored::optText(data, QStringLiteral("logoDarkUrl"));
    e.activo = stored::boolean(data, QStringLiteral("activo"), true);
    e.emailAdmin = stored::optText(data, QStringLiteral("emailAdmin"));
    e.codigo = stored::text(data, QStringLiteral("codigo"));

    stored::expectText(data, QStringLiteral("nombreLowercase"));
    stored::expectText(data, QStringLiteral("superAdminUid"));
    stored::expectTextList(data, QStringLiteral("admins"));
    stored::expectText(data, QStringLiteral("zona_trabajo"));
    // The zone numbers are read by the zone check, which accepts a number
    // written as text and takes anything else as an unknown zone.
    stored::expectDateTime(data, QStringLiteral("fechaCreacion"));
    stored::expectMap(data, QStringLiteral("config"));
    stored::expectMap(data, QStringLiteral("payrollCycle"));
    return e;
}

QString EmpresaModel::colorToHex(QRgb color)
{
    return QStringLiteral("#%1").arg(color & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

std::optional<QRgb> EmpresaModel::parseColorHex(const QString& text)
{
    QString digits = text;
    digits.remove(QLatin1Char('#'));
    digits = digits.trimmed();
    if (digits.size() == 6)
        digits.prepend(QStringLiteral("FF"));
    if (digits.size() != 8)
        return std::nullopt;
    for (QChar c : digits) {
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            return std::nullopt;
    }
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return static_cast<QRgb>(value);
}

std::optional<QRgb> EmpresaModel::firstStoredColor(const QVariantMap& data)
{
    static const char* const keys[] = {"colorHex", "hexColor", "primaryColor", "brandColor", "color"};
    for (const char* key : keys) {
        const QVariant v = data.value(QString::fromLatin1(key));
        if (v.typeId() != QMetaType::QString || v.toString().trimmed().isEmpty())
            continue;
        if (auto color = parseColorHex(v.toString()))
            return color;
    }
    return std::nullopt;
}

QString EmpresaModel::generarCodigo(const QString& nombre, qint64 msSinceEpoch)
{
    const QString clock = QString::number(msSinceEpoch);
    return codigoPrefix(nombre) + clock.mid(7, 4);
}

QString EmpresaModel::codigoConDigitos(const QString& nombre, int fourDigits)
{
    return codigoPrefix(nombre) + QStringLiteral("%1").arg(fourDigits % 10000, 4, 10, QLatin1Char('0'));
}
