/*
 * Builds the text of account errors and gives the password, code and mail calls defaults that
 * refuse, so a service overrides just what it supports. The defaults throw inside a coroutine, so
 * the caller meets the refusal when it awaits the task.
 */
#include "platform/accounts/account_types.h"

#include "platform/accounts/account_service.h"
#include "platform/accounts/password_credentials.h"

namespace platform {

// The base text is built first, while code and message are still whole; the members move from them
// afterwards. "weak-password" and "Too short" read "[auth/weak-password] Too short".
AuthException::AuthException(QString code, QString message, QString email, std::optional<AuthCredential> credential)
    : std::runtime_error(QStringLiteral("[auth/%1] %2").arg(code, message).toStdString()),
      code_(std::move(code)),
      message_(std::move(message)),
      email_(std::move(email)),
      credential_(std::move(credential))
{}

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
    // Never reached, but it makes the function a coroutine; without it the exception would leave
    // the call itself.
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

QCoro::Task<> AccountService::sendPasswordResetCode(QString)
{
    throw notAllowed();
    co_return;
}

QCoro::Task<> AccountService::resetPasswordWithCode(QString, QString, QString)
{
    throw notAllowed();
    co_return;
}

QCoro::Task<> AccountService::changePassword(QString, QString)
{
    throw notAllowed();
    co_return;
}

QCoro::Task<> EmailCodeSender::sendPasswordResetCode(QString email, QString)
{
    throw AuthException(QStringLiteral("mail-not-configured"),
                        QStringLiteral("No mail is configured to send the code."), email);
    co_return;
}

}  // namespace platform
