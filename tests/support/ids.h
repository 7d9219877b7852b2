#pragma once

#include "utils/identity_types.h"

#include <QString>

namespace testsupport {

// Ids the test knows to be ids; a test that hands in anything else fails at
// once.
inline CompanyId empresaId(const QString& id)
{
    return CompanyId::from(id).value();
}

inline WorkerId workerId(const QString& id)
{
    return WorkerId::from(id).value();
}

inline AccountUid accountUid(const QString& id)
{
    return AccountUid::from(id).value();
}

inline RecordId recordId(const QString& id)
{
    return RecordId::from(id).value();
}

}  // namespace testsupport
