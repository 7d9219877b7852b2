#pragma once

#include <QStackedWidget>

class EmptyState;
class QVBoxLayout;
class ReportActions;
class ReportFigures;
class ReportPeriodPicker;

// The monthly report's body: a spinner while it loads, the empty state when
// there is no report, else the scrolling content with the period, the PDF
// and e-mail buttons and the figures.
class ReportBody : public QStackedWidget {
public:
    enum Pagina { cargando, vacia, contenido };

    explicit ReportBody(QWidget* parent = nullptr);

    EmptyState* vacio() const
    {
        return empty_;
    }
    // The scrolled content, whose frame the figures wait for.
    QWidget* content() const
    {
        return content_;
    }
    ReportPeriodPicker* selector() const
    {
        return selector_;
    }
    ReportActions* acciones() const
    {
        return acciones_;
    }
    ReportFigures* figuras() const
    {
        return figuras_;
    }
    void mostrar(Pagina pagina)
    {
        setCurrentIndex(pagina);
    }
    // The buttons side by side or stacked for the content's inner width.
    void ajustarAcciones();
    // The empty state's, the period's and the buttons' texts in `lang`.
    void ponerTextos(const QString& lang);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    EmptyState* empty_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* contentLayout_ = nullptr;
    ReportPeriodPicker* selector_ = nullptr;
    ReportActions* acciones_ = nullptr;
    ReportFigures* figuras_ = nullptr;
};
