#pragma once

#include "services/empresa_creation_service.h"

#include <QRgb>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The company creation form's action: validation, then the company through
// the creation service and the creator's profile as its owner.
class CrearEmpresa {
public:
    struct Formulario {
        QString nombre;
        QString emailAdmin;
        QString zonaTrabajo;
        QRgb color = 0xFF6D39D9;
        QString idioma = QStringLiteral("es");
    };

    // What the first failing check found.
    enum class Problema { campoObligatorio, emailNoValido };
    static std::optional<Problema> comprobar(const Formulario& f);
    // The sentence for `problema` in `idioma`.
    static QString texto(Problema problema, const QString& idioma);
    // The first failing check's sentence, or none.
    static std::optional<QString> validar(const Formulario& f);
    // "#RRGGBB" in upper case; the alpha channel is not part of it.
    static QString colorHex(QRgb color);

    // The company through the creation service, which makes the signed-in
    // account its owner in the same transaction. Raises AppException
    // "Usuario no autenticado" when signed out; a failure writes nothing.
    static QCoro::Task<EmpresaCreationService::EmpresaCreada> crear(Formulario f);
};
