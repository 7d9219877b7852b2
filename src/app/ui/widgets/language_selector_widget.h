#pragma once

#include <qcoro/qcorotask.h>

#include <QAbstractButton>

class QMenu;

// The app-bar language button: a pop-up of the twelve languages; choosing
// one stores it and confirms with a green snack bar in the new language.
class LanguageSelectorWidget : public QAbstractButton {
    Q_OBJECT

public:
    explicit LanguageSelectorWidget(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QColor iconColor() const;

    // The pop-up, built for the current language; shown 50 below the button.
    QMenu* buildMenu();
    // What choosing a language in the pop-up does.
    QCoro::Task<> chooseLanguage(QString code);

signals:
    void languageChosen(const QString& code);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void openMenu();
    void refresh();
};
