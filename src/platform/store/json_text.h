#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace cloud::jsontext {

// The forms an engine gives the values its database's JSON cannot keep as
// they are (special doubles, text holding NUL, keys that look like a form).
// Everything else is written and read alike by every engine.
class JsonForms {
public:
    virtual ~JsonForms() = default;

    virtual void writeDouble(QByteArray& out, double d) const = 0;
    virtual void writeText(QByteArray& out, const QString& text) const = 0;
    virtual void writeKey(QByteArray& out, const QString& key) const = 0;

    enum class KeyForm { Key, Tag, Refused };
    // A stored key that starts with one '$': a form's tag, the key it
    // stands for (rewritten in place), or damage.
    virtual KeyForm readKey(QString& key) const = 0;
    // The value an object holding a tag stands for. Sets `refusal` (and
    // returns nothing of use) when the object is no form this engine writes.
    virtual QVariant untag(QVariantMap object, QString& refusal) const = 0;
};

// The double a special number's form names: "NaN", "Infinity", "-Infinity".
std::optional<double> namedDouble(const QString& name);

// `utf8` as a JSON string, escaped.
void writeString(QByteArray& out, const QByteArray& utf8);
void writeValue(QByteArray& out, const QVariant& value, const JsonForms& forms);
void writeMap(QByteArray& out, const QVariantMap& map, const JsonForms& forms);

// Stored text (input false): anything the writer would not have written is
// damage ("data-loss"). Typed input (true): refused as "invalid-argument",
// saying where.
QVariant read(const char* json, qsizetype size, const JsonForms& forms, bool input);

}  // namespace cloud::jsontext
