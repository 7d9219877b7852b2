#pragma once

#include "screens/profile/worker_profile/profile_section.h"

#include <functional>

class AppDropdown;
class QCheckBox;

// The settings of the worker's profile page: the home screen's monthly target
// and reminder, biometrics (where the device has them), the language, his
// own editor and, where it exists, help. Picks are handed to the page.
class WorkerProfileSettings final : public ProfileSection {
    Q_OBJECT
public:
    WorkerProfileSettings(QList<int> opcionesIntervalo, bool conAyuda, QWidget* parent);

    static QList<int> opcionesObjetivo();

    // `formatear`: how the reminder list writes an interval of minutes.
    void retranslate(const QString& lang, const std::function<QString(int)>& formatear);
    void setValores(int objetivoMensual, int notificacionIntervalo);
    void setBiometria(bool disponible, bool activa, const QString& lang, bool dark);
    void setIdioma(const QString& lang);

signals:
    void objetivoElegido(int horas);
    void intervaloElegido(int minutos);
    // The switch was flipped; it shows the stored state until the page
    // says otherwise.
    void biometriaPedida(bool activar);
    void idiomaPedido();
    void editarPedido();
    void ayudaPedida();

private:
    void pickerRow(AppIcon icon, QLabel*& title, AppDropdown*& drop, const char* name);

    QList<int> opcionesIntervalo_;
    bool biometriaActiva_ = false;
    QLabel* objetivoTitle_ = nullptr;
    AppDropdown* objetivo_ = nullptr;
    QLabel* intervaloTitle_ = nullptr;
    AppDropdown* intervalo_ = nullptr;
    QWidget* bioRow_ = nullptr;
    QWidget* bioDivider_ = nullptr;
    QLabel* bioTitle_ = nullptr;
    QLabel* bioState_ = nullptr;
    QCheckBox* bioSwitch_ = nullptr;
    QLabel* languageTitle_ = nullptr;
    QLabel* languageSub_ = nullptr;
    QLabel* editarTitle_ = nullptr;
    QLabel* editarSub_ = nullptr;
    QWidget* helpRow_ = nullptr;
    QLabel* helpTitle_ = nullptr;
    QLabel* helpSub_ = nullptr;
};
