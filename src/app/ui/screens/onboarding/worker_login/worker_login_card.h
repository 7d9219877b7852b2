#pragma once

#include "services/worker_login_service.h"

#include <QColor>
#include <QList>
#include <QWidget>

#include <optional>

class BrandButton;
class QComboBox;
class QLabel;
class SupervisorNotice;
class WorkerPinField;
struct AppSkinPalette;

// The card where the worker is chosen and the PIN typed: the list of
// workers, the supervisor note under it, the PIN with its check button and
// the inline error.
class WorkerLoginCard : public QWidget {
    Q_OBJECT

public:
    // What the card shows besides the names.
    struct State {
        bool admin = false;
        bool busy = false;
        bool hasWorkers = false;
        bool chosen = false;
        bool checkingSupervisor = false;
        EstadoSupervisor supervisor;
        std::optional<QString> error;
        QColor empresaColor;
        QColor accent;
        QColor onBrand;
        QList<QColor> brand;
    };

    explicit WorkerLoginCard(QWidget* parent = nullptr);

    QComboBox* workers() const
    {
        return workers_;
    }
    WorkerPinField* pin() const
    {
        return pin_;
    }
    BrandButton* pinCheck() const
    {
        return pinCheck_;
    }
    QLabel* error() const
    {
        return error_;
    }

    // The workers in the list, none chosen; each photo takes its initials'
    // place once it has loaded.
    void setWorkers(const QList<TrabajadorLoginEntry>& lista);
    void retranslate(const QString& lang);
    void mostrar(const State& state, const AppSkinPalette& palette, const QString& lang);

private:
    QLabel* selectLabel_ = nullptr;
    QComboBox* workers_ = nullptr;
    SupervisorNotice* supervisorBox_ = nullptr;
    QLabel* pinLabel_ = nullptr;
    WorkerPinField* pin_ = nullptr;
    QLabel* error_ = nullptr;
    BrandButton* pinCheck_ = nullptr;
};
