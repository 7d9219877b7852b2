#pragma once

#include "widgets/app_card.h"

#include <QColor>
#include <QDate>
#include <QHash>
#include <QList>
#include <QString>

class AppDropdown;
class BrandButton;
class MonthCalendar;
class QButtonGroup;
class QLabel;
class QPushButton;
class ToggleCard;
struct AppSkinPalette;
class TrabajadorModel;

// The record review's control panel: the month's calendar behind its
// toggle, with month steps and the markers' legend; the state chips; the
// worker filter; and the bulk approvals of the day and of the month.
class RegistrosPanel : public AppCard {
    Q_OBJECT

public:
    // The states the chips filter by, "todos" first.
    static const QStringList& estados();

    RegistrosPanel(const QDate& mes, const QDate& dia, QWidget* parent = nullptr);

    ToggleCard* toggleCalendar() const
    {
        return toggleCalendar_;
    }
    // Opens or closes the calendar, its month steps and its legend.
    void mostrarCalendario(bool abrir, const QString& lang, const QColor& acento);
    void ponerTextos(const QString& lang, const QDate& mes, const QDate& dia, const QColor& acento);
    void ponerAspecto(const QString& lang, const AppSkinPalette& pal, const QColor& acento);
    // The active workers, "all" first; keeps the chosen one.
    void ponerTrabajadores(const QString& lang, const QList<TrabajadorModel>& trabajadores, const QString& elegido);
    void setTrabajador(const QString& workerId);
    void setMes(const QDate& mes);
    void setDiaSeleccionado(const QDate& dia);
    void setMarcadores(const QHash<QDate, QList<QColor>>& markers);
    // The bulk approvals show only where they apply; the worker filter
    // unless the workers could not be read.
    void mostrarAcciones(bool bulk, bool conTrabajadores);

signals:
    void mesPedido(int delta);
    void diaElegido(const QDate& day);
    void mesElegido(const QDate& month);
    void estadoElegido(const QString& estado);
    void trabajadorActivado(const QString& workerId);
    void aprobarPendientesPedido(bool todoElMes);

private:
    // The month steps' pills and chevrons, for the language and the colour;
    // left for the calendar's opening while it is closed.
    void pintarFlechasMes(const QString& lang, const QColor& acento);

    ToggleCard* toggleCalendar_;
    MonthCalendar* calendar_;
    QWidget* mesNav_;
    QPushButton* mesAnterior_;
    QLabel* mesTitulo_;
    QPushButton* mesSiguiente_;
    QWidget* legend_;
    AppCard* estadosBar_;
    QButtonGroup* estados_;
    AppDropdown* trabajadores_;
    BrandButton* aprobarDia_;
    QLabel* aprobarDiaNota_;
    BrandButton* aprobarMes_;
    QLabel* aprobarMesNota_;
};
