/*
 * Maps the spellings of a position's type to one canonical text and bases the type tests, the
 * marker offset and the filter on it. The other methods reach tryNormalize through normalize, so a
 * new spelling needs adding only there.
 */
#include "utils/ubicacion_tipo.h"

std::optional<QString> UbicacionTipo::tryNormalize(const std::optional<QString>& tipo)
{
    if (!tipo)
        return std::nullopt;
    const QString t = tipo->trimmed().toUpper();
    if (t == QLatin1String("INICIO") || t == QLatin1String("ENTRADA"))
        return inicio;
    if (t == QLatin1String("FIN") || t == QLatin1String("SALIDA"))
        return fin;
    return std::nullopt;
}

QString UbicacionTipo::normalize(const std::optional<QString>& tipo)
{
    if (auto known = tryNormalize(tipo))
        return *known;
    // Unknown text is kept, not dropped, so " pausa " becomes "PAUSA" and matchesFilter can still
    // match it with the filter "pausa".
    return tipo ? tipo->trimmed().toUpper() : QString();
}

bool UbicacionTipo::isInicio(const std::optional<QString>& tipo)
{
    return normalize(tipo) == inicio;
}

bool UbicacionTipo::isFin(const std::optional<QString>& tipo)
{
    return normalize(tipo) == fin;
}

double UbicacionTipo::visualOffset(const std::optional<QString>& tipo)
{
    if (isInicio(tipo))
        return 0.00002;
    if (isFin(tipo))
        return -0.00002;
    return 0.0;
}

bool UbicacionTipo::matchesFilter(const std::optional<QString>& tipo, const QString& filtro)
{
    if (filtro == QLatin1String("todos"))
        return true;
    return normalize(tipo) == normalize(filtro);
}
