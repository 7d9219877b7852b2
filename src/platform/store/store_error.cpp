/*
 * Joins code and message into one what() text.
 */
#include "platform/store/store_error.h"

namespace cloud {

// The base is built first, before the strings are moved from.
StoreError::StoreError(QString code, QString message)
    : std::runtime_error((code + QStringLiteral(": ") + message).toStdString()),
      code_(std::move(code)),
      message_(std::move(message))
{
}

}  // namespace cloud
