/*
 * Interprets stored category maps: whether a category is active, where it sorts, which colour it
 * has, and which fields need rewriting. Activity and order each live under two keys, an English
 * one that is read first and a Spanish one used as fallback. Sorting and repair both go through
 * sortOrderFor, which may fall back on the list position, so both need the list in the same
 * delivered order to agree.
 */
#include "models/categoria_empresa.h"

#include <QMetaType>

#include <algorithm>
#include <cmath>

namespace {

// The integer a stored order key stands for, or none for a missing key or a
// value of another type.
std::optional<qint64> orderValue(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        if (!std::isfinite(d))
            return std::nullopt;
        // Drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
        return qint64(std::trunc(d));
    }
    default:
        return std::nullopt;
    }
}

// Compares without truncating, so a stored 2.7 does not match the 2 that orderValue reads from it,
// while 2.0 does.
bool sameNumber(const QVariant& stored, qint64 expected)
{
    if (!stored.isValid() || stored.isNull())
        return false;
    switch (stored.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return stored.toLongLong() == expected;
    case QMetaType::Double:
    case QMetaType::Float:
        return stored.toDouble() == double(expected);
    default:
        return false;
    }
}

// The type must be bool too: a stored 1 counts as different from true and gets rewritten.
bool sameBool(const QVariant& stored, bool expected)
{
    return stored.isValid() && stored.typeId() == QMetaType::Bool && stored.toBool() == expected;
}

}  // namespace

const QStringList& CategoriaEmpresa::presets()
{
    static const QStringList list{
        "#7C3AED", "#EF4444", "#22C55E", "#3B82F6", "#F59E0B", "#EC4899", "#14B8A6", "#F97316",
        "#8B5CF6", "#06B6D4", "#84CC16", "#6366F1", "#D97706", "#DC2626", "#059669",
    };
    return list;
}

QString CategoriaEmpresa::categoriasPath(const std::optional<QString>& empresaId)
{
    if (empresaId && !empresaId->isEmpty())
        return QStringLiteral("empresas/%1/categorias").arg(*empresaId);
    return QStringLiteral("categorias");
}

// A null counts as missing, so the next key decides; with neither key set the category is active.
bool CategoriaEmpresa::isActive(const QVariantMap& data)
{
    const QVariant isActive = data.value(QStringLiteral("isActive"));
    if (isActive.isValid() && !isActive.isNull())
        return isActive.toBool();
    const QVariant activo = data.value(QStringLiteral("activo"));
    if (activo.isValid() && !activo.isNull())
        return activo.toBool();
    return true;
}

// A key holding text or another non-numeric type is passed over like a missing one. Without a
// usable key, the item at position 2 gets 2 * kOrderStep.
qint64 CategoriaEmpresa::sortOrderFor(const QVariantMap& data, int position)
{
    if (const auto v = orderValue(data.value(QStringLiteral("sortOrder"))))
        return *v;
    if (const auto v = orderValue(data.value(QStringLiteral("orden"))))
        return *v;
    return qint64(position) * kOrderStep;
}

QList<CategoriaEmpresa> CategoriaEmpresa::sorted(const QList<CategoriaEmpresa>& delivered)
{
    struct Keyed {
        qint64 order;
        QString name;
        int index;
    };
    // Keys are computed before sorting because the fallback order depends on the delivered index,
    // which the sort would otherwise disturb.
    QList<Keyed> keys;
    keys.reserve(delivered.size());
    for (int i = 0; i < delivered.size(); ++i)
        keys.append({sortOrderFor(delivered[i].data, i), delivered[i].nombre().toLower(), i});
    // Stable, so items equal in both order and lowercased name keep their delivered order.
    std::stable_sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
        if (a.order != b.order)
            return a.order < b.order;
        // Character codes, not the locale: the order is the same everywhere.
        return QString::compare(a.name, b.name, Qt::CaseSensitive) < 0;
    });
    QList<CategoriaEmpresa> out;
    out.reserve(keys.size());
    for (const Keyed& k : keys)
        out.append(delivered[k.index]);
    return out;
}

quint32 CategoriaEmpresa::colorFromHex(const QString& text)
{
    QString hex = text.toUpper().remove(QLatin1Char('#'));
    // Six digits carry no alpha, so they are made opaque: "#7C3AED" becomes FF7C3AED. Eight digits
    // bring their own alpha.
    if (hex.size() == 6)
        hex.prepend(QStringLiteral("FF"));
    if (hex.isEmpty() || hex.size() > 8)
        return kFallbackColor;
    bool ok = false;
    const quint32 value = hex.toUInt(&ok, 16);
    return ok ? value : kFallbackColor;
}

QString CategoriaEmpresa::toHex(quint32 argb)
{
    // The mask drops alpha and the padding keeps leading zeros: 0xFF06B6D4 gives "#06B6D4".
    return QStringLiteral("#%1").arg(argb & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

quint32 CategoriaEmpresa::colorOf(const QVariantMap& data)
{
    const QVariant v = data.value(QStringLiteral("color_hex"));
    return colorFromHex(v.isValid() && !v.isNull() ? v.toString() : kDefaultColorHex);
}

QList<QPair<QString, QVariantMap>> CategoriaEmpresa::metadataRepairs(const QList<CategoriaEmpresa>& delivered)
{
    QList<QPair<QString, QVariantMap>> out;
    for (int i = 0; i < delivered.size(); ++i) {
        const QVariantMap& data = delivered[i].data;
        const qint64 order = sortOrderFor(data, i);
        const bool active = isActive(data);
        // Collects only the fields that differ, so an already consistent category yields no entry.
        // With sortOrder missing and orden 2.7, the order is 2 and both keys are set to 2.
        QVariantMap fix;
        for (const char* key : {"sortOrder", "orden"}) {
            if (!sameNumber(data.value(QLatin1String(key)), order))
                fix.insert(QLatin1String(key), order);
        }
        for (const char* key : {"isActive", "activo"}) {
            if (!sameBool(data.value(QLatin1String(key)), active))
                fix.insert(QLatin1String(key), active);
        }
        if (!fix.isEmpty())
            out.append({delivered[i].id, fix});
    }
    return out;
}
