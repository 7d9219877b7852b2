#pragma once

#include "services/google_account_link_result.h"

#include <qcoro/qcorotask.h>

#include <QMargins>
#include <QWidget>

#include <memory>

class AuthService;
class QLabel;
class QPushButton;
class ProgressSpinner;

namespace platform {
class AccountService;
}

// The profile card that shows whether the signed-in account can also sign in
// with Google and, while it cannot, links it through its own sign-in service
// made from the registered account, Google and biometric layers.
class GoogleAccountLinkTile : public QWidget {
    Q_OBJECT

public:
    explicit GoogleAccountLinkTile(QMargins padding = {}, QWidget* parent = nullptr);
    ~GoogleAccountLinkTile() override;

    bool isLinked() const { return linked_; }
    bool isLinking() const { return linking_; }
    QPushButton* linkButton() const { return button_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* descriptionLabel() const { return description_; }
    QLabel* headerLabel() const { return header_; }

    // What the button does; a second call while one runs does nothing.
    QCoro::Task<> linkGoogle();
    // The feedback and toast of one outcome; `lang` is the language read
    // when the attempt started.
    void _showResult(GoogleAccountLinkResult result, const QString& lang);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshLinkedState();
    void rebuild();

    // Shared with a running attempt, which may outlive the card.
    std::shared_ptr<AuthService> authService_;
    std::shared_ptr<platform::AccountService> accounts_;
    bool linking_ = false;
    bool linked_ = false;

    QLabel* header_ = nullptr;
    QLabel* headerIcon_ = nullptr;
    QLabel* logo_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* description_ = nullptr;
    QPushButton* button_ = nullptr;
    ProgressSpinner* spinner_ = nullptr;
};
