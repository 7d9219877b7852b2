#include "errors/app_exception.h"

AppException::AppException(QString message, QString code)
    : std::runtime_error(message.toStdString()), message_(std::move(message)), code_(std::move(code))
{
}

QString AppException::displayText() const
{
    return QStringLiteral("Exception: ") + message_;
}

TypeError::TypeError(const QString& message) : std::runtime_error(message.toStdString()) {}
FormatError::FormatError(const QString& message) : std::runtime_error(message.toStdString()) {}
