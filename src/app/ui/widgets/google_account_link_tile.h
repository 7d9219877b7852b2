#pragma once

#include "services/google_account_link_result.h"

#include <qcoro/qcorotask.h>

#include <QMargins>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class ProgressSpinner;

namespace platform {
class AccountService;
}

// The profile card that shows whether the signed-in account can also sign in
// with Google and, while it cannot, links it.
class GoogleAccountLinkTile : public QWidget {
    Q_OBJECT

public:
    using LinkAction = std::function<QCoro::Task<GoogleAccountLinkResult>()>;

    // `link` runs the sign-in service's linking; `accounts` is the cloud
    // account layer (the registered one when null).
    GoogleAccountLinkTile(LinkAction link, platform::AccountService* accounts = nullptr,
                          QMargins padding = {}, QWidget* parent = nullptr);

    bool isLinked() const { return linked_; }
    bool isLinking() const { return linking_; }
    QPushButton* linkButton() const { return button_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* descriptionLabel() const { return description_; }
    QLabel* headerLabel() const { return header_; }

    // What the button does; a second call while one runs does nothing.
    QCoro::Task<> linkGoogle();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshLinkedState();
    void rebuild();
    void showResult(GoogleAccountLinkResult result, const QString& lang);
    platform::AccountService* accounts() const;

    LinkAction link_;
    platform::AccountService* accounts_;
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
