#pragma once

#include "screens/records/registro_card.h"
#include "services/records/registro_review_service.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class EmptyState;
class QLabel;
class VirtualCardList;

// The record review's list: the day's title over the cards of the records
// that pass the filters, or what to try when none does.
class RegistrosLista : public QWidget {
    Q_OBJECT

public:
    explicit RegistrosLista(QWidget* parent = nullptr);

    // What every card is drawn with; a change shows at the next mostrar().
    RegistroCard::Contexto& contexto()
    {
        return contexto_;
    }
    int cardCount() const;
    // The page that fills the colour under the cards (see
    // AppCard::setBackdrop).
    void setFondo(const QWidget* fondo);
    void ponerTitulo(const QString& texto);
    void ponerAspecto(const QColor& texto);
    // No rows, and the list's failure where they would be.
    void mostrarError(const QString& titulo, const QString& mensaje);
    // Lists `filas` of the stored state `estado` ("todos": any) and, with a
    // `trabajador`, those stored under one of his `claves`. Cards in sight
    // keep their record and are brought up to date in place; `todas`: every
    // row is measured again. The empty state shows once the day answered
    // (`listaRecibida`) and nothing passes.
    void mostrar(const QList<RegistroReviewService::Fila>& filas, const QString& estado, const QString& trabajador,
                 const QStringList& claves, bool todas, bool listaRecibida, const QString& lang);
    // Hands over the rows shown, leaving none.
    QList<RegistroReviewService::Fila> soltarFilas();

signals:
    void accion(RegistroCard::Accion accion, const RegistroCard::Registro& registro);

private:
    // The rows the list shows (the day's rows through the filters).
    QList<RegistroReviewService::Fila> mostradas_;
    RegistroCard::Contexto contexto_;
    const QWidget* fondo_ = nullptr;
    QLabel* dayTitle_;
    VirtualCardList* list_;
    EmptyState* empty_;
};
