#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <initializer_list>

// The fields of a write in the order they are written. The store keeps a
// document's keys sorted, so the order only matters to readers of the write
// itself (logs, tests, other clients comparing payloads); QVariantMap would
// lose it, hence this small ordered list. Setting a key that is already there
// replaces its value in place.
class FieldList {
public:
    using Entry = QPair<QString, QVariant>;

    FieldList() = default;
    FieldList(std::initializer_list<Entry> entries)
    {
        for (const Entry& e : entries)
            set(e.first, e.second);
    }

    void set(const QString& key, const QVariant& value)
    {
        for (Entry& e : entries_) {
            if (e.first == key) {
                e.second = value;
                return;
            }
        }
        entries_.append({key, value});
    }

    // Adds or replaces every field of `other`, in its order.
    void append(const FieldList& other)
    {
        for (const Entry& e : other.entries_)
            set(e.first, e.second);
    }

    bool contains(const QString& key) const
    {
        for (const Entry& e : entries_)
            if (e.first == key)
                return true;
        return false;
    }

    QVariant value(const QString& key) const
    {
        for (const Entry& e : entries_)
            if (e.first == key)
                return e.second;
        return {};
    }

    QStringList keys() const
    {
        QStringList out;
        out.reserve(entries_.size());
        for (const Entry& e : entries_)
            out.append(e.first);
        return out;
    }

    qsizetype size() const { return entries_.size(); }
    bool isEmpty() const { return entries_.isEmpty(); }
    const QList<Entry>& entries() const { return entries_; }
    QList<Entry>::const_iterator begin() const { return entries_.cbegin(); }
    QList<Entry>::const_iterator end() const { return entries_.cend(); }

    // The same fields as the map the store's write calls take.
    QVariantMap toMap() const
    {
        QVariantMap out;
        for (const Entry& e : entries_)
            out.insert(e.first, e.second);
        return out;
    }

private:
    QList<Entry> entries_;
};
