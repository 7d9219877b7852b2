/*
 * Formats the trace lines of cloud reads and writes them to the lcFirestoreTrace category,
 * failures as warnings and the rest as info.
 */
#include "services/firestore_trace.h"

#include "logging/log_channels.h"

namespace firestore_trace {

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString list(const QStringList& items)
{
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

void get(const QString& what, const QString& operation)
{
    QString text = QStringLiteral("TRACE Firestore GET ") + what;
    // The operation is optional, so the separating space is added with it and a bare read leaves
    // no trailing blank.
    if (!operation.isEmpty())
        text += QLatin1Char(' ') + operation;
    qCInfo(lcFirestoreTrace).noquote() << text;
}

void okDocument(const QString& path, bool exists)
{
    qCInfo(lcFirestoreTrace).noquote() << QStringLiteral("TRACE Firestore OK ") + path + QStringLiteral(" exists=")
                                              + flag(exists);
}

void ok(const QString& text)
{
    qCInfo(lcFirestoreTrace).noquote() << QStringLiteral("TRACE Firestore OK ") + text;
}

void error(const QString& what, const std::exception& failure)
{
    // The stream itself puts a space between the two parts, because noquote turns off quoting and
    // not spacing.
    qCWarning(lcFirestoreTrace).noquote() << QStringLiteral("TRACE Firestore ERROR ") + what
                                          << QString::fromUtf8(failure.what());
}

void line(const QString& text)
{
    qCInfo(lcFirestoreTrace).noquote() << text;
}

}  // namespace firestore_trace
