#pragma once

#include <QString>

// The two document paths every role reads. Plain concatenation: callers pass
// ids they already checked.
class FirestorePaths {
public:
    FirestorePaths() = delete;

    // "users/{uid}/perfil/data"
    static QString perfil(const QString& uid);
    // "empresas/{empresaId}"
    static QString empresa(const QString& empresaId);
};
