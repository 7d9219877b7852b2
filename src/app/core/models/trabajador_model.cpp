/*
 * Builds a TrabajadorModel from a stored worker document and answers which category the worker has
 * in a given company. The fields pass through the strict stored:: readers, except the two
 * per-company maps, which a lenient local helper reads. The shorter fromMap forwards to the longer
 * one, so the mapping of keys to fields exists once. Changed copies are made by value and leave
 * their source as it was.
 */
#include "models/trabajador_model.h"

#include "models/stored_value.h"
#include "platform/clock/clock.h"

#include <cmath>
#include <limits>

namespace {

// Per-company maps are lenient: anything but a map reads as empty, and keys
// and values take their text form, null becoming "".
QMap<QString, QString> textMap(const QVariantMap& data, const QString& key)
{
    QMap<QString, QString> out;
    const QVariant v = data.value(key);
    QVariantMap source;
    if (v.typeId() == QMetaType::QVariantMap) {
        source = v.toMap();
    } else if (v.typeId() == QMetaType::QVariantHash) {
        // Copying the hash into a QVariantMap lets the single loop below serve both kinds.
        const QVariantHash hash = v.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            source.insert(it.key(), it.value());
    } else {
        return out;
    }
    for (auto it = source.cbegin(); it != source.cend(); ++it) {
        const QVariant& value = it.value();
        // A null keeps its key in the result, so the company still counts as present when a
        // category is looked up.
        if (stored::isNull(value))
            out.insert(it.key(), QString());
        else if (value.typeId() == QMetaType::Bool)
            out.insert(it.key(), value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        else
            out.insert(it.key(), value.toString());
    }
    return out;
}

// Drops the fraction toward zero and stops at the limits of int: 2.9 gives 2, -2.9 gives -2, and
// 1e12 gives the largest int. NaN has to go first, because both limit tests are false for it and
// casting it to int is undefined.
int truncatedInt(double value)
{
    if (std::isnan(value))
        return 0;
    const double t = std::trunc(value);
    if (t >= std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (t <= std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(t);
}

}  // namespace

TrabajadorModel TrabajadorModel::fromMap(const QString& id, const QVariantMap& data)
{
    // An invalid date means there is no shared reading instant, so a missing creation date takes
    // the clock's time.
    return fromMap(id, data, QDateTime());
}

TrabajadorModel TrabajadorModel::fromMap(const QString& id, const QVariantMap& data, const QDateTime& leidoEn)
{
    TrabajadorModel t;
    t.id = id;
    t.uid = stored::text(data, QStringLiteral("uid"));
    t.nombre = stored::text(data, QStringLiteral("nombre"));
    t.categoria = stored::text(data, QStringLiteral("categoria"));
    t.pin = stored::text(data, QStringLiteral("pin"));
    t.activo = stored::boolean(data, QStringLiteral("activo"), true);
    t.fotoUrl = stored::optText(data, QStringLiteral("fotoUrl"));
    t.creadoPor = stored::text(data, QStringLiteral("creadoPor"));
    // The clock is read only for a worker stored without the date.
    if (std::optional<QDateTime> creado = stored::optDateTime(data, QStringLiteral("fechaCreacion")))
        t.fechaCreacion = std::move(*creado);
    else
        t.fechaCreacion = leidoEn.isValid() ? leidoEn : platform::Clock::current().nowLocal();
    t.empresasAsignadas = stored::textList(data, QStringLiteral("empresasAsignadas"));
    t.config = stored::optMap(data, QStringLiteral("config"));
    t.minimoHoras = stored::number(data, QStringLiteral("minimoHoras"));
    t.categoriaIdPorEmpresa = textMap(data, QStringLiteral("categoriaIdPorEmpresa"));
    t.categoriaPorEmpresa = textMap(data, QStringLiteral("categoriaPorEmpresa"));
    // Read as a floating-point number first, so a stored 3.7 is accepted and becomes 3; an absent
    // order is 0.
    t.sortOrder = truncatedInt(stored::number(data, QStringLiteral("sortOrder")));
    return t;
}

TrabajadorModel TrabajadorModel::empty()
{
    TrabajadorModel t;
    t.fechaCreacion = platform::Clock::current().nowLocal();
    return t;
}

// An argument left as nullopt keeps the field. The photo has two levels: an outer nullopt keeps
// it, while an outer value holding an empty optional removes it.
TrabajadorModel TrabajadorModel::copyWith(std::optional<QString> newPin,
                                          std::optional<std::optional<QString>> newFotoUrl,
                                          std::optional<QStringList> newEmpresasAsignadas,
                                          std::optional<int> newSortOrder) const
{
    TrabajadorModel copy = *this;
    if (newPin)
        copy.pin = *newPin;
    if (newFotoUrl)
        copy.fotoUrl = *newFotoUrl;
    if (newEmpresasAsignadas)
        copy.empresasAsignadas = *newEmpresasAsignadas;
    if (newSortOrder)
        copy.sortOrder = *newSortOrder;
    return copy;
}

// Has no global fallback, unlike categoriaParaEmpresa: an unlisted company gives nullopt, and one
// stored as null gives an empty text.
std::optional<QString> TrabajadorModel::categoriaIdParaEmpresa(const QString& empresaId) const
{
    const auto it = categoriaIdPorEmpresa.constFind(empresaId);
    if (it == categoriaIdPorEmpresa.constEnd())
        return std::nullopt;
    return it.value();
}

QString TrabajadorModel::categoriaParaEmpresa(const QString& empresaId) const
{
    const auto it = categoriaPorEmpresa.constFind(empresaId);
    return it == categoriaPorEmpresa.constEnd() ? categoria : it.value();
}
