/*
 * Converts an approval state to its stored name and back, with pending as the result for whatever
 * neither direction recognises.
 */
#include "models/registro_estado.h"

#include <QMetaType>

QString registroEstadoName(RegistroEstado estado)
{
    switch (estado) {
    case RegistroEstado::aprobado:
        return QStringLiteral("aprobado");
    case RegistroEstado::rechazado:
        return QStringLiteral("rechazado");
    case RegistroEstado::editado:
        return QStringLiteral("editado");
    case RegistroEstado::pendiente:
        break;
    }
    return QStringLiteral("pendiente");
}

RegistroEstado registroEstadoFromStored(const QVariant& stored)
{
    // Unlike the stored:: readers this does not throw: a number or a missing value reads as
    // pending, which cuentaEnResumenEstado leaves out of totals.
    if (stored.typeId() != QMetaType::QString)
        return RegistroEstado::pendiente;
    const QString text = stored.toString();
    if (text == QLatin1String("aprobado"))
        return RegistroEstado::aprobado;
    if (text == QLatin1String("rechazado"))
        return RegistroEstado::rechazado;
    if (text == QLatin1String("editado"))
        return RegistroEstado::editado;
    return RegistroEstado::pendiente;
}
