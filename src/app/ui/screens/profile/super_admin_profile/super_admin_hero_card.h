#pragma once

#include "appearance/app_skin_palette.h"
#include "widgets/app_card.h"

class AppAvatar;
class QLabel;
class QPushButton;

// The top of the administrator's profile: the avatar (a tap changes the
// photo), the button that does the same, the name, the e-mail and the
// super administrator's badge.
class SuperAdminHeroCard : public AppCard {
public:
    explicit SuperAdminHeroCard(QWidget* parent);

    AppAvatar* avatar() const
    {
        return avatar_;
    }
    QPushButton* cameraButton() const
    {
        return camera_;
    }
    void setDatos(const QString& nombre, const QString& email);
    void retranslate(const QString& lang);
    void applyTheme(const AppSkinPalette& p, const QColor& secondary);

private:
    AppAvatar* avatar_ = nullptr;
    QPushButton* camera_ = nullptr;
    QLabel* nombre_ = nullptr;
    QLabel* email_ = nullptr;
    QLabel* badge_ = nullptr;
};
