#pragma once

#include "errors/app_exception.h"
#include "platform/export.h"

#include <QString>

#include <exception>
#include <optional>

namespace cloud {
enum class RemoteSetupProblem;
}
namespace platform {
struct RepairNotice;
}

// The store's failures as a person reads them: a sentence in their language
// that says what happened and what to do, for every code the store or a data
// server gives. The technical code and message go to the log, not the screen.
QString storeErrorText(const QString& code, const QString& lang);
// Whether `code` is one of the store's error codes.
bool isStoreErrorCode(const QString& code);

// What a screen shows for anything it caught, in `lang`: a store failure its
// sentence, an AppException its catalogue text, a mail that could not go out
// the sentence for that, anything else a sentence that something failed. The
// technical text of the failure goes to the log, never to the screen.
QString userErrorText(const std::exception& error, const QString& lang);
// The same, to read later in whatever language is current then.
UserText userErrorTextOf(const std::exception& error);

// The sentence for a store failure (logged with its code), none for any
// other error: screens that word other errors their own way keep doing so.
std::optional<QString> storeFailureText(const std::exception& error, const QString& lang);

// Why the device cannot use its server, and what to do: `subject` is the
// file or the address concerned.
QString remoteSetupText(cloud::RemoteSetupProblem problem, const QString& subject, const QString& lang);

// A file name, a folder or an address set inside a sentence: in a
// right-to-left language it is kept apart as left-to-right text, so its
// slashes and brackets stay where they belong.
KALVENTO_EXPORT QString embeddedForText(const QString& lang, const QString& data);

// The sentence that tells a person about a file the program set aside.
QString repairNoticeText(const platform::RepairNotice& notice, const QString& lang);
