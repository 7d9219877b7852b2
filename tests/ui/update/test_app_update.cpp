/*
 * Checks how the installed build number is compared with a published policy, and what the
 * resulting dialog does when a person postpones or accepts the update. The fixtures register an
 * in-memory store, a fixed build of 41, in-memory preferences and a recording link opener as
 * services, which the code under test picks up. A test publishes a policy first, then either runs
 * the check directly or starts the gate, and reads the outcome from the status, the dialog, the
 * preferences or the opener.
 */
#include "main/app_update_gate.h"
#include "navigation/navigator.h"
#include "services/app_update_service.h"

#include "platform/app_info/application_info.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "platform/url_opening/url_opener.h"
#include "support/async_test.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QStackedLayout>

#include <gtest/gtest.h>

using testsupport::run;

namespace {

class FixedBuild : public platform::ApplicationInfo {
public:
    explicit FixedBuild(QString build) : build_(std::move(build)) {}
    QString version() const override
    {
        return "1.0";
    }
    QString buildNumber() const override
    {
        return build_;
    }

private:
    QString build_;
};

// Notes each link instead of opening it and returns the preset answer, so a test can tell a link
// that was refused beforehand from one that reached the opener.
class RecordingOpener : public platform::UrlOpener {
public:
    bool openUrl(const QUrl& url) override
    {
        opened << url;
        return answer;
    }
    QList<QUrl> opened;
    bool answer = true;
};

class UpdateTest : public ::testing::Test {
protected:
    void publish(const QVariantMap& policy)
    {
        // Waits for the write to end, so a check started afterwards sees this policy.
        run(db->doc("app_config/versioning").set(policy));
    }

    // Members are built in this order and destroyed in reverse, so each service object exists
    // before it is registered and outlives its registration.
    std::shared_ptr<cloud::Database> db = cloud::Database::openInMemory();
    platform::ScopedService<cloud::Database> scopedDb{db};
    platform::ScopedService<platform::ApplicationInfo> scopedBuild{std::make_shared<FixedBuild>("41")};
    // The tests keep their own pointer to read what the gate saved. The store lasts for the whole
    // test, so a second start of the gate finds the choices of the first.
    std::shared_ptr<platform::MemoryPreferencesStore> prefs = std::make_shared<platform::MemoryPreferencesStore>();
    platform::ScopedService<platform::PreferencesStore> scopedPrefs{prefs};
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    platform::ScopedService<platform::UrlOpener> scopedOpener{opener};
};

struct PolicyCase {
    const char* name;
    QVariantMap policy;
    std::optional<AppUpdateType> expected;  // nullopt: no status at all
};

class UpdateDecisionTest : public UpdateTest, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(UpdateDecisionTest, ComparesInstalledBuildWithPolicy)
{
    const PolicyCase& c = GetParam();
    // An empty policy stands for no document at all, which gives no status. A document without a
    // latest build does give one, of type none.
    if (!c.policy.isEmpty())
        publish(c.policy);
    const auto status = run(AppUpdateService::checkForUpdate());
    // Stops here if only one side has a value, so the dereference of expected below is reached
    // only when both have one.
    ASSERT_EQ(status.has_value(), c.expected.has_value());
    if (status) {
        EXPECT_EQ(status->type, *c.expected);
    }
}

// With build 41 installed, latest 42 is optional and becomes required only when force_update is a
// real true, not the text "true". A minimum of 42 makes it required even if latest is 41, but a
// minimum without a latest build is ignored. The latest build may be text or a fraction. A message
// that is not text voids the whole status.
INSTANTIATE_TEST_SUITE_P(
    Policies, UpdateDecisionTest,
    ::testing::Values(
        PolicyCase{"NoDocument", {}, std::nullopt},
        PolicyCase{"NoLatestKey", {{"message", "hola"}}, AppUpdateType::none},
        PolicyCase{"Optional", {{"macos_latest_build", 42}}, AppUpdateType::optional},
        PolicyCase{"Forced", {{"macos_latest_build", 42}, {"force_update", true}}, AppUpdateType::required},
        PolicyCase{
            "ForceTextIsNotTrue", {{"macos_latest_build", 42}, {"force_update", "true"}}, AppUpdateType::optional},
        PolicyCase{
            "BelowMinimumAtLatest", {{"macos_latest_build", 41}, {"macos_min_build", 42}}, AppUpdateType::required},
        PolicyCase{"MinimumIgnoredWithoutLatest", {{"macos_min_build", 99}}, AppUpdateType::none},
        PolicyCase{"LatestAsText", {{"macos_latest_build", "42"}}, AppUpdateType::optional},
        PolicyCase{"LatestAsDouble", {{"macos_latest_build", 42.9}}, AppUpdateType::optional},
        PolicyCase{"UpToDate", {{"macos_latest_build", 41}}, AppUpdateType::none},
        PolicyCase{"MessageNotText", {{"macos_latest_build", 42}, {"message", 5}}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The parser takes the first number it finds in the text: " 1.4.2 " gives 1 and "build 17" gives
// 17. Text without a number gives 0.
TEST(AppUpdateService, ParsesBuildNumbers)
{
    EXPECT_EQ(AppUpdateService::_parseBuildNumber("42"), 42);
    EXPECT_EQ(AppUpdateService::_parseBuildNumber(" 1.4.2 "), 1);
    EXPECT_EQ(AppUpdateService::_parseBuildNumber("build 17"), 17);
    EXPECT_EQ(AppUpdateService::_parseBuildNumber("abc"), 0);
    // Read as hexadecimal, 1 * 16 + 10 = 26, and not as the leading 0.
    EXPECT_EQ(AppUpdateService::_parseBuildNumber("0x1A"), 26);
    EXPECT_EQ(AppUpdateService::_readInt(QVariant(true)), 0);
    // The fraction is cut off towards zero; rounding down would give -4.
    EXPECT_EQ(AppUpdateService::_readInt(QVariant(-3.7)), -3);
    EXPECT_EQ(AppUpdateService::dismissalKey(AppUpdatePlatform::macos, 41, 42), "app_update_dismissed_macos_41_42");
}

TEST_F(UpdateTest, BlankMessageGivesCatalogueText)
{
    // Three spaces count as no message. The status then carries the default text, which the dialog
    // recognises and shows in its own language.
    publish({{"macos_latest_build", 42}, {"message", "   "}});
    const auto status = run(AppUpdateService::checkForUpdate());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->message, AppUpdateService::kDefaultMessage);
    AppUpdateDialog dialog(*status, "en");
    EXPECT_EQ(dialog.bodyText(), "A new version is available.");
    EXPECT_EQ(dialog.titleText(), "Update available");
}

class GateTest : public UpdateTest {
protected:
    // One start of the program: a page stack with the gate over it.
    AppUpdateDialog* startAndWaitForDialog()
    {
        // Each call replaces the window, the navigator and the gate, while the store and
        // preferences of the fixture stay. A second call in one test therefore acts as a restart
        // of the program.
        host = std::make_unique<QWidget>();
        host->resize(800, 600);
        pages = new QStackedLayout(host.get());
        navigator = std::make_unique<Navigator>(pages, host.get());
        navigator->replaceAll(new QWidget());
        gate = std::make_unique<AppUpdateGate>(*navigator);
        // Both spies are attached before schedule(), so no signal can be missed. A check that
        // offers nothing sends only checkFinished, which ends the wait without a dialog, and the
        // result is null.
        QSignalSpy shown(gate.get(), &AppUpdateGate::dialogShown);
        QSignalSpy finished(gate.get(), &AppUpdateGate::checkFinished);
        gate->schedule();
        testsupport::waitUntil([&] { return shown.count() > 0 || finished.count() > 0; }, 30000);
        return shown.isEmpty() ? nullptr : shown.first().first().value<AppUpdateDialog*>();
    }

    // Destroyed in reverse order at the end of a test: the gate goes before the navigator it
    // refers to, and the host, which owns the page stack, goes last.
    std::unique_ptr<QWidget> host;
    QStackedLayout* pages = nullptr;
    std::unique_ptr<Navigator> navigator;
    std::unique_ptr<AppUpdateGate> gate;
};

TEST_F(GateTest, LaterRemembersThePairUntilANewerBuildIsPublished)
{
    publish({{"macos_latest_build", 42}, {"macos_download_url", "https://example.com/k.dmg"}});
    AppUpdateDialog* dialog = startAndWaitForDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->laterButton(), nullptr);
    QSignalSpy finished(gate.get(), &AppUpdateGate::checkFinished);
    dialog->laterButton()->click();
    // The preference is read only after the gate reports that it has finished with the dialog.
    ASSERT_TRUE(testsupport::waitUntil([&] { return finished.count() > 0; }));
    EXPECT_EQ(prefs->getBool("app_update_dismissed_macos_41_42"), true);

    EXPECT_EQ(startAndWaitForDialog(), nullptr) << "postponed pair is not offered again";

    // The saved key names the pair 41 and 42. With 43 published the pair is a different one, for
    // which nothing was saved, so the dialog returns.
    publish({{"macos_latest_build", 43}, {"macos_download_url", "https://example.com/k.dmg"}});
    EXPECT_NE(startAndWaitForDialog(), nullptr);
}

TEST_F(GateTest, RequiredDialogStaysWhenTheLinkCannotOpen)
{
    // The policy carries no download link, so the update button has nothing to open.
    publish({{"macos_latest_build", 42}, {"force_update", true}});
    AppUpdateDialog* dialog = startAndWaitForDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->laterButton(), nullptr);
    // Turns null if the dialog is deleted, so it can be checked after the click without touching a
    // dead object.
    QPointer<AppUpdateDialog> alive(dialog);
    dialog->updateButton()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(alive);
    EXPECT_TRUE(gate->dialogShowing());
    EXPECT_TRUE(opener->opened.isEmpty());
}

TEST(AppUpdateGate, OpensOnlyHttpsLinks)
{
    auto opener = std::make_shared<RecordingOpener>();
    platform::ScopedService<platform::UrlOpener> scoped(opener);
    EXPECT_FALSE(AppUpdateGate::_openUpdateUrl(std::nullopt));
    EXPECT_FALSE(AppUpdateGate::_openUpdateUrl(QString("file:///etc/passwd")));
    EXPECT_FALSE(AppUpdateGate::_openUpdateUrl(QString("http://example.com/x")));
    EXPECT_FALSE(AppUpdateGate::_openUpdateUrl(QString("javascript:alert(1)")));
    // The opener would have answered true, so the false results above come from the gate itself,
    // before any link was passed on.
    EXPECT_TRUE(opener->opened.isEmpty());
    EXPECT_TRUE(AppUpdateGate::_openUpdateUrl(QString("https://example.com/k.dmg")));
    EXPECT_EQ(opener->opened.size(), 1);
}

}  // namespace
