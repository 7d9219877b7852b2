#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QVariantMap>

#include <optional>

class Navigator;

// The record review's questions about one record: why it is rejected, and
// its corrected times. Each answers nothing when cancelled.
namespace RegistroDialogs {

// The reason typed, trimmed.
QCoro::Task<std::optional<QString>> pedirMotivoRechazo(Navigator* nav, QString nombre, QString lang);

struct HorasCorregidas {
    QString entrada;
    QString salida;
    QString notas;
};
// The record's times and notes as stored in `data`, to be corrected; it
// stays open while the times give no worked time.
QCoro::Task<std::optional<HorasCorregidas>> pedirHoras(Navigator* nav, QVariantMap data, QString nombre,
                                                       QString lang);

}  // namespace RegistroDialogs
