/*
 * Turns documents, queries, writes and whole messages of the remote store into CBOR and back.
 * Small messages and those with many values are written straight into bytes through CborBytes, the
 * rest through Qt's CBOR maps; both ways must give the same fields, names and limits, so a change
 * to one form has to be made in its twin. Reading also has two ways: quick readers walk the raw
 * bytes and answer with nothing when they meet a form they do not take, and the general way
 * through QCborValue::fromCbor and the decode functions then reads the message or raises the
 * error. What arrives is checked field by field as it is decoded, and a refusal leaves as a
 * StoreError or ProtocolError. Apart from a few constant lookup tables, no state is kept between
 * calls.
 */
#include "platform/store/remote_protocol.h"

#include "platform/store/cbor_bytes.h"
#include "platform/store/document_writes.h"
#include "platform/store/field_value.h"
#include "platform/store/resource_path.h"
#include "platform/store/store_error.h"
#include "platform/store/store_values.h"
#include "platform/store/timestamp.h"
#include "platform/store/value_codec.h"

#include <QCborArray>
#include <QCborParserError>
#include <QCborStreamWriter>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

namespace cloud::remote {

namespace {

// Values nest at most writes::kMaxDepth levels below a document; a few
// more cover the transforms and the message around them. Anything deeper
// is refused before it is walked.
constexpr int kMaxWireDepth = writes::kMaxDepth + 8;

// Marked noreturn so that a function with a result may end in a call to it without a return
// statement, as encodeAt and decodeTransform do.
[[noreturn]] void invalid(const QString& why)
{
    // One code for all refusals raised here: the caller learns from it that the value or message
    // itself is wrong, so the same bytes would be refused again.
    throw StoreError(QString::fromLatin1(errc::InvalidArgument), why);
}

// A timestamp on the wire: whole seconds and the microseconds after them,
// by floor division, so the microseconds part is never negative.
std::pair<qint64, qint64> secondsAndMicros(qint64 micros)
{
    // C++ division cuts towards zero, so a time before 1970 needs a correction. For -1500000 it
    // gives seconds -1 and rest -500000; the branch below makes them -2 and 500000, and -2 s plus
    // 500000 µs is again -1.5 s. Without it the rest would be negative, which decodeTimestamp
    // refuses.
    qint64 seconds = micros / 1000000;
    qint64 rest = micros % 1000000;
    if (rest < 0) {
        rest += 1000000;
        --seconds;
    }
    return {seconds, rest};
}

// These names are the wire format: decodeTransform compares against the same texts, so a name
// changed here must change there too.
const char* transformName(FieldValue::Kind kind)
{
    switch (kind) {
    case FieldValue::Kind::ServerTimestamp:
        return "serverTimestamp";
    case FieldValue::Kind::Delete:
        return "delete";
    case FieldValue::Kind::ArrayUnion:
        return "arrayUnion";
    case FieldValue::Kind::ArrayRemove:
        return "arrayRemove";
    case FieldValue::Kind::Increment:
        return "increment";
    }
    // Reached only by a kind outside the enum's cases above; decodeTransform refuses this name as
    // unknown.
    return "?";
}

// Declared ahead because lists and maps call it for their items and it calls them for nested
// values.
QCborValue encodeAt(const QVariant& raw, bool allowTransforms, int depth);

// Items are encoded with transforms switched off whatever the caller allowed, so a transform
// inside a list is refused at any depth.
QCborArray encodeList(const QVariantList& list, int depth)
{
    QCborArray out;
    for (const QVariant& e : list)
        out.append(encodeAt(e, false, depth + 1));
    return out;
}

// The permission for transforms is passed down unchanged, unlike in encodeList. An item stands one
// level below its map, hence depth + 1.
QCborMap encodeMapAt(const QVariantMap& map, bool allowTransforms, int depth)
{
    QCborMap out;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out.insert(it.key(), encodeAt(it.value(), allowTransforms, depth + 1));
    return out;
}

QCborValue encodeAt(const QVariant& raw, bool allowTransforms, int depth)
{
    // Checked before the value is looked at, so the recursion ends at a known depth however deep
    // the input nests. decodeAt uses the same limit, so a value that passes here is not refused
    // for its depth on arrival.
    if (depth > kMaxWireDepth)
        invalid(QStringLiteral("El valor anida demasiados niveles"));
    // A transform is looked for before the value is normalized and typed, because the switch below
    // has no case for one.
    if (const FieldValue* fv = FieldValue::from(raw)) {
        if (!allowTransforms)
            invalid(QStringLiteral("Un valor especial solo puede usarse en el primer nivel de una escritura"));
        // On the wire a transform is a tagged array with its name first: ["delete"] stands alone,
        // while ["arrayUnion", [1, 2]] and ["increment", 5] have a second part. decodeTransform
        // checks the name together with this number of parts.
        QCborArray body{QString::fromLatin1(transformName(fv->kind()))};
        if (fv->kind() == FieldValue::Kind::ArrayUnion || fv->kind() == FieldValue::Kind::ArrayRemove)
            body.append(encodeList(fv->elements(), depth));
        else if (fv->kind() == FieldValue::Kind::Increment)
            body.append(encodeAt(fv->operand(), false, depth + 1));
        return QCborValue(QCborTag(kTransformTag), body);
    }
    // The type is taken from the normalized value, not from the raw one, so the cases below read
    // from v and must not go back to raw.
    const QVariant v = codec::normalizeValue(raw);
    switch (valueType(v)) {
    case ValueType::Null:
        return QCborValue(nullptr);
    case ValueType::Boolean:
        return QCborValue(v.toBool());
    case ValueType::Integer:
        return QCborValue(v.toLongLong());
    case ValueType::Double:
        return QCborValue(v.toDouble());
    case ValueType::String:
        return QCborValue(v.toString());
    case ValueType::Timestamp: {
        // The map has exactly two pairs, key 1 for the whole seconds and key -6 for the
        // microseconds. decodeTimestamp refuses any other shape, a rest of zero left out included.
        const auto [seconds, rest] = secondsAndMicros(v.value<Timestamp>().micros());
        QCborMap body;
        body.insert(1, seconds);
        body.insert(-6, rest);
        return QCborValue(QCborTag(kTimestampTag), body);
    }
    case ValueType::Array:
        return encodeList(v.toList(), depth);
    case ValueType::Map: {
        // Transforms may stand for a field at any level of a merge or an
        // update only at the top: the engine's own checks decide, so they
        // travel wherever they are.
        return encodeMapAt(v.toMap(), allowTransforms, depth);
    }
    // Leaves the switch for the refusal below, so that an unknown type stops the whole encoding
    // and is not sent as null.
    case ValueType::Unsupported:
        break;
    }
    invalid(QStringLiteral("Tipo de valor no admitido: %1").arg(QString::fromLatin1(v.typeName())));
}

// A value as QCborValue::toCbor writes it. The kinds requests and answers
// are made of are written here; any other (doubles, tags, simple values,
// text that is not ASCII) by Qt, whose bytes for a value do not depend on
// where it stands.
void writeCbor(CborBytes& out, const QCborValue& v)
{
    switch (v.type()) {
    case QCborValue::Integer:
        out.integer(v.toInteger());
        return;
    case QCborValue::ByteArray: {
        const QByteArray bytes = v.toByteArray();
        // A CBOR head holds a major type and a number. The major types used here are 2 for bytes,
        // 3 for text, 4 for an array, 5 for a map, 6 for a tag and 7 for simple values; the number
        // is a length, a count or the value itself.
        out.head(2, quint64(bytes.size()));
        out.raw(bytes);
        return;
    }
    case QCborValue::String: {
        const QString text = v.toString();
        // For ASCII the count of UTF-16 units equals the count of UTF-8 bytes, so the length is
        // known without converting. One character beyond 0x7f sends the whole text to Qt at the
        // end.
        const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
        if (ascii) {
            out.text(text);
            return;
        }
        break;
    }
    case QCborValue::Array: {
        const QCborArray array = v.toArray();
        // The head gives the number of items and there is no end mark after them, so exactly that
        // many must follow.
        out.head(4, quint64(array.size()));
        for (const QCborValue& item : array)
            writeCbor(out, item);
        return;
    }
    case QCborValue::Map: {
        const QCborMap map = v.toMap();
        // The head counts pairs, not items: a map of 3 pairs is followed by 6 items. Pairs go out
        // in the map's own order, as toCbor writes them.
        out.head(5, quint64(map.size()));
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            writeCbor(out, it.key());
            writeCbor(out, it.value());
        }
        return;
    }
    case QCborValue::False:
    case QCborValue::True:
    case QCborValue::Null:
    case QCborValue::Undefined:
        // Qt numbers these types from SimpleType upwards by their CBOR simple value, so the
        // difference is the number to write: False gives 20, True 21, Null 22 and Undefined 23.
        out.head(7, quint64(int(v.type()) - int(QCborValue::SimpleType)));
        return;
    default:
        break;
    }
    out.raw(v.toCbor());
}

// encodeAt, written as it goes: the same bytes, and the same refusals.
void writeValue(CborBytes& out, const QVariant& raw, bool allowTransforms, int depth)
{
    // A refusal can come after part of the value is already written. The callers here build into a
    // local byte array, so the exception discards the half-written bytes with it.
    if (depth > kMaxWireDepth)
        invalid(QStringLiteral("El valor anida demasiados niveles"));
    if (const FieldValue* fv = FieldValue::from(raw)) {
        if (!allowTransforms)
            invalid(QStringLiteral("Un valor especial solo puede usarse en el primer nivel de una escritura"));
        const bool withList = fv->kind() == FieldValue::Kind::ArrayUnion || fv->kind() == FieldValue::Kind::ArrayRemove;
        const bool withOperand = fv->kind() == FieldValue::Kind::Increment;
        out.head(6, kTransformTag);
        // The array's size must be known before its items are written, so it follows from the
        // kind: 2 for a transform with a list or an operand, 1 for the name alone.
        out.head(4, withList || withOperand ? 2 : 1);
        out.text(QLatin1StringView(transformName(fv->kind())));
        if (withList) {
            out.head(4, quint64(fv->elements().size()));
            for (const QVariant& e : fv->elements())
                writeValue(out, e, false, depth + 1);
        } else if (withOperand) {
            writeValue(out, fv->operand(), false, depth + 1);
        }
        return;
    }
    const QVariant v = codec::normalizeValue(raw);
    switch (valueType(v)) {
    case ValueType::Null:
        // Simple values 22, 21 and 20 are null, true and false, the numbers that the readers below
        // compare with.
        out.head(7, 22);
        return;
    case ValueType::Boolean:
        out.head(7, v.toBool() ? 21 : 20);
        return;
    case ValueType::Integer:
        out.integer(v.toLongLong());
        return;
    case ValueType::Double:
        out.real(v.toDouble());
        return;
    case ValueType::String:
        out.text(v.toString());
        return;
    case ValueType::Timestamp: {
        const auto [seconds, rest] = secondsAndMicros(v.value<Timestamp>().micros());
        // Tag, map of two pairs, then key, value, key, value: the order in which encodeAt inserts
        // them into its map. For -1500000 µs the items after the map's head are 1, -2, -6, 500000.
        out.head(6, kTimestampTag);
        out.head(5, 2);
        out.integer(1);
        out.integer(seconds);
        out.integer(-6);
        out.integer(rest);
        return;
    }
    case ValueType::Array: {
        const QVariantList list = v.toList();
        out.head(4, quint64(list.size()));
        for (const QVariant& e : list)
            writeValue(out, e, false, depth + 1);
        return;
    }
    case ValueType::Map: {
        // Transforms travel at any level of a map, as encodeAt lets them.
        const QVariantMap map = v.toMap();
        // QVariantMap walks its keys in sorted order, here as in encodeMapAt, so both ways write a
        // map's fields in the same order.
        out.head(5, quint64(map.size()));
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            out.text(it.key());
            writeValue(out, it.value(), allowTransforms, depth + 1);
        }
        return;
    }
    case ValueType::Unsupported:
        break;
    }
    invalid(QStringLiteral("Tipo de valor no admitido: %1").arg(QString::fromLatin1(v.typeName())));
}

// Declared ahead for the same mutual recursion as encodeAt: decodeList and decodeMapAt call it and
// it calls them.
QVariant decodeAt(const QCborValue& value, bool allowTransforms, int depth);

// Mirrors encodeList: items are decoded with transforms switched off, so a transform in a list is
// refused also inside a write. A value that is absent arrives as undefined and is refused as not
// being a list.
QVariantList decodeList(const QCborValue& value, int depth)
{
    if (!value.isArray())
        invalid(QStringLiteral("Se esperaba una lista"));
    const QCborArray array = value.toArray();
    QVariantList out;
    out.reserve(array.size());
    for (const QCborValue& e : array)
        out.append(decodeAt(e, false, depth + 1));
    return out;
}

// An absent field arrives here as undefined, which is not a map, so a document or write without
// its data is refused and not read as empty.
QVariantMap decodeMapAt(const QCborValue& value, bool allowTransforms, int depth)
{
    if (!value.isMap())
        invalid(QStringLiteral("Se esperaba un mapa"));
    const QCborMap map = value.toMap();
    QVariantMap out;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!it.key().isString())
            invalid(QStringLiteral("Las claves de un mapa son textos"));
        const QString key = it.key().toString();
        // A QCborMap read from bytes can hold the same key twice, while a QVariantMap keeps one.
        // Without this check {"a": 1, "a": 2} would silently become {"a": 2}.
        if (out.contains(key))
            invalid(QStringLiteral("Clave repetida en un mapa: \"%1\"").arg(key));
        out.insert(key, decodeAt(it.value(), allowTransforms, depth + 1));
    }
    return out;
}

QVariant decodeTimestamp(const QCborValue& body)
{
    if (!body.isMap())
        invalid(QStringLiteral("Marca de tiempo mal formada"));
    const QCborMap m = body.toMap();
    const QCborValue seconds = m.value(1);
    const QCborValue rest = m.value(-6);
    // A missing key gives an undefined value, which is not an integer, so both parts must be
    // there; the size check refuses anything added to them. Keeping the rest within 0 to 999999
    // leaves one written form for an instant: {1: 0, -6: 1000000} is refused because {1: 1, -6: 0}
    // says the same.
    if (m.size() != 2 || !seconds.isInteger() || !rest.isInteger() || rest.toInteger() < 0
        || rest.toInteger() >= 1000000)
        invalid(QStringLiteral("Marca de tiempo mal formada"));
    qint64 micros = 0;
    // The seconds come from the peer, and signed overflow would be undefined behaviour, so both
    // steps are checked. At the upper end {1: 9223372036854, -6: 775807} still fits a qint64
    // exactly, and one microsecond more is refused.
    if (qMulOverflow(seconds.toInteger(), qint64(1000000), &micros) || qAddOverflow(micros, rest.toInteger(), &micros))
        invalid(QStringLiteral("Marca de tiempo fuera de rango"));
    return QVariant::fromValue(Timestamp(micros));
}

QVariant decodeTransform(const QCborValue& body, int depth)
{
    if (!body.isArray() || body.toArray().isEmpty() || !body.toArray().at(0).isString())
        invalid(QStringLiteral("Valor especial mal formado"));
    const QCborArray parts = body.toArray();
    // A known name with the wrong number of parts matches none of the cases and ends in the
    // refusal at the bottom: ["delete", 1] is refused like a name that does not exist.
    const QString name = parts.at(0).toString();
    if (name == QLatin1String("serverTimestamp") && parts.size() == 1)
        return FieldValue::serverTimestamp();
    if (name == QLatin1String("delete") && parts.size() == 1)
        return FieldValue::deleteField();
    if (name == QLatin1String("arrayUnion") && parts.size() == 2)
        return FieldValue::arrayUnion(decodeList(parts.at(1), depth));
    if (name == QLatin1String("arrayRemove") && parts.size() == 2)
        return FieldValue::arrayRemove(decodeList(parts.at(1), depth));
    if (name == QLatin1String("increment") && parts.size() == 2) {
        const QCborValue operand = parts.at(1);
        // Integers and doubles are kept apart so that the operand comes back with the type it was
        // sent with; turning an integer into a double would lose digits beyond 2^53.
        if (operand.isInteger())
            return FieldValue::increment(QVariant::fromValue<qint64>(operand.toInteger()));
        if (operand.isDouble())
            return FieldValue::increment(operand.toDouble());
        invalid(QStringLiteral("increment necesita un número"));
    }
    invalid(QStringLiteral("Valor especial desconocido: \"%1\"").arg(name));
}

// The reverse of encodeAt with the same depth limit. A tag other than the two known ones, a byte
// string or an undefined value falls through to the refusal at the end.
QVariant decodeAt(const QCborValue& value, bool allowTransforms, int depth)
{
    if (depth > kMaxWireDepth)
        invalid(QStringLiteral("El valor anida demasiados niveles"));
    switch (value.type()) {
    case QCborValue::Null:
        return nullValue();
    case QCborValue::False:
        return QVariant(false);
    case QCborValue::True:
        return QVariant(true);
    case QCborValue::Integer:
        return QVariant::fromValue<qint64>(value.toInteger());
    case QCborValue::Double:
        return QVariant(value.toDouble());
    case QCborValue::String:
        return QVariant(value.toString());
    case QCborValue::Array:
        return decodeList(value, depth);
    case QCborValue::Map:
        return decodeMapAt(value, allowTransforms, depth);
    case QCborValue::Tag:
        if (value.tag() == QCborTag(kTimestampTag))
            return decodeTimestamp(value.taggedValue());
        if (value.tag() == QCborTag(kTransformTag)) {
            // The caller decides: decodeWrite passes true for a write's data, while a transform
            // inside a list is refused there all the same, because decodeList switches the
            // permission off.
            if (!allowTransforms)
                invalid(QStringLiteral("Un valor especial solo puede usarse en una escritura"));
            return decodeTransform(value.taggedValue(), depth);
        }
        break;
    default:
        break;
    }
    invalid(QStringLiteral("Tipo de valor no admitido en el mensaje"));
}

// A flag left out counts as false, which lets encodeQuery leave false flags out. A value of
// another type is refused and not converted, so 1 or "true" does not pass for true.
bool boolField(const QCborMap& map, QLatin1StringView key)
{
    const QCborValue v = map.value(key);
    if (v.isUndefined())
        return false;
    if (!v.isBool())
        invalid(QStringLiteral("El campo \"%1\" debe ser verdadero o falso").arg(key));
    return v.toBool();
}

// One table for both directions: opName searches it by value and decodeFilter by text, so an
// operator added here is known to both. It is built at the first call, and C++ makes that first
// call safe between threads.
const QHash<QString, FilterOp>& opNames()
{
    static const QHash<QString, FilterOp> names = {
        {QStringLiteral("=="), FilterOp::Equal},
        {QStringLiteral("!="), FilterOp::NotEqual},
        {QStringLiteral("<"), FilterOp::Less},
        {QStringLiteral("<="), FilterOp::LessOrEqual},
        {QStringLiteral(">"), FilterOp::Greater},
        {QStringLiteral(">="), FilterOp::GreaterOrEqual},
        {QStringLiteral("array-contains"), FilterOp::ArrayContains},
        {QStringLiteral("array-contains-any"), FilterOp::ArrayContainsAny},
        {QStringLiteral("in"), FilterOp::In},
        {QStringLiteral("not-in"), FilterOp::NotIn},
    };
    return names;
}

// A walk over the table is enough for its ten entries. An operator missing from it gives an empty
// text, which decodeFilter refuses as unknown.
QString opName(FilterOp op)
{
    const auto& names = opNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        if (it.value() == op)
            return it.key();
    return {};
}

// Written as [[values...], inclusive], the two-part form that decodeCursor demands.
QCborArray encodeCursor(const QueryCursor& c)
{
    QCborArray values;
    for (const QVariant& v : c.values)
        values.append(encodeValue(v));
    return QCborArray{values, c.inclusive};
}

// A filter checked as Query::where checks it.
FieldFilter decodeFilter(const QCborValue& value)
{
    // A filter is exactly [field, operator, value], as encodeQuery writes it: ["age", ">=", 18].
    if (!value.isArray() || value.toArray().size() != 3)
        invalid(QStringLiteral("Filtro mal formado"));
    const QCborArray parts = value.toArray();
    if (!parts.at(0).isString() || !parts.at(1).isString())
        invalid(QStringLiteral("Filtro mal formado"));
    FieldFilter f;
    f.field = parts.at(0).toString();
    // Called for its check alone; the field is kept as it was received.
    paths::checkedFieldPath(f.field);
    const auto op = opNames().constFind(parts.at(1).toString());
    if (op == opNames().cend())
        invalid(QStringLiteral("Operador de consulta desconocido: \"%1\"").arg(parts.at(1).toString()));
    f.op = op.value();
    QVariant v = decodeValue(parts.at(2));
    writes::checkValueDepth(v);
    if (f.op == FilterOp::In || f.op == FilterOp::NotIn || f.op == FilterOp::ArrayContainsAny) {
        // The operators that compare with a list take 1 to 30 values, and not-in takes 1 to 10. An
        // empty list is refused, and so is a single value outside a list: ["x", "in", 5] fails
        // where ["x", "in", [5]] passes.
        const int max = f.op == FilterOp::NotIn ? 10 : 30;
        if (valueType(v) != ValueType::Array || v.toList().isEmpty() || v.toList().size() > max)
            invalid(QStringLiteral("El filtro \"%1\" admite de 1 a %2 valores").arg(parts.at(1).toString()).arg(max));
    }
    // The key is not kept. The call stands here so that a value sortKey raises for is refused
    // while the query is being decoded, before the filter is accepted.
    codec::sortKey(v);
    if (f.op == FilterOp::Less || f.op == FilterOp::LessOrEqual || f.op == FilterOp::Greater
        || f.op == FilterOp::GreaterOrEqual) {
        // Null and NaN have no place in a range, so the four ordering operators refuse them. The
        // test does not cover == and !=, where null stays a valid value.
        const ValueType t = valueType(v);
        if (t == ValueType::Null || (t == ValueType::Double && std::isnan(v.toDouble())))
            invalid(QStringLiteral("El filtro \"%1\" no admite null ni NaN").arg(parts.at(1).toString()));
    }
    f.value = v;
    return f;
}

std::optional<QueryCursor> decodeCursor(const QCborValue& value, qsizetype orderFields)
{
    // A query without this cursor gives none. That differs from a cursor with an empty list, which
    // is refused below.
    if (value.isUndefined())
        return std::nullopt;
    if (!value.isArray() || value.toArray().size() != 2 || !value.toArray().at(0).isArray()
        || !value.toArray().at(1).isBool())
        invalid(QStringLiteral("Cursor mal formado"));
    QueryCursor c;
    for (const QCborValue& v : value.toArray().at(0).toArray()) {
        QVariant decoded = decodeValue(v);
        writes::checkValueDepth(decoded);
        // As with a filter's value, the key is thrown away and only a refusal would matter.
        codec::sortKey(decoded);
        c.values.append(decoded);
    }
    // The number of values must lie between 1 and orderFields + 1: with two order fields, a cursor
    // of three values passes and one of four does not. An empty list gets the same message.
    if (c.values.isEmpty() || c.values.size() > orderFields + 1)
        invalid(QStringLiteral("El cursor tiene más valores que campos de orden"));
    c.inclusive = value.toArray().at(1).toBool();
    return c;
}

// These texts must match the table of kinds in decodeWrite, which refuses any other.
const char* writeKindName(WriteOp::Kind kind)
{
    switch (kind) {
    case WriteOp::Kind::Set:
        return "set";
    case WriteOp::Kind::Merge:
        return "merge";
    case WriteOp::Kind::Update:
        return "update";
    case WriteOp::Kind::Create:
        return "create";
    case WriteOp::Kind::Delete:
        return "delete";
    }
    return "?";
}

}  // namespace

// Counting starts at 0 for the value itself, so the limit applies to the value alone and not to
// the message it is later put in.
QCborValue encodeValue(const QVariant& value, bool allowTransforms)
{
    return encodeAt(value, allowTransforms, 0);
}

QVariant decodeValue(const QCborValue& value, bool allowTransforms)
{
    return decodeAt(value, allowTransforms, 0);
}

// The map is level 0 and its fields are level 1. The byte writers further down start writeValue at
// 1 for a document's fields to keep the same count.
QCborMap encodeMap(const QVariantMap& map, bool allowTransforms)
{
    return encodeMapAt(map, allowTransforms, 0);
}

QVariantMap decodeMap(const QCborValue& value, bool allowTransforms)
{
    return decodeMapAt(value, allowTransforms, 0);
}

QCborMap encodeDocument(const StoredDocument& doc)
{
    QCborMap out;
    out.insert(QLatin1StringView("path"), doc.path);
    out.insert(QLatin1StringView("version"), doc.version);
    out.insert(QLatin1StringView("time"), doc.updateTimeMicros);
    // Version 0 marks a document that does not exist, so its data is left out. decodeDocument
    // relies on the same rule and demands data for any other version.
    if (doc.version != 0)
        out.insert(QLatin1StringView("data"), encodeMap(doc.data));
    return out;
}

// Gives the fields of encodeDocument in the same order, as finished bytes that can go into an
// answer without being encoded again. With a `seq` the document carries its change sequence as a
// last field, the form that AnswerReader::commitAnswer expects.
QByteArray encodeDocumentBytes(const StoredDocument& doc, std::optional<qint64> seq)
{
    QByteArray bytes;
    // Room for a small document at once.
    bytes.reserve(512);
    CborBytes out(bytes);
    // The count comes first and must agree with the branches below: version 7 with a seq makes 5
    // pairs, version 7 without one 4, and version 0 without one 3. A field added below must be
    // counted here, or the reader takes the next item for part of this map.
    out.head(5, (doc.version != 0 ? 4 : 3) + (seq ? 1 : 0));
    out.text(QLatin1StringView("path"));
    out.text(doc.path);
    out.text(QLatin1StringView("version"));
    out.integer(doc.version);
    out.text(QLatin1StringView("time"));
    out.integer(doc.updateTimeMicros);
    if (doc.version != 0) {
        out.text(QLatin1StringView("data"));
        out.head(5, quint64(doc.data.size()));
        for (auto it = doc.data.cbegin(); it != doc.data.cend(); ++it) {
            out.text(it.key());
            // Transforms are refused: a stored document holds results, not instructions for a
            // write.
            writeValue(out, it.value(), false, 1);
        }
    }
    if (seq) {
        out.text(QLatin1StringView("seq"));
        out.integer(*seq);
    }
    // Each of the byte builders here calls finish after its last item and before it returns the
    // bytes; keep that order when adding fields.
    out.finish();
    return bytes;
}

StoredDocument decodeDocument(const QCborValue& value)
{
    if (!value.isMap())
        invalid(QStringLiteral("Documento mal formado"));
    const QCborMap m = value.toMap();
    StoredDocument doc;
    doc.path = paths::checkedDocumentPath(requireText(m, QLatin1StringView("path")));
    // Version and time must be there even for a document that does not exist; only the data
    // depends on the version.
    doc.version = requireInteger(m, QLatin1StringView("version"));
    doc.updateTimeMicros = requireInteger(m, QLatin1StringView("time"));
    if (doc.version < 0)
        invalid(QStringLiteral("Versión negativa"));
    // For version 0 any data is passed over and the document stays empty. For another version
    // missing data reaches decodeMap as undefined and is refused.
    if (doc.version != 0)
        doc.data = decodeMap(m.value(QLatin1StringView("data")));
    return doc;
}

// Optional parts are written only when they are set, and decodeQuery takes a missing part as its
// default. A plain query on a collection is therefore just {"parent", "collection"}.
QCborValue encodeQuery(const QuerySpec& q)
{
    QCborMap out;
    out.insert(QLatin1StringView("parent"), q.parentPath);
    out.insert(QLatin1StringView("collection"), q.collectionId);
    if (q.collectionGroup)
        out.insert(QLatin1StringView("group"), true);
    QCborArray filters;
    for (const FieldFilter& f : q.filters)
        filters.append(QCborArray{f.field, opName(f.op), encodeValue(f.value)});
    if (!filters.isEmpty())
        out.insert(QLatin1StringView("filters"), filters);
    QCborArray order;
    for (const OrderBy& o : q.orderBy)
        order.append(QCborArray{o.field, o.descending});
    if (!order.isEmpty())
        out.insert(QLatin1StringView("order"), order);
    // A negative limit stands for none. "last" goes out only together with a limit, because
    // decodeQuery refuses it on its own.
    if (q.limit >= 0) {
        out.insert(QLatin1StringView("limit"), q.limit);
        if (q.limitToLast)
            out.insert(QLatin1StringView("last"), true);
    }
    if (q.startAt)
        out.insert(QLatin1StringView("start"), encodeCursor(*q.startAt));
    if (q.endAt)
        out.insert(QLatin1StringView("end"), encodeCursor(*q.endAt));
    return out;
}

// Rebuilds the query and checks it on the way, so that what comes out has valid paths, known
// operators and cursors that suit its order.
QuerySpec decodeQuery(const QCborValue& value)
{
    if (!value.isMap())
        invalid(QStringLiteral("Consulta mal formada"));
    const QCborMap m = value.toMap();
    // A field outside this list is refused and not ignored: a condition that was dropped in
    // silence would make the query return more than was asked for. A new query field must be added
    // here as well as in encodeQuery.
    static const QSet<QString> known = {
        QStringLiteral("parent"),  QStringLiteral("collection"), QStringLiteral("group"),
        QStringLiteral("filters"), QStringLiteral("order"),      QStringLiteral("limit"),
        QStringLiteral("last"),    QStringLiteral("start"),      QStringLiteral("end")};
    for (auto it = m.cbegin(); it != m.cend(); ++it)
        if (!it.key().isString() || !known.contains(it.key().toString()))
            invalid(QStringLiteral("Campo de consulta desconocido"));
    QuerySpec q;
    q.collectionGroup = boolField(m, QLatin1StringView("group"));
    q.parentPath = requireText(m, QLatin1StringView("parent"));
    q.collectionId = requireText(m, QLatin1StringView("collection"));
    paths::checkSegment(q.collectionId);
    if (q.collectionGroup) {
        // A collection group is looked up by its collection's name alone, so a parent path beside
        // it would contradict it.
        if (!q.parentPath.isEmpty())
            invalid(QStringLiteral("Un grupo de colecciones no tiene padre"));
    } else if (!q.parentPath.isEmpty()) {
        // An empty parent is accepted and means a collection at the top, so the path check runs
        // only when there is something to check.
        q.parentPath = paths::checkedDocumentPath(q.parentPath);
    }
    const QCborValue filters = m.value(QLatin1StringView("filters"));
    if (!filters.isUndefined()) {
        if (!filters.isArray())
            invalid(QStringLiteral("Filtros mal formados"));
        for (const QCborValue& f : filters.toArray())
            q.filters.append(decodeFilter(f));
    }
    const QCborValue order = m.value(QLatin1StringView("order"));
    if (!order.isUndefined()) {
        if (!order.isArray())
            invalid(QStringLiteral("Orden mal formado"));
        for (const QCborValue& o : order.toArray()) {
            if (!o.isArray() || o.toArray().size() != 2 || !o.toArray().at(0).isString() || !o.toArray().at(1).isBool())
                invalid(QStringLiteral("Orden mal formado"));
            OrderBy by{o.toArray().at(0).toString(), o.toArray().at(1).toBool()};
            paths::checkedFieldPath(by.field);
            q.orderBy.append(by);
        }
    }
    const QCborValue limit = m.value(QLatin1StringView("limit"));
    if (!limit.isUndefined()) {
        // Zero is refused along with negative numbers: having no limit is said by leaving the
        // field out.
        if (!limit.isInteger() || limit.toInteger() <= 0)
            invalid(QStringLiteral("El límite debe ser mayor que cero"));
        q.limit = limit.toInteger();
        q.limitToLast = boolField(m, QLatin1StringView("last"));
        // The last rows can be told only by a stated order, so the flag without an order is
        // refused.
        if (q.limitToLast && q.orderBy.isEmpty())
            invalid(QStringLiteral("limitToLast necesita al menos un orderBy"));
    } else if (m.contains(QLatin1StringView("last"))) {
        invalid(QStringLiteral("limitToLast necesita un límite"));
    }
    // Has to come after the filters and the order are filled in, since effectiveOrderBy works from
    // the query as it stands; called earlier, the bound on the cursors' values would be counted
    // from an incomplete query.
    const qsizetype orderFields = effectiveOrderBy(q).size();
    q.startAt = decodeCursor(m.value(QLatin1StringView("start")), orderFields);
    q.endAt = decodeCursor(m.value(QLatin1StringView("end")), orderFields);
    return q;
}

QCborMap encodeWrite(const WriteOp& op)
{
    QCborMap out;
    out.insert(QLatin1StringView("kind"), QString::fromLatin1(writeKindName(op.kind)));
    out.insert(QLatin1StringView("path"), op.path);
    // A write may carry transforms, so they are allowed here, unlike in encodeDocument. A delete
    // has no data field at all, and decodeWrite refuses one that does.
    if (op.kind != WriteOp::Kind::Delete)
        out.insert(QLatin1StringView("data"), encodeMap(op.data, true));
    return out;
}

WriteOp decodeWrite(const QCborValue& value)
{
    if (!value.isMap())
        invalid(QStringLiteral("Escritura mal formada"));
    const QCborMap m = value.toMap();
    const QString kind = requireText(m, QLatin1StringView("kind"));
    WriteOp op;
    static const QHash<QString, WriteOp::Kind> kinds = {
        {QStringLiteral("set"), WriteOp::Kind::Set},       {QStringLiteral("merge"), WriteOp::Kind::Merge},
        {QStringLiteral("update"), WriteOp::Kind::Update}, {QStringLiteral("create"), WriteOp::Kind::Create},
        {QStringLiteral("delete"), WriteOp::Kind::Delete},
    };
    const auto it = kinds.constFind(kind);
    if (it == kinds.cend())
        invalid(QStringLiteral("Escritura desconocida: \"%1\"").arg(kind));
    op.kind = it.value();
    op.path = paths::checkedDocumentPath(requireText(m, QLatin1StringView("path")));
    // A missing "data" is refused for the four kinds that need it: undefined is not a map. An
    // empty map passes.
    if (op.kind != WriteOp::Kind::Delete)
        op.data = decodeMap(m.value(QLatin1StringView("data")), true);
    else if (m.contains(QLatin1StringView("data")))
        invalid(QStringLiteral("Un borrado no lleva datos"));
    return op;
}

// Takes the map by value because it adds to it. A "v" the caller had put in is replaced, so the
// version sent is this build's own.
QByteArray encodeMessage(QCborMap message)
{
    message.insert(QLatin1StringView("v"), kProtocolVersion);
    return message.toCborValue().toCbor();
}

namespace {

// Fields whose values are CBOR already, each after its name.
void writeNamed(CborBytes& out, const std::vector<std::pair<QLatin1StringView, QByteArray>>& fields)
{
    // The values are copied as they are, with no check. Each must be exactly one whole CBOR item,
    // as encodeIntegerBytes, encodeArrayBytes or encodeDocumentBytes give it; anything else would
    // shift all the items after it.
    for (const auto& [name, value] : fields) {
        out.text(name);
        out.raw(value);
    }
}

// Every message ends with the protocol's version.
void endWithVersion(CborBytes& out)
{
    out.text(QLatin1StringView("v"));
    out.integer(kProtocolVersion);
    out.finish();
}

}  // namespace

QByteArray encodeMessage(const QCborMap& body, std::initializer_list<std::pair<QLatin1StringView, QCborValue>> added)
{
    // A name the body has already, or one added twice, is replaced where it
    // stands by an insertion: that is left to the map.
    bool replaces = body.contains(QLatin1StringView("v"));
    for (auto it = added.begin(); it != added.end() && !replaces; ++it) {
        replaces = it->first == QLatin1StringView("v") || body.contains(it->first);
        // Compares with the names added before this one. The lists are a handful of entries, so
        // pairs are cheaper than a set.
        for (auto earlier = added.begin(); earlier != it && !replaces; ++earlier)
            replaces = earlier->first == it->first;
    }
    if (replaces) {
        QCborMap message = body;
        for (const auto& [key, value] : added)
            message.insert(key, value);
        return encodeMessage(std::move(message));
    }
    QByteArray bytes;
    // The room CborBytes makes at its first item: taken at once.
    bytes.reserve(256);
    CborBytes out(bytes);
    // Body, added fields and one for the version: a body of 2 with 2 added makes 5. The count
    // holds only because repeated names were sorted out above.
    out.head(5, quint64(body.size()) + quint64(added.size()) + 1);
    for (auto it = body.cbegin(); it != body.cend(); ++it) {
        writeCbor(out, it.key());
        writeCbor(out, it.value());
    }
    for (const auto& [key, value] : added) {
        out.text(key);
        writeCbor(out, value);
    }
    endWithVersion(out);
    return bytes;
}

QByteArray encodeGetRequest(qint64 id, const QString& path)
{
    // Text that is not ASCII is written by Qt, as in any map.
    if (!std::all_of(path.cbegin(), path.cend(), [](QChar c) { return c.unicode() < 0x80; })) {
        QCborMap body;
        body.insert(QLatin1StringView("path"), path);
        // Adds id and op after the path and the version last, the same order as the direct writing
        // below, so both branches give a message of the same shape.
        return encodeMessage(body, {{QLatin1StringView("id"), id}, {QLatin1StringView("op"), QStringLiteral("get")}});
    }
    QByteArray bytes;
    // Everything around the path takes at most 37 bytes with a one-byte version: the map's head,
    // the names, "get", the path's own head and an id of up to nine bytes. The message is thus
    // written without growing the array.
    bytes.reserve(40 + path.size());
    CborBytes out(bytes);
    // Four pairs: path, id, op and the version that endWithVersion adds.
    out.head(5, 4);
    out.text(QLatin1StringView("path"));
    out.text(path);
    out.text(QLatin1StringView("id"));
    out.integer(id);
    out.text(QLatin1StringView("op"));
    out.text(QLatin1StringView("get"));
    endWithVersion(out);
    return bytes;
}

// Writes a commit as one map without building QCborMaps for its writes. Its twins are encodeWrite
// for the writes and encodeAt for the values; the field names and the rule for deletes must stay
// the same in both.
QByteArray encodeCommitRequest(qint64 id, const QByteArray& cid, const QList<WriteOp>& writes, qint64 now,
                               const QList<ReadVersion>& reads)
{
    QByteArray bytes;
    // Room for a small commit at once.
    bytes.reserve(256);
    CborBytes out(bytes);
    // Seven pairs: cid, writes, now, reads, id, op and the closing version. Both lists are written
    // even when they are empty, so the count is fixed.
    out.head(5, 7);
    out.text(QLatin1StringView("cid"));
    out.head(2, quint64(cid.size()));
    out.raw(cid);
    out.text(QLatin1StringView("writes"));
    out.head(4, quint64(writes.size()));
    for (const WriteOp& op : writes) {
        const bool withData = op.kind != WriteOp::Kind::Delete;
        // A delete has two fields, kind and path; the other kinds have data as a third.
        out.head(5, withData ? 3 : 2);
        out.text(QLatin1StringView("kind"));
        out.text(QLatin1StringView(writeKindName(op.kind)));
        out.text(QLatin1StringView("path"));
        out.text(op.path);
        if (withData) {
            out.text(QLatin1StringView("data"));
            out.head(5, quint64(op.data.size()));
            for (auto it = op.data.cbegin(); it != op.data.cend(); ++it) {
                out.text(it.key());
                // Transforms are allowed, and the fields start at level 1 as in encodeMap, so a
                // commit is refused at the same nesting whichever way it is written.
                writeValue(out, it.value(), true, 1);
            }
        }
    }
    out.text(QLatin1StringView("now"));
    out.integer(now);
    out.text(QLatin1StringView("reads"));
    out.head(4, quint64(reads.size()));
    for (const ReadVersion& read : reads) {
        // A read is the pair [path, version], without names, since both parts are always there.
        out.head(4, 2);
        out.text(read.path);
        out.integer(read.version);
    }
    out.text(QLatin1StringView("id"));
    out.integer(id);
    out.text(QLatin1StringView("op"));
    out.text(QLatin1StringView("commit"));
    endWithVersion(out);
    return bytes;
}

// Wraps results that are encoded already into {"id", "result", "v"}. No fields give an empty
// result map, which is still a valid answer.
QByteArray encodeAnswer(qint64 id, const std::vector<std::pair<QLatin1StringView, QByteArray>>& fields)
{
    // An estimate to avoid growing the array: 16 bytes for a field's name and head, and 32 for the
    // frame. A longer name costs only another allocation, not a wrong message.
    qsizetype size = 32;
    for (const auto& field : fields)
        size += field.second.size() + 16;
    QByteArray bytes;
    bytes.reserve(size);
    CborBytes out(bytes);
    out.head(5, 3);
    out.text(QLatin1StringView("id"));
    out.integer(id);
    out.text(QLatin1StringView("result"));
    out.head(5, quint64(fields.size()));
    writeNamed(out, fields);
    endWithVersion(out);
    return bytes;
}

// For a message without an id, with the fields at its top level and not under "result".
QByteArray encodeMessageBytes(const std::vector<std::pair<QLatin1StringView, QByteArray>>& fields)
{
    qsizetype size = 16;
    for (const auto& field : fields)
        size += field.second.size() + 16;
    QByteArray bytes;
    bytes.reserve(size);
    CborBytes out(bytes);
    // One more than the fields given, for the version. A "v" among the fields would be written
    // twice, so callers leave it out.
    out.head(5, quint64(fields.size()) + 1);
    writeNamed(out, fields);
    endWithVersion(out);
    return bytes;
}

QByteArray encodeIntegerBytes(qint64 value)
{
    QByteArray bytes;
    // The widest CBOR integer is a head byte and eight more. Small ones are shorter: 23 takes one
    // byte and 500 takes three.
    bytes.reserve(9);
    CborBytes out(bytes);
    out.integer(value);
    out.finish();
    return bytes;
}

// Joins items that are each one whole CBOR item into an array; the result can in turn be the value
// of a field in encodeAnswer.
QByteArray encodeArrayBytes(const QList<QByteArray>& items)
{
    qsizetype size = 9;
    for (const QByteArray& item : items)
        size += item.size();
    QByteArray bytes;
    bytes.reserve(size);
    CborBytes out(bytes);
    out.head(4, quint64(items.size()));
    for (const QByteArray& item : items)
        out.raw(item);
    out.finish();
    return bytes;
}

namespace {

// Reads the head of the item at `at` (its major type and its count, length
// or value) and moves past it. Indefinite lengths, the reserved widths and
// simple values of a byte of their own are not read here: the straight
// readers leave those to the general reading (a double is read by the
// caller).
bool readHead(const unsigned char*& at, const unsigned char* end, unsigned char& major, quint64& n)
{
    if (at == end)
        return false;
    // The top three bits are the major type and the low five say how the number follows. In the
    // bytes 19 01 f4 the first gives major 0 and info 25, so the number is in the next two bytes:
    // 500.
    const unsigned char first = *at++;
    major = first >> 5;
    const unsigned char info = first & 0x1f;
    if (info < 24) {
        n = info;
        return true;
    }
    // Info 28 to 31 are the reserved widths and the indefinite length. For major 7 the wider forms
    // are floating-point numbers or extended simple values, whose bytes are not a count. `at` has
    // already moved here, which does no harm because the readers give up the whole message on
    // false.
    if (info > 27 || major == 7)
        return false;
    // Info 24, 25, 26 and 27 mean 1, 2, 4 and 8 bytes. The bytes left are compared with the width
    // before any is read.
    const int width = 1 << (info - 24);
    if (end - at < width)
        return false;
    n = 0;
    // CBOR puts the highest byte first, so each step shifts what was read so far and adds the next
    // byte, whatever the byte order of the machine.
    for (int i = 0; i < width; ++i)
        n = (n << 8) | *at++;
    return true;
}

// Reads a message the way peers write them into the same map
// QCborValue::fromCbor makes of it, without a stream reader and a container
// built item by item: definite lengths, integers that fit in 64 bits, ASCII
// text, byte strings, doubles, true, false, null and the timestamp's tag.
// Anything else (another tag or simple value, text that is not ASCII, a
// name given twice, nesting deeper than a message goes, bytes that are not
// one whole map) is left to fromCbor, which reads it or says what is wrong.
class QuickMessageReader {
public:
    // Keeps pointers into `bytes` and no copy, so the array must outlive the reader; decodeMessage
    // makes the reader and uses it within one expression.
    explicit QuickMessageReader(const QByteArray& bytes)
        : at_(reinterpret_cast<const unsigned char*>(bytes.constData())),
          end_(at_ + bytes.size()),
          namesLeft_(8 * quint64(bytes.size()) + kNamesAlways)
    {}

    std::optional<QCborMap> message()
    {
        unsigned char major = 0;
        quint64 n = 0;
        if (!head(major, n) || major != 5)
            return std::nullopt;
        std::optional<QCborMap> map = mapOf(n, 0);
        // Bytes left after the map mean that it was not one whole message. fromCbor then runs, and
        // decodeMessage raises the error for the extra bytes.
        if (!map || at_ != end_)
            return std::nullopt;
        return map;
    }

private:
    // Bounds the recursion of mapOf and value, so that input which is nothing but nested arrays
    // cannot exhaust the stack.
    static constexpr int kMaxDepth = 32;
    // A map finds a name among those before it one by one: a message of
    // many names would cost their square. The names compared stay within
    // a few times the message's size; a message past that (a peer's never
    // is) goes the general way, which reads in one pass.
    static constexpr quint64 kNamesAlways = 4096;

    bool head(unsigned char& major, quint64& n)
    {
        return readHead(at_, end_, major, n);
    }

    std::optional<QCborMap> mapOf(quint64 count, int depth)
    {
        // Each pair takes two bytes at least: a count beyond that is a lie.
        if (count > quint64(end_ - at_) / 2)
            return std::nullopt;
        QCborMap map;
        for (quint64 i = 0; i < count; ++i) {
            // Names are ASCII text or integers, inserted as they are
            // without a value made of them first.
            unsigned char major = 0;
            quint64 n = 0;
            if (!head(major, n))
                return std::nullopt;
            QLatin1StringView name;
            qint64 number = 0;
            if (major == 3) {
                // Written as a comparison with the bytes left and not as at_ + n > end_: n may be
                // any 64-bit number, and adding it to the pointer could overflow.
                if (n > quint64(end_ - at_))
                    return std::nullopt;
                name = QLatin1StringView(reinterpret_cast<const char*>(at_), qsizetype(n));
                at_ += n;
                if (!std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
                    return std::nullopt;
            } else if (major <= 1 && n <= quint64(std::numeric_limits<qint64>::max())) {
                // CBOR stores a negative number as -1 - n, so n = 5 is the timestamp's key -6.
                // With n up to the largest qint64 the result ends at the smallest one and cannot
                // overflow.
                number = major == 0 ? qint64(n) : -1 - qint64(n);
            } else {
                return std::nullopt;
            }
            // Inserting the next name costs as many comparisons as the map has names. A message of
            // 2000 bytes may spend 20096: a single map of 200 names uses 19900, and a 201st name
            // would go over. Testing before subtracting keeps the unsigned budget from wrapping
            // round.
            if (quint64(map.size()) > namesLeft_)
                return std::nullopt;
            namesLeft_ -= quint64(map.size());
            std::optional<QCborValue> item = value(depth + 1);
            if (!item)
                return std::nullopt;
            // insert replaces the value of a name that is there already, so a size that did not
            // grow is the sign of a repeated name.
            const qsizetype before = map.size();
            if (major == 3)
                map.insert(name, *item);
            else
                map.insert(number, *item);
            // A name given twice: fromCbor keeps both.
            if (map.size() == before)
                return std::nullopt;
        }
        return map;
    }

    std::optional<QCborValue> value(int depth)
    {
        // The end is tested here because the next line reads a byte directly and not through head.
        if (depth > kMaxDepth || at_ == end_)
            return std::nullopt;
        // A double's eight bytes are not a length.
        if (*at_ == 0xfb) {
            // The mark and its eight bytes, checked together before any of them is read.
            if (end_ - at_ < 9)
                return std::nullopt;
            quint64 bits = 0;
            for (int i = 1; i <= 8; ++i)
                bits = (bits << 8) | at_[i];
            at_ += 9;
            double d = 0;
            // The bits are copied and not cast, which would break the aliasing rules. 3f f0
            // followed by six zero bytes becomes 1.0.
            std::memcpy(&d, &bits, sizeof d);
            return QCborValue(d);
        }
        unsigned char major = 0;
        quint64 n = 0;
        if (!head(major, n))
            return std::nullopt;
        switch (major) {
        case 0:
            // CBOR allows unsigned numbers up to 2^64 - 1, which a qint64 cannot hold; those are
            // left to fromCbor.
            if (n > quint64(std::numeric_limits<qint64>::max()))
                return std::nullopt;
            return QCborValue(qint64(n));
        case 1:
            if (n > quint64(std::numeric_limits<qint64>::max()))
                return std::nullopt;
            return QCborValue(-1 - qint64(n));
        case 2:
        case 3: {
            if (n > quint64(end_ - at_))
                return std::nullopt;
            const char* start = reinterpret_cast<const char*>(at_);
            at_ += n;
            if (major == 2)
                return QCborValue(QByteArray(start, qsizetype(n)));
            if (!std::all_of(start, start + n, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
                return std::nullopt;
            return QCborValue(QLatin1StringView(start, qsizetype(n)));
        }
        case 4: {
            // An item takes at least one byte, so a count beyond the bytes left cannot be true.
            // For a map the same test uses half the bytes.
            if (n > quint64(end_ - at_))
                return std::nullopt;
            QCborArray array;
            for (quint64 i = 0; i < n; ++i) {
                std::optional<QCborValue> item = value(depth + 1);
                if (!item)
                    return std::nullopt;
                array.append(*item);
            }
            return QCborValue(array);
        }
        case 5: {
            std::optional<QCborMap> map = mapOf(n, depth);
            if (!map)
                return std::nullopt;
            return QCborValue(*map);
        }
        case 6: {
            // A message with transforms therefore takes the general way, since their tag is a
            // different one.
            if (n != kTimestampTag)
                return std::nullopt;
            std::optional<QCborValue> tagged = value(depth + 1);
            if (!tagged)
                return std::nullopt;
            return QCborValue(QCborTag(n), *tagged);
        }
        default:
            // head has refused major 7 with anything beyond the first byte, so n is below 24 here.
            // Undefined, which is 23, is left to fromCbor.
            switch (n) {
            case 20:
                return QCborValue(false);
            case 21:
                return QCborValue(true);
            case 22:
                return QCborValue(nullptr);
            default:
                return std::nullopt;
            }
        }
    }

    const unsigned char* at_;
    const unsigned char* end_;
    quint64 namesLeft_;
};

}  // namespace

QCborMap decodeMessage(const QByteArray& bytes)
{
    if (std::optional<QCborMap> quick = QuickMessageReader(bytes).message()) {
        const QCborValue version = quick->value(QLatin1StringView("v"));
        // A quick result with a missing or different version is dropped and the message is read
        // again below, so the errors about versions are raised in one place.
        if (version.isInteger() && version.toInteger() == kProtocolVersion)
            return std::move(*quick);
    }
    QCborParserError error;
    const QCborValue value = QCborValue::fromCbor(bytes, &error);
    if (error.error != QCborError::NoError)
        throw ProtocolError(QString::fromLatin1(errc::InvalidArgument),
                            QStringLiteral("Mensaje ilegible: %1").arg(error.errorString()));
    // fromCbor stops after the first whole item without an error, so two messages stuck together
    // would pass as the first one if the offset were not compared with the length.
    if (error.offset != bytes.size())
        throw ProtocolError(QString::fromLatin1(errc::InvalidArgument), QStringLiteral("Bytes de más tras el mensaje"));
    if (!value.isMap())
        throw ProtocolError(QString::fromLatin1(errc::InvalidArgument), QStringLiteral("Un mensaje es un mapa"));
    const QCborMap map = value.toMap();
    const QCborValue version = map.value(QLatin1StringView("v"));
    if (!version.isInteger())
        throw ProtocolError(QString::fromLatin1(errc::InvalidArgument), QStringLiteral("Mensaje sin versión"));
    // A different code from the other refusals: the message is readable, but the two sides speak
    // different versions, which sending it again does not change.
    if (version.toInteger() != kProtocolVersion)
        throw ProtocolError(QString::fromLatin1(errc::FailedPrecondition),
                            QStringLiteral("Versión del protocolo %1 no admitida (se habla la %2)")
                                .arg(version.toInteger())
                                .arg(kProtocolVersion));
    return map;
}

namespace {

// Reads an answer of one document, or of a commit, into the documents
// themselves, with no map of the message made first: each value is made
// once, as decodeValue makes it. It takes what the server writes (definite
// lengths, names once each, the fields of a document and nothing else); any
// other bytes, and anything the general reading refuses, make it give up,
// and the general reading then reads or refuses them as it always does.
class AnswerReader {
public:
    // As in QuickMessageReader the bytes are not copied and must outlive the reader.
    explicit AnswerReader(const QByteArray& bytes)
        : at_(reinterpret_cast<const unsigned char*>(bytes.constData())), end_(at_ + bytes.size())
    {}

    // {"doc": Document or null}
    std::optional<DocumentAnswer> documentAnswer()
    {
        DocumentAnswer out;
        const bool read = answer(out.id, [&] {
            quint64 fields = 0;
            if (!head(5, fields) || fields != 1 || asciiName() != QLatin1StringView("doc"))
                return false;
            // 0xf6 is CBOR's null. `doc` is then left empty, which is still a successful reading:
            // the outer optional says whether the answer was read, the inner one whether it holds
            // a document.
            if (at_ != end_ && *at_ == 0xf6) {
                ++at_;
                return true;
            }
            out.doc.emplace();
            // Without a place for a sequence, a document that carries "seq" is not taken here.
            return document(*out.doc, nullptr);
        });
        if (!read)
            return std::nullopt;
        return out;
    }

    // {"docs": [Document with "seq"...], "seq": n}, in either order.
    std::optional<CommitAnswer> commitAnswer()
    {
        CommitAnswer out;
        const bool read = answer(out.id, [&] {
            quint64 fields = 0;
            if (!head(5, fields) || fields != 2)
                return false;
            bool haveDocs = false;
            bool haveSeq = false;
            // Exactly two fields, and a repeated name ends the reading, so leaving the loop means
            // that both were there; no flag needs testing afterwards.
            for (quint64 i = 0; i < fields; ++i) {
                const QLatin1StringView name = asciiName();
                if (name == QLatin1StringView("docs") && !haveDocs) {
                    quint64 count = 0;
                    if (!head(4, count) || count > quint64(end_ - at_))
                        return false;
                    // A length is only a claim until its items are read.
                    const qsizetype room = qsizetype(std::min<quint64>(count, 64));
                    out.docs.reserve(room);
                    out.seqs.reserve(room);
                    for (quint64 d = 0; d < count; ++d) {
                        qint64 seq = 0;
                        out.docs.emplace_back();
                        if (!document(out.docs.back(), &seq))
                            return false;
                        // Appended together with its document, so docs and seqs keep the same
                        // length and the same index.
                        out.seqs.append(seq);
                    }
                    haveDocs = true;
                } else if (name == QLatin1StringView("seq") && !haveSeq) {
                    // The answer's own sequence must be an integer, but its value is not passed
                    // on; the sequences in `out.seqs` come from the documents.
                    qint64 seq = 0;
                    if (!integer(seq))
                        return false;
                    haveSeq = true;
                } else {
                    return false;
                }
            }
            return true;
        });
        if (!read)
            return std::nullopt;
        return out;
    }

private:
    // {"id": n, "result": ..., "v": 1} in any order, `result` reading the
    // result's value, and nothing after it.
    template <typename Result> bool answer(qint64& id, const Result& result)
    {
        quint64 n = 0;
        // With exactly three fields and none taken twice, a completed loop has seen id, result and
        // version. An answer without a result, such as an error, is left to the general reading.
        if (!head(5, n) || n != 3)
            return false;
        bool haveId = false;
        bool haveResult = false;
        bool haveVersion = false;
        for (quint64 i = 0; i < n; ++i) {
            const QLatin1StringView name = asciiName();
            if (name == QLatin1StringView("id") && !haveId) {
                // Zero and negative ids are not taken as answers to a request.
                if (!integer(id) || id <= 0)
                    return false;
                haveId = true;
            } else if (name == QLatin1StringView("result") && !haveResult) {
                // Runs at the moment the field is met, with at_ on its value, which is what lets
                // the three fields come in any order. It must move at_ past exactly that value.
                if (!result())
                    return false;
                haveResult = true;
            } else if (name == QLatin1StringView("v") && !haveVersion) {
                qint64 version = 0;
                if (!integer(version) || version != kProtocolVersion)
                    return false;
                haveVersion = true;
            } else {
                return false;
            }
        }
        return at_ == end_;
    }

    bool anyHead(unsigned char& major, quint64& n)
    {
        return readHead(at_, end_, major, n);
    }

    // A wrong major type has already moved at_, so a caller cannot try another type at the same
    // place; it gives up instead. value() therefore reads with anyHead and decides by the major
    // type it got.
    bool head(unsigned char major, quint64& n)
    {
        unsigned char got = 0;
        return anyHead(got, n) && got == major;
    }

    // One of the protocol's names, all ASCII: compared as it stands (empty
    // when it is not text).
    QLatin1StringView asciiName()
    {
        quint64 n = 0;
        if (!head(3, n) || n > quint64(end_ - at_))
            return {};
        const char* start = reinterpret_cast<const char*>(at_);
        at_ += n;
        return QLatin1StringView(start, qsizetype(n));
    }

    bool integer(qint64& v)
    {
        unsigned char major = 0;
        quint64 n = 0;
        // The bound keeps both results within a qint64: n = 499 gives 499 or -500, and the largest
        // n gives the largest or the smallest qint64.
        if (!anyHead(major, n) || major > 1 || n > quint64(std::numeric_limits<qint64>::max()))
            return false;
        v = major == 0 ? qint64(n) : -1 - qint64(n);
        return true;
    }

    // Text as UTF-8 that Qt's reader takes.
    bool text(quint64 n, QString& out)
    {
        if (n > quint64(end_ - at_))
            return false;
        const char* start = reinterpret_cast<const char*>(at_);
        at_ += n;
        // ASCII bytes are the same in Latin-1 and UTF-8, so the cheaper conversion serves. Unlike
        // QuickMessageReader, this reader also takes other text, once it is known to be valid
        // UTF-8.
        if (std::all_of(start, start + n, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            out = QString::fromLatin1(start, qsizetype(n));
            return true;
        }
        const QByteArrayView utf8(start, qsizetype(n));
        if (!utf8.isValidUtf8())
            return false;
        out = QString::fromUtf8(utf8);
        return true;
    }

    // A document as encodeDocumentBytes writes it, with its "seq" when
    // `seq` is given (and only then).
    bool document(StoredDocument& doc, qint64* seq)
    {
        quint64 n = 0;
        // Path, version and time, and "seq" when it is asked for; data may be one more. With a
        // sequence that makes 4 or 5 fields, without one 3 or 4.
        const quint64 fewest = seq ? 4 : 3;
        if (!head(5, n) || n < fewest || n > fewest + 1)
            return false;
        bool havePath = false;
        bool haveVersion = false;
        bool haveTime = false;
        bool haveData = false;
        bool haveSeq = false;
        for (quint64 i = 0; i < n; ++i) {
            const QLatin1StringView name = asciiName();
            if (name == QLatin1StringView("path") && !havePath) {
                quint64 size = 0;
                if (!head(3, size) || !text(size, doc.path))
                    return false;
                havePath = true;
            } else if (name == QLatin1StringView("version") && !haveVersion) {
                if (!integer(doc.version))
                    return false;
                haveVersion = true;
            } else if (name == QLatin1StringView("time") && !haveTime) {
                if (!integer(doc.updateTimeMicros))
                    return false;
                haveTime = true;
            } else if (name == QLatin1StringView("data") && !haveData) {
                quint64 fields = 0;
                // The fields' map counts as level 0, as in decodeMap, so both readings draw the
                // depth limit at the same place.
                if (!head(5, fields) || !map(fields, 0, doc.data))
                    return false;
                haveData = true;
            } else if (seq && name == QLatin1StringView("seq") && !haveSeq) {
                if (!integer(*seq))
                    return false;
                haveSeq = true;
            } else {
                return false;
            }
        }
        // A document that never existed carries no data.
        if (!havePath || !haveVersion || !haveTime || haveSeq != (seq != nullptr) || doc.version < 0
            || haveData != (doc.version != 0))
            return false;
        // The path gets the same check as in decodeDocument. Its exception is caught because a
        // quick reader only gives up; the general reading meets the same path and raises the error
        // for the caller.
        try {
            doc.path = paths::checkedDocumentPath(doc.path);
        } catch (const StoreError&) {
            return false;
        }
        return true;
    }

    // The map's values are one level below `depth`.
    bool map(quint64 count, int depth, QVariantMap& out)
    {
        // Each pair takes two bytes at least.
        if (count > quint64(end_ - at_) / 2)
            return false;
        for (quint64 i = 0; i < count; ++i) {
            quint64 size = 0;
            QString key;
            if (!head(3, size) || !text(size, key))
                return false;
            QVariant item;
            if (!value(depth + 1, item))
                return false;
            // As in the general reading a repeated key is not accepted: the size stays the same
            // when insert replaces an entry.
            const qsizetype before = out.size();
            out.insert(key, std::move(item));
            if (out.size() == before)
                return false;
        }
        return true;
    }

    bool value(int depth, QVariant& out)
    {
        // The same limit as decodeAt, so a value too deep for the general reading is not let
        // through here.
        if (depth > kMaxWireDepth || at_ == end_)
            return false;
        // False, true, null and a double are told by their first byte, before anyHead, which does
        // not read a double and leaves simple values to the caller.
        switch (*at_) {
        case 0xf4:
            ++at_;
            out = QVariant(false);
            return true;
        case 0xf5:
            ++at_;
            out = QVariant(true);
            return true;
        case 0xf6:
            ++at_;
            out = nullValue();
            return true;
        case 0xfb: {
            if (end_ - at_ < 9)
                return false;
            quint64 bits = 0;
            for (int i = 1; i <= 8; ++i)
                bits = (bits << 8) | at_[i];
            at_ += 9;
            double d = 0;
            std::memcpy(&d, &bits, sizeof d);
            out = QVariant(d);
            return true;
        }
        default:
            break;
        }
        // integer() reads its own head, so the place is remembered and restored for it below.
        const unsigned char* start = at_;
        unsigned char major = 0;
        quint64 n = 0;
        if (!anyHead(major, n))
            return false;
        switch (major) {
        case 0:
        case 1: {
            at_ = start;
            qint64 v = 0;
            if (!integer(v))
                return false;
            out = QVariant::fromValue<qint64>(v);
            return true;
        }
        case 3: {
            QString s;
            if (!text(n, s))
                return false;
            out = QVariant(std::move(s));
            return true;
        }
        case 4: {
            if (n > quint64(end_ - at_))
                return false;
            QVariantList list;
            // A length is only a claim until its items are read: room for
            // a few at first, however many it says.
            list.reserve(qsizetype(std::min<quint64>(n, 64)));
            for (quint64 i = 0; i < n; ++i) {
                QVariant item;
                if (!value(depth + 1, item))
                    return false;
                list.append(std::move(item));
            }
            out = QVariant(std::move(list));
            return true;
        }
        case 5: {
            QVariantMap m;
            if (!map(n, depth, m))
                return false;
            out = QVariant(std::move(m));
            return true;
        }
        case 6:
            // The transform's tag is refused: an answer carries stored values, and decodeAt
            // without permission for transforms refuses it as well.
            return n == kTimestampTag && timestamp(out);
        // A byte string, a tag or a simple value not handled above. The general reading has no
        // value for a byte string either.
        default:
            return false;
        }
    }

    // {1: seconds, -6: microseconds}, in either order.
    bool timestamp(QVariant& out)
    {
        quint64 n = 0;
        if (!head(5, n) || n != 2)
            return false;
        std::optional<qint64> seconds;
        std::optional<qint64> rest;
        for (int i = 0; i < 2; ++i) {
            qint64 key = 0;
            qint64 v = 0;
            if (!integer(key) || !integer(v))
                return false;
            // A key taken twice or an unknown one ends the reading, so after two rounds both parts
            // are set and may be read without a test.
            if (key == 1 && !seconds)
                seconds = v;
            else if (key == -6 && !rest)
                rest = v;
            else
                return false;
        }
        // The same limits as in decodeTimestamp. {1: -2, -6: 500000} gives -2000000 + 500000 =
        // -1500000 µs.
        qint64 micros = 0;
        if (*rest < 0 || *rest >= 1000000 || qMulOverflow(*seconds, qint64(1000000), &micros)
            || qAddOverflow(micros, *rest, &micros))
            return false;
        out = QVariant::fromValue(Timestamp(micros));
        return true;
    }

    const unsigned char* at_;
    const unsigned char* end_;
};

}  // namespace

// No result means only that the bytes are not in the straight form; it does not say that they are
// wrong. The caller has to read them with decodeMessage, which gives either the message or the
// reason for its refusal.
std::optional<DocumentAnswer> readDocumentAnswer(const QByteArray& bytes)
{
    AnswerReader reader(bytes);
    return reader.documentAnswer();
}

// The same contract as readDocumentAnswer: without a result, the bytes still have to go through
// decodeMessage.
std::optional<CommitAnswer> readCommitAnswer(const QByteArray& bytes)
{
    AnswerReader reader(bytes);
    return reader.commitAnswer();
}

QString requireText(const QCborMap& map, QLatin1StringView key)
{
    const QCborValue v = map.value(key);
    // A missing field and one of another type are refused alike. Without the test toString would
    // give an empty text for both; a text that is present but empty passes.
    if (!v.isString())
        invalid(QStringLiteral("Falta el texto \"%1\"").arg(key));
    return v.toString();
}

QString requireId(const QCborMap& map, QLatin1StringView key)
{
    // Trimmed before the check, so that " abc " is accepted and returned as "abc". Use the
    // returned text and not the map's own value, which still has the spaces.
    const QString id = requireText(map, key).trimmed();
    paths::checkSegment(id);
    return id;
}

qint64 requireInteger(const QCborMap& map, QLatin1StringView key)
{
    const QCborValue v = map.value(key);
    // toInteger gives 0 for a missing field, which could not be told from a real 0, such as the
    // version of a document that does not exist.
    if (!v.isInteger())
        invalid(QStringLiteral("Falta el número entero \"%1\"").arg(key));
    return v.toInteger();
}

QCborArray requireArray(const QCborMap& map, QLatin1StringView key)
{
    const QCborValue v = map.value(key);
    // An empty list is accepted, a missing one is not; toArray alone would give an empty list for
    // both.
    if (!v.isArray())
        invalid(QStringLiteral("Falta la lista \"%1\"").arg(key));
    return v.toArray();
}

}  // namespace cloud::remote
