// The record review's loading: the rights and workers, the day's live list
// and the month's day markers.
#include "screens/records/gestion_registros_screen.h"

#include "screens/records/registro_colores.h"
#include "screens/records/registros_panel.h"

#include "async/report_failures.h"
#include "platform/store/store_error.h"
#include "texts/app_texts.h"
#include "utils/store_failure_text.h"
#include "utils/worker_identity.h"

#include <QHash>
#include <QPointer>
#include <QTimer>

#include <utility>

namespace {

// A day's marker from its counts: one colour for the state that tells the
// day (approved or edited green, only rejected red, only pending amber), or
// the three colours of a day of mixed states, drawn as a gradient.
QList<QColor> marcaDelDia(const QHash<QString, int>& estados)
{
    int conRegistros = 0;
    for (const QString& e : RegistrosPanel::estados().mid(1))
        conRegistros += estados.value(e) > 0 ? 1 : 0;
    if (conRegistros == 0)
        return {};
    if (conRegistros > 1)
        return {RegistroColores::rechazado, RegistroColores::pendiente, RegistroColores::aprobado};
    if (estados.value(QStringLiteral("rechazado")) > 0)
        return {RegistroColores::rechazado};
    if (estados.value(QStringLiteral("pendiente")) > 0)
        return {RegistroColores::pendiente};
    return {RegistroColores::aprobado};
}

}  // namespace

QCoro::Task<RegistroReviewService::Apertura> GestionRegistrosScreen::abrir()
{
    // The day's records are asked for with the rights and workers; they show
    // once both are here.
    listener_.remove();
    listaRecibida_ = false;
    const QString fecha = dia_.toString(Qt::ISODate);
    return review_->abrirDia(empresaId_, fecha, alRecibirFilas(fecha), alFallarLista());
}

QCoro::Task<> GestionRegistrosScreen::cargar(QCoro::Task<RegistroReviewService::Apertura> abriendo)
{
    QPointer<GestionRegistrosScreen> self(this);
    // The service outlives its opening, whatever happens to the screen.
    const auto review = review_;
    const QDate pedido = dia_;
    try {
        RegistroReviewService::Apertura apertura = co_await std::move(abriendo);
        if (!self) {
            apertura.dia.remove();
            co_return;
        }
        if (dia_ == pedido)
            listener_ = std::move(apertura.dia);
        else
            apertura.dia.remove();
        ctx_ = std::move(apertura.contexto);
        trabajadorDeUid_ = RegistroReviewService::trabajadoresPorClave(ctx_.trabajadores);
        cargado_ = true;
        // Rows handed over together with the rights and workers show in the
        // page's first frame with them: left to a turn of their own, they
        // would come after a whole frame of the page without its cards.
        if (llegadas_) {
            llegadasTimer_->stop();
            tomarLlegadas();
        }
        // Texts, colours and rows once, rather than the rows once for
        // each. The page was built with every text but the workers' list:
        // the texts and colours again only for a company colour of its own.
        if (ctx_.colorHex.isEmpty()) {
            panel_->ponerTrabajadores(languageCode(), ctx_.trabajadores, filtroTrabajador_);
        } else {
            ponerTextos();
            ponerAspecto();
        }
        actualizarPanel();
        mostrarFilas(true);
        if (listaRecibida_ && !errorLista_)
            diaRecibido();
    } catch (const std::exception& e) {
        if (self) {
            cargado_ = true;
            sinContexto_ = true;
            // Without the workers there is nothing to filter by.
            actualizarPanel();
            // The day's list may have failed first and said so already.
            const bool avisado = errorLista_.has_value();
            errorLista_ = userErrorText(e, languageCode());
            mostrarFilas();
            if (!avisado)
                fallo(AppTexts::gestionRegistros(languageCode()), e);
        }
    }
    // Another day chosen while loading is listened to now.
    if (self && !sinContexto_ && dia_ != pedido)
        co_await escucharDia();
}

void GestionRegistrosScreen::diaRecibido()
{
    // The selected day's markers follow its live list; the other days of
    // the month are counted once it has painted.
    marcadoresDelDia();
    if (mesMarcado_ != mes_) {
        mesMarcado_ = mes_;
        QTimer::singleShot(0, this, [this] { async::reportingFailures(cargarMarcadores()); });
    }
}

QCoro::Task<> GestionRegistrosScreen::escucharDia()
{
    QPointer<GestionRegistrosScreen> self(this);
    const auto review = review_;
    listener_.remove();
    listaRecibida_ = false;
    const QString fecha = dia_.toString(Qt::ISODate);
    try {
        // Named before the await: temporaries with captures inside a co_await
        // expression are not safe with this compiler.
        RegistroReviewService::FilasListener onFilas = alRecibirFilas(fecha);
        RegistroReviewService::ErrorListener onError = alFallarLista();
        cloud::ListenerRegistration reg = co_await review->escucharDia(empresaId_, fecha, onFilas, onError);
        if (!self) {
            reg.remove();
            co_return;
        }
        if (dia_.toString(Qt::ISODate) == fecha)
            listener_ = std::move(reg);
        else
            reg.remove();
    } catch (const std::exception& e) {
        // A failure to load the rights or workers is on the screen already.
        if (!self || sinContexto_)
            co_return;
        errorLista_ = userErrorText(e, languageCode());
        mostrarFilas();
        fallo(AppTexts::gestionRegistros(languageCode()), e);
    }
}

RegistroReviewService::FilasListener GestionRegistrosScreen::alRecibirFilas(const QString& fecha)
{
    // Later rows show on a turn of their own, after whatever else came with
    // them; the first ones are taken by the opening when it comes in the
    // same hand-over.
    QPointer<GestionRegistrosScreen> self(this);
    return [self, fecha](const QList<RegistroReviewService::Fila>& filas) {
        if (!self || self->sinContexto_ || self->dia_.toString(Qt::ISODate) != fecha)
            return;
        self->llegadas_ = filas;
        self->fechaLlegadas_ = fecha;
        if (!self->llegadasTimer_->isActive())
            self->llegadasTimer_->start();
    };
}

RegistroReviewService::ErrorListener GestionRegistrosScreen::alFallarLista()
{
    QPointer<GestionRegistrosScreen> self(this);
    return [self](const cloud::StoreError& e) {
        if (!self || self->sinContexto_)
            return;
        // Rows delivered before the failure are not shown after it.
        self->llegadas_.reset();
        self->llegadasTimer_->stop();
        self->errorLista_ =
            AppTexts::error(self->languageCode()) + QStringLiteral(": ") + userErrorText(e, self->languageCode());
        self->mostrarFilas();
        self->fallo(AppTexts::gestionRegistros(self->languageCode()), e);
    };
}

bool GestionRegistrosScreen::tomarLlegadas()
{
    if (!llegadas_)
        return false;
    QList<RegistroReviewService::Fila> filas = std::move(*llegadas_);
    llegadas_.reset();
    // Another day chosen since, or the rights failed meanwhile.
    if (sinContexto_ || dia_.toString(Qt::ISODate) != fechaLlegadas_)
        return false;
    filas_ = std::move(filas);
    errorLista_.reset();
    listaRecibida_ = true;
    return true;
}

void GestionRegistrosScreen::filasRecibidas()
{
    // Rows that come before the rights and workers wait for them.
    if (!tomarLlegadas() || !cargado_)
        return;
    mostrarFilas();
    // The day's markers follow on the next turn: a busy day's rows in sight
    // take the whole of this one.
    if (!diaPendiente_) {
        diaPendiente_ = true;
        QTimer::singleShot(0, this, [this] {
            diaPendiente_ = false;
            // Rows of the day now shown, whichever day that is.
            if (listaRecibida_)
                diaRecibido();
        });
    }
}

QCoro::Task<> GestionRegistrosScreen::cargarMarcadores()
{
    QPointer<GestionRegistrosScreen> self(this);
    const auto review = review_;
    const int y = mes_.year();
    const int m = mes_.month();
    mesMarcado_ = mes_;
    const int generation = ++generacionMarcas_;
    const QStringList claves = clavesTrabajador();
    try {
        RegistroReviewService::DiaListener onDia = [self, generation](const QString& fecha,
                                                                      const QHash<QString, int>& estados) {
            if (!self || generation != self->generacionMarcas_)
                return false;
            // The selected day is kept by its live list.
            if (fecha != self->dia_.toString(Qt::ISODate)) {
                if (estados.isEmpty())
                    self->estadosMes_.remove(fecha);
                else
                    self->estadosMes_.insert(fecha, estados);
                self->pintarMarcadores();
            }
            return true;
        };
        co_await review->estadosPorDia(empresaId_, y, m, onDia, claves);
    } catch (const std::exception& e) {
        if (self && generation == generacionMarcas_)
            fallo(AppTexts::gestionRegistros(languageCode()), e);
    }
}

void GestionRegistrosScreen::marcadoresDelDia()
{
    const QStringList claves = clavesTrabajador();
    QHash<QString, int> estados;
    for (const auto& f : std::as_const(filas_)) {
        if (claves.isEmpty() || workerIdentifierMatches(f.data.value(QStringLiteral("workerUid")).toString(), claves))
            ++estados[f.estado];
    }
    const QString fecha = dia_.toString(Qt::ISODate);
    if (dia_.year() != mes_.year() || dia_.month() != mes_.month())
        return;  // the month shown is counted by its own load
    if (estados.isEmpty())
        estadosMes_.remove(fecha);
    else
        estadosMes_.insert(fecha, estados);
    pintarMarcadores();
}

void GestionRegistrosScreen::pintarMarcadores()
{
    QHash<QDate, QList<QColor>> markers;
    for (auto it = estadosMes_.cbegin(); it != estadosMes_.cend(); ++it) {
        const QList<QColor> marca = marcaDelDia(it.value());
        if (!marca.isEmpty())
            markers.insert(QDate::fromString(it.key(), Qt::ISODate), marca);
    }
    panel_->setMarcadores(markers);
}

void GestionRegistrosScreen::recargarMarcadores()
{
    // A late answer for the month or worker shown before is dropped.
    ++generacionMarcas_;
    estadosMes_.clear();
    if (dia_.year() == mes_.year() && dia_.month() == mes_.month() && listaRecibida_)
        marcadoresDelDia();
    else
        pintarMarcadores();
    if (!cargado_ || errorLista_) {
        mesMarcado_ = QDate();
        return;
    }
    async::reportingFailures(cargarMarcadores());
}

QStringList GestionRegistrosScreen::clavesTrabajador() const
{
    if (filtroTrabajador_.isEmpty())
        return {};
    for (const TrabajadorModel& t : ctx_.trabajadores)
        if (t.id == filtroTrabajador_)
            return buildWorkerLookupKeys(t.id, t.uid);
    return buildWorkerLookupKeys(filtroTrabajador_, QString());
}
