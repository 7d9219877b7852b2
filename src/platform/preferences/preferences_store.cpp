#include "platform/preferences/preferences_store.h"

#include "platform/registry/service_locator.h"

namespace platform {

namespace {

// QSettings hands back strings for values written in an earlier run, so a
// stored "true" or "42" is read by its meaning, not its current QVariant type.
std::optional<bool> toBool(const QVariant& v)
{
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString();
        if (s == QLatin1String("true"))
            return true;
        if (s == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

}  // namespace

std::optional<QString> PreferencesStore::getString(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    return std::nullopt;
}

std::optional<bool> PreferencesStore::getBool(const QString& key) const
{
    return toBool(value(key));
}

std::optional<qint64> PreferencesStore::getInt(const QString& key) const
{
    const QVariant v = value(key);
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toLongLong();
    case QMetaType::QString: {
        bool ok = false;
        const qint64 n = v.toString().toLongLong(&ok);
        if (ok)
            return n;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<double> PreferencesStore::getDouble(const QString& key) const
{
    const QVariant v = value(key);
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
        return v.toDouble();
    case QMetaType::QString: {
        bool ok = false;
        const double d = v.toString().toDouble(&ok);
        if (ok)
            return d;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<QStringList> PreferencesStore::getStringList(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
    if (v.typeId() == QMetaType::QVariantList) {
        QStringList out;
        for (const QVariant& item : v.toList()) {
            if (item.typeId() != QMetaType::QString)
                return std::nullopt;
            out << item.toString();
        }
        return out;
    }
    // A one-element list written by QSettings comes back as a plain string.
    if (v.typeId() == QMetaType::QString)
        return QStringList{v.toString()};
    // ... and an empty one as an invalid value, which is not a missing key.
    if (!v.isValid() && contains(key))
        return QStringList();
    return std::nullopt;
}

PreferencesStore& PreferencesStore::instance()
{
    return ServiceLocator::require<PreferencesStore>();
}

}  // namespace platform
