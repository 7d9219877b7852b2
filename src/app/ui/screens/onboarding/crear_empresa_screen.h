#pragma once

#include "navigation/app_screen.h"

#include <QRgb>

#include <qcoro/qcorotask.h>

class AppBar;
class BrandButton;
class ErrorLine;
class QLabel;
class QLineEdit;
class QPushButton;

// The company creation form. A created company makes the workspace the only
// screen, after the dialog with the access code for the workers.
class CrearEmpresaScreen : public AppScreen {
    Q_OBJECT
public:
    explicit CrearEmpresaScreen(QWidget* parent = nullptr);

    QLineEdit* nombreField() const
    {
        return nombre_;
    }
    QLineEdit* emailField() const
    {
        return email_;
    }
    QLineEdit* zonaField() const
    {
        return zona_;
    }
    BrandButton* createButton() const
    {
        return crear_;
    }
    QLabel* errorLabel() const;
    QRgb color() const
    {
        return color_;
    }
    void setColor(QRgb color);

    QCoro::Task<> _crearEmpresa();

protected:
    void retranslate() override;
    void applyTheme() override;

private:
    QCoro::Task<> _showColorPickerDialog();

    AppBar* bar_ = nullptr;
    QLabel* headerTitle_ = nullptr;
    QLabel* headerLine_ = nullptr;
    QLabel* nombreLabel_ = nullptr;
    QLabel* emailLabel_ = nullptr;
    QLabel* zonaLabel_ = nullptr;
    QLabel* zonaAyuda_ = nullptr;
    QLineEdit* nombre_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLineEdit* zona_ = nullptr;
    QPushButton* colorTile_ = nullptr;
    ErrorLine* error_ = nullptr;
    BrandButton* crear_ = nullptr;
    QRgb color_ = 0xFF6D39D9;
    bool busy_ = false;
};
