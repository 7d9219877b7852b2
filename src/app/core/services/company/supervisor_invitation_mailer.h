#pragma once

#include "services/onboarding/verification_code_mailer.h"

#include <qcoro/qcorotask.h>

#include <QString>

// The mail that tells a person a company made him a supervisor (or will,
// once he signs in with that address), in the language the inviter chose,
// through the mail layer with the deployment's mail settings. Without mail
// set up nothing is sent and nothing fails: the invitation stands all the
// same.
class SupervisorInvitationMailer {
public:
    enum class Resultado { enviada, sinCorreo, fallida };

    // None: the deployment's mail, as the account codes use it.
    explicit SupervisorInvitationMailer(VerificationCodeMailer::Dependencies deps = {});

    // Only for someone who may manage the company's administrators
    // (AppException "permission-denied", nothing sent); "invalid-argument"
    // for an address that is not one. Languages outside the catalogue get
    // Spanish.
    QCoro::Task<Resultado> enviar(QString empresaId, QString email, QString idioma);

    // The message itself (tests read it back).
    static platform::MailMessage message(const platform::SmtpSettings& settings, const QString& email,
                                         const QString& empresaNombre, const QString& idioma);

private:
    VerificationCodeMailer::Dependencies deps_;
};
