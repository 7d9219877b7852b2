#include "platform/accounts/account_types.h"

#include "platform/accounts/account_service.h"

namespace platform {

AuthException::AuthException(QString code, QString message, QString email, std::optional<AuthCredential> credential)
    : std::runtime_error(QStringLiteral("[auth/%1] %2").arg(code, message).toStdString()),
      code_(std::move(code)),
      message_(std::move(message)),
      email_(std::move(email)),
      credential_(std::move(credential))
{
}

namespace {
AuthException notAllowed()
{
    return AuthException(QStringLiteral("operation-not-allowed"),
                         QStringLiteral("Sign-in with e-mail and password is not enabled."));
}
}  // namespace

QCoro::Task<UserCredential> AccountService::createUserWithEmailAndPassword(QString, QString)
{
    throw notAllowed();
    co_return {};
}

QCoro::Task<UserCredential> AccountService::signInWithEmailAndPassword(QString, QString)
{
    throw notAllowed();
    co_return {};
}

QCoro::Task<> AccountService::sendEmailVerificationCode()
{
    throw notAllowed();
    co_return;
}

QCoro::Task<> AccountService::confirmEmailVerificationCode(QString)
{
    throw notAllowed();
    co_return;
}

}  // namespace platform
