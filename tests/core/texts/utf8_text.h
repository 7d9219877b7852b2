#pragma once

#include <QString>

// The expected texts are written as UTF-8 literals, as the catalogue holds them.
inline QString s(const char* utf8)
{
    return QString::fromUtf8(utf8);
}
