#pragma once

#include <QWidget>

class AppIconButton;
class AppTextField;
class QAction;
class QLabel;
class QSlider;

// The radius of the zone: the line that says it, a slider in half
// kilometres, the typed value with its check, and what the radius means.
// The picker listens to the controls and decides what is saved.
class ZonaRadioControles : public QWidget {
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

private:
    QLabel* linea_ = nullptr;
    QSlider* slider_ = nullptr;
    AppTextField* campo_ = nullptr;
    QAction* icono_ = nullptr;
    AppIconButton* check_ = nullptr;
    QLabel* ayuda_ = nullptr;
};
