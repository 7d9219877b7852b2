#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// Readers of stored document values. An absent or null key yields the
// caller's default; a present value of another kind throws TypeError, so a
// document written by something else is reported instead of half-read.
namespace stored {

// True for an invalid QVariant, a null QVariant and std::nullptr_t.
bool isNull(const QVariant& value);
// True for the integer and floating-point kinds.
bool isNumber(const QVariant& value);
// True for the integer kinds only.
bool isInteger(const QVariant& value);
// True for a stored date-time (a store timestamp or a QDateTime).
bool isDateTime(const QVariant& value);
// A stored date-time as a device-local QDateTime (microseconds truncated to
// the millisecond QDateTime keeps); nothing when the value is no date-time.
std::optional<QDateTime> toLocalDateTime(const QVariant& value);

std::optional<QString> optText(const QVariantMap& data, const QString& key);
QString text(const QVariantMap& data, const QString& key, const QString& fallback = {});

std::optional<double> optNumber(const QVariantMap& data, const QString& key);
double number(const QVariantMap& data, const QString& key, double fallback = 0.0);

std::optional<qint64> optInteger(const QVariantMap& data, const QString& key);

std::optional<bool> optBoolean(const QVariantMap& data, const QString& key);
bool boolean(const QVariantMap& data, const QString& key, bool fallback);
// True only for a stored boolean true; any other value, of any kind, is false.
bool isTrue(const QVariantMap& data, const QString& key);

std::optional<QDateTime> optDateTime(const QVariantMap& data, const QString& key);

// A list whose every element must be a text; absent gives an empty list.
QStringList textList(const QVariantMap& data, const QString& key);
std::optional<QVariantMap> optMap(const QVariantMap& data, const QString& key);

// Checks only the kind of a present value; the value itself is not kept.
void expectText(const QVariantMap& data, const QString& key);
void expectNumber(const QVariantMap& data, const QString& key);
void expectDateTime(const QVariantMap& data, const QString& key);
void expectMap(const QVariantMap& data, const QString& key);
void expectTextList(const QVariantMap& data, const QString& key);

}  // namespace stored
