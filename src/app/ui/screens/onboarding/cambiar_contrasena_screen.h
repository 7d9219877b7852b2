#pragma once

#include "navigation/app_screen.h"

#include <qcoro/qcorotask.h>

class AppBar;
class AppTextField;
class BrandButton;
class ErrorLine;
class QLabel;

// The signed-in local account's password, changed with the current one.
// Opened from the administrator workspace; closes with true once changed.
class CambiarContrasenaScreen : public AppScreen {
    Q_OBJECT

public:
    explicit CambiarContrasenaScreen(QWidget* parent = nullptr);

    QCoro::Task<> _cambiar();

    AppTextField* actualField() const
    {
        return actual_;
    }
    AppTextField* nuevaField() const
    {
        return nueva_;
    }
    BrandButton* cambiarButton() const
    {
        return cambiar_;
    }
    ErrorLine* errorLine() const
    {
        return error_;
    }

    // Whether the signed-in account has a password of its own here (the
    // workspace offers this screen only then).
    static bool cuentaConContrasena();

protected:
    void retranslate() override;
    void applyTheme() override;

private:
    AppBar* bar_ = nullptr;
    QLabel* info_ = nullptr;
    ErrorLine* error_ = nullptr;
    AppTextField* actual_ = nullptr;
    AppTextField* nueva_ = nullptr;
    BrandButton* cambiar_ = nullptr;
    bool busy_ = false;
};
