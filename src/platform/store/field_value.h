#pragma once

#include <QMetaType>
#include <QVariant>
#include <QVariantList>

namespace cloud {

// Write-time transforms, stored in a document map as QVariant::fromValue of
// a FieldValue. The database resolves them against the stored document when
// the write commits.
class FieldValue {
public:
    enum class Kind { ServerTimestamp, Delete, ArrayUnion, ArrayRemove, Increment };

    FieldValue() = default;

    static QVariant serverTimestamp();
    static QVariant deleteField();
    static QVariant arrayUnion(const QVariantList& elements);
    static QVariant arrayRemove(const QVariantList& elements);
    // operand is an integer (int/qint64) or a double.
    static QVariant increment(const QVariant& operand);

    Kind kind() const { return kind_; }
    const QVariantList& elements() const { return elements_; }
    const QVariant& operand() const { return operand_; }

    // True if v holds a FieldValue.
    static bool isSentinel(const QVariant& v);
    static const FieldValue* from(const QVariant& v);

    friend bool operator==(const FieldValue& a, const FieldValue& b)
    {
        return a.kind_ == b.kind_ && a.elements_ == b.elements_ && a.operand_ == b.operand_;
    }

private:
    FieldValue(Kind kind, QVariantList elements, QVariant operand)
        : kind_(kind), elements_(std::move(elements)), operand_(std::move(operand)) {}

    Kind kind_ = Kind::ServerTimestamp;
    QVariantList elements_;
    QVariant operand_;
};

// Options of DocumentReference::set.
struct SetOptions {
    bool mergeData = false;
    static SetOptions merge() { return SetOptions{true}; }
    static SetOptions overwrite() { return SetOptions{false}; }
};

// The field path that names a document's own id in where/orderBy.
struct FieldPath {
    static QString documentId() { return QStringLiteral("__name__"); }
    // A field path made of segments, for names holding dots or other special
    // characters: FieldPath::of({"a.b", "c"}) addresses field "c" inside
    // field "a.b". Accepted wherever a dotted field path is.
    static QString of(const QStringList& segments);
};

}  // namespace cloud

Q_DECLARE_METATYPE(cloud::FieldValue)
