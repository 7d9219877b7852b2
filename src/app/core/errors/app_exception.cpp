/*
 * Builds the exceptions services throw, fixing the Spanish sentence at construction for the log
 * and reading other languages on demand.
 */
#include "errors/app_exception.h"

#include <utility>

namespace {

QString spanish(const UserText& text)
{
    return text ? text(QStringLiteral("es")) : QString();
}

// What the log reads: the sentence, then what only the log needs.
std::string logged(const QString& message, const QString& detail)
{
    return (detail.isEmpty() ? message : message + QStringLiteral(" (") + detail + QLatin1Char(')')).toStdString();
}

}  // namespace

// The order matters: the base class reads `text` and `detail` before they are moved from, and
// message_ reads text_, so text_ must stay declared before message_.
AppException::AppException(UserText text, QString code, QString detail)
    : std::runtime_error(logged(spanish(text), detail)),
      text_(std::move(text)),
      message_(spanish(text_)),
      code_(std::move(code)),
      detail_(std::move(detail))
{}

QString AppException::text(const QString& lang) const
{
    return text_ ? text_(lang) : QString();
}

TypeError::TypeError(const QString& message) : std::runtime_error(message.toStdString()) {}
FormatError::FormatError(const QString& message) : std::runtime_error(message.toStdString()) {}
