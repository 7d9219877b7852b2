/*
 * Checks the typed values, sends them to the store and keeps track of whether the zone on screen
 * is the stored one. Each save takes a number from `ultimo_`, and marking the zone unsaved takes
 * one too, so a result that lands late can tell it has been overtaken. `enCurso_` counts the saves
 * on their way, which `asentar` waits to see at zero.
 */
#include "screens/maps/mapa_selector/zona_guardado.h"

#include "services/zona_trabajo_service.h"
#include "utils/store_failure_text.h"
#include "platform/async/timer_wait.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

#include <utility>

ZonaGuardado::ZonaGuardado(const QString& empresaId, std::function<QString()> idioma, int pausaMs,
                           QObject* parent)
    : QObject(parent), empresaId_(empresaId), idioma_(std::move(idioma)), pausa_(new QTimer(this))
{
    pausa_->setSingleShot(true);
    pausa_->setInterval(pausaMs);
}

QCoro::Task<QString> ZonaGuardado::guardar(bool activo, QString nombre, QString latitud, QString longitud,
                                           QString radio)
{
    if (!activo) {
        // Nothing is written: the change on screen is not the stored zone.
        marcarSinGuardar();
        co_return QString();
    }
    const auto lat = ZonaTrabajoService::parseNumero(latitud);
    const auto lon = ZonaTrabajoService::parseNumero(longitud);
    const auto rad = ZonaTrabajoService::parseNumero(radio);
    qInfo().noquote() << "🔍 AUTO GUARDAR - lat:" << latitud << ", lon:" << longitud << ", radio:" << radio;
    if (!lat || !lon || !rad) {
        qInfo().noquote() << "❌ AUTO GUARDAR - valores nulos";
        marcarSinGuardar();
        co_return QString();
    }
    // Out-of-range values are refused here, where the typing happens, and
    // again by the service; the change stays marked unsaved.
    if (const UserText why = ZonaTrabajoService::validar(*lat, *lon, *rad)) {
        qInfo().noquote() << "❌ AUTO GUARDAR - valores no válidos:" << why(QStringLiteral("es"));
        marcarSinGuardar();
        co_return QString();
    }
    QPointer<ZonaGuardado> self(this);
    // With saves 1 and 2 both on their way, `ultimo_` is 2: when 1 lands it reports nothing,
    // whichever comes first, and 2 alone sets the unsaved state.
    const quint64 id = ++ultimo_;
    ++enCurso_;
    QString fallo;
    try {
        co_await ZonaTrabajoService::guardar(empresaId_, nombre, *lat, *lon, *rad);
        qInfo().noquote() << "✅ AUTO GUARDAR - éxito";
    } catch (const std::exception& e) {
        fallo = userErrorText(e, idioma_());
    }
    if (!self)
        co_return QString();
    // Counted down before the check on `id`, because an overtaken save has landed too; otherwise
    // `asentar` would wait for ever.
    --enCurso_;
    if (!fallo.isEmpty())
        qInfo().noquote() << "❌ AUTO GUARDAR - error:" << fallo;
    if (id != ultimo_)
        co_return QString();
    sinGuardar_ = !fallo.isEmpty();
    emit sinGuardarCambiado(sinGuardar_);
    co_return fallo;
}

void ZonaGuardado::marcarSinGuardar()
{
    // A save of an earlier value still on its way must not report this
    // one as stored when it lands.
    ++ultimo_;
    sinGuardar_ = true;
    emit sinGuardarCambiado(true);
}

QCoro::Task<> ZonaGuardado::asentar()
{
    QPointer<ZonaGuardado> self(this);
    // The timer is stopped first so that it does not fire as well and save the same value twice.
    // `setGuardarAhora` must have been called by then, since calling an empty std::function
    // throws.
    if (pausa_->isActive()) {
        pausa_->stop();
        co_await guardarAhora_();
    }
    // Looks again every 10 ms. `self` is tested before `enCurso_` because the object may be
    // destroyed during a wait.
    while (self && enCurso_ > 0) {
        QTimer t;
        t.setSingleShot(true);
        t.start(10);
        co_await async::TimerTimeout(t);
    }
}
