#include "widgets_fixture.h"

#include "navigation/completer.h"
#include "platform/accounts/account_service.h"
#include "support/async_test.h"
#include "texts/app_texts.h"
#include "widgets/google_account_link_tile.h"
#include "widgets/haptic_service.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace {

class FakeAccounts final : public platform::AccountService {
public:
    std::optional<platform::AccountUser> currentUser() const override { return user; }
    QCoro::Task<platform::UserCredential> signInWithCredential(platform::AuthCredential) override
    {
        co_return platform::UserCredential{};
    }
    QCoro::Task<platform::UserCredential> linkWithCredential(platform::AuthCredential) override
    {
        co_return platform::UserCredential{};
    }
    QCoro::Task<> reload() override
    {
        ++reloads;
        if (user && googleAfterReload)
            user->providerData.append({platform::GoogleAuthProvider::PROVIDER_ID, "sub", "", "", ""});
        co_return;
    }
    QCoro::Task<QString> getIdToken(bool) override { co_return QString(); }
    QCoro::Task<> signOut() override { co_return; }
    void setCredentialVerifier(const QString&, std::shared_ptr<platform::CredentialVerifier>) override {}

    std::optional<platform::AccountUser> user;
    bool googleAfterReload = false;
    int reloads = 0;
};

class GoogleTileTest : public WidgetFixture {
protected:
    GoogleAccountLinkTile* makeTile()
    {
        return place(new GoogleAccountLinkTile(
            [this]() -> QCoro::Task<GoogleAccountLinkResult> {
                ++attempts;
                co_return co_await outcome;
            },
            &accounts));
    }

    FakeAccounts accounts;
    Completer<GoogleAccountLinkResult> outcome;
    int attempts = 0;
};

TEST_F(GoogleTileTest, AlreadyLinkedAccountShowsNoButton)
{
    accounts.user = platform::AccountUser{};
    accounts.user->providerData.append({platform::GoogleAuthProvider::PROVIDER_ID, "x", "", "", ""});
    auto* tile = makeTile();
    EXPECT_TRUE(tile->isLinked());
    EXPECT_EQ(tile->titleLabel()->text(), QString::fromUtf8("Google vinculado"));
    EXPECT_EQ(tile->descriptionLabel()->text(), AppTexts::googleYaVinculadoDescripcion("es"));
    EXPECT_EQ(tile->headerLabel()->text(), AppTexts::cuenta("es").toUpper());
    EXPECT_FALSE(tile->linkButton()->isVisible());
}

TEST_F(GoogleTileTest, SecondTapWhileLinkingDoesNothingAndErrorReenablesTheButton)
{
    accounts.user = platform::AccountUser{};
    auto* tile = makeTile();
    EXPECT_FALSE(tile->isLinked());
    EXPECT_TRUE(tile->linkButton()->isVisible());
    HapticService::clearRecorded();

    auto first = tile->linkGoogle();
    EXPECT_TRUE(tile->isLinking());
    EXPECT_FALSE(tile->linkButton()->isEnabled());
    auto second = tile->linkGoogle();
    EXPECT_EQ(attempts, 1);

    outcome.complete(GoogleAccountLinkResult::error);
    testsupport::run(std::move(first));
    testsupport::run(std::move(second));
    EXPECT_FALSE(tile->isLinking());
    EXPECT_TRUE(tile->linkButton()->isEnabled());
    EXPECT_EQ(accounts.reloads, 1);
    auto* toast = ToastService::current();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->title(), AppTexts::errorGoogle("es"));
    EXPECT_EQ(toast->message(), QString());
    EXPECT_EQ(toast->color().rgba(), 0xFFEF4444u);
    EXPECT_EQ(HapticService::recorded(), (QList<HapticKind>{HapticKind::lightImpact, HapticKind::heavyImpact}));
}

TEST_F(GoogleTileTest, LinkedResultTurnsTheCardLinkedEvenBeforeTheProviderListShowsIt)
{
    accounts.user = platform::AccountUser{};
    auto* tile = makeTile();
    auto task = tile->linkGoogle();
    outcome.complete(GoogleAccountLinkResult::linked);
    testsupport::run(std::move(task));
    EXPECT_TRUE(tile->isLinked());
    EXPECT_FALSE(tile->linkButton()->isVisible());
    EXPECT_EQ(tile->titleLabel()->text(), AppTexts::googleVinculado("es"));
    ASSERT_NE(ToastService::current(), nullptr);
    EXPECT_EQ(ToastService::current()->title(), AppTexts::googleVinculadoCorrectamente("es"));
    EXPECT_EQ(ToastService::current()->message(), AppTexts::googleVinculadoCorrectamenteDescripcion("es"));
    EXPECT_EQ(ToastService::current()->color().rgba(), 0xFF22C55Eu);
}

TEST_F(GoogleTileTest, ResultTable)
{
    struct Case {
        GoogleAccountLinkResult result;
        QRgb color;
        QString title;
        QString message;
    };
    const Case cases[] = {
        {GoogleAccountLinkResult::canceled, 0xFFF59E0B, AppTexts::googleVinculacionCancelada("es"), ""},
        {GoogleAccountLinkResult::credentialAlreadyInUse, 0xFFEF4444, AppTexts::errorGoogle("es"),
         AppTexts::googleCuentaYaUsada("es")},
        {GoogleAccountLinkResult::requiresRecentLogin, 0xFFF59E0B, AppTexts::errorGoogle("es"),
         AppTexts::iniciaSesionDeNuevoParaVincularGoogle("es")},
    };
    accounts.user = platform::AccountUser{};
    for (const auto& c : cases) {
        SCOPED_TRACE(toString(c.result).toStdString());
        outcome = Completer<GoogleAccountLinkResult>();
        auto* tile = makeTile();
        auto task = tile->linkGoogle();
        outcome.complete(c.result);
        testsupport::run(std::move(task));
        EXPECT_FALSE(tile->isLinked());
        ASSERT_NE(ToastService::current(), nullptr);
        EXPECT_EQ(ToastService::current()->color().rgba(), c.color);
        EXPECT_EQ(ToastService::current()->title(), c.title);
        EXPECT_EQ(ToastService::current()->message(), c.message);
        delete tile;
    }
}

TEST_F(GoogleTileTest, ClosedCardShowsNothingWhenTheAttemptEnds)
{
    accounts.user = platform::AccountUser{};
    auto* tile = makeTile();
    auto task = tile->linkGoogle();
    delete tile;
    outcome.complete(GoogleAccountLinkResult::linked);
    testsupport::run(std::move(task));
    EXPECT_EQ(ToastService::current(), nullptr);
    EXPECT_EQ(accounts.reloads, 0);
}

TEST_F(GoogleTileTest, LinkActionKeepsItsCapturesWhenTheCardClosesMidway)
{
    accounts.user = platform::AccountUser{};
    auto token = std::make_shared<int>(7);
    std::weak_ptr<int> watched = token;
    int seen = 0;
    auto* tile = place(new GoogleAccountLinkTile(
        [this, token, &seen]() -> QCoro::Task<GoogleAccountLinkResult> {
            const auto result = co_await outcome;
            // Reads a capture after the wait, as a real action does.
            seen = *token;
            co_return result;
        },
        &accounts));
    token.reset();
    auto task = tile->linkGoogle();
    delete tile;
    EXPECT_FALSE(watched.expired());
    outcome.complete(GoogleAccountLinkResult::linked);
    testsupport::run(std::move(task));
    EXPECT_EQ(seen, 7);
    EXPECT_TRUE(watched.expired());
}

}  // namespace
