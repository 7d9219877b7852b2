#pragma once

#include <QString>

// The two document paths every role reads. An id that is not a single path
// segment (empty, ".", "..", containing "/") raises cloud::StoreError
// "invalid-argument", as the store does for any malformed path.
class FirestorePaths {
public:
    FirestorePaths() = delete;

    // "users/{uid}/perfil/data"
    static QString perfil(const QString& uid);
    // "empresas/{empresaId}"
    static QString empresa(const QString& empresaId);
    // Whether the id can stand as one path segment. Ids read from stored
    // lists are checked with it, so one malformed entry is skipped instead of
    // failing the whole list.
    static bool isSegment(const QString& id);
};
