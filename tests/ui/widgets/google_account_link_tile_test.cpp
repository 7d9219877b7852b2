/*
 * Tests the card that links a Google account by running its sign-in flow against two fakes
 * registered as the program's services. FakeGoogle keeps the account chooser open until the test
 * completes it, then FakeAccounts accepts or refuses the link. GoogleTileTest registers both, with
 * an in-memory database, and signs in a user before a card is made. Most tests call linkGoogle(),
 * complete the chooser, run the task to its end, and then read the card, the current toast and the
 * recorded haptics; the outcome table skips the flow and hands results straight to the card.
 */
#include "widgets_fixture.h"

#include "navigation/completer.h"
#include "platform/accounts/account_service.h"
#include "platform/registry/service_locator.h"
#include "platform/signin/google_sign_in.h"
#include "platform/store/database.h"
#include "support/async_test.h"
#include "texts/app_texts.h"
#include "widgets/google_account_link_tile.h"
#include "widgets/haptic_service.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <vector>

namespace {

// The cloud account layer: linking adds Google to the provider list unless
// a refusal code is set.
class FakeAccounts final : public platform::AccountService {
public:
    // Returns a copy, so a provider added later is seen only by asking again.
    std::optional<platform::AccountUser> currentUser() const override { return user; }
    QCoro::Task<platform::UserCredential> signInWithCredential(platform::AuthCredential) override
    {
        co_return platform::UserCredential{};
    }
    QCoro::Task<platform::UserCredential> linkWithCredential(platform::AuthCredential) override
    {
        // Counted before the refusal, so links tells how many attempts arrived, not how many
        // succeeded.
        ++links;
        // Thrown inside a coroutine, the exception is kept in the task and reaches whoever awaits
        // it.
        if (!refusal.isEmpty())
            throw platform::AuthException(refusal, QStringLiteral("rechazado"));
        // This entry is what makes the account count as linked when a later card reads it. With
        // nobody signed in the call still succeeds but records nothing.
        if (user)
            user->providerData.append({platform::GoogleAuthProvider::PROVIDER_ID, "sub", "", "", ""});
        co_return platform::UserCredential{};
    }
    QCoro::Task<> reload() override
    {
        // Only counts: the user is left as it is, so a reload here brings no news.
        ++reloads;
        co_return;
    }
    QCoro::Task<QString> getIdToken(bool) override { co_return QString(); }
    QCoro::Task<> signOut() override { co_return; }
    void setCredentialVerifier(const QString&, std::shared_ptr<platform::CredentialVerifier>) override {}

    std::optional<platform::AccountUser> user;
    QString refusal;
    int links = 0;
    int reloads = 0;
};

// The browser account chooser: answers when the test completes it.
class FakeGoogle final : public platform::GoogleSignIn {
public:
    QCoro::Task<> initialize() override { co_return; }
    QCoro::Task<> signOut() override { co_return; }
    QCoro::Task<platform::GoogleSignInAccount> authenticate() override
    {
        // Counted before the wait, so a second chooser would show up even while the first is still
        // open.
        ++attempts;
        const QString token = co_await chosen;
        co_return platform::GoogleSignInAccount{"g1", "ana@example.com", "Ana", "", token};
    }
    // Serves one answer; a test that makes several attempts puts a fresh Completer here before
    // each.
    Completer<QString> chosen;
    int attempts = 0;
};

class GoogleTileTest : public WidgetFixture {
protected:
    // The user starts with a uid and an empty provider list, hence not linked. The haptic record
    // is static and outlives a test, so it is emptied here.
    void SetUp() override
    {
        WidgetFixture::SetUp();
        platform::AccountUser u;
        u.uid = QStringLiteral("u1");
        accounts->user = u;
        HapticService::clearRecorded();
    }

    // The card reads the provider list while it is built, so a test sets up accounts->user before
    // calling this.
    GoogleAccountLinkTile* makeTile() { return place(new GoogleAccountLinkTile()); }

    std::shared_ptr<FakeAccounts> accounts = std::make_shared<FakeAccounts>();
    std::shared_ptr<FakeGoogle> google = std::make_shared<FakeGoogle>();
    // Declared after the fakes: members are destroyed in reverse, so the registrations go before
    // the fixture's own pointers to them.
    platform::ScopedService<platform::AccountService> scopedAccounts{accounts};
    platform::ScopedService<platform::GoogleSignIn> scopedGoogle{google};
    platform::ScopedService<cloud::Database> scopedDb{cloud::Database::openInMemory()};
};

TEST_F(GoogleTileTest, LinkedTestReadsTheProviderListWhenTheCardIsMade)
{
    // A provider other than Google must not make the card count as linked.
    accounts->user->providerData.append({QStringLiteral("password"), "x", "", "", ""});
    EXPECT_FALSE(makeTile()->isLinked());

    accounts->user->providerData.append({platform::GoogleAuthProvider::PROVIDER_ID, "x", "", "", ""});
    // A new card is needed, because the list is read at construction.
    auto* tile = makeTile();
    EXPECT_TRUE(tile->isLinked());
    EXPECT_EQ(tile->titleLabel()->text(), QString::fromUtf8("Google vinculado"));
    EXPECT_EQ(tile->descriptionLabel()->text(), AppTexts::googleYaVinculadoDescripcion("es"));
    EXPECT_EQ(tile->headerLabel()->text(), AppTexts::cuenta("es").toUpper());
    EXPECT_FALSE(tile->linkButton()->isVisible());

    accounts->user.reset();  // nobody signed in
    EXPECT_FALSE(makeTile()->isLinked());
}

TEST_F(GoogleTileTest, LinkingThroughTheSignInServiceTurnsTheCardLinked)
{
    auto* tile = makeTile();
    EXPECT_FALSE(tile->isLinked());
    EXPECT_TRUE(tile->linkButton()->isVisible());

    auto first = tile->linkGoogle();
    // The coroutine runs at once up to its first real wait, the open chooser, so the busy state is
    // visible before any event is processed.
    EXPECT_TRUE(tile->isLinking());
    EXPECT_FALSE(tile->linkButton()->isEnabled());
    auto second = tile->linkGoogle();  // a second tap while the chooser is open
    google->chosen.complete(QStringLiteral("id-token"));
    // Both tasks are run to their end, the ignored second tap included, before anything is
    // counted.
    testsupport::run(std::move(first));
    testsupport::run(std::move(second));

    EXPECT_EQ(google->attempts, 1);
    EXPECT_EQ(accounts->links, 1);
    EXPECT_TRUE(tile->isLinked());
    EXPECT_FALSE(tile->isLinking());
    EXPECT_FALSE(tile->linkButton()->isVisible());
    EXPECT_EQ(tile->titleLabel()->text(), AppTexts::googleVinculado("es"));
    ASSERT_NE(ToastService::current(), nullptr);
    EXPECT_EQ(ToastService::current()->title(), AppTexts::googleVinculadoCorrectamente("es"));
    EXPECT_EQ(ToastService::current()->message(), AppTexts::googleVinculadoCorrectamenteDescripcion("es"));
    EXPECT_EQ(ToastService::current()->color().rgba(), 0xFF22C55Eu);
    // The light impact belongs to the tap and the medium one to the success. The list is compared
    // whole, so the second tap must leave no feedback of its own.
    EXPECT_EQ(HapticService::recorded(), (QList<HapticKind>{HapticKind::lightImpact, HapticKind::mediumImpact}));
}

// Each refusal of the account layer: its toast, its feedback, the card left
// ready for another try.
TEST_F(GoogleTileTest, RefusalsShowTheirToastAndFeedbackAndKeepTheButton)
{
    const struct {
        const char* code;
        QRgb color;
        QString title;
        QString message;
        HapticKind feedback;
    } cases[] = {
        {"credential-already-in-use", 0xFFEF4444, AppTexts::errorGoogle("es"), AppTexts::googleCuentaYaUsada("es"),
         HapticKind::heavyImpact},
        {"requires-recent-login", 0xFFF59E0B, AppTexts::errorGoogle("es"),
         AppTexts::iniciaSesionDeNuevoParaVincularGoogle("es"), HapticKind::heavyImpact},
        {"network-request-failed", 0xFFEF4444, AppTexts::errorGoogle("es"), "", HapticKind::heavyImpact},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        HapticService::clearRecorded();
        accounts->refusal = QString::fromLatin1(c.code);
        // The previous round's Completer has already been answered; reused, it would not hold the
        // chooser open.
        google->chosen = Completer<QString>();
        auto* tile = makeTile();
        auto task = tile->linkGoogle();
        google->chosen.complete(QStringLiteral("id-token"));
        testsupport::run(std::move(task));
        // A refused link throws before the provider is added, so the shared user stays unlinked
        // and the next round's card starts clean too.
        EXPECT_FALSE(tile->isLinked());
        EXPECT_TRUE(tile->linkButton()->isVisible());
        EXPECT_TRUE(tile->linkButton()->isEnabled());
        ASSERT_NE(ToastService::current(), nullptr);
        EXPECT_EQ(ToastService::current()->color().rgba(), c.color);
        EXPECT_EQ(ToastService::current()->title(), c.title);
        EXPECT_EQ(ToastService::current()->message(), c.message);
        // The tap's light impact comes first, then the outcome's own.
        EXPECT_EQ(HapticService::recorded(), (QList<HapticKind>{HapticKind::lightImpact, c.feedback}));
        delete tile;
    }
}

// The sign-in service never reports a cancel today, but the card answers
// every outcome it may give.
TEST_F(GoogleTileTest, OutcomeTableOfFeedbackAndLinkedFlag)
{
    const struct {
        GoogleAccountLinkResult result;
        QList<HapticKind> feedback;
        bool linked;
        QRgb color;
    } cases[] = {
        {GoogleAccountLinkResult::linked, {HapticKind::mediumImpact}, true, 0xFF22C55E},
        {GoogleAccountLinkResult::alreadyLinked, {HapticKind::mediumImpact}, true, 0xFF22C55E},
        {GoogleAccountLinkResult::canceled, {}, false, 0xFFF59E0B},
        {GoogleAccountLinkResult::credentialAlreadyInUse, {HapticKind::heavyImpact}, false, 0xFFEF4444},
        {GoogleAccountLinkResult::requiresRecentLogin, {HapticKind::heavyImpact}, false, 0xFFF59E0B},
        {GoogleAccountLinkResult::error, {HapticKind::heavyImpact}, false, 0xFFEF4444},
    };
    // The account itself never gains a provider here, so each card starts unlinked and its flag
    // afterwards comes from _showResult alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(toString(c.result).toStdString());
        auto* tile = makeTile();
        HapticService::clearRecorded();
        // Called directly, without a tap, so the expected lists hold no light impact. A cancel
        // gives an empty list but still shows a toast.
        tile->_showResult(c.result, QStringLiteral("es"));
        // Compared as vectors: Qt 6.4 compares two empty lists through a null pointer.
        const QList<HapticKind> recorded = HapticService::recorded();
        EXPECT_EQ(std::vector<HapticKind>(recorded.begin(), recorded.end()),
                  std::vector<HapticKind>(c.feedback.begin(), c.feedback.end()));
        EXPECT_EQ(tile->isLinked(), c.linked);
        ASSERT_NE(ToastService::current(), nullptr);
        EXPECT_EQ(ToastService::current()->color().rgba(), c.color);
        delete tile;
    }
}

TEST_F(GoogleTileTest, ClosedCardShowsNothingWhenTheAttemptEnds)
{
    auto* tile = makeTile();
    auto task = tile->linkGoogle();
    // The card goes while its coroutine waits for the chooser. The test still holds the task, so
    // completing the chooser resumes code whose card no longer exists; that code must notice this
    // before it touches the card.
    delete tile;
    google->chosen.complete(QStringLiteral("id-token"));
    testsupport::run(std::move(task));
    EXPECT_EQ(accounts->links, 1);  // the service finished its work
    EXPECT_EQ(ToastService::current(), nullptr);
    EXPECT_EQ(accounts->reloads, 1);  // the service's own; the closed card reloads nothing
}

}  // namespace
