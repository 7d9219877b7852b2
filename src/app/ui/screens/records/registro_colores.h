#pragma once

#include <QColor>

// The colours of a record's states on the record review: its panel, its
// dialogs and its toasts agree on them.
namespace RegistroColores {

inline const QColor pendiente(0xF5, 0x9E, 0x0B);
inline const QColor aprobado(0x22, 0xC5, 0x5E);
inline const QColor rechazado(0xEF, 0x44, 0x44);
inline const QColor editado(0x3B, 0x82, 0xF6);

}  // namespace RegistroColores
