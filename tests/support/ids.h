#pragma once

#include "utils/identity_types.h"

#include <QString>

namespace testsupport {

// A company id the test knows to be one; a test that hands in anything else
// fails at once.
inline EmpresaId empresaId(const QString& id)
{
    return EmpresaId::from(id).value();
}

}  // namespace testsupport
