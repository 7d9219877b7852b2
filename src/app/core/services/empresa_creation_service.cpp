/*
 * Creates a company in one transaction that writes its document, the reservation of its access
 * code and the creator's profile. crearEmpresa checks the signed-in account, builds the fields
 * with an empty "codigo" and hands the profile write as a callback to crearDocumentoEmpresa. That
 * method draws an id and a code, asks codigoDisponible about the code before the transaction, and
 * checks both again inside it. Whichever is taken is drawn again while the other is kept. A
 * company whose read is refused for lack of permission counts as existing, so its id or code is
 * not taken for free.
 */
#include "services/empresa_creation_service.h"

#include "errors/app_exception.h"
#include "models/empresa_model.h"
#include "platform/clock/clock.h"
#include "platform/store/database.h"
#include "services/firestore_paths.h"
#include "services/firestore_sync_service.h"
#include "texts/app_texts.h"

#include <QRandomGenerator>

namespace {

// A document of a company the account has no right in is refused by a
// server with rules, not answered: the refusal itself says it exists.
bool refusedAsAnother(const cloud::StoreError& e)
{
    return e.code() == QLatin1String(cloud::errc::PermissionDenied);
}

// Whether the document exists, a refused read counting as another
// company's document that does.
QCoro::Task<bool> existsOrRefused(std::function<QCoro::Task<cloud::DocumentSnapshot>()> read)
{
    try {
        // The read comes in as a callable so that one helper serves both a plain get and a get
        // through a transaction.
        const cloud::DocumentSnapshot snap = co_await read();
        co_return snap.exists();
    } catch (const cloud::StoreError& e) {
        // Any other failure says nothing about whether the document exists, so it goes on to the
        // caller instead of passing for a taken name.
        if (!refusedAsAnother(e))
            throw;
    }
    co_return true;
}

QString drawAgain(const QString& nombre)
{
    // bounded(10000) excludes its limit, so the digits run from 0 to 9999. Unlike the first draw,
    // this one does not depend on the clock, so two attempts in the same millisecond can still
    // differ.
    return EmpresaModel::codigoConDigitos(nombre, static_cast<int>(QRandomGenerator::system()->bounded(10000)));
}

FieldList withCodigo(const FieldList& datos, const QString& codigo)
{
    // The list from buildNuevaEmpresaData already holds an empty "codigo", so creation through
    // crearEmpresa takes this branch. The copy leaves `datos` unchanged for the next attempt with
    // another code.
    if (datos.contains(QStringLiteral("codigo"))) {
        FieldList out = datos;
        out.set(QStringLiteral("codigo"), codigo);
        return out;
    }
    FieldList out;
    bool placed = false;
    for (const auto& [key, value] : datos) {
        out.set(key, value);
        if (key == QLatin1String("nombreLowercase")) {
            out.set(QStringLiteral("codigo"), codigo);
            placed = true;
        }
    }
    // With neither key in the list the code goes last, so the result holds a "codigo" in every
    // case.
    if (!placed)
        out.set(QStringLiteral("codigo"), codigo);
    return out;
}

}  // namespace

FieldList EmpresaCreationService::defaultPayrollCycle()
{
    return FieldList{
        {QStringLiteral("startDay"), qint64(1)},
        {QStringLiteral("reportHour"), qint64(23)},
        {QStringLiteral("reportMinute"), qint64(59)},
        {QStringLiteral("enabled"), false},
        {QStringLiteral("timezone"), QStringLiteral("UTC")},
    };
}

FieldList EmpresaCreationService::buildNuevaEmpresaData(const NuevaEmpresa& empresa)
{
    // Both name keys come from the trimmed text, so they differ only in case: "  Obra Sur " is
    // stored as "Obra Sur" and "obra sur".
    const QString nombre = empresa.nombre.trimmed();
    const QString zona = empresa.zonaTrabajo.trimmed().isEmpty() ? AppTexts::zonaPrincipal(empresa.idioma)
                                                                 : empresa.zonaTrabajo.trimmed();
    // Trimmed only to tell whether it is blank; a given name is stored as it came.
    const QString nombreAdmin =
        empresa.nombreAdmin.trimmed().isEmpty() ? AppTexts::administrador(empresa.idioma) : empresa.nombreAdmin;
    // The default replaces an empty cycle as a whole. A partly filled one is stored as given, with
    // no missing keys added.
    const QVariantMap ciclo = empresa.payrollCycle.isEmpty() ? defaultPayrollCycle().toMap() : empresa.payrollCycle;
    // The same uid goes under "superAdminUid" and as the single entry of "admins", so the queries
    // by either key in FirestoreSyncService::visibleCompanies find the new company.
    return FieldList{
        {QStringLiteral("nombre"), nombre},
        {QStringLiteral("nombreLowercase"), nombre.toLower()},
        {QStringLiteral("codigo"), QString()},
        {QStringLiteral("emailAdmin"), empresa.emailAdmin.trimmed()},
        {QStringLiteral("superAdminUid"), empresa.superAdminUid},
        {QStringLiteral("admins"), QVariantList{empresa.superAdminUid}},
        {QStringLiteral("colorHex"), EmpresaModel::colorToHex(empresa.color)},
        {QStringLiteral("logoLightUrl"), cloud::nullValue()},
        {QStringLiteral("logoDarkUrl"), cloud::nullValue()},
        // The zone's name only: its centre and radius are set on the map by
        // the owner later, and a company has no zone until then.
        {QStringLiteral("zona_trabajo"), zona},
        {QStringLiteral("fechaCreacion"), cloud::FieldValue::serverTimestamp()},
        {QStringLiteral("activo"), true},
        {QStringLiteral("envioAutomatico"), false},
        {QStringLiteral("diaEnvio"), qint64(1)},
        {QStringLiteral("horaEnvio"), qint64(23)},
        {QStringLiteral("minutoEnvio"), qint64(59)},
        {QStringLiteral("payrollCycle"), ciclo},
        {QStringLiteral("nombreAdmin"), nombreAdmin},
    };
}

EmpresaCreationService::EmpresaCreationService(std::shared_ptr<cloud::Database> db)
    : db_(db ? std::move(db) : cloud::Database::sharedInstance())
{}

QCoro::Task<bool> EmpresaCreationService::codigoDisponible(QString codigo, QString exceptoEmpresaId)
{
    // The local copy keeps the database alive across the waits, even if the service is destroyed
    // meanwhile.
    auto db = db_;
    // Brought to one form first, so that " emp0042" and "EMP0042" ask about the same reservation.
    codigo = codigo.trimmed().toUpper();
    // The code names its reservation's document: one path segment.
    if (!id_check::isSegment(codigo))
        co_return false;
    // A reservation holds the code for its company while that company
    // exists; one left behind by a company deleted earlier holds nothing.
    const cloud::DocumentSnapshot reserva = co_await db->doc(kCodigosCollection + QLatin1Char('/') + codigo).get();
    const QString dueno = reserva.value(QStringLiteral("empresaId")).toString();
    // No reservation, one held by the excepted company, or one whose text is no valid company id
    // leaves no owner to look up. The check then goes on to the companies' own "codigo".
    const std::optional<CompanyId> duenoId = reserva.exists() && dueno != exceptoEmpresaId ? CompanyId::from(dueno) : std::nullopt;
    if (duenoId) {
        const cloud::DocumentReference duenoRef = db->doc(FirestorePaths::empresa(*duenoId));
        const std::function<QCoro::Task<cloud::DocumentSnapshot>()> leerDueno = [duenoRef] { return duenoRef.get(); };
        const bool vive = co_await existsOrRefused(leerDueno);
        if (vive)
            co_return false;
    }
    // Companies stored before reservations existed hold their code without one.
    cloud::QuerySnapshot holders;
    try {
        // Two hits are enough: at most one can be the excepted company, so a second is already
        // another holder.
        cloud::QuerySnapshot found = co_await db->collection(QStringLiteral("empresas"))
                                         .whereEqualTo(QStringLiteral("codigo"), codigo)
                                         .limit(2)
                                         .get();
        holders = std::move(found);
    } catch (const cloud::StoreError& e) {
        // Refused: a company the account may not read holds it.
        if (!refusedAsAnother(e))
            throw;
        co_return false;
    }
    // Without an exception the first holder refuses the code. With one, that company's own
    // document is passed over, so a company can keep the code it has.
    for (const cloud::DocumentSnapshot& doc : holders.docs()) {
        if (exceptoEmpresaId.isEmpty() || doc.id() != exceptoEmpresaId)
            co_return false;
    }
    co_return true;
}

QCoro::Task<EmpresaCreationService::EmpresaCreada> EmpresaCreationService::crearDocumentoEmpresa(QString nombre,
                                                                                                 FieldList datos,
                                                                                                 ExtraWrites extra)
{
    auto db = db_;
    const QString nombreLimpio = nombre.trimmed();
    const platform::Clock& clock = platform::Clock::current();

    // Both draws use the same name and two nearby clock readings, so id and code may be equal.
    // That is no clash, as they name documents in different collections.
    QString id = EmpresaModel::generarCodigo(nombreLimpio, clock.nowUtc().toMSecsSinceEpoch());
    QString codigo = EmpresaModel::generarCodigo(nombreLimpio, clock.nowUtc().toMSecsSinceEpoch());
    bool idTomado = false;
    bool codigoTomado = false;
    int idDraws = 0;
    int codeDraws = 0;
    while (idDraws <= kMaxDraws && codeDraws <= kMaxDraws) {
        if (idTomado) {
            id = drawAgain(nombreLimpio);
            ++idDraws;
        }
        if (codigoTomado) {
            codigo = drawAgain(nombreLimpio);
            ++codeDraws;
        }
        // Cleared here because the `continue` below skips the transaction that would set it again;
        // otherwise an id just replaced would be replaced once more on the next pass.
        idTomado = false;
        // A company stored before reservations existed holds its code
        // without one: asked outside the transaction, which reads documents
        // only.
        codigoTomado = !(co_await codigoDisponible(codigo));
        if (codigoTomado)
            continue;

        const cloud::DocumentReference empresaRef = db->doc(FirestorePaths::empresa(CompanyId::checked(id)));
        const cloud::DocumentReference reservaRef = db->doc(kCodigosCollection + QLatin1Char('/') + codigo);
        const QVariantMap documento = withCodigo(datos, codigo).toMap();
        // Shared pointers, because `body` captures by copy and its result must reach the loop.
        // Each run clears both flags first, so a repeated run does not keep an earlier answer.
        auto idOcupado = std::make_shared<bool>(false);
        auto codigoOcupado = std::make_shared<bool>(false);
        const QString nuevoId = id;
        // The id, the code's reservation and whatever the caller adds commit
        // together, so two creations at the same moment never share an id
        // or a code.
        std::function<QCoro::Task<>(cloud::Transaction&)> body = [=](cloud::Transaction& tx) -> QCoro::Task<> {
            *idOcupado = false;
            *codigoOcupado = false;
            // Capturing `tx` by reference holds because the read is awaited inside `body`, while
            // the transaction is still alive.
            const std::function<QCoro::Task<cloud::DocumentSnapshot>()> leerId = [&tx, empresaRef] {
                return tx.get(empresaRef);
            };
            // The id's only check: codigoDisponible asked about the code alone.
            const bool idExiste = co_await existsOrRefused(leerId);
            *idOcupado = idExiste;
            const cloud::DocumentSnapshot reserva = co_await tx.get(reservaRef);
            if (reserva.exists()) {
                const QString dueno = reserva.value(QStringLiteral("empresaId")).toString();
                *codigoOcupado = true;
                // The code counts as taken until its owner proves to be gone. A reservation naming
                // this very id, or a text that is no company id, leaves no owner to look up and
                // stays taken, so another code is drawn.
                const std::optional<CompanyId> duenoId = dueno != nuevoId ? CompanyId::from(dueno) : std::nullopt;
                if (duenoId) {
                    const cloud::DocumentReference duenoRef = db->doc(FirestorePaths::empresa(*duenoId));
                    const std::function<QCoro::Task<cloud::DocumentSnapshot>()> leerDueno = [&tx, duenoRef] {
                        return tx.get(duenoRef);
                    };
                    const bool duenoExiste = co_await existsOrRefused(leerDueno);
                    *codigoOcupado = duenoExiste;
                }
            }
            // Returning before any write leaves the store unchanged, and the caller's extra writes
            // are not made for an id about to be dropped.
            if (*idOcupado || *codigoOcupado)
                co_return;
            // The caller's reads come before any write of the transaction.
            if (extra)
                co_await extra(tx, nuevoId);
            // create fails if the document is there after all, so an existing company is not
            // overwritten. The reservation uses set because one left by a deleted company may have
            // to be replaced.
            tx.create(empresaRef, documento);
            tx.set(reservaRef, {{QStringLiteral("empresaId"), nuevoId}});
        };
        co_await db->runTransaction(body);
        // A clash also ends the transaction without an error, so only these flags tell whether the
        // company was written.
        idTomado = *idOcupado;
        codigoTomado = *codigoOcupado;
        if (!idTomado && !codigoTomado)
            co_return EmpresaCreada{id, codigo};
    }
    // The loop ends without a result only when a counter has passed the limit. The code's is asked
    // first and decides which message the user sees.
    if (codeDraws > kMaxDraws)
        throw AppException(&AppTexts::codigoAccesoNoGenerado, QString::fromLatin1(cloud::errc::AlreadyExists));
    throw AppException(&AppTexts::idEmpresaNoGenerado, QString::fromLatin1(cloud::errc::AlreadyExists));
}

QCoro::Task<EmpresaCreationService::EmpresaCreada> EmpresaCreationService::crearEmpresa(NuevaEmpresa empresa,
                                                                                        QString nombreCuenta)
{
    const auto account = FirestoreSyncService::currentUser();
    const QString uid = account ? account->uid.trimmed() : QString();
    const std::optional<AccountUid> cuenta = AccountUid::from(uid);
    // With no account `uid` is empty; that and a uid that cannot name a document get the same
    // refusal, before anything is read or written.
    if (!cuenta)
        throw AppException(&AppTexts::usuarioNoAutenticado, QStringLiteral("unauthenticated"));
    auto db = db_;
    empresa.superAdminUid = uid;  // never a caller's text
    const FieldList datos = buildNuevaEmpresaData(empresa);

    const QString email = account->email.trimmed();
    // The first text that is not blank wins: the given name, the account's display name, the part
    // of the email before the "@", then the "administrator" text.
    const QString nombrePerfil = !nombreCuenta.trimmed().isEmpty()           ? nombreCuenta.trimmed()
                                 : !account->displayName.trimmed().isEmpty() ? account->displayName.trimmed()
                                 : !email.isEmpty()                          ? email.section(QLatin1Char('@'), 0, 0)
                                                                             : AppTexts::administrador(empresa.idioma);
    const cloud::DocumentReference perfilRef = db->doc(FirestorePaths::perfil(*cuenta));
    const bool verified = account->emailVerified;
    // The company and its owner's profile commit together: there is no
    // moment in which the company exists without its owner knowing it.
    ExtraWrites perfilDelCreador = [=](cloud::Transaction& tx, QString id) -> QCoro::Task<> {
        const cloud::DocumentSnapshot perfil = co_await tx.get(perfilRef);
        QVariantMap profile;
        // Only a new profile receives the name and email; an existing one gets just the role and
        // the company below.
        if (!perfil.exists()) {
            profile.insert(QStringLiteral("email"), email.isEmpty() ? cloud::nullValue() : QVariant(email));
            // An unverified address leaves the key empty, so
            // FirestoreSyncService::findProfilesByEmail does not find the account by it.
            profile.insert(FirestoreSyncService::kEmailLowercaseKey,
                           verified ? FirestoreSyncService::emailLowercase(email) : QString());
            profile.insert(QStringLiteral("nombre"), nombrePerfil);
            profile.insert(QStringLiteral("rol"), QStringLiteral("superAdmin"));
            profile.insert(QStringLiteral("empresasAdmin"), QVariantList{id});
            profile.insert(QStringLiteral("empresasTrabajo"), QVariantList{});
            profile.insert(QStringLiteral("fechaRegistro"), cloud::FieldValue::serverTimestamp());
            profile.insert(QStringLiteral("activo"), true);
            tx.set(perfilRef, profile);
            co_return;
        }
        const QVariant stored = perfil.value(QStringLiteral("rol"));
        // Only the stored text "owner" is kept. Another value, such as "admin" or a missing role,
        // becomes "superAdmin".
        const bool legacyOwner = stored.typeId() == QMetaType::QString && stored.toString() == QLatin1String("owner");
        profile.insert(QStringLiteral("rol"), legacyOwner ? QStringLiteral("owner") : QStringLiteral("superAdmin"));
        // arrayUnion adds the id beside those already stored, and the merge leaves fields not
        // named here as they are. A plain set would drop the owner's other companies.
        profile.insert(QStringLiteral("empresasAdmin"), cloud::FieldValue::arrayUnion({id}));
        tx.set(perfilRef, profile, cloud::SetOptions::merge());
    };
    co_return co_await crearDocumentoEmpresa(empresa.nombre, datos, perfilDelCreador);
}
