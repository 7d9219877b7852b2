#pragma once

#include <QString>
#include <QVariant>

// Approval state of a time record, stored in "estado" by name.
enum class RegistroEstado { pendiente, aprobado, rechazado, editado };

// The stored name of a state ("pendiente", "aprobado", ...).
QString registroEstadoName(RegistroEstado estado);

// Reads a stored "estado": exactly "aprobado", "rechazado" or "editado" give
// those states; anything else (absent, other case, other text) is pending.
RegistroEstado registroEstadoFromStored(const QVariant& stored);
