/*
 * Wraps each write-time transform in a QVariant so it can sit in a document map beside plain
 * values, and lets later code recognise it and get it back. Nothing is computed or checked here;
 * elements and operand are carried as given.
 */
#include "platform/store/field_value.h"

#include "platform/store/resource_path.h"

namespace cloud {

QVariant FieldValue::serverTimestamp()
{
    return QVariant::fromValue(FieldValue(Kind::ServerTimestamp, {}, {}));
}

QVariant FieldValue::deleteField()
{
    return QVariant::fromValue(FieldValue(Kind::Delete, {}, {}));
}

QVariant FieldValue::arrayUnion(const QVariantList& elements)
{
    return QVariant::fromValue(FieldValue(Kind::ArrayUnion, elements, {}));
}

QVariant FieldValue::arrayRemove(const QVariantList& elements)
{
    return QVariant::fromValue(FieldValue(Kind::ArrayRemove, elements, {}));
}

QVariant FieldValue::increment(const QVariant& operand)
{
    return QVariant::fromValue(FieldValue(Kind::Increment, {}, operand));
}

bool FieldValue::isSentinel(const QVariant& v)
{
    return v.metaType() == QMetaType::fromType<FieldValue>();
}

// The pointer aims into v's own storage, so it must not outlive v or a change to it.
const FieldValue* FieldValue::from(const QVariant& v)
{
    return isSentinel(v) ? static_cast<const FieldValue*>(v.constData()) : nullptr;
}

QString FieldPath::of(const QStringList& segments)
{
    return paths::fieldPathOf(segments);
}

}  // namespace cloud
