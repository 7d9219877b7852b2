#include "platform/accounts/account_types.h"

namespace platform {

AuthException::AuthException(QString code, QString message, QString email, std::optional<AuthCredential> credential)
    : std::runtime_error(QStringLiteral("[auth/%1] %2").arg(code, message).toStdString()),
      code_(std::move(code)),
      message_(std::move(message)),
      email_(std::move(email)),
      credential_(std::move(credential))
{
}

}  // namespace platform
