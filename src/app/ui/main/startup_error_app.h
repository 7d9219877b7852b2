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
    QString errorText() const;

private:
    QLabel* title_ = nullptr;
    QLabel* error_ = nullptr;
};
