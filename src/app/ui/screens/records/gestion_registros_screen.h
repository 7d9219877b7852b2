#pragma once

#include "navigation/app_screen.h"
#include "screens/records/gestion_registros_screen_args.h"
#include "screens/records/registro_card.h"
#include "services/records/registro_review_service.h"

#include <qcoro/qcorotask.h>

#include <QDate>
#include <QPointer>

#include <memory>
#include <optional>

class AppBar;
class QBoxLayout;
class QTimer;
class RegistrosLista;
class RegistrosPanel;

// The record review of one company: the day's records live, filtered by
// state and worker, with the month's calendar and its day markers; approve,
// reject, correct and bulk-approve as the acting identity's rights allow.
class GestionRegistrosScreen : public AppScreen {
    Q_OBJECT

public:
    // `embedded`: shown as a tab of the company hub, without its own bar.
    explicit GestionRegistrosScreen(const GestionRegistrosScreenArgs& args, QWidget* parent = nullptr);
    ~GestionRegistrosScreen() override;

    // For tests: the day shown, the records listed (their cards are built
    // only while in sight), and the operations the cards and the panel run.
    QDate selectedDay() const
    {
        return dia_;
    }
    // The month the calendar shows: browsing it keeps the selected day.
    QDate visibleMonth() const
    {
        return mes_;
    }
    void showMonth(const QDate& month);
    int cardCount() const;
    const CompanyPermissions& permisos() const
    {
        return ctx_.permisos;
    }
    QCoro::Task<> aprobarRegistro(QString id, QString nombre, double minimoHoras);
    QCoro::Task<> rechazarRegistro(QString id, QString nombre, QString motivo);
    QCoro::Task<> corregirHoras(QString id, QString nombre, QString entrada, QString salida, QString notas,
                                double minimoHoras);
    QCoro::Task<> aprobarPendientes(bool todoElMes);
    void selectDay(const QDate& day);
    void selectWorker(const QString& workerId);
    // True once the rights and workers have loaded and the day list has
    // answered (rows or an error).
    bool isLoaded() const
    {
        return cargado_ && (!filas_.isEmpty() || errorLista_ || listaRecibida_);
    }

protected:
    void retranslate() override;
    void applyTheme() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The rights, the workers and the day's live list, asked for at once;
    // cargar() shows what they bring.
    QCoro::Task<RegistroReviewService::Apertura> abrir();
    QCoro::Task<> cargar(QCoro::Task<RegistroReviewService::Apertura> abriendo);
    QCoro::Task<> escucharDia();
    // What the day's live list calls, for the day `fecha`.
    RegistroReviewService::FilasListener alRecibirFilas(const QString& fecha);
    RegistroReviewService::ErrorListener alFallarLista();
    // The day's first rows are shown: its markers follow, then the month's.
    void diaRecibido();
    // Shows the rows the day's list delivered last.
    void filasRecibidas();
    // Keeps the rows delivered last as the day's, when they are for the day
    // shown and the rights have not failed; false when there were none.
    bool tomarLlegadas();
    // Texts and colours without showing the rows again.
    void ponerTextos();
    void ponerAspecto();
    QCoro::Task<> cargarMarcadores();
    void marcadoresDelDia();
    void pintarMarcadores();
    // Brings the list up to the current rows and filters; the cards in
    // sight follow in place. `todas`: the language or theme changed, so
    // every card is drawn again.
    void mostrarFilas(bool todas = false);
    void accionDeCard(RegistroCard::Accion accion, const RegistroCard::Registro& registro);
    const TrabajadorModel* trabajadorDe(const QString& workerUid) const;
    void actualizarPanel();
    QColor acentoEmpresa() const;
    void fallo(const QString& titulo, const std::exception& e);
    QCoro::Task<> abrirDialogoMotivo(QString id, QString nombre);
    QCoro::Task<> abrirDialogoHoras(QString id, QVariantMap data, QString nombre, double minimoHoras);
    // The keys the selected worker's records are stored under; empty for
    // all workers.
    QStringList clavesTrabajador() const;
    // Counts the visible month again, for the selected worker.
    void recargarMarcadores();

    // The company as it came in, handed on to the day map.
    CompanyId empresa_;
    QString empresaId_;
    QString empresaNombre_;
    QDate dia_;
    QDate mes_;
    QString filtroEstado_ = QStringLiteral("todos");
    QString filtroTrabajador_;
    // Shared: a coroutine waiting on it holds a copy, so closing the screen
    // mid-call does not free the service under its own coroutine.
    std::shared_ptr<RegistroReviewService> review_ = std::make_shared<RegistroReviewService>();
    RegistroReviewService::Contexto ctx_;
    QList<RegistroReviewService::Fila> filas_;
    // Each record's worker by the keys records are stored under, made once
    // per context (it points into ctx_.trabajadores).
    QHash<QString, const TrabajadorModel*> trabajadorDeUid_;
    QHash<QString, QHash<QString, int>> estadosMes_;
    // The month whose markers are loading or loaded (invalid: none yet), and
    // the generation that tells a stale month's load to stop.
    QDate mesMarcado_;
    int generacionMarcas_ = 0;
    // The day's rows as delivered and not shown yet, and their day: they
    // show on a turn of their own, after whatever else came with them.
    std::optional<QList<RegistroReviewService::Fila>> llegadas_;
    QString fechaLlegadas_;
    QTimer* llegadasTimer_;
    std::optional<QString> errorLista_;
    cloud::ListenerRegistration listener_;
    bool cargado_ = false;
    bool listaRecibida_ = false;
    bool diaPendiente_ = false;  // the day's markers are due on the next turn
    // The rights or workers could not be read: the day's rows are not shown.
    bool sinContexto_ = false;

    AppBar* bar_;
    QBoxLayout* columns_;
    // The calendar, the filters and the bulk approvals.
    RegistrosPanel* panel_;
    // The day's title and its records' cards.
    RegistrosLista* lista_;
};
