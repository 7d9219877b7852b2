#pragma once

#include "services/worker_login_service.h"
#include "widgets/notice_box.h"

struct AppSkinPalette;

// The note under the chosen worker about supervisor access: a clock while
// the check runs, then the worker's standing. A worker who may open the
// workspace gets a star on the company's tint, anyone else a plain note.
class SupervisorNotice : public NoticeBox {
    Q_OBJECT

public:
    explicit SupervisorNotice(QWidget* parent = nullptr);

    // Shown only for a chosen worker with something to say.
    void mostrar(const EstadoSupervisor& estado, bool comprobando, bool trabajadorElegido, const QColor& empresaColor,
                 const AppSkinPalette& palette, const QString& lang);
};
