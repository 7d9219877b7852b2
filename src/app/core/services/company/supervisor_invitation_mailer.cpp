/*
 * Sends a supervisor invitation by mail and reports the outcome as sent, no mail set up, or
 * failed. The checks run from rights to address to language, then the mail settings are loaded,
 * and only when these are complete is the company's name read and the message built. The blocking
 * transport runs off the calling thread while the coroutine waits. Refused rights and a bad
 * address raise, whereas a mail error becomes a result the caller can show.
 */
#include "services/company/supervisor_invitation_mailer.h"

#include "async/run_off_thread.h"
#include "errors/app_exception.h"
#include "logging/log_channels.h"
#include "services/access_policy.h"
#include "services/admin_role_service.h"
#include "services/firestore_paths.h"
#include "texts/app_texts.h"

#include "platform/store/database.h"

namespace {

const QStringList kIdiomas{QStringLiteral("es"), QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("de"),
                           QStringLiteral("pt"), QStringLiteral("it"), QStringLiteral("ru"), QStringLiteral("zh"),
                           QStringLiteral("ar"), QStringLiteral("ja"), QStringLiteral("sk"), QStringLiteral("hu")};

}  // namespace

// Each missing dependency is filled on its own, so a caller can replace just the transport and
// keep the default settings source, or the other way round.
SupervisorInvitationMailer::SupervisorInvitationMailer(VerificationCodeMailer::Dependencies deps)
    : deps_(std::move(deps))
{
    const VerificationCodeMailer::Dependencies fallback = VerificationCodeMailer::defaultDependencies();
    if (!deps_.mailSettings)
        deps_.mailSettings = fallback.mailSettings;
    if (!deps_.transport)
        deps_.transport = fallback.transport;
}

platform::MailMessage SupervisorInvitationMailer::message(const platform::SmtpSettings& settings, const QString& email,
                                                          const QString& empresaNombre, const QString& idioma)
{
    platform::MailMessage m;
    m.from = {settings.senderAddress(), QStringLiteral("Kalvento")};
    m.to = {email, {}};
    m.subject = AppTexts::asuntoInvitacionSupervisor(idioma, empresaNombre);
    // Arabic is the one language in kIdiomas written from right to left, so the whole page is
    // turned for it.
    const QString dir = idioma == QLatin1String("ar") ? QStringLiteral("rtl") : QStringLiteral("ltr");
    // The three values go in with a single arg call, which fills all places in one pass: a company
    // named "Obras %3" keeps its "%3" as text. Chained calls would replace it with the body. The
    // body is escaped after it is composed, which covers the name and address inside it.
    m.html = QStringLiteral("<!DOCTYPE html><html dir=\"%1\"><body style=\"font-family: sans-serif; color: #111827;\">"
                            "<p style=\"font-size: 18px; font-weight: bold;\">%2</p>"
                            "<p style=\"font-size: 14px;\">%3</p></body></html>")
                 .arg(dir, empresaNombre.toHtmlEscaped(),
                      AppTexts::cuerpoInvitacionSupervisor(idioma, empresaNombre, email).toHtmlEscaped());
    return m;
}

QCoro::Task<SupervisorInvitationMailer::Resultado> SupervisorInvitationMailer::enviar(QString empresaId, QString email,
                                                                                      QString idioma)
{
    const CompanyId empresa = AccessPolicy::companyAsked(empresaId);
    // Rights come before the address check, so someone without them gets the refusal whatever
    // address was typed.
    co_await AccessPolicy::require(empresa, &CompanyPermissions::canManageAdmins);
    const std::optional<QString> address = AdminRoleService::normalizeEmail(email);
    // A line feed or a blank inside the address is refused even when normalizeEmail gives a value,
    // because this text becomes the recipient of the message.
    if (!address || address->contains(QLatin1Char('\n')) || address->contains(QLatin1Char(' ')))
        throw AppException(&AppTexts::emailNoValido, QStringLiteral("invalid-argument"));
    if (!kIdiomas.contains(idioma))
        idioma = QStringLiteral("es");
    const platform::SmtpSettings settings = co_await deps_.mailSettings();
    // Incomplete settings end the call here, before the company document is read.
    if (!settings.isComplete())
        co_return Resultado::sinCorreo;
    const cloud::DocumentSnapshot doc = co_await cloud::Database::instance().doc(FirestorePaths::empresa(empresa)).get();
    const QString nombre = doc.data().value(QStringLiteral("nombre")).toString();
    const platform::MailMessage mail = message(settings, *address, nombre, idioma);
    // Named, not a temporary inside the co_await: GCC 12 destroys such
    // temporaries twice.
    auto transport = deps_.transport;
    // The lambda holds its own copies of the transport, settings and message, so the work on the
    // other thread shares no locals with this coroutine.
    std::function<QString()> work = [transport, settings, mail] { return transport(settings, mail); };
    try {
        co_await async::runOffThread<QString>(std::move(work));
    } catch (const platform::MailError& e) {
        qCWarning(logChannel("GestionAdminsScreen")) << "invitation not sent:" << e.what();
        co_return Resultado::fallida;
    }
    co_return Resultado::enviada;
}
