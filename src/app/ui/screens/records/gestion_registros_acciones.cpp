// What the record review does to records: approve, reject, correct the
// hours, approve a worker's pending records at once, and the dialogs that
// ask for a reason or the hours first.
#include "screens/records/gestion_registros_screen.h"

#include "screens/records/registro_card.h"
#include "screens/records/registro_colores.h"
#include "screens/records/registro_dialogs.h"

#include "navigation/navigator.h"
#include "services/registro_service.h"
#include "texts/app_texts.h"
#include "utils/worker_identity.h"
#include "widgets/app_icons.h"
#include "widgets/confirm_dialog.h"
#include "widgets/toast_service.h"

#include <QPointer>

#include <optional>
#include <utility>

// The arguments come by value so that the coroutine's frame owns them while the service works. The
// reason sent along is the translated "approve record" text, in the language current at the start.
// minimoHoras is passed on to the service unchanged.
QCoro::Task<> GestionRegistrosScreen::aprobarRegistro(QString id, QString nombre, double minimoHoras)
{
    QPointer<GestionRegistrosScreen> self(this);
    const QString lang = languageCode();
    try {
        RegistroService service;
        const QString motivo = AppTexts::aprobarRegistro(lang);
        co_await service.aprobarRegistro(empresaId_, id, motivo, minimoHoras);
        if (!self)
            co_return;
        ToastService::show(this, AppTexts::registroAprobado(lang),
                           nombre + QStringLiteral(" • ") + dia_.toString(QStringLiteral("dd/MM/yyyy")), RegistroColores::aprobado);
    } catch (const std::exception& e) {
        // The page may be gone when the service fails, and the error is then dropped, because
        // fallo() belongs to the page.
        if (self)
            fallo(AppTexts::aprobarRegistro(lang), e);
    }
}

// Expects the reason to have been asked for already; abrirDialogoMotivo() does that and then calls
// this.
QCoro::Task<> GestionRegistrosScreen::rechazarRegistro(QString id, QString nombre, QString motivo)
{
    QPointer<GestionRegistrosScreen> self(this);
    const QString lang = languageCode();
    try {
        RegistroService service;
        co_await service.rechazarRegistro(empresaId_, id, motivo);
        if (!self)
            co_return;
        ToastService::show(this, AppTexts::registroRechazado(lang),
                           nombre + QStringLiteral(" • ") + AppTexts::horasCanceladas(lang), RegistroColores::pendiente);
    } catch (const std::exception& e) {
        if (self)
            fallo(AppTexts::rechazar(lang), e);
    }
}

// Sends the corrected times to the service and shows the worked hours that it returns, not a
// figure worked out here from the times typed in.
QCoro::Task<> GestionRegistrosScreen::corregirHoras(QString id, QString nombre, QString entrada, QString salida,
                                                    QString notas, double minimoHoras)
{
    QPointer<GestionRegistrosScreen> self(this);
    const QString lang = languageCode();
    try {
        RegistroService service;
        const RegistroService::Horas horas =
            co_await service.corregirHoras(empresaId_, id, entrada, salida, notas, minimoHoras);
        if (!self)
            co_return;
        ToastService::show(this, AppTexts::registroEditado(lang),
                           nombre + QStringLiteral(" • ") + RegistroCard::horasMin(horas.horasTrabajadas, lang), RegistroColores::editado);
    } catch (const std::exception& e) {
        if (self)
            fallo(AppTexts::editarRegistro(lang), e);
    }
}

// Runs in three steps: count the pending records, ask the user, approve. The language, worker keys
// and dates are fixed at the start, so a selection changed during a wait does not alter what gets
// approved.
QCoro::Task<> GestionRegistrosScreen::aprobarPendientes(bool todoElMes)
{
    QPointer<GestionRegistrosScreen> self(this);
    const QString lang = languageCode();
    const QString titulo =
        todoElMes ? AppTexts::aprobarPendientesDelMes(lang) : AppTexts::aprobarTodosLosPendientes(lang);
    const TrabajadorModel* worker = nullptr;
    for (const TrabajadorModel& t : ctx_.trabajadores)
        if (t.id == filtroTrabajador_)
            worker = &t;
    // Without a worker that matches the filter there is nobody to approve for, and the method ends
    // without a message.
    if (!worker)
        co_return;
    // worker points into the list held by the page, which could change during a wait. Everything
    // needed from it is therefore copied here, before the first co_await.
    const QStringList keys = buildWorkerLookupKeys(worker->id, worker->uid);
    const QString nombre = worker->nombre.isEmpty() ? worker->id : worker->nombre;
    // For the month, mes_ has to be its first day: 2024-02-01 plus 29 - 1 days gives 2024-02-29.
    // For a single day both ends are the same date.
    const QDate desde = todoElMes ? mes_ : dia_;
    const QDate hasta = todoElMes ? desde.addDays(desde.daysInMonth() - 1) : dia_;
    // Both dates go to the service as yyyy-MM-dd text, and its two calls below take the end before
    // the start.
    const QString fin = hasta.toString(Qt::ISODate);
    const QString inicio = desde.toString(Qt::ISODate);
    const QString periodo = AppTexts::monthName(lang, mes_.month()) + QLatin1Char(' ') + QString::number(mes_.year());
    // The count asked about is the count the approval will take: the same
    // query, the same rule.
    int pendientes = 0;
    try {
        RegistroService service;
        pendientes = co_await service.contarPendientesPorTrabajador(empresaId_, fin, inicio, keys);
    } catch (const std::exception& e) {
        if (self)
            fallo(titulo, e);
        co_return;
    }
    if (!self)
        co_return;
    // Nothing pending means no question, just a notice.
    if (pendientes == 0) {
        ToastService::show(this, titulo, AppTexts::sinPendientesAprobarSeleccionActual(lang), RegistroColores::pendiente,
                           ToastService::defaultDuration, AppIcon::info);
        co_return;
    }
    const QString mensaje = todoElMes ? AppTexts::confirmarAprobacionPendientesMes(lang, pendientes, nombre, periodo)
                                      : AppTexts::confirmarAprobacionMasiva(lang, pendientes, nombre);
    ConfirmDialog::Options pregunta;
    pregunta.title = titulo;
    pregunta.message = mensaje;
    pregunta.confirmText = titulo;
    pregunta.cancelText = AppTexts::cancelar(lang);
    const bool ok = co_await ConfirmDialog::ask(this, pregunta);
    // The page may have been closed while the dialog was open, so self is tested along with the
    // answer.
    if (!self || !ok)
        co_return;
    try {
        RegistroService service;
        // The message reports the number the service returns, which can differ from the count
        // asked about if records changed while the dialog was open.
        const int aprobados = co_await service.aprobarPendientesPorTrabajador(empresaId_, fin, inicio, keys);
        if (!self)
            co_return;
        ToastService::show(this, titulo, AppTexts::registrosAprobadosEnBloque(lang, aprobados), RegistroColores::aprobado);
        // The selected day follows its live list; other days of the month
        // are counted again.
        if (todoElMes)
            recargarMarcadores();
    } catch (const std::exception& e) {
        if (self)
            fallo(titulo, e);
    }
}

// Asks for the reason and passes it to rechazarRegistro(). A cancelled dialog returns no value,
// and the record stays as it was.
QCoro::Task<> GestionRegistrosScreen::abrirDialogoMotivo(QString id, QString nombre)
{
    QPointer<GestionRegistrosScreen> self(this);
    Navigator* nav = Navigator::of(this);
    if (!nav)
        co_return;
    const QString lang = languageCode();
    const std::optional<QString> motivo = co_await RegistroDialogs::pedirMotivoRechazo(nav, nombre, lang);
    if (!self || !motivo)
        co_return;
    co_await rechazarRegistro(id, nombre, *motivo);
}

// data only feeds the dialog and is moved into it; id, nombre and minimoHoras stay in this frame,
// because the correction needs them after the wait.
QCoro::Task<> GestionRegistrosScreen::abrirDialogoHoras(QString id, QVariantMap data, QString nombre,
                                                        double minimoHoras)
{
    QPointer<GestionRegistrosScreen> self(this);
    Navigator* nav = Navigator::of(this);
    if (!nav)
        co_return;
    const QString lang = languageCode();
    const std::optional<RegistroDialogs::HorasCorregidas> horas =
        co_await RegistroDialogs::pedirHoras(nav, std::move(data), nombre, lang);
    if (!self || !horas)
        co_return;
    // Awaited rather than started on its own, so the caller's task ends only when the correction
    // has finished.
    co_await corregirHoras(id, nombre, horas->entrada, horas->salida, horas->notas, minimoHoras);
}
