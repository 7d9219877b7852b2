#pragma once

#include "utils/identity_types.h"

#include <QString>

// The document paths the services read and write, made of typed ids: each
// id was checked as one path segment when it was made, so a path built here
// names that company's (or account's) own document and nothing further down.
class FirestorePaths {
public:
    FirestorePaths() = delete;

    // "users/{uid}/perfil/data"
    static QString perfil(const AccountUid& uid);
    // "empresas/{empresaId}"
    static QString empresa(const CompanyId& empresa);
    // "empresas/{empresaId}/trabajadores", and one worker's document.
    static QString trabajadores(const CompanyId& empresa);
    static QString trabajador(const CompanyId& empresa, const WorkerId& worker);
    // "empresas/{empresaId}/registros", and one record.
    static QString registros(const CompanyId& empresa);
    static QString registro(const CompanyId& empresa, const RecordId& registro);
    // "empresas/{empresaId}/members/{uid}"
    static QString member(const CompanyId& empresa, const AccountUid& uid);
};
