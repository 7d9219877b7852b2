#pragma once

#include "widgets/app_card.h"

class BrandButton;
class HelpLook;

// The support panel that closes each role's page: what to check before
// asking, the PDF guide to download and the mail to support. The screen
// answers the two buttons.
class HelpSupportPanel : public AppCard {
public:
    // `downloading` says whether the guide is being made as the panel is built.
    HelpSupportPanel(HelpLook& look, bool downloading, QWidget* parent = nullptr);

    BrandButton* downloadButton() const
    {
        return download_;
    }
    BrandButton* contactButton() const
    {
        return contact_;
    }

private:
    BrandButton* download_ = nullptr;
    BrandButton* contact_ = nullptr;
};
