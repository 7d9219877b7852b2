#pragma once

#include "appearance/app_skin_palette.h"
#include "widgets/app_card.h"

#include <functional>

class AppDropdown;
class AppTextField;
class QBoxLayout;
class QLabel;
class QPushButton;
class QWidget;
class SegmentedControl;

// A text field with its button on one line under `into`: the button and the
// field's Return both run `action`.
void adminFieldRow(QBoxLayout* into, AppTextField*& field, QPushButton*& button, QObject* context,
                   const std::function<void()>& action);

// The card of the two ways to add a supervisor: an e-mail (with the
// language of the invitation mail), or one of the company's workers picked
// on a tile. It asks the screen to act through its signals.
class AdminAddForm : public AppCard {
    Q_OBJECT

public:
    AdminAddForm(const QString& lang, QWidget* parent = nullptr);

    AppTextField* emailField() const
    {
        return email_;
    }
    AppDropdown* inviteLanguage() const
    {
        return inviteLang_;
    }
    QPushButton* workerTile() const
    {
        return workerTile_;
    }
    QLabel* candidatesNote() const
    {
        return note_;
    }

    void retranslate(const QString& lang, int mode);
    // Shows the way `mode` (0: e-mail, 1: a worker), the e-mail emptied.
    void showMode(int mode);
    // The worker tile: what is picked (or the call to pick), the line under
    // it, and whether the candidates failed to load.
    void showWorker(const QString& first, const QString& second, bool picked, bool failed, bool noteVisible,
                    bool enabled, const AppSkinPalette& p, bool dark);

signals:
    void modeChanged(int mode);
    void addByEmail();
    void pickWorker();
    void promoteWorker();

private:
    SegmentedControl* modes_ = nullptr;
    QWidget* emailBox_ = nullptr;
    AppTextField* email_ = nullptr;
    QPushButton* add_ = nullptr;
    AppDropdown* inviteLang_ = nullptr;
    bool inviteLangChosen_ = false;
    QWidget* workerBox_ = nullptr;
    QPushButton* workerTile_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* promote_ = nullptr;
};
