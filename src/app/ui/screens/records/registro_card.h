#pragma once

#include "services/records/registro_review_service.h"
#include "widgets/app_card.h"

#include <functional>
#include <optional>

class AppAvatar;
class AppIconButton;
class AppIconView;
class ChipButton;
class ElidingLabel;
class FlowLayout;
class MetricChip;
class QFrame;
class QHBoxLayout;
class QLabel;
class BrandButton;
class QPushButton;
class StateChip;

// One record's card in the record review. Top to bottom: who (photo or
// initials, or the administrator badge; the name and the worker's category),
// an inactive or administrator chip, the state and the menu; the entry and
// exit times; the hours, zone, position and note figures and the day map;
// approve, reject and edit on a pending record as the rights allow. The list
// shows it for one record after another as rows scroll: everything it shows
// comes from mostrar(), and whatever may change its height goes into
// claveAltura() too.
class RegistroCard : public AppCard {
    Q_OBJECT

public:
    // What the cards of one list share.
    struct Contexto {
        QString lang;
        bool puedeAprobar = false;
        bool puedeEditar = false;
        bool conMapa = false;  // the map screen exists
        bool escritorio = false;  // the window has a desktop's width
        // Changes when the theme or the company colour does: the cards take
        // their colours again.
        int aspecto = 0;
        QColor texto;  // the skin's text colour
        QColor acento;  // the company's colour
        // The worker a record belongs to; null for an administrator's record.
        std::function<const TrabajadorModel*(const QString& workerUid)> trabajador;
    };
    // A record as its card shows it: what an action on it needs.
    struct Registro {
        RegistroReviewService::Fila fila;
        QString nombre;
        double minimo = 0;  // the worker's minimum hours, 0 without a worker
        QString trabajadorId;  // empty for an administrator's record
    };
    enum class Accion { aprobar, rechazar, editar, verMapa };

    explicit RegistroCard(QWidget* parent = nullptr);

    void mostrar(const RegistroReviewService::Fila& fila, const Contexto& contexto);
    const Registro& registro() const
    {
        return registro_;
    }

    // Records with the same key have cards of the same height at any width.
    static QString claveAltura(const RegistroReviewService::Fila& fila, const Contexto& contexto);

    static QString estadoDe(const QVariantMap& data);
    static QColor colorDe(const QString& estado);
    // The label of a state ("todos" too) in the language.
    static QString etiquetaDe(const QString& lang, const QString& estado);
    // In the language's own units, as the other screens write hours; nothing
    // worked reads as no time at all.
    static QString horasMin(double horas, const QString& lang);
    // The name shown for a record: its worker's, the name it was stored
    // with, or "Administrador".
    static QString nombreDe(const QVariantMap& data, const TrabajadorModel* worker, const QString& lang);

signals:
    // The record as the card showed it when the action was chosen.
    void accion(RegistroCard::Accion accion, const RegistroCard::Registro& registro);

private:
    void aplicarAspecto(const Contexto& contexto);
    void aplicarEstado(bool pendiente);
    void pintarMapa();
    void mostrarAcciones(bool visibles, const QString& lang);
    void abrirMenu();
    // The parts few records show, made on the first record that does.
    QLabel* insigniaAdmin();
    StateChip* insigniaEstado();
    MetricChip* figuraRara(MetricChip*& figura);
    QLabel* motivo();

    Registro registro_;
    // What the card shows now: the same record again changes nothing.
    QString lang_;
    int aspecto_ = -1;
    bool puedeAprobar_ = false;
    bool puedeEditar_ = false;
    bool conMapa_ = false;
    bool escritorio_ = false;
    const TrabajadorModel* worker_ = nullptr;
    bool vacia_ = true;
    QColor acento_;
    std::optional<bool> pendiente_;  // the look drawn: a pending record's or another's

    QHBoxLayout* head_;
    AppAvatar* avatar_;
    QLabel* adminBadge_ = nullptr;
    ElidingLabel* name_;
    ElidingLabel* sub_;
    StateChip* badge_ = nullptr;
    StateChip* chip_;
    AppIconButton* more_;
    QFrame* tiempos_;
    QLabel* entrada_;
    QLabel* salida_;
    QLabel* entradaRotulo_;
    QLabel* salidaRotulo_;
    QFrame* flechaFondo_;
    MetricChip* horas_;
    MetricChip* zona_;
    MetricChip* sinUbicacion_ = nullptr;
    MetricChip* fija_ = nullptr;
    MetricChip* nota_ = nullptr;
    QWidget* indicadores_;
    FlowLayout* figuras_;
    ChipButton* mapa_ = nullptr;
    QLabel* motivo_ = nullptr;
    QWidget* acciones_ = nullptr;
    BrandButton* ok_ = nullptr;
    BrandButton* no_ = nullptr;
    QPushButton* editar_ = nullptr;
};
