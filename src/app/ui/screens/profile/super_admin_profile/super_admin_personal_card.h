#pragma once

#include "appearance/app_skin_palette.h"
#include "widgets/app_card.h"

class AppTextField;
class QLabel;

// The administrator's personal data: name and phone to edit, the e-mail
// shown locked with the note that it cannot be changed here.
class SuperAdminPersonalCard : public AppCard {
public:
    explicit SuperAdminPersonalCard(QWidget* parent);

    AppTextField* nombre() const
    {
        return nombre_;
    }
    AppTextField* telefono() const
    {
        return telefono_;
    }
    AppTextField* email() const
    {
        return email_;
    }
    void retranslate(const QString& lang);
    void applyTheme(const AppSkinPalette& p);

private:
    QLabel* title_ = nullptr;
    AppTextField* nombre_ = nullptr;
    AppTextField* telefono_ = nullptr;
    AppTextField* email_ = nullptr;
    QLabel* note_ = nullptr;
};
