/*
 * Builds the mail for a one-time code: the purpose picks subject and body text, the language picks
 * the wording and the writing direction, and an HTML page joins them. It keeps no state and sends
 * nothing; the caller gets the finished message back.
 */
#include "services/onboarding/code_mail_message.h"

#include "texts/app_texts.h"

namespace code_mail {

platform::MailMessage message(const QString& senderAddress, const QString& email, const QString& code,
                              const QString& languageCode, int lifetimeMinutes, Purpose purpose)
{
    const bool reset = purpose == Purpose::passwordReset;
    const QString minutes = QString::number(lifetimeMinutes);
    platform::MailMessage m;
    m.from = {senderAddress, QStringLiteral("Kalvento")};
    m.to = {email, {}};
    m.subject =
        reset ? AppTexts::asuntoCodigoRestablecer(languageCode) : AppTexts::asuntoCodigoVerificacion(languageCode);
    const QString body = reset ? AppTexts::cuerpoCodigoRestablecer(languageCode, minutes)
                               : AppTexts::cuerpoCodigoVerificacion(languageCode, minutes);
    const QString dir = languageCode == QLatin1String("ar") ? QStringLiteral("rtl") : QStringLiteral("ltr");
    // Passing the three values to one arg() call fills the places in a single pass, so a percent
    // sign in the body text is not taken for another place marker.
    m.html = QStringLiteral("<!DOCTYPE html><html dir=\"%1\"><body style=\"font-family: sans-serif; color: #111827;\">"
                            "<p style=\"font-size: 28px; font-weight: bold; letter-spacing: 6px;\">%2</p>"
                            "<p style=\"font-size: 14px;\">%3</p></body></html>")
                 .arg(dir, code.toHtmlEscaped(), body.toHtmlEscaped());
    return m;
}

}  // namespace code_mail
