/*
 * Keeps one optional user in a public field, which a test fills to sign somebody in and signOut()
 * empties; the credential calls finish with empty results and leave that field alone.
 */
#pragma once

#include "platform/accounts/account_service.h"

#include <optional>

namespace testsupport {

// An account layer whose signed-in user the test sets.
class FakeAccounts final : public platform::AccountService {
public:
    std::optional<platform::AccountUser> user;

    std::optional<platform::AccountUser> currentUser() const override { return user; }
    QCoro::Task<platform::UserCredential> signInWithCredential(platform::AuthCredential) override { co_return {}; }
    QCoro::Task<platform::UserCredential> linkWithCredential(platform::AuthCredential) override { co_return {}; }
    QCoro::Task<> reload() override { co_return; }
    QCoro::Task<QString> getIdToken(bool) override { co_return QString(); }
    QCoro::Task<> signOut() override
    {
        // From here currentUser() reports nobody, until the test sets a user again.
        user.reset();
        co_return;
    }
    void setCredentialVerifier(const QString&, std::shared_ptr<platform::CredentialVerifier>) override {}
};

}  // namespace testsupport
