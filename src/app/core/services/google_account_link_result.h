#pragma once

#include <QString>

// How linking the signed-in account with Google ended.
enum class GoogleAccountLinkResult {
    linked,
    alreadyLinked,
    canceled,  // set by the link tile itself; AuthService never returns it
    credentialAlreadyInUse,
    requiresRecentLogin,
    error,
};

// "GoogleAccountLinkResult." followed by the value's name.
inline QString toString(GoogleAccountLinkResult r)
{
    switch (r) {
    case GoogleAccountLinkResult::linked:
        return QStringLiteral("GoogleAccountLinkResult.linked");
    case GoogleAccountLinkResult::alreadyLinked:
        return QStringLiteral("GoogleAccountLinkResult.alreadyLinked");
    case GoogleAccountLinkResult::canceled:
        return QStringLiteral("GoogleAccountLinkResult.canceled");
    case GoogleAccountLinkResult::credentialAlreadyInUse:
        return QStringLiteral("GoogleAccountLinkResult.credentialAlreadyInUse");
    case GoogleAccountLinkResult::requiresRecentLogin:
        return QStringLiteral("GoogleAccountLinkResult.requiresRecentLogin");
    case GoogleAccountLinkResult::error:
        return QStringLiteral("GoogleAccountLinkResult.error");
    }
    return {};
}
