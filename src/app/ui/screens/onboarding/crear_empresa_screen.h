#pragma once

#include "navigation/app_screen.h"

#include <QRgb>

#include <qcoro/qcorotask.h>

class AppBar;
class AppIconView;
class QFrame;
class QHBoxLayout;
class QVBoxLayout;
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

    // Whether a window this wide gets the wide layout.
    static bool anchoPara(int windowWidth);
    // Pixel sizes of the form's texts, one step larger on a wide window.
    struct Tipos {
        int title;
        int line;
        int label;
        int field;
        int help;
        int button;
    };
    static Tipos tiposPara(bool wide);
    QWidget* contentColumn() const
    {
        return column_;
    }

protected:
    void retranslate() override;
    void applyTheme() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> _showColorPickerDialog();
    void applyWidth();

    AppBar* bar_ = nullptr;
    QHBoxLayout* bodyLayout_ = nullptr;
    QWidget* column_ = nullptr;
    QVBoxLayout* columnLayout_ = nullptr;
    QFrame* headerCard_ = nullptr;
    AppIconView* headerIcon_ = nullptr;
    QFrame* formCard_ = nullptr;
    AppIconView* colorBadge_ = nullptr;
    QLabel* colorName_ = nullptr;
    QLabel* colorCode_ = nullptr;
    QFrame* colorSwatch_ = nullptr;
    AppIconView* colorArrow_ = nullptr;
    bool ancho_ = false;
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
