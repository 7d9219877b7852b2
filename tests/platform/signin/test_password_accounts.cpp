/*
 * Drives EmbeddedAccountService through account creation, sign-in, lock-out, e-mail verification,
 * password reset and password change, and checks the error code of each refusal. Services opened
 * in one test share the fixture's accounts file and secret store, so opening a second one stands
 * for a restart and shows what was really stored. Time moves only when a test advances the manual
 * clock, which lets codes expire and locks run out without waiting. Codes are read back from a
 * recording sender that stands in for mail. Each coroutine is run to its end before the next step,
 * so a test reads as a plain sequence of calls.
 */
#include "support/async_test.h"

#include "platform/accounts/embedded_account_service.h"
#include "platform/accounts/sign_in_methods.h"
#include "platform/clock/clock.h"
#include "platform/registry/service_locator.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using platform::AuthException;
using platform::EmbeddedAccountService;

namespace {

// Remembers the codes it was asked to send, or fails on demand.
class RecordingCodeSender final : public platform::EmailCodeSender {
public:
    QStringList sentTo;
    QStringList codes;
    QStringList resetTo;
    QStringList resetCodes;
    bool fail = false;
    bool configured = true;
    // The failure check comes before the appends, so a failed send leaves no trace in the lists
    // and a test can tell "failed" from "sent". The exception is raised inside the coroutine and
    // reaches whoever awaits the task.
    QCoro::Task<> sendVerificationCode(QString email, QString code) override
    {
        if (fail)
            throw std::runtime_error("smtp down");
        sentTo.append(email);
        codes.append(code);
        co_return;
    }
    QCoro::Task<> sendPasswordResetCode(QString email, QString code) override
    {
        if (fail)
            throw std::runtime_error("smtp down");
        resetTo.append(email);
        resetCodes.append(code);
        co_return;
    }
    // Separate from fail: this lets a sender be installed and still report that no mail is set up,
    // which the service must answer like having no sender.
    QCoro::Task<bool> mailConfigured() override
    {
        co_return configured;
    }
};

class PasswordAccountsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Starts at the real time and then stands still until advanceMs. It must be declared before
    // scopedClock, which is initialised from it and puts it in place as the program's Clock for
    // the length of a test.
    std::shared_ptr<platform::ManualClock> clock =
        std::make_shared<platform::ManualClock>(QDateTime::currentDateTimeUtc());
    platform::ScopedService<platform::Clock> scopedClock{clock};
    // Kept in the fixture and not in each service, so that a service opened later in the same test
    // finds the secrets the earlier one left.
    std::shared_ptr<platform::MemorySecretStore> secrets = std::make_shared<platform::MemorySecretStore>();

    // Each call builds a new service over the same file and secrets. No mail sender is carried
    // over, so a test that needs mail after a "restart" has to set it again. Passing false opens
    // the same data with password accounts switched off.
    std::unique_ptr<EmbeddedAccountService> open(bool enabled = true)
    {
        EmbeddedAccountService::Options o;
        o.filePath = dir.filePath(QStringLiteral("accounts.json"));
        o.secrets = secrets;
        o.passwordAccounts = enabled;
        return std::make_unique<EmbeddedAccountService>(o);
    }

    // Turns the outcome into a string, so a call that wrongly succeeds shows up as "no error" in
    // the failed comparison. Only AuthException is caught: the sender's std::runtime_error passes
    // through, which is why failed sends are checked with EXPECT_THROW.
    static QString errorCode(std::function<void()> action)
    {
        try {
            action();
        } catch (const AuthException& e) {
            return e.code();
        }
        return QStringLiteral("no error");
    }
};

TEST_F(PasswordAccountsTest, AccountIsMadeUnverifiedAndOpensWithItsPasswordOnly)
{
    auto accounts = open();
    // The spaces around the address are dropped but its capitals are kept for display. Sign-in
    // further down uses "ana@" and "ANA@" and reaches the same account, so the lookup ignores
    // case.
    const auto made = testsupport::run(accounts->createUserWithEmailAndPassword(" Ana@Example.com ", "correct horse"));
    ASSERT_TRUE(made.user);
    EXPECT_TRUE(made.additionalUserInfo->isNewUser);
    EXPECT_EQ(made.user->email, "Ana@Example.com");
    EXPECT_FALSE(made.user->emailVerified) << "only a returned code verifies the address";
    EXPECT_TRUE(made.user->hasProvider("password"));

    // Reads the raw file, not the service's view of it: the password must not appear in clear, and
    // the "$argon2id$" prefix shows that an Argon2id hash is kept in its place.
    QFile file(dir.filePath("accounts.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    EXPECT_FALSE(stored.contains("correct horse"));
    EXPECT_TRUE(stored.contains("$argon2id$"));

    testsupport::run(accounts->signOut());
    auto restarted = open();
    EXPECT_EQ(
        errorCode([&] { testsupport::run(restarted->signInWithEmailAndPassword("ana@example.com", "wrong one")); }),
        "invalid-credential");
    EXPECT_EQ(
        errorCode([&] { testsupport::run(restarted->signInWithEmailAndPassword("bob@example.com", "correct horse")); }),
        "invalid-credential")
        << "an unknown address answers like a wrong password";
    // The same uid proves that the stored account was found again and no second one was made.
    const auto back = testsupport::run(restarted->signInWithEmailAndPassword("ANA@example.com", "correct horse"));
    EXPECT_EQ(back.user->uid, made.user->uid);
    EXPECT_FALSE(back.additionalUserInfo->isNewUser);
    EXPECT_FALSE(testsupport::run(restarted->getIdToken()).isEmpty());
}

TEST_F(PasswordAccountsTest, RefusesBadInputAndDisabledDeployments)
{
    auto accounts = open();
    const struct {
        const char* email;
        const char* password;
        const char* code;
    } cases[] = {
        {"no-at-sign", "long enough", "invalid-email"},
        {"two@@example.com", "long enough", "invalid-email"},
        {"a b@example.com", "long enough", "invalid-email"},
        {"ana@example.com", "short", "weak-password"},
    };
    // Creation is tried with one fault at a time, so each code can have only one cause.
    for (const auto& c : cases)
        EXPECT_EQ(errorCode([&] { testsupport::run(accounts->createUserWithEmailAndPassword(c.email, c.password)); }),
                  c.code)
            << c.email;
    // Succeeds although the same address was just refused with the password "short", so a refused
    // creation leaves no account behind. The second try differs only in case and still collides.
    testsupport::run(accounts->createUserWithEmailAndPassword("ana@example.com", "long enough"));
    EXPECT_EQ(
        errorCode([&] { testsupport::run(accounts->createUserWithEmailAndPassword("ANA@example.com", "other pass")); }),
        "email-already-in-use");

    // Opens the file that already holds ana's account. Her right password is refused because of
    // the switch, not because the account is missing.
    auto off = open(false);
    EXPECT_FALSE(off->passwordSignInEnabled());
    EXPECT_EQ(errorCode([&] { testsupport::run(off->signInWithEmailAndPassword("ana@example.com", "long enough")); }),
              "operation-not-allowed");
    EXPECT_EQ(
        errorCode([&] { testsupport::run(off->createUserWithEmailAndPassword("new@example.com", "long enough")); }),
        "operation-not-allowed");
}

TEST_F(PasswordAccountsTest, RepeatedFailuresLockTheAddressAcrossRestarts)
{
    {
        // The inner block destroys this service before the next one opens, so the lock seen
        // afterwards can only come from stored state.
        auto accounts = open();
        testsupport::run(accounts->createUserWithEmailAndPassword("ana@example.com", "correct horse"));
        testsupport::run(accounts->signOut());
        // The free attempts earn no lock, and neither they nor the failure that starts the lock
        // say anything about it: the caller sees "invalid-credential" until the next try.
        for (int i = 0; i < platform::AttemptThrottle::kFreeAttempts; ++i)
            EXPECT_EQ(
                errorCode([&] { testsupport::run(accounts->signInWithEmailAndPassword("ana@example.com", "guess")); }),
                "invalid-credential");
        // The sixth failure earns the first lock.
        EXPECT_EQ(
            errorCode([&] { testsupport::run(accounts->signInWithEmailAndPassword("ana@example.com", "guess")); }),
            "invalid-credential");
    }
    auto restarted = open();
    EXPECT_EQ(
        errorCode([&] { testsupport::run(restarted->signInWithEmailAndPassword("ana@example.com", "correct horse")); }),
        "too-many-requests")
        << "even the right password waits out the lock";
    // The first lock lasts 30 seconds, so 31 is just past its end.
    clock->advanceMs(31 * 1000);
    testsupport::run(restarted->signInWithEmailAndPassword("ana@example.com", "correct horse"));
    testsupport::run(restarted->signOut());
    EXPECT_EQ(errorCode([&] { testsupport::run(restarted->signInWithEmailAndPassword("ana@example.com", "guess")); }),
              "invalid-credential")
        << "a success clears the count";
}

TEST_F(PasswordAccountsTest, LockOutsGrowAndStopAtFifteenMinutes)
{
    // Tests the throttle by itself with a fixed time passed in, so no clock or service takes part.
    // All twelve failures fall at the same instant, which means that a failure during a lock still
    // counts and lengthens it.
    platform::AttemptThrottle t;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<qint64> waits;
    for (int i = 0; i < 12; ++i) {
        t.fail(now);
        waits.append(t.locked(now) ? now.secsTo(t.lockedUntil) : 0);
    }
    // Five failures are free, the sixth costs 30 seconds and each later one doubles the wait: 30,
    // 60, 120, 240, 480. The next doubling would give 960, so it is cut to 900 and stays there.
    EXPECT_EQ(waits, (QList<qint64>{0, 0, 0, 0, 0, 30, 60, 120, 240, 480, 900, 900}));
}

TEST_F(PasswordAccountsTest, EmailIsVerifiedOnlyByTheCodeSentThroughMail)
{
    auto accounts = open();
    testsupport::run(accounts->createUserWithEmailAndPassword("ana@example.com", "correct horse"));
    EXPECT_EQ(errorCode([&] { testsupport::run(accounts->sendEmailVerificationCode()); }), "mail-not-configured")
        << "without mail the address stays unverified";

    // A send that fails keeps no code: what would have been sent does not
    // verify the address.
    auto sender = std::make_shared<RecordingCodeSender>();
    sender->fail = true;
    accounts->setEmailCodeSender(sender);
    EXPECT_THROW(testsupport::run(accounts->sendEmailVerificationCode()), std::runtime_error);
    EXPECT_TRUE(sender->codes.isEmpty());
    // No code is pending after the failed send, so any guess must be refused.
    for (const char* guess : {"000000", "123456"})
        EXPECT_EQ(errorCode([&] { testsupport::run(accounts->confirmEmailVerificationCode(guess)); }),
                  "invalid-verification-code");
    sender->fail = false;
    testsupport::run(accounts->sendEmailVerificationCode());
    ASSERT_EQ(sender->codes.size(), 1);
    EXPECT_EQ(sender->sentTo, QStringList{"ana@example.com"});
    EXPECT_EQ(sender->codes[0].size(), 6);
    // The code is not known beforehand, so the wrong guess is chosen to differ from it: "111111"
    // if the code is "000000", otherwise "000000".
    const QString wrong = sender->codes[0] == "000000" ? "111111" : "000000";
    EXPECT_EQ(errorCode([&] { testsupport::run(accounts->confirmEmailVerificationCode(wrong)); }),
              "invalid-verification-code");
    EXPECT_FALSE(accounts->currentUser()->emailVerified);

    // Sixteen minutes is past the life of a code. The code is the right one, so only its age can
    // cause the refusal.
    clock->advanceMs(16 * 60 * 1000);
    EXPECT_EQ(errorCode([&] { testsupport::run(accounts->confirmEmailVerificationCode(sender->codes[0])); }),
              "invalid-verification-code")
        << "an expired code is refused";

    // A new send makes a new code and the recorder appends it, hence index 1 from here on.
    testsupport::run(accounts->sendEmailVerificationCode());
    testsupport::run(accounts->confirmEmailVerificationCode(sender->codes[1]));
    EXPECT_TRUE(accounts->currentUser()->emailVerified);
    EXPECT_EQ(errorCode([&] { testsupport::run(accounts->confirmEmailVerificationCode(sender->codes[1])); }),
              "invalid-verification-code")
        << "a code works once";
    // A fresh service reads the flag from the file, so the verification was saved and not just set
    // on the user in memory.
    EXPECT_TRUE(open()->users().first().emailVerified);
}

TEST_F(PasswordAccountsTest, DeploymentSettingDefaultsToLocalAccountsOnlyWithoutProviders)
{
    // "auto" gives password accounts only when there is no other provider: with neither it yields
    // true, with google it yields false. An explicit "true" wins even with both providers, while
    // "false" and "off" win even with none.
    const struct {
        bool google, apple;
        const char* setting;
        bool password;
    } cases[] = {
        {false, false, "auto", true}, {true, false, "auto", false},   {false, true, "", false},
        {true, true, "true", true},   {false, false, "false", false}, {false, false, "off", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::SignInMethods::decide(c.google, c.apple, c.setting).password, c.password)
            << c.google << c.apple << c.setting;
}

// A forgotten password: a code by mail lets the owner of the address choose
// a new one. Which addresses have accounts never shows in the answers; a
// code works once, for a few tries, for a while, and only for its purpose.
TEST_F(PasswordAccountsTest, AForgottenPasswordIsResetWithACodeSentByMail)
{
    auto accounts = open();
    const QString uid =
        testsupport::run(accounts->createUserWithEmailAndPassword("ana@example.com", "correct horse")).user->uid;
    testsupport::run(accounts->signOut());
    // Bound to the first service. Calls on the restarted one are written out in full further down.
    const auto reset = [&](const QString& email, const QString& code, const QString& password) {
        return errorCode([&] { testsupport::run(accounts->resetPasswordWithCode(email, code, password)); });
    };

    // No mail at all: the same answer for a known and an unknown address.
    for (const char* email : {"ana@example.com", "nadie@example.com"})
        EXPECT_EQ(errorCode([&] { testsupport::run(accounts->sendPasswordResetCode(email)); }), "mail-not-configured")
            << email;
    auto sender = std::make_shared<RecordingCodeSender>();
    accounts->setEmailCodeSender(sender);
    // A sender is now installed but reports no mail. The answer must stay the same as without a
    // sender, and the same for both addresses.
    sender->configured = false;
    for (const char* email : {"ana@example.com", "nadie@example.com"})
        EXPECT_EQ(errorCode([&] { testsupport::run(accounts->sendPasswordResetCode(email)); }), "mail-not-configured")
            << email;
    sender->configured = true;

    // An unknown address: nothing sent, nothing said.
    testsupport::run(accounts->sendPasswordResetCode("nadie@example.com"));
    // The call above ended without an error, so the caller cannot tell this address from a known
    // one; only the recorder shows that no mail went out.
    EXPECT_TRUE(sender->resetTo.isEmpty());
    EXPECT_EQ(reset("nadie@example.com", "123456", "new password"), "invalid-verification-code");

    // A send that fails keeps no code.
    sender->fail = true;
    // Needs the known address, since for an unknown one the sender is never reached and nothing
    // would throw.
    EXPECT_THROW(testsupport::run(accounts->sendPasswordResetCode("ana@example.com")), std::runtime_error);
    sender->fail = false;
    EXPECT_EQ(reset("ana@example.com", "000000", "new password"), "invalid-verification-code");

    testsupport::run(accounts->sendPasswordResetCode(" ANA@example.com "));
    ASSERT_EQ(sender->resetCodes.size(), 1);
    EXPECT_EQ(sender->resetTo, QStringList{"ana@example.com"});
    const QString code = sender->resetCodes[0];
    const QString wrong = code == "000000" ? "111111" : "000000";
    // The right code with a password that is too short must not spend the code, because the same
    // code is used successfully after the restart.
    EXPECT_EQ(reset("ana@example.com", code, "short"), "weak-password");
    EXPECT_EQ(reset("ana@example.com", wrong, "new password"), "invalid-verification-code");
    EXPECT_EQ(reset("bob@example.com", code, "new password"), "invalid-verification-code") << "another address";
    // The e-mail check's code is no password reset code.
    testsupport::run(accounts->signInWithEmailAndPassword("ana@example.com", "correct horse"));
    testsupport::run(accounts->sendEmailVerificationCode());
    ASSERT_EQ(sender->codes.size(), 1);
    testsupport::run(accounts->signOut());
    // Two codes drawn separately can be equal by chance. The reset would then rightly succeed, so
    // the check is skipped in that case.
    if (sender->codes[0] != code) {
        EXPECT_EQ(reset("ana@example.com", sender->codes[0], "new password"), "invalid-verification-code");
    }

    // The right code, read by a fresh instance of the program: the new
    // password opens the account, the old one no longer does, the address
    // counts as verified, and the code is spent.
    auto restarted = open();
    // No sender is set on this service: mail is needed to send a code, not to redeem one. The few
    // wrong guesses made above were not enough to use it up.
    testsupport::run(restarted->resetPasswordWithCode("ana@example.com", code, "brand new pass"));
    EXPECT_FALSE(restarted->currentUser()) << "a reset signs nobody in";
    EXPECT_EQ(
        errorCode([&] { testsupport::run(restarted->signInWithEmailAndPassword("ana@example.com", "correct horse")); }),
        "invalid-credential");
    const auto back = testsupport::run(restarted->signInWithEmailAndPassword("ana@example.com", "brand new pass"));
    EXPECT_EQ(back.user->uid, uid);
    EXPECT_TRUE(back.user->emailVerified);
    EXPECT_EQ(
        errorCode([&] { testsupport::run(restarted->resetPasswordWithCode("ana@example.com", code, "third pass")); }),
        "invalid-verification-code")
        << "a code works once";

    // Expiry, and a code that wrong guesses used up.
    testsupport::run(restarted->signOut());
    // The new service starts without a sender. The recorder is the same object and still holds the
    // earlier codes, so the newest one is read with last().
    restarted->setEmailCodeSender(sender);
    testsupport::run(restarted->sendPasswordResetCode("ana@example.com"));
    clock->advanceMs(16 * 60 * 1000);
    EXPECT_EQ(errorCode([&] {
                  testsupport::run(
                      restarted->resetPasswordWithCode("ana@example.com", sender->resetCodes.last(), "third pass"));
              }),
              "invalid-verification-code")
        << "an expired code is refused";
    testsupport::run(restarted->sendPasswordResetCode("ana@example.com"));
    const QString last = sender->resetCodes.last();
    const QString miss = last == "000000" ? "111111" : "000000";
    // These guesses use up the code's tries. The right code is then refused although it is neither
    // expired nor spent.
    for (int i = 0; i < platform::AttemptThrottle::kFreeAttempts; ++i)
        EXPECT_EQ(errorCode([&] {
                      testsupport::run(restarted->resetPasswordWithCode("ana@example.com", miss, "third pass"));
                  }),
                  "invalid-verification-code");
    EXPECT_EQ(
        errorCode([&] { testsupport::run(restarted->resetPasswordWithCode("ana@example.com", last, "third pass")); }),
        "invalid-verification-code")
        << "after too many wrong tries the code is gone";
    // Wrong reset codes do not lock the address for sign-in; otherwise anyone could shut the owner
    // out by guessing codes. It also shows that "third pass" was never set.
    testsupport::run(restarted->signInWithEmailAndPassword("ana@example.com", "brand new pass"));

    // This service has no sender either, so "operation-not-allowed" instead of
    // "mail-not-configured" shows that the switch is looked at first.
    auto off = open(false);
    EXPECT_EQ(errorCode([&] { testsupport::run(off->sendPasswordResetCode("ana@example.com")); }),
              "operation-not-allowed");
}

// A reset ends the session the old password opened: whoever held it must
// sign in again with the new one.
TEST_F(PasswordAccountsTest, AResetEndsTheRememberedSession)
{
    auto accounts = open();
    // Creating the account also signs it in, and that is the session the reset has to end.
    testsupport::run(accounts->createUserWithEmailAndPassword("ana@example.com", "correct horse"));
    auto sender = std::make_shared<RecordingCodeSender>();
    accounts->setEmailCodeSender(sender);
    testsupport::run(accounts->sendPasswordResetCode("ana@example.com"));
    testsupport::run(accounts->resetPasswordWithCode("ana@example.com", sender->resetCodes[0], "brand new pass"));
    EXPECT_FALSE(accounts->currentUser());
    // Checking currentUser on the first service is not enough, since a remembered session could
    // come back at the next start. restoreSession on a new service has to find nothing usable.
    auto restarted = open();
    testsupport::run(restarted->restoreSession());
    EXPECT_FALSE(restarted->currentUser()) << "the old session is not proven any more";
}

TEST_F(PasswordAccountsTest, TheSignedInAccountChangesItsPasswordWithTheCurrentOne)
{
    auto accounts = open();
    EXPECT_EQ(errorCode([&] { testsupport::run(accounts->changePassword("x", "new password")); }), "no-current-user");
    testsupport::run(accounts->createUserWithEmailAndPassword("ana@example.com", "correct horse"));
    // A new password that is too short is not counted as a failed guess. If it were, the lock
    // would start one step early and the last round of the loop below would already answer
    // "too-many-requests".
    EXPECT_EQ(errorCode([&] { testsupport::run(accounts->changePassword("correct horse", "short")); }),
              "weak-password");
    EXPECT_EQ(errorCode([&] { testsupport::run(accounts->changePassword("wrong one", "new password")); }),
              "invalid-credential");
    // Guessing the current password here is throttled as at sign-in.
    for (int i = 1; i < platform::AttemptThrottle::kFreeAttempts + 1; ++i)
        EXPECT_EQ(errorCode([&] { testsupport::run(accounts->changePassword("wrong one", "new password")); }),
                  "invalid-credential");
    EXPECT_EQ(errorCode([&] { testsupport::run(accounts->changePassword("correct horse", "new password")); }),
              "too-many-requests");
    clock->advanceMs(31 * 1000);
    testsupport::run(accounts->changePassword("correct horse", "new password"));
    EXPECT_TRUE(accounts->currentUser()) << "the session goes on";
    testsupport::run(accounts->signOut());
    auto restarted = open();
    EXPECT_EQ(
        errorCode([&] { testsupport::run(restarted->signInWithEmailAndPassword("ana@example.com", "correct horse")); }),
        "invalid-credential");
    testsupport::run(restarted->signInWithEmailAndPassword("ana@example.com", "new password"));
}

}  // namespace
