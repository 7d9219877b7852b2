#pragma once

#include "platform/mail/mail_message.h"

#include <QString>

// The mail that carries a one-time code of a local account, in the language
// of the person signing in. The program's own mailer and kalvento-server
// build it with this one function, so both send the same words.
namespace code_mail {

enum class Purpose { verification, passwordReset };

platform::MailMessage message(const QString& senderAddress, const QString& email, const QString& code,
                              const QString& languageCode, int lifetimeMinutes, Purpose purpose);

}  // namespace code_mail
