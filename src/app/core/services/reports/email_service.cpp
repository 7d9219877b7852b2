/*
 * Builds payroll reports as PDFs and mails them to a company's administrator, either one message
 * for the whole company or one worker's report. The company entry points check rights and settle
 * the period, then meet in sendCompanyReport, where prepare makes the files and the message and
 * sendMessage hands them to the transport. Attachments are paths into a temporary folder, so that
 * folder has to live until the transfer is over. sendCalendarMonth, sendCompanyReport and prepare
 * ask for no rights themselves: whoever calls them must have done so. One worker's failure is
 * counted and the rest go on, while a company with nothing to send gives an outcome with a reason
 * instead of an exception.
 */
#include "services/reports/email_service.h"

#include "async/report_failures.h"
#include "async/run_off_thread.h"
#include "async/with_timeout.h"
#include "errors/app_exception.h"
#include "logging/log_channels.h"
#include "models/stored_value.h"
#include "platform/accounts/secret_store.h"
#include "platform/clock/clock.h"
#include "platform/store/database.h"
#include "services/access_policy.h"
#include "services/firestore_paths.h"
#include "services/firestore_sync_service.h"
#include "services/payroll/payroll_cycle_service.h"
#include "services/reports/report_email_bodies.h"
#include "services/reports/report_format.h"
#include "services/reports/report_image_loader.h"
#include "services/reports/report_pdf_kit.h"
#include "services/reports/worker_report_pdf.h"
#include "services/workers/worker_keys_service.h"
#include "texts/app_texts.h"
#include "utils/worker_identity.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif
#include <QThread>

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

// What prepare hands to the sender. The message's attachments name files inside dir, and
// QTemporaryDir deletes its folder when destroyed, so the two are kept and released together.
struct PreparedCompanyReport {
    std::unique_ptr<QTemporaryDir> dir;
    platform::SmtpSettings settings;
    platform::MailMessage message;
    int pdfCount = 0;
    int workersFailed = 0;
};

namespace {

// Rethrowing is the way to look inside an exception_ptr. The pointer must not be null; something
// thrown that is not a std::exception gets the fixed text.
QString emailErrorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("error desconocido");
    }
}

// The first key with text wins and a value of spaces counts as missing: "  " under reportLanguage
// with "en" under idiomaReportes gives "en". With neither, the reports are in Spanish.
QString languageOf(const QVariantMap& company)
{
    for (const char* key : {"reportLanguage", "idiomaReportes"}) {
        const QString v = stored::text(company, QString::fromLatin1(key)).trimmed();
        if (!v.isEmpty())
            return v;
    }
    return QStringLiteral("es");
}

// Only an empty text takes the fallback; nothing is trimmed, so a name of one space is kept as it
// is.
QString textOr(const QVariantMap& data, const char* key, const QString& fallback)
{
    const QString v = stored::text(data, QString::fromLatin1(key));
    return v.isEmpty() ? fallback : v;
}

// True only when every byte was written and flushed. QFile buffers its writes, so a full disk may
// show up no earlier than the flush. After a failure a partial file can remain, which goes with
// its folder.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return false;
    return f.flush();
}

std::unique_ptr<QTemporaryDir> sendFolder()
{
    // Each send has a folder of its own; names inside are ours, never a name
    // taken from the data.
    auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kalvento-send-XXXXXX"));
    // Throwing here means that callers can use the folder's path without asking whether it exists.
    if (!dir->isValid())
        throw AppException(&AppTexts::carpetaEnvioNoCreada);
    return dir;
}

// A company's send leaves one PDF per worker in its folder; removing a
// thousand files is disk work the event loop does not wait for. The message
// goes with it: its thousand attachments and its HTML were made on other
// threads, and giving their memory back to the system held the UI thread
// for several milliseconds.
QCoro::Task<> releaseReport(std::shared_ptr<PreparedCompanyReport> report)
{
    // std::function may copy its closure, so the report is reached through one shared holder.
    // Emptying that holder inside the work drops the reference on the worker thread, wherever the
    // closure's copies end. This frees the report only if the caller moved in its last reference,
    // as both calls do.
    auto held = std::make_shared<std::shared_ptr<PreparedCompanyReport>>(std::move(report));
    std::function<void()> work = [held] {
        (*held)->dir.reset();
        held->reset();
    };
    co_await async::runOffThread<void>(std::move(work));
}

// A thread drawing a close's documents gives way to the program's other
// threads: on every core at once it would otherwise keep the screens from
// drawing for tens of milliseconds at a time.
void yieldToScreens()
{
#ifdef Q_OS_LINUX
    // On Linux the nice value belongs to a thread, so passing the thread's own id lowers this one
    // and leaves the others alone. The result is not looked at: if the call fails, the drawing
    // just runs at normal priority.
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
#endif
}

// Draws and writes the file: off the UI thread.
std::optional<platform::MailAttachment> inlineLogo(const QString& path, const platform::SmtpSettings& settings)
{
    // Every failure, thrown or returned, ends as no logo, so a decoration cannot stop a report
    // from being sent.
    try {
        const QByteArray png = ReportImageLoader::darkLogoPng();
        if (png.isEmpty() || !writeFile(path, png))
            return std::nullopt;
        platform::MailAttachment a;
        a.filePath = path;
        a.fileName = QStringLiteral("kalvento_dark.png");
        a.contentType = QStringLiteral("image/png");
        a.isInline = true;
        // The same id goes into the HTML through settings.inlineLogoContentId; were the two to
        // differ, the image tag in the body would find no attachment.
        a.contentId = settings.inlineLogoContentId;
        a.extraHeaders = {{QStringLiteral("X-Attachment-Id"), settings.inlineLogoContentId}};
        return a;
    } catch (...) {
        return std::nullopt;
    }
}

// Fills only the slots left empty, so a caller can replace one dependency and keep the rest. The
// two time limits are not filled here: zero or less means the default, chosen where each limit is
// used.
EmailService::Dependencies withDefaults(EmailService::Dependencies deps)
{
    if (!deps.database)
        deps.database = cloud::Database::sharedInstance();
    if (!deps.mailSettings)
        deps.mailSettings = [] { return EmailService::loadMailSettings(); };
    if (!deps.transport)
        deps.transport = [](const platform::SmtpSettings& s, const platform::MailMessage& m) {
            return platform::SmtpClient::send(s, m);
        };
    if (!deps.loadImage)
        deps.loadImage = [](QString url) { return ReportImageLoader::_cargarImagenUrl(url); };
    if (!deps.currentUid)
        deps.currentUid = [] { return FirestoreSyncService::currentUid(); };
    return deps;
}

// The close's photos, loaded by a few loaders that take the next address
// until none is left or the close stops waiting for them.
struct PhotoLoad {
    // Each address once; prepare fills the list before the loaders start, and it does not change
    // afterwards.
    QStringList urls;
    // Index of the next address nobody has taken, shared by all the loaders.
    qsizetype next = 0;
    // Set when the close stops waiting. It cancels no download under way; it makes the loaders
    // take no more addresses and store no late result.
    bool stopped = false;
    QHash<QString, QImage> photos;
};

// Loaders at work at the same time. With 20 photos 8 start at once, and the ninth begins as soon
// as one of them is done.
constexpr int kParallelPhotos = 8;
// One limit for all the photos together, not for each; it applies when the dependencies give no
// positive limit.
constexpr std::chrono::milliseconds kPhotoTimeLimit{20000};

// The parameters are taken by value and so live in the coroutine's frame: a loader still waiting
// after the close moved on keeps its own hold on the state.
QCoro::Task<> photoLoader(std::function<QCoro::Task<QImage>(QString url)> load, std::shared_ptr<PhotoLoad> state)
{
    while (!state->stopped && state->next < state->urls.size()) {
        // Taken and advanced in one step with no co_await after the check above, so loaders taking
        // turns on one thread never get the same address.
        const QString url = state->urls.at(state->next++);
        QImage photo;
        try {
            // Called inside the try because load can throw before it returns a task as well as
            // while it is awaited. Either way photo stays a null image and the loader goes on to
            // the next address.
            QCoro::Task<QImage> loading = load(url);
            photo = co_await loading;
        } catch (...) {
            qCWarning(lcEmailService).noquote() << "Foto no disponible: " + emailErrorText(std::current_exception());
        }
        // Asked again because the flag may have been set during the wait, when prepare has already
        // taken its copy of the photos.
        if (!state->stopped)
            state->photos.insert(url, photo);
    }
}

QCoro::Task<> loadPhotos(std::function<QCoro::Task<QImage>(QString url)> load, std::shared_ptr<PhotoLoad> state)
{
    // A QCoro task starts running when it is created, so filling this vector sets all the loaders
    // going and the loop below only waits for them to end. Awaiting each one as it was made would
    // load the photos through one loader after another.
    std::vector<QCoro::Task<>> loaders;
    const qsizetype count = std::min<qsizetype>(kParallelPhotos, state->urls.size());
    for (qsizetype i = 0; i < count; ++i)
        loaders.push_back(photoLoader(load, state));
    for (QCoro::Task<>& loader : loaders)
        co_await loader;
}

// One worker's outcome of the calculation. An empty result means that it failed, and error then
// says why; planWork turns that back into a counted failure.
struct WorkerCalculation {
    // Stands when the calculation fails before the worker's own name was read.
    QString name = QStringLiteral("Trabajador");
    std::optional<WorkerMonthlyReportResult> result;
    // Counted with the figures: a thousand workers' counts on the UI thread
    // would hold it for tens of milliseconds.
    int diasTrabajados = 0;
    QString error;
};

// One PDF to draw: all its inputs and the file it goes to, so a drawing thread needs nothing else.
// name is there for the attachment's file name and the log.
struct WorkerJob {
    QString name;
    WorkerReportPdf::Inputs inputs;
    QString path;
};

}  // namespace

EmailService::EmailService() : EmailService(Dependencies{}) {}

// calculation_ and runs_ read deps_.database, which withDefaults has filled by then. This relies
// on deps_ being declared before them in the class: members are initialised in declaration order,
// not in the order of this list.
EmailService::EmailService(Dependencies deps)
    : deps_(withDefaults(std::move(deps))), calculation_(deps_.database), runs_(deps_.database)
{}

EmailService::~EmailService() = default;

namespace {

// A static inside a function is made at first use, whatever the start-up order of other globals.
// Returning a reference lets shared and setShared work on the same slot.
std::shared_ptr<EmailService>& sharedMailer()
{
    static std::shared_ptr<EmailService> mailer;
    return mailer;
}

}  // namespace

std::shared_ptr<EmailService> EmailService::shared()
{
    // Made on first request, or again after setShared was given an empty pointer.
    if (!sharedMailer())
        sharedMailer() = std::make_shared<EmailService>();
    return sharedMailer();
}

void EmailService::setShared(std::shared_ptr<EmailService> mailer)
{
    // Whoever already holds the former mailer keeps it alive and goes on using it; later calls to
    // shared get the new one.
    sharedMailer() = std::move(mailer);
}

QString EmailService::_getTrabajadoresPath(const QString& companyId)
{
    return QStringLiteral("empresas/") + companyId + QStringLiteral("/trabajadores");
}

// For the log: keeps the first character and everything from the first @ on, so "anna@host" reads
// "a***@host". Without an @, or with nothing before it, the whole text is replaced.
QString EmailService::maskedAddress(const QString& address)
{
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    if (at <= 0)
        return QStringLiteral("***");
    return address.left(1) + QStringLiteral("***") + address.mid(at);
}

QCoro::Task<platform::SmtpSettings> EmailService::loadMailSettings()
{
    platform::SmtpSettings settings = platform::SmtpSettings::fromDeploymentFile();
    std::shared_ptr<platform::SecretStore> secrets = platform::makeSystemSecretStore(QStringLiteral("Kalvento"));
    // Read after the deployment file, so a stored password replaces one from there. When the store
    // has none, the settings stay as the file gave them.
    const std::optional<QByteArray> password = co_await secrets->read(platform::SmtpSettings::passwordKey());
    if (password)
        settings.password = QString::fromUtf8(*password);
    co_return settings;
}

// Returns nothing to test: a refusal arrives as an exception, so the code after the co_await runs
// only for somebody who may view the company's records.
QCoro::Task<void> EmailService::requireCompanyReportRights(QString companyId)
{
    const UserText message = &AppTexts::sinPermisoEnviarReportes;
    co_await AccessPolicy::require(AccessPolicy::companyAsked(companyId, message), &CompanyPermissions::canViewRecords,
                                   message);
}

// Three ways to pass, tried in order: the right to view the company's records, being the worker
// whose document id was given, or being the worker whose account uid was given. The query is made
// only when the first two did not settle it.
QCoro::Task<void> EmailService::requireWorkerReportRights(QString companyId, QString workerId)
{
    const std::optional<CompanyId> company = CompanyId::from(companyId.trimmed());
    if (!company)
        AccessPolicy::deny();
    AccessPolicy::Facts access = co_await AccessPolicy::in(*company);
    if (access.rights().canViewRecords)
        co_return;
    if (const std::optional<WorkerId> worker = WorkerId::from(workerId.trimmed())) {
        const bool himself = co_await access.isWorkerHimself(*worker);
        if (himself)
            co_return;
    }
    // The report screen may name the worker by his account uid: his own
    // report when the company's worker with that uid is him.
    const std::optional<QString> uid = AccessPolicy::accountUid();
    if (uid && *uid == workerId.trimmed()) {
        const cloud::QuerySnapshot byUid =
            co_await deps_.database->collection(FirestorePaths::trabajadores(*company))
                .whereEqualTo(QStringLiteral("uid"), *uid)
                .limit(1)
                .get();
        if (!byUid.empty()) {
            // A matching uid is not enough by itself: the document found is put to the same check
            // as an id given directly.
            const bool byUidHimself = co_await access.isWorkerHimself(WorkerId::checked(byUid.docs().first().id()));
            if (byUidHimself)
                co_return;
        }
    }
    AccessPolicy::deny();
}

QCoro::Task<QString> EmailService::sendMessage(platform::MailMessage message, platform::SmtpSettings settings)
{
    // Named, not a temporary inside the co_await: GCC 12 destroys such
    // temporaries twice. The work holds copies only, so it may outlive
    // this wait.
    auto transport = deps_.transport;
    // Shared with the work rather than a local it points to: after a timeout this coroutine is
    // gone while the transport may still write its answer.
    auto report = std::make_shared<QString>();
    std::function<void()> work = [transport, settings, message, report] { *report = transport(settings, message); };
    // The client bounds every exchange itself; this bounds the whole
    // transfer too, so a transport that never returns fails the send
    // instead of leaving it waiting for ever.
    const std::chrono::milliseconds limit =
        deps_.sendTimeLimit.count() > 0 ? deps_.sendTimeLimit
                                        : std::chrono::seconds(platform::SmtpClient::timeLimitSeconds(settings) + 15);
    QCoro::Task<> transfer = async::runOffThread<void>(std::move(work));
    // False means that the limit passed first. Without a limit of its own the service gives the
    // client's time plus 15 seconds, so a client limited to 60 has 75, and its own more exact
    // error comes first.
    const bool finished = co_await async::waitAtMost(std::move(transfer), limit);
    if (!finished)
        throw platform::MailError(QStringLiteral("El servidor de correo no respondió a tiempo"));
    // Read only after the work has finished, so it cannot meet the worker thread still writing it.
    co_return *report;
}

// Without a month it gives the company's current payroll cycle, and a year given alone is ignored.
// With a month it gives that calendar month whatever the company's cycle is: February 2024 runs
// from the 1st to the 29th. The month has to lie between 1 and 12, or the dates are invalid.
PayrollPeriod EmailService::_resolveLegacyPeriod(std::optional<int> year, std::optional<int> month,
                                                 const std::optional<QVariantMap>& companyData)
{
    if (!month)
        return PayrollCycleService::currentPeriod(companyData, platform::Clock::current().nowUtc());
    const QDate start(year.value_or(QDate::currentDate().year()), *month, 1);
    return PayrollPeriod{start, QDate(start.year(), start.month(), start.daysInMonth()),
                         PayrollCycleConfig::fromCompanyData(companyData)};
}

// With a company id it sends that company's month; without one it goes through the companies
// listed in the signed-in user's profile. A missing session or an empty list gives an outcome with
// its reason, not an exception.
QCoro::Task<ReportSendOutcome> EmailService::enviarReporteManual(int month, int year, std::optional<QString> companyId,
                                                                 Progress progress)
{
    if (month < 1 || month > 12)
        throw AppException(&AppTexts::mesNoValido, QStringLiteral("invalid-argument"));
    if (companyId && !companyId->isEmpty()) {
        co_await requireCompanyReportRights(*companyId);
        co_return co_await sendCalendarMonth(month, year, *companyId, progress);
    }
    const std::optional<QString> uid = deps_.currentUid();
    if (!uid) {
        qCInfo(lcEmailService).noquote() << "No hay usuario autenticado para el envío manual";
        co_return ReportSendOutcome::nothing(QStringLiteral("signed-out"), &AppTexts::motivoSinSesion);
    }
    const cloud::DocumentSnapshot profile =
        co_await deps_.database->doc(QStringLiteral("users/") + *uid + QStringLiteral("/perfil/data")).get();
    const QStringList companies = stored::textList(profile.data(), QStringLiteral("empresasAdmin"));
    int sent = 0, failed = 0;
    // Returned unchanged when the list is empty or every company in it was skipped.
    ReportSendOutcome last = ReportSendOutcome::nothing(QStringLiteral("no-companies"), &AppTexts::motivoSinEmpresas);
    for (const QString& id : companies) {
        // The profile's list alone grants nothing: each company confirms. A
        // stale entry (a company gone, rights withdrawn) is skipped, not a
        // reason to send none of the others.
        CompanyPermissions rights;
        if (const std::optional<CompanyId> company = CompanyId::from(id.trimmed()))
            rights = co_await AccessPolicy::rightsIn(*company);
        if (!rights.canViewRecords) {
            qCInfo(lcEmailService).noquote() << "Sin permiso para enviar los reportes de " + id + "; se omite";
            continue;
        }
        last = co_await sendCalendarMonth(month, year, id, progress);
        sent += last.reportsSent;
        failed += last.workersFailed;
    }
    // Totals when at least one company was sent, otherwise the last company's reason. If the first
    // sends 5 PDFs with 1 worker failed and the second has no worked days, the result is 5 sent
    // and 1 failed.
    co_return sent > 0 ? ReportSendOutcome::sent(sent, failed) : last;
}

QCoro::Task<ReportSendOutcome> EmailService::_enviarReporteEmpresaMesNatural(int month, int year, QString companyId,
                                                                             Progress progress)
{
    co_await requireCompanyReportRights(companyId);
    co_return co_await sendCalendarMonth(month, year, companyId, progress);
}

// Checks no rights; both callers did. For a missing company the period is still worked out, from
// no data, and sendCompanyReport then reports the company as not found.
QCoro::Task<ReportSendOutcome> EmailService::sendCalendarMonth(int month, int year, QString companyId,
                                                               Progress progress)
{
    const cloud::DocumentSnapshot company = co_await deps_.database->doc(QStringLiteral("empresas/") + companyId).get();
    const std::optional<QVariantMap> data =
        company.exists() ? std::optional<QVariantMap>(company.data()) : std::nullopt;
    co_return co_await sendCompanyReport(companyId, _resolveLegacyPeriod(year, month, data), progress);
}

QCoro::Task<std::optional<ReportSendOutcome>> EmailService::enviarReporteAutomaticoEmpresa(QString companyId,
                                                                                           PayrollPeriod period)
{
    // Asked before the run is reserved, so a refusal writes no run either.
    co_await requireCompanyReportRights(companyId);
    // Leaves the first argument unused, as sendCompanyReport reads the stored company itself; this
    // is why an empty map can be passed below. It calls the unchecked send because rights were
    // asked above. It holds this, so the service must outlive the run.
    MonthlyReportRun::CompanySender send = [this](QVariantMap, QString id, PayrollPeriod p) {
        return sendCompanyReport(id, p, {});
    };
    co_return co_await runs_.enviarReporteAutomaticoEmpresa(QVariantMap(), companyId, period, send);
}

QCoro::Task<std::optional<QVariantMap>> EmailService::companyDocument(QString companyId)
{
    const cloud::DocumentSnapshot company = co_await deps_.database->doc(QStringLiteral("empresas/") + companyId).get();
    if (!company.exists())
        co_return std::nullopt;
    co_return company.data();
}

// The checked way to a finished message without sending it. An empty pointer means that there is
// nothing to send and *nothing holds the reason; that argument must point to an outcome that lives
// until the task ends.
QCoro::Task<std::shared_ptr<PreparedCompanyReport>> EmailService::prepareCompanyReport(QString companyId,
                                                                                       PayrollPeriod period,
                                                                                       Progress progress,
                                                                                       ReportSendOutcome* nothing)
{
    co_await requireCompanyReportRights(companyId);
    const std::optional<QVariantMap> company = co_await companyDocument(companyId);
    if (!company) {
        *nothing =
            ReportSendOutcome::nothing(QStringLiteral("company-not-found"), &AppTexts::motivoEmpresaNoEncontrada);
        co_return std::shared_ptr<PreparedCompanyReport>();
    }
    co_return co_await prepare(companyId, period, *company, std::move(progress), nothing);
}

// Works in a fixed order: settings and logos, workers and records, figures, photos, worker PDFs,
// summary and HTML, message. Rows whose PDF failed have to be known before the summary is drawn,
// which is why it comes late. An empty pointer comes with a reason in *nothing; a malformed
// address, or failures that leave no report at all, throw.
QCoro::Task<std::shared_ptr<PreparedCompanyReport>> EmailService::prepare(QString companyId, PayrollPeriod period,
                                                                          QVariantMap company, Progress progress,
                                                                          ReportSendOutcome* nothing)
{
    const QString recipient = stored::text(company, QStringLiteral("emailAdmin")).trimmed();
    const QString lang = languageOf(company);
    // No address is an ordinary state and gives a reason; an address that is there but malformed,
    // below, is an error. Both are settled before a folder is made or a worker read.
    if (recipient.isEmpty()) {
        qCInfo(lcEmailService).noquote() << "Empresa sin email de administrador: " + companyId;
        *nothing = ReportSendOutcome::nothing(QStringLiteral("no-admin-email"), &AppTexts::motivoSinEmailAdministrador);
        co_return std::shared_ptr<PreparedCompanyReport>();
    }
    if (!platform::mime::isValidAddress(recipient))
        throw AppException(&AppTexts::emailAdministradorNoValido, QStringLiteral("invalid-argument"));
    const QString companyName = textOr(company, "nombre", QStringLiteral("Empresa"));
    const QString adminName = textOr(company, "nombreAdmin", QStringLiteral("Administrador"));
    const QString colorHex = textOr(company, "colorHex", ReportFormat::kDefaultColorHex);
    const QColor brand = ReportFormat::_hexToPdfColor(colorHex);

    auto report = std::make_shared<PreparedCompanyReport>();
    report->settings = co_await deps_.mailSettings();
    // Owned by the report from here on, so an early return or an exception removes the folder
    // along with what was written in it.
    report->dir = sendFolder();
    // The fonts' first registration and the product logo's first drawing
    // take tens of milliseconds: off the UI thread, like the documents.
    std::function<QImage()> assets = [] {
        reportpdf::ensureFonts();
        return ReportImageLoader::_cargarImagenAsset();
    };
    const QImage productLogo = co_await async::runOffThread<QImage>(std::move(assets));
    const QImage companyLogo = co_await deps_.loadImage(stored::text(company, QStringLiteral("logoLightUrl")));

    cloud::QuerySnapshot workers = co_await deps_.database->collection(_getTrabajadoresPath(companyId))
                                       .whereEqualTo(QStringLiteral("activo"), true)
                                       .get();
    // Asked before the period's records are read, which would be wasted with nobody to report on.
    if (workers.empty()) {
        qCInfo(lcEmailService).noquote() << "No hay trabajadores activos en " + companyName;
        *nothing =
            ReportSendOutcome::nothing(QStringLiteral("no-active-workers"), &AppTexts::motivoSinTrabajadoresActivos);
        co_return std::shared_ptr<PreparedCompanyReport>();
    }

    // One read of the period's records for the whole company, shared out by worker.
    cloud::QuerySnapshot records =
        co_await deps_.database->collection(QStringLiteral("empresas/") + companyId + QStringLiteral("/registros"))
            .where(QStringLiteral("fecha"), QStringLiteral(">="), PayrollCycleService::dateKey(period.startDate))
            .where(QStringLiteral("fecha"), QStringLiteral("<="), PayrollCycleService::dateKey(period.endDate))
            .get();
    // Every worker's figures, computed off the UI thread: a thousand
    // workers' months would otherwise hold the screens for a while.
    QList<cloud::DocumentSnapshot> workerDocs = workers.docs();
    QList<cloud::DocumentSnapshot> recordDocs = records.docs();
    // The e-mails of the linked accounts: earlier clocks wrote records under them.
    QStringList cuentas;
    for (const cloud::DocumentSnapshot& worker : workerDocs)
        if (const auto cuenta = WorkerKeysService::cuentaVinculada(worker.data()))
            cuentas.append(*cuenta);
    // One lookup for all the linked accounts together, instead of one for each worker inside the
    // calculation.
    WorkerKeysService resolver(deps_.database);
    const QHash<QString, QString> emails = co_await resolver.emailsDeCuentas(cuentas);
    std::function<QList<WorkerCalculation>()> calculate = [workerDocs, recordDocs, companyId, period, emails] {
        // Positions of the records by the owner they name, built in one pass so that each worker
        // picks out his own without going through the whole company's. A record whose workerUid is
        // not text belongs to nobody and is left out.
        QHash<QString, QList<int>> byOwner;
        for (int i = 0; i < recordDocs.size(); ++i) {
            const QVariant owner = recordDocs[i].data().value(QStringLiteral("workerUid"));
            if (owner.typeId() == QMetaType::QString)
                byOwner[owner.toString()].append(i);
        }
        QList<WorkerCalculation> out;
        out.reserve(workerDocs.size());
        for (const cloud::DocumentSnapshot& worker : workerDocs) {
            WorkerCalculation c;
            // Inside the loop, so a worker whose data cannot be calculated leaves an error in his
            // own entry and the others are still worked out.
            try {
                QVariantMap data = worker.data();
                // worker.data() holds the document's fields; the id is added so that what follows
                // finds it in the same map.
                data.insert(QStringLiteral("id"), worker.id());
                c.name = textOr(data, "nombre", QStringLiteral("Trabajador"));
                const auto cuenta = WorkerKeysService::cuentaVinculada(data);
                const QStringList keys = WorkerKeysService::deDocumento(
                    worker.id(), data,
                    cuenta && emails.contains(*cuenta) ? std::optional(emails.value(*cuenta)) : std::nullopt);
                QList<cloud::DocumentSnapshot> own;
                // Each record sits under one owner, so it could come up twice only if keys named
                // the same id twice. Keys a, b, a would otherwise count the hours of a double.
                QSet<int> seen;
                for (const QString& key : keys)
                    for (int index : byOwner.value(key))
                        if (!seen.contains(index)) {
                            seen.insert(index);
                            own.append(recordDocs[index]);
                        }
                c.result = MonthlyReportCalculationService::calculateFromRecords(companyId, period, data, keys, own);
                c.diasTrabajados = c.result->diasTrabajados();
            } catch (...) {
                c.error = emailErrorText(std::current_exception());
            }
            // Added for failed workers too, so out has one entry per worker document, in the same
            // order.
            out.append(std::move(c));
        }
        return out;
    };
    QList<WorkerCalculation> calculated = co_await async::runOffThread<QList<WorkerCalculation>>(std::move(calculate));

    const PayrollPeriod docPeriod = period;
    // A period is named after the month it ends in: 26 February to 25 March is drawn as March, and
    // a cycle over New Year takes the new year.
    const int month = period.endDate.month(), year = period.endDate.year();
    const QString fileLabel = PayrollCycleService::periodFileLabel(period);
    // The workers' photos first, a few at a time through the image loader
    // and within one time limit for them all: a slow photo host must not
    // hold the send past its run's hold. A photo that has not come by then
    // is left out of its document. The documents' inputs for a thousand
    // workers are then put together off the UI thread.
    auto photoLoad = std::make_shared<PhotoLoad>();
    // Workers may share a picture; each address is loaded once and looked up by address later.
    // Workers without worked days get no PDF, so their photos are not asked for.
    QSet<QString> asked;
    for (const WorkerCalculation& calc : std::as_const(calculated)) {
        if (!calc.result || calc.diasTrabajados <= 0 || !calc.result->fotoUrl)
            continue;
        const QString url = *calc.result->fotoUrl;
        if (url.isEmpty() || asked.contains(url))
            continue;
        asked.insert(url);
        photoLoad->urls.append(url);
    }
    QHash<QString, QImage> photos;
    if (!photoLoad->urls.isEmpty()) {
        const std::chrono::milliseconds photoLimit =
            deps_.photoTimeLimit.count() > 0 ? deps_.photoTimeLimit : kPhotoTimeLimit;
        QCoro::Task<> loading = loadPhotos(deps_.loadImage, photoLoad);
        // The answer is not used: in time or not, the photos that have arrived are the ones taken.
        co_await async::waitAtMost(std::move(loading), photoLimit);
        // Set before the copy, so a loader that wakes later adds nothing and the documents are
        // made from a fixed set.
        photoLoad->stopped = true;
        photos = photoLoad->photos;
    }
    struct Plan {
        QList<CompanySummaryRow> rows;
        // For each job, the position of its row. With A at 10 days, B at 0 and C at 5, rows are A,
        // B, C, jobs are A, C and rowOfJob is 0, 2; a failed PDF uses it to find the row to drop.
        QList<int> rowOfJob;
        QList<WorkerJob> jobs;
        int failed = 0;
    };
    const QString dirPath = report->dir->path();
    const QString mapsSearchHost = report->settings.mapsSearchHost;
    std::function<Plan()> planWork = [calculated, photos, dirPath, mapsSearchHost, month, year, colorHex, companyName,
                                      lang, productLogo, companyLogo] {
        Plan out;
        for (const WorkerCalculation& calc : calculated) {
            const QString name = calc.name;
            try {
                // Puts the failure stored by the calculation on the same path as one raised here,
                // so both are counted and logged in the one catch.
                if (!calc.result)
                    throw std::runtime_error(calc.error.toStdString());
                const WorkerMonthlyReportResult& result = *calc.result;
                const CompanySummaryRow row{name,
                                            result.categoria,
                                            calc.diasTrabajados,
                                            result.totalHorasTrabajadas,
                                            result.totalHorasReales,
                                            result.fueraZona};
                // No days, no PDF; the worker still gets his row in the summary.
                if (row.dias > 0) {
                    WorkerJob job;
                    job.name = name;
                    // Numbered by job, padded to five digits: w00000.pdf, w00001.pdf. Two workers
                    // with the same name, or a name with a slash in it, thus cannot clash on disk.
                    job.path = dirPath + QStringLiteral("/w%1.pdf").arg(out.jobs.size(), 5, 10, QLatin1Char('0'));
                    WorkerReportPdf::Inputs& in = job.inputs;
                    in.year = year;
                    in.month = month;
                    in.diasTrabajados = row.dias;
                    in.colorHex = colorHex;
                    in.empresaNombre = companyName;
                    if (result.fotoUrl)
                        in.photo = photos.value(*result.fotoUrl);
                    in.totalFacturadas = result.totalHorasTrabajadas;
                    in.totalReales = result.totalHorasReales;
                    in.fueraZona = result.fueraZona;
                    in.idioma = lang;
                    in.productLogo = productLogo;
                    in.companyLogo = companyLogo;
                    in.registros = result.registros;
                    in.categoria = result.categoria;
                    in.workerNombre = name;
                    in.mapsSearchHost = mapsSearchHost;
                    // Taken before the row is appended, when the size of rows is exactly the
                    // position the row is about to get.
                    out.rowOfJob.append(int(out.rows.size()));
                    out.jobs.append(std::move(job));
                }
                out.rows.append(row);
            } catch (...) {
                ++out.failed;
                qCWarning(lcEmailService).noquote()
                    << "Error generando PDF para " + name + ": " + emailErrorText(std::current_exception());
            }
        }
        return out;
    };
    Plan planned = co_await async::runOffThread<Plan>(std::move(planWork));
    QList<CompanySummaryRow> rows = std::move(planned.rows);
    const QList<int> rowOfJob = std::move(planned.rowOfJob);
    QList<WorkerJob> jobs = std::move(planned.jobs);
    int failed = planned.failed;

    // Worker PDFs, drawn and written off the UI thread on every core. Each
    // document has its own device and painter; the same threads draw the
    // whole company (their font caches stay warm) and take the next worker
    // as soon as one is done. Progress reaches the caller on this thread.
    auto shared = std::make_shared<const QList<WorkerJob>>(std::move(jobs));
    const int total = int(shared->size());
    // Lives in this coroutine's frame and belongs to its thread. Queued calls bound to it run on
    // that thread, and those still waiting when it is destroyed are dropped.
    QObject progressContext;
    // Stays empty when the caller wants no progress; the drawing threads test it before each call.
    std::function<void(int)> reportDone;
    if (progress)
        reportDone = [context = &progressContext, progress, total](int done) {
            QMetaObject::invokeMethod(
                context, [progress, done, total] { progress(done, total); }, Qt::QueuedConnection);
        };
    // Returns one text per job in job order, empty for a PDF that was made. With no jobs it starts
    // no helper and returns an empty list.
    std::function<QList<QString>()> work = [shared, reportDone] {
        const QList<WorkerJob>& all = *shared;
        std::vector<QString> out(size_t(all.size()));
        // next is the first job no thread has taken; done counts the finished ones, failed or not,
        // so progress reaches the total even when some PDFs fail.
        std::atomic<int> next{0}, done{0};
        // Keeps progress to about fifty calls: with 1000 jobs one every 20, with 30 one for each.
        const int step = std::max(1, int(all.size()) / 50);
        // Each thread draws a few workers' documents at a time, together: the
        // fonts and the logos are embedded once for them all.
        const int threads = std::clamp(QThread::idealThreadCount(), 1, std::max(1, int(all.size())));
        // About four turns per thread, so that a slow document does not leave the other threads
        // idle, but at most 25 documents at once. On 8 threads 1000 jobs give 31, cut to 25; 100
        // give 3; 10 give 0, raised to 1.
        const int chunk = std::clamp(int(all.size()) / (threads * 4), 1, 25);
        const auto draw = [&] {
            yieldToScreens();
            const reportpdf::ShapingScope shaping;
            // fetch_add returns the old value and moves it on in one step, so no two threads get
            // the same range. Near the end several threads may push next past the last job; each
            // sees that and stops.
            for (int first = next.fetch_add(chunk); first < all.size(); first = next.fetch_add(chunk)) {
                const int last = std::min<int>(int(all.size()), first + chunk);
                QList<WorkerReportPdf::Inputs> inputs;
                for (int i = first; i < last; ++i)
                    inputs.append(all[i].inputs);
                QList<QByteArray> documents;
                try {
                    documents = WorkerReportPdf::renderAll(inputs);
                } catch (...) {
                    // Drawn one by one: one worker's failure is his alone.
                }
                for (int i = first; i < last; ++i) {
                    try {
                        // When renderAll threw, documents is empty and every job of the group is
                        // drawn singly here; if it returned fewer documents than inputs, only the
                        // rest are.
                        const QByteArray pdf = i - first < documents.size() ? documents[i - first]
                                                                            : WorkerReportPdf::render(all[i].inputs);
                        if (!writeFile(all[i].path, pdf))
                            throw std::runtime_error("no se pudo escribir el PDF");
                    } catch (...) {
                        // Each index belongs to one thread, so the slots need no lock. The vector
                        // was made at full size beforehand and must not grow while the threads
                        // run.
                        out[size_t(i)] = emailErrorText(std::current_exception());
                    }
                    // The atomic increment gives each n to a single thread, so the call for the
                    // last document is made exactly once.
                    const int n = ++done;
                    if (reportDone && (n % step == 0 || n == all.size()))
                        reportDone(n);
                }
            }
        };
        // The calling thread draws too: for 8 threads 7 helpers are started.
        const int helpers = threads - 1;
        std::vector<std::thread> pool;
        pool.reserve(size_t(helpers));
        for (int t = 0; t < helpers; ++t)
            pool.emplace_back(draw);
        draw();
        // draw refers to locals of this function, so the helpers must have ended before it
        // returns.
        for (std::thread& t : pool)
            t.join();
        return QList<QString>(out.begin(), out.end());
    };
    const QList<QString> errors = co_await async::runOffThread<QList<QString>>(std::move(work));
    // The list was moved into shared above. This takes it back without copying the elements, as
    // long as nobody writes to it.
    jobs = *shared;
    QList<bool> made(jobs.size(), false);
    for (int i = 0; i < errors.size(); ++i)
        made[i] = errors[i].isEmpty();

    QList<platform::MailAttachment> pdfs;
    QSet<int> droppedRows;
    for (int i = 0; i < jobs.size(); ++i) {
        // Read through a const view: the list is shared with the drawing
        // work, and a write access would copy a thousand documents' inputs.
        const WorkerJob& job = std::as_const(jobs)[i];
        // A worker without his PDF loses his summary row as well, so the summary and the HTML list
        // those whose report is attached and those without worked days.
        if (!made[i]) {
            ++failed;
            droppedRows.insert(rowOfJob[i]);
            qCWarning(lcEmailService).noquote() << "Error generando PDF para " + job.name + ": " + errors[i];
            continue;
        }
        platform::MailAttachment a;
        a.filePath = job.path;
        // The name the recipient sees, with the worker and the period in it; the file on disk
        // keeps its number.
        a.fileName = QStringLiteral("Kalvento_") + job.name + QLatin1Char('_') + fileLabel + QStringLiteral(".pdf");
        a.contentType = QStringLiteral("application/pdf");
        pdfs.append(a);
    }
    QList<CompanySummaryRow> summaryRows;
    for (int i = 0; i < rows.size(); ++i)
        if (!droppedRows.contains(i))
            summaryRows.append(rows[i]);

    // No PDF has three meanings. Jobs that all failed, or calculations that left no row at all,
    // are errors and throw. Otherwise there was nobody with worked days to draw: three workers
    // with 0 days end here with a reason, not an exception.
    if (pdfs.isEmpty()) {
        if (failed > 0 && failed >= int(jobs.size()) && !jobs.isEmpty())
            throw AppException(&AppTexts::ningunReporteGenerado);
        if (failed > 0 && jobs.isEmpty() && rows.isEmpty())
            throw AppException(&AppTexts::ningunReporteCalculado);
        qCInfo(lcEmailService).noquote() << "No hay PDFs válidos para adjuntar en " + companyName;
        *nothing = ReportSendOutcome::nothing(QStringLiteral("no-worked-days"), &AppTexts::motivoSinHorasEnPeriodo);
        co_return std::shared_ptr<PreparedCompanyReport>();
    }

    // The summary PDF, the message's HTML and its inline logo are made off
    // the UI thread: a thousand rows of each keep a screen from drawing for
    // longer than a frame.
    struct Closing {
        bool summaryWritten = false;
        QString summaryError;
        QString html;
        std::optional<platform::MailAttachment> logo;
    };
    const QString summaryPath = report->dir->filePath(QStringLiteral("summary.pdf"));
    const QString logoPath = report->dir->filePath(QStringLiteral("logo.png"));
    const platform::SmtpSettings settings = report->settings;
    // Copies everything it uses, since it runs on another thread. A failing summary is noted and
    // the mail goes without it; the HTML is made outside the try, so its failure ends the whole
    // preparation.
    std::function<Closing()> closingWork = [=] {
        Closing out;
        try {
            out.summaryWritten =
                writeFile(summaryPath, CompanySummaryPdf::_generarPDFResumen(companyName, month, year, summaryRows,
                                                                             brand, productLogo, companyLogo, lang));
            if (!out.summaryWritten)
                out.summaryError = QStringLiteral("no se pudo escribir el resumen");
        } catch (...) {
            out.summaryError = emailErrorText(std::current_exception());
        }
        out.html = ReportEmailBodies::_generarHTMLResumen(companyName, month, year, summaryRows, adminName, colorHex,
                                                          lang, settings.inlineLogoContentId);
        out.logo = inlineLogo(logoPath, settings);
        return out;
    };
    const Closing closing = co_await async::runOffThread<Closing>(std::move(closingWork));
    std::optional<platform::MailAttachment> summary;
    if (closing.summaryWritten) {
        platform::MailAttachment a;
        a.filePath = summaryPath;
        a.fileName = QStringLiteral("Resumen_") + companyName + QLatin1Char('_') + fileLabel + QStringLiteral(".pdf");
        a.contentType = QStringLiteral("application/pdf");
        summary = a;
    } else {
        qCWarning(lcEmailService).noquote() << "Error generando PDF resumen de empresa: " + closing.summaryError;
    }

    platform::MailMessage& m = report->message;
    m.from = {report->settings.senderAddress(), QStringLiteral("Kalvento")};
    m.to = {recipient, QString()};
    m.subject =
        (ReportFormat::spanish(lang) ? QStringLiteral("📊 Reporte mensual ") : QStringLiteral("📊 Monthly report "))
        + companyName + QStringLiteral(" - ") + PayrollCycleService::periodLabel(docPeriod);
    m.html = closing.html;
    // Attached in reading order: the summary, the workers' PDFs as they were listed, then the
    // inline logo.
    if (summary)
        m.attachments.append(*summary);
    m.attachments.append(pdfs);
    if (closing.logo)
        m.attachments.append(*closing.logo);
    // Counts the documents, not the logo: 12 workers and a summary give 13. A summary that failed
    // lowers this number but is not added to workersFailed.
    report->pdfCount = int(pdfs.size()) + (summary ? 1 : 0);
    report->workersFailed = failed;
    // The period's records, the workers' figures and the documents' inputs
    // are freed off the UI thread too: tens of thousands of documents. The
    // copies of the answers' lists go first, so that each answer owns its
    // documents again and lets go of them as any last holder does. Nothing
    // waits for the frees: the message is ready.
    workerDocs = {};
    recordDocs = {};
    workers = {};
    records = {};
    struct Leftovers {
        QList<WorkerCalculation> calculated;
        QList<WorkerJob> jobs;
        std::shared_ptr<const QList<WorkerJob>> shared;
        QList<CompanySummaryRow> rows, summaryRows;
    };
    // Everything is moved into one optional behind a shared pointer. The work resets that
    // optional, so the contents are freed on its thread and not where the last copy of the closure
    // happens to end.
    auto leftovers = std::make_shared<std::optional<Leftovers>>(
        Leftovers{std::move(calculated), std::move(jobs), shared, std::move(rows), std::move(summaryRows)});
    // Leaves the reference inside leftovers as the one to go last; kept here, it would free the
    // job list when this coroutine ends.
    shared.reset();
    std::function<void()> release = [leftovers] { leftovers->reset(); };
    async::reportingFailures(async::runOffThread<void>(std::move(release)));
    co_return report;
}

QCoro::Task<ReportSendOutcome> EmailService::_enviarReporteEmpresaPorPeriodo(QString companyId, PayrollPeriod period,
                                                                             Progress progress)
{
    co_await requireCompanyReportRights(companyId);
    co_return co_await sendCompanyReport(companyId, period, std::move(progress));
}

// The common end of all company sends. It checks no rights, so each caller has to do it first. A
// company with nothing to send returns its reason; a failure is logged after the cleanup and
// passed on as it was thrown.
QCoro::Task<ReportSendOutcome> EmailService::sendCompanyReport(QString companyId, PayrollPeriod period,
                                                               Progress progress)
{
    qCInfo(lcEmailService).noquote() << "Enviando reporte para empresa: " + companyId;
    // C++ allows no co_await inside a catch handler. The exception is kept here so that the
    // release, which has to be awaited, can run after the handler and before the rethrow.
    std::exception_ptr failure;
    // Declared outside the try so that the failure path still reaches it. It is empty when prepare
    // itself failed or when the report was already moved into its release.
    std::shared_ptr<PreparedCompanyReport> report;
    try {
        // The recipient, name and logo come from the stored company, read
        // after the rights check, never from the caller.
        const std::optional<QVariantMap> companyData = co_await companyDocument(companyId);
        if (!companyData) {
            qCInfo(lcEmailService).noquote() << "Empresa no encontrada: " + companyId;
            co_return ReportSendOutcome::nothing(QStringLiteral("company-not-found"),
                                                 &AppTexts::motivoEmpresaNoEncontrada);
        }
        ReportSendOutcome nothing;
        report = co_await prepare(companyId, period, *companyData, progress, &nothing);
        if (!report)
            co_return nothing;

        const QString sendReport = co_await sendMessage(report->message, report->settings);
        qCInfo(lcEmailService).noquote() << QStringLiteral("Email enviado a %1 con %2 PDFs | SMTP: %3")
                                                .arg(maskedAddress(report->message.to.address))
                                                .arg(report->pdfCount)
                                                .arg(sendReport);
        // Copied out first, as the next line gives the report away.
        const ReportSendOutcome outcome = ReportSendOutcome::sent(report->pdfCount, report->workersFailed);
        co_await releaseReport(std::move(report));
        co_return outcome;
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed send lets go of its folder and message off the UI thread too.
    if (report)
        co_await releaseReport(std::move(report));
    qCWarning(lcEmailService).noquote() << "Error enviando reporte de empresa " + companyId + ": "
                                               + emailErrorText(failure);
    std::rethrow_exception(failure);
}

// Builds one worker's PDF with the figures that go beside it, and sends nothing. A given period
// wins over anio and mes; with none of the three it covers the company's current cycle.
QCoro::Task<IndividualReportAttachment> EmailService::generarAdjuntoReporteIndividual(
    QString companyId, QString lang, QString workerId, std::optional<int> anio, std::optional<int> mes,
    std::optional<PayrollPeriod> period)
{
    co_await requireWorkerReportRights(companyId, workerId);
    reportpdf::ensureFonts();
    const cloud::DocumentSnapshot company = co_await deps_.database->doc(QStringLiteral("empresas/") + companyId).get();
    if (!company.exists())
        throw AppException(&AppTexts::empresaNoEncontrada, QStringLiteral("not-found"));
    const QVariantMap companyData = company.data();
    const QString companyName = textOr(companyData, "nombre", QStringLiteral("Empresa"));
    const QString colorHex = textOr(companyData, "colorHex", ReportFormat::kDefaultColorHex);
    const QImage companyLogo = co_await deps_.loadImage(stored::text(companyData, QStringLiteral("logoLightUrl")));

    cloud::DocumentSnapshot worker =
        co_await deps_.database->doc(_getTrabajadoresPath(companyId) + QLatin1Char('/') + workerId).get();
    // The id may be an account uid, which names no worker document. After this lookup the code
    // uses worker.id(), not the argument, so both ways lead to the same records.
    if (!worker.exists()) {
        const cloud::QuerySnapshot byUid = co_await deps_.database->collection(_getTrabajadoresPath(companyId))
                                               .whereEqualTo(QStringLiteral("uid"), workerId)
                                               .limit(1)
                                               .get();
        if (byUid.empty())
            throw AppException(&AppTexts::trabajadorNoEncontrado, QStringLiteral("not-found"));
        worker = byUid.docs().first();
    }
    QVariantMap workerData = worker.data();
    workerData.insert(QStringLiteral("id"), worker.id());
    const QString workerName = textOr(workerData, "nombre", QStringLiteral("Trabajador"));
    const PayrollPeriod p = period ? *period : _resolveLegacyPeriod(anio, mes, companyData);
    // Uses the worker's own reading of the records here, not the one read for the whole company
    // that prepare shares out.
    const WorkerMonthlyReportResult result = co_await calculation_.calculateWorkerReport(
        companyData, companyId, p, worker.id(), stored::optText(workerData, QStringLiteral("uid")), workerData);

    const platform::SmtpSettings settings = co_await deps_.mailSettings();
    WorkerReportPdf::Inputs in;
    in.year = p.endDate.year();
    in.month = p.endDate.month();
    in.diasTrabajados = result.diasTrabajados();
    in.colorHex = colorHex;
    in.empresaNombre = companyName;
    if (result.fotoUrl && !result.fotoUrl->isEmpty())
        in.photo = co_await deps_.loadImage(*result.fotoUrl);
    in.totalFacturadas = result.totalHorasTrabajadas;
    in.totalReales = result.totalHorasReales;
    in.fueraZona = result.fueraZona;
    in.idioma = lang;
    in.productLogo = ReportImageLoader::_cargarImagenAsset();
    in.companyLogo = companyLogo;
    in.registros = result.registros;
    in.categoria = stored::text(workerData, QStringLiteral("categoria"));
    in.workerNombre = workerName;
    in.mapsSearchHost = settings.mapsSearchHost;

    IndividualReportAttachment a;
    // Holds a copy of the inputs, images and records included, so the drawing shares no local with
    // this coroutine.
    std::function<QByteArray()> render = [in] { return WorkerReportPdf::render(in); };
    a.bytes = co_await async::runOffThread<QByteArray>(std::move(render));
    a.adminNombre = textOr(companyData, "nombreAdmin", QStringLiteral("Administrador"));
    // The figures handed back are the ones just drawn, so a message written from them agrees with
    // the PDF.
    a.diasTrabajados = in.diasTrabajados;
    a.empresaColorHex = colorHex;
    a.empresaNombre = companyName;
    a.fileName = QStringLiteral("Kalvento_") + workerName + QLatin1Char('_') + PayrollCycleService::periodFileLabel(p)
                 + QStringLiteral(".pdf");
    a.fueraZona = result.fueraZona;
    a.idioma = lang;
    a.totalFacturadas = result.totalHorasTrabajadas;
    a.totalReales = result.totalHorasReales;
    a.workerNombre = workerName;
    co_return a;
}

// Mails one worker's report to the company's administrator and returns that address. With a
// period, year and month choose no records but still go into the message's HTML, so a caller
// should pass the ones that match it.
QCoro::Task<QString> EmailService::enviarReporteIndividual(int year, QString companyId, QString lang, int month,
                                                           QString workerId, std::optional<PayrollPeriod> period)
{
    qCInfo(lcEmailService).noquote() << "Enviando reporte individual para trabajador: " + workerId;
    try {
        // Rights first: the company's address is not read for someone who
        // may not send this report.
        co_await requireWorkerReportRights(companyId, workerId);
        const cloud::DocumentSnapshot company =
            co_await deps_.database->doc(QStringLiteral("empresas/") + companyId).get();
        if (!company.exists())
            throw AppException(&AppTexts::empresaNoEncontrada, QStringLiteral("not-found"));
        const QString recipient = stored::text(company.data(), QStringLiteral("emailAdmin")).trimmed();
        if (recipient.isEmpty())
            throw AppException(&AppTexts::empresaSinEmailAdministrador, QStringLiteral("failed-precondition"));
        if (!platform::mime::isValidAddress(recipient))
            throw AppException(&AppTexts::emailAdministradorNoValido, QStringLiteral("invalid-argument"));
        // The task is named: GCC 12 destroys a temporary task chosen by ?:
        // inside co_await twice when it ends with an exception.
        const std::optional<int> anio = period ? std::nullopt : std::optional<int>(year);
        // Both are left empty when a period is given, so the period alone decides what is covered.
        const std::optional<int> mes = period ? std::nullopt : std::optional<int>(month);
        QCoro::Task<IndividualReportAttachment> attachment =
            generarAdjuntoReporteIndividual(companyId, lang, workerId, anio, mes, period);
        const IndividualReportAttachment a = co_await std::move(attachment);
        const platform::SmtpSettings settings = co_await deps_.mailSettings();
        // Held until this function ends, after the send was awaited: the message names the PDF and
        // the logo by their paths in here.
        const std::unique_ptr<QTemporaryDir> dir = sendFolder();
        const QString path = dir->filePath(QStringLiteral("report.pdf"));
        if (!writeFile(path, a.bytes))
            throw AppException(&AppTexts::pdfNoGenerado);

        platform::MailMessage m;
        m.from = {settings.senderAddress(), QStringLiteral("Kalvento")};
        m.to = {recipient, QString()};
        // The subject names the period by its own label when one was given, and by month and year
        // otherwise.
        const QString covered =
            period ? PayrollCycleService::periodLabel(*period)
                   : ReportFormat::_nombreMes(month, a.idioma) + QLatin1Char(' ') + QString::number(year);
        m.subject = (ReportFormat::spanish(a.idioma) ? QStringLiteral("📊 Reporte mensual - ")
                                                     : QStringLiteral("📊 Monthly report - "))
                    + a.workerNombre + QStringLiteral(" - ") + covered;
        m.html = ReportEmailBodies::_generarHTMLIndividual(a.workerNombre, a.empresaNombre, month, year,
                                                           a.diasTrabajados, a.totalReales, a.fueraZona, a.adminNombre,
                                                           a.empresaColorHex, a.idioma, settings.inlineLogoContentId);
        platform::MailAttachment pdf;
        pdf.filePath = path;
        pdf.fileName = a.fileName;
        pdf.contentType = QStringLiteral("application/pdf");
        m.attachments.append(pdf);
        // Made here on the calling thread; when it cannot be made the message goes without it.
        if (auto logo = inlineLogo(dir->filePath(QStringLiteral("logo.png")), settings))
            m.attachments.append(*logo);

        const QString report = co_await sendMessage(m, settings);
        qCInfo(lcEmailService).noquote() << "Email individual enviado a " + maskedAddress(m.to.address)
                                                + " | SMTP: " + report;
        co_return recipient;
    } catch (...) {
        qCWarning(lcEmailService).noquote()
            << "Error enviando reporte individual: " + emailErrorText(std::current_exception());
        // Rethrows the same exception, so the caller still sees its type and message; the handler
        // only adds the log line.
        throw;
    }
}
