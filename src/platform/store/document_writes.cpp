#include "platform/store/document_writes.h"

#include "platform/store/field_value.h"
#include "platform/store/resource_path.h"
#include "platform/store/store_error.h"
#include "platform/store/store_values.h"
#include "platform/store/timestamp.h"
#include "platform/store/value_codec.h"

#include <QVarLengthArray>

#include <limits>

namespace cloud::writes {

namespace {

[[noreturn]] void invalid(const QString& why)
{
    throw StoreError(QString::fromLatin1(errc::InvalidArgument), why);
}

// The length of a text in UTF-8, counted without encoding it.
qsizetype utf8Size(QStringView s)
{
    qsizetype bytes = s.size();
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < 0x80)
            continue;
        if (c < 0x800) {
            bytes += 1;
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode())) {
            bytes += 2;  // four bytes for the two units
            ++i;
            continue;
        }
        if (QChar::isSurrogate(c))
            return s.toUtf8().size();  // a lone half counts as the encoder writes it
        bytes += 2;
    }
    return bytes;
}

// Walks a value with an explicit stack: depth and names are checked and the
// size is added up until it passes `limit`. The stack holds the addresses of
// values inside `root`, which stays as it is for the walk.
qsizetype measureValue(const QVariant& root, int rootDepth, qsizetype limit)
{
    struct Item {
        const QVariant* value;
        int depth;  // levels of the containers holding the value
    };
    QVarLengthArray<Item, 32> stack;
    stack.append({&root, rootDepth});
    qsizetype bytes = 0;
    while (!stack.isEmpty() && bytes <= limit) {
        const Item item = stack.back();
        stack.removeLast();
        const QVariant& v = *item.value;
        if (const FieldValue* fv = FieldValue::from(v)) {
            if (fv->kind() == FieldValue::Kind::ArrayUnion || fv->kind() == FieldValue::Kind::ArrayRemove) {
                if (item.depth + 1 > kMaxDepth)
                    invalid(QStringLiteral("El documento anida más de %1 niveles").arg(kMaxDepth));
                for (const QVariant& e : fv->elements())
                    stack.append({&e, item.depth + 1});
            } else {
                bytes += 8;
            }
            continue;
        }
        switch (v.metaType().id()) {
        case QMetaType::QVariantMap: {
            if (item.depth + 1 > kMaxDepth)
                invalid(QStringLiteral("El documento anida más de %1 niveles").arg(kMaxDepth));
            const auto& m = *static_cast<const QVariantMap*>(v.constData());
            for (auto it = m.cbegin(); it != m.cend(); ++it) {
                const qsizetype keyBytes = utf8Size(it.key());
                if (keyBytes > kMaxFieldNameBytes)
                    invalid(QStringLiteral("Nombre de campo de más de %1 bytes").arg(kMaxFieldNameBytes));
                bytes += keyBytes + 1;
                stack.append({&it.value(), item.depth + 1});
            }
            break;
        }
        case QMetaType::QVariantList: {
            if (item.depth + 1 > kMaxDepth)
                invalid(QStringLiteral("El documento anida más de %1 niveles").arg(kMaxDepth));
            for (const QVariant& e : *static_cast<const QVariantList*>(v.constData()))
                stack.append({&e, item.depth + 1});
            break;
        }
        case QMetaType::QStringList: {
            if (item.depth + 1 > kMaxDepth)
                invalid(QStringLiteral("El documento anida más de %1 niveles").arg(kMaxDepth));
            for (const QString& e : *static_cast<const QStringList*>(v.constData()))
                bytes += utf8Size(e) + 1;
            break;
        }
        case QMetaType::QString:
            bytes += utf8Size(*static_cast<const QString*>(v.constData())) + 1;
            break;
        case QMetaType::QByteArray:
            bytes += static_cast<const QByteArray*>(v.constData())->size() + 1;
            break;
        case QMetaType::Bool:
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            bytes += 1;
            break;
        default:
            bytes += isNullValue(v) ? 1 : 8;
            break;
        }
    }
    return bytes;
}

// A scalar of a type the store keeps as it is: no special value, nothing
// normalizeValue or normalizeDeep would change, nothing to look into.
bool storedAsGiven(const QVariant& v)
{
    static const int timestampType = QMetaType::fromType<Timestamp>().id();
    const int type = v.metaType().id();
    return type == QMetaType::QString || type == QMetaType::LongLong || type == QMetaType::Double
           || type == QMetaType::Bool || type == QMetaType::Nullptr || type == timestampType;
}

void checkKey(const QString& key)
{
    if (key.isEmpty())
        invalid(QStringLiteral("Nombre de campo vacío"));
    if (key.size() >= 4 && key.startsWith(QLatin1String("__")) && key.endsWith(QLatin1String("__")))
        invalid(QStringLiteral("Nombre de campo reservado: \"%1\"").arg(key));
}

// Values below the top level of a write may not hold sentinels; maps may hold
// them only where merge/set resolves them (top-level map recursion).
void checkPlainValue(const QVariant& v, int depth)
{
    if (depth > 100)
        invalid(QStringLiteral("Documento demasiado profundo"));
    if (storedAsGiven(v))
        return;
    if (FieldValue::isSentinel(v))
        invalid(QStringLiteral("Un valor especial no puede ir dentro de una lista"));
    const QVariant n = codec::normalizeValue(v);
    switch (valueType(n)) {
    case ValueType::Array:
        for (const QVariant& e : n.toList())
            checkPlainValue(e, depth + 1);
        return;
    case ValueType::Map: {
        const QVariantMap m = n.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it) {
            checkKey(it.key());
            checkPlainValue(it.value(), depth + 1);
        }
        return;
    }
    case ValueType::Unsupported:
        invalid(QStringLiteral("Tipo de valor no admitido: %1").arg(QString::fromLatin1(v.typeName())));
    default:
        return;
    }
}

void checkSentinel(const FieldValue& fv, bool deleteAllowed)
{
    switch (fv.kind()) {
    case FieldValue::Kind::Delete:
        if (!deleteAllowed)
            invalid(QStringLiteral("deleteField solo se admite en update o set con merge"));
        return;
    case FieldValue::Kind::ArrayUnion:
    case FieldValue::Kind::ArrayRemove:
        for (const QVariant& e : fv.elements())
            checkPlainValue(e, 1);
        return;
    case FieldValue::Kind::Increment: {
        const ValueType t = valueType(codec::normalizeValue(fv.operand()));
        if (t != ValueType::Integer && t != ValueType::Double)
            invalid(QStringLiteral("increment necesita un número"));
        return;
    }
    case FieldValue::Kind::ServerTimestamp:
        return;
    }
}

void checkWriteMap(const QVariantMap& m, bool deleteAllowed, int depth)
{
    for (auto it = m.cbegin(); it != m.cend(); ++it) {
        checkKey(it.key());
        if (const FieldValue* fv = FieldValue::from(it.value()))
            checkSentinel(*fv, deleteAllowed);
        else if (it.value().metaType().id() == QMetaType::QVariantMap)
            checkWriteMap(it.value().toMap(), deleteAllowed, depth + 1);
        else
            checkPlainValue(it.value(), depth + 1);
    }
}

QVariant normalizeDeep(const QVariant& v)
{
    const QVariant n = codec::normalizeValue(v);
    switch (valueType(n)) {
    case ValueType::Array: {
        QVariantList out;
        for (const QVariant& e : n.toList())
            out.append(normalizeDeep(e));
        return out;
    }
    case ValueType::Map: {
        QVariantMap out;
        const QVariantMap m = n.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it)
            out.insert(it.key(), normalizeDeep(it.value()));
        return out;
    }
    default:
        return n;
    }
}

QVariant addNumbers(const QVariant& current, const QVariant& operand)
{
    const QVariant op = codec::normalizeValue(operand);
    const ValueType ct = valueType(current);
    if (ct != ValueType::Integer && ct != ValueType::Double)
        return op;
    if (ct == ValueType::Integer && valueType(op) == ValueType::Integer) {
        qint64 sum = 0;
        if (__builtin_add_overflow(current.toLongLong(), op.toLongLong(), &sum))
            sum = op.toLongLong() > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
        return QVariant::fromValue<qint64>(sum);
    }
    return QVariant(current.toDouble() + op.toDouble());
}

// The new value of a field given its current value (invalid when missing);
// an invalid result deletes the field.
QVariant resolve(const QVariant& current, const QVariant& written, qint64 nowMicros)
{
    const FieldValue* fv = FieldValue::from(written);
    if (!fv)
        return normalizeDeep(written);
    switch (fv->kind()) {
    case FieldValue::Kind::ServerTimestamp:
        return QVariant::fromValue(Timestamp(nowMicros));
    case FieldValue::Kind::Delete:
        return {};
    case FieldValue::Kind::Increment:
        return addNumbers(current, fv->operand());
    case FieldValue::Kind::ArrayUnion: {
        QVariantList list = valueType(current) == ValueType::Array ? current.toList() : QVariantList();
        for (const QVariant& e : fv->elements()) {
            bool present = false;
            for (const QVariant& have : list)
                if (valuesEqual(have, e)) {
                    present = true;
                    break;
                }
            if (!present)
                list.append(normalizeDeep(e));
        }
        return list;
    }
    case FieldValue::Kind::ArrayRemove: {
        QVariantList list = valueType(current) == ValueType::Array ? current.toList() : QVariantList();
        QVariantList out;
        for (const QVariant& have : list) {
            bool removed = false;
            for (const QVariant& e : fv->elements())
                if (valuesEqual(have, e)) {
                    removed = true;
                    break;
                }
            if (!removed)
                out.append(have);
        }
        return out;
    }
    }
    return {};
}

void putField(QVariantMap& target, const QString& key, const QVariant& written, qint64 nowMicros)
{
    const QVariant current = target.value(key);
    const QVariant value = resolve(target.contains(key) ? current : QVariant(), written, nowMicros);
    if (value.isValid())
        target.insert(key, value);
    else
        target.remove(key);
}

// True when a merged map only deletes fields (at any depth).
bool onlyDeletes(const QVariantMap& data)
{
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        const QVariant& v = it.value();
        if (const FieldValue* fv = FieldValue::from(v)) {
            if (fv->kind() != FieldValue::Kind::Delete)
                return false;
        } else if (v.metaType().id() != QMetaType::QVariantMap || v.toMap().isEmpty() || !onlyDeletes(v.toMap())) {
            return false;
        }
    }
    return true;
}

// Deep merge: a non-empty map merges into the stored map; anything else
// replaces the stored value.
void mergeInto(QVariantMap& target, const QVariantMap& data, qint64 nowMicros)
{
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        const QVariant& v = it.value();
        if (v.metaType().id() == QMetaType::QVariantMap && !v.toMap().isEmpty()) {
            QVariant existing = target.value(it.key());
            const bool isMap = existing.metaType().id() == QMetaType::QVariantMap;
            // Deleting below a missing or non-map field changes nothing.
            if (!isMap && onlyDeletes(v.toMap()))
                continue;
            QVariantMap inner = isMap ? existing.toMap() : QVariantMap();
            mergeInto(inner, v.toMap(), nowMicros);
            target.insert(it.key(), inner);
        } else {
            putField(target, it.key(), v, nowMicros);
        }
    }
}

void setAtPath(QVariantMap& target, const QStringList& segments, qsizetype index, const QVariant& written,
               qint64 nowMicros)
{
    const QString& key = segments[index];
    if (index + 1 == segments.size()) {
        putField(target, key, written, nowMicros);
        return;
    }
    const QVariant existing = target.value(key);
    const bool isMap = existing.metaType().id() == QMetaType::QVariantMap;
    // Deleting below a missing or non-map field changes nothing.
    if (!isMap) {
        const FieldValue* fv = FieldValue::from(written);
        if (fv && fv->kind() == FieldValue::Kind::Delete)
            return;
    }
    QVariantMap inner = isMap ? existing.toMap() : QVariantMap();
    setAtPath(inner, segments, index + 1, written, nowMicros);
    target.insert(key, inner);
}

// A document whose fields all hold plain scalars (most documents): the
// checks of checkedDocumentSize and checkWriteMap in one pass over the
// fields, raising what those raise, in their order. False, with nothing
// checked, for any other document.
bool checkedPlainDocument(const QString& path, const QVariantMap& data)
{
    for (auto it = data.cbegin(); it != data.cend(); ++it)
        if (!storedAsGiven(it.value()))
            return false;
    qsizetype bytes = utf8Size(path) + 1 + 32;
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        const qsizetype keyBytes = utf8Size(it.key());
        if (keyBytes > kMaxFieldNameBytes)
            invalid(QStringLiteral("Nombre de campo de más de %1 bytes").arg(kMaxFieldNameBytes));
        const QVariant& v = it.value();
        const int type = v.metaType().id();
        qsizetype valueBytes = 8;
        if (type == QMetaType::QString)
            valueBytes = utf8Size(*static_cast<const QString*>(v.constData())) + 1;
        else if (type == QMetaType::Bool || type == QMetaType::Nullptr)
            valueBytes = 1;
        bytes += keyBytes + 1 + valueBytes;
    }
    if (bytes > kMaxDocumentBytes)
        invalid(QStringLiteral("El documento %1 supera el tamaño máximo de 1 MiB").arg(path));
    for (auto it = data.cbegin(); it != data.cend(); ++it)
        checkKey(it.key());
    return true;
}

}  // namespace

qsizetype checkedDocumentSize(const QString& path, const QVariantMap& data)
{
    const qsizetype base = utf8Size(path) + 1 + 32;
    const qsizetype size = base + measureValue(QVariant(data), -1, kMaxDocumentBytes);
    if (size > kMaxDocumentBytes)
        invalid(QStringLiteral("El documento %1 supera el tamaño máximo de 1 MiB").arg(path));
    return size;
}

void checkValueDepth(const QVariant& value)
{
    measureValue(value, 0, std::numeric_limits<qsizetype>::max());
}

void validate(const WriteOp& op)
{
    if (op.kind != WriteOp::Kind::Update && op.kind != WriteOp::Kind::Delete && checkedPlainDocument(op.path, op.data))
        return;
    // Limits first, without recursion: the checks below and the engine's
    // encoders recurse, which is safe only on values of bounded depth.
    if (op.kind == WriteOp::Kind::Update) {
        qsizetype bytes = 0;
        QList<QStringList> fieldPaths;
        for (auto it = op.data.cbegin(); it != op.data.cend(); ++it) {
            fieldPaths.append(paths::checkedFieldPath(it.key()));
            const qsizetype segments = fieldPaths.last().size();
            if (segments > kMaxDepth + 1)
                invalid(QStringLiteral("El documento anida más de %1 niveles").arg(kMaxDepth));
            bytes += it.key().toUtf8().size() + 1 + measureValue(it.value(), int(segments) - 1, kMaxDocumentBytes);
            if (bytes > kMaxDocumentBytes)
                invalid(QStringLiteral("El documento %1 supera el tamaño máximo de 1 MiB").arg(op.path));
        }
        // "a" and "a.b" in one update would leave the result to key order.
        for (qsizetype i = 0; i < fieldPaths.size(); ++i)
            for (qsizetype j = 0; j < fieldPaths.size(); ++j) {
                const QStringList& shorter = fieldPaths[i];
                const QStringList& longer = fieldPaths[j];
                if (i != j && shorter.size() <= longer.size() && longer.mid(0, shorter.size()) == shorter)
                    invalid(QStringLiteral("La actualización nombra un campo y uno de sus subcampos: %1")
                                .arg(paths::fieldPathOf(shorter)));
            }
    } else if (op.kind != WriteOp::Kind::Delete) {
        checkedDocumentSize(op.path, op.data);
    }
    switch (op.kind) {
    case WriteOp::Kind::Delete:
        return;
    case WriteOp::Kind::Set:
    case WriteOp::Kind::Create:
        checkWriteMap(op.data, false, 0);
        return;
    case WriteOp::Kind::Merge:
        checkWriteMap(op.data, true, 0);
        return;
    case WriteOp::Kind::Update:
        if (op.data.isEmpty())
            invalid(QStringLiteral("update sin campos"));
        for (auto it = op.data.cbegin(); it != op.data.cend(); ++it) {
            const QStringList segments = paths::checkedFieldPath(it.key());
            for (const QString& s : segments)
                checkKey(s);
            if (const FieldValue* fv = FieldValue::from(it.value()))
                checkSentinel(*fv, true);
            else
                checkPlainValue(it.value(), 1);
        }
        return;
    }
}

namespace {
// A document set with such values only is the document given: building it
// again through mergeInto would copy every field into an equal map.
bool setAsGiven(const QVariantMap& data)
{
    for (auto it = data.cbegin(); it != data.cend(); ++it)
        if (!storedAsGiven(it.value()))
            return false;
    return true;
}
}  // namespace

std::optional<QVariantMap> apply(const std::optional<QVariantMap>& existing, const WriteOp& op, qint64 nowMicros)
{
    switch (op.kind) {
    case WriteOp::Kind::Delete:
        return std::nullopt;
    case WriteOp::Kind::Create:
        if (existing)
            throw StoreError(QString::fromLatin1(errc::AlreadyExists),
                             QStringLiteral("El documento ya existe: %1").arg(op.path));
        [[fallthrough]];
    case WriteOp::Kind::Set: {
        if (setAsGiven(op.data))
            return op.data;
        QVariantMap out;
        mergeInto(out, op.data, nowMicros);
        return out;
    }
    case WriteOp::Kind::Merge: {
        QVariantMap out = existing.value_or(QVariantMap());
        mergeInto(out, op.data, nowMicros);
        return out;
    }
    case WriteOp::Kind::Update: {
        if (!existing)
            throw StoreError(QString::fromLatin1(errc::NotFound),
                             QStringLiteral("No existe el documento: %1").arg(op.path));
        QVariantMap out = *existing;
        for (auto it = op.data.cbegin(); it != op.data.cend(); ++it)
            setAtPath(out, paths::fieldSegments(it.key()), 0, it.value(), nowMicros);
        return out;
    }
    }
    return std::nullopt;
}

}  // namespace cloud::writes
