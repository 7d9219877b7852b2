/*
 * Turns exceptions, store codes and repair notices into catalogue sentences in a requested
 * language. userErrorTextOf sorts an exception by its dynamic type and returns a callable that
 * builds the sentence once a language is given; userErrorText and AppTexts::errorText call it at
 * once. For a store error, cloud::remoteSetupFailure is asked first: a setup problem goes to
 * remoteSetupText, anything else to storeErrorText by its code. File names and addresses pass
 * through embeddedForText on their way into a sentence.
 */
#include "utils/store_failure_text.h"

#include "errors/app_exception.h"
#include "logging/log_channels.h"
#include "platform/mail/mail_message.h"
#include "platform/notices/repair_notices.h"
#include "platform/registry/on_demand_module.h"
#include "platform/registry/service_locator.h"
#include "platform/store/remote_document_store.h"
#include "platform/store/store_error.h"
#include "texts/app_texts.h"

#include <QDir>

QString storeErrorText(const QString& code, const QString& lang)
{
    using Text = QString (*)(const QString&);
    // Holds functions and not finished texts, so the language is applied only to the row that
    // matches. Codes may share a sentence, as "permission-denied" and "unauthenticated" do.
    static const struct {
        const char* code;
        Text text;
    } table[] = {
        {"resource-exhausted", &AppTexts::errorDatosDiscoLleno},
        {"unavailable", &AppTexts::errorDatosNoDisponibles},
        {"permission-denied", &AppTexts::errorDatosPermiso},
        {"unauthenticated", &AppTexts::errorDatosPermiso},
        {"data-loss", &AppTexts::errorDatosDanados},
        {"deadline-exceeded", &AppTexts::errorDatosTiempoAgotado},
        {"aborted", &AppTexts::errorDatosConflicto},
        {"not-found", &AppTexts::errorDatosNoEncontrados},
        {"already-exists", &AppTexts::errorDatosYaExisten},
        {"invalid-argument", &AppTexts::errorDatosNoValidos},
        {"out-of-range", &AppTexts::errorDatosNoValidos},
    };
    // With the data on a shared server, "unavailable" means that server:
    // why it cannot be reached, when the engine could tell.
    if (code == QLatin1String("unavailable")) {
        // Looked up on each call, so the answer follows the server's state at that moment. With no
        // remote store registered, the code goes on to its row in the table.
        if (const auto* remote = platform::ServiceLocator::find<cloud::RemoteDocumentStore>()) {
            if (const auto problem = remote->setupProblem())
                return remoteSetupText(*problem, remote->address().toString(), lang);
            return AppTexts::errorServidorNoDisponible(lang);
        }
    }
    for (const auto& entry : table)
        if (code == QLatin1String(entry.code))
            return entry.text(lang);
    // internal, unknown, cancelled, failed-precondition and codes to come.
    return AppTexts::errorDatosInterno(lang);
}

// A wider set than the table in storeErrorText: "cancelled", "unknown", "failed-precondition",
// "unimplemented" and "internal" are store codes here but have no row there.
bool isStoreErrorCode(const QString& code)
{
    static const char* const codes[] = {
        "cancelled",       "unknown",           "invalid-argument",   "deadline-exceeded",   "not-found",
        "already-exists",  "permission-denied", "resource-exhausted", "failed-precondition", "aborted",
        "out-of-range",    "unimplemented",     "internal",           "unavailable",         "data-loss",
        "unauthenticated",
    };
    for (const char* c : codes)
        if (code == QLatin1String(c))
            return true;
    return false;
}

std::optional<QString> storeFailureText(const std::exception& error, const QString& lang)
{
    const auto* store = dynamic_cast<const cloud::StoreError*>(&error);
    // Returns before the log line, so an error of another type leaves no trace here and is the
    // caller's to report.
    if (!store)
        return std::nullopt;
    qCWarning(logChannel("StoreErrors")).noquote() << store->code() + QStringLiteral(": ") + store->message();
    // A setup problem is read from the message and wins over the code, since its sentence can name
    // the file or address concerned.
    if (const auto setup = cloud::remoteSetupFailure(store->message()))
        return remoteSetupText(setup->problem, setup->subject, lang);
    return storeErrorText(store->code(), lang);
}

QString remoteSetupText(cloud::RemoteSetupProblem problem, const QString& subject, const QString& lang)
{
    using P = cloud::RemoteSetupProblem;
    const QString s = embeddedForText(lang, subject);
    // Without a default case, a compiler that warns about unhandled enumerators can point at a new
    // one. A value that matches no case gets the general server sentence below.
    switch (problem) {
    case P::MissingFile:
        return AppTexts::servidorFaltaCertificado(lang, s);
    case P::UnreadableCertificate:
        return AppTexts::servidorCertificadoIlegible(lang, s);
    case P::Garbage:
        return AppTexts::servidorIniIlegible(lang, s);
    case P::PlainWebSocket:
        return AppTexts::servidorSinCifrar(lang, s);
    case P::WrongAuthority:
        return AppTexts::servidorAutoridadIncorrecta(lang, s);
    case P::WrongHost:
        return AppTexts::servidorNombreIncorrecto(lang, s);
    case P::WrongPort:
        return AppTexts::servidorPuertoIncorrecto(lang, s);
    case P::ServerDown:
        return AppTexts::servidorNoResponde(lang, s);
    case P::MissingKey:
        return AppTexts::servidorSinClave(lang, s);
    case P::WrongKey:
        return AppTexts::servidorClaveIncorrecta(lang, s);
    }
    return AppTexts::errorServidorNoDisponible(lang);
}

UserText userErrorTextOf(const std::exception& error)
{
    if (const auto* store = dynamic_cast<const cloud::StoreError*>(&error)) {
        qCWarning(logChannel("StoreErrors")).noquote() << store->code() + QStringLiteral(": ") + store->message();
        // The lambdas copy the problem and subject, or the code, because the exception may be gone
        // when the text is read. For "unavailable", storeErrorText still asks for the server's
        // state at that later moment.
        if (const auto setup = cloud::remoteSetupFailure(store->message()))
            return [setup = *setup](const QString& lang) { return remoteSetupText(setup.problem, setup.subject, lang); };
        return [code = store->code()](const QString& lang) { return storeErrorText(code, lang); };
    }
    // An AppException brings its own text and leaves before the general log line, so nothing is
    // logged for it here.
    if (const auto* app = dynamic_cast<const AppException*>(&error))
        return app->userText();
    qCWarning(logChannel("Errors")).noquote() << QString::fromUtf8(error.what());
    if (dynamic_cast<const platform::MailError*>(&error))
        return &AppTexts::correoNoEnviado;
    if (dynamic_cast<const platform::ModuleUnavailable*>(&error))
        return &AppTexts::componenteNoDisponible;
    return &AppTexts::errorInesperado;
}

QString userErrorText(const std::exception& error, const QString& lang)
{
    return userErrorTextOf(error)(lang);
}

QString AppTexts::errorText(const QString& lang, const std::exception& error)
{
    return userErrorText(error, lang);
}

QString embeddedForText(const QString& lang, const QString& data)
{
    // "ar" is the one right-to-left language among the catalogue's codes; for the others the data
    // comes back without invisible characters.
    if (lang != QLatin1String("ar"))
        return data;
    // LEFT-TO-RIGHT ISOLATE ... POP DIRECTIONAL ISOLATE
    return QChar(0x2066) + data + QChar(0x2069);
}

QString repairNoticeText(const platform::RepairNotice& notice, const QString& lang)
{
    // Separators are converted before the isolating marks go on, so the marks enclose the path as
    // it is shown: on Windows "a/b" becomes "a\b".
    const QString file = embeddedForText(lang, QDir::toNativeSeparators(notice.setAsideAs));
    switch (notice.kind) {
    case platform::RepairNotice::Kind::ForeignLogSetAside:
        return AppTexts::avisoRegistroAjenoApartado(lang, file);
    case platform::RepairNotice::Kind::LeftoverLogHeld:
        return AppTexts::registroCambiosRetenido(lang, file);
    case platform::RepairNotice::Kind::PreferencesReset:
        return AppTexts::avisoPreferenciasRestablecidas(lang, file);
    case platform::RepairNotice::Kind::AccountsReset: {
        // An empty list needs the sentence without names, since the other would be left with a gap
        // where the accounts go.
        if (notice.accounts.isEmpty())
            return AppTexts::avisoCuentasTodasDebenEntrar(lang, file);
        // The ideographic comma takes no blank after it, while the Arabic and the Latin comma do.
        const QString separator = lang == QLatin1String("zh") || lang == QLatin1String("ja") ? QStringLiteral("、")
                                  : lang == QLatin1String("ar")                              ? QStringLiteral("، ")
                                                                                             : QStringLiteral(", ");
        QStringList accounts;
        // Each account is isolated by itself, so the separators between them stay part of the
        // Arabic sentence and keep its direction.
        for (const QString& account : notice.accounts)
            accounts << embeddedForText(lang, account);
        return AppTexts::avisoCuentasDebenEntrar(lang, file, accounts.join(separator));
    }
    }
    // Reached only by a kind that matches no case above; the caller then gets an empty text.
    return {};
}
