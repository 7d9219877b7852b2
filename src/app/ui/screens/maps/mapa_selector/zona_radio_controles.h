#pragma once

#include <QWidget>

#include <optional>

class AppIconButton;
class AppTextField;
class QAction;
class QLabel;
class QSlider;

// The radius of the zone: the line that says it, a slider in half
// kilometres, the typed value with its check, and what the radius means.
// The picker listens to the controls and decides what is saved.
class ZonaRadioControles : public QWidget {
    Q_OBJECT

public:
    explicit ZonaRadioControles(const QString& lang, QWidget* parent = nullptr);

    QSlider* deslizador() const
    {
        return slider_;
    }
    AppTextField* campo() const
    {
        return campo_;
    }
    AppIconButton* confirmar() const
    {
        return check_;
    }
    // The line above the slider and the slider itself at `radioKm`.
    void mostrar(double radioKm, const QString& lang);
    void retranslate(const QString& lang);
    void setColors(const QColor& texto, const QColor& apagado, const QColor& icono);

signals:
    // A radius above zero typed in the field.
    void radioEscrito(double radioKm);
    // Enter in the field or the check: the typed radius, none when it is
    // no number above zero.
    void radioConfirmado(std::optional<double> radioKm);

private:
    std::optional<double> radioTecleado() const;

    QLabel* linea_ = nullptr;
    QSlider* slider_ = nullptr;
    AppTextField* campo_ = nullptr;
    QAction* icono_ = nullptr;
    AppIconButton* check_ = nullptr;
    QLabel* ayuda_ = nullptr;
};
