#include "utils/identity_types.h"

bool EmpresaId::isValid(const QString& text)
{
    return !text.isEmpty() && !text.contains(QLatin1Char('/')) && text != QLatin1String(".")
           && text != QLatin1String("..");
}

std::optional<EmpresaId> EmpresaId::from(const QString& text)
{
    if (!isValid(text))
        return std::nullopt;
    return EmpresaId(text);
}
