/*
 * Holds the state behind a worker's clock screen and drives it with coroutines. bootstrap loads
 * preferences, company, worker and any open shift, then starts the location loop and stores the
 * session. A tap goes through pulsarIniciar or pulsarFinalizar to a position, a zone check with
 * questions to the worker, and the controller's write. While a shift is open, one timer updates
 * the elapsed time, another sends reminders, and a store listener notices a shift closed
 * elsewhere. The object can be destroyed during a wait, so methods that go on using members hold a
 * QPointer to themselves and test it first.
 */
#include "session/home_screen_state.h"

#include "async/report_failures.h"
#include "errors/app_exception.h"
#include "logging/log_channels.h"
#include "platform/clock/clock.h"
#include "platform/connectivity/connectivity.h"
#include "platform/notifications/local_notifications.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/store/listener_registration.h"
#include "platform/store/store_error.h"
#include "services/firestore_sync_service.h"
#include "services/location/device_position_service.h"
#include "services/location_service.h"
#include "services/worker_login_service.h"
#include "session/auth_provider.h"
#include "texts/app_texts.h"
#include "utils/store_failure_text.h"
#include "platform/async/timer_wait.h"

#include <QPointer>

namespace {

platform::PreferencesStore* homePrefs()
{
    return platform::ServiceLocator::find<platform::PreferencesStore>();
}

// A failure as the log reads it.
QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// The kind of a failure, for the screen to word it in the user's language.
// What a clock event's toast adds to its time.
QString marcasDelFichaje(bool sinUbicacion, bool pendiente)
{
    // An event with neither mark gives an empty string; one with both gives the two marks
    // separated by one space, position first and connection second.
    QStringList marcas;
    if (sinUbicacion)
        marcas << HomeScreenState::kSinUbicacion;
    if (pendiente)
        marcas << HomeScreenState::kSinConexion;
    return marcas.join(QLatin1Char(' '));
}

// Only these two failure types carry a code; others give an empty one, and the toast then has just
// the worded text from shownError.
QString errorCode(const std::exception& e)
{
    if (const auto* app = dynamic_cast<const AppException*>(&e))
        return app->code();
    if (const auto* store = dynamic_cast<const cloud::StoreError*>(&e))
        return store->code();
    return {};
}

}  // namespace

// Only wires timers and signals and loads nothing; bootstrap has to be called for that. A null
// controller is replaced by a new one, so later code uses controller_ without a test.
HomeScreenState::HomeScreenState(WorkerId worker, QString workerName, std::optional<CompanyId> empresa,
                                 std::shared_ptr<HomeScreenController> controller, QObject* parent)
    : QObject(parent),
      worker_(std::move(worker)),
      workerName_(std::move(workerName)),
      empresa_(std::move(empresa)),
      controller_(controller ? std::move(controller) : std::make_shared<HomeScreenController>())
{
    contadorTimer_.setInterval(1000);
    connect(&contadorTimer_, &QTimer::timeout, this, &HomeScreenState::tick);
    connect(&notificacionTimer_, &QTimer::timeout, this, &HomeScreenState::mostrarRecordatorio);
    // One shot, because actualizarUbicacion decides after each attempt whether another should
    // follow and how soon.
    ubicacionTimer_.setSingleShot(true);
    pausaToques_.setSingleShot(true);
    pausaToques_.setInterval(kPausaTrasFichajeMs);
    connect(&ubicacionTimer_, &QTimer::timeout, this, [this] { async::reportingFailures(actualizarUbicacion()); });
    if (auto* connectivity = platform::ServiceLocator::find<platform::Connectivity>()) {
        connectivityConnection_ = connect(connectivity, &platform::Connectivity::connectivityChanged, this,
                                          [this](const QList<platform::ConnectionKind>& kinds) {
                                              if (!platform::Connectivity::hasRealConnection(kinds))
                                                  return;
                                              auto c = controller_;
                                              // The controller is passed as a parameter because a
                                              // coroutine copies its parameters into its frame,
                                              // whereas a lambda's captures would die with this
                                              // temporary lambda at the first suspension. The
                                              // flush can therefore finish even after the screen
                                              // has gone.
                                              async::reportingFailures([](auto ctl) -> QCoro::Task<> {
                                                  try {
                                                      co_await ctl->flushPendingSync();
                                                  } catch (const std::exception& e) {
                                                      qCWarning(lcHomeScreen) << "flush:" << e.what();
                                                  }
                                              }(c));
                                          });
    }
}

// No coroutine is awaited here: those still waiting find their QPointer empty when they resume.
// The listener is removed by hand so that it stops reporting to a screen that no longer exists.
HomeScreenState::~HomeScreenState()
{
    salido_ = true;
    dejarDeVigilar();
    if (auto* n = platform::ServiceLocator::find<platform::LocalNotifications>())
        async::reportingFailures(n->cancelAll());
}

QCoro::Task<> HomeScreenState::bootstrap()
{
    QPointer<HomeScreenState> self(this);
    co_await cargarPreferencias();
    if (!self)
        co_return;
    co_await cargarDatosIniciales();
    // salido_ means loading already ended in an automatic exit, so the session that was just
    // cleared must not be saved again.
    if (!self || salido_)
        co_return;
    auto c = controller_;
    async::reportingFailures([](auto ctl) -> QCoro::Task<> {
        try {
            co_await ctl->flushPendingSync();
        } catch (const std::exception& e) {
            qCWarning(lcHomeScreen) << "flush:" << e.what();
        }
    }(c));
    async::reportingFailures(actualizarUbicacion());
    co_await guardarSesionActual();
}

QCoro::Task<> HomeScreenState::cargarPreferencias()
{
    if (auto* p = homePrefs()) {
        intervalo_ = int(p->getInt(QStringLiteral("notificacion_intervalo")).value_or(60));
        objetivo_ = int(p->getInt(QStringLiteral("objetivo_mensual")).value_or(160));
    }
    co_return;
}

// Settles the company first, since each later read needs it: the one given, else the last used on
// this device, else a search by worker. Then it checks access, reads company and worker, and only
// after that the open shift, the hours and the zone. Without any company it stops with a log line;
// a refused or missing company ends worker mode.
QCoro::Task<> HomeScreenState::cargarDatosIniciales()
{
    QPointer<HomeScreenState> self(this);
    const auto controller = controller_;
    if (!empresa_) {
        // The company this device last used enters here.
        if (auto* p = homePrefs())
            if (auto ultima = p->getString(QStringLiteral("ultimaEmpresaId")); ultima && !ultima->trimmed().isEmpty())
                empresa_ = CompanyId::from(*ultima);
    }
    if (!empresa_)
        co_await buscarEmpresaPorTrabajador();
    if (!self)
        co_return;
    if (!empresa_) {
        qCWarning(lcHomeScreen).noquote() << QStringLiteral("No se pudo encontrar empresa para el trabajador");
        co_return;
    }
    const bool allowed = co_await puedeUsarEmpresaActual();
    if (!allowed) {
        if (!self)
            co_return;
        qCWarning(lcHomeScreen).noquote() << QStringLiteral("Empresa no permitida para el usuario/trabajador actual");
        co_await salirModoTrabajadorAutomatico();
        co_return;
    }
    if (!self)
        co_return;
    try {
        const auto empresa = co_await controller->fetchEmpresa(*empresa_);
        if (!self)
            co_return;
        if (!empresa) {
            qCWarning(lcHomeScreen).noquote() << QStringLiteral("No se encontró la empresa seleccionada");
            co_await salirModoTrabajadorAutomatico();
            co_return;
        }
        empresaNombre_ = empresa->nombre;
        zonaTrabajo_ = empresa->zonaTrabajo;
        if (empresa->colorHex && !empresa->colorHex->isEmpty())
            empresaColor_ = HomeScreenController::hexToColor(*empresa->colorHex);

        const auto worker = co_await controller->fetchWorker(*empresa_, worker_);
        if (!self)
            co_return;
        // A supervisor may use this screen without having a worker document in the company; anyone
        // else is taken out.
        if (!worker) {
            qCWarning(lcHomeScreen).noquote() << QStringLiteral("No se encontró el trabajador dentro de la empresa");
            const bool puede = co_await puedePermanecerEnModoSupervisor();
            if (!self)
                co_return;
            if (!puede) {
                co_await salirModoTrabajadorAutomatico();
                co_return;
            }
        } else {
            if (!worker->nombre.trimmed().isEmpty())
                workerName_ = worker->nombre.trimmed();
            categoria_ = worker->categoria;
            fotoUrl_ = worker->fotoUrl;
        }
        emit changed();
        co_await buscarRegistroActivo();
        if (!self)
            co_return;
        co_await cargarResumenHoras();
        if (!self)
            co_return;
        co_await recalcularEstadoZona();
        co_return;
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        qCWarning(lcHomeScreen).noquote() << QStringLiteral("Error en _cargarDatosIniciales: %1").arg(errorText(e));
    }
    // Reached only after an exception, since the paths inside the try return by themselves. The
    // check sits here because a catch handler cannot co_await.
    const bool puede = co_await puedePermanecerEnModoSupervisor();
    if (self && !puede)
        co_await salirModoTrabajadorAutomatico();
}

// Fields are filled only when company and worker were both found, so a partial search leaves
// empresa_ empty and the caller stops there. The company found is remembered for the next start; a
// failed read is logged and has the same result as finding nothing.
QCoro::Task<> HomeScreenState::buscarEmpresaPorTrabajador()
{
    QPointer<HomeScreenState> self(this);
    const auto controller = controller_;
    try {
        const WorkerId workerId = worker_;
        const std::optional<CompanyId> empresaId = co_await controller->findEmpresaIdByWorker(workerId);
        if (!self || !empresaId)
            co_return;
        const auto empresa = co_await controller->fetchEmpresa(*empresaId);
        const auto worker = co_await controller->fetchWorker(*empresaId, workerId);
        if (!self || !empresa || !worker)
            co_return;
        empresa_ = *empresaId;
        if (!worker->nombre.trimmed().isEmpty())
            workerName_ = worker->nombre.trimmed();
        categoria_ = worker->categoria;
        fotoUrl_ = worker->fotoUrl;
        empresaNombre_ = empresa->nombre;
        zonaTrabajo_ = empresa->zonaTrabajo;
        if (empresa->colorHex && !empresa->colorHex->isEmpty())
            empresaColor_ = HomeScreenController::hexToColor(*empresa->colorHex);
        if (auto* p = homePrefs())
            p->setString(QStringLiteral("ultimaEmpresaId"), empresaId->value());
    } catch (const std::exception& e) {
        qCWarning(lcHomeScreen).noquote()
            << QStringLiteral("Error buscando empresa por trabajador: %1").arg(errorText(e));
    }
}

// With no account signed in there is nothing to compare and the answer is yes; with one, the
// company must be among those visible to it for this worker.
QCoro::Task<bool> HomeScreenState::puedeUsarEmpresaActual()
{
    if (!empresa_)
        co_return false;
    if (!FirestoreSyncService::currentUid())
        co_return true;
    // Copied first: the state may go while the companies are read.
    const CompanyId empresa = *empresa_;
    const QList<CompanyId> visibles = co_await FirestoreSyncService::visibleCompanies(worker_.value());
    co_return visibles.contains(empresa);
}

// Asks the company first and falls back on the super-administrator role, so a failed confirmation
// does not refuse by itself.
QCoro::Task<bool> HomeScreenState::puedePermanecerEnModoSupervisor()
{
    // The device's supervisor flags count only when the company itself still
    // names the signed-in account among its owners or administrators.
    if ((AuthProvider::workspaceAdminDisponible || AuthProvider::esAdmin) && empresa_) {
        try {
            WorkerLoginService login;
            const QString empresa = empresa_->value();
            const bool confirmed = co_await login.supervisorConfirmado(empresa);
            if (confirmed)
                co_return true;
        } catch (const std::exception&) {}
    }
    co_return co_await esSuperAdmin();
}

QCoro::Task<bool> HomeScreenState::esSuperAdmin()
{
    const auto uid = FirestoreSyncService::currentUid();
    if (!uid)
        co_return false;
    try {
        const auto perfil = co_await FirestoreSyncService::obtenerUsuario(*uid);
        co_return perfil && perfil->isSuperAdmin();
    } catch (const std::exception&) {
        co_return false;
    }
}

QCoro::Task<> HomeScreenState::guardarSesionActual()
{
    QPointer<HomeScreenState> self(this);
    const bool superAdmin = co_await esSuperAdmin();
    if (!self)
        co_return;
    // Saving here would run guardarSesion with esAdmin false and overwrite an administrator's
    // state with the worker he is only acting as.
    if (AuthProvider::workspaceAdminDisponible || AuthProvider::esAdmin || AuthProvider::superAdminSesionRecordada
        || superAdmin) {
        qCInfo(lcHomeScreen).noquote() << QStringLiteral(
            "Entrada temporal como trabajador desde workspace; no se persiste como sesión worker");
        co_return;
    }
    const bool recordar = homePrefs() && homePrefs()->getBool(QStringLiteral("worker_recordar")).value_or(false);
    AuthProvider::GuardarSesionArgs args;
    args.workerId = worker_.value();
    args.workerName = workerName_;
    args.empresaId = empresaId();
    args.persistir = recordar;
    co_await AuthProvider::guardarSesion(args);
    qCInfo(lcHomeScreen).noquote() << QStringLiteral("Sesión guardada localmente");
}

// Makes the screen match the store: no open shift clears the clock and reminders, an open one
// restarts both from its stored start. The old listener is dropped before the read and a new one
// is set only when the state is in place. Read failures go to the caller.
QCoro::Task<> HomeScreenState::buscarRegistroActivo()
{
    QPointer<HomeScreenState> self(this);
    const auto controller = controller_;
    if (!empresa_)
        co_return;
    dejarDeVigilar();
    const auto activo = co_await controller->fetchActiveRegistro(*empresa_, worker_);
    if (!self)
        co_return;
    if (!activo) {
        registroActivo_.reset();
        horaInicio_.reset();
        tiempo_ = QStringLiteral("00:00:00");
        contadorTimer_.stop();
        cancelarNotificaciones();
    } else {
        registroActivo_ = activo->registro;
        horaInicio_ = activo->inicio;
        ultimaSalida_.reset();
        // Taken from the controller so the right time shows at once instead of after the first
        // tick.
        tiempo_ = activo->transcurrido;
        iniciarContador();
        programarNotificaciones();
    }
    emit tiempoChanged(tiempo_);
    emit changed();
    if (activo)
        co_await vigilarRegistro(activo->registro.id);
}

QCoro::Task<> HomeScreenState::vigilarRegistro(QString registroId)
{
    dejarDeVigilar();
    // The open record's id, read from the store, enters here.
    const std::optional<RecordId> registro = RecordId::from(registroId);
    if (!empresa_ || !registro)
        co_return;
    QPointer<HomeScreenState> self(this);
    const auto controller = controller_;
    // Remembers which watch this is. dejarDeVigilar raises vigilancia_, so if this call holds 5
    // and another start or stop makes it 6 during the wait, the registration that arrives late is
    // removed instead of replacing the newer one.
    const int turno = vigilancia_;
    // Captures the QPointer and not this, because the store may call after the screen has been
    // destroyed.
    std::function<void(const QVariantMap&)> alCambiar = [self](const QVariantMap& data) {
        if (self)
            self->turnoCerradoFuera(data);
    };
    std::unique_ptr<cloud::ListenerRegistration> vigilado;
    try {
        vigilado = co_await controller->vigilarRegistro(*empresa_, worker_, *registro, alCambiar);
    } catch (const std::exception& e) {
        if (self)
            qCWarning(lcHomeScreen).noquote() << errorText(e);
        co_return;
    }
    if (!self || turno != vigilancia_) {
        vigilado->remove();
        co_return;
    }
    registroSubscription_ = std::move(vigilado);
}

void HomeScreenState::dejarDeVigilar()
{
    ++vigilancia_;
    if (registroSubscription_)
        registroSubscription_->remove();
    registroSubscription_.reset();
}

// Receives changes of the watched record and ignores them while horaSalida is empty. Once an exit
// time is there, the shift was closed outside this screen's own flow, since registrarSalida stops
// the watch before its own write.
void HomeScreenState::turnoCerradoFuera(const QVariantMap& data)
{
    const QVariant salida = data.value(QStringLiteral("horaSalida"));
    if (!salida.isValid() || salida.isNull() || salida.typeId() == QMetaType::Nullptr)
        return;
    registroActivo_.reset();
    horaInicio_.reset();
    // The real end of the shift, the next day for one that passed midnight.
    ultimaSalida_ = HomeScreenController::finDeRegistro(data);
    if (!ultimaSalida_)
        ultimaSalida_ = platform::Clock::current().nowLocal();
    tiempo_ = QStringLiteral("00:00:00");
    contadorTimer_.stop();
    cancelarNotificaciones();
    emit tiempoChanged(tiempo_);
    emit changed();
    async::reportingFailures(cargarResumenHoras());
}

void HomeScreenState::iniciarContador()
{
    contadorTimer_.start();
}

// Works from the start time on each tick rather than adding to a counter, so late or skipped ticks
// cause no drift.
void HomeScreenState::tick()
{
    if (!horaInicio_)
        return;
    tiempo_ = HomeScreenController::formatearDuracion(horaInicio_->msecsTo(platform::Clock::current().nowLocal()));
    emit tiempoChanged(tiempo_);
}

void HomeScreenState::programarNotificaciones()
{
    notificacionTimer_.stop();
    // 0 turns reminders off. Otherwise minutes become milliseconds: 60 gives 3,600,000. Each call
    // restarts the wait from now.
    if (intervalo_ == 0)
        return;
    // The language is fixed when reminders are scheduled, so a later change applies from the next
    // scheduling.
    idiomaRecordatorio_ = languageCode ? languageCode() : QStringLiteral("es");
    notificacionTimer_.start(intervalo_ * 60'000);
}

void HomeScreenState::cancelarNotificaciones()
{
    notificacionTimer_.stop();
    if (auto* n = platform::ServiceLocator::find<platform::LocalNotifications>())
        async::reportingFailures(n->cancelAll());
}

void HomeScreenState::mostrarRecordatorio()
{
    if (!registroActivo_)
        return;
    auto* n = platform::ServiceLocator::find<platform::LocalNotifications>();
    if (!n)
        return;
    const QString& lang = idiomaRecordatorio_;
    async::reportingFailures(
        n->show(1, QStringLiteral("Kalvento — ") + AppTexts::jornadaActiva(lang),
                QStringLiteral("⏱ %1 %2 %3").arg(AppTexts::llevas(lang), tiempo_, AppTexts::trabajandoHoy(lang))));
}

// With a shift open the new interval counts from now, not from the last reminder; with none,
// anything pending is cancelled.
void HomeScreenState::setNotificacionIntervalo(int minutos)
{
    intervalo_ = minutos;
    if (auto* p = homePrefs())
        p->setInt(QStringLiteral("notificacion_intervalo"), minutos);
    if (registroActivo_)
        programarNotificaciones();
    else
        cancelarNotificaciones();
    emit changed();
}

void HomeScreenState::setObjetivoMensual(int horas)
{
    objetivo_ = horas;
    if (auto* p = homePrefs())
        p->setInt(QStringLiteral("objetivo_mensual"), horas);
    emit changed();
}

// On failure the earlier figures stay and only a log line is written, so a finished clock event is
// not reported as failed because of its summary.
QCoro::Task<> HomeScreenState::cargarResumenHoras()
{
    QPointer<HomeScreenState> self(this);
    const auto controller = controller_;
    if (!empresa_)
        co_return;
    try {
        const HomeSummaryData s = co_await controller->fetchResumenHoras(*empresa_, worker_);
        if (!self)
            co_return;
        horasHoy_ = s.horasHoy;
        horasMes_ = s.horasMes;
        diasTrabajados_ = s.diasTrabajados;
        diasFueraZona_ = s.diasFueraZona;
        emit changed();
    } catch (const std::exception& e) {
        qCWarning(lcHomeScreen).noquote() << QStringLiteral("Error cargando resumen: %1").arg(errorText(e));
    }
}

QCoro::Task<QList<RegistroModel>> HomeScreenState::registrosDelDia(QDate dia)
{
    const auto controller = controller_;
    if (!empresa_)
        co_return {};
    // Local copies, so the read does not depend on members of a screen that may go while it runs;
    // no QPointer is needed because nothing is touched afterwards.
    const CompanyId empresa = *empresa_;
    const WorkerId worker = worker_;
    co_return co_await controller->fetchRegistrosDelDia(empresa, worker, dia);
}

QCoro::Task<std::optional<TrabajadorModel>> HomeScreenState::trabajadorParaEditar()
{
    const auto controller = controller_;
    if (!empresa_)
        co_return std::nullopt;
    const CompanyId empresa = *empresa_;
    const WorkerId worker = worker_;
    co_return co_await controller->fetchTrabajadorModel(empresa, worker);
}

// Empty enZona_ and distanciaKm_ mean unknown, not outside. They are cleared when position or
// company is missing, while a failed check leaves the last result standing.
QCoro::Task<> HomeScreenState::recalcularEstadoZona()
{
    QPointer<HomeScreenState> self(this);
    const auto controller = controller_;
    if (!posicion_ || !empresa_) {
        enZona_.reset();
        distanciaKm_.reset();
        emit changed();
        co_return;
    }
    try {
        const HomeZonaEstado z =
            co_await controller->estadoZona(*empresa_, posicion_->latitude, posicion_->longitude);
        if (!self)
            co_return;
        enZona_ = z.enZona;
        distanciaKm_ = z.distanciaKm;
        emit changed();
    } catch (const std::exception& e) {
        qCWarning(lcHomeScreen).noquote() << QStringLiteral("Error recalculando estado de zona: %1").arg(errorText(e));
    }
}

// A fixed place stored for this company on the device goes before any sensor, so the location
// service is not even asked there.
QCoro::Task<platform::PositionSource> HomeScreenState::fuenteParaEmpresa()
{
    if (empresa_ && DevicePositionService::leer(empresa_->value()))
        co_return platform::PositionSource::fixedDevice;
    co_return co_await LocationService::fuenteDisponible();
}

void HomeScreenState::setFichaje(Fichaje fase)
{
    if (fichaje_ == fase)
        return;
    // Starts the pause on each return to idle, whether the event was written, declined or failed.
    // The early return above keeps a repeated ninguno from extending it.
    if (fase == Fichaje::ninguno)
        pausaToques_.start();
    fichaje_ = fase;
    emit changed();
}

QCoro::Task<> HomeScreenState::pulsarIniciar()
{
    if (!aceptaToques())
        co_return;
    co_await registrarEntrada();
}

QCoro::Task<> HomeScreenState::pulsarFinalizar()
{
    if (!aceptaToques())
        co_return;
    co_await registrarSalida();
}

// One turn of the location loop. A good fix schedules the next turn after kRefrescoMs, a failed
// one after kReintentoMs, and the failure that brings fallos_ to kFallosMaximos schedules none. A
// fixed device, no source, or missing permission also ends the loop until someone calls again.
QCoro::Task<> HomeScreenState::actualizarUbicacion()
{
    QPointer<HomeScreenState> self(this);
    if (salido_ || fallos_ >= kFallosMaximos)
        co_return;
    // A call from outside the loop replaces the pending turn, so two turns are not scheduled side
    // by side.
    ubicacionTimer_.stop();
    obteniendo_ = true;
    emit changed();
    const platform::PositionSource fuente = co_await fuenteParaEmpresa();
    if (!self)
        co_return;
    fuente_ = fuente;
    if (fuente == platform::PositionSource::fixedDevice) {
        // A kiosk's place does not move: no loop, nothing to wait for.
        posicion_ = DevicePositionService::muestra(empresa_->value());
        obteniendo_ = false;
        fallos_ = 0;
        co_await recalcularEstadoZona();
        co_return;
    }
    if (fuente == platform::PositionSource::none) {
        // Nothing could answer: say so instead of searching for ever. The
        // refresh action asks again.
        posicion_.reset();
        obteniendo_ = false;
        enZona_.reset();
        distanciaKm_.reset();
        emit changed();
        co_return;
    }
    try {
        bool ready = co_await LocationService::tienePermisos();
        if (ready)
            ready = !self.isNull();
        if (ready)
            ready = co_await LocationService::gpsActivo();
        if (!ready) {
            if (self) {
                obteniendo_ = false;
                emit changed();
            }
            co_return;
        }
        if (!self)
            co_return;
        const auto ultima = co_await LocationService::obtenerUltimaUbicacionValida();
        if (!self)
            co_return;
        // Kept at once so that a clock event made while the fresh fix is awaited already has
        // something to fall back on.
        if (ultima)
            posicion_ = LocationService::mejorPosicion(posicion_, ultima);
        const auto fresca = co_await LocationService::obtenerUbicacionFresca(std::chrono::milliseconds(kFixLoopMs));
        if (!self)
            co_return;
        // Chosen from this turn's readings only; a position kept from an earlier turn does not
        // compete, and with no result it is dropped and the zone becomes unknown.
        const auto resultado = LocationService::mejorPosicion(ultima, fresca);
        posicion_ = resultado;
        obteniendo_ = false;
        if (!resultado) {
            ++fallos_;
            enZona_.reset();
            distanciaKm_.reset();
            emit changed();
            if (fallos_ < kFallosMaximos)
                ubicacionTimer_.start(kReintentoMs);
            co_return;
        }
        fallos_ = 0;
        co_await recalcularEstadoZona();
        if (self)
            ubicacionTimer_.start(kRefrescoMs);
    } catch (const std::exception&) {
        if (!self)
            co_return;
        ++fallos_;
        obteniendo_ = false;
        emit changed();
        if (fallos_ < kFallosMaximos)
            ubicacionTimer_.start(kReintentoMs);
    }
}

// Gets the position for one clock event, independently of the loop's failure count. An empty
// result does not stop the event: zonaParaFichaje lets it through unflagged. Errors while reading
// a position are swallowed for the same reason, and what is found also becomes the screen's
// position.
QCoro::Task<std::optional<HomeScreenState::Position>> HomeScreenState::asegurarUbicacionParaFichaje()
{
    QPointer<HomeScreenState> self(this);
    const platform::PositionSource fuente = co_await fuenteParaEmpresa();
    if (!self)
        co_return std::nullopt;
    fuente_ = fuente;
    if (fuente == platform::PositionSource::fixedDevice) {
        posicion_ = DevicePositionService::muestra(empresa_->value());
        if (posicion_)
            co_await recalcularEstadoZona();
        co_return self ? posicion_ : std::nullopt;
    }
    if (fuente == platform::PositionSource::none) {
        // No source at all: waiting would only delay the event.
        posicion_.reset();
        enZona_.reset();
        distanciaKm_.reset();
        emit changed();
        co_return std::nullopt;
    }
    obteniendo_ = true;
    emit changed();
    std::optional<Position> base;
    try {
        if (LocationService::esPosicionUsable(posicion_))
            base = posicion_;
        else
            base = co_await LocationService::obtenerUltimaUbicacionValida();
    } catch (const std::exception&) {}
    if (!self)
        co_return std::nullopt;
    std::optional<Position> fresca;
    try {
        fresca = co_await LocationService::obtenerUbicacionFresca(std::chrono::milliseconds(kFixFichajeMs));
    } catch (const std::exception&) {}
    if (!self)
        co_return std::nullopt;
    // The event is where the worker is now: a fresh fix that can be used is
    // taken as it came, even when neither fix says how accurate it is (a
    // receiver without a range error). The kept position only stands in
    // for a fresh fix that did not come or cannot be used.
    const auto resultado =
        LocationService::esPosicionUsable(fresca) ? fresca : LocationService::mejorPosicion(base, fresca);
    posicion_ = resultado;
    obteniendo_ = false;
    if (resultado)
        co_await recalcularEstadoZona();
    else
        emit changed();
    co_return resultado;
}

// Three answers: empty means write nothing, false means write the event unflagged, true means
// write it flagged. Outside a known zone by 3.2 km, the worker sees the distance warning and then
// a confirmation; yes to both gives true, no to either gives empty. A question with no callback
// set counts as no.
QCoro::Task<std::optional<bool>> HomeScreenState::zonaParaFichaje(std::optional<Position> posicion, bool salida)
{
    QPointer<HomeScreenState> self(this);
    const auto controller = controller_;
    // Without a position the event is written unflagged.
    if (!posicion || !empresa_)
        co_return false;
    const HomeZonaEstado z = co_await controller->estadoZona(*empresa_, posicion->latitude, posicion->longitude);
    if (!self)
        co_return std::nullopt;
    if (z.enZona == true)
        co_return false;
    // The data server is away and this device never read the company's
    // zone: nothing to ask about; the event waits for a person, saying why.
    if (z.sinConexion)
        co_return false;
    // Outside a known zone: the distance first. A company with no zone
    // shows no distance, since there is no place to measure from; its
    // events are recorded pending all the same.
    if (z.enZona == false && z.distanciaKm) {
        bool sigue = false;
        if (advertenciaFueraDeZona) {
            const QString zona = zonaTrabajo_;
            const double km = *z.distanciaKm;
            sigue = co_await advertenciaFueraDeZona(zona, km, salida);
        }
        if (!self || !sigue)
            co_return std::nullopt;
    }
    // A company with no zone is not an out-of-zone event: the worker is told
    // that his company set no zone and that the event waits for review.
    bool confirma = false;
    // Tests whether enZona holds a value, not whether it is false: empty is a company without a
    // zone, and a stored false takes the other branch.
    if (!z.enZona) {
        if (confirmarSinZona)
            confirma = co_await confirmarSinZona(salida);
    } else if (confirmarFueraDeZona) {
        confirma = co_await confirmarFueraDeZona(salida);
    }
    if (!self || !confirma)
        co_return std::nullopt;
    co_return true;
}

// Runs position, zone and write in turn, with fichaje_ marking the phase. The guard refuses a
// second flow, a missing company and a shift already open. On success the listener comes last,
// after the shift is on screen; on failure the store is read again, since an error does not tell
// whether the shift was written.
QCoro::Task<> HomeScreenState::registrarEntrada()
{
    if (flujoEnCurso() || !empresa_ || registroActivo_)
        co_return;
    QPointer<HomeScreenState> self(this);
    const auto controller = controller_;
    salidaEnCurso_ = false;
    setFichaje(Fichaje::ubicando);
    const auto posicion = co_await asegurarUbicacionParaFichaje();
    if (!self)
        co_return;
    setFichaje(Fichaje::registrando);
    const auto fuera = co_await zonaParaFichaje(posicion, false);
    if (!self)
        co_return;
    if (!fuera) {
        setFichaje(Fichaje::ninguno);
        co_return;
    }
    try {
        const HomeRegistroEntradaResult r =
            co_await controller->registrarEntrada(*empresa_, *fuera, posicion, worker_);
        if (!self)
            co_return;
        // The shift is set before the phase returns to idle, so there is no moment at which the
        // screen is idle and shows no open shift.
        registroActivo_ = r.registro;
        horaInicio_ = r.timestamp;
        ultimaSalida_.reset();
        tiempo_ = QStringLiteral("00:00:00");
        iniciarContador();
        programarNotificaciones();
        emit tiempoChanged(tiempo_);
        emit changed();
        setFichaje(Fichaje::ninguno);
        emit toast(QStringLiteral("inicio"), platform::Clock::current().nowLocal().toString(QStringLiteral("HH:mm")),
                   marcasDelFichaje(r.registro.sinUbicacion, r.registro.syncPendiente));
        co_await cargarResumenHoras();
        if (self)
            co_await vigilarRegistro(r.registro.id);
        co_return;
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        setFichaje(Fichaje::ninguno);
        emit toast(QStringLiteral("error"), errorCode(e), shownError(e));
    }
    try {
        co_await buscarRegistroActivo();
    } catch (const std::exception& e) {
        qCWarning(lcHomeScreen).noquote() << errorText(e);
    }
}

QString HomeScreenState::shownError(const std::exception& e) const
{
    return userErrorText(e, languageCode ? languageCode() : QStringLiteral("es"));
}

// Same order of steps as registrarEntrada, but pressing with no open shift is answered with a
// message rather than silence.
QCoro::Task<> HomeScreenState::registrarSalida()
{
    if (flujoEnCurso())
        co_return;
    if (!registroActivo_) {
        emit snack(HomeScreenController::kNoHayJornadaActiva(QStringLiteral("es")));
        co_return;
    }
    if (!empresa_)
        co_return;
    QPointer<HomeScreenState> self(this);
    const auto controller = controller_;
    salidaEnCurso_ = true;
    setFichaje(Fichaje::ubicando);
    const auto posicion = co_await asegurarUbicacionParaFichaje();
    if (!self)
        co_return;
    setFichaje(Fichaje::registrando);
    const auto fuera = co_await zonaParaFichaje(posicion, true);
    if (!self)
        co_return;
    // The shift is tested again because the listener may have closed it while the position or the
    // worker's answer was awaited; writing an exit then would dereference an empty record.
    if (!fuera || !registroActivo_) {
        setFichaje(Fichaje::ninguno);
        co_return;
    }
    // Worked out before registroActivo_ is cleared. Either end without a position is enough: an
    // entry without one marks the exit toast even when the exit itself has a fix.
    const bool sinUbicacion = !posicion || registroActivo_->sinUbicacion;
    // Otherwise this exit could come back through the listener and turnoCerradoFuera would treat
    // it as closed elsewhere. After a failed write, buscarRegistroActivo sets the watch again if
    // the shift is still open.
    dejarDeVigilar();
    try {
        const HomeRegistroSalidaResult r =
            co_await controller->registrarSalida(*empresa_, *fuera, posicion, *registroActivo_, worker_);
        if (!self)
            co_return;
        contadorTimer_.stop();
        cancelarNotificaciones();
        registroActivo_.reset();
        ultimaSalida_ = r.timestamp;
        horaInicio_.reset();
        tiempo_ = QStringLiteral("00:00:00");
        // Set directly instead of through setFichaje so that one changed signal covers the whole
        // new state; the pause therefore has to be started by hand.
        fichaje_ = Fichaje::ninguno;
        pausaToques_.start();
        emit tiempoChanged(tiempo_);
        emit changed();
        emit toast(QStringLiteral("fin"), platform::Clock::current().nowLocal().toString(QStringLiteral("HH:mm")),
                   marcasDelFichaje(sinUbicacion, r.pendiente));
        co_await cargarResumenHoras();
        co_return;
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        setFichaje(Fichaje::ninguno);
        emit toast(QStringLiteral("error"), errorCode(e), shownError(e));
    }
    // The store decides what is open now: read it again.
    try {
        co_await buscarRegistroActivo();
    } catch (const std::exception& e) {
        qCWarning(lcHomeScreen).noquote() << errorText(e);
    }
}

// The shift may have been opened or closed elsewhere while the program was in the background. The
// pointer goes in as a parameter, so it lives in the coroutine's frame.
void HomeScreenState::onResumed()
{
    QPointer<HomeScreenState> self(this);
    async::reportingFailures([](QPointer<HomeScreenState> s) -> QCoro::Task<> {
        if (!s)
            co_return;
        try {
            co_await s->buscarRegistroActivo();
        } catch (const std::exception& e) {
            qCWarning(lcHomeScreen).noquote() << errorText(e);
        }
    }(self));
}

// Leaves worker mode and reports where to go next. A supervisor keeps the workspace and goes to
// the welcome screen; others lose the whole session and go to role selection. A preference that
// AuthProvider cannot remove throws to the caller before salir is emitted, so the screen stays.
QCoro::Task<> HomeScreenState::cerrarSesion()
{
    QPointer<HomeScreenState> self(this);
    const bool superAdmin = co_await esSuperAdmin();
    // Read before the session is cleared, because clearing resets one or both flags and the
    // destination below depends on them.
    const bool supervisor = AuthProvider::workspaceAdminDisponible || AuthProvider::esAdmin;
    qCInfo(lcHomeScreen).noquote() << QStringLiteral("Cerrando sesión. esSuperAdmin=%1, workspaceSupervisor=%2")
                                          .arg(superAdmin ? QStringLiteral("true") : QStringLiteral("false"),
                                               supervisor ? QStringLiteral("true") : QStringLiteral("false"));
    if (superAdmin || supervisor)
        co_await AuthProvider::limpiarSesionTrabajador(true);
    else
        co_await AuthProvider::cerrarSesion();
    if (auto* p = homePrefs()) {
        for (const char* key : {"ultimoWorkerId", "ultimoWorkerName", "sesionIniciada"})
            p->remove(QString::fromLatin1(key));
        p->sync();
    }
    co_await async::sleepFor(std::chrono::milliseconds(100));
    if (!self)
        co_return;
    // Raised before salir so that a later location turn does not begin and a bootstrap still
    // running does not go on.
    salido_ = true;
    contadorTimer_.stop();
    cancelarNotificaciones();
    dejarDeVigilar();
    emit salir(superAdmin || supervisor ? Salida::welcome : Salida::roleSelection);
}

// Same exit as cerrarSesion, but started by the loading code when company or worker does not fit.
// The worker did not ask for it, so a failure is caught here and shown as a toast.
QCoro::Task<> HomeScreenState::salirModoTrabajadorAutomatico()
{
    QPointer<HomeScreenState> self(this);
    const bool superAdmin = co_await esSuperAdmin();
    const bool supervisor = AuthProvider::workspaceAdminDisponible || AuthProvider::esAdmin;
    // A session this device could not forget stays open, and the worker is
    // told so rather than left believing it ended.
    QString fallo;
    try {
        if (superAdmin || supervisor)
            co_await AuthProvider::limpiarSesionTrabajador(true);
        else
            co_await AuthProvider::cerrarSesion();
    } catch (const std::exception& e) {
        qCWarning(lcHomeScreen).noquote()
            << QStringLiteral("No se pudo salir del modo trabajador: %1").arg(errorText(e));
        fallo = shownError(e);
    }
    if (!fallo.isEmpty()) {
        if (self)
            emit toast(QStringLiteral("cierre"), QString(), fallo);
        co_return;
    }
    if (auto* p = homePrefs()) {
        for (const char* key : {"ultimoWorkerId", "ultimoWorkerName", "sesionIniciada"})
            p->remove(QString::fromLatin1(key));
    }
    if (!self)
        co_return;
    // From here bootstrap, which may still be waiting for this call, sees the exit and skips
    // saving the session.
    salido_ = true;
    contadorTimer_.stop();
    cancelarNotificaciones();
    dejarDeVigilar();
    emit salir(superAdmin || supervisor ? Salida::welcome : Salida::roleSelection);
}
