#pragma once

#include <QString>

#include <stdexcept>

namespace cloud {

// A failed database operation. code() is one of the cloud database's error
// codes: "not-found", "already-exists", "failed-precondition", "aborted",
// "invalid-argument", "permission-denied", "unavailable", "data-loss",
// "deadline-exceeded", "resource-exhausted", "internal", "cancelled", "unknown".
class StoreError : public std::runtime_error {
public:
    StoreError(QString code, QString message);

    const QString& code() const { return code_; }
    const QString& message() const { return message_; }

private:
    QString code_;
    QString message_;
};

namespace errc {
inline constexpr const char* NotFound = "not-found";
inline constexpr const char* AlreadyExists = "already-exists";
inline constexpr const char* FailedPrecondition = "failed-precondition";
inline constexpr const char* Aborted = "aborted";
inline constexpr const char* InvalidArgument = "invalid-argument";
inline constexpr const char* PermissionDenied = "permission-denied";
inline constexpr const char* Unavailable = "unavailable";
inline constexpr const char* DataLoss = "data-loss";
inline constexpr const char* Internal = "internal";
}  // namespace errc

}  // namespace cloud
