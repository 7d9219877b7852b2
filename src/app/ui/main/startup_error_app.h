#pragma once

#include "main/bootstrap.h"

#include <QWidget>

class QLabel;

// The page shown when start-up failed: a warning sign, a title, the failure
// and a hint where to look. It has no controls; start-up is not retried.
class StartupErrorApp : public QWidget {
    Q_OBJECT
public:
    explicit StartupErrorApp(const StartupState& state, QWidget* parent = nullptr);

    QString titleText() const;
    // What happened and what to do, in plain words.
    QString errorText() const;
    // The technical part (error code, the database's own message); empty
    // when the failure has none.
    QString detailText() const;

    // Splits a failure's text ("data-loss: El archivo ... Detalle: file is
    // not a database") into the plain sentence and the technical detail.
    struct Explained {
        QString plain;
        QString detail;
        QString code;  // the store's error code, when the failure has one
    };
    static Explained explain(const QString& error);

private:
    QLabel* title_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* detail_ = nullptr;
};
