#pragma once

#include "appearance/app_skin_palette.h"

#include <QFrame>

class AppIconView;
class QLabel;
class ToggleSwitch;

// Whether the worker may clock in and use the program: the switch on a
// card that says what its current side means.
class EditorActivoCard : public QFrame {
    Q_OBJECT

public:
    explicit EditorActivoCard(const QString& lang, QWidget* parent = nullptr);

    ToggleSwitch* toggle() const
    {
        return activo_;
    }
    bool activo() const;
    void setActivo(bool activo);
    void retranslate(const QString& lang);
    void applyTheme(const AppSkinPalette& p, const QColor& accent, const QColor& secundario);

private:
    void pintar();

    QString lang_;
    AppIconView* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    ToggleSwitch* activo_ = nullptr;
};
