#pragma once

#include "widgets/error_line.h"

#include "platform/accounts/account_types.h"

#include <qcoro/qcorotask.h>

#include <QWidget>

class BrandButton;
class QLabel;
class QLineEdit;
class QPushButton;
struct AppSkinPalette;

// A forgotten password of a local account: the address, a one-time code
// sent to it by mail, and the new password, which then signs the person in.
// Part of the sign-in screen, which shows it in place of its form.
class PasswordResetPanel : public QWidget {
    Q_OBJECT

public:
    explicit PasswordResetPanel(QWidget* parent = nullptr);

    // Starts again at the address step with `email` filled in.
    void start(const QString& email);
    QCoro::Task<> enviarCodigo();
    QCoro::Task<> restablecer();

    void retranslate(const QString& lang);
    void applyTheme(const AppSkinPalette& palette, const QString& fieldStyle);

    QLineEdit* emailField() const
    {
        return email_;
    }
    QLineEdit* codeField() const
    {
        return code_;
    }
    QLineEdit* passwordField() const
    {
        return password_;
    }
    BrandButton* sendButton() const
    {
        return send_;
    }
    BrandButton* resetButton() const
    {
        return reset_;
    }
    QPushButton* backButton() const
    {
        return back_;
    }
    QLabel* message() const
    {
        return message_;
    }
    ErrorLine* error() const
    {
        return error_;
    }
    bool codeSent() const
    {
        return sent_;
    }

    // The sentence for a refusal of the account layer while resetting.
    static QString textoError(const QString& code, const QString& lang);

signals:
    // The new password is set and the account signed in with it.
    void signedIn(platform::AccountUser user);
    // Back to the sign-in form.
    void cancelled();

private:
    void setBusy(bool busy);
    void setError(const QString& code);
    void refresh();

    QString lang_ = QStringLiteral("es");
    QString sentTo_;
    bool sent_ = false;
    bool busy_ = false;
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    ErrorLine* error_ = nullptr;
    QLineEdit* email_ = nullptr;
    BrandButton* send_ = nullptr;
    QLineEdit* code_ = nullptr;
    QLineEdit* password_ = nullptr;
    BrandButton* reset_ = nullptr;
    QPushButton* resend_ = nullptr;
    QPushButton* back_ = nullptr;
};
