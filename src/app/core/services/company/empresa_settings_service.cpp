/*
 * Loads, checks and saves a company's settings, and supplies the figures and change notices for
 * its summary. A save runs in a fixed order: right, field checks, search for another holder of the
 * code, logo uploads, one transaction on the company and its code reservations, then removal of
 * the replaced logos. Uploads come before the transaction and removals after it, so the stored
 * document does not point at a file this code has already removed. Report settings can also be
 * saved alone, through the same checks and key builder.
 */
#include "services/company/empresa_settings_service.h"

#include "errors/app_exception.h"
#include "models/empresa_model.h"
#include "services/access_policy.h"
#include "services/firestore_paths.h"
#include "services/storage_service.h"

#include "platform/mail/mail_message.h"
#include "platform/storage/file_storage.h"
#include "platform/store/database.h"
#include "platform/store/field_value.h"
#include "platform/store/references.h"
#include "platform/store/snapshots.h"
#include "platform/store/store_error.h"
#include "platform/store/transaction.h"
#include "texts/app_texts.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>
#include <QUuid>

#include <algorithm>

// Messages raised by the checks below. One text can serve several causes: kCodigoEnUso is used
// when the search is refused, when another company holds the code and when a living company has it
// reserved.
const UserText EmpresaSettingsService::kCodigoEnUso = &AppTexts::codigoAccesoEnUso;
const UserText EmpresaSettingsService::kCodigoCorto = &AppTexts::codigoAccesoCorto;
const UserText EmpresaSettingsService::kCodigoInvalido = &AppTexts::codigoAccesoInvalido;
const UserText EmpresaSettingsService::kEmailInvalido = &AppTexts::emailUnicoInvalido;
const UserText EmpresaSettingsService::kNombreObligatorio = &AppTexts::nombreEmpresaObligatorio;
const UserText EmpresaSettingsService::kLogoNoSubido = &AppTexts::logoNoSubido;
const UserText EmpresaSettingsService::kEmpresaNoEncontrada = &AppTexts::empresaNoEncontrada;

namespace {

const QStringList kZonas{QStringLiteral("UTC"),
                         QStringLiteral("Europe/Madrid"),
                         QStringLiteral("Europe/London"),
                         QStringLiteral("America/New_York"),
                         QStringLiteral("America/Chicago"),
                         QStringLiteral("America/Denver"),
                         QStringLiteral("America/Los_Angeles"),
                         QStringLiteral("America/Mexico_City"),
                         QStringLiteral("America/Bogota"),
                         QStringLiteral("America/Argentina/Buenos_Aires")};

// Missing or unreadable values take the fallback, while numbers out of range move to the nearest
// limit. For a day with limits 1 to 31 and fallback 1, a stored 45 gives 31, 0 gives 1 and "abc"
// gives 1.
int clampedInt(const QVariant& v, int fallback, int lo, int hi)
{
    bool ok = false;
    const int n = v.toInt(&ok);
    return std::clamp(ok && v.isValid() && !v.isNull() ? n : fallback, lo, hi);
}

// An absent number and a wrong one are treated differently: missing or null gives nullopt, but a
// text such as "40.4" raises, so loading stops instead of showing the place as unset. Whole
// numbers are accepted, because a stored 2 may come back as an integer.
std::optional<double> realAt(const QVariantMap& data, const QString& key)
{
    const QVariant v = data.value(key);
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    if (v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Int && v.typeId() != QMetaType::LongLong)
        throw TypeError(QStringLiteral("%1 no es un número").arg(key));
    return v.toDouble();
}

// Empty text counts as absent, which lets callers chain fallbacks with value_or.
std::optional<QString> textAt(const QVariantMap& data, const QString& key)
{
    const QVariant v = data.value(key);
    if (!v.isValid() || v.isNull() || v.toString().isEmpty())
        return std::nullopt;
    return v.toString();
}

// An access code usable as one path segment.
bool codigoUsable(const QString& codigo)
{
    // A slash would split the code into further path segments, and "." and ".." cannot name a
    // document. This guards a company's earlier code, which may not follow the letters-and-digits
    // rule that guardar applies to new ones.
    return !codigo.isEmpty() && !codigo.contains(QLatin1Char('/')) && codigo != QLatin1String(".")
           && codigo != QLatin1String("..");
}

// Turns the caller's text into a typed id before any path is built from it, so an unusable id ends
// as "invalid-argument" instead of a read of some other path.
CompanyId requireEmpresaId(const QString& empresaId)
{
    std::optional<CompanyId> empresa = CompanyId::from(empresaId);
    if (!empresa)
        throw AppException(EmpresaSettingsService::kEmpresaNoEncontrada, QStringLiteral("invalid-argument"));
    return *std::move(empresa);
}

// Refuses bad values instead of repairing them, unlike fromCompanyData, which reads stored ones.
// Both saving methods call it before they write, so a refused report changes nothing. Line breaks
// and tabs in the administrator's name count as control characters and are refused.
void validarReport(const ReportSettings& r)
{
    if (r.diaEnvio < 1 || r.diaEnvio > 31 || r.horaEnvio < 0 || r.horaEnvio > 23 || r.minutoEnvio < 0
        || r.minutoEnvio > 59)
        throw AppException(&AppTexts::horaDiaEnvioNoValido, QStringLiteral("invalid-argument"));
    if (r.idiomaReportes != QLatin1String("es") && r.idiomaReportes != QLatin1String("en"))
        throw AppException(&AppTexts::idiomaReportesNoValido, QStringLiteral("invalid-argument"));
    if (!QTimeZone(r.timezone.toUtf8()).isValid())
        throw AppException(&AppTexts::zonaHorariaNoValida, QStringLiteral("invalid-argument"));
    for (const QChar c : r.nombreAdmin)
        if (c.category() == QChar::Other_Control)
            throw AppException(&AppTexts::nombreAdministradorNoValido, QStringLiteral("invalid-argument"));
}

// Day, hour, minute and the automatic flag are written twice, as top-level keys and inside
// payrollCycle. Reading uses the payrollCycle copy, so both must come from the same settings or
// they would drift apart. The language is not part of this map.
QVariantMap reportKeys(const ReportSettings& r)
{
    return {{QStringLiteral("nombreAdmin"), r.nombreAdmin}, {QStringLiteral("envioAutomatico"), r.envioAutomatico},
            {QStringLiteral("diaEnvio"), r.diaEnvio},       {QStringLiteral("horaEnvio"), r.horaEnvio},
            {QStringLiteral("minutoEnvio"), r.minutoEnvio}, {QStringLiteral("payrollCycle"), r.payrollCycleMap()}};
}

// Blank entries are dropped but repeated ones stay; a caller that counts people must remove
// duplicates itself.
QStringList trimmedTexts(const QVariant& list)
{
    QStringList out;
    for (const QVariant& v : list.toList()) {
        const QString t = v.toString().trimmed();
        if (!t.isEmpty())
            out.append(t);
    }
    return out;
}

}  // namespace

// Tolerates incomplete company data. Without payrollCycle the map is empty and the result is
// sending off, day 1, 23:59 and UTC. A zone that Qt does not know also becomes UTC.
ReportSettings ReportSettings::fromCompanyData(const QVariantMap& data)
{
    ReportSettings r;
    if (const auto nombre = data.value(QStringLiteral("nombreAdmin")); nombre.isValid() && !nombre.isNull())
        r.nombreAdmin = nombre.toString();
    const QVariantMap cycle = data.value(QStringLiteral("payrollCycle")).toMap();
    r.envioAutomatico = cycle.value(QStringLiteral("enabled")).toBool();
    r.diaEnvio = clampedInt(cycle.value(QStringLiteral("startDay")), 1, 1, 31);
    r.horaEnvio = clampedInt(cycle.value(QStringLiteral("reportHour")), 23, 0, 23);
    r.minutoEnvio = clampedInt(cycle.value(QStringLiteral("reportMinute")), 59, 0, 59);
    const QString zone = cycle.value(QStringLiteral("timezone")).toString().trimmed();
    r.timezone = !zone.isEmpty() && QTimeZone(zone.toUtf8()).isValid() ? zone : QStringLiteral("UTC");
    // The key reportLanguage wins, then idiomaReportes, then "es". Whatever is not exactly "en"
    // ends as "es", so a stored "fr" is read as "es".
    const QString lang = textAt(data, QStringLiteral("reportLanguage"))
                             .value_or(textAt(data, QStringLiteral("idiomaReportes")).value_or(QStringLiteral("es")));
    r.idiomaReportes = lang == QLatin1String("en") ? QStringLiteral("en") : QStringLiteral("es");
    return r;
}

// The counterpart of fromCompanyData: these key names must match the ones read there, or a saved
// value would come back as its default.
QVariantMap ReportSettings::payrollCycleMap() const
{
    return {{QStringLiteral("startDay"), diaEnvio},
            {QStringLiteral("reportHour"), horaEnvio},
            {QStringLiteral("reportMinute"), minutoEnvio},
            {QStringLiteral("enabled"), envioAutomatico},
            {QStringLiteral("timezone"), timezone}};
}

// The short list, with the company's own zone added when it is missing, so the current choice can
// still be shown. With "Asia/Tokyo" the ten fixed zones become eleven.
QStringList ReportSettings::zonasOfrecidas() const
{
    QStringList out = kZonas;
    if (!out.contains(timezone))
        out.append(timezone);
    out.sort();
    return out;
}

QStringList ReportSettings::zonasDisponibles() const
{
    // The named zones of the regions, without the system's aliases
    // ("Etc/GMT+3", "US/Eastern") and offsets ("UTC+01:00").
    static const QStringList kRegiones{"Africa",   "America",   "Antarctica", "Arctic", "Asia",
                                       "Atlantic", "Australia", "Europe",     "Indian", "Pacific"};
    // Built once per process, on the first call, because going through the system's zones gives
    // the same base list for every company. UTC is put in by hand since it has no region before a
    // slash and the filter would drop it.
    static const QStringList kTodas = [] {
        QStringList out{QStringLiteral("UTC")};
        for (const QByteArray& id : QTimeZone::availableTimeZoneIds()) {
            const QString zone = QString::fromLatin1(id);
            // The text before the first slash is the region: "America/Argentina/Buenos_Aires"
            // gives "America" and stays, while "Etc/GMT+3" gives "Etc" and is left out.
            const qsizetype slash = zone.indexOf(QLatin1Char('/'));
            if (slash > 0 && kRegiones.contains(zone.left(slash)))
                out.append(zone);
        }
        out.removeDuplicates();
        out.sort();
        return out;
    }();
    // Works on a copy, so one company's unusual zone does not enter the list shared by later
    // calls.
    QStringList out = kTodas;
    if (!out.contains(timezone)) {
        out.append(timezone);
        out.sort();
    }
    return out;
}

EmpresaSettingsService::EmpresaSettingsService(std::shared_ptr<cloud::Database> db)
    : db_(db ? std::move(db) : cloud::Database::sharedInstance())
{}

bool EmpresaSettingsService::emailAdminValido(const QString& email)
{
    // The mailer puts this address in a header: one address, nothing that
    // could start another header or another recipient.
    static const QRegularExpression kEmail(QStringLiteral(
        R"(^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)+$)"));
    if (email.size() > 254)
        return false;
    // The mailer checks again with its own rule; both must hold.
    return kEmail.match(email).hasMatch() && platform::mime::isValidAddress(email);
}

// Applied to the typed code and to the stored one, so " ab12 " and "AB12" count as the same code
// and name the same reservation.
QString EmpresaSettingsService::normalizarCodigo(const QString& codigo)
{
    return codigo.trimmed().toUpper();
}

QCoro::Task<std::optional<EmpresaSettings>> EmpresaSettingsService::cargar(QString empresaId)
{
    const CompanyId empresa = requireEmpresaId(empresaId);
    co_await AccessPolicy::require(empresa, &CompanyPermissions::canEditCompanySettings);
    co_return co_await _cargar(empresa);
}

// Does not check any right itself, so callers must have proved theirs first, as cargar and guardar
// do. A missing document gives nullopt, not an error.
QCoro::Task<std::optional<EmpresaSettings>> EmpresaSettingsService::_cargar(CompanyId empresa)
{
    const cloud::DocumentSnapshot snap = co_await db_->doc(FirestorePaths::empresa(empresa)).get();
    if (!snap.exists())
        co_return std::nullopt;
    const QVariantMap data = snap.data();
    EmpresaSettings s;
    s.nombre = data.value(QStringLiteral("nombre")).toString();
    s.emailAdmin = data.value(QStringLiteral("emailAdmin")).toString();
    s.codigo = data.value(QStringLiteral("codigo")).toString();
    s.latitudCentro = realAt(data, QStringLiteral("latitud_centro"));
    s.longitudCentro = realAt(data, QStringLiteral("longitud_centro"));
    s.radioKm = realAt(data, QStringLiteral("radio_km"));
    // A stored colour that cannot be read stops the load, so the settings form does not open with
    // a colour the company never chose. With no stored colour the struct's own default stays.
    if (const auto hex = textAt(data, QStringLiteral("colorHex"))) {
        const auto color = EmpresaModel::parseColorHex(*hex);
        if (!color)
            throw TypeError(QStringLiteral("colorHex no es un color"));
        s.color = *color;
    }
    s.logoLightUrl = textAt(data, QStringLiteral("logoLightUrl"));
    s.logoDarkUrl = textAt(data, QStringLiteral("logoDarkUrl"));
    s.report = ReportSettings::fromCompanyData(data);
    co_return s;
}

// The checks run from cheap to costly, and the first that fails decides the message. Nothing is
// stored until they have passed. The returned settings are read back from the store after the
// save.
QCoro::Task<EmpresaSettings> EmpresaSettingsService::guardar(QString empresaId, EmpresaSettingsUpdate u)
{
    const CompanyId empresa = requireEmpresaId(empresaId);
    const AccessPolicy::Facts access = co_await AccessPolicy::in(empresa);
    access.require(&CompanyPermissions::canEditCompanySettings);

    // The cleaned copies are what is checked and saved below. Length is measured after trimming,
    // so " ab1 " counts as three characters and is too short.
    const QString nombre = u.nombre.trimmed();
    const QString email = u.emailAdmin.trimmed();
    const QString codigo = normalizarCodigo(u.codigo);
    if (nombre.isEmpty())
        throw AppException(kNombreObligatorio, QStringLiteral("invalid-argument"));
    if (!emailAdminValido(email))
        throw AppException(kEmailInvalido, QStringLiteral("invalid-argument"));
    if (codigo.size() < 4)
        throw AppException(kCodigoCorto, QStringLiteral("invalid-argument"));
    // Letters A to Z and digits, as the codes made at creation: workers type
    // it on any keyboard, and it names the code's reservation document.
    static const QRegularExpression kCodigo(QStringLiteral("^[A-Z0-9]+$"));
    if (!kCodigo.match(codigo).hasMatch())
        throw AppException(kCodigoInvalido, QStringLiteral("invalid-argument"));
    validarReport(u.report);

    // A company that already holds the code without a reservation (stored
    // before reservations existed) also keeps it.
    cloud::QuerySnapshot holders;
    try {
        // Two results are enough: one may be this company itself, and a second then shows that
        // another holds the code. With a limit of 1 the company's own document could hide the
        // other.
        cloud::QuerySnapshot found = co_await db_->collection(QStringLiteral("empresas"))
                                         .whereEqualTo(QStringLiteral("codigo"), codigo)
                                         .limit(2)
                                         .get();
        holders = std::move(found);
    } catch (const cloud::StoreError& e) {
        // A server with rules refuses to show a company the account has no
        // right in: one holds the code.
        if (e.code() == QLatin1String(cloud::errc::PermissionDenied))
            throw AppException(kCodigoEnUso, QStringLiteral("already-exists"));
        throw;
    }
    for (const cloud::DocumentSnapshot& doc : holders.docs())
        if (doc.id() != empresaId)
            throw AppException(kCodigoEnUso, QStringLiteral("already-exists"));

    // New logos go up under new names; the current files stay until the
    // document points elsewhere.
    std::optional<StorageService::LogoSubido> nuevoLight;
    std::optional<StorageService::LogoSubido> nuevoDark;
    // Becomes true after the transaction has returned, and decides whether the new files are taken
    // back or the old ones removed.
    bool escrito = false;
    // Holds the error until the uploaded files are cleaned up, since that work awaits and C++
    // forbids co_await inside a catch block.
    std::exception_ptr fallo;
    try {
        // A request to remove the logo wins over a picked file. The last argument of the upload
        // tells the variants apart: false for light, true for dark. An upload that gives no result
        // aborts the whole save, so the other fields are not changed without their logo.
        if (u.light.localPath && !u.light.eliminar) {
            nuevoLight = co_await StorageService::subirLogoEmpresaVersion(access, *u.light.localPath, false);
            if (!nuevoLight)
                throw AppException(kLogoNoSubido, QStringLiteral("unavailable"));
        }
        if (u.dark.localPath && !u.dark.eliminar) {
            nuevoDark = co_await StorageService::subirLogoEmpresaVersion(access, *u.dark.localPath, true);
            if (!nuevoDark)
                throw AppException(kLogoNoSubido, QStringLiteral("unavailable"));
        }

        QVariantMap campos{{QStringLiteral("nombre"), nombre},
                           {QStringLiteral("nombreLowercase"), nombre.toLower()},
                           {QStringLiteral("emailAdmin"), email},
                           {QStringLiteral("codigo"), codigo},
                           {QStringLiteral("colorHex"), EmpresaModel::colorToHex(u.color)}};
        // Three outcomes for each logo: removal deletes the field, a new upload replaces the
        // address, and neither leaves the key out of the map so that the update does not touch the
        // stored value.
        if (u.light.eliminar)
            campos.insert(QStringLiteral("logoLightUrl"), cloud::FieldValue::deleteField());
        else if (nuevoLight)
            campos.insert(QStringLiteral("logoLightUrl"), nuevoLight->url);
        if (u.dark.eliminar)
            campos.insert(QStringLiteral("logoDarkUrl"), cloud::FieldValue::deleteField());
        else if (nuevoDark)
            campos.insert(QStringLiteral("logoDarkUrl"), nuevoDark->url);
        campos.insert(reportKeys(u.report));

        const auto empresaRef = db_->doc(FirestorePaths::empresa(empresa));
        const auto codigoRef = db_->doc(kCodigosCollection + QLatin1Char('/') + codigo);
        const QString id = empresaId;
        // The closure works with its own copies, and this one gives it a share in the database for
        // as long as it lives.
        const std::shared_ptr<cloud::Database> db = db_;
        // Named before the await: a closure built inside the await
        // expression is destroyed twice by this compiler.
        std::function<QCoro::Task<>(cloud::Transaction&)> body = [=](cloud::Transaction& tx) -> QCoro::Task<> {
            // All documents are read before the first write, as store transactions of this kind
            // require. The company is read again here because it may have been deleted since the
            // checks above.
            const cloud::DocumentSnapshot empresa = co_await tx.get(empresaRef);
            if (!empresa.exists())
                throw AppException(kEmpresaNoEncontrada, QStringLiteral("not-found"));
            const cloud::DocumentSnapshot reserva = co_await tx.get(codigoRef);
            const QString dueno = reserva.value(QStringLiteral("empresaId")).toString();
            if (reserva.exists() && dueno != id) {
                // A reservation left by a company that no longer exists
                // holds nothing.
                bool duenoVive = true;
                // The owner is presumed alive until its document is read and found missing. A
                // reservation with an unusable owner id, or one whose owner may not be read,
                // therefore still blocks the code.
                if (const std::optional<CompanyId> otra = CompanyId::from(dueno)) {
                    // Refused by a server with rules: another company's
                    // document, so that company exists.
                    try {
                        const cloud::DocumentReference duenoRef = db->doc(FirestorePaths::empresa(*otra));
                        const cloud::DocumentSnapshot duenoDoc = co_await tx.get(duenoRef);
                        duenoVive = duenoDoc.exists();
                    } catch (const cloud::StoreError& e) {
                        if (e.code() != QLatin1String(cloud::errc::PermissionDenied))
                            throw;
                    }
                }
                if (duenoVive)
                    throw AppException(kCodigoEnUso, QStringLiteral("already-exists"));
            }
            // The earlier code comes from the document as read in this transaction, not from the
            // form, so the reservation released is the one that matches what is stored now. An
            // unchanged code skips this read.
            const QString anterior = normalizarCodigo(empresa.value(QStringLiteral("codigo")).toString());
            std::optional<cloud::DocumentSnapshot> reservaAnterior;
            if (anterior != codigo && codigoUsable(anterior))
                reservaAnterior = co_await tx.get(db->doc(kCodigosCollection + QLatin1Char('/') + anterior));
            // These writes take effect together. Going from "ABCD" to "WXYZ" updates the company,
            // reserves WXYZ and frees ABCD. The set also creates a reservation for a company that
            // held its code without one.
            tx.update(empresaRef, campos);
            tx.set(codigoRef, {{QStringLiteral("empresaId"), id}});
            // The old reservation goes only if it names this company; one that belongs to another
            // company is left alone.
            if (reservaAnterior && reservaAnterior->exists()
                && reservaAnterior->value(QStringLiteral("empresaId")).toString() == id)
                tx.remove(reservaAnterior->reference());
        };
        co_await db_->runTransaction(body);
        escrito = true;
    } catch (...) {
        fallo = std::current_exception();
    }

    if (!escrito) {
        // Nothing points at the files this attempt stored: take them away.
        for (const auto& logo : {nuevoLight, nuevoDark}) {
            if (!logo)
                continue;
            // A file that cannot be removed is logged and the loop goes on, so the caller receives
            // the error that stopped the save and not one from the cleanup.
            try {
                co_await platform::FileStorage::instance().remove(logo->path);
            } catch (const std::exception& e) {
                qWarning().noquote() << QStringLiteral("⚠️ Error eliminando logo no usado: ") << e.what();
            }
        }
        std::rethrow_exception(fallo);
    }

    // The document no longer names them: now the old files may go.
    if (u.light.eliminar)
        co_await StorageService::eliminarLogosEmpresaExcepto(access, false, QString());
    else if (nuevoLight)
        co_await StorageService::eliminarLogosEmpresaExcepto(access, false, nuevoLight->path);
    // With an empty path no dark logo is spared; with a new upload its path is the one kept. If
    // the dark logo was not changed, neither branch runs and its files stay. The light logo
    // follows the same rule above.
    if (u.dark.eliminar)
        co_await StorageService::eliminarLogosEmpresaExcepto(access, true, QString());
    else if (nuevoDark)
        co_await StorageService::eliminarLogosEmpresaExcepto(access, true, nuevoDark->path);

    // Read back so that the caller gets the stored values, such as the trimmed name, the
    // upper-case code and the new logo addresses.
    const auto stored = co_await _cargar(empresa);
    if (!stored)
        throw AppException(kEmpresaNoEncontrada, QStringLiteral("not-found"));
    co_return *stored;
}

// Saves the report part without touching name, code or logos, so it needs no transaction.
QCoro::Task<> EmpresaSettingsService::guardarAjustesReporte(QString empresaId, ReportSettings report)
{
    const CompanyId empresa = requireEmpresaId(empresaId);
    co_await AccessPolicy::require(empresa, &CompanyPermissions::canEditCompanySettings);
    validarReport(report);
    QVariantMap campos = reportKeys(report);
    // Both language keys get the same value, because fromCompanyData reads the first and falls
    // back to the second. Updating just the second would leave an older first one in charge.
    campos.insert(QStringLiteral("reportLanguage"), report.idiomaReportes);
    campos.insert(QStringLiteral("idiomaReportes"), report.idiomaReportes);
    co_await db_->doc(FirestorePaths::empresa(empresa)).update(campos);
}

// Any one of the five rights is enough to ask for the figures. The three lists are counted by the
// store without loading their documents, while the administrators are counted from the company
// document already read.
QCoro::Task<EmpresaHubStats> EmpresaSettingsService::cargarEstadisticas(QString empresaId)
{
    const CompanyId empresa = requireEmpresaId(empresaId);
    const CompanyPermissions rights = co_await AccessPolicy::rightsIn(empresa);
    if (!rights.canViewWorkers && !rights.canViewRecords && !rights.canViewCategories && !rights.canManageAdmins
        && !rights.canEditCompanySettings)
        AccessPolicy::deny();
    const QString base = FirestorePaths::empresa(empresa);
    const cloud::DocumentSnapshot snap = co_await db_->doc(base).get();
    if (!snap.exists())
        throw AppException(kEmpresaNoEncontrada, QStringLiteral("not-found"));
    EmpresaHubStats stats;
    // Unlike the settings form, the summary does not fail over an unreadable colour and uses the
    // brand colour instead.
    if (const auto hex = textAt(snap.data(), QStringLiteral("colorHex")))
        stats.color = EmpresaModel::parseColorHex(*hex).value_or(EmpresaModel::kBrandColor);
    if (const auto nombre = textAt(snap.data(), QStringLiteral("nombre")))
        stats.nombre = nombre->trimmed();
    stats.trabajadoresActivos = co_await db_->collection(base + QStringLiteral("/trabajadores"))
                                    .whereEqualTo(QStringLiteral("activo"), true)
                                    .count();
    stats.categoriasActivas = co_await db_->collection(base + QStringLiteral("/categorias"))
                                  .whereEqualTo(QStringLiteral("activo"), true)
                                  .count();
    stats.registrosPendientes = co_await db_->collection(base + QStringLiteral("/registros"))
                                    .whereEqualTo(QStringLiteral("estado"), QStringLiteral("pendiente"))
                                    .count();
    // The set removes repeated entries, and the prefix keeps a worker id apart from an equal
    // account id. Accounts "u1" and "u1 " with worker "u1" leave "u1" and "worker:u1", so the
    // count is 2.
    QSet<QString> admins;
    for (const QString& uid : trimmedTexts(snap.value(QStringLiteral("admins"))))
        admins.insert(uid);
    for (const QString& worker : trimmedTexts(snap.value(QStringLiteral("adminWorkerIds"))))
        admins.insert(QStringLiteral("worker:") + worker);
    stats.admins = admins.size();
    co_return stats;
}

// Listens to the four sources that cargarEstadisticas reads, with the same filters; a filter
// changed there must change here too or the figures go stale. The notice carries no data, so the
// caller has to load the figures again.
QCoro::Task<std::vector<cloud::ListenerRegistration>>
EmpresaSettingsService::escucharEstadisticas(QString empresaId, std::function<void()> onChange)
{
    const CompanyId empresa = requireEmpresaId(empresaId);
    const CompanyPermissions rights = co_await AccessPolicy::rightsIn(empresa);
    if (!rights.canViewWorkers && !rights.canViewRecords && !rights.canViewCategories && !rights.canManageAdmins
        && !rights.canEditCompanySettings)
        AccessPolicy::deny();
    const QString base = FirestorePaths::empresa(empresa);
    // Takes its argument as auto because the document and the queries deliver different snapshot
    // types. The callback is copied in, since notices can arrive after this coroutine has
    // finished.
    const auto changed = [onChange](const auto&) { onChange(); };
    // A list refused or broken leaves its counter as last read.
    const auto ignored = [](const cloud::StoreError&) {};
    std::vector<cloud::ListenerRegistration> out;
    out.push_back(db_->doc(base).snapshots(changed, ignored));
    out.push_back(db_->collection(base + QStringLiteral("/trabajadores"))
                      .whereEqualTo(QStringLiteral("activo"), true)
                      .snapshots(changed, ignored));
    out.push_back(db_->collection(base + QStringLiteral("/categorias"))
                      .whereEqualTo(QStringLiteral("activo"), true)
                      .snapshots(changed, ignored));
    out.push_back(db_->collection(base + QStringLiteral("/registros"))
                      .whereEqualTo(QStringLiteral("estado"), QStringLiteral("pendiente"))
                      .snapshots(changed, ignored));
    co_return out;
}

// Copies a picked image into the given folder, so later steps do not depend on the original
// staying in place. Gives nullopt when the pick is not a file, the folder cannot be made or the
// copy fails. Nothing here deletes the copy afterwards.
std::optional<QString> EmpresaSettingsService::copiaDeTrabajo(const QString& pickedPath, const QString& folder)
{
    const QFileInfo picked(pickedPath);
    if (!picked.isFile() || !QDir().mkpath(folder))
        return std::nullopt;
    const QString suffix = picked.suffix().toLower();
    static const QStringList kImagenes{QStringLiteral("png"),  QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                       QStringLiteral("webp"), QStringLiteral("gif"), QStringLiteral("bmp")};
    // A fresh UUID lets the same file be picked twice without a clash, which matters because
    // QFile::copy refuses to overwrite. "Foto.PNG" keeps ".png", while "logo.svg" is not in the
    // list and gets ".img".
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces)
                         + (kImagenes.contains(suffix) ? QLatin1Char('.') + suffix : QStringLiteral(".img"));
    const QString target = QDir(folder).filePath(name);
    if (!QFile::copy(pickedPath, target))
        return std::nullopt;
    return target;
}
