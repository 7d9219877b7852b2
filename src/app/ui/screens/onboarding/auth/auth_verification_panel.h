#pragma once

#include <QWidget>

class BrandButton;
class QLabel;
class QLineEdit;
class QPushButton;
struct AppSkinPalette;

// The e-mail check after a local sign-in: what happened to the code, the
// field that takes it, and the buttons to verify, send it again, or go on
// (later, or continue where no mail is set up). The screen decides what
// each button does.
class AuthVerificationPanel : public QWidget {
    Q_OBJECT

public:
    // The code was sent, no mail is set up, or the send failed.
    enum class State { hidden, sent, notConfigured, failed };

    explicit AuthVerificationPanel(QWidget* parent = nullptr);

    QLabel* message() const
    {
        return message_;
    }
    QLineEdit* code() const
    {
        return code_;
    }
    BrandButton* verifyButton() const
    {
        return verify_;
    }
    QPushButton* resendButton() const
    {
        return resend_;
    }
    QPushButton* laterButton() const
    {
        return later_;
    }

    void retranslate(const QString& lang);
    // `field` is the form's own look for a text field.
    void applyTheme(const AppSkinPalette& palette, const QString& field);
    // The message and buttons for `state`; `email` is where a code went.
    void mostrar(State state, const QString& email, const QString& lang);

private:
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    QLineEdit* code_ = nullptr;
    BrandButton* verify_ = nullptr;
    QPushButton* resend_ = nullptr;
    QPushButton* later_ = nullptr;
};
