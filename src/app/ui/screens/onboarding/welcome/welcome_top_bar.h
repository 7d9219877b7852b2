#pragma once

#include <QWidget>

class LanguageSelectorWidget;
class QPushButton;
struct AppSkinPalette;

// The workspace's top row: the language on one side, on the other the
// chips for the super administrator's profile, the password change, the
// theme and the sign-out. The screen decides what each chip opens.
class WelcomeTopBar : public QWidget {
    Q_OBJECT

public:
    explicit WelcomeTopBar(QWidget* parent = nullptr);

    QPushButton* profileChip() const
    {
        return profileChip_;
    }
    QPushButton* passwordChip() const
    {
        return passwordChip_;
    }
    QPushButton* themeChip() const
    {
        return themeChip_;
    }
    QPushButton* logoutChip() const
    {
        return logoutChip_;
    }

    // Compact, the chips keep only their symbol; `dark` names the theme the
    // theme chip leaves.
    void retranslate(const QString& lang, bool compacto, bool dark);
    void applyTheme(const AppSkinPalette& palette);

private:
    LanguageSelectorWidget* languageSelector_ = nullptr;
    QPushButton* profileChip_ = nullptr;
    QPushButton* passwordChip_ = nullptr;
    QPushButton* themeChip_ = nullptr;
    QPushButton* logoutChip_ = nullptr;
};
